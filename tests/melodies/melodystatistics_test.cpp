// Reading the compiler's statistics files of a melody and of a set, and the panes made of them.
#include "melodies/melodystatistics.h"

#include "tests/common/qtprint.h"

#include <gtest/gtest.h>

namespace telmira::melodies {
namespace {

// A set statistics file with one MIDI melody of 1200 bytes, one non-MIDI melody of 345 bytes, five
// instrument lines, two sample lines and a closing total under a dashed line; the melody file
// below reuses it without the non-MIDI lines.
const QStringList kSetFile = {
    "",
    "--- Usage of instruments for Media/Temp/001.mid (melody size: 1200)",
    "",
    "******************* CH #1",
    "MEL OB=    0 OP=  0      [Piano] B=    0 P=  0 K=[  0.. 38] V=[  0..127] (PIANO63)",
    "",
    "--- Not a MIDI file Media/Temp/100.pt3 (melody size: 345)",
    "",
    "--- Overall usage of instruments",
    "",
    "[Piano] B=   0 P=   0 K=[  0.. 38] V=[  0..127] (PIANO63)\tSZ=13664",
    "[Piano] B=   0 P=   0 K=[ 39.. 44] V=[  0..127] (PIANO68)\tSZ=13248",
    "[Standard] B=128 P=   0 K=[ 36.. 36] V=[  0..127] (SOLKK60A)\tSZ=2465",
    "[Standard] B=128 P=   0 K=[ 38.. 38] V=[  0..127] (SNARE)\tSZ=3000",
    "[Strings] B=   0 P=  48 K=[  0..127] V=[  0..127] (STRINGS)\tSZ=5000",
    "",
    "--- Overall usage of samples",
    "",
    "[PIANO63]\tLS=--------- SZ= 13664",
    "[A_VERY_LONG_SAMPLE_NAME_OF_THE_BANK]\tLS=-00000010 SZ=  4000",
    "--------------------------------------",
    "                                 17664",
};

TEST(MelodyStatistics, ReadsTheSetFile) {
    const SetStatistics stats = ReadSetStatistics(kSetFile);
    // Both "melody size" lines count, MIDI or not: 1200 + 345 = 1545.
    EXPECT_EQ(stats.melodiesSize, 1545u);
    // Each of the five lines under the overall usage of instruments is one region.
    EXPECT_EQ(stats.regionCount, 5);
    // Two Piano lines make one instrument, each Standard line one: Piano, 2 x Standard, Strings.
    EXPECT_EQ(stats.instrumentCount, 4);
    // Taken from the total under the dashed line, not summed from the sample lines.
    EXPECT_EQ(stats.samplesSize, 17664u);
    // A sample line becomes the bracketed name and its SZ value in bytes, cut to 25 characters, so
    // the long name keeps only its first 25 letters and loses its size.
    EXPECT_EQ(stats.sampleLines,
              (QStringList{"PIANO63  (13664 байт)", "A_VERY_LONG_SAMPLE_NAME_O"}));

    SetSettings record;
    StoreSetStatistics(stats, 2, record);
    // Expected as 11 for each of the 5 regions plus 3 times the 2 passed to StoreSetStatistics: 55
    // + 6 = 61.
    EXPECT_EQ(record.instrumentTableSize, 11 * 5 + 3 * 2);
    EXPECT_EQ(record.SetSize(), 1545u + 17664u + 61u);
    record.statisticsValid = true;
    const QStringList pane = SetStatisticsPane(record, 150000, 0xBEEF);
    EXPECT_EQ(pane[0], QStringLiteral("Мелодии занимают всего: 1545 байт"));
    EXPECT_EQ(pane[1], QStringLiteral("2 образцов звуков занимают: 17664 байт"));
    // The total is 1545 + 17664 + 61 = 19270, the same sum SetSize gives.
    EXPECT_EQ(pane[4], QStringLiteral("Итого по набору: 19270 байт"));
    EXPECT_EQ(pane[5], QStringLiteral("Свободного места в выбранном ПЗУ: 150000 байт"));
    EXPECT_EQ(pane[6], QStringLiteral("Контрольная сумма ПЗУ CRC16: $BEEF"));
    EXPECT_EQ(pane[9], QString(86, u'-'));
    // With zero free space and a zero checksum the pane is two lines shorter.
    EXPECT_EQ(SetStatisticsPane(record, 0, 0).size(), pane.size() - 2);
    record.statisticsValid = false;
    // Statistics marked stale give no pane at all.
    EXPECT_TRUE(SetStatisticsPane(record, 0, 0).isEmpty());
}

// Both lines carry the same "[Standard]" name yet count as two instruments, while the two Piano
// lines of the set file count as one.
TEST(MelodyStatistics, CountsEachStandardLineAsAnInstrument) {
    const SetStatistics stats =
        ReadSetStatistics({"--- Overall usage of instruments", "[Standard] SZ=1", "[Standard] SZ=2",
                           "--- Overall usage of samples"});
    EXPECT_EQ(stats.regionCount, 2);
    EXPECT_EQ(stats.instrumentCount, 2);
}

TEST(MelodyStatistics, ReadsTheMelodyFileAndIgnoresGarbage) {
    // Drops the non-MIDI melody line and the blank after it, so only the 1200-byte melody is left.
    QStringList file = kSetFile.mid(0, 6);
    file << kSetFile.mid(8);
    const MelodyStatistics stats = ReadMelodyStatistics(file);
    EXPECT_EQ(stats.melodySize, 1200u);
    EXPECT_EQ(stats.sampleLines.size(), 2);
    // A size that is not a number, or does not fit, gives 0 rather than a partial value.
    EXPECT_EQ(MelodySizeOfLine("(melody size: lots)"), 0u);
    EXPECT_EQ(MelodySizeOfLine("(melody size: 99999999999)"), 0u);
    EXPECT_EQ(SampleLineOf("[X]\tSZ=12;rest"), QStringLiteral("X  (12 байт)"));
    // With no brackets and no SZ the whole line is taken, then an empty size, and the result is
    // cut to 25 characters.
    EXPECT_EQ(SampleLineOf("no brackets at all"),
              QStringLiteral("no brackets at all  ( байт").left(25));
    EXPECT_EQ(ReadMelodyStatistics({}).melodySize, 0u);

    MelodySettings record;
    record.statisticsValid = true;
    StoreMelodyStatistics(stats, record);
    // With true the whole pane is built; with false it keeps a single line.
    const QStringList pane = MelodyStatisticsPane(record, true);
    EXPECT_EQ(pane.first(), QStringLiteral("Размер компилированной мелодии: 1200 байт"));
    EXPECT_EQ(pane[3], QString(87, u'-'));
    EXPECT_EQ(MelodyStatisticsPane(record, false).size(), 1);
}

} // namespace
} // namespace telmira::melodies
