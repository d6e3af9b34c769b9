// MIDI files through the embedded synthesizer: events land on their sample, the sound dies away
// and ends, looping goes on, a missing SoundFont is one clear message, and the play list plays
// type 41 to its end.
#include "player/filetypes.h"
#include "player/memorydevice.h"
#include "player/midirenderer.h"
#include "player/previewplayer.h"
#include "tests/player/midifixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace telmira::player {
namespace {

using test::Bytes;
using test::TrackBuilder;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every test in this fixture needs the default General MIDI SoundFont on disk. A GTEST_SKIP in
// SetUp skips the test body, so machines without one report a skip rather than a failure.
class SynthMidi : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDefaultSoundFont))
            GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
};

// A piano note from 300 ms to 800 ms at 120 bpm, 480 ticks per quarter.
Bytes lateNote() {
    TrackBuilder t;
    // No tempo event is written, so the MIDI default of 120 bpm applies and a quarter lasts 0.5 s.
    // The 288-tick wait gives 288 / 480 * 0.5 = 0.3 s. The 480-tick note lasts 0.5 s, so it ends
    // at 0.8 s.
    t.program(0, 0).wait(288).noteOn(0, 60, 120).wait(480).noteOff(0, 60).end();
    return test::smf(0, 480, {t});
}

// Loading and creating each fill `error` when they fail, and either failure returns null. The
// loaded song's ownership moves into the renderer.
std::unique_ptr<SynthMidiRenderer> renderer(const Bytes& file, const OutputFormat& format,
                                            bool loop, const std::string& soundFont,
                                            std::string* error) {
    auto song = loadMidi(file, -1, error);
    if (!song)
        return nullptr;
    return SynthMidiRenderer::create(std::move(song), format, loop, soundFont, error);
}

// 16-bit stereo frames until the renderer ends, at most `limit` frames.
std::vector<std::int16_t> renderAll(Renderer& r, std::size_t limit, bool* ended) {
    std::vector<std::int16_t> samples;
    // 4000 bytes is 1000 stereo 16-bit frames per Render call.
    std::vector<std::uint8_t> buffer(4 * 1000);
    *ended = false;
    // `limit` counts frames, and `samples` holds two values per frame. The check runs once per
    // buffer, so the result can pass `limit` by up to one buffer.
    while (samples.size() / 2 < limit) {
        const std::size_t n = r.Render(buffer.data(), buffer.size());
        // Only a zero return counts as the end; a short return just loops again.
        if (n == 0) {
            *ended = true;
            break;
        }
        // The bytes are little-endian, low byte first: 0x00, 0x80 gives 0x8000, which is -32768.
        // An odd trailing byte is dropped.
        for (std::size_t i = 0; i + 1 < n; i += 2)
            samples.push_back(static_cast<std::int16_t>(buffer[i] | (buffer[i + 1] << 8)));
    }
    return samples;
}

TEST_F(SynthMidi, NoteSoundsFromItsSampleAndDiesAwayToTheEnd) {
    std::string error;
    auto r = renderer(lateNote(), {44100, 16, 2}, false, kDefaultSoundFont, &error);
    ASSERT_TRUE(r) << error;
    bool ended = false;
    // The 10-second cap ends the loop even if the renderer never reports its end.
    const auto samples = renderAll(*r, 44100 * 10, &ended);
    EXPECT_TRUE(ended);
    const auto loud = [](std::int16_t s) { return std::abs(s) > 64; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud) - samples.begin();
    // `first` indexes interleaved samples, so halving it gives the frame. 13230 / 44100 = 0.3 s,
    // and the 5 ms tolerance is about 220 frames.
    EXPECT_NEAR(static_cast<double>(first / 2) / 44100, 0.300, 0.005);
    const double seconds = static_cast<double>(samples.size() / 2) / 44100;
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 0.8 + 2.01); // the sound dies away within the tail
    EXPECT_EQ(r->playError(), "");
}

TEST_F(SynthMidi, LoopingPhoneFormatGoesOnAndSounds) {
    std::string error;
    // At 31250 Hz, 8-bit mono, one byte is one frame, so the 31250-byte buffer below holds exactly
    // one second.
    auto r = renderer(lateNote(), {31250, 8, 1}, true, kDefaultSoundFont, &error);
    ASSERT_TRUE(r) << error;
    std::vector<std::uint8_t> buffer(31250);
    int loudPasses = 0;
    for (int second = 0; second < 4; ++second) {
        // A looping renderer must fill every request; a short count would mean it stopped.
        ASSERT_EQ(r->Render(buffer.data(), buffer.size()), buffer.size());
        // 8-bit samples are unsigned with silence at 128. Anything more than 2 away from 128
        // counts as sound.
        if (std::any_of(buffer.begin(), buffer.end(),
                        [](std::uint8_t b) { return std::abs(b - 128) > 2; }))
            ++loudPasses;
    }
    EXPECT_GE(loudPasses, 3); // the 0.8 s song plays again and again
}

TEST_F(SynthMidi, WithoutTheSoundFontThereIsOneClearMessage) {
    std::string error;
    // The song loads, but the renderer cannot be created; the message names both the device and
    // the path.
    EXPECT_FALSE(renderer(lateNote(), {44100, 16, 2}, false, "/nonexistent/gm.sf2", &error));
    EXPECT_THAT(error, StartsWith("Unable to open MIDI-out device"));
    EXPECT_THAT(error, HasSubstr("/nonexistent/gm.sf2"));
}

TEST_F(SynthMidi, PlayListPlaysAMidiFileToItsEnd) {
    auto device = std::make_unique<MemoryDevice>();
    // The reference is taken before ownership moves into the player, so the written sound can be
    // read afterwards.
    MemoryDevice& memory = *device;
    PreviewPlayer player(std::move(device));
    const int index = player.addBytes(lateNote(), "song.mid").index;
    ASSERT_EQ(player.item(index).fileType, filetype::kMidi);
    ASSERT_EQ(player.play(index, true), "");
    // The 30-second deadline keeps the test from hanging if playback never ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (player.playing() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(player.playing());
    EXPECT_NEAR(player.item(index).duration, 0.8, 1e-6);
    EXPECT_EQ(memory.format().sampleRate, 44100);
    const auto sound = memory.written();
    // 44100 * 4 bytes per second * 0.8 s = 141120 bytes, the song's length at 16-bit stereo.
    EXPECT_GT(sound.size(), 44100u * 4 * 8 / 10);
    player.stop();

    // The header chunk declares length 7 where the parser expects 6.
    const int broken =
        player.addBytes({'M', 'T', 'h', 'd', 0, 0, 0, 7, 0, 0, 0, 1, 0, 96, 0, 0}, "broken.mid")
            .index;
    EXPECT_THAT(player.play(broken, true), HasSubstr("Unexpected MIDI file header length: 7"));
    EXPECT_EQ(player.item(broken).errorCode, itemerror::kBadStructure);
}

// An empty or unrecognised word gives the synthesizer. "seq", alone or with ":port", gives the
// ALSA sequencer and takes the text after the colon as the port. "sequencer" matches neither form,
// so it falls back to the synthesizer.
TEST(MidiDevice, StoredSettingChoosesTheDevice) {
    using Kind = MidiDeviceSettings::Kind;
    const struct {
        std::string stored;
        Kind kind;
        std::string port;
    } cases[] = {
        {"", Kind::Synthesizer, ""},
        {"synth", Kind::Synthesizer, ""},
        {"seq", Kind::AlsaSequencer, ""},
        {"seq:128:0", Kind::AlsaSequencer, "128:0"},
        {"seq:TiMidity", Kind::AlsaSequencer, "TiMidity"},
        {"sequencer", Kind::Synthesizer, ""},
    };
    for (const auto& c : cases) {
        const MidiDeviceSettings s = midiDeviceSettingsFrom(c.stored);
        EXPECT_EQ(s.kind, c.kind) << c.stored;
        EXPECT_EQ(s.port, c.port) << c.stored;
        EXPECT_EQ(s.soundFont, kDefaultSoundFont);
    }
}

TEST(MidiDevice, WithoutSynthesizerOrSequencerPortOneMessageSaysSo) {
    RendererTable table;
    MidiDeviceSettings settings;
    settings.soundFont = "/nonexistent/gm.sf2";
    addMidiPlayer(table, settings);
    TPlayListItem item;
    item.fileType = filetype::kMidi;
    const Bytes file = lateNote();
    const PlaySetup setup = setupFor(filetype::kMidi, true);
    std::string error;
    auto r = table.find(filetype::kMidi)->create({item, file, setup}, &error);
    // If some sequencer port on this machine accepts MIDI, creation succeeds, and the error path
    // cannot be checked.
    if (r)
        GTEST_SKIP() << "this machine has a sequencer port that takes MIDI";
    EXPECT_THAT(error, StartsWith("Unable to open MIDI-out device: "));
    EXPECT_THAT(error, HasSubstr("/nonexistent/gm.sf2"));
    // Searching from offset 5 passes the leading "Unable to open", so any later match would mean
    // two messages joined together.
    EXPECT_EQ(error.find("Unable to open", 5), std::string::npos) << "one message, not two";
}

} // namespace
} // namespace telmira::player
