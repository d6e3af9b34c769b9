// The Pro Tracker 3 playing routine: reads the module's patterns, samples and ornaments from
// module memory and computes the chip's registers once per frame.
#pragma once

#include "player/modulememory.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace telmira::player {

using Pt3ToneTable = std::array<std::uint16_t, 96>;

// The module as loaded: its memory and the constants its header fixes.
struct Pt3Module {
    ModuleMemory memory;
    int version = 6;                     // byte 13 when a digit, else 6
    const Pt3ToneTable* tones = nullptr; // chosen by byte 99 and the version
    bool proportionalVolume = true;      // version 5 on: round(volume * amplitude / 15)
    int positions = 0;                   // byte 101
    int loopPosition = 0;                // byte 102
};

struct Pt3Channel {
    std::uint16_t pattern = 0;  // read address
    bool stopped = false;       // its pattern ran past the module: silent until the next position
    std::uint16_t ornament = 0; // data address
    std::uint8_t ornamentLoop = 0;
    std::uint8_t ornamentLength = 0;
    std::uint8_t ornamentPosition = 0;
    std::uint16_t sample = 0; // data address
    std::uint8_t sampleLoop = 0;
    std::uint8_t sampleLength = 0;
    std::uint8_t samplePosition = 0;
    int note = 0;
    int slideToNote = 0;
    int volume = 15;
    // A channel whose patterns never set the rows to skip (0xB1) reads a row on every row.
    std::uint8_t rowsToSkip = 1;
    std::uint8_t skipCounter = 1;
    bool soundOn = false;
    bool envelopeOn = false;
    std::uint16_t toneAccumulator = 0;
    int amplitudeSlide = 0;
    int noiseAccumulator = 0;
    int envelopeAccumulator = 0;
    int glissDelay = 0;
    int glissCounter = 0;
    int glissStep = 0;
    int slide = 0; // accumulated tone slide
    int portamentoDelta = 0;
    bool simpleGliss = false;
    int vibratoOn = 0;
    int vibratoOff = 0;
    int vibratoCounter = 0;
    std::uint16_t tone = 0;
    std::uint8_t amplitude = 0;
};

struct Pt3State {
    int position = 0;
    std::uint8_t delay = 1;
    std::uint8_t delayCounter = 1;
    int noiseBase = 0;
    int noiseOffset = 0;
    std::uint16_t envelopeBase = 0;
    int envelopeSlideDelay = 0;
    int envelopeSlideCounter = 0;
    int envelopeSlideStep = 0;
    int envelopeSlide = 0;
    std::uint32_t frame = 0;
    // Set when the position list wraps to the loop position (one pass is over).
    bool wrapped = false;
    std::array<Pt3Channel, 3> channels{};
};

// Loads a module into memory at address 0. Fails on a module too short for its header and
// position list, or without positions.
bool pt3Load(Pt3Module& module, std::span<const std::uint8_t> bytes, std::string* error);
void pt3Init(const Pt3Module& module, Pt3State& state);
// One player frame. Returns false when the song cannot go on: channel A's pattern runs past the
// module's bytes.
bool pt3Frame(const Pt3Module& module, Pt3State& state, AyRegisterFrame& registers);

// Walks the song once (the playing routine without its sound) and counts its frames.
AyTiming pt3Timing(const Pt3Module& module);

// The 32-byte texts of the header, trailing blanks and NULs removed, Windows-1251 as UTF-8.
std::string pt3Title(std::span<const std::uint8_t> bytes);
std::string pt3Author(std::span<const std::uint8_t> bytes);

// The tone table a module byte 99 value and version select, and the volume table entry.
const Pt3ToneTable& pt3ToneTable(int tableByte, int version);
int pt3Volume(bool proportional, int volume, int amplitude);

} // namespace telmira::player
