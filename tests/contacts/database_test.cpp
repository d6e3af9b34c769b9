/*
 * Tests the contact database, both through the data module and through the raw SQLite connection.
 * Each test opens a module in its own temporary folder, fills it with the small helpers below and
 * then compares results. The results come from the module's queries, its field-width rules, its
 * LIKE and compare helpers and its error kinds. Several tests check that an indexed or "fast"
 * query text returns the same rows as the plain or literal text over seeded random data. Others
 * fork a child process so that a killed writer or a non-root user meets the real database file.
 */
#include "contacts/datamodule.h"
#include "contacts/schema.h"
#include "contacts/sqlfunctions.h"
#include "contacts/sqlitedb.h"

#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace telmira::contacts;
using telmira::test::TempDir;

namespace {

// Turns the temporary folder into the QString form that the module's Open, DatabasePath and
// SetupDatabase take.
QString pathOf(const TempDir& dir) {
    return QString::fromStdString(dir.dir().string());
}

// Opens the module and prints the returned error message on failure. It uses EXPECT because a
// helper returning a value cannot use ASSERT, so each caller asserts the pointer itself.
std::unique_ptr<TDataModule1> openModule(const TempDir& dir) {
    DbError error;
    auto module = TDataModule1::Open(pathOf(dir), error);
    EXPECT_TRUE(module) << error.message.toStdString();
    return module;
}

// Inserts a phone-book row and returns its new Id. The Id stays -1 if the insert fails, and the
// error is reported here so callers need not check it again.
qint64 addContact(TDataModule1& db, const Record& values) {
    qint64 id = -1;
    const DbError error = db.Insert(Table::NoteBook, values, &id);
    EXPECT_FALSE(error) << error.message.toStdString();
    return id;
}

// Inserts one archived call. Type, date and time have defaults, so the caller-matching tests give
// only the number parts. The call length is always 1:30.
qint64 addCall(TDataModule1& db, const QString& country, const QString& code, const QString& phone,
               int type = 1, QDate date = QDate(2024, 3, 1), QTime time = QTime(12, 0)) {
    qint64 id = -1;
    const DbError error = db.Insert(Table::Archives,
                                    {{"Country", country},
                                     {"Code", code},
                                     {"Phone", phone},
                                     {"Type", type},
                                     {"CallDate", date},
                                     {"CallTime", time},
                                     {"Length", QTime(0, 1, 30)}},
                                    &id);
    EXPECT_FALSE(error) << error.message.toStdString();
    return id;
}

// Reads one named field of every row of a live result as text, in the result's own order.
QStringList column(const LiveResult& result, const char* field) {
    QStringList out;
    for (int i = 0; i < result.RecordCount(); ++i)
        out << result.RecordAt(i).value(QString::fromUtf8(field)).toString();
    return out;
}

// Runs raw SQL and keeps only the first column of each row as text. The row callback returns true
// so that every row is read.
QStringList scalarColumn(SqliteConnection& db, const QString& sql) {
    QStringList out;
    const DbError error = db.query(sql, {}, [&](const QVariantList& row) {
        out << row.value(0).toString();
        return true;
    });
    EXPECT_FALSE(error) << error.message.toStdString();
    return out;
}

} // namespace

TEST(Database, CreatesEveryTableWithItsFieldsInAWriteAheadLoggedFile) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    EXPECT_TRUE(QFile::exists(TDataModule1::DatabasePath(pathOf(dir))));
    for (const TableDef* table : AllTables()) {
        QStringList expected;
        for (const FieldDef& f : table->fields)
            expected << f.name;
        EXPECT_EQ(scalarColumn(db->Connection(),
                               "SELECT name FROM pragma_table_info('" + table->name + "')"),
                  expected);
    }
    EXPECT_EQ(scalarColumn(db->Connection(), "PRAGMA journal_mode"), QStringList{"wal"});
    // The schema's own field lookup is checked here. The lower-case "phone3label" still finds the
    // field, which has width 14.
    EXPECT_EQ(NoteBookTable().field("phone3label")->width, 14);
    EXPECT_EQ(ArchivesTable().field("Phone5")->width, 50);
    EXPECT_EQ(MelodyListTable().field("Position")->width, 6);
}

// Builds an old NoteBook by hand with only three columns and one row. SetupDatabase must then add
// the missing columns, tables and indexes without losing that row.
TEST(Database, RepairAddsMissingTablesFieldsAndIndexesAndKeepsRows) {
    TempDir dir;
    std::filesystem::create_directories(dir / "db");
    {
        DbError error;
        auto raw =
            SqliteConnection::open(TDataModule1::DatabasePath(pathOf(dir)), "t", true, error);
        ASSERT_TRUE(raw);
        ASSERT_FALSE(
            raw->exec("CREATE TABLE NoteBook (Id INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "FamilyName VARCHAR(32), Name VARCHAR(32));"
                      "INSERT INTO NoteBook (FamilyName, Name) VALUES ('Петров', 'Пётр');"));
    }
    EXPECT_FALSE(TDataModule1::SetupDatabase(pathOf(dir)));
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    const LiveResult rows = db->Rows(Table::NoteBook);
    ASSERT_EQ(rows.RecordCount(), 1);
    // The calculated name is built from the columns that were added. Family and given name are
    // each followed by a space, which gives "Петров Пётр ".
    EXPECT_EQ(rows.RecordAt(0).value("Имя").toString(), QStringLiteral("Петров Пётр "));
    EXPECT_EQ(rows.RecordAt(0).value("Phone1Full").toString(), "");
    const QStringList indexes = scalarColumn(
        db->Connection(), "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
    EXPECT_TRUE(indexes.contains("MelodyListPrimary"));
    EXPECT_TRUE(indexes.contains("NoteBookFullTail5"));
    // The MelodyList table did not exist before the repair, so this insert shows the repair
    // created it.
    EXPECT_FALSE(db->Insert(Table::MelodyList, {{"MelodySet", 3}, {"Position", "001"}}));
}

// Widths count whole characters, not UTF-16 units. "surrogates" is 31 letters plus two emoji,
// which is 35 units but 33 characters.
TEST(Database, StringsAreCutToTheirFieldWidthLikeTheOldEngineDid) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    const QString longName = QString(40, QChar(0x0416)); // Ж x 40
    QString surrogates = QString(31, QLatin1Char('a')) + QString::fromUtf8("\U0001F600\U0001F600");
    const qint64 id = addContact(*db, {{"FamilyName", longName},
                                       {"Name", surrogates},
                                       {"Phone1Country", "12345"},
                                       {"Address", QString(300, QLatin1Char('x'))},
                                       {"MainPhone", ""}});
    const Record r = *db->Read(Table::NoteBook, id);
    EXPECT_EQ(r.value("FamilyName").toString(), QString(32, QChar(0x0416)));
    // A width of 32 keeps the 31 letters and the first emoji whole. That is 33 UTF-16 units, so
    // the cut never splits a surrogate pair.
    EXPECT_EQ(r.value("Name").toString(), surrogates.left(33)); // 31 + one whole pair
    // "12345" is cut to its first four characters, the width of Phone1Country.
    EXPECT_EQ(r.value("Phone1Country").toString(), "1234");
    // 300 characters of address come back as 240.
    EXPECT_EQ(r.value("Address").toString().size(), 240);
    EXPECT_EQ(r.value("Имя").toString().size(), 32); // the calculated name is cut too
    EXPECT_EQ(scalarColumn(db->Connection(), "SELECT typeof(MainPhone) FROM NoteBook"),
              QStringList{"null"}); // an empty text is a blank field

    // Updates are cut the same way, and other writers meet the limit in the file itself.
    EXPECT_FALSE(db->Update(Table::NoteBook, id, {{"Nick", QString(33, QLatin1Char('n'))}}));
    EXPECT_EQ(db->Read(Table::NoteBook, id)->value("Nick").toString().size(), 32);
    const DbError raw =
        db->Connection().exec("UPDATE NoteBook SET Nick = '" + QString(33, QLatin1Char('n')) + "'");
    // A raw UPDATE that goes around the module is still refused with Invalid, so the width limit
    // lives in the database file.
    EXPECT_EQ(raw.kind, DbError::Invalid);

    // Numbers out of a field's range and unknown fields are refused, not stored.
    EXPECT_EQ(db->Insert(Table::Archives, {{"Type", 70000}}).kind, DbError::Invalid);
    EXPECT_EQ(db->Insert(Table::NoteBook, {{"Surname2", "x"}}).kind, DbError::Invalid);
    // An Id 100 past the only row finds nothing to update and is reported as NotFound.
    EXPECT_EQ(db->Update(Table::NoteBook, id + 100, {{"Nick", "x"}}).kind, DbError::NotFound);
}

// Six contacts mix upper and lower case, Ё, a nick of two words, a full three-part number and a
// bare Phone2. Only the first contact is marked for import to the phone.
TEST(Database, PhoneBookSearchFoldsCyrillicCaseAndOrdersNamesLikeADictionary) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    addContact(*db, {{"FamilyName", "Иванов"}, {"Name", "Пётр"}, {"ImportToPhone", true}});
    addContact(*db, {{"FamilyName", "иванова"}, {"Name", "Анна"}});
    addContact(*db, {{"FamilyName", "ЁЛКИН"}, {"Name", "Иван"}});
    addContact(*db, {{"FamilyName", "Сивков"},
                     {"Phone1Country", "7"},
                     {"Phone1City", "495"},
                     {"Phone1", "1234567"}});
    addContact(*db, {{"FamilyName", "Еремин"}, {"Nick", "Рыжий кот"}});
    addContact(*db, {{"Nick", "Abc"}, {"Phone2", "4951234"}});

    // Runs the phone-book search and returns the calculated "Имя" column, which is family name,
    // space, given name, space. The nick-only contact shows as "Abc".
    auto names = [&](NoteBookSearchForm form, bool filter, const char* search) {
        return column(db->NoteBookQuery(form, filter, QString::fromUtf8(search)), "Имя");
    };
    using F = NoteBookSearchForm;
    // Dictionary order ignores case and puts Ё between Е and Ж. So Еремин, ЁЛКИН, Иванов and
    // иванова come in that order, after the Latin "Abc".
    EXPECT_EQ(names(F::Start, false, "%"),
              (QStringList{"Abc", QStringLiteral("Еремин "), QStringLiteral("ЁЛКИН Иван "),
                           QStringLiteral("Иванов Пётр "), QStringLiteral("иванова Анна "),
                           QStringLiteral("Сивков ")}));
    // SingleWord matches a pattern against each word. "ИВ%" finds ЁЛКИН through his given name
    // Иван, and finds иванова although it is stored in lower case.
    EXPECT_EQ(names(F::SingleWord, false, "ИВ%"),
              (QStringList{QStringLiteral("ЁЛКИН Иван "), QStringLiteral("Иванов Пётр "),
                           QStringLiteral("иванова Анна ")}));
    // With the filter on, only contacts with ImportToPhone set are kept, which leaves Иванов
    // alone.
    EXPECT_EQ(names(F::SingleWord, true, "ИВ%"), QStringList{QStringLiteral("Иванов Пётр ")});
    // A word inside the nick "Рыжий кот" also counts as a word of the contact.
    EXPECT_EQ(names(F::SingleWord, false, "КОТ%"), QStringList{QStringLiteral("Еремин ")});
    // "%4951234%" matches Abc's bare Phone2 4951234. It also matches Сивков, whose country, city
    // and number written together (7, 495, 1234567) contain those digits.
    EXPECT_EQ(names(F::SingleWord, false, "%4951234%"),
              (QStringList{"Abc", QStringLiteral("Сивков ")}));
    EXPECT_EQ(names(F::SingleWord, false, "Ив%"), QStringList{}); // patterns come upper-cased
    // SeveralWords needs each part of the pattern to match some word. Here "ПЁТР" matches the
    // given name and "ИВАНОВ" the family name. иванова Анна has no word for "ПЁТР", so she is left
    // out.
    EXPECT_EQ(names(F::SeveralWords, false, "ПЁТР%ИВАНОВ%"),
              QStringList{QStringLiteral("Иванов Пётр ")});
    EXPECT_EQ(names(F::SeveralWords, false, "ЕРЕМ%РЫЖ%"), QStringList{QStringLiteral("Еремин ")});

    // The export query with marking on returns only the one contact that has ImportToPhone set.
    // With marking off it returns all six.
    const LiveResult marked = db->ExportNotebookQuery(true);
    EXPECT_EQ(marked.RecordCount(), 1);
    EXPECT_EQ(db->ExportNotebookQuery(false).RecordCount(), 6);
    // ZelUpper folds Cyrillic letters, including ё to Ё, and turns ß into the two letters SS.
    EXPECT_EQ(ZelUpper(QStringLiteral("ёжик straße")), QStringLiteral("ЁЖИК STRASSE"));
    EXPECT_LT(ZelCompare(QStringLiteral("ежов"), QStringLiteral("Ёлкин")), 0);
    EXPECT_LT(ZelCompare(QStringLiteral("Ёлкин"), QStringLiteral("жуков")), 0);
    EXPECT_TRUE(ZelLike(QStringLiteral("%ИВ_Н%"), QStringLiteral("ПЁТР ИВАНОВ")));
    // ZelLike itself does no case folding. The upper-case pattern "ИВ%" does not match the
    // lower-case text "ив", which is why patterns reach it already upper-cased.
    EXPECT_FALSE(ZelLike(QStringLiteral("ИВ%"), QStringLiteral("ив")));
}

// Calls a to d differ in type, date and number. Call d has no number at all and shares b's date
// and time, so the Id breaks their tie.
TEST(Database, ArchiveFiltersByTypePeriodAndNumberNewestFirst) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    const qint64 a = addCall(*db, "7", "495", "1111111", 1, QDate(2023, 3, 5), QTime(10, 0));
    const qint64 b = addCall(*db, "7", "812", "2222222", 2, QDate(2024, 3, 20), QTime(9, 0));
    const qint64 c = addCall(*db, "", "", "3333333", 0, QDate(2024, 4, 1), QTime(8, 0));
    const qint64 d = addCall(*db, "", "", "", 1, QDate(2024, 3, 20), QTime(9, 0));
    // Builds the archive filter from type, period, two dates and a search pattern, checks the live
    // result for errors and returns its row keys in order.
    auto ids = [&](int type, int period, QDate d1 = {}, QDate d2 = {}, const char* search = "%") {
        const LiveResult r = db->ArchiveTableQuery({type, period, d1, d2, search});
        EXPECT_FALSE(r.Error()) << r.Error().message.toStdString();
        return r.Keys();
    };
    using V = std::vector<qint64>;
    EXPECT_EQ(ids(0, 2), (V{c, d, b, a})); // by date and time, then Id, all descending
    // Filter type 1 keeps only c, the one call stored with Type 0.
    EXPECT_EQ(ids(1, 2), V{c});
    // Filter type 4 keeps d, b and a, the calls with Type 1 or 2. Filter type 3 keeps only b, the
    // call with Type 2.
    EXPECT_EQ(ids(4, 2), (V{d, b, a}));
    EXPECT_EQ(ids(3, 2), V{b});
    // Period 1 uses only the month of Date1. With 10 March 2024 it keeps b and d (20 March 2024)
    // and a (5 March 2023).
    EXPECT_EQ(ids(0, 1, QDate(2024, 3, 10)), (V{d, b, a})); // March of any year
    // Period 0 keeps one day. On 20 March 2024 that is d and b.
    EXPECT_EQ(ids(0, 0, QDate(2024, 3, 20)), (V{d, b}));
    // Period 3 is a range from Date1 to Date2. From 21 March to 1 April 2024 only c falls inside.
    EXPECT_EQ(ids(0, 3, QDate(2024, 3, 21), QDate(2024, 4, 1)), V{c});
    EXPECT_EQ(ids(0, 0, QDate()), V{}); // no date, no day
    // The search pattern is matched against the whole number. "%812%" finds b through its city
    // code, and "%3333%" finds c through its bare number.
    EXPECT_EQ(ids(0, 2, {}, {}, "%812%"), V{b});
    EXPECT_EQ(ids(0, 2, {}, {}, "%3333%"), V{c});
    // ArchivesFrom returns calls with an Id at or above the bound, newest Id first. From c that
    // leaves d and c.
    EXPECT_EQ(db->ArchivesFrom(0).Keys(), (V{d, c, b, a}));
    EXPECT_EQ(db->ArchivesFrom(c).Keys(), (V{d, c}));

    const LiveResult all = db->ArchiveTableQuery({});
    // The "Телефон" column formats country, city and number as "7(812) 222-22-22". A call with no
    // number shows "[-------]".
    EXPECT_EQ(all.RecordAt(all.Locate(b)).value("Телефон").toString(), "7(812) 222-22-22");
    EXPECT_EQ(all.RecordAt(all.Locate(d)).value("Телефон").toString(), "[-------]");
    // A call with no number and a call whose number matches no contact get different names in the
    // "Имя1" column.
    EXPECT_EQ(all.RecordAt(all.Locate(d)).value("Имя1").toString(),
              QStringLiteral("(Номер не определен)"));
    EXPECT_EQ(all.RecordAt(all.Locate(c)).value("Имя1").toString(),
              QStringLiteral("(Неизвестный номер)"));
    EXPECT_EQ(all.RecordAt(all.Locate(c)).value("CalculatedType").toInt(), 0);
}

// Contacts "Полный" and "Местный" both hold 1234567, one with country and city and one without.
// "Другой" holds 7654321. Four calls follow, including one with no number and one with only
// "54321".
TEST(Database, CallerMatchingJoinsContactsWhoseNumbersEndWithTheCall) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    const qint64 full = addContact(*db, {{"FamilyName", "Полный"},
                                         {"Phone2Country", "7"},
                                         {"Phone2City", "495"},
                                         {"Phone2", "1234567"}});
    const qint64 local = addContact(*db, {{"FamilyName", "Местный"}, {"Phone1", "1234567"}});
    const qint64 other = addContact(*db, {{"FamilyName", "Другой"}, {"Phone1", "7654321"}});
    const qint64 first = addCall(*db, "7", "495", "1234567");
    const qint64 bare = addCall(*db, "", "", "1234567");
    const qint64 none = addCall(*db, "", "", "");
    const qint64 third = addCall(*db, "", "", "54321");

    // Collects the (call Id, contact Id) pairs that SortArchiveQuery returns for calls at or above
    // the bound.
    auto pairs = [&](qint64 bound) {
        const RecordSet set = db->SortArchiveQuery(bound);
        EXPECT_FALSE(set.error) << set.error.message.toStdString();
        std::vector<std::pair<qint64, qint64>> out;
        for (const Record& r : set.rows)
            out.emplace_back(r.value("ArchiveID").toLongLong(), r.value("UserID").toLongLong());
        return out;
    };
    using P = std::vector<std::pair<qint64, qint64>>;
    // A call matches a contact whose number ends with the call's number. So "54321" joins Другой
    // through 7654321, and both 1234567 calls join both contacts. Pairs are ordered by call Id
    // descending, then contact Id ascending.
    EXPECT_EQ(pairs(0),
              (P{{third, other}, {bare, full}, {bare, local}, {first, full}, {first, local}}));
    // The call without a number (`none`) joins nobody.
    EXPECT_GT(none, bare);
    // With the bound at "bare", the older "first" call drops out. The newer numberless call "none"
    // still produces no pair.
    EXPECT_EQ(pairs(bare), (P{{third, other}, {bare, full}, {bare, local}}));
    const RecordSet set = db->SortArchiveQuery(third);
    ASSERT_EQ(set.rows.size(), 1u);
    // The joined row carries the contact's fields and the call's fields together, here Phone1 and
    // the default call date from addCall.
    EXPECT_EQ(set.rows[0].value("Phone1").toString(), "7654321");
    EXPECT_EQ(set.rows[0].value("CallDate").toDate(), QDate(2024, 3, 1));

    auto found = [&](const char* number) { return db->ContactSearchByNumberQuery(number).Keys(); };
    using V = std::vector<qint64>;
    // The search number is matched by its tail against the contacts' numbers, so both contacts
    // that hold 1234567 are found.
    EXPECT_EQ(found("74951234567"), (V{full, local}));
    EXPECT_EQ(found("84951234567"), (V{full, local})); // both local parts end it
    EXPECT_EQ(found("4567"), (V{full, local}));
    EXPECT_EQ(found("67"), (V{full, local})); // short numbers go the slow way
    // An empty search finds nobody.
    EXPECT_EQ(found(""), V{});
}

// The indexed caller matching must return exactly the rows of the plain join, whatever the
// numbers hold: short parts, wildcards, blanks stored as NULL or as empty text.
TEST(Database, IndexedCallerMatchingReturnsTheRowsOfThePlainJoin) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    // A fixed seed makes every run build the same random data.
    std::srand(12345);
    const char* alphabet = "0123456789_%";
    // Random numbers are mostly built from the digits 0 to 2, so short tails often coincide and
    // joins find many rows. With wild set, about one character in eight may come from all twelve
    // characters, which include the LIKE wildcards _ and %.
    auto randomNumber = [&](int maxLength, bool wild) {
        QString out;
        const int length = std::rand() % (maxLength + 1);
        for (int i = 0; i < length; ++i)
            out += QLatin1Char(alphabet[std::rand() % (wild && std::rand() % 8 == 0 ? 12 : 3)]);
        return out;
    };
    // All 150 contacts and 120 calls are written in one transaction. Any failed insert or exec is
    // returned from it, which fails the ASSERT.
    ASSERT_FALSE(db->RunInTransaction([&]() -> DbError {
        for (int i = 0; i < 150; ++i) {
            Record contact{{"Name", QString::number(i)}};
            for (int n = 1; n <= 5; ++n) {
                const QString p = QStringLiteral("Phone%1").arg(n);
                contact.insert(p + "Country", randomNumber(1, false));
                contact.insert(p + "City", randomNumber(3, false));
                contact.insert(p, randomNumber(7, true));
            }
            if (DbError e = db->Insert(Table::NoteBook, contact))
                return e;
        }
        for (int i = 0; i < 120; ++i)
            if (DbError e = db->Insert(Table::Archives, {{"Country", randomNumber(1, false)},
                                                         {"Code", randomNumber(3, false)},
                                                         {"Phone", randomNumber(7, true)}}))
                return e;
        // Blanks written by another program as empty text rather than NULL.
        return db->Connection().exec("UPDATE NoteBook SET Phone1 = '' WHERE Id % 7 = 0;"
                                     "UPDATE Archives SET Phone = '' WHERE Id % 9 = 0;");
    }));
    // Runs a statement directly and keeps the first two columns of each row as "a/b", so row order
    // is compared as well.
    auto rows = [&](const QString& sql, const SqlParams& params) {
        QStringList out;
        EXPECT_FALSE(db->Connection().query(sql, params, [&](const QVariantList& row) {
            out << row.value(0).toString() + "/" + row.value(1).toString();
            return true;
        }));
        return out;
    };
    // The plain join must return at least 21 rows at both bounds, so the comparison is not between
    // two empty lists.
    for (qint64 bound : {0, 60}) {
        const QStringList plain = rows(SortArchiveQuerySql(false), {{"CurrentId", bound}});
        EXPECT_GT(plain.size(), 20);
        // For both bounds, the indexed text (true) must return the same rows in the same order as
        // the plain text (false).
        EXPECT_EQ(rows(SortArchiveQuerySql(true), {{"CurrentId", bound}}), plain);
    }
    int compared = 0;
    for (int i = 0; i < 200; ++i) {
        const QString number = randomNumber(11, false);
        // Only numbers that CanSearchNumberByTail accepts are compared with the indexed search.
        // More than 50 of the 200 must qualify.
        if (!CanSearchNumberByTail(number))
            continue;
        ++compared;
        EXPECT_EQ(rows(ContactSearchByNumberQuerySql(true), {{"Search", number}}),
                  rows(ContactSearchByNumberQuerySql(false), {{"Search", number}}))
            << number.toStdString();
    }
    EXPECT_GT(compared, 50);
}

// Set 3 gets a melody at "002" and a section at "00". Set 4 gets its own "002", which is allowed
// because positions only need to be unique inside a set.
TEST(Database, MelodyPositionsAreUniqueInsideASet) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    qint64 row = 0;
    ASSERT_FALSE(db->Insert(Table::MelodyList,
                            {{"MelodySet", 3}, {"Position", "002"}, {"Name", "Вальс"}, {"Type", 1}},
                            &row));
    ASSERT_FALSE(
        db->Insert(Table::MelodyList,
                   {{"MelodySet", 3}, {"Position", "00"}, {"Name", "Раздел"}, {"Type", 4}}));
    ASSERT_FALSE(db->Insert(Table::MelodyList, {{"MelodySet", 4}, {"Position", "002"}}));
    // A second "002" in set 3 is refused as Unique, and the message names the clashing position.
    const DbError twice = db->Insert(Table::MelodyList, {{"MelodySet", 3}, {"Position", "002"}});
    EXPECT_EQ(twice.kind, DbError::Unique);
    EXPECT_TRUE(twice.message.contains("002")) << twice.message.toStdString();
    const auto section = db->LocateMelody(Table::MelodyList, 3, "00");
    ASSERT_TRUE(section);
    // Moving the section onto "002" by update is refused the same way.
    EXPECT_EQ(db->Update(Table::MelodyList, *section, {{"Position", "002"}}).kind, DbError::Unique);

    const LiveResult set3 = db->MelodyRows(Table::MelodyList, {3, {}});
    // In the "Имя" column a Type 4 row shows its name alone, and a Type 1 row shows "position -
    // name". Position "00" sorts before "002".
    EXPECT_EQ(column(set3, "Имя"),
              (QStringList{QStringLiteral("Раздел"), QStringLiteral("002 - Вальс")}));
    // The filter {{}, {1}} returns only the Вальс row from all the sets.
    EXPECT_EQ(db->MelodyRows(Table::MelodyList, {{}, {1}}).Keys(), std::vector<qint64>{row});
    // The Template table refuses inserts as ReadOnly until SetTemplateWritable(true) is called.
    // After that the same kind of insert goes through.
    EXPECT_EQ(db->Insert(Table::Template, {{"MelodySet", 1}}).kind, DbError::ReadOnly);
    db->SetTemplateWritable(true);
    EXPECT_FALSE(db->Insert(Table::Template, {{"MelodySet", 1}, {"Position", "001"}}));
}

// Statements are kept and run again: a run never sees the parameters of the one before, a query
// inside another's row callback with the same text runs on its own, and a changed table is seen.
TEST(Database, KeptStatementsStartAfreshEachRun) {
    TempDir dir;
    DbError error;
    // A bare SQLite connection on its own file tests the prepared-statement reuse without the
    // module's schema.
    auto db = SqliteConnection::open(pathOf(dir) + "/kept.db", "kept", true, error);
    ASSERT_TRUE(db) << error.message.toStdString();
    ASSERT_FALSE(db->exec("CREATE TABLE T (Id INTEGER PRIMARY KEY, A TEXT, B TEXT)"));
    const QString insert = "INSERT INTO T (A, B) VALUES (:A, :B)";
    ASSERT_FALSE(db->change(insert, {{"A", "a1"}, {"B", "b1"}}));
    ASSERT_FALSE(db->change(insert, {{"A", "a2"}})); // B not given: NULL, not "b1"
    EXPECT_EQ(scalarColumn(*db, "SELECT coalesce(B, '-') FROM T ORDER BY Id"),
              (QStringList{"b1", "-"}));

    const QString byId = "SELECT A FROM T WHERE Id >= :Id ORDER BY Id";
    QStringList pairs;
    // The outer and inner queries share the same SQL text, and the inner one runs inside the outer
    // row callback.
    ASSERT_FALSE(db->query(byId, {{"Id", 1}}, [&](const QVariantList& outer) {
        const DbError inner = db->query(byId, {{"Id", 2}}, [&](const QVariantList& row) {
            pairs << outer.value(0).toString() + "/" + row.value(0).toString();
            return true;
        });
        EXPECT_FALSE(inner) << inner.message.toStdString();
        return true;
    }));
    // Each outer row (a1, then a2) pairs with the single inner row for Id >= 2. The inner run did
    // not stop or rebind the outer statement.
    EXPECT_EQ(pairs, (QStringList{"a1/a2", "a2/a2"}));

    // After ALTER TABLE, the same kept texts must see the new column C with its default 'c'.
    ASSERT_FALSE(db->exec("ALTER TABLE T ADD COLUMN C TEXT DEFAULT 'c'"));
    ASSERT_FALSE(db->change("UPDATE T SET A = :A WHERE Id = 1", {{"A", "x"}}));
    EXPECT_EQ(scalarColumn(*db, "SELECT A || C FROM T ORDER BY Id"), (QStringList{"xc", "a2c"}));
    ASSERT_FALSE(db->exec("DROP TABLE T")) << "no kept statement holds the table";
}

// A second connection, opened on the module's database file, must see a committed insert or delete
// at once.
TEST(Database, APostIsVisibleToAnotherConnectionAtOnce) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    DbError error;
    auto other =
        SqliteConnection::open(TDataModule1::DatabasePath(pathOf(dir)), "other", false, error);
    ASSERT_TRUE(other) << error.message.toStdString();
    const qint64 id = addContact(*db, {{"Nick", "Сразу"}});
    // The insert is visible with no further step, and the count reaches 0 right after the delete.
    EXPECT_EQ(scalarColumn(*other, "SELECT Nick FROM NoteBook WHERE Id = " + QString::number(id)),
              QStringList{QStringLiteral("Сразу")});
    ASSERT_FALSE(db->Delete(Table::NoteBook, id));
    EXPECT_EQ(scalarColumn(*other, "SELECT count(*) FROM NoteBook"), QStringList{"0"});
}

// An 8192-byte file of 'x' takes the place of the database. Open must fail with Corrupt, name
// zel.sqlite in its message and leave the bytes untouched.
TEST(Database, ADamagedFileIsReportedAndLeftAsItWas) {
    TempDir dir;
    std::filesystem::create_directories(dir / "db");
    const auto file = dir / "db" / "zel.sqlite";
    const std::string garbage(8192, 'x');
    telmira::test::writeFile(file, garbage);
    DbError error;
    EXPECT_FALSE(TDataModule1::Open(pathOf(dir), error));
    EXPECT_EQ(error.kind, DbError::Corrupt);
    EXPECT_TRUE(error.message.contains("zel.sqlite"));
    EXPECT_EQ(telmira::test::readFile(file), garbage);

    // A real database whose pages were overwritten in the middle.
    TempDir dir2;
    {
        auto db = openModule(dir2);
        ASSERT_TRUE(db);
        // Three hundred wide rows make the file pass 40000 bytes, so the bytes overwritten below
        // lie inside it.
        ASSERT_FALSE(db->RunInTransaction([&]() -> DbError {
            for (int i = 0; i < 300; ++i)
                if (DbError e = db->Insert(Table::NoteBook,
                                           {{"FamilyName", QString(30, QChar(0x0410 + i % 32))},
                                            {"Address", QString(200, QLatin1Char('a'))}}))
                    return e;
            return {};
        }));
        // The TRUNCATE checkpoint moves every page from the write-ahead log into the main file
        // before it is damaged.
        ASSERT_FALSE(db->Connection().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const auto file2 = dir2 / "db" / "zel.sqlite";
    std::string bytes = telmira::test::readFile(file2);
    ASSERT_GT(bytes.size(), 40000u);
    // Bytes 20000 to 35999 are overwritten with 0xA5. That damages pages in the middle and keeps
    // the header intact.
    for (size_t i = 20000; i < 36000; ++i)
        bytes[i] = char(0xA5);
    telmira::test::writeFile(file2, bytes);
    // Open must detect the damage as Corrupt and must not rewrite or repair the file.
    EXPECT_FALSE(TDataModule1::Open(pathOf(dir2), error));
    EXPECT_EQ(error.kind, DbError::Corrupt) << error.message.toStdString();
    EXPECT_EQ(telmira::test::readFile(file2), bytes);
}

// One contact is stored. Then the file is made read-only (0444) and its folder non-writable
// (0555), so no journal or replacement file can be created.
TEST(Database, AnUnwritableFileIsReportedNotReplaced) {
    TempDir dir;
    {
        auto db = openModule(dir);
        ASSERT_TRUE(db);
        addContact(*db, {{"Nick", "Старый"}});
    }
    const auto folder = dir / "db";
    const auto file = folder / "zel.sqlite";
    const std::string before = telmira::test::readFile(file);
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    ::chmod(dir.dir().c_str(), 0755);
    // Permissions bind root only through another user: the check runs in a child that gives
    // up root first when there is root to give up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root ignores file modes, so the child switches to uid and gid 65534 first. Exit code 90
        // means dropping root failed, and 91 means Open wrongly succeeded.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(90);
        DbError error;
        auto db = TDataModule1::Open(pathOf(dir), error);
        // Any other exit code is the error kind itself, which the parent compares with ReadOnly.
        _exit(db ? 91 : int(error.kind));
    }
    // The permissions are restored before any assertion can return early from the test.
    int status = 0;
    waitpid(child, &status, 0);
    ::chmod(folder.c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(DbError::ReadOnly));
    EXPECT_EQ(telmira::test::readFile(file), before);
}

// The database is created and closed first, so the child only opens an existing file.
TEST(Database, AWriterKilledMidTransactionLosesNothingCommitted) {
    TempDir dir;
    {
        auto db = openModule(dir);
        ASSERT_TRUE(db);
    }
    // The child commits ten single inserts, each in its own write. It then kills itself inside a
    // transaction after five more inserts. Exit codes 2, 3 and 4 mark a failed open, a failed
    // insert, or a child that survived the kill.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DbError error;
        auto db = TDataModule1::Open(pathOf(dir), error);
        if (!db)
            _exit(2);
        for (int i = 0; i < 10; ++i)
            if (db->Insert(Table::NoteBook, {{"Nick", QString::number(i)}}))
                _exit(3);
        db->RunInTransaction([&]() -> DbError {
            for (int i = 0; i < 5; ++i)
                db->Insert(Table::NoteBook, {{"Nick", "uncommitted"}});
            ::raise(SIGKILL); // the writer dies with the transaction open
            return {};
        });
        _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child must have ended by the signal. An exit code here points to which step failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    // Only the ten committed nicks remain, in insert order. The file still passes SQLite's
    // integrity check.
    EXPECT_EQ(column(db->Rows(Table::NoteBook), "Nick"),
              (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(scalarColumn(db->Connection(), "PRAGMA integrity_check"), QStringList{"ok"});
}

// The texts the module runs (registered LIKE helpers, the archive filter cut to its parameter
// values) must return exactly the rows of the literal translations.
TEST(Database, FastQueryTextsReturnTheRowsOfTheLiteralOnes) {
    TempDir dir;
    auto db = openModule(dir);
    ASSERT_TRUE(db);
    // A fixed seed keeps the random data and patterns the same on each run.
    std::srand(777);
    // The letters mix upper and lower case, Ё with Е, a space, a digit and an underscore. This way
    // case folding, word splitting and literal wildcard characters all reach the queries.
    const QString letters = QStringLiteral("аАбБёЁеЕиИвВzZ 5_");
    auto randomText = [&](int maxLength) {
        QString out;
        const int length = std::rand() % (maxLength + 1);
        for (int i = 0; i < length; ++i)
            out += letters[std::rand() % letters.size()];
        return out;
    };
    auto randomDigits = [&](int maxLength) {
        QString out;
        const int length = std::rand() % (maxLength + 1);
        for (int i = 0; i < length; ++i)
            out += QLatin1Char("0123456789"[std::rand() % 3]);
        return out;
    };
    ASSERT_FALSE(db->RunInTransaction([&]() -> DbError {
        for (int i = 0; i < 200; ++i) {
            Record c{{"FamilyName", randomText(4)},
                     {"Name", randomText(3)},
                     {"SurName", randomText(3)},
                     {"Nick", randomText(4)},
                     {"ImportToPhone", std::rand() % 2 == 0}};
            for (int n = 1; n <= 5; ++n) {
                c.insert(QStringLiteral("Phone%1Country").arg(n), randomDigits(1));
                c.insert(QStringLiteral("Phone%1City").arg(n), randomDigits(2));
                c.insert(QStringLiteral("Phone%1").arg(n), randomDigits(4));
            }
            if (DbError e = db->Insert(Table::NoteBook, c))
                return e;
        }
        for (int i = 0; i < 300; ++i) {
            const QDate date = QDate(2022, 1, 1).addDays(std::rand() % 900);
            if (DbError e = db->Insert(Table::Archives,
                                       {{"Country", randomDigits(1)},
                                        {"Code", randomDigits(2)},
                                        {"Phone", randomDigits(4)},
                                        {"Type", std::rand() % 3},
                                        {"CallDate", date},
                                        {"CallTime", QTime(std::rand() % 24, std::rand() % 4)}}))
                return e;
        }
        return {};
    }));
    auto keys = [&](const QString& sql, const SqlParams& params) {
        QStringList out;
        const DbError error = db->Connection().query(sql, params, [&](const QVariantList& row) {
            out << row.value(0).toString();
            return true;
        });
        EXPECT_FALSE(error) << error.message.toStdString() << "\n" << sql.toStdString();
        return out;
    };

    // The patterns cover empty text, bare and doubled %, _ at different places, several words, and
    // Latin letters in both cases.
    const char* patterns[] = {"%",      "",   "%%", "А%",  "%Б%", "_А%",  "ИВ%",
                              "АБ%ВГ%", "%Ё", "Е%", "%5%", "12%", "0%1",  "___",
                              "%_%_",   "Z%", "Z",  "z%",  "% %", "%А%Е%"};
    int nonEmpty = 0;
    for (auto form : {NoteBookSearchForm::Start, NoteBookSearchForm::SeveralWords}) {
        for (int filter : {0, 1}) {
            for (const char* pattern : patterns) {
                const SqlParams params{{"FilterType", filter},
                                       {"Search", QString::fromUtf8(pattern)}};
                // For each form, filter setting and pattern, the Fast text must return the same
                // Ids in the same order as the Literal text. More than 40 of these runs must find
                // rows.
                const QStringList literal =
                    keys(NoteBookQuerySql(form, "Id", QueryText::Literal), params);
                nonEmpty += literal.isEmpty() ? 0 : 1;
                EXPECT_EQ(keys(NoteBookQuerySql(form, "Id", QueryText::Fast), params), literal)
                    << pattern << " form " << int(form) << " filter " << filter;
            }
        }
    }
    EXPECT_GT(nonEmpty, 40);

    int archiveRows = 0;
    // Types and periods run one step past each end of their ranges (-1 and one above) to check
    // values outside the known ones.
    for (int type = -1; type <= 5; ++type) {
        for (int period = -1; period <= 4; ++period) {
            for (const char* search : {"%", "%1%", "2%", "_0%"}) {
                ArchiveFilter filter{type, period, QDate(2022, 1, 1).addDays(std::rand() % 900),
                                     QDate(2022, 1, 1).addDays(std::rand() % 900), search};
                // About one filter in eight gets an invalid Date1, which is passed to the query as
                // NULL.
                if (std::rand() % 8 == 0)
                    filter.date1 = QDate();
                const SqlParams params{{"FilterType", filter.filterType},
                                       {"DateFilter", filter.dateFilter},
                                       {"Date1", filter.date1.isValid()
                                                     ? QVariant(filter.date1.toString(Qt::ISODate))
                                                     : QVariant()},
                                       {"Date2", filter.date2.toString(Qt::ISODate)},
                                       {"Search", filter.search}};
                // The text built without a filter is the literal one. The text built with the
                // filter is cut to its parameter values and must return the same Ids.
                const QStringList literal = keys(ArchiveTableQuerySql("Id"), params);
                archiveRows += int(literal.size());
                EXPECT_EQ(keys(ArchiveTableQuerySql("Id", filter), params), literal)
                    << type << " " << period << " " << search;
            }
        }
    }
    // Across all filters more than 1000 archive rows must come back, so most comparisons are not
    // between empty results.
    EXPECT_GT(archiveRows, 1000);
}
