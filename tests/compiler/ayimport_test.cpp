// Import of AY modules: the converter's PT3 text output turned into song data and relocations,
// and read_pt3 / read_fxm driving a stand-in converter library in process.
#include "compiler/ayimport.h"
#include "tests/common/testpaths.h"
#include "tests/compiler/compilertest.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace telmira::compiler {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Joins the values as decimal text, each followed by `end`, the form the converter's output takes;
// the CRLF test passes "\r\n".
std::string lines(std::initializer_list<long> values, const char* end = "\n") {
    std::string text;
    for (const long v : values)
        text += std::to_string(v) + end;
    return text;
}

// Header 0 1 99..102, sample 0 and ornament 0 numbers, 2S=4 2O=2 2P=6, five object bytes, the
// position list 0 3 and 255, the end mark, then the 1+2+1+3 pointers.
const std::string kOutput = lines({0,  1,  3, 4, 5,   6,  7,  8,  4,  2,  6,  10, 11, 12,
                                   13, 14, 0, 3, 255, -1, 29, 24, 26, 28, 24, 25, 27});

// The ten header bytes are copied. The eleventh value and offsets 8 and 9 then give a pointer area
// of 6 + 4 + 2 + 2 = 14 bytes, so seven words sit at offsets 10 to 22 and the objects start at 24.
// The eleventh value is not stored. The seven values after -1 fill the words in order, and each
// filled word is a relocation.
TEST(Pt3Output, BytesThenPointerWordsWithRelocations) {
    const auto song = decodePt3Output(kOutput, 100);
    ASSERT_TRUE(song.has_value());
    const std::vector<std::uint8_t> expected = {
        0,  1,  3,  4,  5,  6,  7, 8,  4, 2,                // header
        0,  29, 0,  24, 0,  26, 0, 28, 0, 24, 0, 25, 0, 27, // pointers, big-endian
        10, 11, 12, 13, 14, 0,  3, 255};                    // objects and position list
    EXPECT_THAT(song->data, ElementsAreArray(expected));
    EXPECT_THAT(song->relocations, ElementsAre(10, 12, 14, 16, 18, 20, 22));
}

// Only one pointer follows the end mark, so only the first of the seven words is filled and
// relocated; the other six stay zero and the two object bytes land at 24 and 25.
TEST(Pt3Output, UnfilledPointersStayZeroAndCrLfIsRead) {
    const auto song =
        decodePt3Output(lines({0, 1, 3, 4, 5, 6, 7, 8, 4, 2, 6, 10, 11, -1, 300}, "\r\n"), 100);
    ASSERT_TRUE(song.has_value());
    ASSERT_EQ(song->data.size(), 26u);
    EXPECT_EQ(song->data[10], 1); // 300 as a big-endian word
    EXPECT_EQ(song->data[11], 44);
    for (std::size_t i = 12; i < 24; ++i)
        EXPECT_EQ(song->data[i], 0) << i;
    EXPECT_EQ(song->data[24], 10);
    EXPECT_THAT(song->relocations, ElementsAre(10));
}

TEST(Pt3Output, PointerAreaCountsAreSignedBytes) {
    // 254 at offset 8 reads as -2: the skip is 4 - 2 + 0 + 2 from offset 10.
    const auto song = decodePt3Output(lines({0, 1, 0, 0, 0, 0, 0, 0, 254, 0, 4, 9, -1}), 100);
    ASSERT_TRUE(song.has_value());
    ASSERT_EQ(song->data.size(), 15u);
    EXPECT_EQ(song->data[14], 9);
}

TEST(Pt3Output, MalformedOutputIsRefused) {
    EXPECT_FALSE(decodePt3Output("", 100)) << "no end mark";
    EXPECT_FALSE(decodePt3Output(lines({0, 1, 2}), 100)) << "no end mark";
    EXPECT_FALSE(decodePt3Output(lines({0, 1, -1, 5, -1}), 100)) << "two end marks";
    EXPECT_FALSE(decodePt3Output("0\n1\nabc\n-1\n", 100)) << "not a number";
    EXPECT_FALSE(decodePt3Output("0\n1x\n-1\n", 100)) << "not a number";
    // Five data bytes against a module of 2, more than twice its size.
    EXPECT_FALSE(decodePt3Output(lines({1, 2, 3, 4, 5, -1}), 2)) << "past twice the module";
    // A skip of 100 + 8 + 9 + 2 = 119 from offset 10 reaches far past a module of 20.
    EXPECT_FALSE(decodePt3Output(lines({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100, -1}), 20))
        << "pointer area past the buffer";
    // The area is 0 + 0 + 0 + 2 bytes, room for one word, yet two pointers follow the end mark.
    EXPECT_FALSE(decodePt3Output(lines({0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, -1, 5, 6}), 100))
        << "pointer past the data";
    EXPECT_FALSE(decodePt3Output("0\n99999999999999999999999\n-1\n", 100)) << "out of range";
    // The largest and the smallest long as the count at offset 10 are refused as well.
    for (const long skip : {std::numeric_limits<long>::max(), std::numeric_limits<long>::min()})
        EXPECT_FALSE(decodePt3Output(lines({0, 1, 0, 0, 0, 0, 0, 0, 254, 0, skip, 9, -1}), 100))
            << "pointer area skip " << skip;
}

// Runs the commands in a private current folder, where the converter writes out.m.
class AyImport : public ::testing::Test {
protected:
    // The converter writes out.m into the current folder, so each test moves into its own folder
    // and TearDown moves back; ayvexLibrary points the session at the library under
    // FAKE_AYVEX_DIR.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.dir());
        harness_.session.ayvexLibrary = std::string(FAKE_AYVEX_DIR) + "/libayvex.so";
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Writes the module text to a file named module and runs one script line on it; the module's
    // text steers what the library produces (OUT: then the output, or RC= with a code).
    int run(const std::string& command, const std::string& module) {
        test::writeFile(dir_ / "module", module);
        return harness_.run(command + " module\n");
    }

    test::TempDir dir_;
    std::filesystem::path previous_;
    test::ScriptHarness harness_;
};

// The song is 10 + 14 + 8 = 32 bytes, so the efficiency line compares the module's size with 32;
// the song type set beforehand ends up on the song, and out.m is removed once read.
TEST_F(AyImport, Pt3SongFromTheConverterOutput) {
    const std::string module = "OUT:\n" + kOutput;
    harness_.state().songType = SongType::Bell;
    ASSERT_EQ(run("read_pt3", module), 0) << harness_.output;
    const double efficiency = 100.0 * (static_cast<double>(module.size()) - 32) / module.size();
    char line[64];
    std::snprintf(line, sizeof line, "  + Packing efficiency %.2f%% (%zu=>32)\n", efficiency,
                  module.size());
    EXPECT_EQ(harness_.output, "Reading PT3 file module\n  + " + std::to_string(module.size()) +
                                   " bytes read\n" + line + "  + Done\n");
    ASSERT_EQ(harness_.state().songs.size(), 1u);
    const Song& song = harness_.state().songs[0];
    EXPECT_EQ(song.kind, SongKind::Pt3);
    EXPECT_EQ(song.path, "module");
    EXPECT_EQ(song.type, SongType::Bell);
    EXPECT_EQ(song.data, decodePt3Output(kOutput, module.size())->data);
    EXPECT_THAT(song.relocations, ElementsAre(10, 12, 14, 16, 18, 20, 22));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.m"));
}

// The stale out.m holds valid output, yet a module the library does not answer still fails: the
// old file is not taken for this run's result, and it is gone afterwards.
TEST_F(AyImport, Pt3WithoutOutputFailsAndIgnoresAStaleFile) {
    test::writeFile(dir_ / "out.m", kOutput); // left over from an earlier run
    EXPECT_EQ(run("read_pt3", "not a converter request"), 1);
    EXPECT_THAT(harness_.output, ::testing::EndsWith(" bytes read\n  + Failed\n"));
    EXPECT_TRUE(harness_.state().songs.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.m"));
}

// Three numbers and no -1 end mark, so the output decodes to nothing.
TEST_F(AyImport, Pt3MalformedOutputFails) {
    EXPECT_EQ(run("read_pt3", "OUT:\n1\n2\n3\n"), 1);
    EXPECT_THAT(harness_.output, ::testing::EndsWith("  + Failed - converted data is malformed\n"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.m"));
}

// All 15 bytes are kept unchanged (FXSM, 0x01, 0x80 and nine more), with a single relocated word
// at offset 2.
TEST_F(AyImport, FxmSongIsTheWholeOutputWithOneRelocation) {
    const std::string module = "FXSM\x01\x80 the rest";
    ASSERT_EQ(run("read_fxm", module), 0) << harness_.output;
    EXPECT_EQ(harness_.output, "Reading FXM file module\n  + 15 bytes read\n"
                               "  + Size: orig/processed 15/15\n  + Done\n");
    const Song& song = harness_.state().songs.at(0);
    EXPECT_EQ(song.kind, SongKind::Fxm);
    EXPECT_EQ(std::string(song.data.begin(), song.data.end()), module);
    EXPECT_THAT(song.relocations, ElementsAre(2));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.m"));
}

// A nonzero rc from the library ends the script with 41 * 256 + 2 instead of 1, and the partial
// output adds no song.
TEST_F(AyImport, FxmResultEndsTheRunWithItsCode) {
    EXPECT_EQ(run("read_fxm", "RC=41\npartial output"), 41 * 256 + 2);
    EXPECT_THAT(harness_.output, ::testing::EndsWith("  + Failed with rc=41\n"));
    EXPECT_TRUE(harness_.state().songs.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.m"));
}

TEST_F(AyImport, FxmWithoutOutput) {
    EXPECT_EQ(run("read_fxm", "RC=0\n"), 1);
    // The stand-in wrote an empty out.m: too short to hold the relocated word.
    EXPECT_THAT(harness_.output, ::testing::EndsWith("  + Failed - out data too short\n"));
}

// A missing module fails before the library is touched. Next, the library path names a file that
// does not exist, so loading fails even for a readable module.
TEST_F(AyImport, MissingModuleAndLibrary) {
    EXPECT_EQ(harness_.run("read_pt3 nothing.pt3\n"), 1);
    EXPECT_EQ(harness_.output, "Reading PT3 file nothing.pt3\n  + Can't open nothing.pt3\n");
    harness_.output.clear();
    harness_.session.ayvexLibrary = (dir_ / "libayvex.so").string();
    EXPECT_EQ(run("read_fxm", "FXSM"), 1);
    EXPECT_THAT(harness_.output, ::testing::EndsWith("  + ayvex support library loading error\n"));
}

} // namespace
} // namespace telmira::compiler
