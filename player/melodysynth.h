// The software model of the phone's six-voice wavetable synthesizer: renders a compiled melody
// file into 8-bit mono sound at 10416 samples per second, or measures the master volume that
// makes the song's loudest moment reach full scale.
#pragma once

#include "base/zavrastream.h"
#include "player/melodyfile.h"
#include "player/renderer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace telmira::player {

// The output of the synthesizer.
inline constexpr OutputFormat kMelodyFormat{10416, 8, 1};

// Envelope arithmetic of the synthesizer, also used by the tests.
namespace envelope {
// The 16-bit accumulator step of a rate byte: 1 for 0, 256 for 128, 63488 for 255.
std::uint32_t rateIncrement(std::uint8_t rate);
// 8.8 pitch of a key `semitones` above the origin note, limited to 2047 (offsets outside
// -84..83 count as the nearest end).
std::uint16_t notePitch(int semitones);
} // namespace envelope

class MelodySynth final : public Renderer {
public:
    enum class State : std::uint8_t { Attack, Decay, Sustain, Release };
    struct Voice {
        bool active = false;
        bool fixedPitch = false;
        State state = State::Attack;
        std::uint8_t instrument = 0;
        std::uint8_t key = 0;
        std::uint8_t volume = 0; // 0..248
        std::uint8_t level = 0;  // 0..255
        std::uint16_t pitch = 0; // 8.8 step per output sample
        std::uint32_t increment = 0;
        std::uint32_t accumulator = 0; // 16 bits
        std::uint32_t position = 0;    // fixed-pitch: sample index; others: 24.8
    };

    // Reads the compiled melody file and its song; nothing (and the reason) when the file is not
    // one. The set-up is the preview's: loop on, measuring off.
    static std::unique_ptr<MelodySynth> create(std::span<const std::uint8_t> file,
                                               std::string* error);
    MelodySynth(const MelodySynth&) = delete;
    MelodySynth& operator=(const MelodySynth&) = delete;

    // One byte per sample. In measuring mode nothing is written, the samples are only counted.
    std::size_t Render(std::uint8_t* buffer, std::size_t bytes) override;

    void setLoop(bool loop) { loop_ = loop; }
    // Measuring mode: no loop, the peak of the mix is kept and the factor set at the song's end.
    void setMeasuring(bool measuring);
    bool ended() const { return ended_; }
    // Why the song ended before its end event (a damaged stream); empty otherwise.
    const std::string& damage() const { return damage_; }
    // The measured master-volume factor, 0x7F00 div the peak, at most 255 (255 for silence).
    int factor() const { return factor_; }
    int peak() const { return peak_; }
    std::uint8_t masterVolume() const { return master_; }
    void setMasterVolume(std::uint8_t volume) { master_ = volume; }
    std::uint64_t samplesRendered() const { return samples_; }

    // The state of one voice, for the tests.
    const Voice& voice(std::size_t index) const { return voices_[index]; }
    // Drives the model directly, for the tests: the same steps the song's events take.
    void noteOn(std::size_t voice, std::uint8_t key, std::uint8_t instrument, std::uint8_t velocity,
                std::uint8_t volume);
    void noteOff(std::size_t voice);
    void stepEnvelope(Voice& voice);
    Voice& voiceForTest(std::size_t index) { return voices_[index]; }
    // Renders one sample of the voices alone (no song decoding), for the tests.
    int mixVoices();

private:
    explicit MelodySynth(MelodyFile file);
    bool start(std::string* error);
    void decodeStep();
    void endSong(std::string why);
    int voiceSample(Voice& v);

    MelodyFile file_;
    std::unique_ptr<zavra::PackedSong> song_;
    std::unique_ptr<zavra::StreamDecoder> decoder_;
    std::array<Voice, 6> voices_{};
    std::uint8_t master_ = 0;
    std::uint32_t delay_ = 0;
    std::uint32_t samplesPerTick_ = 0;
    std::uint32_t samplesInTick_ = 0;
    std::uint32_t envelopeClock_ = 0;
    bool delaySincePass_ = false; // a delay came since the stream's start
    bool ended_ = false;
    bool loop_ = true;
    bool measuring_ = false;
    int peak_ = 0;
    int factor_ = 0;
    std::uint64_t samples_ = 0;
    std::string damage_;
};

// The automatic master volume of a compiled melody file: renders it to its end without sound and
// returns 32512 div the largest absolute sum of the voices, at most 255 (255 for a silent song).
// -1 with the reason in `error` when the file cannot be read, its song is damaged, or it does not
// end within an hour of playing time.
int MeasureAutoVolume(const std::vector<std::uint8_t>& melodyFile, std::string* error);

// Playing time of a compiled melody file played once, in samples at 10416 per second; -1 with the
// reason when it cannot be measured (as MeasureAutoVolume).
std::int64_t melodyDurationSamples(std::span<const std::uint8_t> melodyFile, std::string* error);

} // namespace telmira::player
