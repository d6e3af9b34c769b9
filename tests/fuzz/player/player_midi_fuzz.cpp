// Reads any bytes as a MIDI file: counts its songs, loads and analyses each of the first few, and
// plays what loads through the sequencer into an output that checks every message: to its end,
// or for a bounded number of steps (a few hundred bytes of XMIDI loops can replay megabytes of
// events, which the player takes in real time but would hold the fuzzer for minutes).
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
        int steps = 0;
        constexpr int kMaxSteps = 20000;
        while (const auto next = sequencer.nextTime()) {
            if (++steps > kMaxSteps)
                break;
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
