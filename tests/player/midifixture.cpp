/*
 * Builds byte images of MIDI files for tests: TrackBuilder appends one track's events, each
 * preceded by the delta time gathered by wait, and the free functions wrap finished tracks in
 * containers. smf writes an MThd header and one unpadded MTrk chunk per track, rmid puts such a
 * file in a RIFF RMID form with little-endian lengths, and xmidi nests each track as a song's EVNT
 * chunk under an XDIR directory and a CAT XMID. Waits collect in pending_ until the next event
 * writes them, so a trailing wait with no event after it writes nothing.
 */
#include "tests/player/midifixture.h"

namespace telmira::player::test {

namespace {

void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Most significant byte first, e.g. 6 gives 00 00 00 06.
void be32(Bytes& to, std::uint32_t v) {
    append(to, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// Only the characters, with no length or terminator, as chunk and form ids need.
void id(Bytes& to, const std::string& name) {
    to.insert(to.end(), name.begin(), name.end());
}

} // namespace

// Seven bits per byte, most significant group first, and the high bit set on every byte but the
// last. For 200 the low group 0x48 is written first, then 1 is left and 0x81 goes in front, giving
// 81 48; 0 gives the single byte 00.
Bytes vlq(std::uint32_t value) {
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

// Waits add up, so wait(100).wait(20) puts a delta of 120 before the next event.
TrackBuilder& TrackBuilder::wait(std::uint32_t ticks) {
    pending_ += ticks;
    return *this;
}

// XMIDI deltas are a run of bytes each at most 127 that sum to the wait, e.g. 300 gives 127 127
// 46, and a zero wait writes nothing there; SMF always writes a VLQ, so zero gives 00. Clearing
// pending_ keeps the next event's delta from counting this wait again.
void TrackBuilder::delta() {
    if (xmidi_) {
        for (; pending_ > 127; pending_ -= 127)
            bytes_.push_back(127);
        if (pending_ > 0)
            bytes_.push_back(static_cast<std::uint8_t>(pending_));
    } else {
        append(bytes_, vlq(pending_));
    }
    pending_ = 0;
}

TrackBuilder& TrackBuilder::raw(const Bytes& bytes) {
    delta();
    append(bytes_, bytes);
    return *this;
}

TrackBuilder& TrackBuilder::noteOn(int channel, int key, int velocity, std::uint32_t duration) {
    // The channel goes into the low nibble of the status byte, so it must be 0 to 15.
    raw({static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
         static_cast<std::uint8_t>(velocity)});
    // An XMIDI note-on carries its duration as a VLQ after the velocity. SMF tracks never write
    // the duration.
    if (xmidi_)
        append(bytes_, vlq(duration));
    return *this;
}

TrackBuilder& TrackBuilder::noteOff(int channel, int key) {
    // Release velocity is fixed at 64.
    return raw({static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 64});
}

TrackBuilder& TrackBuilder::program(int channel, int program) {
    return raw({static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program)});
}

TrackBuilder& TrackBuilder::controller(int channel, int c, int v) {
    return raw({static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(c),
                static_cast<std::uint8_t>(v)});
}

TrackBuilder& TrackBuilder::tempo(std::uint32_t us) {
    // Set Tempo meta event, FF 51 03 then the microseconds per quarter as three big-endian bytes;
    // 500000 is 0x07A120 and gives 07 A1 20.
    return raw({0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
}

TrackBuilder& TrackBuilder::text(int type, const std::string& text) {
    delta();
    bytes_.push_back(0xFF);
    bytes_.push_back(static_cast<std::uint8_t>(type));
    // Meta event layout: FF, the meta type, a VLQ length, then the text bytes unchanged.
    append(bytes_, vlq(static_cast<std::uint32_t>(text.size())));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

TrackBuilder& TrackBuilder::sysex(const Bytes& data) {
    delta();
    // The length VLQ counts every byte after it, so the caller's data must already end in F7.
    bytes_.push_back(0xF0);
    append(bytes_, vlq(static_cast<std::uint32_t>(data.size())));
    append(bytes_, data);
    return *this;
}

TrackBuilder& TrackBuilder::end() {
    return raw({0xFF, 0x2F, 0x00});
}

// With pad set, odd-length data gets one zero byte that the length does not count; SMF chunks pass
// false.
Bytes chunk(const std::string& name, const Bytes& data, bool pad) {
    Bytes out;
    id(out, name);
    be32(out, static_cast<std::uint32_t>(data.size()));
    append(out, data);
    if (pad && (data.size() & 1))
        out.push_back(0);
    return out;
}

Bytes smf(int format, int division, const std::vector<TrackBuilder>& tracks) {
    Bytes header;
    const auto n = tracks.size();
    // Three big-endian 16-bit fields: format, track count and ticks per quarter, e.g. format 2,
    // two tracks and 480 give 00 02 00 02 01 E0.
    append(header, {0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(n >> 8),
                    static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(division >> 8),
                    static_cast<std::uint8_t>(division)});
    Bytes out = chunk("MThd", header, false);
    for (const TrackBuilder& t : tracks)
        append(out, chunk("MTrk", t.bytes(), false));
    return out;
}

Bytes rmid(const Bytes& smfBytes) {
    Bytes form;
    id(form, "RMID");
    // chunk writes its length big-endian and pads odd data, so bytes 4 to 7 are rewritten
    // little-endian below while the pad byte stays.
    Bytes data = chunk("data", smfBytes);
    // RIFF lengths are little-endian
    const auto n = static_cast<std::uint32_t>(smfBytes.size());
    data[4] = static_cast<std::uint8_t>(n);
    data[5] = static_cast<std::uint8_t>(n >> 8);
    data[6] = static_cast<std::uint8_t>(n >> 16);
    data[7] = static_cast<std::uint8_t>(n >> 24);
    append(form, data);
    Bytes out;
    id(out, "RIFF");
    // The RIFF size counts the RMID type id and the whole data chunk, pad byte included.
    const auto size = static_cast<std::uint32_t>(form.size());
    append(out, {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                 static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)});
    append(out, form);
    return out;
}

Bytes xmidi(const std::vector<TrackBuilder>& songs) {
    Bytes dir;
    id(dir, "XDIR");
    // INFO holds the song count as a little-endian 16-bit number whose high byte is always zero,
    // e.g. two songs give 02 00.
    append(dir, chunk("INFO", {static_cast<std::uint8_t>(songs.size()), 0}));
    Bytes cat;
    id(cat, "XMID");
    for (const TrackBuilder& song : songs) {
        Bytes form;
        id(form, "XMID");
        // Each song is a FORM XMID with a two-byte TIMB chunk ahead of its EVNT events.
        append(form, chunk("TIMB", {0, 0}));
        append(form, chunk("EVNT", song.bytes()));
        append(cat, chunk("FORM", form));
    }
    Bytes out = chunk("FORM", dir);
    append(out, chunk("CAT ", cat));
    return out;
}

} // namespace telmira::player::test
