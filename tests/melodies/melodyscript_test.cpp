// The compiler scripts zel writes: the melody form exactly as the compiler gets it, the region
// remaps of the quality presets, the set form's song types and channel lines with their undo.
#include "melodies/melodyscript.h"

#include "project/exportdriver.h"

#include "tests/common/qtprint.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace telmira::melodies {
namespace {

// A MIDI melody with default settings at the given position; its stored file name is tune.mid, but
// the script names the source by position.
ScriptMelody midi(const QString& position) {
    ScriptMelody m;
    m.position = position;
    m.melodyType = 1;
    m.fileName = QStringLiteral("tune.mid");
    m.data = QByteArray("MThd");
    return m;
}

// Keeps the preset number and its drop flags in step.
SetSettings withPreset(int preset) {
    SetSettings s;
    s.preset = static_cast<std::uint8_t>(preset);
    applyQualityPreset(preset, s.dropFlags);
    return s;
}

TEST(MelodyScript, MelodyFormOfAFreshMidiMelody) {
    const Script script =
        BuildScript(withPreset(kQualityMaximum), {midi(QStringLiteral("005"))}, ScriptOptions{});
    // The melody form reads the source from Media/Temp under the position's name, 005.mid, and
    // ends with write_samples_bin to song.zmid and write_stat.
    const QStringList expected = {"read_dls zel.dls",
                                  "precompiled_database pdb.dat",
                                  "set_egtiming 5.85",
                                  "set_max_drums 2",
                                  "set_max_melodic 3",
                                  "set_resolution 25",
                                  "set_master_volume 150",
                                  "read_midi Media/Temp/005.mid",
                                  "compile",
                                  "write_samples_bin 1 Media/Temp/song.zmid",
                                  "write_stat Media/Temp/song.stt"};
    EXPECT_EQ(script.lines, expected);
    // Each source pairs the name to write under Media/Temp with the melody's data.
    ASSERT_EQ(script.sources.size(), 1u);
    EXPECT_EQ(script.sources[0].first, QStringLiteral("005.mid"));
    EXPECT_EQ(script.sources[0].second, QByteArray("MThd"));
}

// The piano of a ten-region bank, as the spec's example region table has it.
std::array<InstrumentProgram, 128> tenRegionPianoTable() {
    // Starts from the default table and replaces only program 0, so the other programs keep their
    // usual regions.
    std::array<InstrumentProgram, 128> table = instrumentRegionTable();
    table[0] = {"Acoustic Grand Piano",
                10,
                {{{"PIANO36", 36, 0, 38, 13672},
                  {"PIANO41", 41, 39, 43, 13103},
                  {"PIANO48", 48, 44, 50, 11168},
                  {"PIANO56", 56, 51, 59, 9797},
                  {"PIANO64", 64, 60, 67, 10516},
                  {"PIANO73", 73, 68, 74, 7588},
                  {"PIANO78", 78, 75, 81, 7669},
                  {"PIANO84", 84, 82, 88, 7345},
                  {"PIANO92", 92, 89, 97, 6442},
                  {"PIANOA3", 103, 98, 127, 4842}}}};
    return table;
}

TEST(MelodyScript, LowQualityRemapsTheKeptPianoRegionsOverTheDroppedOnes) {
    const auto table = tenRegionPianoTable();
    SetSettings set;
    applyQualityPreset(kQualityLow, set.dropFlags, table);
    const QStringList lines = RegionRemapLines(set.dropFlags, table);
    // Only the piano's lines are kept: instr0 followed by digits.
    const QStringList piano = lines.filter(QRegularExpression("^remap_region instr0\\d+ "));
    // The kept regions 03, 06 and 08 take the spans 0–50, 51–74 and 75–127, which together cover
    // every key.
    EXPECT_EQ(piano, (QStringList{"remap_region instr03 mel * 0 0 50 * * 0 0 44 127",
                                  "remap_region instr06 mel * 0 51 74 * * 0 0 68 127",
                                  "remap_region instr08 mel * 0 75 127 * * 0 0 82 127"}));
    const Script script = BuildScript(set, {midi(QStringLiteral("001"))}, {}, table);
    EXPECT_TRUE(script.lines.contains(piano[0]));
    // Remaps go into the script before set_resolution, ahead of the melody's own settings.
    EXPECT_LT(script.lines.indexOf(piano[0]), script.lines.indexOf("set_resolution 25"));
    // The maximum keeps every region: nothing to remap.
    EXPECT_TRUE(RegionRemapLines(withPreset(kQualityMaximum).dropFlags, table).isEmpty());
}

TEST(MelodyScript, SetFormMarksBellsAndWritesChannelLinesWithTheirUndo) {
    ScriptMelody first = midi(QStringLiteral("001"));
    ChannelSettings& piano = first.settings.channels[0];
    piano.used = piano.enabled = true;
    piano.volume = -20;
    piano.priority = 2;
    piano.entryCount = 1;
    piano.entries[0] = {0, 5, 0, 0, 0, 10};
    ChannelSettings& muted = first.settings.channels[2];
    muted.used = true;
    muted.entryCount = 1;
    muted.entries[0] = {40, 41, 0, 0, 0, 0};
    ChannelSettings& drums = first.settings.channels[9];
    drums.used = drums.enabled = true;
    drums.entryCount = 2;
    drums.entries[0] = {36, 0, 128, 38, 36, 0}; // kick played by the snare's sample
    drums.entries[1] = {42, 0, 128, 42, 42, 0}; // unchanged
    // This master volume is per melody; the later MIDI melody with default settings goes back to
    // 150.
    first.settings.masterVolume = 180;
    ScriptMelody ay;
    ay.position = QStringLiteral("100");
    ay.melodyType = 2;
    ay.fileName = QStringLiteral("tune.PT3");
    ScriptMelody pattern = midi(QStringLiteral("101"));
    ScriptMelody wave;
    wave.position = QStringLiteral("102");
    wave.melodyType = 3;
    wave.fileName = QStringLiteral("a.wav");

    ScriptOptions options;
    options.form = ScriptForm::Project;
    options.setSize = 12345;
    // Four melodies of three source kinds: MIDI with settings, AY, plain MIDI and wave.
    const Script script =
        BuildScript(withPreset(kQualityMaximum), {first, ay, pattern, wave}, options);
    // Channel lines count channels from 1: channels[0] gives volume, priority and program remap,
    // the muted channels[2] is masked, and only the drum entry that changes the sample gives a
    // remap_region. After read_midi the program, instrument volume and drum region are undone, the
    // mask is not. The AY melody gets set_song_type bell and no settings lines; the set form adds
    // the size comment and writes set.stt with no write_samples_bin.
    const QStringList expected = {"read_dls zel.dls",
                                  ";MelodySetSize=12345",
                                  "precompiled_database pdb.dat",
                                  "set_egtiming 5.85",
                                  "set_max_drums 2",
                                  "set_max_melodic 3",
                                  "set_resolution 25",
                                  "set_master_volume 180",
                                  "set_chn_volume_adjustment 1 -20",
                                  "set_channel_prio 1 2",
                                  "remap_program 0 0 0 5",
                                  "set_instr_volume_adjustment * 5 * 10",
                                  "set_channel_mask 3 0",
                                  "remap_region Drum36038 drum 128 0 36 36 * * 0 0 38 127 36",
                                  "read_midi Media/Temp/001.mid",
                                  "remap_program 0 0 0 0",
                                  "set_instr_volume_adjustment * 5 * 0",
                                  "remap_region Drum36038 delete",
                                  "set_song_type bell",
                                  "read_pt3 Media/Temp/100.pt3",
                                  "set_resolution 25",
                                  "set_master_volume 150",
                                  "read_midi Media/Temp/101.mid",
                                  "compile",
                                  "write_stat Media/Temp/set.stt"};
    EXPECT_EQ(script.lines, expected);
    // The wave melody makes no lines and no source.
    EXPECT_EQ(script.sources.size(), 3u); // the wave file is not compiled
    // The export runs what the set archive carries only after vetting it.
    EXPECT_EQ(VetSetScript(script.lines), std::nullopt);

    // Solo listening takes the solo channel only, muted or not.
    options.form = ScriptForm::Melody;
    // soloChannel counts from 1, so 3 is channels[2], the muted one; the solo script masks channel
    // 1 and keeps channel 3's program remap.
    options.soloChannel = 3;
    const Script solo = BuildScript(withPreset(kQualityMaximum), {first}, options);
    EXPECT_TRUE(solo.lines.contains("set_channel_mask 1 0"));
    EXPECT_TRUE(solo.lines.contains("remap_program 0 40 0 41"));
}

} // namespace
} // namespace telmira::melodies
