// The phone-book transfer on the real link (TCommThread on a pseudo-terminal) with the reply
// dispatch, against tools/phonesim: 50 contacts into the phone and back.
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

using namespace telmira;
using namespace telmira::contacts;
using telmira::test::TempDir;

using test::MoscowOrigin;
using test::ShownOnDisplay;

TEST(PhoneBookOverTheLink, FiftyContactsIntoThePhoneAndBack) {
    telmira::test::ensureApplication();
    link::test::Simulator sim({"--erase-ms", "300"});
    ASSERT_TRUE(sim.started());
    test::PhoneBookWindow window;
    auto thread = test::StartPhoneBookLink(sim.path(), window);
    link::LinkShared& shared = thread->link();
    ASSERT_TRUE(link::test::waitUntil(
        *thread, [&] { return shared.connected.load(); }, 8000));

    TempDir dir;
    auto data = test::OpenTables(QString::fromStdString(dir.dir().string()));
    ASSERT_TRUE(data);
    ASSERT_FALSE(test::AddNumberedContacts(*data, 50));
    const auto directory = test::SmallCodeDirectory();

    PhoneBookExport exporter(*data, shared, MoscowOrigin());
    window.transfer = [&](const QByteArray& b) { exporter.CommandReply(b); };
    shared.transferProgressShown = true;
    ASSERT_TRUE(exporter.Start(false, false, nullptr));
    ASSERT_TRUE(link::test::waitUntil(
        *thread, [&] { return exporter.View().done; }, 60000))
        << exporter.View().label.toStdString();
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

    TempDir other;
    auto fresh = test::OpenTables(QString::fromStdString(other.dir().string()));
    ASSERT_TRUE(fresh);
    PhoneBookImport importer(*fresh, shared, MoscowOrigin(), *directory);
    window.transfer = [&](const QByteArray& b) { importer.CommandReply(b); };
    ASSERT_TRUE(importer.Start(nullptr));
    ASSERT_TRUE(link::test::waitUntil(
        *thread, [&] { return importer.View().done; }, 60000))
        << importer.View().label.toStdString();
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
        EXPECT_EQ(r.value("Phone1Country").toString(), "7");
        EXPECT_EQ(r.value("Phone1City").toString(), i % 3 ? "495" : "812");
        EXPECT_EQ(r.value("PrimaryMarker").toInt(), i % 8);
        EXPECT_EQ(r.value("SecondMarker").toInt(), 50 - i);
    }
    thread->StopLink();
}
