// MIDI files for the preview player: Standard MIDI Files of formats 0, 1 and 2, RIFF RMID, an SMF
// after some leading bytes, and XMIDI. Loading reads the file and analyses one song silently
// (playing time, texts, per channel the instruments); the sequencer then interprets the same
// events in real time and sends them to a MIDI-out device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace telmira::player {

// Where the sequencer's messages go: a synthesizer or a MIDI port.
class MidiOut {
public:
    virtual ~MidiOut() = default;
    // A channel message of one or two data bytes (d2 is 0 for one).
    virtual void shortMessage(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) = 0;
    // A system-exclusive message with its 0xF0 in front and its 0xF7 at the end.
    virtual void longMessage(const std::uint8_t* data, std::size_t size) = 0;
};

namespace midistandard {
inline constexpr int kNone = 1;
inline constexpr int kGm = 2;
inline constexpr int kGs = 4;
inline constexpr int kXg = 8;
inline constexpr int kMt32 = 16;
} // namespace midistandard

// One instrument a channel plays: the program (melodic channel) or the key (drum channel), the
// time it was first used in milliseconds (-1 for drum keys) and the loudest volume + expression +
// velocity of its notes, 0..381.
struct MidiInstrument {
    int value = 0;
    double time = 0;
    int level = 0;
};

struct Channel_State_T {
    // The analysis.
    bool used = false;
    bool drum = false;
    int noteCount = 0;
    std::vector<MidiInstrument> instruments;
    // While playing.
    int lastPitchBend = -1;
    int lastProgram = -1;
    std::array<bool, 128> noteOn{};
    int sounding = 0;
    int volume = 100;
    int expression = 127;
    int bank = 0;
    int pan = 64;
    int attenuation = 27;
    std::array<double, 128> noteOffTime{}; // XMIDI: when a sounding note ends, -1 none
};

struct Track_Header_T {
    std::size_t offset = 0; // of the event data in the file's bytes
    std::size_t length = 0;
    std::size_t position = 0; // read position inside the track
    double durationMs = 0;
    double nextTime = 0; // milliseconds
    bool active = false;
    std::uint8_t runningStatus = 0;
    std::string author;             // the first text of meta type 2, UTF-8
    std::string title;              // the first text of meta type 3
    std::vector<std::string> texts; // every text line as "type: line", UTF-8
};

struct TMIDIParams {
    int format = 0; // 0, 1, 2, or -1 for XMIDI
    int trackCount = 0;
    int resolution = 0; // ticks per quarter note
    int firstTrack = 0;
    int lastTrack = 0;
    double duration = 0; // milliseconds
    int standard = midistandard::kNone;
    bool gsResetSeen = false;
    bool firstNote = false;
    double firstNoteTime = 0;
    int tempo = 500000; // microseconds per quarter note
    double msPerTick = 0;
    std::array<Channel_State_T, 16> channels;
    std::vector<Track_Header_T> tracks;
    std::vector<std::uint8_t> bytes; // the file
};

// The number of songs: 1 for formats 0 and 1, the track count for format 2 and XMIDI; -1 with
// the loader's message when the bytes are no MIDI file.
int countMidiSongs(const std::vector<std::uint8_t>& bytes, std::string* error);

// Reads the file and analyses song `song` (format 2 and XMIDI; ignored otherwise). Nothing, with
// the message, when the file is refused or the song does not exist ("Track out of range").
std::unique_ptr<TMIDIParams> loadMidi(std::vector<std::uint8_t> bytes, int song,
                                      std::string* error);

// Texts of a file's song for the play list: author, title and every track's text lines.
struct MidiTexts {
    std::string author;
    std::string title;
    std::vector<std::string> texts;
};
MidiTexts midiTexts(const TMIDIParams& params);

// Plays a loaded song: interprets its events in time order and sends them to `out`. The clock is
// milliseconds from the start of the song; the caller advances it. The loader uses the same
// routine without an output for the silent analysis.
class MidiSequencer {
public:
    enum class Mode { Analysis, Seeking, Playing };

    MidiSequencer(TMIDIParams& params, MidiOut* out) : p_(params), out_(out) {}

    // Starts a pass: clears the channels, rewinds the tracks and, when the first note comes later
    // than 500 ms, runs the events up to 100 ms before it without their notes. Returns the clock
    // at which sound begins.
    double begin();
    // Interprets every event due at or before `now`; the error text that stops playback, empty
    // when fine.
    std::string runUntil(double now);
    // The time of the next event or pending note end; nothing when the song has ended.
    std::optional<double> nextTime() const;
    bool ended() const { return !nextTime(); }
    // Switches every sounding note off (controller 120 on every channel).
    void silence();
    // The silent analysis of the loaded song; the error text, empty when fine.
    std::string analyse();

private:
    struct Loop {
        int count = 0;
        std::size_t position = 0;
    };
    void startTracks();
    void runDue(double now);
    void schedule(Track_Header_T& t);
    void interpret(Track_Header_T& t, double now);
    void noteOn(int channel, int key, int velocity, std::uint32_t duration, double now);
    void noteOff(int channel, int key, int velocity);
    // Forgets that a key sounds and any pending end of it.
    void released(Channel_State_T& ch, int key);
    void controller(Track_Header_T& t, int channel, int c, int v);
    void program(int channel, int value, double now);
    void systemExclusive(const std::uint8_t* data, std::size_t size, bool withF0);
    void meta(Track_Header_T& t, int type, std::size_t size, double now);
    void setTempo(int tempo, double now);
    void text(Track_Header_T& t, int type, std::size_t size);
    void send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2 = 0);
    bool xmidi() const { return p_.format < 0; }

    TMIDIParams& p_;
    MidiOut* out_;
    Mode mode_ = Mode::Analysis;
    std::vector<Loop> loops_;
    std::vector<int> active_;  // the song's tracks that have not ended, in order
    std::size_t replayed_ = 0; // bytes run again by XMIDI loops this pass
    bool tempoSet_ = false;    // XMIDI: only the first tempo counts
    bool gsReset_ = false;     // the GS reset went out in this pass
    double lastNoteEnd_ = 0;   // XMIDI: when the last note of the analysis ends
    int pendingOffs_ = 0;      // XMIDI notes that still sound
};

// The texts of a meta event in their encodings as UTF-8 (UTF-8 kept, anything else read as
// Windows-1251).
std::string midiTextToUtf8(const std::string& raw);

} // namespace telmira::player
