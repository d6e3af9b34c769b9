// Small MIDI files built by hand: Standard MIDI File tracks event by event, and the containers
// around them (RIFF RMID, XMIDI directories).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telmira::player::test {

using Bytes = std::vector<std::uint8_t>;

// The events of one track, each after its delta time. XMIDI tracks use XMIDI's delta form and
// note-ons with their duration.
class TrackBuilder {
public:
    explicit TrackBuilder(bool xmidi = false) : xmidi_(xmidi) {}
    // Ticks before the next event.
    TrackBuilder& wait(std::uint32_t ticks);
    // Any event's bytes (status included or left to running status).
    TrackBuilder& raw(const Bytes& bytes);
    TrackBuilder& noteOn(int channel, int key, int velocity, std::uint32_t duration = 0);
    TrackBuilder& noteOff(int channel, int key);
    TrackBuilder& program(int channel, int program);
    TrackBuilder& controller(int channel, int c, int v);
    TrackBuilder& tempo(std::uint32_t microsecondsPerQuarter);
    TrackBuilder& text(int type, const std::string& text);
    TrackBuilder& sysex(const Bytes& data); // the bytes after 0xF0, 0xF7 included
    TrackBuilder& end();
    const Bytes& bytes() const { return bytes_; }

private:
    void delta();
    bool xmidi_;
    std::uint32_t pending_ = 0;
    Bytes bytes_;
};

Bytes vlq(std::uint32_t value);
// A Standard MIDI File: header and one MTrk chunk per track.
Bytes smf(int format, int division, const std::vector<TrackBuilder>& tracks);
// The file inside a RIFF RMID form.
Bytes rmid(const Bytes& smfBytes);
// An XMIDI directory (FORM XDIR with INFO, then CAT XMID) with one song per track.
Bytes xmidi(const std::vector<TrackBuilder>& songs);
// A chunk: four-letter id, big-endian length, data and (IFF, not SMF) even padding.
Bytes chunk(const std::string& id, const Bytes& data, bool pad = true);

} // namespace telmira::player::test
