// The compiled melody file as the preview synthesizer reads it: the instrument entries, the
// sample area and the packed song that follows them.
//
// Layout (little-endian): the 32-bit offset H of the song; 13-byte instrument entries from
// offset 4 (flags, sustain, V->A, attack, K->D, decay, release, origin note, sample bank byte,
// 32-bit file offset of the entry's wave); the sample area from the first entry's wave offset up
// to H; the packed song from H.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace telmira::player {

// One instrument entry with its wave located and checked inside the sample area.
struct MelodyInstrument {
    // False for an entry whose wave the file does not hold (offset 0: no song plays it); a
    // note-on that names such an instrument ends the song.
    bool usable = false;
    bool fixedPitch = false;               // flags bit 0x08 clear: short terminator, no resampling
    bool keyToDecayNegative = false;       // flags bit 0x20
    bool velocityToAttackNegative = false; // flags bit 0x10
    std::uint8_t sustain = 0;
    std::uint8_t velocityToAttack = 0;
    std::uint8_t attack = 0;
    std::uint8_t keyToDecay = 0;
    std::uint8_t decay = 0;
    std::uint8_t release = 0;
    std::uint8_t originNote = 0;
    std::uint32_t sampleOffset = 0; // into the sample area
    std::uint32_t length = 0;       // stored samples before the terminator
    // 0: the wave does not loop. Fixed-pitch waves: the backward jump in samples (negative);
    // other waves: the 8.8 fixed-point backward distance of the long terminator (negative).
    std::int32_t loop = 0;
};

struct MelodyFile {
    std::vector<MelodyInstrument> instruments;
    std::vector<std::uint8_t> samples; // the sample area
    std::vector<std::uint8_t> song;    // from the song offset to the end of the file
};

// The 16 bytes that open a long terminator; the 24-bit loop value follows them.
inline constexpr std::uint8_t kLongTerminatorMarker[16] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09};

// Reads the file; nothing (and the reason in `error`) when a header value, an entry or a wave's
// terminator does not fit the file. The song itself is checked when it is decoded.
std::optional<MelodyFile> readMelodyFile(std::span<const std::uint8_t> bytes, std::string* error);

} // namespace telmira::player
