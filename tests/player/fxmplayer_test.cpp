#include "player/aymodule.h"
#include "player/fxmplayer.h"
#include "tests/player/aymodules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telmira::player {
namespace {

using test::FxmFixture;

constexpr int L(int n) {
    return FxmFixture::kLabel - n;
}

// Blocks 3 and 4 of every fixture: a steady sample (amplitude 15 for 255 frames) and an
// ornament that takes a 0 step every frame.
FxmFixture fixture(std::vector<int> programA) {
    FxmFixture f;
    f.programs[0] = std::move(programA);
    f.programs[1] = {0x00, 4, 0x80, L(1)};
    f.programs[2] = {0x00, 4, 0x80, L(2)};
    f.blocks = {{15, 0}, {0, 0x80, L(4)}};
    return f;
}

std::vector<std::string> dump(const FxmFixture& f, long frames) {
    const auto d = ayRegisterDump(f.bytes(), kFileTypeFxm, frames);
    EXPECT_TRUE(d.ok) << d.error;
    return d.lines;
}

int reg(const std::string& line, int r) {
    return std::stoi(line.substr(std::size_t(r) * 3, 2), nullptr, 16);
}
int toneA(const std::string& line) {
    return reg(line, 1) << 8 | reg(line, 0);
}

TEST(FxmPlayer, NotesTakeTheTableWithTransposition) {
    EXPECT_EQ(fxmTone(47), 267);
    EXPECT_EQ(fxmTone(83), 33);
    EXPECT_EQ(fxmTone(200), 33);
    const auto lines = dump(fixture({0x87, L(3), 0x86, L(4), 0x30, 1, 0x88, 2, 0x30, 1, 0x88, 60,
                                     0x30, 1, 0x88, 0, 0x80, L(0)}),
                            3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(toneA(lines[0]), 267);
    EXPECT_EQ(toneA(lines[1]), 238); // entry 49
    EXPECT_EQ(toneA(lines[2]), 33);  // 107 and above play entry 83
    EXPECT_EQ(reg(lines[0], 8), 15);
    EXPECT_EQ(lines[0].substr(33), "00 00 --"); // no envelope in FXM
    EXPECT_EQ(reg(lines[0], 7), 0x38);          // noise off on all three
}

TEST(FxmPlayer, CallsLoopsAndReturnsAndTheLoopTheyMake) {
    // Loop twice over note 10, call a subroutine playing note 20, start again.
    auto f = fixture({0x87, L(3), 0x86, L(4), 0x82, 2, 0x10, 1, 0x83, 0x81, L(5), 0x80, L(0)});
    f.programs[1] = {0x00, 3, 0x80, L(1)};
    f.programs[2] = {0x00, 1, 0x80, L(2)};
    f.blocks.push_back({0x20, 1, 0x89});
    const auto lines = dump(f, 7);
    ASSERT_EQ(lines.size(), 7u);
    const int expected[] = {fxmTone(15), fxmTone(15), fxmTone(31), fxmTone(15),
                            fxmTone(15), fxmTone(31), fxmTone(15)};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(toneA(lines[i]), expected[i]) << i;
    AyModuleInfo info;
    ASSERT_TRUE(readAyModuleInfo(f.bytes(), kFileTypeFxm, info, nullptr));
    EXPECT_EQ(info.durationFrames, 3u);
    EXPECT_EQ(info.loadAddress, 0x8000);
}

TEST(FxmPlayer, DurationIsTheCommonLoopOfTheThreeChannels) {
    auto f = fixture({0x87, L(3), 0x86, L(4), 0x10, 2, 0x80, L(0)});
    f.programs[1] = {0x00, 3, 0x80, L(1)};
    f.programs[2] = {0x05, 1, 0x80, L(2)};
    AyModuleInfo info;
    ASSERT_TRUE(readAyModuleInfo(f.bytes(), kFileTypeFxm, info, nullptr));
    EXPECT_EQ(info.durationFrames, 6u);

    // An intro of 5 frames before channel A's loop of 2 + 4.
    f.programs[0] = {0x87, L(3), 0x86, L(4), 0x10, 5, 0x80, L(5)};
    f.blocks.push_back({0x20, 2, 0x21, 4, 0x80, L(5)});
    f.programs[1] = {0x00, 1, 0x80, L(1)};
    f.programs[2] = {0x00, 1, 0x80, L(2)};
    ASSERT_TRUE(readAyModuleInfo(f.bytes(), kFileTypeFxm, info, nullptr));
    EXPECT_EQ(info.durationFrames, 5u + 6u);
    EXPECT_EQ(info.loopFrame, 5);

    // Loops of 255 x 255 notes of 256 frames never come back within 180000 frames.
    f.programs[0] = {0x82, 255, 0x82, 255, 0x10, 0, 0x83, 0x83, 0x80, L(0)};
    ASSERT_TRUE(readAyModuleInfo(f.bytes(), kFileTypeFxm, info, nullptr));
    EXPECT_EQ(info.durationFrames, 15000u);
}

TEST(FxmPlayer, SamplesStepAndHoldModeKeepsThemRunning) {
    // Sample: 15 for 2 steps (one taken on the note's own frame), then 5 for 256; then
    // byte 60 (10 for one step) and byte 8 with 2 steps.
    auto f = fixture({0x87, L(3), 0x86, L(4), 0x8A, 0x20, 2, 0x20, 2, 0x8B, 0x20, 2, 0x80, L(0)});
    f.blocks[0] = {15, 2, 5, 0};
    const auto held = dump(f, 8);
    ASSERT_EQ(held.size(), 8u);
    const int amplitudes[] = {15, 5, 5, 5, 15, 5, 15, 5};
    for (std::size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(reg(held[i], 8), amplitudes[i]) << i;

    f.programs[0] = {0x87, L(3), 0x86, L(4), 0x20, 0, 0x80, L(0)};
    f.blocks[0] = {15, 1, 60, 55, 8, 2, 0x80, L(3)};
    const auto stepped = dump(f, 6);
    const int steps[] = {10, 5, 8, 8, 15, 10};
    for (std::size_t i = 0; i < stepped.size(); ++i)
        EXPECT_EQ(reg(stepped[i], 8), steps[i]) << i;
    // A rest sounds nothing.
    f.programs[0] = {0x87, L(3), 0x86, L(4), 0x00, 1, 0x80, L(0)};
    EXPECT_EQ(reg(dump(f, 1)[0], 8), 0);
}

TEST(FxmPlayer, OrnamentsStepNotesOrTones) {
    auto f = fixture({0x87, L(3), 0x86, L(4), 0x40, 0, 0x80, L(0)});
    f.blocks[1] = {0x82, 12, 0x80, L(4)};
    const auto notes = dump(f, 4);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(toneA(notes[0]), fxmTone(63 + 12));
    EXPECT_EQ(toneA(notes[1]), fxmTone(83));
    EXPECT_EQ(toneA(notes[3]), fxmTone(83));

    f.blocks[1] = {0x83, 0x84, 5, 0xFB, 0x80, L(5)};
    f.blocks.push_back({0xFB, 0x80, L(5)});
    const auto tones = dump(f, 3);
    EXPECT_EQ(toneA(tones[0]), fxmTone(63) + 5);
    EXPECT_EQ(toneA(tones[1]), fxmTone(63));
    EXPECT_EQ(toneA(tones[2]), fxmTone(63) - 5);
    EXPECT_EQ(reg(tones[0], 7) & 9, 1); // 0x84 turned the tone off and the noise on
}

// Programs that break the rules silence their channel; the others play on.
TEST(FxmPlayer, BrokenProgramsSilenceTheirChannel) {
    const std::vector<std::vector<int>> programs = {
        {0x89},             // return without a call
        {0x90},             // transposition taken off an empty stack
        {0x83},             // loop end without a loop
        {0x80, 0x00, 0x01}, // a jump below the module
        {0x80, 0xF0, 0xFF}, // a jump above it
        {0x80, L(2)},       // a jump to itself
        {0x81, L(2)},       // calls without end
    };
    for (const auto& program : programs) {
        auto f = fixture({0x87, L(3), 0x86, L(4), 0x10, 2, 0x80, L(0)});
        f.programs[1] = {0x87, L(3), 0x86, L(4), 0x10, 2, 0x80, L(1)};
        f.programs[2] = program;
        const auto bytes = f.bytes();
        const auto d = ayRegisterDump(bytes, kFileTypeFxm, 20);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.lines.size(), 20u);
        for (const auto& line : d.lines) {
            EXPECT_EQ(reg(line, 8), 15);
            EXPECT_EQ(reg(line, 9), 15);
            EXPECT_EQ(reg(line, 10), 0);
        }
        AyModuleInfo info;
        EXPECT_TRUE(readAyModuleInfo(bytes, kFileTypeFxm, info, nullptr));
        EXPECT_EQ(info.durationFrames, 2u);
    }
}

TEST(FxmPlayer, RefusesFilesWithoutSignatureOrPrograms) {
    AyModuleInfo info;
    std::string error;
    const std::vector<std::uint8_t> notFxm{'F', 'X', 'S', 'X', 0, 0x80, 1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(readAyModuleInfo(notFxm, kFileTypeFxm, info, &error));
    EXPECT_FALSE(error.empty());
    const std::vector<std::uint8_t> tooShort{'F', 'X', 'S', 'M', 0, 0x80, 1, 2};
    EXPECT_FALSE(readAyModuleInfo(tooShort, kFileTypeFxm, info, &error));
    const std::vector<std::uint8_t> atTheTop{'F', 'X', 'S', 'M', 0xFE, 0xFF, 1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(readAyModuleInfo(atTheTop, kFileTypeFxm, info, &error));
    EXPECT_FALSE(readAyModuleInfo(atTheTop, 31, info, &error));
}

} // namespace
} // namespace telmira::player
