// The FXM playing routine: three channel programs with calls, loops and transpositions, each
// note shaped by an amplitude sample and an ornament, run once per frame.
#pragma once

#include "player/modulememory.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace telmira::player {

inline constexpr std::size_t kFxmStackDepth = 128;

struct FxmModule {
    ModuleMemory memory;
    std::uint16_t loadAddress = 0;
};

struct FxmChannel {
    std::uint16_t program = 0;
    // The program ran past the module, called too deep or took more off its stack than it put
    // on: the channel is silent from then on.
    bool stopped = false;
    std::uint16_t sample = 0;
    std::uint16_t sampleStart = 0;
    std::uint16_t ornament = 0;
    std::uint16_t ornamentStart = 0;
    std::uint16_t tone = 0;
    std::uint8_t mixer = 8;
    std::uint8_t note = 0;
    std::uint8_t amplitude = 0;
    std::uint8_t transposition = 0;
    std::uint8_t duration = 1;
    std::uint8_t sampleSteps = 0;
    bool noteSteps = false; // ornament steps notes (else tones)
    bool hold = false;
    bool pendingHold = false;
    std::uint8_t output = 0; // amplitude register
    // FXM_Stek: return addresses, loop counts and addresses, saved transpositions.
    std::array<std::uint16_t, kFxmStackDepth> stack{};
    std::uint32_t depth = 0;
};

struct FxmState {
    std::array<FxmChannel, 3> channels{};
    std::uint8_t noise = 0;
    std::uint8_t noiseMask = 31;
};

// Loads an FXM file ("FXSM", load address word, data): the bytes from offset 6 go to the load
// address. Fails on a file without the signature or too short for the three program words.
bool fxmLoad(FxmModule& module, std::span<const std::uint8_t> bytes, std::string* error);
void fxmInit(const FxmModule& module, FxmState& state);
// One player frame. Returns false once every channel has stopped.
bool fxmFrame(const FxmModule& module, FxmState& state, AyRegisterFrame& registers);

// The song's length: the frames until the three programs come back to a state they were in
// before (one common loop); 15000 when no loop shows within 180000 frames.
AyTiming fxmTiming(const FxmModule& module);

// Period of a note; notes from 83 up use entry 83.
std::uint16_t fxmTone(unsigned note);

} // namespace telmira::player
