/*
 * Plays FXM modules. Each of the three channels runs a byte-code program in the module's memory
 * that sets up and starts notes; while a note lasts, its sample supplies the amplitude and its
 * ornament moves the pitch each frame. fxmInit sets the program pointers. Each fxmFrame call then
 * counts down note durations, reads the next note when one ends, and fills one register frame.
 * fxmTiming replays the song from the start until sameCourse finds two states that play alike,
 * giving one pass and where its loop begins.
 */
#include "player/fxmplayer.h"

#include <algorithm>

namespace telmira::player {

namespace {

// Tone periods for notes 0..83, falling as the note rises; fxmTone clamps higher notes to the last
// entry.
constexpr std::array<std::uint16_t, 84> kFxmTones = {
    4031, 3804, 3591, 3389, 3199, 3020, 2850, 2690, 2539, 2397, 2262, 2135, 2015, 1902,
    1795, 1695, 1600, 1510, 1425, 1345, 1270, 1198, 1131, 1068, 1008, 951,  898,  847,
    800,  755,  712,  673,  635,  599,  566,  534,  504,  476,  449,  424,  400,  377,
    356,  336,  317,  300,  283,  267,  252,  238,  224,  212,  200,  189,  178,  168,
    159,  150,  141,  133,  126,  119,  112,  106,  100,  94,   89,   84,   79,   75,
    71,   67,   63,   59,   56,   53,   50,   47,   45,   42,   40,   37,   35,   33};

constexpr std::size_t kHeaderSize = 6;
// Commands one program read may run before it reaches a note; more means the program jumps
// in a circle without playing.
constexpr int kMaxCommandsPerRead = 4096;
// Jumps one sample or ornament read may follow before it takes a step.
constexpr int kMaxJumpsPerRead = 16;
// The most frames the timing search may cover, intro and loop together. Beyond it, the song gets
// kNoLoopFrames and no loop.
constexpr std::uint32_t kLoopSearchFrames = 180000;
constexpr std::uint32_t kNoLoopFrames = 15000;

// Interprets one channel's program. Notes, jumps and the stack change the channel, while noise
// commands change the state the channels share.
class ProgramReader {
public:
    ProgramReader(const FxmModule& m, FxmState& s, FxmChannel& c) : m_(m), s_(s), c_(c) {}

    // Runs commands up to the next note or rest and starts it; false (channel stopped) when
    // the program breaks the rules. `peek`: stops before the note instead.
    bool read(bool peek = false) {
        for (int n = 0; n < kMaxCommandsPerRead; ++n) {
            std::uint8_t b;
            if (!fetch(b))
                return false;
            // Peeking puts the note byte back, leaving the program pointing at it.
            if (b <= 0x7F && peek) {
                --c_.program;
                return true;
            }
            // Bytes up to 0x7F are notes, with 0 a rest, and each is followed by a duration in
            // frames. The note is the byte plus transposition minus one, wrapping in 8 bits: byte
            // 13 with transposition 12 gives note 24. A rest clears the tone, which silences the
            // channel and stills its ornament.
            if (b <= 0x7F) {
                if (b == 0) {
                    c_.tone = 0;
                } else {
                    c_.note = std::uint8_t(b + c_.transposition - 1);
                    c_.tone = fxmTone(c_.note);
                    c_.noteSteps = false;
                }
                if (!fetch(c_.duration))
                    return false;
                startNote();
                return true;
            }
            std::uint16_t w;
            std::uint8_t v;
            switch (b) {
            case 0x80:
                if (!fetchWord(w))
                    return false;
                c_.program = w;
                break;
            // 0x81 is a call: the address after the operand is pushed as the return point for
            // 0x89.
            case 0x81:
                if (!fetchWord(w) || !push(c_.program))
                    return false;
                c_.program = w;
                break;
            case 0x82:
                if (!fetch(v) || !push(v) || !push(c_.program))
                    return false;
                break;
            // 0x83 is a loop end. The count under the loop address drops by one, and the program
            // goes back while the count is nonzero; at zero both entries are popped. A count of 3
            // plays the body three times, while 0 wraps to 255 and plays it 256 times.
            case 0x83: {
                if (c_.depth < 2)
                    return false;
                auto& count = c_.stack[c_.depth - 2];
                count = std::uint8_t(count - 1);
                if (count != 0)
                    c_.program = c_.stack[c_.depth - 1];
                else
                    c_.depth -= 2;
                break;
            }
            case 0x84:
                if (!fetch(s_.noise))
                    return false;
                break;
            case 0x85:
                if (!fetch(c_.mixer))
                    return false;
                break;
            case 0x86:
                if (!fetchWord(c_.ornamentStart))
                    return false;
                break;
            case 0x87:
                if (!fetchWord(c_.sampleStart))
                    return false;
                break;
            case 0x88:
                if (!fetch(c_.transposition))
                    return false;
                break;
            case 0x89:
                if (!pop(c_.program))
                    return false;
                break;
            case 0x8A:
                c_.hold = true;
                c_.pendingHold = false;
                break;
            case 0x8B:
                c_.hold = false;
                c_.pendingHold = false;
                break;
            case 0x8C:
                if (!fetchWord(w))
                    return false;
                break;
            case 0x8D:
                if (!fetch(v))
                    return false;
                s_.noise = std::uint8_t((s_.noise + v) & s_.noiseMask);
                break;
            case 0x8E:
                if (!fetch(v))
                    return false;
                c_.transposition = std::uint8_t(c_.transposition + v);
                break;
            // 0x8F and 0x90 use the same stack as calls and loops, so they must nest with them.
            case 0x8F:
                if (!push(c_.transposition))
                    return false;
                break;
            case 0x90:
                if (!pop(w))
                    return false;
                c_.transposition = std::uint8_t(w);
                break;
            default: // 0x91..0xFF
                break;
            }
        }
        return false;
    }

private:
    bool fetch(std::uint8_t& b) {
        if (!m_.memory.holds(c_.program))
            return false;
        b = m_.memory.at(c_.program++);
        return true;
    }
    bool fetchWord(std::uint16_t& w) {
        std::uint8_t lo, hi;
        if (!fetch(lo) || !fetch(hi))
            return false;
        w = std::uint16_t(lo | hi << 8);
        return true;
    }
    // Calls, loops and saved transpositions share one fixed stack. Overflow or underflow fails the
    // read and stops the channel.
    bool push(std::uint16_t v) {
        if (c_.depth >= c_.stack.size())
            return false;
        c_.stack[c_.depth++] = v;
        return true;
    }
    bool pop(std::uint16_t& v) {
        if (c_.depth == 0)
            return false;
        v = c_.stack[--c_.depth];
        return true;
    }
    void startNote();

    const FxmModule& m_;
    FxmState& s_;
    FxmChannel& c_;
};

// In sample bytes, 0x80 followed by a word jumps, and a byte below 30 is an amplitude held for the
// count in the next byte. Any other byte b is amplitude b - 50 for one frame, so 55 gives 5.
void readSample(const ModuleMemory& mem, FxmChannel& c) {
    for (int jumps = 0; jumps <= kMaxJumpsPerRead; ++jumps) {
        const std::uint8_t b = mem.at(c.sample);
        c.sample = std::uint16_t(c.sample + 1);
        if (b == 0x80) {
            c.sample = mem.word(c.sample);
            continue;
        }
        if (b < 30) {
            c.amplitude = b;
            c.sampleSteps = mem.at(c.sample);
            c.sample = std::uint16_t(c.sample + 1);
        } else {
            c.amplitude = std::uint8_t(b - 50);
            c.sampleSteps = 1;
        }
        return;
    }
    // A sample that only jumps: silence.
    c.amplitude = 0;
    c.sampleSteps = 1;
}

// In ornament bytes, 0x80 followed by a word jumps, 0x82 and 0x83 choose note steps or raw tone
// steps, and 0x84 flips mixer bits 0 and 3, which fxmFrame places on the channel's tone-off and
// noise-off bits. Any other byte is one step: semitones through the table in note mode, or else a
// signed change of the period, so 0xFF lowers it by one. Past the jump limit, the tone stays as it
// was.
void readOrnament(const ModuleMemory& mem, FxmChannel& c) {
    for (int n = 0; n <= kMaxJumpsPerRead; ++n) {
        const std::uint8_t b = mem.at(c.ornament);
        c.ornament = std::uint16_t(c.ornament + 1);
        switch (b) {
        case 0x80:
            c.ornament = mem.word(c.ornament);
            continue;
        case 0x82:
            c.noteSteps = true;
            continue;
        case 0x83:
            c.noteSteps = false;
            continue;
        case 0x84:
            c.mixer ^= 9;
            continue;
        default:
            if (c.noteSteps) {
                c.note = std::uint8_t(c.note + b);
                c.tone = fxmTone(c.note);
            } else {
                c.tone = std::uint16_t(c.tone + std::int8_t(b));
            }
            return;
        }
    }
}

// The sample and ornament step of a frame.
void advance(const ModuleMemory& mem, FxmChannel& c) {
    // The count is decremented before the test, so a count of 1 moves on in the same frame and a
    // count of 0 wraps to 255.
    c.sampleSteps = std::uint8_t(c.sampleSteps - 1);
    if (c.sampleSteps == 0)
        readSample(mem, c);
    if (c.tone != 0)
        readOrnament(mem, c);
}

// The ornament restarts on every note. The sample, made of an amplitude byte and a count byte,
// restarts unless a hold is pending. After 0x8A, the next note restarts it and sets pendingHold,
// so later notes keep it running until 0x8B.
void ProgramReader::startNote() {
    c_.ornament = c_.ornamentStart;
    if (!c_.pendingHold) {
        c_.sample = c_.sampleStart;
        c_.amplitude = m_.memory.at(c_.sample);
        c_.sampleSteps = m_.memory.at(c_.sample + 1u);
        c_.sample = std::uint16_t(c_.sample + 2);
        c_.pendingHold = c_.hold;
    }
    advance(m_.memory, c_);
}

// A channel as it stands before its next note: the commands before that note run, so that
// two states that differ only by jumps, calls, returns or settings still to come compare
// alike.
FxmChannel beforeNextNote(const FxmModule& m, const FxmChannel& c) {
    FxmChannel copy = c;
    // Noise commands met while peeking land in this scratch state and are dropped.
    FxmState scratch;
    if (!copy.stopped && !ProgramReader(m, scratch, copy).read(true))
        copy.stopped = true;
    return copy;
}

// Whether two states play alike from here on.
bool sameCourse(const FxmModule& m, const FxmState& a, const FxmState& b) {
    if (a.noise != b.noise)
        return false;
    for (int ch = 0; ch < 3; ++ch) {
        const FxmChannel x = beforeNextNote(m, a.channels[ch]);
        const FxmChannel y = beforeNextNote(m, b.channels[ch]);
        if (x.stopped != y.stopped)
            return false;
        if (x.stopped)
            continue;
        if (x.program != y.program || x.duration != y.duration || x.depth != y.depth ||
            x.transposition != y.transposition || x.hold != y.hold ||
            x.pendingHold != y.pendingHold || x.mixer != y.mixer ||
            x.sampleStart != y.sampleStart || x.ornamentStart != y.ornamentStart ||
            !std::equal(x.stack.begin(), x.stack.begin() + x.depth, y.stack.begin()))
            return false;
        // A note that goes on sounds alike only with the same note, sample and ornament; a
        // new note replaces them, except the sample that a hold keeps running.
        const bool newNote = x.duration == 1;
        // Duration 1 means the next fxmFrame counts it down to 0 and reads that note.
        const bool sampleRuns = !newNote || x.pendingHold;
        if (sampleRuns &&
            (x.sample != y.sample || x.sampleSteps != y.sampleSteps || x.amplitude != y.amplitude))
            return false;
        if (!newNote && (x.note != y.note || x.tone != y.tone || x.ornament != y.ornament ||
                         x.noteSteps != y.noteSteps))
            return false;
    }
    return true;
}

} // namespace

std::uint16_t fxmTone(unsigned note) {
    return kFxmTones[std::min<unsigned>(note, 83)];
}

bool fxmLoad(FxmModule& module, std::span<const std::uint8_t> bytes, std::string* error) {
    const auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    // After the signature and the little-endian load address come the three words pointing to the
    // channel programs. The address must leave them room below 64 KiB, so 0xFFFA is the highest
    // accepted.
    if (bytes.size() < kHeaderSize || bytes[0] != 'F' || bytes[1] != 'X' || bytes[2] != 'S' ||
        bytes[3] != 'M')
        return fail("the file does not start with \"FXSM\"");
    const auto address = std::uint16_t(bytes[4] | bytes[5] << 8);
    if (bytes.size() < kHeaderSize + 6 || address > 0x10000 - 6)
        return fail("the module is too short for its three channel programs");
    module.loadAddress = address;
    module.memory.load(bytes.subspan(kHeaderSize), address);
    return true;
}

void fxmInit(const FxmModule& module, FxmState& state) {
    state = FxmState{};
    for (std::uint32_t ch = 0; ch < 3; ++ch)
        state.channels[ch].program = module.memory.word(module.loadAddress + 2 * ch);
}

// FXM never writes the envelope shape. The result tells whether any channel is still running after
// this frame.
bool fxmFrame(const FxmModule& module, FxmState& state, AyRegisterFrame& registers) {
    registers.shapeWritten = false;
    bool playing = false;
    for (auto& c : state.channels) {
        if (!c.stopped) {
            c.duration = std::uint8_t(c.duration - 1);
            if (c.duration == 0) {
                if (!ProgramReader(module, state, c).read())
                    c.stopped = true;
            } else {
                advance(module.memory, c);
            }
        }
        // Only the low four bits are kept, so the envelope bit is never set. Stopped channels and
        // rests give 0, while R0..R5 keep the channel's last tone.
        c.output = !c.stopped && c.tone != 0 ? c.amplitude & 15 : 0;
        playing = playing || !c.stopped;
    }
    auto& r = registers.r;
    for (int ch = 0; ch < 3; ++ch) {
        const std::uint16_t tone = state.channels[ch].tone & 0xFFF;
        r[2 * ch] = std::uint8_t(tone & 0xFF);
        r[2 * ch + 1] = std::uint8_t(tone >> 8);
        r[8 + ch] = state.channels[ch].output;
    }
    r[6] = state.noise & 31;
    // Bit 0 of channel ch's mixer byte lands on R7 bit ch, and bit 3 on bit 3 + ch.
    r[7] = std::uint8_t(
        (state.channels[0].mixer | state.channels[1].mixer << 1 | state.channels[2].mixer << 2) &
        0x3F);
    return playing;
}

AyTiming fxmTiming(const FxmModule& module) {
    // Brent's cycle search over the programs' course: lambda is the length of the loop, mu the
    // frames before it starts.
    AyRegisterFrame registers;
    const auto step = [&](FxmState& s) { fxmFrame(module, s, registers); };
    FxmState start;
    fxmInit(module, start);
    FxmState tortoise = start;
    FxmState hare = start;
    step(hare);
    std::uint32_t power = 1;
    std::uint32_t lambda = 1;
    std::uint32_t steps = 1;
    const AyTiming none{kNoLoopFrames, -1};
    // The tortoise jumps to the hare at each power of two, and lambda counts the hare's steps
    // since the last jump.
    while (!sameCourse(module, tortoise, hare)) {
        if (steps > 2 * kLoopSearchFrames)
            return none;
        if (power == lambda) {
            tortoise = hare;
            power *= 2;
            lambda = 0;
        }
        step(hare);
        ++lambda;
        ++steps;
    }
    if (lambda > kLoopSearchFrames)
        return none;
    // The hare starts lambda frames ahead, and both step together until they compare alike; the
    // number of steps taken is mu.
    tortoise = start;
    hare = start;
    for (std::uint32_t i = 0; i < lambda; ++i)
        step(hare);
    std::uint32_t mu = 0;
    while (!sameCourse(module, tortoise, hare)) {
        if (mu + lambda > kLoopSearchFrames)
            return none;
        step(tortoise);
        step(hare);
        ++mu;
    }
    if (mu + lambda > kLoopSearchFrames)
        return none;
    // A 2-frame intro before a 10-frame loop gives 12 frames, with loop frame 2. Once all channels
    // stop, the state no longer changes, so lambda is 1.
    return AyTiming{mu + lambda, std::int32_t(mu)};
}

} // namespace telmira::player
