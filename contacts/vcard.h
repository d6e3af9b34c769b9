#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// vCard files as address books and phones write them (2.1, 3.0 and 4.0) read into cards of
// properties, and cards written back as vCard 3.0.
//
// Reading takes the files as they are found: UTF-8 with or without a byte-order mark, UTF-16,
// 8-bit text without a CHARSET (the code page is chosen for the whole file from what decodes:
// Windows-1251 first, then Windows-1252, Windows-1250, KOI8-R), any of CR LF, LF, CR CR LF and
// CR alone as line ends, folded lines joined on bytes before the text is decoded, quoted-printable
// values with soft line breaks (also those whose next line does not start with white space or
// that break inside an escape), CHARSET applied after quoted-printable, 2.1 bare parameters
// ("TEL;HOME;VOICE"), comma lists, groups ("item1.TEL"), backslash escapes, and inline binary
// values as ENCODING=b, ENCODING=BASE64, a bare BASE64, data: URIs or 2.1 base64 blocks ended by
// a blank line. Nothing in a file stops the reading: a line that makes no sense is skipped.
namespace telmira::contacts {

struct VCardProperty {
    QString group; // "item1" as written; empty when none
    QString name;  // upper case: "TEL", "X-ABLABEL"
    // Parameters other than TYPE with upper-case names, as written (bare 2.1 encodings are given
    // as ENCODING).
    QList<std::pair<QString, QString>> params;
    QStringList types; // upper-case TYPE values, from TYPE=a,b, repeated TYPE and bare 2.1 types
    QString value;     // the value's text with its backslash escapes still in (see text())
    QByteArray binary; // the bytes of an inline binary value
    bool binaryBroken = false; // an inline binary value that did not decode

    // The first value of a parameter (upper-case name); empty when absent.
    QString param(const QString& name) const;
    bool hasType(const QString& type) const; // upper-case type
    bool isBinary() const { return !binary.isEmpty() || binaryBroken; }

    // The value with its escapes resolved: "\n" and "\N" a line break, "\," "\;" "\:" and "\\"
    // the character itself.
    QString text() const;
    // A structured value (N, ADR) split at its unescaped semicolons, each part unescaped.
    QStringList components() const;
    // A list value (NICKNAME, CATEGORIES) split at its unescaped commas, each item unescaped.
    QStringList listItems() const;

    // Properties to write.
    static VCardProperty Text(const QString& name, const QString& text,
                              const QStringList& types = {});
    static VCardProperty Structured(const QString& name, const QStringList& parts,
                                    const QStringList& types = {});
    static VCardProperty Binary(const QString& name, const QByteArray& bytes, const QString& type);

private:
    QStringList splitValue(char separator) const;
};

struct VCard {
    QString version; // as written: "2.1", "3.0", "4.0"; empty when missing
    std::vector<VCardProperty> properties;

    // The first property with this (upper-case) name; null when none.
    const VCardProperty* first(const QString& name) const;
    std::vector<const VCardProperty*> all(const QString& name) const;
    // The first property with this name in the same group as `of` (none without a group).
    const VCardProperty* inGroup(const VCardProperty& of, const QString& name) const;
};

struct VCardReadResult {
    std::vector<VCard> cards;
    QStringList warnings; // what was skipped or guessed, for the user
};

VCardReadResult ReadVCards(const QByteArray& bytes);

// vCard 3.0: CR LF line ends, VERSION first, UTF-8 without CHARSET, lines folded at 75 octets
// without splitting a character, TYPE=a,b, binary values as ENCODING=b. BEGIN, END and VERSION
// properties of the cards are left out (the writer puts its own).
QByteArray WriteVCards(const std::vector<VCard>& cards);
QByteArray WriteVCard(const VCard& card);

// The text with "\", ",", ";" and line breaks escaped for a vCard value.
QString EscapeVCardText(const QString& text);

} // namespace telmira::contacts
