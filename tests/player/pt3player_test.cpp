#include "player/aymodule.h"
#include "player/pt3player.h"
#include "tests/common/testpaths.h"
#include "tests/player/aymodules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace telmira::player {
namespace {

using test::Pt3Fixture;

// `n` empty rows.
std::vector<std::uint8_t> rest(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0xD0);
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    const std::string s = telmira::test::readFile(file);
    return {s.begin(), s.end()};
}

std::vector<std::string> dump(const std::vector<std::uint8_t>& module, long frames) {
    auto d = ayRegisterDump(module, kFileTypePt3, frames);
    EXPECT_TRUE(d.ok) << d.error;
    return d.lines;
}

// The tone registers R0, R1 of a dump line.
int toneA(const std::string& line) {
    return std::stoi(line.substr(3, 2), nullptr, 16) << 8 |
           std::stoi(line.substr(0, 2), nullptr, 16);
}
int reg(const std::string& line, int r) {
    return std::stoi(line.substr(std::size_t(r) * 3, 2), nullptr, 16);
}

TEST(Pt3Tables, VersionPicksToneAndVolumeTables) {
    struct Case {
        int table, version, first;
    };
    const Case cases[] = {{0, 3, 3105}, {0, 4, 3106}, {1, 3, 3832}, {1, 7, 3832},
                          {2, 3, 3390}, {2, 5, 3344}, {3, 3, 3290}, {7, 6, 3290}};
    for (const auto& c : cases)
        EXPECT_EQ(pt3ToneTable(c.table, c.version)[0], c.first) << c.table << "/" << c.version;
    EXPECT_EQ(pt3ToneTable(3, 3)[43], 275);
    EXPECT_EQ(pt3ToneTable(3, 4)[43], 274);
    // Where the early table and round(v * a / 15) part.
    EXPECT_EQ(pt3Volume(false, 2, 4), 0);
    EXPECT_EQ(pt3Volume(true, 2, 4), 1);
    EXPECT_EQ(pt3Volume(false, 6, 9), 3);
    EXPECT_EQ(pt3Volume(true, 6, 9), 4);
    EXPECT_EQ(pt3Volume(true, 15, 15), 15);
}

// A real module worked out by hand from its bytes. Header "ProTracker 3.6": version 6, so tone
// table 0 is the variant for versions above 3. Delay 3, positions 0, 1, 0, 1 (patterns 0, 1, 0,
// 1), loop 0. Sample 1 is four lines of b0 = 00, b1 = 8E (amplitude 14, noise off, tone 0),
// ornament 0 a single 0. No channel ever sets its rows to skip (0xB1), so every channel reads one
// row per row. Pattern 0: A "CF 74 80 76 D0" (volume 15; notes 36, 48, 38; empty row),
// B "CA 68 74 D0 D0" (10; 24, 36), C "C8 5C D0 D0 D0" (8; 12). Pattern 1: A "CC 8C 87 D0"
// (12; 60, 55), B "C8 80 D0 D0" (8; 48), C "C6 D0 D0 D0" (6; note 12 sounds on).
TEST(Pt3Player, RealModuleFramesFollowTheRows) {
    if (!telmira::test::haveTestdata())
        GTEST_SKIP() << "no outside test data";
    const auto module =
        readBytes(telmira::test::testdataDir() / "pt3" / "vtir_minimal_roundtrip.pt3");
    AyModuleInfo info;
    std::string error;
    ASSERT_TRUE(readAyModuleInfo(module, kFileTypePt3, info, &error)) << error;
    EXPECT_EQ(info.title, "Round Trip Test");
    EXPECT_EQ(info.author, "Fixture Generator");
    // Four rows of channel A in pattern 0 and three in pattern 1, twice, at delay 3.
    EXPECT_EQ(info.durationFrames, 42u);
    EXPECT_EQ(info.loopFrame, 0);

    // Periods of the late table 0: note 12 1553, 24 776, 36 388, 38 346, 48 194, 55 130, 60 97.
    // The early table would give 1552, 345 and 129 for notes 12, 38 and 55. Amplitudes are
    // round(volume * 14 / 15).
    struct Row {
        int frames, a, b, c, volumeA, volumeB, volumeC;
    };
    const Row pattern0[] = {{3, 388, 776, 1553, 14, 9, 7},
                            {3, 194, 388, 1553, 14, 9, 7}, // frame 4: the second row
                            {3, 346, 388, 1553, 14, 9, 7},
                            {3, 346, 388, 1553, 14, 9, 7}};
    const Row pattern1[] = {
        {3, 97, 194, 1553, 11, 7, 6}, {3, 130, 194, 1553, 11, 7, 6}, {3, 130, 194, 1553, 11, 7, 6}};
    std::vector<Row> frames;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto rows : {std::span<const Row>(pattern0), std::span<const Row>(pattern1)})
            for (const Row& row : rows)
                frames.insert(frames.end(), std::size_t(row.frames), row);

    const auto lines = dump(module, -1);
    ASSERT_EQ(lines.size(), frames.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1) + ": " + lines[i]);
        const Row& row = frames[i];
        EXPECT_EQ(toneA(lines[i]), row.a);
        EXPECT_EQ(reg(lines[i], 3) << 8 | reg(lines[i], 2), row.b);
        EXPECT_EQ(reg(lines[i], 5) << 8 | reg(lines[i], 4), row.c);
        EXPECT_EQ(reg(lines[i], 7), 0x38); // tones on, noise off
        EXPECT_EQ(reg(lines[i], 8), row.volumeA);
        EXPECT_EQ(reg(lines[i], 9), row.volumeB);
        EXPECT_EQ(reg(lines[i], 10), row.volumeC);
    }
    EXPECT_EQ(lines[3], "C2 00 84 01 11 06 00 38 0E 09 07 00 00 --");
}

TEST(Pt3Player, EnvelopeShapeIsWrittenOnlyOnTheFrameThatSetsIt) {
    Pt3Fixture f;
    // Shape 14, base 0x0123, sample 1; note; then an empty row; then shape 8 via B2..BF.
    f.patterns = {{std::vector<std::uint8_t>{0x1E, 0x01, 0x23, 0x02, 0x60, 0xD0, 0xB9, 0x00, 0x40,
                                             0xD0, 0x00},
                   rest(3), rest(3)}};
    const auto lines = dump(f.bytes(), -1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(33), "23 01 0E");
    EXPECT_EQ(reg(lines[0], 8), 0x1F); // amplitude 15 taken from the envelope
    EXPECT_EQ(lines[1].substr(33), "23 01 --");
    EXPECT_EQ(lines[2].substr(33), "40 00 08");
}

TEST(Pt3Player, EffectParametersFollowTheRowLastEffectFirst) {
    Pt3Fixture f;
    // Sample tones 0, 1, 2, 3 (lines loop). Row: glissando, sample position, note 24; then
    // the position byte (2), then the glissando's delay (1) and step (+10).
    f.sample = {{0, 0x8F, 0, 0}, {0, 0x8F, 1, 0}, {0, 0x8F, 2, 0}, {0, 0x8F, 3, 0}};
    f.patterns = {{std::vector<std::uint8_t>{0x01, 0x03, 0x50 + 24, 2, 1, 10, 0, 0xD0, 0x00},
                   {0xD0, 0xD0},
                   {0xD0, 0xD0}}};
    const auto lines = dump(f.bytes(), -1);
    ASSERT_EQ(lines.size(), 2u); // two rows at delay 1
    const int base = pt3ToneTable(0, 6)[24];
    EXPECT_EQ(toneA(lines[0]), base + 2);
    EXPECT_EQ(toneA(lines[1]), base + 3 + 10);
}

// A glissando and an envelope slide left running for 23 minutes keep to the width of their
// registers.
TEST(Pt3Player, EndlessSlidesWrapLikeTheirRegisters) {
    Pt3Fixture f;
    f.delay = 255; // with 255 rows to skip, one row lasts 65025 frames
    f.patterns = {{std::vector<std::uint8_t>{0xB1, 255, 0x01, 0x08, 0x50 + 24, 1, 0xFF, 0x7F, 1,
                                             0xFF, 0x7F, 0xD0, 0x00},
                   {0xB1, 255, 0xD0, 0xD0},
                   {0xB1, 255, 0xD0, 0xD0}}};
    constexpr long kFrames = 70000; // past 2^31 / 32767
    const auto lines = dump(f.bytes(), kFrames);
    ASSERT_EQ(lines.size(), std::size_t(kFrames));
    // Frame n sounds the slide of n - 1 steps; the envelope period likewise.
    const long long slide = (kFrames - 1) * 32767LL;
    EXPECT_EQ(toneA(lines.back()), (pt3ToneTable(0, 6)[24] + slide) & 0xFFF);
    EXPECT_EQ(reg(lines.back(), 12) << 8 | reg(lines.back(), 11), slide & 0xFFFF);
}

TEST(Pt3Player, VersionFiveTakesTheLateTablesAndProportionalVolumes) {
    for (char version : {'3', '4', '5'}) {
        Pt3Fixture f;
        f.version = version;
        f.sample = {{0, 0x84, 0, 0}}; // amplitude 4
        f.patterns = {{std::vector<std::uint8_t>{0xC2, 0x50, 0x00}, {0xD0}, {0xD0}}};
        const auto lines = dump(f.bytes(), 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(toneA(lines[0]), version == '3' ? 3105 : 3106) << version;
        EXPECT_EQ(reg(lines[0], 8), version == '5' ? 1 : 0) << version;
    }
}

TEST(Pt3Player, PortamentoSlidesFromThePreviousNoteToTheNewOne) {
    Pt3Fixture f;
    // Note 24, then portamento (delay 1, step 100) to note 36.
    f.patterns = {{std::vector<std::uint8_t>{0x50 + 24, 0x02, 0x50 + 36, 1, 0, 0, 100, 0, 0xD0,
                                             0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0xD0, 0x00},
                   rest(9), rest(9)}};
    const auto lines = dump(f.bytes(), 10);
    const auto& t = pt3ToneTable(0, 6);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(toneA(lines[0]), t[24]);
    // The frame of the portamento row still sounds note 24, then 100 lower each frame, until
    // the slide reaches table[36] - table[24] and note 36 sounds.
    EXPECT_EQ(toneA(lines[1]), t[24]);
    EXPECT_EQ(toneA(lines[2]), t[24] - 100);
    EXPECT_EQ(toneA(lines[4]), t[24] - 300);
    EXPECT_EQ(toneA(lines[5]), t[36]);
    EXPECT_EQ(toneA(lines[7]), t[36]);
}

TEST(Pt3Player, LoopGoesOnFromTheLoopPosition) {
    Pt3Fixture f;
    f.positions = {0, 1};
    f.loop = 1;
    f.patterns = {{std::vector<std::uint8_t>{0x50 + 12, 0x00}, {0xD0}, {0xD0}},
                  {std::vector<std::uint8_t>{0x50 + 48, 0xD0, 0x00}, {0xD0, 0xD0}, {0xD0, 0xD0}}};
    AyModuleInfo info;
    ASSERT_TRUE(readAyModuleInfo(f.bytes(), kFileTypePt3, info, nullptr));
    EXPECT_EQ(info.durationFrames, 3u);
    EXPECT_EQ(info.loopFrame, 1);
    const auto lines = dump(f.bytes(), 8);
    ASSERT_EQ(lines.size(), 8u);
    const auto& t = pt3ToneTable(0, 6);
    const int expected[] = {t[12], t[48], t[48], t[48], t[48], t[48], t[48], t[48]};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(toneA(lines[i]), expected[i]) << i;
}

TEST(Pt3Player, PatternsPastTheModuleEndTheSongOrSilenceTheChannel) {
    Pt3Fixture f;
    f.patterns = {{std::vector<std::uint8_t>{0x50 + 12, 0xD0, 0x00}, rest(2), rest(2)}};
    auto bytes = f.bytes();
    // Channel B's pattern far outside the module.
    const std::size_t table = bytes[103] | bytes[104] << 8;
    bytes[table + 2] = 0xF0;
    bytes[table + 3] = 0xFF;
    const auto lines = dump(bytes, -1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(reg(lines[0], 8), 15);
    EXPECT_EQ(reg(lines[0], 9), 0);

    bytes[table] = 0xF0; // channel A outside: the song ends at once
    bytes[table + 1] = 0xFF;
    EXPECT_TRUE(dump(bytes, -1).empty());
    std::string error;
    auto renderer = makeAyRenderer(bytes, kFileTypePt3, ayPhoneSetup(), &error);
    ASSERT_TRUE(renderer) << error;
    std::vector<std::uint8_t> buffer(4096);
    EXPECT_EQ(renderer->Render(buffer.data(), buffer.size()), 0u);
}

TEST(Pt3Player, RefusesModulesWithoutHeaderOrPositions) {
    Pt3Fixture f;
    f.patterns = {{std::vector<std::uint8_t>{0x50, 0x00}, {0xD0}, {0xD0}}};
    auto bytes = f.bytes();
    std::string error;
    AyModuleInfo info;
    EXPECT_FALSE(readAyModuleInfo(std::span(bytes).first(150), kFileTypePt3, info, &error));
    EXPECT_FALSE(error.empty());
    bytes[101] = 0;
    EXPECT_FALSE(readAyModuleInfo(bytes, kFileTypePt3, info, &error));
    bytes[101] = 200; // the position list would run past the end
    bytes.resize(300);
    EXPECT_FALSE(readAyModuleInfo(bytes, kFileTypePt3, info, &error));
}

// Every cut of real modules loads or is refused, and plays without reading outside its memory.
TEST(Pt3Player, TruncatedModulesPlayWithoutHarm) {
    if (!telmira::test::haveTestdata())
        GTEST_SKIP() << "no outside test data";
    for (const char* name : {"zxtune_smiley.pt3", "vtir_madness_descent.pt3"}) {
        const auto whole = readBytes(telmira::test::testdataDir() / "pt3" / name);
        for (std::size_t size = 190; size < whole.size(); size += 7) {
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + long(size));
            const auto d = ayRegisterDump(cut, kFileTypePt3, 300);
            if (!d.ok)
                continue;
            AyModuleInfo info;
            EXPECT_TRUE(readAyModuleInfo(cut, kFileTypePt3, info, nullptr));
        }
    }
}

} // namespace
} // namespace telmira::player
