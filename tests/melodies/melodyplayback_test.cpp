// What the preview player is handed for each kind of row: the source as written, the phone's
// form of MIDI and AY rows, wave files and signals from their files, and the refusals.
#include "melodies/melodyplayback.h"

#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace telmira::melodies {
namespace {

// Builds a row in set 1 at position 001 with the given row type, source type and stored file name;
// the cases vary only those three.
MelodyRow row(int type, int melodyType, const QString& fileName) {
    MelodyRow r;
    r.set = 1;
    r.position = QStringLiteral("001");
    r.type = type;
    r.melodyType = melodyType;
    r.fileName = fileName;
    return r;
}

TEST(MelodyPlaybackTest, EachKindOfRowPlaysFromWhereItsSoundIs) {
    test::TempDir dir;
    const QString work = QString::fromStdString(dir.dir().string()) + "/";
    // The wave and signal files exist but are empty; the player is handed their paths, not their
    // contents.
    QDir().mkpath(work + "Media");
    QFile(work + "Media/ALMessage.wav").open(QIODevice::WriteOnly);
    QFile(work + "Media/start.pt3").open(QIODevice::WriteOnly);
    // Source and compiled bytes differ so each case shows which of the two it was handed.
    const QByteArray data("MThd-source");
    const QByteArray compiled("zmid-bytes");

    struct Case {
        const char* what;
        MelodyRow row;
        PlayForm form;
        QByteArray bytes;
        QString path;
        QString nominal;
        bool fullQuality;
        QString error;
    };
    // The nominal name for compiled MIDI is this path under the work directory.
    const QString zmid = work + "Media/Temp/song.zmid";
    // For AY rows the compiled form still hands the source bytes, only with fullQuality false;
    // MIDI alone switches to the compiled bytes. A stored backslash becomes a slash, and the
    // missing-file error quotes the name as stored, not the full path.
    const std::vector<Case> cases = {
        {"MIDI as written",
         row(kRowMelody, kSourceMidi, "a.kar"),
         PlayForm::Source,
         data,
         {},
         "a.kar",
         true,
         {}},
        {"MIDI without extension counts as song.mid",
         row(kRowPattern, kSourceMidi, "tune"),
         PlayForm::Source,
         data,
         {},
         "song.mid",
         true,
         {}},
        {"MIDI in the phone's form",
         row(kRowMelody, kSourceMidi, "a.mid"),
         PlayForm::Compiled,
         compiled,
         {},
         zmid,
         false,
         {}},
        {"AY as written",
         row(kRowMelody, kSourceAy, "m.pt3"),
         PlayForm::Source,
         data,
         {},
         "m.pt3",
         true,
         {}},
        {"AY at the phone's clock",
         row(kRowPattern, kSourceAy, "m.fxm"),
         PlayForm::Compiled,
         data,
         {},
         "m.fxm",
         false,
         {}},
        {"wave row from its file",
         row(kRowMelody, kSourceWave, "Media/ALMessage.wav"),
         PlayForm::Source,
         {},
         work + "Media/ALMessage.wav",
         work + "Media/ALMessage.wav",
         true,
         {}},
        {"signal with a stored backslash",
         row(kRowSignal, kSourceAy, "Media\\start.pt3"),
         PlayForm::Compiled,
         {},
         work + "Media/start.pt3",
         work + "Media/start.pt3",
         false,
         {}},
        {"missing wave file",
         row(kRowMelody, kSourceWave, "gone.wav"),
         PlayForm::Source,
         {},
         {},
         {},
         true,
         QStringLiteral("Файл не найден: \"gone.wav\"")},
        {"missing signal module",
         row(kRowSignal, kSourceAy, "Media/gone.pt3"),
         PlayForm::Source,
         {},
         {},
         {},
         true,
         QStringLiteral("Файл не найден: \"Media/gone.pt3\"")},
        {"signal without a file plays nothing",
         row(kRowSignal, 0, ""),
         PlayForm::Source,
         {},
         {},
         {},
         true,
         {}},
        {"ring rows play nothing", row(kRowRing, 0, ""), PlayForm::Compiled, {}, {}, {}, false, {}},
    };
    // Each case checks every field, that the item is playable just when it has bytes or a path,
    // and that IsPlayableRow gives the same answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlaybackItem item = PreparePlayback(c.row, data, compiled, c.form, work);
        EXPECT_EQ(item.bytes, c.bytes);
        EXPECT_EQ(item.path, c.path);
        EXPECT_EQ(item.nominalName, c.nominal);
        EXPECT_EQ(item.fullQuality, c.fullQuality);
        EXPECT_EQ(item.error, c.error);
        EXPECT_EQ(item.playable(), !c.bytes.isEmpty() || !c.path.isEmpty());
        EXPECT_EQ(IsPlayableRow(c.row, work), item.playable());
    }
}

// With no compiled bytes the compiled form does not fall back to the source: the item is
// unplayable and carries the error.
TEST(MelodyPlaybackTest, AMidiMelodyNeverCompiledIsNotPlayedInThePhonesForm) {
    const PlaybackItem item = PreparePlayback(row(kRowMelody, kSourceMidi, "a.mid"), "MThd", {},
                                              PlayForm::Compiled, "/work/");
    EXPECT_FALSE(item.playable());
    EXPECT_EQ(item.error, QStringLiteral("Мелодия не откомпилирована"));
    // Of the three rows shown, only the MIDI one in compiled form gives true.
    EXPECT_TRUE(PlaysCompiledMelody(row(kRowPattern, kSourceMidi, "a.mid"), PlayForm::Compiled));
    EXPECT_FALSE(PlaysCompiledMelody(row(kRowPattern, kSourceAy, "a.pt3"), PlayForm::Compiled));
    EXPECT_FALSE(PlaysCompiledMelody(row(kRowMelody, kSourceMidi, "a.mid"), PlayForm::Source));
}

} // namespace
} // namespace telmira::melodies
