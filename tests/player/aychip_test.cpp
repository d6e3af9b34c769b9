/*
 * Tests the chip emulator by configuring it with a clock, a sample rate, sample bits and a channel
 * count, then running ticks and reading its state and output bytes. Envelope shapes, tone and
 * noise periods and the noise register are checked step by step through the per-tick runner. Level
 * tables and output checks cover the set-ups in kFormats. Buffer limits, sample timing and the
 * fast ayRun are checked against a single long run or against the per-tick form, tick for tick.
 */
#include "player/aychip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace telmira::player {
namespace {

// One output set-up: the chip clock in Hz, the sample rate, bits per sample and the channel count.
struct Format {
    std::uint32_t clock;
    int rate;
    int bits;
    int channels;
};

// Full quality, phone, 16-bit mono and a rate above clock / 8 (no filter).
const Format kFormats[] = {
    {1773400, 44100, 16, 2},
    {1777778, 31250, 8, 1},
    {1773400, 22050, 16, 1},
    {1773400, 299999, 8, 2},
};

AyChip configured(const Format& f) {
    AyChip chip;
    ayConfigure(chip, f.clock, f.rate, f.bits, f.channels);
    return chip;
}

// Runs `ticks` ticks one at a time through the per-tick form and returns what it wrote.
std::vector<std::uint8_t> runTicks(AyChip& chip, std::uint32_t ticks) {
    // Room for eight bytes a tick plus 64 more. The runner advances p past what it wrote and must
    // run every tick asked of it.
    std::vector<std::uint8_t> out(ticks * 8 + 64);
    std::uint8_t* p = out.data();
    EXPECT_EQ(ayRunPerTick(chip, ticks, p, out.data() + out.size()), ticks);
    out.resize(std::size_t(p - out.data()));
    return out;
}

// Envelope levels after each of the first steps, with the envelope stepping every tick.
std::vector<int> envelopeLevels(int shape, int steps) {
    // The full-quality set-up, with the level read after every single tick.
    AyChip chip = configured(kFormats[0]);
    aySetEnvelope(chip, 1);
    aySetEnvelopeShape(chip, shape);
    std::vector<int> levels;
    for (int i = 0; i < steps; ++i) {
        runTicks(chip, 1);
        levels.push_back(chip.envelopeLevel);
    }
    return levels;
}

std::vector<int> ramp(int from, int to) {
    std::vector<int> v;
    // Inclusive in either direction, so ramp(31, 0) is the 32 values from 31 down to 0.
    for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
        v.push_back(i);
    return v;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(AyEnvelope, EveryShapeStepsAsItsTableSays) {
    const std::vector<int> down = ramp(31, 0);
    const std::vector<int> up = ramp(0, 31);
    struct Case {
        int shape;
        std::vector<int> levels;
    };
    // Shapes 0 and 9 fall once and hold 0, while 4 and 15 rise once and then drop to 0. Shapes 8
    // and 12 repeat the same ramp, 10 and 14 alternate direction, and 11 and 13 ramp once and then
    // hold 31.
    const Case cases[] = {
        {0, concat({down, {0, 0, 0}})},      {9, concat({down, {0, 0, 0}})},
        {4, concat({up, {0, 0, 0}})},        {15, concat({up, {0, 0, 0}})},
        {8, concat({down, down, {31}})},     {12, concat({up, up, {0}})},
        {10, concat({down, up, down, {0}})}, {14, concat({up, down, up, {31}})},
        {11, concat({down, {31, 31, 31}})},  {13, concat({up, {31, 31, 31}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        EXPECT_EQ(envelopeLevels(c.shape, int(c.levels.size())), c.levels);
    }
}

TEST(AyGenerators, SmallestPeriodsStepEveryTickOrEverySecondTick) {
    // Periods 0 and 1 behave alike: over 20 ticks the tone bit flips on all 20 and the noise
    // register shifts on every second tick, 10 times.
    for (int period : {0, 1}) {
        AyChip chip = configured(kFormats[0]);
        aySetTone(chip, 0, period);
        aySetNoise(chip, period);
        int flips = 0;
        int shifts = 0;
        for (int i = 0; i < 20; ++i) {
            const auto bit = chip.toneBit[0];
            const auto noise = chip.noiseShift;
            runTicks(chip, 1);
            flips += chip.toneBit[0] != bit;
            shifts += chip.noiseShift != noise;
        }
        EXPECT_EQ(flips, 20) << period;
        EXPECT_EQ(shifts, 10) << period;
    }
    AyChip chip = configured(kFormats[0]);
    // Noise period 5 shifts every 10 ticks, so 1000 ticks give the 100 shifts modelled below.
    aySetNoise(chip, 5);
    runTicks(chip, 1000);
    // 0xFFFF shifted 100 times through the 17-bit register, the fed-back bits in bit 0.
    std::uint32_t x = 0xFFFF;
    for (int i = 0; i < 100; ++i)
        x = (((x << 1) & 0x1FFFF) | 1) ^ (((x >> 16) ^ (x >> 13)) & 1);
    EXPECT_EQ(chip.noiseShift, x);
}

TEST(AyLevels, TablesFollowPanningAndLeaveHeadroom) {
    AyChip full = configured(kFormats[0]);
    // 8355585 div 438 = 19076; 19076 * 230 / 255 = 17205.8.
    EXPECT_EQ(full.levels[0][0][31], 17206);
    // Tables are indexed by channel, side and level from 0 to 31. Channel 0 is loudest on the
    // left, channel 2 equally loud on the right, and channel 1 even on both sides.
    EXPECT_EQ(full.levels[2][1][31], 17206);
    EXPECT_EQ(full.levels[1][0][31], full.levels[1][1][31]);
    EXPECT_LT(full.levels[0][1][31], full.levels[0][0][31] / 10);
    // Table level 1 is silent.
    EXPECT_EQ(full.levels[0][0][1], 0);
    // In every set-up, the three channels at full level sum to at most the format's peak, 127 for
    // 8-bit and 32767 for 16-bit, and to more than 80% of it.
    for (const auto& f : kFormats) {
        const AyChip chip = configured(f);
        const int limit = f.bits == 8 ? 127 : 32767;
        for (int side = 0; side < f.channels; ++side) {
            const int sum =
                chip.levels[0][side][31] + chip.levels[1][side][31] + chip.levels[2][side][31];
            EXPECT_LE(sum, limit);
            EXPECT_GT(sum, limit * 8 / 10);
        }
    }
}

TEST(AyOutput, SilenceAndSteadyLevelsLandWhereTheFormatPutsThem) {
    AyChip phone = configured(kFormats[1]);
    // The 8-bit mono set-up idles at byte 128 for silence.
    for (std::uint8_t b : runTicks(phone, 2000))
        ASSERT_EQ(b, 128);

    // All three channels steady at level 15 (tone and noise off): after the filter has
    // settled, left and right are the sums of the three channels' table entries.
    AyChip full = configured(kFormats[0]);
    // Amplitude 15 lands on table entry 31, which is why the expected value sums the three
    // level-31 entries.
    aySetMixer(full, 0x3F);
    for (int ch = 0; ch < 3; ++ch)
        aySetAmplitude(full, ch, 15);
    const auto out = runTicks(full, 2000);
    ASSERT_GE(out.size(), 8u);
    // A signed 16-bit sample taken from two little-endian bytes.
    const auto sample = [&](std::size_t at) { return std::int16_t(out[at] | out[at + 1] << 8); };
    for (int side = 0; side < 2; ++side) {
        const int expected =
            full.levels[0][side][31] + full.levels[1][side][31] + full.levels[2][side][31];
        // The last frame is four bytes, left then right, and each side must be within 2 of the
        // table sum.
        EXPECT_NEAR(sample(out.size() - 4 + 2 * side), expected, 2);
    }
}

TEST(AyOutput, SampleTimingCarriesTheFraction) {
    // One second of ticks gives one second of samples in both set-ups.
    for (const auto& f : {kFormats[0], kFormats[1]}) {
        AyChip chip = configured(f);
        // Room for the rate plus ten frames of four bytes.
        std::vector<std::uint8_t> out(std::size_t(f.rate + 10) * 4);
        std::uint8_t* p = out.data();
        // A tick is eight clocks, so clock / 8 ticks make one second: 221675 ticks at the 1773400
        // Hz clock should give 44100 samples, to within one.
        const std::uint32_t second = f.clock / 8;
        EXPECT_EQ(ayRun(chip, second, p, out.data() + out.size()), second);
        const auto samples = std::size_t(p - out.data()) / ayFrameBytes(chip);
        EXPECT_NEAR(double(samples), f.rate, 1.0);
    }
}

TEST(AyOutput, StopsAtAFullBufferAndGoesOnWhereItStopped) {
    AyChip whole = configured(kFormats[0]);
    // The copy is taken before any register is set, so both chips start identical and then get the
    // same writes.
    AyChip pieces = whole;
    aySetTone(whole, 0, 300);
    aySetAmplitude(whole, 0, 12);
    aySetTone(pieces, 0, 300);
    aySetAmplitude(pieces, 0, 12);
    std::vector<std::uint8_t> a(4000), b(4000);
    std::uint8_t* pa = a.data();
    // 4434 ticks at 44100 samples per 221675 ticks make about 882 stereo frames, some 3528 bytes,
    // well inside the 4000.
    ayRun(whole, 4434, pa, a.data() + a.size());
    std::uint8_t* pb = b.data();
    std::uint32_t run = 0;
    while (run < 4434) {
        // Room for three samples and a bit each time.
        const std::uint8_t* end = std::min(pb + 14, b.data() + b.size());
        // ayRun returns the ticks it ran before the buffer ran out, and the next call carries on
        // from that tick and that output position.
        run += ayRun(pieces, 4434 - run, pb, end);
    }
    EXPECT_EQ(pa - a.data(), pb - b.data());
    // The whole buffers are compared, unwritten zeros included.
    EXPECT_EQ(a, b);
}

// The fast form must give exactly the per-tick form's samples, whatever the registers do.
TEST(AyOutput, FastFormGivesThePerTickSamples) {
    // A fixed seed makes the register sequence the same on every run.
    std::mt19937 random(7);
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.rate);
        AyChip fast = configured(f);
        AyChip slow = configured(f);
        std::vector<std::uint8_t> a(1 << 16), b(1 << 16);
        for (int frame = 0; frame < 80; ++frame) {
            // A frame of random register writes, biased towards short periods and the
            // envelope.
            for (int w = 0; w < 6; ++w) {
                int reg = int(random() % 14);
                int value = int(random() % 256);
                // For registers 0 to 5, half the time odd ones are cleared and even ones are
                // masked to 0x3F.
                if (reg <= 5 && (random() & 1))
                    value &= reg & 1 ? 0 : 0x3F;
                // Register 11 is kept to 0-7 half the time, register 12 always to 0 or 1, and
                // registers 8 to 10 get bit 0x10 set a third of the time.
                if (reg == 11 && (random() & 1))
                    value &= 7;
                if (reg == 12)
                    value &= random() & 1 ? 0 : 1;
                if (reg >= 8 && reg <= 10 && (random() % 3 == 0))
                    value |= 0x10;
                ayWriteRegister(fast, reg, value);
                ayWriteRegister(slow, reg, value);
            }
            // Each frame runs 1000 to 4999 ticks. The asserts on the returned tick counts check
            // that the 64 KiB buffers held every one.
            const std::uint32_t ticks = 1000 + random() % 4000;
            std::uint8_t* pa = a.data();
            std::uint8_t* pb = b.data();
            ASSERT_EQ(ayRun(fast, ticks, pa, a.data() + a.size()), ticks);
            ASSERT_EQ(ayRunPerTick(slow, ticks, pb, b.data() + b.size()), ticks);
            ASSERT_EQ(pa - a.data(), pb - b.data());
            // Only the bytes written in this frame are compared.
            ASSERT_TRUE(std::equal(a.data(), pa, b.data())) << "frame " << frame;
        }
    }
}

} // namespace
} // namespace telmira::player
