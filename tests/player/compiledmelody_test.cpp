// Real MIDI files compiled by midi2zavra and played by the synthesizer model: the preview's sound
// format, a sound that is not silence, the automatic volume, and damaged copies of the file.
#include "player/melodysynth.h"
#include "player/memorydevice.h"
#include "player/previewplayer.h"
#include "tests/common/application.h"
#include "tests/common/testpaths.h"
#include "tests/player/compiledmidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace telmira::player {
namespace {

class CompiledMelody : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!telmira::test::haveTestdata())
            return;
        std::string log;
        chords_ = test::compileMidi(
            telmira::test::testdataDir() / "mid" / "jazzsoft_test-multichannel-chords-3.mid", &log);
        ASSERT_FALSE(chords_.empty()) << log;
    }
    void SetUp() override {
        if (!telmira::test::haveTestdata())
            GTEST_SKIP() << "no shared test data";
    }
    static std::vector<std::uint8_t> chords_;
};
std::vector<std::uint8_t> CompiledMelody::chords_;

TEST_F(CompiledMelody, PlaysAt10416HzEightBitMonoAndIsNotSilent) {
    telmira::test::ensureApplication();
    auto device = std::make_unique<MemoryDevice>();
    MemoryDevice& memory = *device;
    PreviewPlayer player(std::move(device));
    const int index = player.addBytes(chords_, "song.zmid").index;
    ASSERT_EQ(player.play(index, false), "");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (memory.written().size() < 10416u * 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(player.playing()); // the preview loops until it is stopped
    player.stop();
    EXPECT_EQ(memory.format().sampleRate, 10416);
    EXPECT_EQ(memory.format().bits, 8);
    EXPECT_EQ(memory.format().channels, 1);
    const auto sound = memory.written();
    ASSERT_GE(sound.size(), 10416u * 5);
    const auto loud = std::count_if(sound.begin(), sound.end(),
                                    [](std::uint8_t b) { return std::abs(b - 128) > 8; });
    EXPECT_GT(loud, 10416); // more than a second of clearly audible samples
    EXPECT_NEAR(player.item(index).duration, 3.98, 0.05);
}

TEST_F(CompiledMelody, AutomaticVolumeBringsTheLoudestSampleToFullScale) {
    std::string error;
    const int factor = MeasureAutoVolume(chords_, &error);
    ASSERT_GT(factor, 0) << error;
    ASSERT_LT(factor, 255); // loud enough that the factor is not capped
    auto synth = MelodySynth::create(chords_, &error);
    ASSERT_TRUE(synth) << error;
    synth->setLoop(false);
    synth->setMasterVolume(static_cast<std::uint8_t>(factor));
    std::vector<std::uint8_t> out(1 << 16);
    int loudest = 0;
    while (!synth->ended()) {
        const std::size_t n = synth->Render(out.data(), out.size());
        for (std::size_t i = 0; i < n; ++i)
            loudest = std::max(loudest, std::abs(out[i] - 128));
    }
    EXPECT_GE(loudest, 126);
    EXPECT_LE(loudest, 127);
}

TEST_F(CompiledMelody, DamagedCopiesEndOrAreRefusedAndNeverPlayOn) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> out(1 << 16);
    for (int round = 0; round < 60; ++round) {
        auto bytes = chords_;
        if (round % 2 == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            for (int k = 0; k < 8; ++k)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        }
        std::string error;
        auto synth = MelodySynth::create(bytes, &error);
        if (!synth)
            continue;
        synth->setLoop(false);
        for (int i = 0; i < 50 && !synth->ended(); ++i)
            synth->Render(out.data(), out.size());
        // At most the song's length again: a damaged song ends, it never loops into noise.
        EXPECT_TRUE(synth->ended()) << round;
    }
}

} // namespace
} // namespace telmira::player
