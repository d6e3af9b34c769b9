/*
 * Builds the simulated phone's settings blocks from a description file. SettingsFromDescription
 * decodes the file from Windows-1251 and keeps the non-comment lines of its PhoneSetup and
 * AutoSetup sections in file order. SettingsFromRecords stores each record's Value into block 2, 4
 * or 8 through put, which grows a block with zeros. A later record for the same byte replaces a
 * value but only adds bits to a flag byte.
 */
#include "tools/phonesim/settingsram.h"

#include "base/cp1251.h"

#include <QFile>

#include <QMap>
#include <algorithm>

namespace telmira::phonesim {

namespace {

// "Key=value; Key2=value2;" into its fields (keys as written, values trimmed).
QMap<QString, QString> fieldsOf(const QString& record) {
    // A key needs at least one character before '='; a repeated key keeps its last value.
    QMap<QString, QString> fields;
    for (const QString& part : record.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq > 0)
            fields.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
    }
    return fields;
}

// Decimal only: "12a" or an empty text gives fallback.
int number(const QString& text, int fallback) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

// Indexes outside 0..255 are ignored; the block grows with zero bytes to index + 1 and keeps the
// low 8 bits, so 300 stores 44.
void put(QByteArray& block, int index, int value) {
    if (index < 0 || index > 255)
        return;
    if (block.size() <= index)
        block.append(QByteArray(index + 1 - block.size(), '\0'));
    block[index] = static_cast<char>(value & 0xFF);
}

} // namespace

SettingsBlocks SettingsFromRecords(const QStringList& records) {
    SettingsBlocks blocks;
    for (const QString& line : records) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QMap<QString, QString> f = fieldsOf(line.mid(eq + 1));
        const QString address = f.value(QStringLiteral("Address"));
        if (address.size() != 8 || f.value(QStringLiteral("Type")).toLower() == "delimiter")
            continue;
        bool ok = false;
        const int n = address.right(2).toInt(&ok, 16);
        if (!ok)
            continue;
        const QString type = address.left(2);
        const QString value = f.value(QStringLiteral("Value"));
        const QString additional = f.value(QStringLiteral("Additional"));
        if (type == QLatin1String("20")) {
            put(blocks.bytes2, n, number(value, 0));
        } else if (type == QLatin1String("40") && additional == QLatin1String("12")) {
            // Additional 12 splits the value in two: "0730" stores 7 at n and 30 at n + 1; an n +
            // 1 of 256 is dropped.
            put(blocks.bytes4, n, number(value.left(2), 0));
            put(blocks.bytes4, n + 1, number(value.mid(2, 2), 0));
        } else if (type == QLatin1String("40")) {
            put(blocks.bytes4, n, number(value, 0));
        } else if (type == QLatin1String("80")) {
            // A missing or non-numeric Additional means bit 1.
            const int bit = std::clamp(number(additional, 1), 0, 7);
            // A number counts as on when nonzero; otherwise only "true", in any case, is on.
            const bool on =
                number(value, value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) != 0;
            // The byte is created even for an off flag, so the block reaches n.
            if (blocks.flags8.size() <= n)
                put(blocks.flags8, n, 0);
            if (on)
                blocks.flags8[n] = static_cast<char>(blocks.flags8[n] | (1 << bit));
        }
    }
    return blocks;
}

std::optional<SettingsBlocks> SettingsFromDescription(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray raw = file.readAll();
    const QString text = QString::fromStdString(cp1251ToUtf8(raw.toStdString()));
    QStringList records;
    bool inSection = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Section names match in any case; any other section ends collection.
            const QString name = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).toLower();
            inSection = name == QLatin1String("phonesetup") || name == QLatin1String("autosetup");
            continue;
        }
        if (inSection && !line.isEmpty() && !line.startsWith(QLatin1Char(';')))
            records.append(line);
    }
    if (records.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 has no PhoneSetup or AutoSetup section").arg(path);
        return std::nullopt;
    }
    return SettingsFromRecords(records);
}

} // namespace telmira::phonesim
