// The channel and instrument model of a MIDI melody: built from the player's analysis of a real
// file into the melody settings record (checked byte by byte), the edits of the instrument panel
// and what they make of the compiler script.
#include "melodies/instrumentlist.h"

#include "melodies/melodyscript.h"

#include "tests/common/qtprint.h"
#include "tests/player/midifixture.h"

#include <gtest/gtest.h>

namespace telmira::melodies {
namespace {

// A format-0 file of the track's events (played one after another, 96 ticks a note).
class Song {
public:
    Song& program(int channel, int program) {
        track_.program(channel, program);
        return *this;
    }
    // Each note lasts 96 ticks and the next starts only after its note-off, so notes never
    // overlap.
    Song& note(int channel, int key, int velocity) {
        track_.noteOn(channel, key, velocity).wait(96).noteOff(channel, key);
        return *this;
    }
    QByteArray bytes() const {
        // The builder is copied so that end() is not called on the member and bytes() can stay
        // const.
        player::test::TrackBuilder track = track_;
        const player::test::Bytes file = player::test::smf(0, 96, {track.end()});
        return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    }

private:
    player::test::TrackBuilder track_;
};

// Levels are volume (100) + expression (127) + velocity.
constexpr int kVelocity300 = 73;
// 100 + 127 + 73 = 300 and 100 + 127 + 33 = 260, the two levels the tests check.
constexpr int kVelocity260 = 33;

// Channel 1 and 3 play the piano, channel 2 the strings (program 48), channel 10 kick, snare and
// hi-hat.
QByteArray song() {
    // Channels here are zero-based: channel 0 keeps the default program 0, channel 1 gets 48 and
    // channel 2 is set to 0. Channel 9 plays keys 36, 38 and 42.
    Song smf;
    smf.program(1, 48).program(2, 0);
    smf.note(0, 60, kVelocity300).note(1, 64, kVelocity260).note(2, 67, 50);
    smf.note(9, 36, 100).note(9, 38, 90).note(9, 42, 80);
    return smf.bytes();
}

// A failed analysis counts as a test failure and yields an empty analysis, so the caller goes on
// with no channels.
MidiAnalysis analysis(const QByteArray& bytes) {
    QString error;
    const std::optional<MidiAnalysis> a = AnalyseMidiSource(bytes, &error);
    EXPECT_TRUE(a) << error.toStdString();
    return a.value_or(MidiAnalysis{});
}

// This is the offset of a channel's record in the serialized settings, channel 0 first, each
// record kChannelRecordBytes long.
std::size_t channelAt(int channel) {
    return std::size_t(channel) * kChannelRecordBytes;
}

// Builds a one-melody script at position 001 with the maximum quality preset. solo, when given, is
// passed through as the script's solo channel.
QStringList scriptOf(const MelodySettings& record, std::optional<int> solo = std::nullopt) {
    ScriptMelody m;
    m.position = QStringLiteral("001");
    m.melodyType = 1;
    m.fileName = QStringLiteral("a.mid");
    m.settings = record;
    ScriptOptions options;
    options.soloChannel = solo;
    SetSettings set;
    applyQualityPreset(kQualityMaximum, set.dropFlags);
    return BuildScript(set, {m}, options).lines;
}

// Passing true builds the record afresh: the 77 set beforehand is cleared and autoVolume is turned
// on. Rows come only for channels with notes, in channel order, and each drum key gets its own
// level, 227 plus its velocity.
TEST(InstrumentList, FreshRecordFromTheAnalysis) {
    MelodySettings record;
    record.masterVolume = 77;
    const std::vector<ChannelRow> rows = LoadChannels(record, analysis(song()), true);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].channel, 0);
    EXPECT_EQ(rows[3].channel, 9);
    EXPECT_TRUE(rows[3].drum);
    EXPECT_EQ(rows[0].levels, std::vector<int>{300});
    EXPECT_EQ(rows[1].levels, std::vector<int>{260});
    EXPECT_EQ(rows[3].levels, (std::vector<int>{327, 317, 307}));
    EXPECT_EQ(record.masterVolume, 0); // a fresh record starts zeroed
    EXPECT_TRUE(record.autoVolume);

    // In a channel record, byte 0 is enabled, 1 used, 2 priority and 3 the entry count, followed
    // by eight-byte entries. The strings entry begins 48, 48, and the entry's volume sits at its
    // offset 6.
    const std::vector<std::uint8_t> bytes = MelodySettingsBytes(record);
    // Channel 2: enabled, used, no priority, one entry: strings, target strings, bank 0.
    const std::vector<std::uint8_t> ch2(bytes.begin() + long(channelAt(1)),
                                        bytes.begin() + long(channelAt(1)) + 12);
    EXPECT_EQ(ch2, (std::vector<std::uint8_t>{1, 1, 0, 1, 48, 48, 0, 0, 0, 0, 0, 0}));
    // Channel 10: three drum entries whose target and origin keys are their keys.
    const std::size_t drums = channelAt(9);
    // For drums, each entry's byte 0 and its bytes 4 and 5 (target and origin key) all carry the
    // key. An entry kept on its own key counts as not replaced.
    EXPECT_EQ(bytes[drums + 3], 3);
    for (int k = 0; k < 3; ++k) {
        const std::size_t at = drums + 4 + std::size_t(k) * 8;
        const int key = std::array{36, 38, 42}[std::size_t(k)];
        EXPECT_EQ(bytes[at], key);
        EXPECT_EQ(bytes[at + 4], key);
        EXPECT_EQ(bytes[at + 5], key);
        EXPECT_FALSE(EntryReplaced(record.channels[9].entries[std::size_t(k)]));
    }
    EXPECT_EQ(EntryName(record.channels[9].entries[0]), QStringLiteral("Kick Drum 1"));
    // Channel 4 is not used.
    EXPECT_EQ(bytes[channelAt(3) + 1], 0);
    // A fresh record with every channel enabled and nothing replaced: no channel lines.
    const QStringList script = scriptOf(record);
    EXPECT_FALSE(script.join('\n').contains(QString::fromUtf8("remap")))
        << script.join('\n').toStdString();
}

// Passing false keeps the stored choices wherever the analysed file still matches them.
TEST(InstrumentList, StoredSettingsSurviveAndAChangedFileRebuildsItsChannel) {
    MelodySettings record;
    LoadChannels(record, analysis(song()), true);
    record.channels[0].entries[0].target = 5;
    record.channels[0].entries[0].volume = -7;
    record.channels[1].enabled = false;
    record.channels[9].entries[0].volume = 3;

    // The same file again: every choice stays.
    MelodySettings again = record;
    LoadChannels(again, analysis(song()), false);
    EXPECT_EQ(again, record);

    // The file edited outside: channel 10 now plays two drums, channel 1 is silent.
    Song smf;
    smf.program(1, 48).program(2, 0);
    smf.note(1, 64, kVelocity260).note(2, 67, 50).note(9, 49, 100).note(9, 36, 100);
    const std::vector<ChannelRow> rows = LoadChannels(again, analysis(smf.bytes()), false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(again.channels[0].used);
    EXPECT_FALSE(again.channels[1].enabled); // muted stays muted
    ASSERT_EQ(again.channels[9].entryCount, 2);
    for (int k = 0; k < 2; ++k) {
        const InstrumentEntry& e = again.channels[9].entries[std::size_t(k)];
        EXPECT_EQ(e.targetKey, e.source);
        EXPECT_EQ(e.originKey, e.source);
        EXPECT_EQ(e.volume, 0);
    }
    EXPECT_EQ(again.channels[9].entries[0].source, 49);
    EXPECT_EQ(again.channels[9].entries[2], InstrumentEntry{});
}

// Channel changes go into the lines before read_midi, and remaps are undone in the lines after it.
// Channels appear one-based in the script: index 1 muted is mask 2, and index 2's volume is
// written for channel 3.
TEST(InstrumentList, MuteReplaceAndVolumesReachTheScript) {
    MelodySettings record;
    LoadChannels(record, analysis(song()), true);
    record.channels[1].enabled = false;        // mute channel 2
    record.channels[0].entries[0].target = 19; // piano -> church organ on channel 1
    EXPECT_TRUE(EntryReplaced(record.channels[0].entries[0]));
    EXPECT_FALSE(EntryReplaced(record.channels[2].entries[0]));
    record.channels[2].volume = -12;
    // The snare entry (38) gets target key 40 while keeping 38 as origin key, and its name follows
    // the new key.
    ApplyReplacement(record.channels[9].entries[1], {true, 38, 0, 40, 38}); // snare -> 40 from 38
    EXPECT_EQ(EntryName(record.channels[9].entries[1]), QStringLiteral("Snare Drum 2"));

    const QStringList lines = scriptOf(record);
    const int read = int(lines.indexOf(QStringLiteral("read_midi Media/Temp/001.mid")));
    ASSERT_GT(read, 0);
    const QStringList before = lines.mid(0, read);
    const QStringList after = lines.mid(read + 1);
    EXPECT_TRUE(before.contains(QString::fromUtf8("remap_program 0 0 0 19")));
    EXPECT_TRUE(before.contains(QString::fromUtf8("set_channel_mask 2 0")));
    // Channel 1 keeps its strings, so no remap of program 48 is written.
    EXPECT_FALSE(before.join('\n').contains(QString::fromUtf8("remap_program 0 48")));
    EXPECT_TRUE(before.contains(QString::fromUtf8("set_chn_volume_adjustment 3 -12")));
    EXPECT_TRUE(before.contains(
        QString::fromUtf8("remap_region Drum38040 drum 0 0 38 38 * * 0 0 40 127 38")));
    EXPECT_TRUE(after.contains(QString::fromUtf8("remap_program 0 0 0 0")));
    EXPECT_TRUE(after.contains(QString::fromUtf8("remap_region Drum38040 delete")));

    // Alone, channel 2 is the only one taken, although muted.
    const QStringList solo = scriptOf(record, 2);
    // Solo 2 is one-based. Every other used channel is masked, and channel 2 plays despite its
    // mute, while channel 1's piano replacement is left out.
    EXPECT_TRUE(solo.contains(QString::fromUtf8("set_channel_mask 1 0")));
    EXPECT_TRUE(solo.contains(QString::fromUtf8("set_channel_mask 10 0")));
    EXPECT_FALSE(solo.contains(QString::fromUtf8("set_channel_mask 2 0")));
    EXPECT_FALSE(solo.join('\n').contains(QString::fromUtf8("remap_program 0 0 0 19")));
}

// Setting the volume of channel 0's entry 0 also sets every entry with the same target, here the
// piano on channel 2. It returns the changed (channel, entry) pairs, and the strings on channel 1
// stay as they were.
TEST(InstrumentList, InstrumentVolumeFollowsEveryEntryOfTheSameTarget) {
    MelodySettings record;
    LoadChannels(record, analysis(song()), true);
    const auto changed = SetInstrumentVolume(record, 0, 0, 15);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}}));
    EXPECT_EQ(record.channels[2].entries[0].volume, 15);
    EXPECT_EQ(record.channels[1].entries[0].volume, 0);
    EXPECT_EQ(MelodySettingsBytes(record)[channelAt(2) + 4 + 6], 15);
    // Drums follow their target key.
    SetInstrumentVolume(record, 9, 2, -200);
    EXPECT_EQ(record.channels[9].entries[2].volume, -128);
    EXPECT_EQ(record.channels[9].entries[0].volume, 0);
    const QStringList lines = scriptOf(record);
    EXPECT_TRUE(lines.contains(QString::fromUtf8("set_instr_volume_adjustment * 0 * 15")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("set_instr_volume_adjustment * 0 * 0")));
}

TEST(InstrumentList, LevelsAndTheLoudestChannel) {
    MelodySettings record;
    std::vector<ChannelRow> rows = LoadChannels(record, analysis(song()), true);
    rows.resize(2); // channels 1 and 2: levels 300 and 260
    // The loudest enabled row is the reference. 260 is 40 below 300, giving 6 beside 46 and 87
    // beside 127. LoudestChannelVolume returns that same 40 for row 1, and setting it makes both
    // rows equal.
    EXPECT_EQ(LevelFigures(rows, record), (std::vector<QString>{"46 / 127", "6 / 87"}));
    EXPECT_EQ(LoudestChannelVolume(rows, record, 1), 40);
    record.channels[1].volume = 40;
    EXPECT_EQ(LevelFigures(rows, record), (std::vector<QString>{"46 / 127", "46 / 127"}));
    // A disabled row reads 0 / 0. With 1 as third argument the first row is shown alone even
    // though it is disabled.
    record.channels[0].enabled = false;
    EXPECT_EQ(LevelFigures(rows, record), (std::vector<QString>{"0 / 0", "46 / 127"}));
    EXPECT_EQ(LevelFigures(rows, record, 1), (std::vector<QString>{"46 / 127", "0 / 0"}));
    // Positive values get a plus sign, and values are right-aligned to three characters, which
    // +127 exceeds.
    for (const auto& [value, figure] :
         std::vector<std::pair<int, QString>>{{5, "+5"}, {-5, " -5"}, {0, "  0"}, {127, "+127"}})
        EXPECT_EQ(VolumeFigure(value), figure);
}

// With no priorities set, the highest free priority is 1. A channel that already holds 1 keeps 1,
// and another channel is offered 2. Sorting puts prioritized channels first (2 and 9, both at 1),
// then the rest. The priority lands in byte 2 of the channel record and appears one-based in the
// script.
TEST(InstrumentList, PriorityOrder) {
    MelodySettings record;
    std::vector<ChannelRow> rows = LoadChannels(record, analysis(song()), true);
    EXPECT_EQ(PriorityMaximum(rows, record, 2), 1);
    record.channels[2].priority = 1;
    EXPECT_EQ(PriorityMaximum(rows, record, 2), 1); // already the highest
    EXPECT_EQ(PriorityMaximum(rows, record, 0), 2);
    record.channels[9].priority = 1;
    SortByPriority(rows, record);
    std::vector<int> order;
    for (const ChannelRow& row : rows)
        order.push_back(row.channel);
    EXPECT_EQ(order, (std::vector<int>{2, 9, 0, 1}));
    EXPECT_EQ(MelodySettingsBytes(record)[channelAt(2) + 2], 1);
    EXPECT_TRUE(scriptOf(record).contains(QString::fromUtf8("set_channel_prio 3 1")));
}

TEST(InstrumentList, ReplacingInEveryMelodyAndAuditions) {
    MelodySettings record;
    LoadChannels(record, analysis(song()), true);
    MelodySettings other = record;
    // Every entry whose target is 0 gets 24, and the strings are left alone. A second call finds
    // nothing to change and returns false.
    EXPECT_TRUE(ApplyReplacementToAll(other, {false, 0, 24, 0, 0}));
    EXPECT_EQ(other.channels[0].entries[0].target, 24);
    EXPECT_EQ(other.channels[2].entries[0].target, 24);
    EXPECT_EQ(other.channels[1].entries[0].target, 48);
    EXPECT_FALSE(ApplyReplacementToAll(other, {false, 0, 24, 0, 0}));

    // The trial compile of the strings as a piano keeping only its fourth region.
    RegionDropFlags flags{};
    // The audition plays channel 1 entry 0 as program 0 and keeps only region bit 3, so every
    // other bit of 0x1F7 is dropped. Only the copy handed to it changes.
    Audition audition{1, 0, {false, 48, 0, 0, 0}, RegionMask(1u << 3)};
    MelodySettings tried = record;
    ApplyAudition(audition, tried, flags);
    EXPECT_EQ(tried.channels[1].entries[0].target, 0);
    EXPECT_EQ(DroppedRegions(flags, 0), RegionMask(0x1F7));
    EXPECT_EQ(record.channels[1].entries[0].target, 48); // the record itself stays
}

// A hint appears when the entry's program has dropped regions, or when a drum's origin key differs
// from its target key. Setting the mask to 0 removes the first cause.
TEST(InstrumentList, RegionsHintsAndEditorLines) {
    RegionDropFlags flags{};
    InstrumentEntry piano{0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(EntryHint(piano, flags).isEmpty());
    SetDroppedRegions(flags, 0, RegionMask(0b11));
    EXPECT_EQ(DroppedRegions(flags, 0), RegionMask(0b11));
    EXPECT_EQ(EntryHint(piano, flags), QStringLiteral("Инструмент имеет переназначенные регионы"));
    SetDroppedRegions(flags, 0, 0);
    EXPECT_EQ(DroppedRegions(flags, 0), 0);
    InstrumentEntry drum{38, 0, 0, 40, 38, 0};
    EXPECT_FALSE(EntryHint(drum, flags).isEmpty());
    drum.originKey = 40;
    EXPECT_TRUE(EntryHint(drum, flags).isEmpty());

    // Region lines are the sample name followed by a one-based region number, a key range or a
    // drum key. A drum key without a name falls back to Drum and the number.
    const InstrumentProgram& program = instrumentRegionTable()[0];
    EXPECT_EQ(DroppedRegionLine(program, 0),
              QString::fromUtf8(program.regions[0].sample.data(),
                                qsizetype(program.regions[0].sample.size())) +
                  "  [Регион 1]");
    EXPECT_TRUE(KeptRegionLine(program, 1, {0, 44}).endsWith("  [0..44]"));
    EXPECT_TRUE(DrumRegionLine(35).endsWith("  [35]"));
    EXPECT_EQ(DrumName(27), QStringLiteral("High Q"));
    EXPECT_EQ(DrumName(90), QStringLiteral("Drum 90"));
}

// A refused source yields no analysis and a non-empty error text.
TEST(InstrumentList, RefusedSourceSaysWhy) {
    QString error;
    EXPECT_FALSE(AnalyseMidiSource(QByteArray("not a midi file"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace telmira::melodies
