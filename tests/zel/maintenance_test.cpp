// zel's maintenance switches, run as the real program in a copy of the work directory.
#include "tests/common/zelprocess.h"

#include "contacts/codedirectory.h"
#include "contacts/schema.h"
#include "contacts/sqlitedb.h"
#include "frame/settings.h"
#include "tests/tools/mkparadox/paradoxwriter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace telmira::test;
using telmira::contacts::DbError;
using telmira::contacts::SqliteConnection;

namespace {

// Gtest builds a new fixture object for each test, so every test gets its own WorkCopy, its own
// TempDir that zel runs in, and its own ZelEnvironment, and no test sees files another test left
// behind.
class ZelMaintenance : public ::testing::Test {
protected:
    // This uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // that return void. A run that did not finish is still returned, so the caller can report its
    // exit code and output.
    ZelResult run(const QStringList& arguments) {
        ZelResult result = runZel(work / "zel", arguments, here.dir(), environment);
        EXPECT_TRUE(result.finished);
        return result;
    }
    // On failure this records a test failure and returns null. Every caller therefore follows it
    // with ASSERT_TRUE(db) before it touches the connection.
    static std::unique_ptr<SqliteConnection> open(const fs::path& file) {
        DbError error;
        auto db =
            SqliteConnection::open(QString::fromStdString(file.string()), "test", true, error);
        EXPECT_TRUE(db) << error.message.toStdString();
        return db;
    }
    // Lists the names of one kind of sqlite_master entry (table, index, trigger) in name order.
    // The callback returns true for every row so that all names are collected, unlike the count
    // lambda below, which stops after one row.
    static QStringList names(SqliteConnection& db, const QString& type) {
        QStringList out;
        db.query("SELECT name FROM sqlite_master WHERE type = :t ORDER BY name", {{"t", type}},
                 [&](const QVariantList& row) {
                     out << row.value(0).toString();
                     return true;
                 });
        return out;
    }

    WorkCopy work;
    TempDir here;
    ZelEnvironment environment;
};

TEST_F(ZelMaintenance, DatabaseSetupCreatesTheSchemaAndSaysSo) {
    const fs::path dir = here / "base";
    // The upper-case switch and the trailing slash here, and the lower-case switch without a slash
    // on the second run, check that both spellings reach the same folder. The second run must then
    // report no changes.
    const ZelResult first = run({"-BDESETUP", QString::fromStdString(dir.string() + "/")});
    EXPECT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    const QString report = QString::fromUtf8(first.standardOutput);
    EXPECT_TRUE(report.contains("создана")) << report.toStdString();
    EXPECT_TRUE(report.contains("Создана таблица Archives")) << report.toStdString();
    EXPECT_TRUE(report.contains("Создан индекс MelodyListPrimary")) << report.toStdString();

    const ZelResult again = run({"-bdesetup", QString::fromStdString(dir.string())});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(again.standardOutput).contains("изменений нет"))
        << again.standardOutput.toStdString();
    auto db = open(dir / "zel.sqlite");
    ASSERT_TRUE(db);
    // The anchored pattern counts only these four exact names, so other tables in the file, such
    // as SQLite's own sqlite_sequence, do not change the expected 4.
    EXPECT_EQ(names(*db, "table")
                  .filter(QRegularExpression("^(NoteBook|Archives|MelodyList|"
                                             "Template)$"))
                  .size(),
              4);
    EXPECT_TRUE(names(*db, "index").contains("MelodyListPrimary"));
}

TEST_F(ZelMaintenance, DatabaseSetupRepairsWithoutLosingRows) {
    const fs::path dir = here / "base";
    fs::create_directory(dir);
    {
        auto db = open(dir / "zel.sqlite");
        // The inner block closes this connection before zel opens the file. exec returns false on
        // success here, so ASSERT_FALSE means the statements ran.
        ASSERT_TRUE(db);
        // an older file: NoteBook without most of its fields and no other table
        ASSERT_FALSE(db->exec("CREATE TABLE NoteBook (Id INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "FamilyName VARCHAR(32)); INSERT INTO NoteBook (FamilyName) "
                              "VALUES ('Иванов')"));
    }
    const ZelResult result = run({"-bdesetup", QString::fromStdString(dir.string())});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const QString report = QString::fromUtf8(result.standardOutput);
    EXPECT_TRUE(report.contains("В таблицу NoteBook добавлено поле Memo")) << report.toStdString();
    EXPECT_FALSE(report.contains("Создана таблица NoteBook")) << report.toStdString();
    auto db = open(dir / "zel.sqlite");
    ASSERT_TRUE(db);
    QStringList rows;
    db->query("SELECT FamilyName, Memo FROM NoteBook", {}, [&](const QVariantList& row) {
        rows << row.value(0).toString() + "|" + row.value(1).toString();
        return true;
    });
    // The Memo column is added with no value for the old row, and the null reads back as an empty
    // string, giving "Иванов|".
    EXPECT_EQ(rows, QStringList{"Иванов|"});
    EXPECT_TRUE(names(*db, "table").contains("Archives"));
}

// A file of the earlier layout: triggers that called functions only zel had kept its search
// table, so no other program could add a contact. The set-up drops them and says so.
TEST_F(ZelMaintenance, DatabaseSetupMakesAFileOfTheEarlierLayoutWritableByAnyProgram) {
    const fs::path dir = here / "base";
    fs::create_directory(dir);
    // The dump is read from the source tree, not from the work copy, so it is the same for every
    // build.
    const std::string dump = readFile(fs::path(TELMIRA_SOURCE_DIR) /
                                      "tests/contacts/fixtures/zel-sqlite-search-triggers.sql");
    {
        auto db = open(dir / "zel.sqlite");
        ASSERT_TRUE(db);
        ASSERT_FALSE(db->exec(QString::fromStdString(dump)));
        // Before the set-up this insert must fail: exec returning true is the failure that the
        // file comment describes.
        EXPECT_TRUE(db->exec("INSERT INTO NoteBook (FamilyName) VALUES ('Новиков')"));
    }
    const ZelResult result = run({"-bdesetup", QString::fromStdString(dir.string())});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const QString report = QString::fromUtf8(result.standardOutput);
    for (const char* line : {"Удален триггер NoteBookKeyInsert", "Удален триггер NoteBookKeyUpdate",
                             "Удален триггер NoteBookKeyDelete", "Удалена таблица NoteBookKey",
                             "Создан журнал изменений записной книжки"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n"
                                                              << report.toStdString();
    EXPECT_FALSE(report.contains("изменений нет")) << report.toStdString();
    auto db = open(dir / "zel.sqlite");
    ASSERT_TRUE(db);
    // The same insert now succeeds, and only the three change-journal triggers remain.
    EXPECT_FALSE(db->exec("INSERT INTO NoteBook (FamilyName) VALUES ('Новиков')"));
    EXPECT_EQ(names(*db, "trigger"), QStringList({"NoteBookChangeDelete", "NoteBookChangeInsert",
                                                  "NoteBookChangeUpdate"}));
    QStringList rows;
    db->query("SELECT FamilyName FROM NoteBook ORDER BY Id", {}, [&](const QVariantList& row) {
        rows << row.value(0).toString();
        return true;
    });
    // Петров, Ёлкина and the empty name come from the dump. Новиков is the one insert that
    // succeeded after the set-up, since the earlier attempt was refused.
    EXPECT_EQ(rows, QStringList({"Петров", "Ёлкина", "", "Новиков"}));
    // The connection is closed before the next run, so zel is not working on a file this process
    // still holds open.
    db.reset();
    const ZelResult again = run({"-bdesetup", QString::fromStdString(dir.string())});
    EXPECT_TRUE(QString::fromUtf8(again.standardOutput).contains("изменений нет"))
        << again.standardOutput.toStdString();
}

// Each case must exit with 1 and print "Ошибка" on stderr. The last check proves the 4096 bytes of
// the damaged file are left exactly as they were, not replaced by a new database.
TEST_F(ZelMaintenance, DatabaseSetupFailuresEndWithExitCodeOne) {
    writeFile(here / "plain", "not a folder");
    fs::create_directories(here / "damaged");
    writeFile(here / "damaged/zel.sqlite", std::string(4096, 'x'));
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"a file instead of a folder",
         {"-bdesetup", QString::fromStdString((here / "plain").string())}},
        {"a damaged database", {"-bdesetup", QString::fromStdString((here / "damaged").string())}},
        {"two folders", {"-bdesetup", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZelResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.indexOf(QString("Ошибка").toUtf8()), -1)
            << result.standardError.toStdString();
    }
    EXPECT_EQ(readFile(here / "damaged/zel.sqlite"), std::string(4096, 'x'));
}

// With no folder argument the database goes to db under the work copy. Removing that folder first
// shows the run creates it.
TEST_F(ZelMaintenance, DatabaseSetupWithoutFolderUsesTheWorkDirectory) {
    fs::remove_all(work / "db");
    EXPECT_EQ(run({"-bdesetup"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(work / "db/zel.sqlite"));
}

TEST_F(ZelMaintenance, DriverSwitchKeepsItsMessage) {
    const ZelResult driver = run({"-PL2Install"});
    EXPECT_EQ(driver.exitCode, 0);
    EXPECT_NE(driver.standardError.indexOf(QString("ничего не нужно").toUtf8()), -1);
}

// ---- -upgrade

const char kCountry7[] = "[CountryCodes]\r\n1=RusName=Россия;Code=7;\r\n"
                         "[Country7]\r\n"
                         "1=Name=Москва;Code=495;LocalCodes=;\r\n"
                         "2=Name=Москва;Code=499;\r\n"
                         "3=Name=Москва;Code=095;Replace=495;LocalCodes=499;\r\n"
                         "4=Name=Балашиха;Code=495;\r\n"
                         "5=Name=Балашиха;Code=496;Range=1;\r\n"
                         "6=Name=Химки;Code=495;Range=старый;\r\n"
                         "7=Name=Лобня;Code=496;\r\n"
                         "8=Name=Тверь;Code=4822;Range=5;\r\n";

// The LocalCodes=499 and Resolution=0 lines are the values the upgrade is expected to change, to
// 495 and 24.
const char kOldIni[] = "[Common]\r\nCountryOrigin=Россия (7)\r\nCityOrigin=Москва (499)\r\n"
                       "LocalCodes=499\r\n[MelodyList]\r\nResolution=0\r\n";

// Without an Upgrade folder, all three inputs must stay as they were: codes.voc and zel.ini byte
// for byte, and no db folder.
TEST_F(ZelMaintenance, UpgradeWithoutTheFolderChangesNothing) {
    fs::remove_all(work / "Upgrade");
    writeFile(work / "codes.voc", cp1251(kCountry7));
    writeFile(work / "zel.ini", cp1251(kOldIni));
    fs::remove_all(work / "db");
    const ZelResult result = run({"-upgrade"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(result.standardOutput).contains("нет папки Upgrade"));
    EXPECT_EQ(readFile(work / "codes.voc"), cp1251(kCountry7));
    EXPECT_EQ(readFile(work / "zel.ini"), cp1251(kOldIni));
    EXPECT_FALSE(fs::exists(work / "db"));
}

TEST_F(ZelMaintenance, UpgradeEditsTheCityCodesAndTheSettings) {
    fs::create_directories(work / "Upgrade");
    writeFile(work / "codes.voc", cp1251(kCountry7));
    writeFile(work / "zel.ini", cp1251(kOldIni));
    const ZelResult result = run({"-UPGRADE"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    const telmira::contacts::TCodeDirectory codes(
        QString::fromStdString((work / "codes.voc").string()));
    const QStringList expected = {
        "1=Name=Москва;Code=495;LocalCodes=499;",
        "2=Name=Москва;Code=499;LocalCodes=495;",
        "3=Name=Москва;Code=095;Replace=495;LocalCodes=499;",
        "4=Name=Балашиха;Code=495;LocalCodes=499;Range=521, 523-525, 5266, 529, 70260, 70262, "
        "96463;",
        "5=Name=Балашиха;Code=496;Range=1;",
        "6=Name=Химки;Code=495;Range=50052, 50053, 570-575, 793;LocalCodes=499;",
        "7=Name=Лобня;Code=496;Range=577, 579;",
        "8=Name=Тверь;Code=4822;Range=5;",
    };
    EXPECT_EQ(codes.CityLines("7"), expected);
    // The upgrade must not add countries: the file still lists only Россия.
    EXPECT_EQ(codes.CountryList().size(), 1);

    const telmira::TMyIniFile ini(QString::fromStdString((work / "zel.ini").string()));
    EXPECT_EQ(ini.ReadString("Common", "LocalCodes", ""), "495");
    EXPECT_EQ(ini.ReadString("ProjectDefs", "2", ""),
              "Name=Корвел 28 Талви, 2 языка; FileName=korv28v.def; Code=2;");
    EXPECT_EQ(ini.ReadInteger("MelodyList", "Resolution", 0), 24);

    // a second run finds everything done
    const std::string codesAfter = readFile(work / "codes.voc");
    // Comparing whole files after a second run checks that the upgrade does not apply any edit
    // twice.
    const std::string iniAfter = readFile(work / "zel.ini");
    const ZelResult again = run({"-upgrade"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(readFile(work / "codes.voc"), codesAfter);
    EXPECT_EQ(readFile(work / "zel.ini"), iniAfter);
}

TEST_F(ZelMaintenance, UpgradeMovesTheFilesTheWorkDirectoryLacks) {
    fs::create_directories(work / "Upgrade");
    fs::remove(work / "codes.voc");
    fs::remove(work / "zel.ini");
    writeFile(work / "Upgrade/codes.voc", cp1251(kCountry7));
    writeFile(work / "Upgrade/zel.ini", cp1251(kOldIni));
    const ZelResult result = run({"-upgrade"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    // The moved files keep their exact bytes. The city codes are not edited in the run that moves
    // them, which is why the result equals kCountry7.
    EXPECT_EQ(readFile(work / "codes.voc"), cp1251(kCountry7));
    EXPECT_EQ(readFile(work / "zel.ini"), cp1251(kOldIni));
    // The copy in Upgrade is gone, so this is a move rather than a copy.
    EXPECT_FALSE(fs::exists(work / "Upgrade/codes.voc"));
    EXPECT_TRUE(QString::fromUtf8(result.standardOutput).contains("zel.ini перенесён"));
}

TEST_F(ZelMaintenance, UpgradeImportsTheEarlierTablesOnce) {
    fs::create_directories(work / "Upgrade");
    ASSERT_EQ(writeEarlierInstallation(work / "Upgrade"), "");
    // Each call opens a new connection, so it sees what the last zel run wrote. n stays -1 if the
    // query gives no row.
    auto count = [&](const char* table) {
        auto db = open(work / "db/zel.sqlite");
        qint64 n = -1;
        // The table name is spliced into the text because SQLite can bind values but not table
        // names.
        db->query(QString("SELECT count(*) FROM %1").arg(table), {}, [&](const QVariantList& row) {
            n = row.value(0).toLongLong();
            return false;
        });
        return n;
    };
    // Both runs must leave two rows in each table: the second run imports nothing again, so no
    // rows are duplicated.
    for (int runNumber = 1; runNumber <= 2; ++runNumber) {
        SCOPED_TRACE(runNumber);
        const ZelResult result = run({"-upgrade"});
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_TRUE(QString::fromUtf8(result.standardOutput).contains("MelodyList.db"))
            << result.standardOutput.toStdString();
        EXPECT_EQ(count("NoteBook"), 2);
        EXPECT_EQ(count("Archives"), 2);
        EXPECT_EQ(count("MelodyList"), 2);
    }
    // a damaged table is an error with exit code 1
    writeFile(work / "Upgrade/Archives.db", "damaged");
    // After the fixture's Archives.db is overwritten with garbage, the run must end with 1 and
    // name the file on stderr.
    const ZelResult damaged = run({"-upgrade"});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.standardError.indexOf("Archives.db"), -1);
}

} // namespace
