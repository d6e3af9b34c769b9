/*
 * Reads MIDI data in the XMIDI, Standard MIDI File and RIFF RMID layouts, or with an "MThd" header
 * somewhere in the first 1024 bytes, into per-track byte ranges. MidiSequencer then steps through
 * those tracks' events in time order. Parse and event errors are thrown as Failure, and every
 * public entry point turns them into error text. loadMidi picks the tracks of one song and runs
 * the sequencer once in Analysis mode with no output, collecting channel use, instruments, the
 * detected standard, texts and the duration. For playback, begin resets channel state and may seek
 * silently to just before the first note; runUntil then plays due events and due XMIDI note ends,
 * and silence stops every sound.
 */
#include "player/midifile.h"

#include "base/cp1251.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace telmira::player {

namespace {

// Thrown inside this file only: every public function turns it into its error text.
struct Failure {
    // Becomes the error text that analyse, runUntil, countMidiSongs or loadMidi hands back.
    std::string text;
};

[[noreturn]] void failWith(std::string text) {
    throw Failure{std::move(text)};
}

constexpr char kNotMidi[] = "Not a MIDI file because it does not begin with \"MThd\"";
// An SMF stops collecting tracks once this many are found; later chunks are ignored.
constexpr std::size_t kMaxTracks = 65535;
// XMIDI loops replay at most this many bytes per pass; after that a loop end closes its loop.
constexpr std::size_t kMaxReplayed = 16u * 1024 * 1024;
// More XMIDI loops than this open at once makes the song fail.
constexpr int kMaxLoops = 128;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
           p[0];
}
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Testing at <= size first keeps size - at from wrapping, so an id that would run past the end
// simply does not match.
bool idAt(const std::vector<std::uint8_t>& b, std::size_t at, const char* id) {
    return at <= b.size() && b.size() - at >= 4 && std::memcmp(b.data() + at, id, 4) == 0;
}

// The chunks of an IFF form between `from` and `to` (big-endian lengths, even padding).
struct Chunk {
    std::size_t data = 0;
    std::size_t size = 0;
    bool ok = false;
};
// Reads an 8-byte header (4-byte id, 4-byte length) at `at` and moves `at` past the data and its
// pad byte. For example, a 7-byte chunk at 12 has its data at 20 and the next chunk at 28. With
// fewer than 8 bytes left it returns ok false and leaves `at` alone.
Chunk nextChunk(const std::vector<std::uint8_t>& b, std::size_t& at, std::size_t to,
                bool littleEndian) {
    if (at > to || to - at < 8)
        return {};
    const std::uint32_t size = littleEndian ? le32(b.data() + at + 4) : be32(b.data() + at + 4);
    Chunk c{at + 8, size, true};
    if (size > to - c.data)
        c.size = to - c.data; // a chunk that claims more than its container holds ends there
    at = c.data + c.size + (c.size & 1);
    return c;
}

// XMIDI: the EVNT chunk of every song.
void readXmidi(TMIDIParams& p) {
    const auto& b = p.bytes;
    if (b.size() < 12)
        failWith("Not a recognised XMID");
    // The form's length field is clamped to the bytes present: a 100-byte file claiming 1000 gives
    // formEnd 100.
    std::size_t formEnd = 8 + std::min<std::size_t>(be32(b.data() + 4), b.size() - 8);
    std::vector<std::pair<std::size_t, std::size_t>> songs; // form data, form end
    // A collection is an XDIR form that must hold an INFO chunk of at least two bytes. A CAT of
    // XMID forms follows it, each form one song.
    if (idAt(b, 8, "XDIR")) {
        std::size_t at = 12;
        bool info = false;
        while (at < formEnd) {
            const std::size_t id = at;
            const Chunk c = nextChunk(b, at, formEnd, false);
            if (!c.ok)
                break;
            if (idAt(b, id, "INFO") && c.size >= 2) {
                info = true;
                break;
            }
        }
        if (!info)
            failWith("Not a valid XMID");
        // The CAT chunk starts after the XDIR form, rounded up to an even offset.
        std::size_t at2 = formEnd + (formEnd & 1);
        if (!idAt(b, at2, "CAT ") || b.size() - at2 < 12)
            failWith("Not a recognised XMID (no \"CAT \")");
        const std::size_t catEnd =
            8 + at2 + std::min<std::size_t>(be32(b.data() + at2 + 4), b.size() - at2 - 8);
        if (!idAt(b, at2 + 8, "XMID"))
            failWith("Not a recognised XMID (\"XMID\" not found)");
        std::size_t at3 = at2 + 12;
        while (at3 < catEnd) {
            const std::size_t id = at3;
            const Chunk c = nextChunk(b, at3, catEnd, false);
            if (!c.ok)
                break;
            // A song's range skips the 4-byte form type, so it begins at the song's first chunk
            // header.
            if (idAt(b, id, "FORM") && c.size >= 4 && idAt(b, c.data, "XMID"))
                songs.emplace_back(c.data + 4, c.data + c.size);
        }
    } else if (idAt(b, 8, "XMID")) {
        // A lone XMID form is one song whose chunks start after "FORM", its length and "XMID".
        songs.emplace_back(12, formEnd);
    } else {
        failWith("Not a recognised XMID");
    }
    // Only the first EVNT chunk of a song becomes a track. A song with none adds no track, which
    // moves every later song down one index.
    for (const auto& [from, to] : songs) {
        std::size_t at = from;
        while (at < to) {
            const std::size_t id = at;
            const Chunk c = nextChunk(b, at, to, false);
            if (!c.ok)
                break;
            if (idAt(b, id, "EVNT")) {
                Track_Header_T t;
                t.offset = c.data;
                t.length = c.size;
                p.tracks.push_back(std::move(t));
                break;
            }
        }
    }
    if (p.tracks.empty())
        failWith("No tracks in MIDI file");
    // A negative format marks XMIDI: songCount and loadMidi treat it like format 2, one track per
    // song. The resolution holds until the first tempo event replaces it.
    p.format = -1;
    p.resolution = 60;
}

// A Standard MIDI File whose header starts at `at` and whose bytes end at `end`.
void readSmf(TMIDIParams& p, std::size_t at, std::size_t end) {
    const auto& b = p.bytes;
    // The 14 bytes are the chunk header plus the 6 header bytes read below.
    if (end - at < 14)
        failWith(kNotMidi);
    const std::uint32_t headerLength = be32(b.data() + at + 4);
    if (headerLength != 6)
        failWith("Unexpected MIDI file header length: " + std::to_string(headerLength));
    const int format = be16(b.data() + at + 8);
    if (format > 2)
        failWith("Unknown MIDI file type: " + std::to_string(format));
    // The division is read as signed, so a set top bit (SMPTE timing in the SMF format) is
    // refused, and so is 0.
    const auto division = static_cast<std::int16_t>(be16(b.data() + at + 12));
    if (division < 1)
        failWith("PPQN <= 0 (not supported yet)");
    p.format = format;
    p.resolution = division;
    std::size_t pos = at + 14;
    // Each chunk needs its 8-byte header in range; trailing bytes shorter than that are ignored.
    while (end - pos >= 8 && p.tracks.size() < kMaxTracks) {
        const std::uint32_t length = be32(b.data() + pos + 4);
        // Comparing the length against the remaining bytes keeps pos + 8 + length from
        // overflowing.
        if (length > end - pos - 8)
            break; // a track cut short is dropped, with what follows it
        if (idAt(b, pos, "MTrk")) {
            Track_Header_T t;
            t.offset = pos + 8;
            t.length = length;
            p.tracks.push_back(std::move(t));
        } else if (!std::all_of(b.begin() + static_cast<std::ptrdiff_t>(pos),
                                b.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; })) {
            break; // garbage, not a chunk: reading stops
        }
        // chunks of other names are no tracks and are passed over
        pos += 8 + length;
    }
    if (p.tracks.empty())
        failWith("No tracks in MIDI file");
}

void readFile(TMIDIParams& p) {
    const auto& b = p.bytes;
    if (b.size() < 5)
        failWith(kNotMidi);
    if (idAt(b, 0, "FORM")) {
        readXmidi(p);
    } else if (idAt(b, 0, "MThd")) {
        readSmf(p, 0, b.size());
    } else if (idAt(b, 0, "RIFF")) {
        if (!idAt(b, 8, "RMID"))
            failWith("Invalid RMID");
        // RIFF lengths are little-endian; the end is clamped to the file as for XMIDI.
        const std::size_t end = 8 + std::min<std::size_t>(le32(b.data() + 4), b.size() - 8);
        std::size_t at = 12;
        // Walks the chunks until "data" and reads the SMF only inside that chunk. Running out of
        // chunks, or a data chunk not starting with "MThd", fails as not MIDI.
        for (;;) {
            const std::size_t id = at;
            const Chunk c = nextChunk(b, at, end, true);
            if (!c.ok)
                failWith(kNotMidi);
            if (idAt(b, id, "data")) {
                if (!idAt(b, c.data, "MThd"))
                    failWith(kNotMidi);
                readSmf(p, c.data, c.data + c.size);
                break;
            }
        }
    } else {
        // Any other start: the first "MThd" within the first 1024 bytes is taken as the header,
        // e.g. one at offset 128 after a prefix. The SMF then runs to the end of the file.
        const std::size_t limit = std::min<std::size_t>(b.size(), 1024);
        std::size_t found = std::string::npos;
        for (std::size_t i = 0; i + 4 <= limit && found == std::string::npos; ++i)
            if (idAt(b, i, "MThd"))
                found = i;
        if (found == std::string::npos)
            failWith(kNotMidi);
        readSmf(p, found, b.size());
    }
    p.trackCount = static_cast<int>(p.tracks.size());
}

// Format 2 and XMIDI hold one song per track; formats 0 and 1 play all their tracks together as
// one song.
int songCount(const TMIDIParams& p) {
    return p.format == 2 || p.format < 0 ? p.trackCount : 1;
}

// Checks UTF-8 structure only: the lead byte gives 0 to 3 continuation bytes. A stray continuation
// byte, a lead of F8 or above, C0, C1, a sequence cut off by the end, or a following byte not of
// the form 10xxxxxx rejects the string. For example C3 A9 passes, while C3 alone fails because 1
// >= 1.
bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t more = c < 0x80         ? 0
                                 : (c >> 5) == 6  ? 1
                                 : (c >> 4) == 14 ? 2
                                 : (c >> 3) == 30 ? 3
                                                  : 9;
        if (more == 9 || (more > 0 && c < 0xC2) || more >= s.size() - i)
            return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

} // namespace

// Text already valid as UTF-8 is kept; anything else goes through cp1251ToUtf8.
std::string midiTextToUtf8(const std::string& raw) {
    return validUtf8(raw) ? raw : cp1251ToUtf8(raw);
}

// ---- the event interpreter ----

void MidiSequencer::send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    // loadMidi builds its analysis sequencer with no output, so sending does nothing there.
    if (out_)
        out_->shortMessage(status, d1, d2);
}

// Rewinds every track of the chosen range and reads its first delay. A track with no data is
// marked inactive and never enters active_.
void MidiSequencer::startTracks() {
    active_.clear();
    for (int i = p_.firstTrack; i <= p_.lastTrack; ++i) {
        Track_Header_T& t = p_.tracks[static_cast<std::size_t>(i)];
        t.position = 0;
        t.nextTime = 0;
        t.runningStatus = 0;
        t.active = true;
        t.durationMs = 0;
        schedule(t);
        if (t.active)
            active_.push_back(i);
    }
}

// Reads the delay before the track's next event and adds it, in milliseconds, to nextTime. XMIDI
// delays are a run of bytes below 0x80 added up, e.g. 7F 7F 10 gives 270 ticks. SMF delays are
// variable-length numbers of at most 4 bytes, e.g. 81 00 gives 128. At 500/96 ms per tick, 96
// ticks move nextTime on by 500 ms.
void MidiSequencer::schedule(Track_Header_T& t) {
    if (t.position >= t.length) {
        t.active = false; // the track's data ends at an event boundary
        return;
    }
    const std::uint8_t* d = p_.bytes.data() + t.offset;
    std::uint32_t delta = 0;
    if (xmidi()) {
        while (t.position < t.length && d[t.position] < 0x80)
            delta += d[t.position++];
    } else {
        int n = 0;
        for (;;) {
            if (t.position >= t.length || n == 4)
                failWith("RdVLQ: file damaged");
            const std::uint8_t c = d[t.position++];
            ++n;
            delta = (delta << 7) | (c & 0x7F);
            if (!(c & 0x80))
                break;
        }
    }
    t.nextTime += delta * p_.msPerTick;
}

namespace {

std::uint8_t readByte(const TMIDIParams& p, Track_Header_T& t) {
    if (t.position >= t.length)
        failWith("RdBt: file damaged");
    return p.bytes[t.offset + t.position++];
}

// Reads at most 4 bytes of 7 bits each; reaching the track's end, or a fourth byte whose top bit
// is still set, fails.
std::uint32_t readVlq(const TMIDIParams& p, Track_Header_T& t) {
    std::uint32_t value = 0;
    for (int n = 0; n < 4; ++n) {
        if (t.position >= t.length)
            failWith("RdVLQ: file damaged");
        const std::uint8_t c = p.bytes[t.offset + t.position++];
        value = (value << 7) | (c & 0x7F);
        if (!(c & 0x80))
            return value;
    }
    failWith("RdVLQ: file damaged");
}

} // namespace

// Takes one event at the track's position. A byte of 0x80 or more is a new status; a smaller one
// reuses the running status, which XMIDI does not allow. Channel messages are chosen by the upper
// nibble and system messages by the whole byte. Data goes through readByte, so a truncated event
// fails instead of reading past the track.
void MidiSequencer::interpret(Track_Header_T& t, double now) {
    std::uint8_t status = 0;
    if (t.position >= t.length)
        failWith("RdBt: file damaged");
    const std::uint8_t first = p_.bytes[t.offset + t.position];
    if (first >= 0x80) {
        ++t.position;
        status = first;
        // Every status but a meta event's becomes the running status, system-exclusive ones too.
        if (first != 0xFF)
            t.runningStatus = first;
    } else {
        if (t.runningStatus == 0 || xmidi())
            failWith("Broken File (cmd < 128)");
        status = t.runningStatus;
    }
    const int channel = status & 0x0F;
    // Data bytes are masked to 7 bits, so a stray high bit cannot reach the output as a status.
    const auto byte = [&] { return static_cast<int>(readByte(p_, t) & 0x7F); };
    switch (status & 0xF0) {
    case 0x80: {
        const int key = byte();
        const int velocity = byte();
        // Note-offs and aftertouch reach the device only while playing; seeking and analysis drop
        // them.
        if (mode_ == Mode::Playing)
            noteOff(channel, key, velocity);
        return;
    }
    case 0x90: {
        const int key = byte();
        const int velocity = byte();
        // XMIDI note-ons carry their length as a variable-length number, and a scheduled note end
        // takes the place of a note-off event.
        const std::uint32_t duration = xmidi() ? readVlq(p_, t) : 0;
        noteOn(channel, key, velocity, duration, now);
        return;
    }
    case 0xA0: {
        const int key = byte();
        const int value = byte();
        if (mode_ == Mode::Playing)
            send(status, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(value));
        return;
    }
    case 0xB0: {
        const int c = byte();
        const int v = byte();
        controller(t, channel, c, v);
        return;
    }
    case 0xC0:
        program(channel, byte(), now);
        return;
    case 0xD0: {
        const int value = byte();
        if (mode_ == Mode::Playing)
            send(status, static_cast<std::uint8_t>(value));
        return;
    }
    case 0xE0: {
        const int lsb = byte();
        const int msb = byte();
        // Kept in every mode as a 14-bit value (lsb 0, msb 64 gives 8192) so that begin can resend
        // it after seeking past it.
        p_.channels[static_cast<std::size_t>(channel)].lastPitchBend = lsb | (msb << 7);
        if (mode_ == Mode::Playing)
            send(status, static_cast<std::uint8_t>(lsb), static_cast<std::uint8_t>(msb));
        return;
    }
    default:
        break;
    }
    // No channel message matched, so the full byte selects the system message.
    switch (status) {
    case 0xFF: {
        const int type = readByte(p_, t);
        const std::uint32_t size = readVlq(p_, t);
        // The length is checked against what is left of the track before meta reads or skips the
        // data.
        if (size > t.length - t.position)
            failWith("Meta-event length error");
        meta(t, type, size, now);
        return;
    }
    case 0xF0:
    // The message is passed in place, without its F0 or F7 status byte.
    case 0xF7: {
        const std::uint32_t size = readVlq(p_, t);
        if (size > t.length - t.position)
            failWith("Sysex len error");
        const std::uint8_t* data = p_.bytes.data() + t.offset + t.position;
        t.position += size;
        systemExclusive(data, size, status == 0xF0);
        return;
    }
    // These carry one data byte and 0xF2 carries two; they are read past and not sent.
    case 0xF1:
    case 0xF3:
        readByte(p_, t);
        return;
    case 0xF2:
        readByte(p_, t);
        readByte(p_, t);
        return;
    default:
        return; // real-time and undefined bytes carry no data
    }
}

namespace {

// Records that a channel plays `value` (a program from `time` on, or a drum key): an entry of the
// same value, or for programs one first used at or after `time`, takes it; otherwise a new entry
// is appended.
void recordInstrument(Channel_State_T& ch, int value, double time, bool isProgram) {
    // For programs, an entry {5 at 0} becomes 7 when program 7 comes at time 0, since 0 >= 0.
    // Program 7 at 1000 instead appends {7 at 1000}. Drum keys pass time -1 and match by value
    // only.
    for (MidiInstrument& e : ch.instruments)
        if (e.value == value || (isProgram && e.time >= time)) {
            e.value = value;
            return;
        }
    ch.instruments.push_back({value, time, 0});
}

} // namespace

void MidiSequencer::noteOn(int channel, int key, int velocity, std::uint32_t duration, double now) {
    Channel_State_T& ch = p_.channels[static_cast<std::size_t>(channel)];
    // SMF notes have duration 0, so end equals now; only XMIDI uses it.
    const double end = now + duration * p_.msPerTick;
    if (mode_ == Mode::Analysis) {
        // Every note-on counts, one of velocity 0 too: the channel is used and the level of the
        // channel's last instrument entry takes the note's loudness when that is larger.
        ++ch.noteCount;
        if (!p_.firstNote) {
            p_.firstNote = true;
            p_.firstNoteTime = now;
        }
        // Drum channels record the key. A melodic channel with no program change yet records
        // program 0 at the note's time, so back() below always has an entry.
        if (ch.drum)
            recordInstrument(ch, key, -1, false);
        else if (ch.instruments.empty())
            recordInstrument(ch, 0, now, true);
        MidiInstrument& last = ch.instruments.back();
        // The level adds volume, expression and velocity, e.g. 100 + 127 + 64 = 291.
        last.level = std::max(last.level, ch.volume + ch.expression + velocity);
        if (xmidi())
            lastNoteEnd_ = std::max(lastNoteEnd_, end);
        return;
    }
    if (mode_ != Mode::Playing)
        return;
    const auto k = static_cast<std::size_t>(key);
    // The bank is MSB * 128 + LSB, so on a kXg song only MSB 0 with LSB 127 sends the note to
    // channel 9.
    const int target = p_.standard == midistandard::kXg && ch.bank == 127 ? 9 : channel;
    if (velocity == 0) {
        // The device takes it as the note's end.
        released(ch, key);
        send(static_cast<std::uint8_t>(0x90 | target), static_cast<std::uint8_t>(key), 0);
        return;
    }
    // A re-struck XMIDI note is ended first, then its new end is scheduled. pendingOffs_ counts
    // scheduled ends so the timing code can skip the noteOffTime scan when there are none.
    if (xmidi()) {
        if (ch.noteOn[k])
            noteOff(channel, key, 0);
        ch.noteOffTime[k] = end;
        ++pendingOffs_;
    }
    // sounding counts distinct keys held, so a repeated SMF note-on with no note-off between does
    // not count twice.
    if (!ch.noteOn[k]) {
        ch.noteOn[k] = true;
        ++ch.sounding;
    }
    send(static_cast<std::uint8_t>(0x90 | target), static_cast<std::uint8_t>(key),
         static_cast<std::uint8_t>(velocity));
}

// Both counters change only when the flag or the time actually changes. Releasing a key twice, or
// one with no scheduled end, therefore leaves them as they were.
void MidiSequencer::released(Channel_State_T& ch, int key) {
    const auto k = static_cast<std::size_t>(key);
    if (ch.noteOn[k]) {
        ch.noteOn[k] = false;
        --ch.sounding;
    }
    if (ch.noteOffTime[k] >= 0) {
        ch.noteOffTime[k] = -1;
        --pendingOffs_;
    }
}

void MidiSequencer::noteOff(int channel, int key, int velocity) {
    Channel_State_T& ch = p_.channels[static_cast<std::size_t>(channel)];
    released(ch, key);
    const int target = p_.standard == midistandard::kXg && ch.bank == 127 ? 9 : channel;
    send(static_cast<std::uint8_t>(0x80 | target), static_cast<std::uint8_t>(key),
         static_cast<std::uint8_t>(velocity));
}

// XMIDI controller 116 opens a loop with count v. The loop remembers the position just after this
// event, so a jump back resumes with the next delay.
void MidiSequencer::controller(Track_Header_T& t, int channel, int c, int v) {
    Channel_State_T& ch = p_.channels[static_cast<std::size_t>(channel)];
    if (xmidi() && c == 116) {
        if (static_cast<int>(loops_.size()) >= kMaxLoops)
            failWith("Number of XMIDI loops too big (>128)");
        loops_.push_back({v, t.position});
        return;
    }
    if (xmidi() && c == 117) {
        // A value below 64 leaves the innermost loop first. The open loop then jumps back while
        // its count is not 0, so its body plays count + 1 times in all; the jump that uses up the
        // count closes it. A loop end without an open loop ends the track.
        if (v < 64 && !loops_.empty())
            loops_.pop_back();
        if (loops_.empty()) {
            t.active = false;
            return;
        }
        Loop& top = loops_.back();
        if (top.count == 0)
            return;
        // The check comes before the jump, so the jump that crosses the limit is still taken.
        if (replayed_ >= kMaxReplayed) {
            loops_.pop_back(); // a runaway nest of loops stops repeating
            return;
        }
        replayed_ += t.position - top.position;
        t.position = top.position;
        if (--top.count == 0)
            loops_.pop_back();
        return;
    }
    switch (c) {
    case 0:
        // Controller 0 sets the bank's upper 7 bits and controller 32 the lower 7: 0 = 1 then 32 =
        // 3 gives 131.
        ch.bank = (ch.bank & 0x7F) | (v << 7);
        break;
    case 32:
        ch.bank = (ch.bank & ~0x7F) | v;
        break;
    case 7:
        ch.volume = v;
        break;
    case 11:
        ch.expression = v;
        break;
    case 121:
        // Controller 121 resets only volume and expression here; it is still sent on below.
        ch.volume = 100;
        ch.expression = 127;
        break;
    default:
        break;
    }
    // Analysis keeps the values above but stops before attenuation, pan and output. Those change
    // only while seeking or playing, and controllers are sent while seeking too.
    if (mode_ == Mode::Analysis)
        return;
    // Volume 100 gives attenuation 27, the value begin starts each channel with.
    if (c == 7)
        ch.attenuation = 127 - v;
    if (c == 10)
        ch.pan = v;
    send(static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(c),
         static_cast<std::uint8_t>(v));
}

void MidiSequencer::program(int channel, int value, double now) {
    Channel_State_T& ch = p_.channels[static_cast<std::size_t>(channel)];
    // Programs on drum channels are not recorded as instruments. A program change is sent only
    // while playing; begin resends the last one after a seek.
    if (mode_ == Mode::Analysis && !ch.drum)
        recordInstrument(ch, value, now, true);
    ch.lastProgram = value;
    if (mode_ == Mode::Playing)
        send(static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(value));
}

void MidiSequencer::systemExclusive(const std::uint8_t* data, std::size_t size, bool withF0) {
    static constexpr std::uint8_t kGsReset[] = {0x41, 0x10, 0x42, 0x12, 0x40,
                                                0x00, 0x7F, 0x00, 0x41, 0xF7};
    static constexpr std::uint8_t kGmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    // data holds the message without its F0 byte, so the pattern is matched from the byte after
    // it.
    const bool rhythm = withF0 && size >= 8 && data[0] == 0x41 && data[1] == 0x10 &&
                        data[2] == 0x42 && data[3] == 0x12 && data[4] == 0x40 &&
                        (data[5] & 0xF0) == 0x10 && data[6] == 0x15;
    if (mode_ == Mode::Analysis) {
        if (!withF0)
            return;
        // The standard is chosen from the first and third bytes. Each matching message overwrites
        // it, so the last match in the song wins.
        if (size >= 3) {
            if (data[0] == 0x41 && data[2] == 0x16)
                p_.standard = midistandard::kMt32;
            else if (data[0] == 0x41 && data[2] == 0x42)
                p_.standard = midistandard::kGs;
            if (data[0] == 0x43 && data[2] == 0x4C)
                p_.standard = midistandard::kXg;
            if (data[0] == 0x7E || data[0] == 0x7F)
                p_.standard = midistandard::kGm;
        }
        if (size == sizeof kGsReset && std::equal(data, data + size, kGsReset))
            p_.gsResetSeen = true;
        if (rhythm) {
            // The low nibble picks the channel: 0 gives 9, 1 to 9 give 0 to 8, and 10 to 15 stay
            // as they are. data[7] non-zero makes that channel a drum channel.
            const int x = data[5] & 0x0F;
            const int channel = x == 0 ? 9 : x <= 9 ? x - 1 : x;
            p_.channels[static_cast<std::size_t>(channel)].drum = data[7] != 0;
        }
        return;
    }
    // While seeking, a kMt32 song sends no system-exclusive messages at all.
    if (p_.standard == midistandard::kMt32 && mode_ == Mode::Seeking)
        return;
    if (!out_)
        return;
    if (withF0 && size == sizeof kGsReset && std::equal(data, data + size, kGsReset))
        gsReset_ = true;
    // The first rhythm message with no kGsReset sent before it is preceded, once, by kGmOn and by
    // kGsReset with its leading F0 restored.
    if (rhythm && !gsReset_) {
        std::uint8_t reset[1 + sizeof kGsReset] = {0xF0};
        std::copy(std::begin(kGsReset), std::end(kGsReset), reset + 1);
        out_->longMessage(kGmOn, sizeof kGmOn);
        out_->longMessage(reset, sizeof reset);
        gsReset_ = true;
    }
    // F0 messages get their status byte back; F7 messages go out as stored, and empty ones are
    // dropped.
    if (withF0) {
        std::vector<std::uint8_t> message(size + 1);
        message[0] = 0xF0;
        std::copy(data, data + size, message.begin() + 1);
        out_->longMessage(message.data(), message.size());
    } else if (size > 0) {
        out_->longMessage(data, size);
    }
}

// Text events 1 to 7 are gathered only during analysis. Tempo reads 3 big-endian bytes of
// microseconds per quarter note. The data is then skipped whatever its type, and 0x2F ends the
// track.
void MidiSequencer::meta(Track_Header_T& t, int type, std::size_t size, double now) {
    if (type >= 1 && type <= 7 && mode_ == Mode::Analysis)
        text(t, type, size);
    if (type == 0x51 && size >= 3) {
        const std::uint8_t* d = p_.bytes.data() + t.offset + t.position;
        setTempo((d[0] << 16) | (d[1] << 8) | d[2], now);
    }
    t.position += size;
    if (type == 0x2F)
        t.active = false;
}

// Splits the text at each CR or LF and trims spaces, tabs and NULs from both ends of each line.
// Each line is converted, and non-empty ones are kept as "type: line". For example "Song", CR, LF,
// "By" gives "Song", then an empty line that is dropped, then "By". The first type 2 line becomes
// the track's author and the first type 3 line its title.
void MidiSequencer::text(Track_Header_T& t, int type, std::size_t size) {
    const auto* d = reinterpret_cast<const char*>(p_.bytes.data() + t.offset + t.position);
    const std::string raw(d, size);
    // The text match sets kMt32 only when nothing has set a standard yet; a later system-exclusive
    // match still overwrites it.
    if (p_.standard == midistandard::kNone && raw.find("MT-32") != std::string::npos)
        p_.standard = midistandard::kMt32;
    std::size_t at = 0;
    while (at <= raw.size()) {
        std::size_t end = raw.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = raw.size();
        std::string line = raw.substr(at, end - at);
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
        while (!line.empty() && blank(line.back()))
            line.pop_back();
        std::size_t lead = 0;
        while (lead < line.size() && blank(line[lead]))
            ++lead;
        line = midiTextToUtf8(line.substr(lead));
        if (!line.empty()) {
            t.texts.push_back(std::to_string(type) + ": " + line);
            if (type == 2 && t.author.empty())
                t.author = line;
            if (type == 3 && t.title.empty())
                t.title = line;
        }
        at = end + 1;
    }
}

// For an SMF, ms per tick is tempo / 1000 / resolution: 500000 at 96 ticks is about 5.21 ms. XMIDI
// uses only its first tempo event and derives the resolution from it. 500000 * 3 / 25000 = 60
// gives 500000 / 1000 / 60, about 8.33 ms per tick. Later XMIDI tempo events are ignored.
void MidiSequencer::setTempo(int tempo, double now) {
    if (tempo == 0)
        failWith("Set Tempo=0");
    const double old = p_.msPerTick;
    double fresh = old;
    if (xmidi()) {
        if (tempoSet_)
            return;
        tempoSet_ = true;
        p_.resolution = std::max(1, static_cast<int>(static_cast<long long>(tempo) * 3 / 25000));
        fresh = tempo / 1000.0 / p_.resolution;
    } else {
        fresh = tempo / 1000.0 / p_.resolution;
    }
    p_.tempo = tempo;
    p_.msPerTick = fresh;
    if (old <= 0 || fresh == old)
        return;
    // The time still to wait for every scheduled event scales with the tempo.
    const double scale = fresh / old;
    // For example, an event 100 ms ahead becomes 200 ms ahead when ms per tick doubles. Pending
    // XMIDI note ends are rescaled the same way.
    for (int i : active_) {
        Track_Header_T& t = p_.tracks[static_cast<std::size_t>(i)];
        if (t.active && t.nextTime > now)
            t.nextTime = now + (t.nextTime - now) * scale;
    }
    if (pendingOffs_ > 0)
        for (Channel_State_T& ch : p_.channels)
            for (double& off : ch.noteOffTime)
                if (off > now)
                    off = now + (off - now) * scale;
}

// Runs every due event of each active track, in track order, each at its own scheduled time, so a
// late call still stamps events with their exact times. A track that ends records that time as its
// durationMs. Ended tracks are removed only after the loop, since erasing inside the range-for
// would break its iteration.
void MidiSequencer::runDue(double now) {
    bool ended = false;
    for (int i : active_) {
        Track_Header_T& t = p_.tracks[static_cast<std::size_t>(i)];
        while (t.active && t.nextTime <= now) {
            const double at = t.nextTime;
            interpret(t, at);
            if (t.active)
                schedule(t);
            if (!t.active) {
                t.durationMs = at;
                ended = true;
            }
        }
    }
    if (ended)
        std::erase_if(active_,
                      [this](int i) { return !p_.tracks[static_cast<std::size_t>(i)].active; });
}

// Returns the earliest of the active tracks' next events and the pending XMIDI note ends. It
// returns nullopt when none is left, which is how analyse knows the song is over.
std::optional<double> MidiSequencer::nextTime() const {
    double next = std::numeric_limits<double>::infinity();
    for (int i : active_) {
        const Track_Header_T& t = p_.tracks[static_cast<std::size_t>(i)];
        if (t.active)
            next = std::min(next, t.nextTime);
    }
    if (pendingOffs_ > 0)
        for (const Channel_State_T& ch : p_.channels)
            for (double off : ch.noteOffTime)
                if (off >= 0)
                    next = std::min(next, off);
    if (next == std::numeric_limits<double>::infinity())
        return std::nullopt;
    return next;
}

// Runs the whole song at once with no output, jumping virtual time straight to each next event.
// The duration is the last event's time, raised to the latest track end and, for XMIDI, to the
// latest note end. A failure stops the analysis and returns its text; channels are marked used
// only on success.
std::string MidiSequencer::analyse() {
    mode_ = Mode::Analysis;
    p_.standard = midistandard::kNone;
    // 500000 is the SMF default tempo, and 500 / resolution is its ms per tick, e.g. 500 / 96 is
    // about 5.21. XMIDI starts with tempo 0 until its tempo event.
    p_.tempo = xmidi() ? 0 : 500000;
    p_.msPerTick = 500.0 / p_.resolution;
    loops_.clear();
    replayed_ = 0;
    tempoSet_ = false;
    lastNoteEnd_ = 0;
    try {
        startTracks();
        double f = 0;
        while (const auto next = nextTime()) {
            f = *next;
            runDue(f);
        }
        p_.duration = f;
        for (int i = p_.firstTrack; i <= p_.lastTrack; ++i)
            p_.duration = std::max(p_.duration, p_.tracks[static_cast<std::size_t>(i)].durationMs);
        if (xmidi())
            p_.duration = std::max(p_.duration, lastNoteEnd_);
    } catch (const Failure& failure) {
        return failure.text;
    }
    for (Channel_State_T& ch : p_.channels)
        ch.used = ch.noteCount > 0;
    return {};
}

double MidiSequencer::begin() {
    mode_ = Mode::Playing;
    p_.tempo = xmidi() ? 0 : 500000;
    // Analysis may have changed the XMIDI resolution at its first tempo event, so it goes back to
    // 60 before playing.
    if (xmidi())
        p_.resolution = 60;
    p_.msPerTick = 500.0 / p_.resolution;
    loops_.clear();
    replayed_ = 0;
    tempoSet_ = false;
    gsReset_ = false;
    pendingOffs_ = 0;
    for (Channel_State_T& ch : p_.channels) {
        ch.noteOn.fill(false);
        ch.noteOffTime.fill(-1);
        ch.sounding = 0;
        ch.pan = 64;
        ch.bank = 0;
        ch.volume = 100;
        ch.expression = 127;
        ch.attenuation = 27;
        ch.lastPitchBend = -1;
        ch.lastProgram = -1;
    }
    double start = 0;
    try {
        startTracks();
        // Seeks only when analysis found a first note later than 500 ms. A first note at 2000 ms
        // gives start 1900, and every event up to 1900 runs in Seeking mode. That mode sends
        // controllers and most system-exclusive messages, but no notes, programs, pitch bends or
        // pressure.
        if (p_.firstNote && p_.firstNoteTime > 500) {
            start = p_.firstNoteTime - 100;
            mode_ = Mode::Seeking;
            while (const auto next = nextTime()) {
                if (*next > start)
                    break;
                runDue(*next);
            }
        }
    } catch (const Failure&) {
        // the analysis read the same events; a failure here leaves the song ended
        for (Track_Header_T& t : p_.tracks)
            t.active = false;
        active_.clear();
    }
    // Seeking withheld pitch bends and program changes, so each channel's last one is sent now.
    if (mode_ == Mode::Seeking) {
        mode_ = Mode::Playing;
        for (int c = 0; c < 16; ++c) {
            const Channel_State_T& ch = p_.channels[static_cast<std::size_t>(c)];
            if (ch.lastPitchBend >= 0)
                send(static_cast<std::uint8_t>(0xE0 | c),
                     static_cast<std::uint8_t>(ch.lastPitchBend & 0x7F),
                     static_cast<std::uint8_t>(ch.lastPitchBend >> 7));
            if (ch.lastProgram >= 0)
                send(static_cast<std::uint8_t>(0xC0 | c),
                     static_cast<std::uint8_t>(ch.lastProgram));
        }
    }
    // The caller gets the time playback resumes from, which is 0 when no seek happened.
    return start;
}

// Ends XMIDI notes whose time has come before running due events, so a note ending as another
// starts is released first. A failure stops every track and returns its text.
std::string MidiSequencer::runUntil(double now) {
    try {
        if (pendingOffs_ > 0)
            for (int c = 0; c < 16; ++c)
                for (int key = 0; key < 128; ++key) {
                    const double off = p_.channels[static_cast<std::size_t>(c)]
                                           .noteOffTime[static_cast<std::size_t>(key)];
                    if (off >= 0 && off <= now)
                        noteOff(c, key, 0);
                }
        runDue(now);
    } catch (const Failure& failure) {
        for (Track_Header_T& t : p_.tracks)
            t.active = false;
        active_.clear();
        return failure.text;
    }
    return {};
}

// Sends controller 120 on all 16 channels and forgets every held note and scheduled end.
void MidiSequencer::silence() {
    for (int c = 0; c < 16; ++c) {
        send(static_cast<std::uint8_t>(0xB0 | c), 120, 0);
        Channel_State_T& ch = p_.channels[static_cast<std::size_t>(c)];
        ch.noteOn.fill(false);
        ch.noteOffTime.fill(-1);
        ch.sounding = 0;
    }
    pendingOffs_ = 0;
}

// ---- loading ----

int countMidiSongs(const std::vector<std::uint8_t>& bytes, std::string* error) {
    // Only the container is parsed; no events are read.
    TMIDIParams p;
    p.bytes = bytes;
    try {
        readFile(p);
    } catch (const Failure& failure) {
        if (error)
            *error = failure.text;
        return -1;
    }
    return songCount(p);
}

// The song index matters only for format 2 and XMIDI, where a negative index means 0. Channel 9 is
// a drum channel before analysis starts, and rhythm system-exclusive messages may change that.
std::unique_ptr<TMIDIParams> loadMidi(std::vector<std::uint8_t> bytes, int song,
                                      std::string* error) {
    auto p = std::make_unique<TMIDIParams>();
    p->bytes = std::move(bytes);
    try {
        readFile(*p);
    } catch (const Failure& failure) {
        if (error)
            *error = failure.text;
        return nullptr;
    }
    if (p->format == 2 || p->format < 0) {
        const int index = std::max(song, 0);
        if (index >= p->trackCount) {
            if (error)
                *error = "Track out of range";
            return nullptr;
        }
        p->firstTrack = p->lastTrack = index;
    } else {
        p->firstTrack = 0;
        p->lastTrack = p->trackCount - 1;
    }
    p->channels[9].drum = true;
    MidiSequencer analysis(*p, nullptr);
    if (std::string failure = analysis.analyse(); !failure.empty()) {
        if (error)
            *error = std::move(failure);
        return nullptr;
    }
    return p;
}

// Author and title come from the first track of the range only. The text lines of every track in
// the range are joined in track order.
MidiTexts midiTexts(const TMIDIParams& p) {
    MidiTexts texts;
    const Track_Header_T& first = p.tracks[static_cast<std::size_t>(p.firstTrack)];
    texts.author = first.author;
    texts.title = first.title;
    for (int i = p.firstTrack; i <= p.lastTrack; ++i) {
        const auto& lines = p.tracks[static_cast<std::size_t>(i)].texts;
        texts.texts.insert(texts.texts.end(), lines.begin(), lines.end());
    }
    return texts;
}

} // namespace telmira::player
