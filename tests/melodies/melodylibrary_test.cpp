// The melody library on a real database file: new sets, the view filter and section toggle,
// adding before the current row, deleting into the trash and restoring, moving by dragging,
// deleting sets, the records in the rows and the project's melody list.
#include "melodies/melodylibrary.h"

#include "tests/common/application.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace telmira::melodies {
namespace {

// Each test gets a fresh database in its own temporary directory, with the trash ensured and one
// user set made, so every test starts from set 1 holding only the rows a new set brings.
class MelodyLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        contacts::DbError error;
        db_ = contacts::TDataModule1::Open(work(), error);
        ASSERT_TRUE(db_) << error.message.toStdString();
        library_ = std::make_unique<MelodyLibrary>(*db_);
        // The trash is ensured before the first set is made; later tests find the trash as set 0
        // and the first set numbered 1, which the next assertion checks.
        ASSERT_TRUE(library_->EnsureTrash().ok());
        set_ = library_->NewSet(QStringLiteral("Мой набор"), 0, nullptr).set;
        ASSERT_EQ(set_, 1);
    }

    // The trailing slash lets callers append a file name directly, as file() and the missing-file
    // path do.
    QString work() const { return QString::fromStdString(dir_.dir().string()) + "/"; }

    // Writes the bytes to a file in the work directory, replacing any earlier file of that name,
    // and returns its full path; the default content is the MIDI header tag, so a plain call makes
    // a small MIDI file.
    QString file(const QString& name, const QByteArray& bytes = "MThd") {
        const QString path = work() + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Lists rows as "position:name"; by default only melody and pattern rows, so section headers,
    // rings and signals stay out of the comparisons.
    QStringList names(int set, QList<int> types = {kRowMelody, kRowPattern}) const {
        QStringList out;
        for (const MelodyRow& row : library_->Rows(set, types))
            out << row.position + ":" + row.name;
        return out;
    }

    // Every call names "999" as the current row and the rows land at the section start, so the
    // last one added comes first: addMelodies(5) leaves 001:5 through 005:1. The same m.mid is
    // rewritten each time and the counter is the name.
    void addMelodies(int count) {
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(library_
                            ->AddMelody(set_, QStringLiteral("999"), kRowMelody,
                                        file(QStringLiteral("m.mid")), QString::number(i))
                            .ok());
    }

    test::TempDir dir_;
    std::unique_ptr<contacts::TDataModule1> db_;
    std::unique_ptr<MelodyLibrary> library_;
    int set_ = 0;
};

TEST_F(MelodyLibraryTest, NewSetHasItsSectionsRingsAndSignals) {
    const std::vector<MelodyRow> rows = library_->Rows(set_);
    // A new set holds 58 rows in all.
    ASSERT_EQ(rows.size(), 1u + 4u + 1u + 40u + 12u);
    EXPECT_EQ(library_->Sets().back().name, QStringLiteral("Мой набор"));
    const std::vector<MelodyRow> headers = library_->Rows(set_, {kRowSection});
    // ViewFilterText is static and takes the set number as given, so 5 appears in the text though
    // the fixture's set is 1.
    EXPECT_EQ(MelodyLibrary::ViewFilterText(5, headers),
              QStringLiteral("MelodySet = 5 and (Type = 1 or Type = 5 or Type = 2 or Type = 4)"));
    const auto signal203 = library_->Row(set_, QStringLiteral("203"));
    ASSERT_TRUE(signal203);
    EXPECT_EQ(signal203->fileName, QStringLiteral("Media/start.pt3"));
    EXPECT_EQ(library_->Row(set_, QStringLiteral("206"))->fileName,
              QStringLiteral("Media/ALMessage.wav"));
    EXPECT_EQ(library_->Row(set_, QStringLiteral("199"))->name,
              QStringLiteral("2-х тональный синус 10"));

    // The view shows the open sections; the toggle closes and opens one.
    EXPECT_EQ(library_->View(set_).size(), 4u + 1u);
    // Opening section 19999 adds 12 rows to the view, so that many rows sit under it.
    ASSERT_TRUE(library_->ToggleSection(set_, QStringLiteral("19999")).ok());
    EXPECT_EQ(library_->View(set_).size(), 4u + 1u + 12u);
    ASSERT_TRUE(library_->ToggleSection(set_, QStringLiteral("00")).ok());
    // Compared with the fresh filter, opening 19999 brings type 3 in and closing 00 takes types 1
    // and 5 out; the filter is built from the header rows passed in.
    EXPECT_EQ(MelodyLibrary::ViewFilterText(set_, library_->Rows(set_, {kRowSection})),
              QStringLiteral("MelodySet = 1 and (Type = 2 or Type = 3 or Type = 4)"));

    // The record loaded for a fresh set must equal the defaults NewSetSettings gives.
    SetSettings record;
    record.preset = 0;
    ASSERT_TRUE(library_->LoadSetRecord(set_, record));
    EXPECT_EQ(record, NewSetSettings());
}

TEST_F(MelodyLibraryTest, AddLandsBeforeTheCurrentRowOrAtTheSectionStart) {
    addMelodies(10);
    EXPECT_EQ(names(set_).first(), QStringLiteral("001:10")); // each went to the start
    // Current row 005 exists, so the new melody takes 005 and the rows from there move down one:
    // the old 005, named 6, becomes 006 and the last, named 1, becomes 011.
    LibraryResult added = library_->AddMelody(set_, QStringLiteral("005"), kRowMelody,
                                              file(QStringLiteral("new.kar")), QString());
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added.position, QStringLiteral("005"));
    const QStringList rows = names(set_);
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[4], QStringLiteral("005:new.kar"));
    EXPECT_EQ(rows[5], QStringLiteral("006:6")); // the old 005
    EXPECT_EQ(rows[10], QStringLiteral("011:1"));

    // A pattern while standing on a melody goes to 100 and shifts the patterns.
    ASSERT_TRUE(library_->AddMelody(set_, "003", kRowPattern, file("a.pt3"), "A").ok());
    // Each pattern added goes to 100 and pushes earlier ones down, so B ends at 100 and A at 101.
    ASSERT_TRUE(library_->AddMelody(set_, "003", kRowPattern, file("b.pt3"), "B").ok());
    EXPECT_EQ(names(set_, {kRowPattern}), (QStringList{"100:B", "101:A"}));
    const auto pattern = library_->Row(set_, "100");
    // The pt3 file holds the default MIDI header bytes, yet the row is marked AY.
    EXPECT_EQ(pattern->melodyType, int(kSourceAy));

    // A wave keeps only its name; a missing file adds nothing.
    ASSERT_TRUE(library_->AddMelody(set_, "", kRowMelody, file("w.wav", "RIFF"), "W").ok());
    const auto wave = library_->Row(set_, "001");
    EXPECT_EQ(wave->melodyType, int(kSourceWave));
    // The wave row stores nothing in its Data field; it lands at 001 because no current row is
    // given.
    EXPECT_TRUE(library_->ReadRecord(wave->key)->value("Data").toByteArray().isEmpty());
    const LibraryResult missing =
        library_->AddMelody(set_, "", kRowMelody, work() + "gone.mid", "G");
    // The error names the full path that was not found.
    EXPECT_EQ(missing.error, QStringLiteral("Не найден файл ") + work() + "gone.mid");
    // 11 melodies, 2 patterns and the wave make 14; the missing file added none.
    EXPECT_EQ(names(set_).size(), 14);
}

// The .bcl file beside tune.mid is read when the MIDI file is added; the bytes past the record's
// size are ignored, so the loaded settings equal what was written.
TEST_F(MelodyLibraryTest, AddReadsTheSettingsFileBesideAMidiFile) {
    MelodySettings record;
    record.masterVolume = 99;
    record.channels[3].used = true;
    const std::vector<std::uint8_t> bytes = MelodySettingsBytes(record);
    const QString midi = file("tune.mid");
    file("tune.mid.bcl",
         QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())) +
             "trailing bytes are not read");
    ASSERT_TRUE(library_->AddMelody(set_, "", kRowMelody, midi, "T").ok());
    MelodySettings read;
    ASSERT_TRUE(library_->LoadMelodyRecord(set_, "001", read));
    EXPECT_EQ(read, record);

    // The settings file does not become a row of its own.
    EXPECT_EQ(names(set_).size(), 1);
}

// A settings file that cannot serve never blocks the addition: the melody comes with new
// settings and a warning in Russian that names the file and says what is wrong with it.
TEST_F(MelodyLibraryTest, AddKeepsAMelodyWhoseSettingsFileIsShortOrDamaged) {
    // Starts from the bytes of default settings so that the one changed byte is all that makes the
    // record damaged.
    std::vector<std::uint8_t> damaged = MelodySettingsBytes(MelodySettings{});
    damaged[2 * 494 + 3] = 200; // channel 3 claims 200 instruments
    struct Case {
        const char* name;
        QByteArray bcl;
        const char* says;
    } cases[] = {
        {"short.mid", QByteArray(100, '\1'), " неполон (100 байт из 10536)"},
        {"empty.mid", QByteArray(), " неполон (0 байт из 10536)"},
        {"damaged.mid",
         QByteArray(reinterpret_cast<const char*>(damaged.data()), qsizetype(damaged.size())),
         " поврежден"},
    };
    // Each case writes a MIDI file and a .bcl beside it, then checks that the addition succeeds
    // with a warning only.
    for (const Case& c : cases) {
        const QString midi = file(c.name);
        file(QString::fromLatin1(c.name) + ".bcl", c.bcl);
        const LibraryResult added = library_->AddMelody(set_, "", kRowMelody, midi, c.name);
        ASSERT_TRUE(added.ok()) << c.name << ": " << added.error.toStdString();
        const QString expected = "Файл настроек " + midi + ".bcl" + QString::fromUtf8(c.says) +
                                 ": мелодия добавлена с новыми настройками";
        EXPECT_EQ(added.warning, expected);
        QString words = added.warning;
        // The path is cut out first because the temporary path may hold Latin letters; the rest of
        // the warning must have none.
        words.remove(midi + ".bcl");
        EXPECT_FALSE(words.contains(QRegularExpression("[A-Za-z]"))) << words.toStdString();
        MelodySettings read;
        // 7 is a marker: with no settings record stored for the row, LoadMelodyRecord still
        // returns true and leaves the field as it was.
        read.masterVolume = 7;
        ASSERT_TRUE(library_->LoadMelodyRecord(set_, added.position, read));
        EXPECT_EQ(read.masterVolume, 7) << c.name << ": no record stored";
    }
    // One row per case, whatever was wrong with its settings file.
    EXPECT_EQ(names(set_).size(), 3);
}

TEST_F(MelodyLibraryTest, RefusesAHundredthMelody) {
    // The 99 rows go straight into the table in one transaction, not through AddMelody; the lambda
    // returns the first insert error, which ends the loop, or an empty DbError when all succeed,
    // which ASSERT_FALSE expects.
    ASSERT_FALSE(db_->RunInTransaction([&] {
        for (int i = 1; i <= 99; ++i)
            if (auto e = db_->Insert(contacts::Table::MelodyList, {{"MelodySet", set_},
                                                                   {"Position", PositionText(i)},
                                                                   {"Type", int(kRowMelody)},
                                                                   {"MelodyType", int(kSourceMidi)},
                                                                   {"Name", QString::number(i)}}))
                return e;
        return contacts::DbError{};
    }));
    const LibraryResult full = library_->AddMelody(set_, "", kRowMelody, file("x.mid"), "x");
    EXPECT_FALSE(full.ok());
    // The refused addition leaves 99 rows and the last is still the one named 99, so nothing was
    // shifted.
    EXPECT_EQ(library_->Rows(set_, {kRowMelody}).size(), 99u);
    EXPECT_EQ(library_->Rows(set_, {kRowMelody}).back().name, QStringLiteral("99"));
}

TEST_F(MelodyLibraryTest, DeleteGoesToTheTrashAndRestoreComesBackAtTheEnd) {
    addMelodies(5); // 001:5 .. 005:1
    // Deleting 003, named 3, closes the gap in the set and puts the row at the end of the trash,
    // set 0.
    LibraryResult deleted = library_->DeleteMelody(set_, "003");
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(deleted.position, QStringLiteral("003"));
    EXPECT_EQ(names(set_), (QStringList{"001:5", "002:4", "003:2", "004:1"}));
    EXPECT_EQ(names(0), (QStringList{"001:3"}));
    // The row now at 004 is the one named 1; it goes after the first entry in the trash.
    ASSERT_TRUE(library_->DeleteMelody(set_, "004").ok());
    EXPECT_EQ(names(0), (QStringList{"001:3", "002:1"}));

    // Restoring trash row 001 appends it after the set's last melody with " (восст.)" added to its
    // name, and the trash renumbers from 001.
    LibraryResult restored = library_->RestoreMelody("001", set_);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(names(set_).last(), QStringLiteral("004:3 (восст.)"));
    EXPECT_EQ(names(0), (QStringList{"001:1"}));
    // Deleting it again drops "(восст.)" but keeps the blank before it.
    ASSERT_TRUE(library_->DeleteMelody(set_, "004").ok());
    EXPECT_EQ(names(0).last(), QStringLiteral("002:3 "));
    // In the trash a delete is for good.
    ASSERT_TRUE(library_->DeleteMelody(0, "001").ok());
    EXPECT_EQ(names(0), (QStringList{"001:3 "}));
    // Set 42 does not exist, so the restore fails.
    EXPECT_FALSE(library_->RestoreMelody("001", 42).ok());
}

TEST_F(MelodyLibraryTest, DraggingMovesBetweenKindsAndKeepsNumbersContiguous) {
    addMelodies(3); // 001:3 002:2 003:1
    ASSERT_TRUE(library_->AddMelody(set_, "100", kRowPattern, file("p.pt3"), "P").ok());
    ASSERT_TRUE(library_->AddMelody(set_, "100", kRowPattern, file("q.pt3"), "Q").ok());
    // Q is 100, P is 101; drag the pattern P onto melody 002.
    LibraryResult moved = library_->MoveMelody(set_, "101", "002");
    ASSERT_TRUE(moved.ok()) << moved.error.toStdString();
    EXPECT_EQ(moved.position, QStringLiteral("002"));
    EXPECT_EQ(names(set_), (QStringList{"001:3", "002:P", "003:2", "004:1", "100:Q"}));
    // Within a kind: 004 dropped on 001 lands before it.
    ASSERT_TRUE(library_->MoveMelody(set_, "004", "001").ok());
    // Before the move: 001:3 002:P 003:2 004:1; the row named 1 takes 001 and the others shift
    // down.
    EXPECT_EQ(names(set_, {kRowMelody}), (QStringList{"001:1", "002:3", "003:P", "004:2"}));
    // The patterns' header takes a melody to 100.
    ASSERT_TRUE(library_->MoveMelody(set_, "001", "09999").ok());
    // The melody named 1 becomes pattern 100, Q moves to 101 and the melodies close up behind it.
    EXPECT_EQ(names(set_, {kRowPattern}), (QStringList{"100:1", "101:Q"}));
    // Rings, signals and their headers refuse a drop.
    for (const char* target : {"15999", "19999", "160", "205"})
        EXPECT_FALSE(library_->MoveMelody(set_, "001", target).ok()) << target;
    // Dropping a row on itself succeeds and changes nothing: three melodies and two patterns
    // remain.
    EXPECT_TRUE(library_->MoveMelody(set_, "002", "002").ok());
    EXPECT_EQ(names(set_).size(), 5);
}

TEST_F(MelodyLibraryTest, SetsFromTemplatesAndDeletingSets) {
    addMelodies(2);
    MelodySettings record;
    record.masterVolume = 77;
    // Settings are stored on one row so the copy can be checked to carry them too.
    ASSERT_TRUE(library_->StoreMelodyRecord(set_, "001", record).ok());
    // Use this library as the template table.
    LibraryResult copy = library_->NewSet(QStringLiteral("Копия"), 2, library_.get());
    ASSERT_TRUE(copy.ok()) << copy.error.toStdString();
    EXPECT_EQ(copy.set, 2);
    EXPECT_EQ(names(2), names(set_));
    MelodySettings read;
    ASSERT_TRUE(library_->LoadMelodyRecord(2, "001", read));
    EXPECT_EQ(read.masterVolume, 77);
    EXPECT_EQ(library_->Sets().back().name, QStringLiteral("Копия"));

    // A name of blanks only is refused with this message, leading space included.
    EXPECT_EQ(library_->NewSet(QStringLiteral("  "), 0, nullptr).error,
              QStringLiteral(" Не введено имя набора мелодий!"));
    ASSERT_TRUE(library_->NewSet(QStringLiteral("Третий"), 0, nullptr).ok());
    // Deleting the middle set makes the next current; the last makes the one before current.
    EXPECT_EQ(library_->DeleteSet(2).set, 3);
    EXPECT_EQ(library_->DeleteSet(3).set, 1);
    // Deleting the trash reports success, but the trash set stays, so Sets still lists set 0 and
    // set 1.
    EXPECT_TRUE(library_->DeleteSet(0).ok());
    EXPECT_EQ(library_->Sets().size(), 2u); // the trash stays
    EXPECT_EQ(library_->Sets().front().set, 0);
}

TEST_F(MelodyLibraryTest, ProjectMelodyListHasEveryPlayableRow) {
    addMelodies(2);
    const QStringList lines = library_->ProjectMelodyList(set_);
    // The 000 line, the two melodies and 52 more rows, each as "position=Name=name".
    ASSERT_EQ(lines.size(), 1 + 2 + 40 + 12);
    EXPECT_EQ(lines[0], QStringLiteral("000=Name=Автовыбор мелодии"));
    // Melodies come in the set's order, so 001 is the last one added.
    EXPECT_EQ(lines[1], QStringLiteral("001=Name=2"));
    EXPECT_EQ(lines.last(), QStringLiteral("211=Name=3 мигания USR"));
}

} // namespace
} // namespace telmira::melodies
