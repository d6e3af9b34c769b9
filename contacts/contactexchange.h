#pragma once

#include "contacts/calcfields.h"
#include "contacts/codedirectory.h"
#include "contacts/origin.h"
#include "contacts/vcard.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// Exchange of the phone book with address books through vCard files: every contact of the
// NoteBook table becomes one card, every card one contact. Each telephone property of an
// address book is one TEL property with its TYPE parameters (HomeTelephoneNumber is
// TEL;TYPE=HOME,VOICE, BusinessFaxNumber TEL;TYPE=WORK,FAX, ...); the main number carries PREF.
// What address books have no field for travels in properties of its own: the markers as
// X-TELMIRA-MARKERS ("PrimaryMarker=v; SecondMarker=v"), the mark "Отправлять в телефон" as
// X-TELMIRA-JOURNAL, the note as X-TELMIRA-MEMO (and as NOTE for the other programs), and each
// number's label as the X-ABLabel of its group, so that a file written here reads back whole.
namespace telmira::contacts {

class TDataModule1;

// The telephone properties of an address-book contact, in the order the import walks them.
enum class PhoneProperty {
    Home,
    Home2,
    HomeFax,
    Business,
    Business2,
    CompanyMain,
    BusinessFax,
    Mobile,
    Car,
    Radio,
    Other,
    Assistant,
    Callback,
    OtherFax,
    TtyTdd,
    None, // the number is not exported
};

// Where the export places the numbers 1..5 of a contact from their labels (a number that is
// blank gets None).
std::array<PhoneProperty, 5> PlaceNumbers(const std::array<QString, 5>& labels,
                                          const std::array<bool, 5>& present);

QStringList VCardTypesOf(PhoneProperty property);
// The label a number imported from this property gets ("Домашний:", "Раб. Факс:", ...).
QString ImportLabelOf(PhoneProperty property);
// The property a TEL of a card stands for, from its types and the X-ABLabel of its group.
PhoneProperty PropertyOfTel(const VCard& card, const VCardProperty& tel);

// A number as the exchange writes it: "+" and the country, the city in brackets, the local part,
// no separators ("+7(495)1234567"; "(495)1234567" without a country); without a city a blank
// ends the country ("+49 30123456").
QString ExchangeNumberText(const QString& country, const QString& city, const QString& local);

// One NoteBook record (its stored fields) as a card.
VCard ContactToVCard(const Record& contact);

struct CardImport {
    Record values;             // NoteBook fields to insert
    int numbersLeft = 0;       // numbers beyond the fifth that found no place
    bool photoSkipped = false; // a photo that could not be read
};
// One card as NoteBook field values. Numbers are filtered and split against the origin and the
// directory (keeping the codes), except those of cards this program wrote, whose parts come back
// exactly as written.
CardImport VCardToContact(const VCard& card, const OriginSettings& origin,
                          const TCodeDirectory& directory);

// Progress of a whole exchange: called after each contact with the count done and the total;
// returning false stops the exchange (what was done is kept).
using ExchangeProgress = std::function<bool(int done, int total)>;

struct ExchangeResult {
    int done = 0;
    int total = 0;
    bool cancelled = false;
    QString error;        // why the exchange failed; empty when it did not
    QStringList warnings; // what was skipped
    bool ok() const { return error.isEmpty(); }
};

// Writes the contacts with these Ids (in the order given; Ids that no longer exist are skipped)
// to a vCard file. The file is replaced only once every card is written; a cancelled export
// writes the cards done so far.
ExchangeResult ExportContactsToFile(TDataModule1& data, const QList<qint64>& ids,
                                    const QString& path, const ExchangeProgress& progress = {});
// The Ids of ExportNotebookQuery (only the marked contacts, or all) in its order.
QList<qint64> ExportSelection(TDataModule1& data, bool onlyMarked, QString* error = nullptr);

// Reads a vCard file into the NoteBook table, one new contact per card. Contacts are committed
// in small groups; a cancelled or failed import keeps the contacts stored before it stopped.
ExchangeResult ImportContactsFromFile(TDataModule1& data, const QString& path,
                                      const OriginSettings& origin, const TCodeDirectory& directory,
                                      const ExchangeProgress& progress = {});
// The same over the bytes of a file already read.
ExchangeResult ImportContactsFromBytes(TDataModule1& data, const QByteArray& bytes,
                                       const OriginSettings& origin,
                                       const TCodeDirectory& directory,
                                       const ExchangeProgress& progress = {});

} // namespace telmira::contacts
