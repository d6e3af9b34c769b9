// The melody and set settings records: their byte layout, the way back from bytes, and damaged
// or foreign bytes that must leave the record in memory alone.
#include "melodies/settingsrecords.h"

#include "base/cp1251.h"

#include <gtest/gtest.h>

namespace telmira::melodies {
namespace {

// A melody record that fills each part of the layout: two channels with entries, the master
// volume, valid statistics with two sample lines and the automatic volume flag.
MelodySettings sampleMelody() {
    MelodySettings m;
    ChannelSettings& c1 = m.channels[0];
    c1.enabled = true;
    c1.used = true;
    c1.priority = 3;
    c1.entryCount = 2;
    c1.entries[0] = {0, 5, 0, 0, 0, -7};        // piano replaced by program 5
    c1.entries[1] = {40, 40, 0x0102, 0, 0, 12}; // bank 258
    c1.volume = -100;
    ChannelSettings& c10 = m.channels[9];
    c10.used = true;
    c10.entryCount = 1;
    c10.entries[0] = {36, 0, 128, 38, 36, 0}; // kick played as snare
    m.masterVolume = 200;
    m.statisticsValid = true;
    m.compiledSize = 51234;
    m.sampleLines = {"PIANO63  (13664 байт)", "SOLKK60A  (2465 байт)"};
    m.autoVolume = true;
    return m;
}

TEST(MelodySettingsRecord, LaysOutTheFieldsAtTheirOffsets) {
    const std::vector<std::uint8_t> b = MelodySettingsBytes(sampleMelody());
    // Each channel takes 494 bytes: four header bytes, 61 entries of 8 bytes from offset 4, then
    // the volume at 492; 16 × 494 = 7904 is where the melody-wide fields begin.
    ASSERT_EQ(b.size(), 10536u);
    EXPECT_EQ(b[0], 1);         // channel 1 enabled
    EXPECT_EQ(b[1], 1);         // used
    EXPECT_EQ(b[2], 3);         // priority
    EXPECT_EQ(b[3], 2);         // entries
    EXPECT_EQ(b[4 + 1], 5);     // first entry's target
    EXPECT_EQ(b[4 + 6], 0xF9);  // -7
    EXPECT_EQ(b[12 + 2], 0x02); // second entry's bank, low byte first
    EXPECT_EQ(b[12 + 3], 0x01);
    EXPECT_EQ(b[492], 0x9C);           // -100
    // Channel 10 starts at 9 × 494 and its single entry 4 bytes later, with the two keys in the
    // entry's fifth and sixth bytes.
    EXPECT_EQ(b[9 * 494 + 4 + 4], 38); // drum target key
    EXPECT_EQ(b[9 * 494 + 4 + 5], 36); // drum origin key
    EXPECT_EQ(b[7904], 200);
    EXPECT_EQ(b[7905], 1);
    // The compiled size is 16 bits, low byte first.
    EXPECT_EQ(b[7906] | (b[7907] << 8), 51234);
    // The number of sample lines; each line follows as a length byte and its Windows-1251 text.
    EXPECT_EQ(b[7908], 2);
    EXPECT_EQ(b[7909], 21);            // "PIANO63  (13664 " + 4 Windows-1251 letters + ")"
    EXPECT_EQ(b[7909 + 1 + 16], 0xE1); // "б"
    // The last byte, 10535, holds the automatic volume flag.
    EXPECT_EQ(b[10535], 1);
}

TEST(MelodySettingsRecord, ReadsBackWhatItWrote) {
    const MelodySettings m = sampleMelody();
    const std::vector<std::uint8_t> b = MelodySettingsBytes(m);
    MelodySettings read;
    ASSERT_EQ(LoadMelodySettings(b.data(), b.size(), read), RecordLoad::Loaded);
    // Comparing the record and then the bytes again shows that no field is lost or changed either
    // way.
    EXPECT_EQ(read, m);
    EXPECT_EQ(MelodySettingsBytes(read), b);
    EXPECT_TRUE(read.channels[9].entries[0].IsDrum());
    EXPECT_FALSE(read.channels[0].entries[0].IsDrum());
}

TEST(MelodySettingsRecord, LeavesTheRecordAloneOnEmptyOrDamagedBytes) {
    const MelodySettings before = sampleMelody();
    MelodySettings m = before;
    // No bytes at all reads as Empty, not as an error, and leaves the record as it was.
    EXPECT_EQ(LoadMelodySettings(nullptr, 0, m), RecordLoad::Empty);
    EXPECT_EQ(m, before);

    std::vector<std::uint8_t> b = MelodySettingsBytes(MelodySettings{});
    std::string error;
    // One byte short of 10536 is Malformed, and the message names the length it got.
    EXPECT_EQ(LoadMelodySettings(b.data(), 10535, m, &error), RecordLoad::Malformed);
    EXPECT_NE(error.find("10535"), std::string::npos);
    EXPECT_EQ(m, before);

    // Channel 6 starts at 5 × 494 and its fourth byte is the entry count; 62 is more than the 61
    // entries a channel holds.
    b[5 * 494 + 3] = 62; // channel 6 claims 62 instruments
    EXPECT_EQ(LoadMelodySettings(b.data(), b.size(), m, &error), RecordLoad::Malformed);
    // The message counts channels from 1, so index 5 is reported as channel 6.
    EXPECT_NE(error.find("в канале 6"), std::string::npos);
    EXPECT_EQ(m, before);
}

TEST(MelodySettingsRecord, TooManySampleLinesReadAsStaleStatistics) {
    MelodySettings m = sampleMelody();
    std::vector<std::uint8_t> b = MelodySettingsBytes(m);
    // Too many sample lines do not fail the load: the statistics come back marked stale and the
    // lines are dropped.
    b[7908] = 102;
    b[7909] = 200; // a length byte beyond the line does not read past it
    MelodySettings read;
    ASSERT_EQ(LoadMelodySettings(b.data(), b.size(), read), RecordLoad::Loaded);
    EXPECT_FALSE(read.statisticsValid);
    EXPECT_TRUE(read.sampleLines.empty());

    // One line now, but its length byte still claims 200.
    b[7908] = 1;
    ASSERT_EQ(LoadMelodySettings(b.data(), b.size(), read), RecordLoad::Loaded);
    ASSERT_EQ(read.sampleLines.size(), 1u);
    EXPECT_EQ(utf8ToCp1251(read.sampleLines[0]).size(), 25u); // cut to the field
}

TEST(MelodySettingsRecord, StoresAtMost61EntriesAnd25Characters) {
    MelodySettings m;
    // Counts and lengths past the layout are clamped when writing: 200 entries are stored as 61, a
    // 40-character line as 25.
    m.channels[0].entryCount = 200;
    m.sampleLines = {std::string(40, 'x')};
    const std::vector<std::uint8_t> b = MelodySettingsBytes(m);
    EXPECT_EQ(b[3], 61);
    EXPECT_EQ(b[7909], 25);
}

TEST(SetSettingsRecord, RoundTripsAndKeepsTheLayout) {
    SetSettings s;
    s.preset = kQualityManual;
    s.dropFlags[10 * 3 + 2] = 1;
    s.statisticsValid = true;
    s.melodiesSize = 0x01020304;
    s.samplesSize = 70000;
    s.instrumentTableSize = 11 * 7 + 3 * 2;
    s.instrumentCount = 5;
    s.sampleLines = {"HONKY42A  (5996 байт)"};
    s.romPath = "/home/user/RomData/korv28v-256.rom";
    s.melodyCount = 2;
    const std::vector<std::uint8_t> b = SetSettingsBytes(s);
    // The set record is 14584 bytes: preset at 0, drop flags from 1, statistics flag at 1281, the
    // 32-bit melodies size from 1284 low byte first, table size at 1292, sample line count at
    // 1296, ROM path length at 14324 and melody count at 14580.
    ASSERT_EQ(b.size(), 14584u);
    EXPECT_EQ(b[0], 3);
    // Flag index 10 × 3 + 2 = 32 lands at byte 1 + 32.
    EXPECT_EQ(b[1 + 32], 1);
    EXPECT_EQ(b[1281], 1);
    EXPECT_EQ(b[1284], 0x04);
    EXPECT_EQ(b[1287], 0x01);
    // 83 = 11 × 7 + 3 × 2, stored as set.
    EXPECT_EQ(b[1292], 83);
    EXPECT_EQ(b[1296], 1);
    EXPECT_EQ(b[14324], s.romPath.size());
    EXPECT_EQ(b[14580], 2);
    EXPECT_EQ(s.SetSize(), 0x01020304u + 70000u + 83u);

    SetSettings read;
    ASSERT_EQ(LoadSetSettings(b.data(), b.size(), read), RecordLoad::Loaded);
    EXPECT_EQ(read, s); // a manual choice keeps the stored flags
    EXPECT_EQ(SetSettingsBytes(read), b);
}

TEST(SetSettingsRecord, LoadingAppliesThePresetAndRefusesShortBytes) {
    SetSettings s = NewSetSettings();
    s.preset = kQualityMaximum;
    s.dropFlags.fill(1); // stale flags: the preset decides
    std::vector<std::uint8_t> b = SetSettingsBytes(s);
    SetSettings read;
    // Under the maximum preset, loading sets every drop flag to 0, whatever the bytes held.
    ASSERT_EQ(LoadSetSettings(b.data(), b.size(), read), RecordLoad::Loaded);
    for (std::uint8_t flag : read.dropFlags)
        ASSERT_EQ(flag, 0);

    b[1296] = 0xF6; // 502 sample lines
    b[1297] = 0x01;
    // Such a count still loads, only with the statistics marked stale.
    ASSERT_EQ(LoadSetSettings(b.data(), b.size(), read), RecordLoad::Loaded);
    EXPECT_FALSE(read.statisticsValid);

    const SetSettings before = read;
    // 100 bytes reads as Malformed and 0 bytes as Empty; neither changes the record read before.
    EXPECT_EQ(LoadSetSettings(b.data(), 100, read), RecordLoad::Malformed);
    EXPECT_EQ(LoadSetSettings(b.data(), 0, read), RecordLoad::Empty);
    EXPECT_EQ(read, before);
}

} // namespace
} // namespace telmira::melodies
