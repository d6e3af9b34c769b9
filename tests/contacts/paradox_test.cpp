// Reading an earlier installation's Paradox tables and importing them into the SQLite tables.
#include "contacts/paradoximport.h"
#include "contacts/paradoxtable.h"
#include "contacts/schema.h"
#include "contacts/sqlitedb.h"
#include "tests/common/testpaths.h"
#include "tests/tools/mkparadox/paradoxwriter.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace telmira::contacts;
using namespace telmira::test;

namespace {

// Converts through the path's narrow string, because the reader and the import take Qt paths while
// every test path here is built with fs::path.
QString qpath(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Each test begins with a full set of the earlier installation's tables written into its own
// temporary directory. The writer returns an empty string on success; any other string is its
// error, and the test stops there.
class ParadoxFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(writeEarlierInstallation(dir.dir()), ""); }

    // If a table fails to read, this records a non-fatal failure with the reader's message and
    // returns an empty table. The caller's row-count assertion then fails instead of the test
    // touching rows that are not there.
    ParadoxTable read(const std::string& name) {
        QString error;
        std::optional<ParadoxTable> table = ReadParadoxTable(qpath(dir / name), error);
        EXPECT_TRUE(table) << error.toStdString();
        return table.value_or(ParadoxTable{});
    }
    // An unknown field (index below zero) or a row past the end gives an invalid QVariant after a
    // failed expectation naming the field. An invalid value is also how the reader reports an
    // empty field, so the tests pair this helper with row-count asserts.
    QVariant at(const ParadoxTable& t, size_t row, const char* field) {
        const int i = t.fieldIndex(field);
        EXPECT_GE(i, 0) << field;
        return row < t.rows.size() && i >= 0 ? t.rows[row].value(i) : QVariant();
    }

    TempDir dir;
};

TEST_F(ParadoxFixture, ReadsTextNumbersAndEmptyFields) {
    const ParadoxTable notebook = read("NoteBook.db");
    ASSERT_EQ(notebook.rows.size(), 2u);
    EXPECT_EQ(at(notebook, 0, "FamilyName").toString(), QString("Иванов"));
    EXPECT_EQ(at(notebook, 0, "Name").toString(), QString("Пётр"));
    // Row 1 carries Id 7, the Id that the import test below takes beforehand to force a new one.
    EXPECT_EQ(at(notebook, 1, "Id").toLongLong(), 7);
    EXPECT_EQ(at(notebook, 0, "ImportToPhone"), QVariant(true));
    EXPECT_EQ(at(notebook, 1, "ImportToPhone"), QVariant(false));
    EXPECT_EQ(at(notebook, 1, "PrimaryMarker").toLongLong(), 3);
    // empty fields are empty, not -2147483648
    EXPECT_FALSE(at(notebook, 0, "PrimaryMarker").isValid());
    EXPECT_FALSE(at(notebook, 1, "Name").isValid());

    const ParadoxTable archives = read("Archives.db");
    ASSERT_EQ(archives.rows.size(), 2u);
    EXPECT_EQ(at(archives, 0, "CallDate").toDate(), QDate(2005, 3, 8));
    EXPECT_EQ(at(archives, 0, "CallTime").toTime(), QTime(10, 15, 30));
    // A duration is read as a time of day: 65 seconds comes back as 00:01:05.
    EXPECT_EQ(at(archives, 0, "Length").toTime(), QTime(0, 1, 5));
    EXPECT_EQ(at(archives, 0, "User1").toLongLong(), 7);
    // The second Archives row leaves every typed field empty, so each must read as invalid rather
    // than as a zero date, time or number.
    for (const char* field : {"CallDate", "CallTime", "Length", "User1", "VoiceMessage"})
        EXPECT_FALSE(at(archives, 1, field).isValid()) << field;
}

TEST_F(ParadoxFixture, ReadsMemosInTheirCodePageAndBlobsWhole) {
    const ParadoxTable notebook = read("NoteBook.db");
    ASSERT_EQ(notebook.rows.size(), 2u);
    // a memo longer than the record's head comes from the blob file; a short one from the record
    EXPECT_EQ(at(notebook, 0, "Memo").toString(),
              QString("Звонить после 18:00, спросить про заказ №5. Ёлка, щётка."));
    EXPECT_EQ(at(notebook, 1, "Memo").toString(), QString("Да"));
    // graphics in a block of their own and in a shared block, not a byte short
    EXPECT_EQ(at(notebook, 0, "Photo").toByteArray().toStdString(), fixtureBytes(5000, 1));
    EXPECT_EQ(at(notebook, 1, "Photo").toByteArray().toStdString(), fixtureBytes(100, 2));

    const ParadoxTable melodies = read("MelodyList.db");
    ASSERT_EQ(melodies.rows.size(), 4u);
    EXPECT_EQ(at(melodies, 2, "Name").toString(), QString("Калинка"));
    EXPECT_EQ(at(melodies, 2, "Data").toByteArray().toStdString(), fixtureBytes(3000, 4));
    EXPECT_EQ(at(melodies, 2, "CompiledData").toByteArray().toStdString(), fixtureBytes(200, 5));
    // Row 3 stores no melody data, which must read as invalid rather than as an empty array.
    EXPECT_FALSE(at(melodies, 3, "Data").isValid());
}

TEST_F(ParadoxFixture, DamagedFilesAreErrors) {
    // Each case names the damage, the change it makes to the files, and the table that must then
    // fail to read. The table can differ from the damaged file, as when only the blob file beside
    // it is removed or cut.
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* table;
    };
    const Case cases[] = {
        {"not a table", [&] { writeFile(dir / "NoteBook.db", std::string(3000, 'x')); },
         "NoteBook.db"},
        {"blob file missing", [&] { fs::remove(dir / "NoteBook.mb"); }, "NoteBook.db"},
        {"blob file cut short",
         [&] { fs::resize_file(dir / "MelodyList.mb", fs::file_size(dir / "MelodyList.mb") / 2); },
         "MelodyList.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tables are written again before each case because the previous case left its damage
        // in the same directory.
        ASSERT_EQ(writeEarlierInstallation(dir.dir()), "");
        c.damage();
        QString error;
        // A failure must give both no table and a non-empty message.
        EXPECT_FALSE(ReadParadoxTable(qpath(dir / c.table), error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// Adds an empty database in a second temporary directory and creates the schema in it. The schema
// call, like the query helper below, reports an error through a value that tests false when all
// went well.
class ParadoxImport : public ParadoxFixture {
protected:
    void SetUp() override {
        ParadoxFixture::SetUp();
        DbError error;
        db = SqliteConnection::open(qpath(target / "zel.sqlite"), "zel", true, error);
        ASSERT_TRUE(db) << error.message.toStdString();
        ASSERT_FALSE(CreateOrRepairSchema(*db));
    }
    // Flattens a result into one string per row, with cells joined by '|' and SQL NULL shown as
    // NULL, so whole rows compare as text. The callback returns true after each row.
    QStringList rows(const QString& sql) {
        QStringList out;
        EXPECT_FALSE(db->query(sql, {}, [&](const QVariantList& row) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << (v.isValid() ? v.toString() : "NULL");
            out << cells.join('|');
            return true;
        }));
        return out;
    }

    TempDir target;
    std::unique_ptr<SqliteConnection> db;
};

TEST_F(ParadoxImport, ImportsEveryTableOnceAndKeepsTheLinks) {
    const ParadoxImportReport first = ImportParadoxTables(*db, qpath(dir.dir()));
    ASSERT_FALSE(first.error) << first.error.message.toStdString();
    // The first import's report holds three lines.
    EXPECT_EQ(first.report.size(), 3);
    EXPECT_EQ(rows("SELECT Id, FamilyName, Name, Phone1Country, ImportToPhone, PrimaryMarker, "
                   "length(Photo), Memo FROM NoteBook ORDER BY Id"),
              QStringList({"1|Иванов|Пётр|7|1|NULL|5000|Звонить после 18:00, спросить про "
                           "заказ №5. Ёлка, щётка.",
                           "7|Сидорова|NULL|NULL|0|3|100|Да"}));
    // Empty date, time and duration fields land as NULL, not as zero values.
    EXPECT_EQ(
        rows("SELECT Phone, CallDate, CallTime, Length, User1 FROM Archives ORDER BY Id"),
        QStringList({"1234567|2005-03-08|10:15:30|00:01:05|7", "5550000|NULL|NULL|NULL|NULL"}));
    // sets 1 and 2 come with the installation
    EXPECT_EQ(rows("SELECT MelodySet, Position, Name, length(Data), length(CompiledData) FROM "
                   "MelodyList ORDER BY MelodySet"),
              QStringList({"3|1|Калинка|3000|200", "5|2|Подмосковные вечера|NULL|NULL"}));

    // A second import over the same source must add nothing: the counts stay at 2, and the
    // NoteBook line of the report says none were added.
    const ParadoxImportReport second = ImportParadoxTables(*db, qpath(dir.dir()));
    ASSERT_FALSE(second.error) << second.error.message.toStdString();
    EXPECT_EQ(rows("SELECT count(*) FROM NoteBook"), QStringList{"2"});
    EXPECT_EQ(rows("SELECT count(*) FROM Archives"), QStringList{"2"});
    EXPECT_EQ(rows("SELECT count(*) FROM MelodyList"), QStringList{"2"});
    EXPECT_TRUE(second.report.join('\n').contains("добавлено записей в NoteBook: 0"))
        << second.report.join('\n').toStdString();
}

TEST_F(ParadoxImport, ContactWhoseIdIsTakenGetsANewOneAndItsCallsFollow) {
    // Another contact takes Id 7 before the import, and it must keep that Id.
    ASSERT_FALSE(db->exec("INSERT INTO NoteBook (Id, FamilyName) VALUES (7, 'Другой')"));
    const ParadoxImportReport report = ImportParadoxTables(*db, qpath(dir.dir()));
    ASSERT_FALSE(report.error) << report.error.message.toStdString();
    const QStringList moved = rows("SELECT Id FROM NoteBook WHERE FamilyName = 'Сидорова'");
    ASSERT_EQ(moved.size(), 1);
    EXPECT_NE(moved[0], "7");
    // The call whose User1 pointed at Id 7 must now point at the contact's new Id, so the link
    // from calls to contacts survives the renumbering.
    EXPECT_EQ(rows("SELECT User1 FROM Archives WHERE Phone = '1234567'"), moved);
    EXPECT_EQ(rows("SELECT FamilyName FROM NoteBook WHERE Id = 7"), QStringList{"Другой"});
}

TEST_F(ParadoxImport, AFailingTableAddsNothingOfIt) {
    // Only MelodyList's blob file is removed. The import must report an error and leave no
    // MelodyList row behind.
    fs::remove(dir / "MelodyList.mb");
    const ParadoxImportReport report = ImportParadoxTables(*db, qpath(dir.dir()));
    EXPECT_TRUE(report.error);
    EXPECT_EQ(rows("SELECT count(*) FROM MelodyList"), QStringList{"0"});
}

} // namespace
