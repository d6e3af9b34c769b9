#pragma once

#include "contacts/calcfields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// One contact of the phone book (a NoteBook row) as the card and the caller lookup see it:
// the four names, five numbers with labels, the main number, address, photo, note, the mark
// "Отправлять в телефон" and the two marker values.
namespace telmira::contacts {

inline constexpr int kContactNumbers = 5;

struct ContactNumber {
    QString country;
    QString city;
    QString local;
    QString label;

    // A number is empty when its three parts are blank.
    bool IsEmpty() const;
    // Country + city + local part as stored.
    QString Full() const { return country + city + local; }
};

struct Contact {
    qint64 id = 0; // 0: not stored yet
    QString familyName;
    QString name;
    QString surName;
    QString nick;
    std::array<ContactNumber, kContactNumbers> numbers;
    QString mainPhone; // "Phone1".."Phone5"; empty means number 1
    QString address;
    bool importToPhone = false;
    int primaryMarker = 0;
    int secondMarker = 0;
    QByteArray photo;
    QString memo;

    static Contact FromRecord(const Record& record);
    // Every stored field but Id, as the table takes them.
    Record ToRecord() const;

    // At least one of the four names is not blank.
    bool HasName() const;
    // The index (0..4) of the number `mainPhone` names; 0 when it names none.
    int MainIndex() const;
};

// The default label of number `index` (0..4): "Домашний:", "Мобильный:", "Рабочий:",
// "Телефон:", "Телефон:".
QString DefaultPhoneLabel(int index);
// The label as shown: the default when the stored one is blank.
QString ShownPhoneLabel(const ContactNumber& number, int index);
// "Phone1".."Phone5" of index 0..4.
QString PhoneFieldName(int index);

// A name field as the card stores it: trimmed, its first letter upper-cased.
QString NormalizeNameField(const QString& text);

// The main number after the card's confirmation: the bold row when its number is not empty,
// else the first row whose number is not empty; empty when every number is empty.
QString ChooseMainPhone(const std::array<ContactNumber, kContactNumbers>& numbers, int boldRow);

// The name line of the caller texts: family name, name and patronymic joined by single blanks,
// then " (" + nickname + ")" when there is one; blanks removed at both ends only.
QString CallerNameLine(const QString& familyName, const QString& name, const QString& surName,
                       const QString& nick);

// ---- photos

// The photo as stored: the picture file's own bytes (JPEG, GIF, BMP or PNG). Returns an empty
// array and sets `error` when the file is missing, cannot be read or is not a picture.
QByteArray LoadPhotoFile(const QString& fileName, QString& error);

} // namespace telmira::contacts
