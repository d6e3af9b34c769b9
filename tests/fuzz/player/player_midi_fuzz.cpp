// Reads any bytes as a MIDI file: counts its songs, loads and analyses each of the first few, and
// plays what loads through the sequencer to its end into an output that checks every message.
#include "player/midifile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace telmira::player;

struct CheckingOut : MidiOut {
    void shortMessage(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
        if (status < 0x80 || status >= 0xF0 || d1 > 127 || d2 > 127)
            __builtin_trap();
    }
    void longMessage(const std::uint8_t* data, std::size_t size) override {
        if (size == 0 || !data)
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::string error;
    const int songs = countMidiSongs(bytes, &error);
    for (int song = 0; song < std::min(songs, 3); ++song) {
        auto params = loadMidi(bytes, song, &error);
        if (!params)
            continue;
        (void)midiTexts(*params);
        CheckingOut out;
        MidiSequencer sequencer(*params, &out);
        sequencer.begin();
        double last = 0;
        while (const auto next = sequencer.nextTime()) {
            if (*next < last)
                __builtin_trap(); // the clock never runs backwards
            last = *next;
            if (!sequencer.runUntil(*next).empty())
                break;
        }
        sequencer.silence();
    }
    return 0;
}
