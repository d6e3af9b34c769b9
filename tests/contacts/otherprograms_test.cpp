// db/zel.sqlite is plain SQLite: any program writes its tables through the C API alone (no
// function or collation of zel's registered), and zel's phone book, search and caller matching
// see what it wrote, while zel is closed and while it runs. Files of the earlier layout, whose
// triggers only zel could run, are migrated at opening without losing a row.
#include "contacts/archive.h"
#include "contacts/datamodule.h"
#include "contacts/findcaller.h"
#include "contacts/notebooksearch.h"
#include "contacts/sqlitedb.h"

#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

using namespace telmira::contacts;
using telmira::test::readFile;
using telmira::test::TempDir;

namespace {

// A connection as another program has it: SQLite alone.
class PlainConnection {
public:
    // The file is opened read-write without create, so a missing file fails; the busy timeout of
    // 3000 ms lets statements wait on locks held by zel's connection instead of failing at once.
    explicit PlainConnection(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << file;
        sqlite3_busy_timeout(db_, 3000);
    }
    ~PlainConnection() { sqlite3_close_v2(db_); }
    PlainConnection(const PlainConnection&) = delete;
    PlainConnection& operator=(const PlainConnection&) = delete;

    // The error text, empty on success.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        // sqlite3_exec may fail without a message, hence the "?" placeholder; message is released
        // either way.
        std::string out = rc == SQLITE_OK ? std::string() : std::string(message ? message : "?");
        sqlite3_free(message);
        return out;
    }
    // Returns the first column of the first row as an integer, or -1 with a test failure when
    // preparing fails or no row comes back.
    qint64 scalar(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        else
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return value;
    }

private:
    sqlite3* db_ = nullptr;
};

class OtherPrograms : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir / "db/zel.sqlite"; }
    // Both a module and an empty error are required; a test still has to ASSERT on the result
    // before use.
    std::unique_ptr<TDataModule1> open() {
        DbError error;
        auto module = TDataModule1::Open(QString::fromStdString(dir.dir().string()), error);
        EXPECT_TRUE(module) << error.message.toStdString();
        EXPECT_FALSE(error) << error.message.toStdString();
        return module;
    }
    // The phone-book search's Ids, and the same from the query's own SQL text.
    static std::vector<qint64> search(TDataModule1& db, const QString& pattern,
                                      NoteBookSearchForm form = NoteBookSearchForm::SingleWord) {
        const LiveResult result = db.NoteBookQuery(form, false, pattern);
        EXPECT_FALSE(result.Error()) << result.Error().message.toStdString();
        return result.Keys();
    }
    static std::vector<qint64>
    searchInSql(TDataModule1& db, const QString& pattern,
                NoteBookSearchForm form = NoteBookSearchForm::SingleWord) {
        std::vector<qint64> ids;
        const DbError error = db.Connection().query(
            NoteBookQuerySql(form, "Id", QueryText::Literal),
            {{"FilterType", 0}, {"Search", pattern}}, [&](const QVariantList& row) {
                ids.push_back(row.value(0).toLongLong());
                return true;
            });
        EXPECT_FALSE(error) << error.message.toStdString();
        return ids;
    }
    // Family names in the search's own order, so the tests see the sort as well as the members.
    static QStringList familyNames(TDataModule1& db, const QString& pattern) {
        QStringList out;
        const LiveResult result = db.NoteBookQuery(NoteBookSearchForm::SingleWord, false, pattern);
        for (int i = 0; i < result.RecordCount(); ++i)
            out << result.RecordAt(i).value("FamilyName").toString();
        return out;
    }
    // A null QVariant when the Archives row is missing, so callers can test isNull.
    static QVariant slot(TDataModule1& db, qint64 call, const char* field) {
        const std::optional<Record> record = db.Read(Table::Archives, call);
        return record ? record->value(QString::fromLatin1(field)) : QVariant();
    }

    TempDir dir;
};

// Plain SQL naming only columns, with no function of zel's, so any program can run it.
const char* const kInsertPetrov =
    "INSERT INTO NoteBook (FamilyName, Name, Phone1Country, Phone1City, Phone1) "
    "VALUES ('Петров', 'Иван', '7', '495', '1234567')";

TEST_F(OtherPrograms, NothingStoredCallsAFunctionOnlyZelHas) {
    auto db = open();
    ASSERT_TRUE(db);
    QStringList objects;
    // Any stored schema text that calls a zel-only function or upper is collected; the list must
    // stay empty.
    ASSERT_FALSE(db->Connection().query("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL",
                                        {}, [&](const QVariantList& row) {
                                            const QString sql = row.value(1).toString();
                                            if (CallsZelOnlyFunction(sql) ||
                                                sql.contains("upper", Qt::CaseInsensitive))
                                                objects << row.value(0).toString();
                                            return true;
                                        }));
    EXPECT_EQ(objects, QStringList());
    // zel's module is released before the plain connection writes to the file.
    db.reset();
    // Every table takes rows from a program that registers nothing.
    PlainConnection plain(file());
    EXPECT_EQ(plain.exec(kInsertPetrov), "");
    EXPECT_EQ(plain.exec("UPDATE NoteBook SET Nick = 'Ваня', ImportToPhone = 1"), "");
    EXPECT_EQ(plain.exec("INSERT INTO Archives (Country, Code, Phone, Type, CallDate, CallTime) "
                         "VALUES ('7', '495', '1234567', 1, '2026-12-01', '10:00:00')"),
              "");
    EXPECT_EQ(plain.exec("INSERT INTO MelodyList (MelodySet, Position, Name, Type) "
                         "VALUES (3, '001', 'Мелодия', 1)"),
              "");
    // Cleans up all three tables through the same plain connection, so deletes are checked too.
    EXPECT_EQ(plain.exec("DELETE FROM NoteBook; DELETE FROM Archives; DELETE FROM MelodyList"), "");
    // The tables' own checks still hold for every program.
    EXPECT_NE(plain.exec("INSERT INTO NoteBook (Nick) VALUES ('" + std::string(33, 'x') + "')"),
              "");
}

// Contacts written by another program while zel runs, and while it is closed, show in the
// phone book, its search (in the query's order) and the caller matching.
TEST_F(OtherPrograms, ContactsWrittenElsewhereShowInThePhoneBookSearchAndCallerMatch) {
    auto db = open();
    ASSERT_TRUE(db);
    qint64 sidorov = 0;
    ASSERT_FALSE(db->Insert(
        Table::NoteBook, {{"FamilyName", "Сидоров"}, {"Phone1City", "812"}, {"Phone1", "7654321"}},
        &sidorov));
    qint64 call = 0;
    ASSERT_FALSE(db->Insert(Table::Archives,
                            {{"Country", "7"},
                             {"Code", "495"},
                             {"Phone", "1234567"},
                             {"Type", 1},
                             {"CallDate", QDate(2026, 12, 1)},
                             {"CallTime", QTime(10, 0)}},
                            &call));
    // Only Сидоров exists before the other program writes.
    EXPECT_EQ(search(*db, "%"), std::vector<qint64>{sidorov});

    PlainConnection plain(file());
    // Written by the plain connection while db is open.
    ASSERT_EQ(plain.exec(kInsertPetrov), "");
    const qint64 petrov = plain.scalar("SELECT Id FROM NoteBook WHERE FamilyName = 'Петров'");
    ASSERT_EQ(plain.exec("INSERT INTO NoteBook (FamilyName, Name) VALUES ('Ёлкин', 'Яков'), "
                         "('елкин', 'Аркадий')"),
              "");
    // The other program's rows are expected in the query's order, mixed with zel's own.
    EXPECT_EQ(familyNames(*db, "%"), QStringList({"елкин", "Ёлкин", "Петров", "Сидоров"}));
    EXPECT_EQ(search(*db, "ПЕТРОВ%"), std::vector<qint64>{petrov});
    EXPECT_EQ(search(*db, "%49512%"), std::vector<qint64>{petrov});
    const std::optional<FoundCaller> found = FindCaller(*db, "74951234567");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->contact.id, petrov);
    // MatchCallers must succeed and store Petrov's Id in the call's User1, since the call's 7, 495
    // and 1234567 equal his first number.
    ASSERT_FALSE(MatchCallers(*db, 0));
    EXPECT_EQ(slot(*db, call, "User1").toLongLong(), petrov);

    // Changed and deleted elsewhere.
    ASSERT_EQ(plain.exec("UPDATE NoteBook SET FamilyName = 'Петрова', Phone1 = '7777777' "
                         "WHERE Id = " +
                         std::to_string(petrov)),
              "");
    ASSERT_EQ(plain.exec("DELETE FROM NoteBook WHERE Id = " + std::to_string(sidorov)), "");
    EXPECT_EQ(familyNames(*db, "%"), QStringList({"елкин", "Ёлкин", "Петрова"}));
    EXPECT_EQ(search(*db, "%49512%"), std::vector<qint64>());
    EXPECT_EQ(search(*db, "ПЕТРОВА%"), std::vector<qint64>{petrov});
    EXPECT_FALSE(FindCaller(*db, "74951234567"));
    ASSERT_FALSE(MatchCallers(*db, 0));
    EXPECT_TRUE(slot(*db, call, "User1").isNull());
    // Ёлкин, елкин and Петрова remain after Сидоров's delete.
    EXPECT_EQ(db->Rows(Table::NoteBook).RecordCount(), 3);

    // While zel is closed.
    db.reset();
    ASSERT_EQ(
        plain.exec("UPDATE NoteBook SET Phone1 = '1234567' WHERE Id = " + std::to_string(petrov) +
                   "; INSERT INTO NoteBook (FamilyName) VALUES ('Абрамов')"),
        "");
    db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(familyNames(*db, "%"), QStringList({"Абрамов", "елкин", "Ёлкин", "Петрова"}));
    EXPECT_EQ(search(*db, "%49512%"), std::vector<qint64>{petrov});
    ASSERT_TRUE(FindCaller(*db, "74951234567"));
    // Both search forms must agree with the literal SQL after reopening.
    for (const char* pattern : {"%", "Е%", "%ОВ%", "ЯКОВ%ЕЛК%", "%4%"})
        for (auto form : {NoteBookSearchForm::SingleWord, NoteBookSearchForm::SeveralWords})
            EXPECT_EQ(search(*db, pattern, form), searchInSql(*db, pattern, form)) << pattern;
}

// However the other program leaves the change log (emptied, dropped with its triggers, or
// written around with the triggers gone), zel's search follows the table.
TEST_F(OtherPrograms, TheSearchFollowsTheTableWhateverBecameOfTheChangeLog) {
    // Cases run in order on the same file while db stays open, each building on what the one
    // before left.
    auto db = open();
    ASSERT_TRUE(db);
    PlainConnection plain(file());
    struct Case {
        const char* name;
        const char* sql;
    };
    const Case cases[] = {
        {"log emptied after a change",
         "INSERT INTO NoteBook (FamilyName) VALUES ('Аверин'); DELETE FROM NoteBookChanges"},
        {"log table dropped and made again",
         "DROP TABLE NoteBookChanges; CREATE TABLE NoteBookChanges (Seq INTEGER PRIMARY KEY "
         "AUTOINCREMENT, ContactId INTEGER NOT NULL); UPDATE NoteBook SET FamilyName = 'Борисов'"},
        {"triggers dropped before a change",
         "DROP TRIGGER NoteBookChangeInsert; DROP TRIGGER NoteBookChangeUpdate; "
         "DROP TRIGGER NoteBookChangeDelete; UPDATE NoteBook SET FamilyName = 'Вязов'"},
        {"a change after zel made the triggers again",
         "INSERT INTO NoteBook (FamilyName) VALUES ('Гусев')"},
        {"many changes at once",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
         "INSERT INTO NoteBook (FamilyName, Phone1) SELECT 'Дёмин', i FROM n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(plain.exec(c.sql), "");
        // After each case every pattern must give the same Ids, in the same order, as the literal
        // SQL.
        for (const char* pattern : {"%", "А%", "Б%", "В%", "Г%", "ДЕМ%", "%12%"})
            EXPECT_EQ(search(*db, pattern), searchInSql(*db, pattern)) << pattern;
    }
    // The third case dropped all three change triggers; at the end all three must be there again.
    EXPECT_EQ(plain.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name "
                           "LIKE 'NoteBookChange%'"),
              3);
}

// A file of the earlier layout: its triggers called zel_sort_key and zel's UPPER, so no other
// program could add a contact. Opening migrates it and keeps every row.
TEST_F(OtherPrograms, AFileOfTheEarlierLayoutIsMigratedWithEveryRow) {
    // The database directory must exist before the dump is loaded into the file.
    std::filesystem::create_directories(dir / "db");
    const std::string dump = readFile(std::filesystem::path(TELMIRA_FIXTURE_DIR) /
                                      "fixtures/zel-sqlite-search-triggers.sql");
    ASSERT_FALSE(dump.empty());
    {
        // The earlier layout is built with SQLite alone, outside zel.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, dump.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
        PlainConnection before(file());
        // Before migration a plain insert fails with an error naming zel_sort_key, because the old
        // triggers call a function only zel registers.
        EXPECT_NE(before.exec(kInsertPetrov).find("zel_sort_key"), std::string::npos);
    }
    // Opening migrates the file; the checks below show that rows, blobs, texts and numbers
    // survive.
    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->Rows(Table::NoteBook).RecordCount(), 3);
    EXPECT_EQ(db->Rows(Table::Archives).RecordCount(), 2);
    EXPECT_EQ(db->Rows(Table::MelodyList).RecordCount(), 2);
    EXPECT_EQ(familyNames(*db, "%"), QStringList({"", "Ёлкина", "Петров"}));
    const std::optional<Record> elkina = db->Read(Table::NoteBook, 2);
    ASSERT_TRUE(elkina);
    EXPECT_EQ(elkina->value("Photo").toByteArray(), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(elkina->value("PrimaryMarker").toInt(), 112);
    EXPECT_EQ(db->Read(Table::Archives, 1)->value("Phone1").toString(),
              "+7(495) 123-45-67 — Домашний");
    EXPECT_EQ(db->Read(Table::NoteBook, 1)->value("Memo").toString(), "заметка");
    EXPECT_EQ(db->Read(Table::MelodyList, 2)->value("Data").toByteArray(),
              QByteArray("MThd\0\0\0\6", 8));
    // No schema object named NoteBookKey may be left after migration.
    QStringList left;
    ASSERT_FALSE(
        db->Connection().query("SELECT name FROM sqlite_master WHERE name LIKE 'NoteBookKey%'", {},
                               [&](const QVariantList& row) {
                                   left << row.value(0).toString();
                                   return true;
                               }));
    EXPECT_EQ(left, QStringList());

    // After migration a plain program can add a contact.
    PlainConnection after(file());
    EXPECT_EQ(after.exec(kInsertPetrov), "");
    // The fixture's Петров and the one just added both show in the search.
    EXPECT_EQ(familyNames(*db, "ПЕТРОВ%"), QStringList({"Петров", "Петров"}));
    // Ids go on from the stored ones: nothing was renumbered.
    EXPECT_EQ(after.scalar("SELECT max(Id) FROM NoteBook"), 5);
}

} // namespace
