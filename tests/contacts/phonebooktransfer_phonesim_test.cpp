// The phone-book transfer on the real link (TCommThread on a pseudo-terminal) with the reply
// dispatch, against tools/phonesim: 50 contacts into the phone and back.
#include "base/displaycodec.h"
#include "contacts/datamodule.h"
#include "contacts/phonebooktransfer.h"
#include "link/commthread.h"
#include "link/dispatch.h"
#include "link/linkevents.h"
#include "tests/common/simprocess.h"
#include "tests/common/testpaths.h"

#include "tests/common/qtprint.h"

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::contacts;
using telmira::test::TempDir;

namespace {

// The main window's part: replies go through the dispatch to the phone-book tool, which hands
// them to the running transfer.
class Window : public QObject, public link::DispatchHost, public ReplyAddressee {
public:
    std::function<void(const QByteArray&)> transfer;
    link::LinkShared* shared = nullptr;
    std::unique_ptr<link::ReplyDispatcher> dispatcher;

    bool event(QEvent* e) override {
        if (e->type() == QEvent::Type(link::kReplyEvent) && dispatcher)
            dispatcher->Dispatch(static_cast<link::ReplyEvent*>(e)->buffer());
        return QObject::event(e);
    }
    ReplyAddressee* openTool(int name) override {
        return name == link::kNamePhoneBookTool ? this : nullptr;
    }
    void CommandReply(const QByteArray& buffer) override {
        if (transfer)
            transfer(buffer);
    }
};

OriginSettings origin() {
    OriginSettings o;
    o.countryCode = QStringLiteral("7");
    o.cityCode = QStringLiteral("495");
    o.longDistance = QStringLiteral("8");
    o.international = QStringLiteral("810");
    o.length = 10;
    return o;
}

QString shown(const QString& text) {
    const std::vector<std::uint8_t> codes = display::encodeDisplayText(text.toStdString());
    return QString::fromStdString(
        display::decodeDisplayText(std::span<const std::uint8_t>(codes).subspan(1)));
}

} // namespace

TEST(PhoneBookOverTheLink, FiftyContactsIntoThePhoneAndBack) {
    telmira::test::ensureApplication();
    link::test::Simulator sim({"--erase-ms", "300"});
    ASSERT_TRUE(sim.started());
    Window window;
    auto thread = link::TCommThread::StartLink(sim.path(), &window);
    link::LinkShared& shared = thread->link();
    window.dispatcher = std::make_unique<link::ReplyDispatcher>(shared, window, nullptr);
    ASSERT_TRUE(link::test::waitUntil(
        *thread, [&] { return shared.connected.load(); }, 8000));

    TempDir dir;
    DbError error;
    auto data = TDataModule1::Open(QString::fromStdString(dir.dir().string()), error);
    ASSERT_TRUE(data);
    for (int i = 0; i < 50; ++i)
        ASSERT_FALSE(data->Insert(Table::NoteBook, {{"Name", QStringLiteral("Абонент %1").arg(i)},
                                                    {"Phone1", QString::number(2000000 + i)},
                                                    {"Phone1Country", "7"},
                                                    {"Phone1City", i % 3 ? "495" : "812"},
                                                    {"PrimaryMarker", i % 8},
                                                    {"SecondMarker", 50 - i}}));
    const auto directory = TCodeDirectory::fromBytes(
        "[CountryCodes]\r\n1=Code=7; RusName=R; Length=10; LongDistance=8; "
        "International=810;\r\n[Country7]\r\n1=Name=M;Code=495;\r\n2=Name=S;Code=812;\r\n");

    PhoneBookExport exporter(*data, shared, origin());
    window.transfer = [&](const QByteArray& b) { exporter.CommandReply(b); };
    shared.transferProgressShown = true;
    ASSERT_TRUE(exporter.Start(false, false, nullptr));
    ASSERT_TRUE(link::test::waitUntil(
        *thread, [&] { return exporter.View().done; }, 60000))
        << exporter.View().label.toStdString();
    exporter.Close();
    EXPECT_EQ(exporter.View().label, "Контактов передано всего: 50");
    EXPECT_TRUE(sim.order("state").contains("phonebook=50")) << sim.order("state").toStdString();

    TempDir other;
    auto fresh = TDataModule1::Open(QString::fromStdString(other.dir().string()), error);
    ASSERT_TRUE(fresh);
    PhoneBookImport importer(*fresh, shared, origin(), *directory);
    window.transfer = [&](const QByteArray& b) { importer.CommandReply(b); };
    ASSERT_TRUE(importer.Start(nullptr));
    ASSERT_TRUE(link::test::waitUntil(
        *thread, [&] { return importer.View().done; }, 60000))
        << importer.View().label.toStdString();
    shared.transferProgressShown = false;
    EXPECT_EQ(importer.Stored(), 50) << importer.View().label.toStdString();
    const LiveResult rows = fresh->Rows(Table::NoteBook);
    ASSERT_EQ(rows.RecordCount(), 50);
    for (int row = 0; row < rows.RecordCount(); ++row) {
        const Record r = rows.RecordAt(row);
        const int i = r.value("Phone1").toInt() - 2000000;
        SCOPED_TRACE(i);
        EXPECT_EQ(r.value("Name").toString(), shown(QStringLiteral("Абонент %1").arg(i)));
        EXPECT_EQ(r.value("Phone1City").toString(), i % 3 ? "495" : "812");
        EXPECT_EQ(r.value("PrimaryMarker").toInt(), i % 8);
        EXPECT_EQ(r.value("SecondMarker").toInt(), 50 - i);
    }
    thread->StopLink();
}
