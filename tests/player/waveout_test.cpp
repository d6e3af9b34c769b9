// The wave-out engine on a memory device: buffers in order, the end message, stop while the
// last buffers drain, locking, format limits, and a machine without a sound device.
#include "player/memorydevice.h"
#include "player/previewplayer.h"
#include "player/waveoutengine.h"
#include "tests/common/application.h"
#include "tests/player/melodyfixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <thread>

namespace telmira::player {
namespace {

// Counts the end messages that reach it.
class EndCounter : public QObject {
public:
    int ends = 0;
    bool event(QEvent* e) override {
        if (e->type() == WaveOutEngine::kEndEvent) {
            ++ends;
            return true;
        }
        return QObject::event(e);
    }
};

// Writes `buffers` full buffers of the bytes 1, 2, 3, ... (then 0): a song of known content.
class CountingRenderer : public Renderer {
public:
    explicit CountingRenderer(std::size_t total) : total_(total) {}
    std::size_t Render(std::uint8_t* buffer, std::size_t bytes) override {
        ++calls;
        std::size_t n = 0;
        while (n < bytes && made_ < total_)
            buffer[n++] = static_cast<std::uint8_t>(++made_);
        return n;
    }
    std::atomic<int> calls{0};

private:
    std::size_t total_;
    std::size_t made_ = 0;
};

bool waitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An engine on a memory device whose buffers finish at once (Auto) or when the test says so.
template <bool Auto> class WaveOut : public ::testing::Test {
protected:
    void SetUp() override {
        telmira::test::ensureApplication();
        engine_.setEndReceiver(&receiver_);
        ASSERT_TRUE(engine_.setFormat({10000, 8, 1}));
        ASSERT_TRUE(engine_.setBuffers(3, 10)); // 100 bytes a buffer
    }
    EndCounter receiver_;
    MemoryDevice device_{Auto};
    WaveOutEngine engine_{device_};
};
using WaveOutAuto = WaveOut<true>;
using WaveOutManual = WaveOut<false>;

TEST_F(WaveOutAuto, PlaysTheSongInOrderAndReportsItsEndOnce) {
    EXPECT_EQ(engine_.bufferBytes(), 100u);
    CountingRenderer song(250);
    ASSERT_EQ(engine_.start(song), "");
    ASSERT_TRUE(waitFor([&] { return engine_.finished(); }));
    const auto written = device_.written();
    ASSERT_EQ(written.size(), 250u);
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i], static_cast<std::uint8_t>(i + 1));
    EXPECT_EQ(device_.buffersWritten(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver_.ends, 1);
    engine_.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver_.ends, 1);
    EXPECT_FALSE(device_.isOpen());
}

TEST_F(WaveOutManual, StoppingWhileTheLastBuffersDrainRemovesTheEndMessage) {
    CountingRenderer song(250);
    ASSERT_EQ(engine_.start(song), "");
    // The song has ended, the device still plays its buffers.
    ASSERT_TRUE(waitFor([&] { return device_.buffersWritten() == 3; }));
    EXPECT_FALSE(engine_.finished());
    engine_.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver_.ends, 0);
    EXPECT_EQ(device_.unfinished(), 0);
}

TEST_F(WaveOutManual, StoppingAfterTheEndWasPostedStillRemovesIt) {
    CountingRenderer song(150);
    ASSERT_EQ(engine_.start(song), "");
    ASSERT_TRUE(waitFor([&] { return device_.buffersWritten() == 2; }));
    device_.finish(2);
    // Posted but not yet delivered: the main thread has not run its event loop.
    ASSERT_TRUE(waitFor([&] { return engine_.finished(); }));
    engine_.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver_.ends, 0);
}

TEST_F(WaveOutManual, BuffersAreRefilledAsTheDeviceFinishesThem) {
    CountingRenderer song(100000);
    ASSERT_EQ(engine_.start(song), "");
    ASSERT_TRUE(waitFor([&] { return device_.buffersWritten() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(device_.buffersWritten(), 3); // nothing is free
    device_.finish(1);
    ASSERT_TRUE(waitFor([&] { return device_.buffersWritten() == 4; }));
    // Locked, the engine renders nothing even when buffers come free.
    engine_.lock();
    const int calls = song.calls;
    device_.finish(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(song.calls, calls);
    engine_.unlock();
    ASSERT_TRUE(waitFor([&] { return device_.buffersWritten() == 7; }));
    engine_.stop();
    EXPECT_FALSE(engine_.running());
}

TEST(WaveOutFormat, ValuesOutsideTheirRangesAreIgnored) {
    MemoryDevice device;
    WaveOutEngine engine(device);
    ASSERT_TRUE(engine.setFormat({44100, 16, 2}));
    for (const OutputFormat bad : {OutputFormat{7999, 16, 2}, OutputFormat{300000, 16, 2},
                                   OutputFormat{44100, 12, 2}, OutputFormat{44100, 16, 3}})
        EXPECT_FALSE(engine.setFormat(bad));
    EXPECT_EQ(engine.format().sampleRate, 44100);
    EXPECT_FALSE(engine.setBuffers(1, 200));
    EXPECT_FALSE(engine.setBuffers(11, 200));
    EXPECT_FALSE(engine.setBuffers(3, 4));
    EXPECT_FALSE(engine.setBuffers(3, 2001));
    EXPECT_TRUE(engine.setBuffers(3, 200));
    // 200 ms at 44100 Hz, 16-bit stereo.
    EXPECT_EQ(engine.bufferBytes(), 8820u * 4);
    ASSERT_TRUE(engine.setFormat({10416, 8, 1}));
    EXPECT_EQ(engine.bufferBytes(), 2083u);
}

TEST(WaveOutDevice, WithoutASoundDeviceOneMessageAndNothingPlays) {
    telmira::test::ensureApplication();
    auto device = std::make_unique<MemoryDevice>();
    device->failOpen("No sound output device");
    MemoryDevice& memory = *device;
    PreviewPlayer player(std::move(device));
    EndCounter receiver;
    player.setEndReceiver(&receiver);
    const auto melody = test::melodyFile({}, {}, test::SongBuilder().wait(5).end().build(1));
    const int index = player.addBytes(melody, "silence.zmid").index;
    ASSERT_GE(index, 0);
    EXPECT_EQ(player.play(index, false), "No sound output device");
    EXPECT_EQ(player.item(index).errorCode, itemerror::kNone); // the entry is fine
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(memory.buffersWritten(), 0);
    player.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.ends, 0);
}

} // namespace
} // namespace telmira::player
