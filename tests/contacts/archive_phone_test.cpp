// The simulated phone's call records, read with command 2 and routed by the real reply dispatch
// to the archive store: what the phone's own encoder writes lands in the table as the user's
// call, and the records a worn phone spoils are handled as the archive promises.
#include "contacts/archive.h"
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "link/dispatch.h"
#include "link/linkshared.h"
#include "tools/phonesim/control.h"

#include "base/cp1251.h"
#include "base/linkvocabulary.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"
#include "tests/link/simitems.h"

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::contacts;
using namespace telmira::phonesim;

namespace {

// Receives the reply buffer the dispatcher routes to the archive handler and stores it with
// StoreArchiveBuffer, using an origin of long distance "8", international "810" and length 10, the
// same values the test directory gives country 7.
class StoreAddressee : public ReplyAddressee {
public:
    StoreAddressee(TDataModule1& db, ArchiveState& state, const TCodeDirectory& codes)
        : db_(db), state_(state), codes_(codes) {}
    // Today is the run's own date, so year parity in each record resolves against it, and the
    // incoming row's CallDate below is compared with QDate::currentDate().
    void CommandReply(const QByteArray& buffer) override {
        OriginSettings origin;
        origin.longDistance = "8";
        origin.international = "810";
        origin.length = 10;
        results.push_back(
            StoreArchiveBuffer(db_, state_, buffer, origin, codes_, QDate::currentDate()));
    }
    // One result per delivered buffer; the test expects exactly one.
    std::vector<ArchiveStoreResult> results;

private:
    TDataModule1& db_;
    ArchiveState& state_;
    const TCodeDirectory& codes_;
};

class Host : public link::DispatchHost {
public:
    // Hands the dispatcher the store as its archive handler.
    explicit Host(ReplyAddressee& archive) : archive_(archive) {}
    ReplyAddressee* archiveHandler() override { return &archive_; }

private:
    ReplyAddressee& archive_;
};

} // namespace

TEST(ArchiveFromThePhone, CallOrdersAndFaultyRecordsReachTheTable) {
    test::TempDir dir;
    DbError error;
    auto db = TDataModule1::Open(QString::fromStdString(dir.dir().string()), error);
    ASSERT_TRUE(db) << error.message.toStdString();
    // A directory with country 7 and city 495 lets the store split "4951234567" into code and
    // local part; the text is converted to CP1251 before parsing.
    const auto codes = TCodeDirectory::fromBytes(QByteArray::fromStdString(
        utf8ToCp1251("[CountryCodes]\r\n1=Code=7; RusName=Россия; Length=10; LongDistance=8; "
                     "International=810;\r\n[Country7]\r\n1=Name=Москва;Code=495;\r\n")));
    ArchiveState state;
    StoreAddressee store(*db, state, *codes);
    Host host(store);
    link::LinkShared shared;
    // The dispatcher finds the store through the host's archiveHandler.
    link::ReplyDispatcher dispatcher(shared, host, nullptr);

    PhoneCore phone(PhoneOptions{});
    PhoneWire wire(phone, WireOptions{});
    // The phone's own records from before are not new: only what the orders add is read.
    for (const char* order :
         {"call 4951234567 in 3", "call 4957654321 out 12", "call 4951112233 missed",
          "archive-fault date", "archive-fault seconds 4950000001", "archive-fault nonumber"})
        ASSERT_TRUE(applyControl(order, phone, wire, 0).answer.startsWith("OK")) << order;
    // Adding records raises the archive bit in the phone's first status byte.
    EXPECT_TRUE(phone.status0() & link::FL_ARCHIVE);
    // A malformed order is refused; five stored plus one skipped add up to the six accepted
    // orders, so it adds no record.
    EXPECT_TRUE(applyControl("call 495 sideways", phone, wire, 0).answer.startsWith("ERR"));

    const Reply reply = phone.handle(link::kReadNewArchive, {}, 0);
    // The reply's items, status, command and name are packed into a buffer that the dispatcher
    // reads as it would a reply from the wire.
    dispatcher.Dispatch(link::replyBuffer(linkItems(reply.items), reply.status,
                                          link::kReadNewArchive, link::kNameArchives));
    ASSERT_EQ(store.results.size(), 1u);
    EXPECT_FALSE(store.results[0].error);
    // The five stored are the three calls plus the seconds and no-number faults; the date fault is
    // the one skipped.
    EXPECT_EQ(store.results[0].stored, 5);
    EXPECT_EQ(store.results[0].skipped, 1); // 31 February
    // Reading the new records lowers the archive bit.
    EXPECT_FALSE(phone.status0() & link::FL_ARCHIVE);

    const LiveResult rows = db->Rows(Table::Archives);
    ASSERT_EQ(rows.RecordCount(), 5);
    // Newest first.
    const Record noNumber = rows.RecordAt(0);
    // The last order is the newest, so the no-number fault leads, shown with a placeholder number
    // and name.
    EXPECT_EQ(noNumber["Телефон"].toString(), "[-------]");
    EXPECT_EQ(noNumber["Имя1"].toString(), "(Номер не определен)");
    const Record longSeconds = rows.RecordAt(1);
    // The directory splits "4950000001" into code 495 and local part "0000001"; a seconds count of
    // 60 or more leaves Length invalid.
    EXPECT_EQ(longSeconds["Phone"].toString(), "0000001");
    EXPECT_FALSE(longSeconds["Length"].toTime().isValid());
    EXPECT_EQ(longSeconds["Type"].toInt(), 1);
    const Record missed = rows.RecordAt(2);
    EXPECT_EQ(missed["Type"].toInt(), 2);
    const Record outgoing = rows.RecordAt(3);
    EXPECT_EQ(outgoing["Type"].toInt(), 0);
    // The outgoing call's 12 minutes are stored as its length.
    EXPECT_EQ(outgoing["Length"].toTime(), QTime(0, 12, 0));
    const Record incoming = rows.RecordAt(4);
    EXPECT_EQ(incoming["Type"].toInt(), 1);
    // Joined back, country, code and local part give the full number with country 7 in front.
    EXPECT_EQ(incoming["Country"].toString() + incoming["Code"].toString() +
                  incoming["Phone"].toString(),
              "74951234567");
    EXPECT_EQ(incoming["Length"].toTime(), QTime(0, 3, 0));
    EXPECT_EQ(incoming["CallDate"].toDate(), QDate::currentDate());
}
