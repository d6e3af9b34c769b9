// The 64 KB memory a playing routine reads its module from, and the registers it writes each
// frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace telmira::player {

// A 64 KB image, cleared before loading, with the module's bytes at [begin, end). Addresses are
// 16 bits wide and wrap, so no read leaves the image; the playing routines also ask holds()
// before following their programs, so that a module pointing past its own bytes is caught.
struct ModuleMemory {
    std::array<std::uint8_t, 0x10000> image{};
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    // Clears the image and places as many of `bytes` as fit below 64 KB at `address`.
    void load(std::span<const std::uint8_t> bytes, std::uint16_t address) {
        image.fill(0);
        const std::size_t room = image.size() - address;
        const std::size_t count = bytes.size() < room ? bytes.size() : room;
        for (std::size_t i = 0; i < count; ++i)
            image[address + i] = bytes[i];
        begin = address;
        end = address + std::uint32_t(count);
    }
    bool holds(std::uint32_t address) const { return address >= begin && address < end; }
    std::uint8_t at(std::uint32_t address) const { return image[address & 0xFFFF]; }
    std::uint16_t word(std::uint32_t address) const {
        return std::uint16_t(at(address) | at(address + 1) << 8);
    }
};

// The registers R0..R13 as a playing routine leaves them after one frame; R13 counts only when
// the frame wrote the envelope shape (writing it restarts the envelope).
struct AyRegisterFrame {
    std::array<std::uint8_t, 14> r{};
    bool shapeWritten = false;
};

// The length of one pass through a song, in player frames.
struct AyTiming {
    std::uint32_t frames = 0;
    std::int32_t loopFrame = -1; // frames before the part that repeats starts; -1 none
};

} // namespace telmira::player
