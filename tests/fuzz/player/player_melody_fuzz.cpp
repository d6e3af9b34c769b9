// Reads any bytes as a compiled melody file and renders what loads: a bounded stretch with loop
// on, to the end (or the bound) without loop, and in measuring mode.
#include "player/melodysynth.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// About ten seconds of sound: enough to pass every event of a small song several times.
constexpr std::size_t kLongestRender = 100000;

void renderSome(telmira::player::MelodySynth& synth) {
    std::vector<std::uint8_t> buffer(2083);
    std::size_t total = 0;
    while (!synth.ended() && total < kLongestRender) {
        const std::size_t n = synth.Render(buffer.data(), buffer.size());
        if (n > buffer.size() || (n < buffer.size() && !synth.ended()))
            __builtin_trap(); // a short buffer means the song has ended
        total += n;
    }
    if (synth.ended() && synth.Render(buffer.data(), buffer.size()) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using telmira::player::MelodySynth;
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::string error;
    if (auto looping = MelodySynth::create(bytes, &error))
        renderSome(*looping);
    if (auto once = MelodySynth::create(bytes, &error)) {
        once->setLoop(false);
        renderSome(*once);
    }
    if (auto measuring = MelodySynth::create(bytes, &error)) {
        measuring->setMeasuring(true);
        renderSome(*measuring);
    }
    return 0;
}
