/*
 * Provides helpers for the phone-book tests: a Moscow dialing origin, a small code directory
 * parsed from INI-style text, table opening that prints why it failed, and numbered contacts for
 * the notebook table. ShownOnDisplay passes text through the display codec to give what the phone
 * would show. PhoneBookWindow takes link replies as Qt events and hands their buffers to its
 * dispatcher, answers only for the phone-book tool, and forwards command replies to its transfer
 * callback. StartPhoneBookLink starts the link thread on the window and then creates the
 * dispatcher, since replies are ignored while it is null.
 */
#include "tests/common/phonebookfixture.h"

#include "base/displaycodec.h"
#include "link/linkevents.h"

#include <cstdio>

namespace telmira::test {

using namespace contacts;

OriginSettings MoscowOrigin() {
    OriginSettings o;
    o.countryCode = QStringLiteral("7");
    o.cityCode = QStringLiteral("495");
    o.longDistance = QStringLiteral("8");
    o.international = QStringLiteral("810");
    o.length = 10;
    return o;
}

std::unique_ptr<TCodeDirectory> SmallCodeDirectory() {
    return TCodeDirectory::fromBytes(
        "[CountryCodes]\r\n1=Code=7; RusName=R; Length=10; LongDistance=8; International=810;\r\n"
        "2=Code=1; RusName=U; Length=10;\r\n3=Code=49; RusName=G;\r\n"
        "[Country7]\r\n1=Name=M;Code=495;\r\n2=Name=S;Code=812;\r\n3=Name=Mob;Code=916;\r\n");
}

std::unique_ptr<TDataModule1> OpenTables(const QString& folder) {
    DbError error;
    auto tables = TDataModule1::Open(folder, error);
    if (!tables)
        std::fprintf(stderr, "the tables in %s do not open: %s\n", qPrintable(folder),
                     qPrintable(error.message));
    return tables;
}

// Every third contact, i = 0, 3, 6 and so on, is in city 812 and the rest in 495; PrimaryMarker
// cycles 0 to 7, and SecondMarker counts down from 50. Contact 3 has phone 2000003 in city 812.
Record NumberedContact(int i) {
    return {{"Name", QStringLiteral("Абонент %1").arg(i)},
            {"Phone1", QString::number(2000000 + i)},
            {"Phone1Country", "7"},
            {"Phone1City", i % 3 ? "495" : "812"},
            {"PrimaryMarker", i % 8},
            {"SecondMarker", 50 - i}};
}

// Stops at the first failed insert and returns its error; contacts inserted before it stay in the
// table.
DbError AddNumberedContacts(TDataModule1& db, int count) {
    for (int i = 0; i < count; ++i)
        if (DbError error = db.Insert(Table::NoteBook, NumberedContact(i)))
            return error;
    return {};
}

QString ShownOnDisplay(const QString& text) {
    const std::vector<std::uint8_t> codes = display::encodeDisplayText(text.toStdString());
    // The first code of the encoded buffer is skipped, so only the text codes are decoded back.
    return QString::fromStdString(
        display::decodeDisplayText(std::span<const std::uint8_t>(codes).subspan(1)));
}

bool PhoneBookWindow::event(QEvent* e) {
    // Only reply events are dispatched, and only once a dispatcher exists; every event still goes
    // on to QObject::event.
    if (e->type() == QEvent::Type(link::kReplyEvent) && dispatcher)
        dispatcher->Dispatch(static_cast<link::ReplyEvent*>(e)->buffer());
    return QObject::event(e);
}

ReplyAddressee* PhoneBookWindow::openTool(int name) {
    // Other tool names get null.
    return name == link::kNamePhoneBookTool ? this : nullptr;
}

void PhoneBookWindow::CommandReply(const QByteArray& buffer) {
    if (transfer)
        transfer(buffer);
}

std::unique_ptr<link::TCommThread>
StartPhoneBookLink(const QString& port, PhoneBookWindow& window,
                   link::TCommThread::EnvironmentFactory factory) {
    auto thread = link::TCommThread::StartLink(port, &window, std::move(factory));
    // Created after the thread starts, so a reply arriving before this line is not dispatched.
    window.dispatcher = std::make_unique<link::ReplyDispatcher>(thread->link(), window, nullptr);
    return thread;
}

} // namespace telmira::test
