/*
 * Feeds hand-packed archive buffers to StoreArchiveBuffer and checks what reaches the Archives
 * table: the order of rows, the call types, the contacts matched into the five User/Phone slots,
 * and the marks left in ArchiveState. The fixture opens a database in a temporary directory and
 * parses a one-country directory. It hands the database pointers to that directory and to the same
 * state the store is called with. Further tests check that a write failure stores nothing from the
 * buffer, that MatchCallers refreshes rows only from a bound and clears matches that no longer
 * hold, and that its SQL and in-memory joins fill the slots identically.
 */
#include "contacts/archive.h"
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/sqlitedb.h"

#include "base/cp1251.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

using namespace telmira;
using namespace telmira::contacts;
using telmira::test::TempDir;

namespace {

// Each value is cut to one byte, so the tests write item types, lengths and fields as plain
// numbers.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Item 25 with the number as digits (packed here by hand: count, two codes a byte, first low).
QByteArray callItem(int d0, int month, int hour, int minute, int duration, const QString& number) {
    // The count byte comes first, so "4951234567" becomes 10, 0x94, 0x15, 0x32, 0x54, 0x76; an odd
    // count leaves 0 in the last high half, and an empty number is the count byte alone.
    QByteArray digits(1, char(number.size()));
    for (qsizetype i = 0; i < number.size(); i += 2) {
        const int low = number[i].digitValue();
        const int high = i + 1 < number.size() ? number[i + 1].digitValue() : 0;
        digits.append(char(low | high << 4));
    }
    // The six fixed bytes are the day byte carrying the flags, then month, hour, minute, and the
    // duration word with its high byte first.
    const QByteArray data =
        bytes({d0, month, hour, minute, duration >> 8, duration & 0xFF}) + digits;
    // The item type and a one-byte data length go in front of the data.
    return bytes({25, int(data.size())}) + data;
}

QByteArray messageItem(int message, int d1, int month, int hour, int minute, int duration,
                       const QString& number) {
    QByteArray item = callItem(d1, month, hour, minute, duration, number);
    // Item 28 is item 25 with the message number in front.
    item[0] = char(28);
    item[1] = char(item[1] + 1);
    item.insert(2, char(message));
    return item;
}

// Each test gets a fresh database in its own temporary directory.
class ArchiveStore : public ::testing::Test {
protected:
    void SetUp() override {
        DbError error;
        db = TDataModule1::Open(QString::fromStdString(dir.dir().string()), error);
        ASSERT_TRUE(db) << error.message.toStdString();
        directory = TCodeDirectory::fromBytes(QByteArray::fromStdString(
            utf8ToCp1251("[CountryCodes]\r\n1=Code=7; RusName=Россия; Length=10; LongDistance=8; "
                         "International=810;\r\n[Country7]\r\n1=Name=Москва;Code=495;\r\n")));
        origin.longDistance = "8";
        origin.international = "810";
        origin.length = 10;
        // The database keeps pointers to the fixture's directory and state, so it sees the same
        // marks that store() leaves.
        db->SetCodeDirectory(directory.get());
        db->SetArchiveCallState(&state);
    }

    qint64 addContact(const Record& values) {
        qint64 id = -1;
        // An insert error fails the test; the id stays -1 if none is given back.
        EXPECT_FALSE(db->Insert(Table::NoteBook, values, &id));
        return id;
    }

    ArchiveStoreResult store(const QByteArray& buffer) {
        // The fixed date below is used instead of the clock, so year parity resolves the same on
        // every run.
        return StoreArchiveBuffer(*db, state, buffer, origin, *directory, today);
    }

    std::vector<Record> archive() {
        std::vector<Record> out;
        // Rows are read in the table's own order, which these tests expect to be newest first.
        const LiveResult rows = db->Rows(Table::Archives);
        for (int i = 0; i < rows.RecordCount(); ++i)
            out.push_back(rows.RecordAt(i));
        return out;
    }

    TempDir dir;
    std::unique_ptr<TDataModule1> db;
    std::unique_ptr<TCodeDirectory> directory;
    OriginSettings origin;
    ArchiveState state;
    // A day byte with 0x40 set then means 2025, and one with it clear means 2024.
    QDate today{2025, 3, 10}; // odd year: parity bit 1 is this year
};

} // namespace

TEST_F(ArchiveStore, ABufferIsStoredNewestFirstMarkedAndMatched) {
    const qint64 a = addContact({{"FamilyName", "Петров"},
                                 {"Phone1Country", "7"},
                                 {"Phone1City", "495"},
                                 {"Phone1", "1234567"},
                                 {"Phone1Label", "Домашний:"}});
    const qint64 b = addContact({{"FamilyName", "Сидоров"}, {"Phone2", "1234567"}});
    // In the day byte 0x80 marks incoming and 0x40 this year, so the first item is an incoming
    // call on 9 March 2025 at 10:15 lasting 5 minutes.
    const QByteArray buffer =
        callItem(0x80 | 0x40 | 9, 3, 10, 15, 0x0005, "4951234567") // incoming, 5 minutes
        + callItem(0x40 | 31, 2, 10, 15, 1, "4951234567")          // 31 February: skipped
        + callItem(0x40 | 9, 3, 11, 0, 0x1CA, "4951234567")        // outgoing, 10 seconds
        + callItem(0x80 | 0x40 | 9, 3, 12, 0, 0x1C0, "")           // missed, no number
        + bytes({99, 2, 1, 2})                                     // unknown item
        + messageItem(11, 0x40 | 9, 3, 10, 15, 0x0005, "4951234567");
    const ArchiveStoreResult result = store(buffer);
    ASSERT_FALSE(result.error) << result.error.message.toStdString();
    // Three items become rows; the unknown item is passed over without being counted as skipped,
    // and the message item is counted apart and adds no row.
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.messages, 1);
    // lastType is the type of the last stored call, the missed one.
    EXPECT_EQ(result.lastType, 2);

    const std::vector<Record> rows = archive();
    ASSERT_EQ(rows.size(), 3u);
    // Newest first: the missed call without a number heads the table.
    EXPECT_EQ(rows[0]["Type"].toInt(), 2);
    EXPECT_EQ(rows[0]["Телефон"].toString(), "[-------]");
    EXPECT_EQ(rows[0]["Имя1"].toString(), "(Номер не определен)");
    EXPECT_EQ(rows[1]["Type"].toInt(), 0);
    // 0x1CA is 0x1C0 plus 10, which decodes to 10 seconds.
    EXPECT_EQ(rows[1]["Length"].toTime(), QTime(0, 0, 10));
    const Record& first = rows[2];
    EXPECT_EQ(first["Type"].toInt(), 1);
    EXPECT_EQ(first["Country"].toString(), "7");
    EXPECT_EQ(first["Code"].toString(), "495");
    EXPECT_EQ(first["Phone"].toString(), "1234567");
    // Parity 1 in the odd year 2025 keeps the call in this year.
    EXPECT_EQ(first["CallDate"].toDate(), QDate(2025, 3, 9));
    EXPECT_EQ(first["CallTime"].toTime(), QTime(10, 15));
    EXPECT_EQ(first["Length"].toTime(), QTime(0, 5, 0));
    // A in slot 1, B in slot 2.
    EXPECT_EQ(first["User1"].toLongLong(), a);
    // The slot text is the matched number formatted with its label, with the label's trailing
    // colon dropped.
    EXPECT_EQ(first["Phone1"].toString(), "+7(495) 123-45-67 — Домашний");
    EXPECT_EQ(first["User2"].toLongLong(), b);
    EXPECT_EQ(first["Имя1"].toString(), "Петров");
    EXPECT_EQ(first["Имя2"].toString(), "Сидоров");
    // The answering-machine entry with the same number, date, time and length.
    EXPECT_EQ(first["CalculatedType"].toInt(), 3);
    EXPECT_EQ(first["Auto"].toInt(), 11);
    // The outgoing call at 11:00 has no such entry and keeps CalculatedType 0.
    EXPECT_EQ(rows[1]["CalculatedType"].toInt(), 0);

    const qint64 firstId = first["Id"].toLongLong();
    // The incoming call stays the first new incoming even though the later missed call is also
    // incoming, and the 11:00 call is the first new outgoing.
    EXPECT_EQ(state.currentId, firstId);
    EXPECT_EQ(state.firstNewIncoming, firstId);
    EXPECT_EQ(state.firstNewOutgoing, rows[1]["Id"].toLongLong());
    EXPECT_TRUE(first["Checked"].toBool());
}

TEST_F(ArchiveStore, AFourDigitCallShowsTheLongerContactInTheSecondSlot) {
    const qint64 id = addContact({{"Name", "Вахта"}, {"Phone1", "5551234"}});
    // "1234" is only a four-digit tail of the contact's "5551234", so the first slot stays empty
    // and the contact goes to the second; duration 2 is two minutes.
    ASSERT_FALSE(store(callItem(0x80 | 0x40 | 9, 3, 10, 15, 2, "1234")).error);
    const Record row = archive().front();
    // An empty slot may read back as null or as 0.
    EXPECT_TRUE(row["User1"].isNull() || row["User1"].toLongLong() == 0);
    EXPECT_EQ(row["User2"].toLongLong(), id);
    EXPECT_EQ(row["Имя1"].toString(), "");
    EXPECT_EQ(row["Имя2"].toString(), "Вахта");
}

TEST_F(ArchiveStore, AFailureMidBufferStoresNothingAndIsReported) {
    // The second record of the buffer cannot be written.
    ASSERT_FALSE(db->Connection().exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON Archives WHEN NEW.Phone = '7654321' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    const QByteArray buffer = callItem(0x80 | 0x40 | 9, 3, 10, 15, 5, "4951234567") +
                              callItem(0x80 | 0x40 | 9, 3, 10, 16, 5, "4957654321");
    const ArchiveStoreResult result = store(buffer);
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.error.message.isEmpty());
    // Zero stored and an empty table show that the first record did not stay behind when the
    // second failed.
    EXPECT_EQ(result.stored, 0);
    EXPECT_TRUE(archive().empty());
    // The new-call marks stay unset, so they are kept only for a buffer that was written whole.
    EXPECT_EQ(state.firstNewIncoming, -1);
    EXPECT_FALSE(state.incomingNew);

    // Once the table takes records again the same buffer is stored whole.
    ASSERT_FALSE(db->Connection().exec("DROP TRIGGER refuse"));
    // The same buffer then stores both rows, so the failed attempt leaves nothing behind that
    // blocks a retry.
    EXPECT_FALSE(store(buffer).error);
    EXPECT_EQ(archive().size(), 2u);
}

TEST_F(ArchiveStore, RefreshingMatchesFromABoundAndClearsContactsThatNoLongerMatch) {
    QByteArray buffer;
    // 105 incoming 5-minute calls to one number, at 10:00 through 10:59 and again from 10:00
    // through 10:44; none match while the notebook is empty.
    for (int i = 0; i < 105; ++i)
        buffer += callItem(0x80 | 0x40 | 9, 3, 10, i % 60, 5, "4951234567");
    ASSERT_FALSE(store(buffer).error);
    std::vector<Record> rows = archive();
    ASSERT_EQ(rows.size(), 105u);
    // The bound is the id at index 100, the 101st row from the newest.
    EXPECT_EQ(LastHundredBound(*db), rows[100]["Id"].toLongLong());
    EXPECT_TRUE(rows[0]["User1"].isNull() || rows[0]["User1"].toLongLong() == 0);

    const qint64 id = addContact({{"Nick", "Друг"}, {"Phone1City", "495"}, {"Phone1", "1234567"}});
    // Only rows from the bound onward are refreshed: index 100 gains the new contact while index
    // 101 stays empty.
    ASSERT_FALSE(MatchCallers(*db, LastHundredBound(*db)));
    rows = archive();
    EXPECT_EQ(rows[100]["User1"].toLongLong(), id);
    EXPECT_TRUE(rows[101]["User1"].isNull()); // beyond the bound
    // Bound 0 refreshes every row, down to the oldest at index 104.
    ASSERT_FALSE(MatchCallers(*db, 0));
    EXPECT_EQ(archive()[104]["User1"].toLongLong(), id);

    // After the contact's number changes, a full refresh empties User1 in the rows that matched it
    // before.
    ASSERT_FALSE(db->Update(Table::NoteBook, id, {{"Phone1", "7777777"}}));
    ASSERT_FALSE(MatchCallers(*db, 0));
    EXPECT_TRUE(archive()[0]["User1"].isNull());
}

TEST_F(ArchiveStore, MatchingInMemoryFillsTheSlotsOfTheDatabaseJoin) {
    // Contacts with full, partial, short, empty and wildcard numbers; calls with every kind.
    std::mt19937 random(11);
    // The "_" and "%" locals put characters that have special meaning in SQL patterns through both
    // joins.
    const QStringList locals = {"1234567", "234567",  "4567", "567",     "12",
                                "",        "12_4567", "7%",   "91234567"};
    const QStringList cities = {"", "495", "812", "4951"};
    // One commit for the whole fixture.
    ASSERT_FALSE(db->RunInTransaction([&]() -> DbError {
        for (int i = 0; i < 60; ++i) {
            Record contact{{"FamilyName", QStringLiteral("К%1").arg(i)}};
            // Every fourth contact names one of its numbers as the main one.
            if (i % 4 == 0)
                contact.insert("MainPhone", QStringLiteral("Phone%1").arg(1 + i % 3));
            // Contact i has 1 + i % 3 numbers, each with a random country, city and local part and
            // its own label.
            for (int n = 1; n <= 1 + i % 3; ++n) {
                const QString p = QStringLiteral("Phone%1").arg(n);
                contact.insert(p + "Country", random() % 2 ? "7" : "");
                contact.insert(p + "City", cities[random() % cities.size()]);
                contact.insert(p, locals[random() % locals.size()]);
                contact.insert(p + "Label", QStringLiteral("Метка%1:").arg(n));
            }
            addContact(contact);
        }
        const QStringList callLocals = {"1234567", "4567", "567",     "7",
                                        "9999999", "",     "1_34567", "81234567"};
        // 200 incoming calls, all dated today, with random country, city and local part.
        for (int i = 0; i < 200; ++i)
            EXPECT_FALSE(
                db->Insert(Table::Archives, {{"Country", random() % 2 ? "7" : ""},
                                             {"Code", cities[random() % cities.size()]},
                                             {"Phone", callLocals[random() % callLocals.size()]},
                                             {"Type", 1},
                                             {"CallDate", today},
                                             {"CallTime", QTime(10, i % 60)}}));
        return {};
    }));
    // One text line per row lists User and Phone of all five slots, so any difference between the
    // joins changes a line.
    auto slotTexts = [&] {
        QStringList out;
        for (const Record& row : archive()) {
            QString line;
            for (int n = 1; n <= 5; ++n)
                line += row[QStringLiteral("User%1").arg(n)].toString() + "|" +
                        row[QStringLiteral("Phone%1").arg(n)].toString() + ";";
            out << line;
        }
        return out;
    };
    ASSERT_FALSE(MatchCallers(*db, 0, MatchJoin::Sql));
    const QStringList bySql = slotTexts();
    // A line starting with a digit has a contact id in User1.
    EXPECT_GT(bySql.filter(QRegularExpression("^\\d")).size(), 50); // many calls matched
    // Spoil the slots of every call long enough to be matched again.
    ASSERT_FALSE(db->Connection().exec(
        "UPDATE Archives SET User1 = NULL, Phone1 = NULL, User2 = NULL, Phone2 = NULL, "
        "User3 = 99 WHERE length(coalesce(Country, '') || coalesce(Code, '') || "
        "coalesce(Phone, '')) > 2"));
    ASSERT_FALSE(MatchCallers(*db, 0, MatchJoin::Memory));
    // Every line, whether spoiled or not, must equal the SQL result.
    EXPECT_EQ(slotTexts(), bySql);
}
