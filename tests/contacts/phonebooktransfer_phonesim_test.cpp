// The phone-book transfer on the real link (TCommThread on a pseudo-terminal) with the reply
// dispatch, against tools/phonesim: 50 contacts into the phone and back, the number forms the
// phone stores, and an import of every record the phone holds.
#include "base/displaycodec.h"
#include "contacts/datamodule.h"
#include "contacts/phonebooktransfer.h"
#include "link/commthread.h"
#include "link/dispatch.h"
#include "link/linkevents.h"
#include "link/protocol.h"
#include "tests/common/phonebookfixture.h"
#include "tests/common/simprocess.h"
#include "tests/common/testpaths.h"

#include "tests/common/qtprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

using namespace telmira;
using namespace telmira::contacts;
using telmira::test::TempDir;

using test::MoscowOrigin;
using test::ShownOnDisplay;

// The simulator with the link up to it, and the PC's tables in a work directory of their own.
class PhoneBookOverTheLink : public ::testing::Test {
protected:
    // `eraseMs`: how long the simulated phone takes to erase its phone book.
    void Connect(const char* eraseMs) {
        telmira::test::ensureApplication();
        simulator = std::make_unique<link::test::Simulator>(QStringList{"--erase-ms", eraseMs});
        ASSERT_TRUE(simulator->started());
        thread = test::StartPhoneBookLink(simulator->path(), window);
        ASSERT_TRUE(link::test::waitUntil(
            *thread, [&] { return thread->link().connected.load(); }, 8000));
        data = test::OpenTables(QString::fromStdString(dir.dir().string()));
        ASSERT_TRUE(data);
    }

    // Runs `transfer` (started by `start`) until its window says it is done.
    template <typename Transfer>
    void RunToEnd(Transfer& transfer, const std::function<bool()>& start, int ms) {
        window.transfer = [&](const QByteArray& b) { transfer.CommandReply(b); };
        thread->link().transferProgressShown = true;
        ASSERT_TRUE(start());
        ASSERT_TRUE(link::test::waitUntil(
            *thread, [&] { return transfer.View().done; }, ms))
            << transfer.View().label.toStdString();
    }

    // The transfers of a test are gone by now: replies still on their way reach nobody.
    void TearDown() override {
        window.transfer = nullptr;
        if (thread)
            thread->StopLink();
    }

    std::unique_ptr<link::test::Simulator> simulator;
    test::PhoneBookWindow window;
    std::unique_ptr<link::TCommThread> thread;
    TempDir dir;
    std::unique_ptr<TDataModule1> data;
};

TEST_F(PhoneBookOverTheLink, FiftyContactsIntoThePhoneAndBack) {
    ASSERT_NO_FATAL_FAILURE(Connect("300"));
    link::LinkShared& shared = thread->link();
    link::test::Simulator& sim = *simulator;
    ASSERT_FALSE(test::AddNumberedContacts(*data, 50));
    const auto directory = test::SmallCodeDirectory();

    PhoneBookExport exporter(*data, shared, MoscowOrigin());
    ASSERT_NO_FATAL_FAILURE(RunToEnd(
        exporter, [&] { return exporter.Start(false, false, nullptr); }, 60000));
    exporter.Close();
    EXPECT_EQ(exporter.View().label, "Контактов передано всего: 50");
    EXPECT_TRUE(sim.order("state").contains("phonebook=50")) << sim.order("state").toStdString();
    // The simulator's log: the erase first, then a write per contact.
    auto logged = [&](int command) {
        const QString prefix = QStringLiteral("CMD ") + link::hexByte(command);
        const QStringList log = sim.commands();
        return std::count_if(log.begin(), log.end(),
                             [&](const QString& line) { return line.startsWith(prefix); });
    };
    EXPECT_EQ(logged(link::kErasePhoneBook), 1);
    EXPECT_EQ(logged(link::kWriteBlock), 50);
    EXPECT_EQ(logged(link::kReadPhoneBook), 0);
    // The simulator's own count of the frames it took agrees.
    EXPECT_TRUE(sim.order("frames").contains("01=1 ")) << sim.order("frames").toStdString();

    TempDir other;
    auto fresh = test::OpenTables(QString::fromStdString(other.dir().string()));
    ASSERT_TRUE(fresh);
    PhoneBookImport importer(*fresh, shared, MoscowOrigin(), *directory);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(
        importer, [&] { return importer.Start(nullptr); }, 60000));
    shared.transferProgressShown = false;
    EXPECT_EQ(importer.Stored(), 50) << importer.View().label.toStdString();
    EXPECT_GE(logged(link::kReadPhoneBook), 1); // and the reads of the import
    const LiveResult rows = fresh->Rows(Table::NoteBook);
    ASSERT_EQ(rows.RecordCount(), 50);
    for (int row = 0; row < rows.RecordCount(); ++row) {
        const Record r = rows.RecordAt(row);
        const int i = r.value("Phone1").toInt() - 2000000;
        SCOPED_TRACE(i);
        EXPECT_EQ(r.value("Name").toString(), ShownOnDisplay(QStringLiteral("Абонент %1").arg(i)));
        // A number of the home city reached the phone as its local part, which names no
        // country or city when it comes back.
        EXPECT_EQ(r.value("Phone1Country").toString(), i % 3 ? "" : "7");
        EXPECT_EQ(r.value("Phone1City").toString(), i % 3 ? "" : "812");
        EXPECT_EQ(r.value("PrimaryMarker").toInt(), i % 8);
        EXPECT_EQ(r.value("SecondMarker").toInt(), 50 - i);
    }
    thread->StopLink();
}

// A mobile of the home country (no city code in codes.voc, so none in the contact) reaches the
// phone with the long-distance prefix, a number it can dial; the phone's whole phone book, short
// numbers and records the PC already holds included, comes back record for record.
TEST_F(PhoneBookOverTheLink, NumberFormsThePhoneStoresAndEveryRecordBack) {
    ASSERT_NO_FATAL_FAILURE(Connect("100"));
    link::LinkShared& shared = thread->link();
    link::test::Simulator& sim = *simulator;
    const auto directory = test::SmallCodeDirectory();
    for (const auto& [name, country, city, local] :
         std::vector<std::array<const char*, 4>>{{"Мобильный", "7", "", "9161234567"},
                                                 {"Дом", "7", "495", "1112233"},
                                                 {"Питер", "7", "812", "7654321"},
                                                 {"Берлин", "49", "30", "555"}})
        ASSERT_FALSE(data->Insert(
            Table::NoteBook,
            {{"Name", name}, {"Phone1Country", country}, {"Phone1City", city}, {"Phone1", local}}));
    PhoneBookExport exporter(*data, shared, MoscowOrigin());
    ASSERT_NO_FATAL_FAILURE(RunToEnd(
        exporter, [&] { return exporter.Start(false, false, nullptr); }, 30000));
    exporter.Close();
    const QString book = sim.order("book");
    EXPECT_TRUE(book.startsWith("OK 4 ")) << book.toStdString();
    for (const char* number : {" 89161234567", " 1112233", " 88127654321", " 8104930555"})
        EXPECT_TRUE(book.contains(number)) << number << " in " << book.toStdString();

    // Keyed on the phone: a short number, the same record twice, one the PC already holds.
    for (const char* order :
         {"book 100", "book 4957654321 1234", "book 4957654321 1234", "book 1112233"})
        ASSERT_TRUE(sim.order(order).startsWith("OK")) << order;
    const int held = sim.order("book").section(' ', 1, 1).toInt();
    ASSERT_EQ(held, 8);
    const int before = data->Rows(Table::NoteBook).RecordCount();
    PhoneBookImport importer(*data, shared, MoscowOrigin(), *directory);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(
        importer, [&] { return importer.Start(nullptr); }, 30000));
    shared.transferProgressShown = false;
    EXPECT_EQ(importer.Stored(), held);
    EXPECT_EQ(importer.View().label, QStringLiteral("Контактов принято всего: %1").arg(held));
    EXPECT_EQ(data->Rows(Table::NoteBook).RecordCount(), before + held);
    thread->StopLink();
}
