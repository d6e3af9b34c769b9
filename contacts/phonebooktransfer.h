#pragma once

#include "contacts/calcfields.h"
#include "contacts/codedirectory.h"
#include "contacts/origin.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Transfer of the phone book to and from the phone's own small phone book over the link. Both
// run on the window thread, driven by the reply buffers the dispatch hands to the phone-book
// tool (name 1, buffers keeping their trailing status, command and name bytes). What the
// progress window shows is kept in a TransferView; the window only shows it.
namespace telmira::link {
class LinkShared;
}

namespace telmira::contacts {

class TDataModule1;

struct TransferView {
    int position = 0;
    int maximum = 100;
    QString label;
    bool okEnabled = false;
    bool cancelEnabled = true;
    bool done = false; // the transfer ended (successfully or not)
    bool operator==(const TransferView&) const = default;
};

// The number the export sends for a stored number: the local part alone in the origin city, the
// long-distance prefix and the city in another city of the origin country, the international
// prefix, the country and the city abroad. A blank country is the origin country.
QString PhoneDialText(const QString& country, const QString& city, const QString& local,
                      const OriginSettings& origin);

// The parts of a reply buffer handed to the phone-book tool: its items and, when it carries
// them, its trailing status and command (a buffer forwarded for its item 26 under another name
// comes without them).
struct PhoneBookReply {
    bool hasTrailer = false;
    int status = 0;
    int command = 0;
    struct Record {
        int marker = 0;
        int secondMarker = 0;
        QByteArray nameCodes;
        QString number;
        bool spareBytes = false; // the number leaves bytes over: the phone has more to send
    };
    std::vector<Record> records; // items 26 in order
    bool lastItemIsRecord = false;
    int announced = -1; // item 30
    bool full = false;  // item 31
    int itemCount = 0;
};
PhoneBookReply ParsePhoneBookReply(const QByteArray& buffer);

class PhoneBookExport {
public:
    PhoneBookExport(TDataModule1& data, link::LinkShared& link, const OriginSettings& origin);

    // Opens the contacts (only the marked ones, or all), works out the final maximum and queues
    // the erase command. False, with the reason, when the link is down or the contacts cannot
    // be read; nothing is sent then.
    bool Start(bool onlyMarked, bool split, QString* error);
    void CommandReply(const QByteArray& buffer);
    // "Отмена": empties the link's queue when a record waits in it. The returned text tells
    // what the phone holds when the transfer stopped after the erase (empty when nothing was
    // changed or the export had finished).
    QString Cancel();
    // The link went down while the export ran.
    void LinkLost();
    // The window closes: the link no longer rewrites idle polls for the erase.
    void Close();

    const TransferView& View() const { return view_; }
    int ContactsSent() const { return contactsSent_; }
    int NumbersSent() const { return numbersSent_; }

private:
    void sendNext();
    void startContact();
    int exportableNumbers(const Record& contact) const;
    QString counts() const;
    void finish(const QString& label);
    void setErasing(bool erasing);
    bool atEnd() const { return current_ >= contacts_.size(); }

    TDataModule1& data_;
    link::LinkShared& link_;
    OriginSettings origin_;
    std::vector<Record> contacts_;
    std::size_t current_ = 0;
    bool split_ = false;
    bool erasing_ = false;
    bool eraseQueued_ = false;
    bool eraseAcknowledged_ = false;
    int finalMaximum_ = 0;
    int contactsSent_ = 0;
    int numbersSent_ = 0;
    int numberIndex_ = 1;
    int nameSuffix_ = 0;
    TransferView view_;
};

class PhoneBookImport {
public:
    PhoneBookImport(TDataModule1& data, link::LinkShared& link, const OriginSettings& origin,
                    const TCodeDirectory& directory);

    // Queues the start command. False, with the reason, when the link is down. With
    // `skipDuplicates` a record whose number and name a stored contact already has is counted
    // and left out; otherwise every record the phone sends is stored.
    bool Start(QString* error, bool skipDuplicates = false);
    // A reply buffer; `contactsChanged` (when set) is called after a buffer that stored
    // contacts, so the phone-book view can be re-opened.
    void CommandReply(const QByteArray& buffer);
    // No reply came for a while and the phone never marked the end: the import ends with what
    // arrived and says so.
    void Quiet();
    void LinkLost();
    void Cancel();

    std::function<void()> contactsChanged;

    const TransferView& View() const { return view_; }
    int Received() const { return received_; }
    int Stored() const { return stored_; }
    int Duplicates() const { return duplicates_; }
    QString LastError() const { return error_; }

private:
    void store(const PhoneBookReply::Record& record);
    void finish(const QString& label);
    QString receivedText() const;
    bool isDuplicate(const QString& number, const QString& name) const;
    void loadExisting();

    TDataModule1& data_;
    link::LinkShared& link_;
    OriginSettings origin_;
    const TCodeDirectory& directory_;
    int featureLevel_ = 0;
    bool skipDuplicates_ = false;
    int announced_ = -1;
    int received_ = 0;
    int stored_ = 0;
    int duplicates_ = 0;
    QString error_;
    // Dial text of every stored number with the display form of its contact's name.
    std::vector<std::pair<QString, QString>> existing_;
    TransferView view_;
};

} // namespace telmira::contacts
