/*
 * Converts between a NoteBook record, keyed by field name, and the Contact struct, and holds the
 * small rules the card and caller texts share: phone field names, default labels, the main-number
 * choice and the caller name line. Number i (0-based) maps to the local part under "Phone{i+1}"
 * and to that name plus "Country", "City" and "Label", so FromRecord and ToRecord agree field for
 * field. MainIndex and ChooseMainPhone both go through PhoneFieldName, so a stored MainPhone value
 * is read back by the same names it was written with. LoadPhotoFile checks a picture file's size
 * and image format before returning its bytes unchanged.
 */
#include "contacts/contact.h"

#include "contacts/numbers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace telmira::contacts {
namespace {

// A photo larger than this is refused: the card shows 230 x 190 pixels.
constexpr qint64 kMaxPhotoBytes = 16 * 1024 * 1024;

QString field(const Record& record, const QString& name) {
    return record.value(name).toString();
}

} // namespace

bool ContactNumber::IsEmpty() const {
    return IsBlank(country) && IsBlank(city) && IsBlank(local);
}

QString PhoneFieldName(int index) {
    // Index is 0-based, the field name 1-based: index 2 gives "Phone3".
    return QStringLiteral("Phone%1").arg(index + 1);
}

QString DefaultPhoneLabel(int index) {
    // Indexes 3 and 4, and any other value including negatives, fall to the default branch.
    switch (index) {
    case 0:
        return QStringLiteral("Домашний:");
    case 1:
        return QStringLiteral("Мобильный:");
    case 2:
        return QStringLiteral("Рабочий:");
    default:
        return QStringLiteral("Телефон:");
    }
}

QString ShownPhoneLabel(const ContactNumber& number, int index) {
    return IsBlank(number.label) ? DefaultPhoneLabel(index) : number.label;
}

Contact Contact::FromRecord(const Record& record) {
    Contact c;
    // Id is read apart from the text fields because it is a 64-bit number; a value that does not
    // convert gives 0, which Contact takes as not stored yet.
    c.id = record.value(QStringLiteral("Id")).toLongLong();
    c.familyName = field(record, QStringLiteral("FamilyName"));
    c.name = field(record, QStringLiteral("Name"));
    c.surName = field(record, QStringLiteral("SurName"));
    c.nick = field(record, QStringLiteral("Nick"));
    for (int i = 0; i < kContactNumbers; ++i) {
        const QString base = PhoneFieldName(i);
        // The brace order matches ContactNumber's members (country, city, local, label); the local
        // part is the bare "PhoneN" field.
        c.numbers[size_t(i)] = {field(record, base + QStringLiteral("Country")),
                                field(record, base + QStringLiteral("City")), field(record, base),
                                field(record, base + QStringLiteral("Label"))};
    }
    c.mainPhone = field(record, QStringLiteral("MainPhone"));
    c.address = field(record, QStringLiteral("Address"));
    c.importToPhone = record.value(QStringLiteral("ImportToPhone")).toBool();
    c.primaryMarker = record.value(QStringLiteral("PrimaryMarker")).toInt();
    c.secondMarker = record.value(QStringLiteral("SecondMarker")).toInt();
    c.photo = record.value(QStringLiteral("Photo")).toByteArray();
    c.memo = field(record, QStringLiteral("Memo"));
    return c;
}

Record Contact::ToRecord() const {
    // Id is left out; only the content fields and the twenty phone fields added below are written.
    Record r{{"FamilyName", familyName},
             {"Name", name},
             {"SurName", surName},
             {"Nick", nick},
             {"MainPhone", mainPhone},
             {"Address", address},
             {"ImportToPhone", importToPhone},
             {"PrimaryMarker", primaryMarker},
             {"SecondMarker", secondMarker},
             {"Photo", photo},
             {"Memo", memo}};
    for (int i = 0; i < kContactNumbers; ++i) {
        const QString base = PhoneFieldName(i);
        const ContactNumber& n = numbers[size_t(i)];
        r.insert(base, n.local);
        r.insert(base + QStringLiteral("Country"), n.country);
        r.insert(base + QStringLiteral("City"), n.city);
        r.insert(base + QStringLiteral("Label"), n.label);
    }
    return r;
}

bool Contact::HasName() const {
    return !IsBlank(familyName) || !IsBlank(name) || !IsBlank(surName) || !IsBlank(nick);
}

int Contact::MainIndex() const {
    for (int i = 0; i < kContactNumbers; ++i)
        if (mainPhone.trimmed().compare(PhoneFieldName(i), Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

QString NormalizeNameField(const QString& text) {
    QString out = text.trimmed();
    // Only the first character changes: "  иванов" becomes "Иванов", while "иВАНОВ" becomes
    // "ИВАНОВ".
    if (!out.isEmpty())
        out[0] = out[0].toUpper();
    return out;
}

QString ChooseMainPhone(const std::array<ContactNumber, kContactNumbers>& numbers, int boldRow) {
    // A bold row out of range (such as -1 for none) or holding an empty number falls through to
    // the scan.
    if (boldRow >= 0 && boldRow < kContactNumbers && !numbers[size_t(boldRow)].IsEmpty())
        return PhoneFieldName(boldRow);
    for (int i = 0; i < kContactNumbers; ++i)
        if (!numbers[size_t(i)].IsEmpty())
            return PhoneFieldName(i);
    return QString();
}

QString CallerNameLine(const QString& familyName, const QString& name, const QString& surName,
                       const QString& nick) {
    // Blank middle parts leave inner double blanks: family "Петров", empty name and patronymic
    // "Иванович" give "Петров  Иванович".
    QString line = familyName + QLatin1Char(' ') + name + QLatin1Char(' ') + surName;
    if (!IsBlank(nick))
        line += QStringLiteral(" (") + nick + QLatin1Char(')');
    return line.trimmed();
}

QByteArray LoadPhotoFile(const QString& fileName, QString& error) {
    QFileInfo info(fileName);
    // A directory of that name also counts as not found.
    if (!info.exists() || !info.isFile()) {
        error = QStringLiteral("Файл ") + fileName + QStringLiteral(" не найден");
        return {};
    }
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (info.size() > kMaxPhotoBytes) {
        error = QStringLiteral("Файл ") + fileName +
                QStringLiteral(" слишком велик для фотографии (больше 16 МБ)");
        return {};
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Не удается прочитать файл ") + fileName;
        return {};
    }
    QByteArray bytes = file.readAll();
    // The image is probed from a buffer over the bytes already read, so the bytes returned are
    // exactly the ones that passed the checks, not a re-encoded image.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    static const QList<QByteArray> accepted = {"jpeg", "jpg", "gif", "bmp", "png"};
    // Three checks: the reader recognises the data, the content-detected format is one of the
    // accepted names, and a full decode succeeds, which rejects a file whose header is valid but
    // whose body is cut short.
    if (!reader.canRead() || !accepted.contains(format.toLower()) || reader.read().isNull()) {
        error = QStringLiteral("Файл ") + fileName +
                QStringLiteral(" не является изображением JPEG, GIF, BMP или PNG");
        return {};
    }
    // Cleared on success so the caller can test `error` as well as the returned bytes.
    error.clear();
    return bytes;
}

} // namespace telmira::contacts
