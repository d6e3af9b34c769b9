#pragma once

#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/origin.h"
#include "link/commthread.h"
#include "link/dispatch.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What the phone-book transfer and vCard exchange tests and benchmarks stand on: the home they
// dial from, a small city-code directory, an empty phone book, numbered contacts, names as the
// phone's display shows them, and the main window's part that hands replies of the real link
// to a running transfer.
namespace telmira::test {

// Russia (7), Moscow (495), long distance 8, international 810, ten national digits.
contacts::OriginSettings MoscowOrigin();

// Countries 7 (cities 495, 812 and the mobile 916), 1 and 49.
std::unique_ptr<contacts::TCodeDirectory> SmallCodeDirectory();

// The tables of a work directory `folder`; null, with the reason on standard error, when they
// do not open.
std::unique_ptr<contacts::TDataModule1> OpenTables(const QString& folder);

// Contact `i` of a numbered phone book: name "Абонент i", number 7 495 (812 for every third)
// 2000000 + i, markers i % 8 and 50 - i.
contacts::Record NumberedContact(int i);
contacts::DbError AddNumberedContacts(contacts::TDataModule1& db, int count);

// A name as the phone's display can show it (encoded for the display and decoded again).
QString ShownOnDisplay(const QString& text);

// The main window's part: replies go through the dispatch to the phone-book tool, which hands
// them to the running transfer.
class PhoneBookWindow : public QObject, public link::DispatchHost, public ReplyAddressee {
public:
    std::function<void(const QByteArray&)> transfer;
    std::unique_ptr<link::ReplyDispatcher> dispatcher;

    bool event(QEvent* e) override;
    ReplyAddressee* openTool(int name) override;
    void CommandReply(const QByteArray& buffer) override;
};

// The link on `port` (the simulator's terminal) with its replies dispatched to `window`.
std::unique_ptr<link::TCommThread>
StartPhoneBookLink(const QString& port, PhoneBookWindow& window,
                   link::TCommThread::EnvironmentFactory factory = nullptr);

} // namespace telmira::test
