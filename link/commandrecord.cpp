/*
 * Converts command records to and from the text "Name=…; Parameters=…[End]; Command=…[End];", with
 * optional Flags and Skip fields. Parameter bytes travel as one Latin-1 character each.
 * parseCommandRecord cuts the parameters out before reading the other fields, so parameter bytes
 * are never taken for fields. Both directions refuse names outside 0..255, commands outside
 * 0..kMaxCommand and more than 255 parameter bytes.
 */
#include "link/commandrecord.h"

#include "base/cp1251.h"
#include "base/linkvocabulary.h"
#include "frame/records.h"

namespace telmira::link {
namespace {
const QString kEnd = QStringLiteral("[End]");
}

QString bytesToRecordText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes);
}

QByteArray recordTextToBytes(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Characters up to 0xFF turn back into the single byte bytesToRecordText made from them;
        // any other character is converted from its UTF-8 form with utf8ToCp1251.
        if (c.unicode() <= 0xFF) {
            out.append(static_cast<char>(c.unicode()));
        } else {
            const std::string encoded = utf8ToCp1251(QString(c).toStdString());
            out.append(encoded.data(), static_cast<qsizetype>(encoded.size()));
        }
    }
    return out;
}

std::optional<QString> commandRecordText(const CommandRecord& record) {
    // Parameters holding "[End]" are refused because the parser ends the parameters at the first
    // "[End]" and would cut them short.
    if (record.command < 0 || record.command > kMaxCommand || record.name < 0 ||
        record.name > 255 || record.parameters.size() > 255 || record.parameters.contains("[End]"))
        return std::nullopt;
    QString text = QStringLiteral("Name=%1; Parameters=").arg(record.name) +
                   bytesToRecordText(record.parameters) +
                   QStringLiteral("[End]; Command=%1[End];").arg(record.command);
    // Flags -1 and Skip 0 are what parseCommandRecord fills in when those fields are absent, so
    // they are left out and a round trip keeps them; for example {name 5, command 3, parameters
    // "ab", flags -1, skip 0} gives "Name=5; Parameters=ab[End]; Command=3[End];".
    if (record.flags != -1)
        text += QStringLiteral(" Flags=%1;").arg(record.flags);
    if (record.skip != 0)
        text += QStringLiteral(" Skip=%1;").arg(record.skip);
    return text;
}

std::optional<CommandRecord> parseCommandRecord(const QString& text, QString* problem) {
    auto fail = [problem](const QString& why) -> std::optional<CommandRecord> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    CommandRecord record;
    // The parameters are raw bytes and may hold any field's text ("Command=3[End]", " Flags=2;"):
    // the other fields are looked up in the record without them.
    static const QString kParameters = QStringLiteral("Parameters=");
    QString fields = text;
    const qsizetype parametersAt = text.indexOf(kParameters);
    if (parametersAt >= 0) {
        const qsizetype from = parametersAt + kParameters.size();
        // Without a closing "[End]", everything after "Parameters=" is taken as parameters and no
        // field text is kept after them.
        const qsizetype end = text.indexOf(kEnd, from);
        record.parameters =
            recordTextToBytes(end < 0 ? text.mid(from) : text.mid(from, end - from));
        // For "Name=5; Parameters=ab[End]; Command=3[End];" the fields left are "Name=5; ;
        // Command=3[End];".
        fields = text.left(parametersAt) + (end < 0 ? QString() : text.mid(end + kEnd.size()));
    }
    // This counts bytes after conversion, so a character above 0xFF can add more than one byte.
    if (record.parameters.size() > 255)
        return fail(QStringLiteral("Parameters"));
    const std::optional<int> name = FieldNumberOf(fields, QStringLiteral("Name"), 0);
    if (!name || *name < 0 || *name > 255)
        return fail(QStringLiteral("Name"));
    // Command is read between "Command=" and "[End]", unlike Name, Flags and Skip, which are
    // looked up by field name.
    const std::optional<int> command = NumberBetween(fields, QStringLiteral("Command="), 0, kEnd);
    if (!command || *command < 0 || *command > kMaxCommand)
        return fail(QStringLiteral("Command"));
    record.name = *name;
    record.command = *command;
    record.flags = FieldIntOf(fields, QStringLiteral("Flags"), -1);
    record.skip = FieldIntOf(fields, QStringLiteral("Skip"), 0);
    return record;
}

} // namespace telmira::link
