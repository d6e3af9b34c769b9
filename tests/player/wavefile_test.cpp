// Wave files through libsndfile: converted to the set-up's format, played to their end or looped,
// and refused when libsndfile cannot read them; the ALSA device on ALSA's null device.
#include "player/alsadevice.h"
#include "player/memorydevice.h"
#include "player/previewplayer.h"
#include "player/systemvolume.h"
#include "player/waverenderer.h"
#include "tests/common/application.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace telmira::player {
namespace {

// A mono 16-bit wave file of `frames` samples all of `value`.
std::vector<std::uint8_t> steadyWav(int rate, int frames, short value) {
    test::TempDir dir;
    const auto path = (dir / "w.wav").string();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_TRUE(file) << sf_strerror(nullptr);
    const std::vector<short> samples(static_cast<std::size_t>(frames), value);
    sf_write_short(file, samples.data(), frames);
    sf_close(file);
    const std::string bytes = test::readFile(path);
    return {bytes.begin(), bytes.end()};
}

TEST(WaveRenderer, ConvertsRateChannelsAndSampleSize) {
    const auto wav = steadyWav(8000, 800, 16384); // 0.1 s at half scale
    std::string error;
    auto full = WaveRenderer::create(wav, {44100, 16, 2}, false, &error);
    ASSERT_TRUE(full) << error;
    std::vector<std::uint8_t> out(100000);
    const std::size_t n = full->Render(out.data(), out.size());
    EXPECT_NEAR(static_cast<double>(n) / 4, 4410, 10);
    EXPECT_EQ(n % 4, 0u);
    const auto sample = [&](std::size_t i) {
        return static_cast<std::int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
    };
    EXPECT_NEAR(sample(100), 16383, 2);
    EXPECT_NEAR(sample(101), 16383, 2);
    EXPECT_EQ(full->Render(out.data(), out.size()), 0u); // the end

    auto phone = WaveRenderer::create(wav, {31250, 8, 1}, true, &error);
    ASSERT_TRUE(phone) << error;
    EXPECT_EQ(phone->Render(out.data(), out.size()), out.size()); // looping: never ends
    EXPECT_NEAR(out[50000], 128 + 64, 1);
    EXPECT_NEAR(waveDurationSeconds(wav, &error), 0.1, 1e-9);
    EXPECT_FALSE(WaveRenderer::create({'R', 'I', 'F', 'F', 1, 2}, {44100, 16, 2}, false, &error));
    EXPECT_FALSE(error.empty());
}

TEST(WaveRenderer, PlaysThroughThePlayerInTheSetUpsFormat) {
    telmira::test::ensureApplication();
    auto device = std::make_unique<MemoryDevice>();
    MemoryDevice& memory = *device;
    PreviewPlayer player(std::move(device));
    const int index = player.addBytes(steadyWav(22050, 2205, 1000), "beep.wav").index;
    ASSERT_EQ(player.play(index, true), "");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.playing() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(memory.format().sampleRate, 44100);
    EXPECT_EQ(memory.format().channels, 2);
    EXPECT_NEAR(static_cast<double>(memory.written().size()) / 4, 4410, 4);
    EXPECT_DOUBLE_EQ(player.item(index).duration, 0.1);
    player.stop();
}

// ALSA's "null" device takes sound and plays it nowhere: the device's own code runs without a
// sound card.
TEST(AlsaOutput, PlaysOnTheNullDeviceAndNamesAMissingDevice) {
    AlsaDevice null("null");
    const std::string error = null.open({10416, 8, 1}, 2083, 3);
    if (!error.empty())
        GTEST_SKIP() << "ALSA has no null device here: " << error;
    const std::vector<std::uint8_t> buffer(2083, 128);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(null.write(buffer.data(), buffer.size()), "");
    int finished = 0;
    for (int i = 0; i < 200 && finished < 3; ++i)
        finished += null.wait(200);
    EXPECT_EQ(finished, 3);
    null.reset();
    null.close();

    AlsaDevice missing("hw:97,0");
    const std::string refused = missing.open({44100, 16, 2}, 35280, 3);
    EXPECT_NE(refused.find("No sound output device"), std::string::npos) << refused;
}

// The whole path on ALSA: a wave file played on the null device ends and reports its end.
TEST(AlsaOutput, AWaveFilePlaysToItsEndOnTheNullDevice) {
    telmira::test::ensureApplication();
    if (const std::string error = AlsaDevice("null").open({44100, 16, 2}, 35280, 3); !error.empty())
        GTEST_SKIP() << "ALSA has no null device here: " << error;
    struct Receiver : QObject {
        int ends = 0;
        bool event(QEvent* e) override {
            ends += e->type() == WaveOutEngine::kEndEvent;
            return QObject::event(e);
        }
    } receiver;
    PreviewPlayer player(std::make_unique<AlsaDevice>("null"));
    player.setEndReceiver(&receiver);
    const int index = player.addBytes(steadyWav(8000, 800, 3000), "short.wav").index;
    ASSERT_EQ(player.play(index, true), "");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.playing() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.engine().deviceError(), "");
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.ends, 1);
    player.stop();
}

// Without a mixer the volume control reports why once and then does nothing (a real card's
// volume is never touched by the tests).
TEST(AlsaOutput, AMissingMixerLeavesTheVolumeAlone) {
    SystemVolume volume;
    const std::string error = volume.open("hw:97");
    EXPECT_NE(error.find("No mixer"), std::string::npos) << error;
    EXPECT_FALSE(volume.available());
    EXPECT_FALSE(volume.setPosition(26));
    EXPECT_EQ(volume.position(), kVolumePositions);
}

} // namespace
} // namespace telmira::player
