// The MIDI file player's output: by default an embedded General MIDI synthesizer (FluidSynth with
// a SoundFont) that renders into the wave-out engine's buffers, every event placed on its sample;
// or an ALSA sequencer port (a hardware synthesizer or another program) that a player thread
// feeds with 1 ms timing while the engine plays silence.
#pragma once

#include "player/midifile.h"
#include "player/renderer.h"
#include "player/renderertable.h"

#include <memory>
#include <string>

namespace telmira::player {

inline constexpr char kDefaultSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
inline constexpr char kMidiOutError[] = "Unable to open MIDI-out device";

struct MidiDeviceSettings {
    enum class Kind { Synthesizer, AlsaSequencer };
    Kind kind = Kind::Synthesizer;
    std::string soundFont = kDefaultSoundFont;
    // The sequencer port to connect to ("client:port" or a client name); empty: the first port
    // that accepts MIDI.
    std::string port;
};

// Plays a loaded song through the embedded synthesizer at the output format's rate. Looping
// starts the song again at its end; otherwise the sound dies away and Render() returns 0.
class SynthMidiRenderer final : public Renderer {
public:
    // Nothing, with "Unable to open MIDI-out device" and the reason, when the synthesizer or its
    // SoundFont cannot be loaded.
    static std::unique_ptr<SynthMidiRenderer> create(std::unique_ptr<TMIDIParams> song,
                                                     const OutputFormat& format, bool loop,
                                                     const std::string& soundFont,
                                                     std::string* error);
    ~SynthMidiRenderer() override;
    SynthMidiRenderer(const SynthMidiRenderer&) = delete;
    SynthMidiRenderer& operator=(const SynthMidiRenderer&) = delete;

    std::size_t Render(std::uint8_t* buffer, std::size_t bytes) override;
    // The error that stopped playback inside a track, empty when none.
    const std::string& playError() const { return playError_; }
    const TMIDIParams& song() const { return *song_; }

    struct Synth; // FluidSynth's settings, synthesizer and MIDI output

private:
    SynthMidiRenderer() = default;
    void synthesize(std::uint8_t* out, std::size_t frames);

    std::unique_ptr<TMIDIParams> song_;
    std::unique_ptr<Synth> synth_;
    std::unique_ptr<MidiSequencer> sequencer_;
    OutputFormat format_;
    bool loop_ = false;
    double passStart_ = 0;        // the song's clock at the first frame of this pass
    std::int64_t passFrames_ = 0; // frames rendered in this pass
    bool songEnded_ = false;
    std::int64_t tailFrames_ = 0; // frames rendered since the song ended
    bool finished_ = false;
    std::string playError_;
    std::vector<std::int16_t> stereo_;
};

// The device setting as stored (`Common.MidiOut`): empty or "synth" for the embedded
// synthesizer, "seq" for the first ALSA sequencer port that takes MIDI, "seq:PORT" for that port
// ("client:port" or a client name). Anything else is the synthesizer.
MidiDeviceSettings midiDeviceSettingsFrom(const std::string& stored);

// Loads the SoundFont into a synthesizer for the sample rate on a thread of its own, so that the
// first song played with it starts at once; later songs reuse the synthesizers of ended ones.
void preloadSoundFont(const std::string& soundFont = kDefaultSoundFont, int sampleRate = 44100);

// Adds the MIDI file player (type 41) to `table`, playing on the device of `settings`. When the
// synthesizer is asked for and cannot be loaded, a sequencer port that takes MIDI is used; a
// machine with neither gets one message saying so.
void addMidiPlayer(RendererTable& table, const MidiDeviceSettings& settings = {});

} // namespace telmira::player
