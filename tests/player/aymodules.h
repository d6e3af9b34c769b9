// Small PT3 and FXM modules built in the tests, and a WAV writer for rendered sound.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace telmira::player::test {

// A Pro Tracker 3 module: every sample number selects `sample`, every ornament number
// `ornament`.
struct Pt3Fixture {
    char version = '6';
    std::uint8_t toneTable = 0;
    std::uint8_t delay = 1;
    std::uint8_t loop = 0;
    std::string title = "Fixture";
    std::string author = "Tests";
    // Per pattern the bytes of channels A, B and C.
    std::vector<std::array<std::vector<std::uint8_t>, 3>> patterns;
    std::vector<std::uint8_t> positions{0};
    // Sample lines: b0, b1, tone low, tone high. The default sounds the tone at amplitude 15.
    std::vector<std::array<std::uint8_t, 4>> sample{{0x00, 0x8F, 0, 0}};
    std::uint8_t sampleLoop = 0;
    std::vector<std::int8_t> ornament{0};

    std::vector<std::uint8_t> bytes() const;
};

// An FXM module loaded at `address`: the three channel programs follow the pointer words, each
// written with `Program` helpers that know the final addresses.
struct FxmFixture {
    std::uint16_t address = 0x8000;
    // Channel programs; a 16-bit operand is written as a label: kLabel followed by the index
    // of the label (see label()).
    std::array<std::vector<int>, 3> programs;
    // Extra blocks (samples, ornaments, subroutines), each addressable through its label.
    std::vector<std::vector<int>> blocks;

    // The operand that stands for label `n`: n < 3 are the channel programs, 3 + i block i.
    static int label(int n) { return kLabel - n; }
    static constexpr int kLabel = -1000;

    std::vector<std::uint8_t> bytes() const;
};

// 16-bit PCM, interleaved, into a WAV file with the plain 44-byte header.
void writeWav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples, int rate,
              int channels);

} // namespace telmira::player::test
