// Software model of the AY sound chip: three tone generators, the 17-bit noise generator, the
// envelope, the mixer with its level tables and panning, the 33-tap low-pass filter and the
// resampling to the output format. One plain struct owned by the caller; the functions below
// work on it. Register setters mask values to the register's width.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace telmira::player {

inline constexpr int kAyFilterTaps = 33;

struct AyChip {
    // Output set-up (ayConfigure).
    std::uint32_t clock = 1773400;
    int sampleRate = 44100;
    int bits = 16;
    int channels = 2;
    std::uint32_t ticksPerSample = 0; // 16.16 fixed point
    bool filtered = false;
    std::array<std::int64_t, kAyFilterTaps> taps{};
    // stepResponse[k] = taps[0] + ... + taps[k]
    std::array<std::int64_t, kAyFilterTaps> stepResponse{};
    // Panning weights 0..255: [channel][left, right].
    std::array<std::array<int, 2>, 3> pan{{{255, 13}, {170, 170}, {13, 255}}};
    // [channel][side][level]: side 0 only in mono.
    std::array<std::array<std::array<std::int32_t, 32>, 2>, 3> levels{};

    // Registers.
    std::array<std::uint16_t, 3> tonePeriod{};
    std::uint8_t noisePeriod = 0;
    std::uint8_t mixer = 0;
    std::array<std::uint8_t, 3> amplitude{};
    std::uint16_t envelopePeriod = 0;
    std::uint8_t envelopeShape = 0;

    // Generators.
    std::array<std::uint32_t, 3> toneCounter{};
    std::array<std::uint8_t, 3> toneBit{};
    std::uint32_t noiseCounter = 0;
    std::uint32_t noiseShift = 0xFFFF;
    std::uint32_t envelopeCounter = 0;
    int envelopeLevel = 32;
    bool envelopeRunning = true;
    bool envelopeUp = false;

    // Mixer output of the latest tick, per side, and the filter's view of it.
    std::array<std::int32_t, 2> mix{};
    std::array<std::int32_t, 2> lastOutput{};
    std::uint64_t tick = 0;
    // Per-tick form: the last 33 inputs per side.
    std::array<std::array<std::int32_t, kAyFilterTaps>, 2> history{};
    int historyPos = 0;
    // Fast form: the input as it stood 32 ticks ago (settled) and the changes since, oldest
    // first, each with its tick and its step per side.
    std::array<std::int32_t, 2> settled{};
    std::array<std::uint64_t, 64> changeTick{};
    std::array<std::array<std::int32_t, 64>, 2> changeStep{};
    unsigned changeFirst = 0;
    unsigned changeCount = 0;
    bool mixDirty = true;
    // Which generators can change the output under the current registers.
    std::array<bool, 3> toneAudible{};
    bool noiseAudible = false;
    bool envelopeAudible = false;

    // The output sample being summed.
    std::array<std::int64_t, 2> sampleSum{};
    std::uint32_t sampleTicks = 0;
    std::uint32_t sampleTicksLeft = 0;
    std::uint32_t sampleFraction = 0;
};

// Sets the output format and clock, builds the level tables and the filter, and resets the chip.
// Sample rates above clock / 8 are taken unfiltered.
void ayConfigure(AyChip& chip, std::uint32_t clock, int sampleRate, int bits, int channels);
// Panning weights 0..255 of one channel (0..2); rebuilds the level tables.
void aySetPanning(AyChip& chip, int channel, int left, int right);
// Clears the registers, sets envelope shape 0 and resets the generators, filter and sample sums.
void ayReset(AyChip& chip);

void aySetTone(AyChip& chip, int channel, int period); // 12 bits
void aySetNoise(AyChip& chip, int period);             // 5 bits
void aySetMixer(AyChip& chip, int mixer);              // 6 bits: tone off A B C, noise off A B C
void aySetAmplitude(AyChip& chip, int channel, int value); // 5 bits: level, bit 4 envelope
void aySetEnvelope(AyChip& chip, int period);              // 16 bits
void aySetEnvelopeShape(AyChip& chip, int shape);          // 4 bits; restarts the envelope
// Register 0..13 with its value, as the chip's own register file takes it.
void ayWriteRegister(AyChip& chip, int reg, int value);

// Bytes of one output sample frame.
inline std::size_t ayFrameBytes(const AyChip& chip) {
    return std::size_t(chip.channels * chip.bits / 8);
}

// Runs at most `ticks` chip ticks and writes every completed output sample at `out`, advancing
// it. Stops early, at a sample boundary, when less than one sample frame of room is left before
// `end`. Returns the ticks run. ayRun evaluates the filter only where its output can differ
// from the previous tick's; ayRunPerTick runs every stage on every tick. Both give the same
// samples.
std::uint32_t ayRun(AyChip& chip, std::uint32_t ticks, std::uint8_t*& out, const std::uint8_t* end);
std::uint32_t ayRunPerTick(AyChip& chip, std::uint32_t ticks, std::uint8_t*& out,
                           const std::uint8_t* end);

} // namespace telmira::player
