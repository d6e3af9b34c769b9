/*
 * Emulates a three-channel tone, noise and envelope sound chip and turns its ticks into PCM
 * samples. ayConfigure builds the per-channel level tables from the pan weights and a low-pass FIR
 * filter from the sample rate, then resets the chip. The register setters change chip state and
 * mark the mix dirty. ayRun and ayRunPerTick both go through runTicks, which splits the ticks at
 * sample boundaries and adds each tick's filtered output into sampleSum. When a sample's ticks are
 * done, runTicks writes their average. The per-tick form convolves on every tick; the fast form
 * skips over ticks on which the mix does not change.
 */
#include "player/aychip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace telmira::player {

namespace {

// Output level of a channel at each of its 32 levels (amplitude a sits at 2a + 1), full scale.
constexpr std::array<int, 32> kSourceLevels = {
    0,     0,     248,   450,   670,   826,   1010,  1239,  1552,  1919,  2314,
    2626,  3131,  3778,  4407,  5031,  5968,  7161,  8415,  9622,  11421, 13689,
    15957, 18280, 21759, 26148, 30523, 34879, 41434, 49404, 57492, 65535};

// The order is the tap count minus one; the impulse response is centred on kFilterOrder / 2.
constexpr int kFilterOrder = kAyFilterTaps - 1;
// Ring of recorded filter-input changes for the fast form, holding at most one change per tick
// until it is folded into settled.
constexpr unsigned kChangeRing = 64;

void buildLevels(AyChip& c) {
    int left = 0;
    int right = 0;
    for (const auto& p : c.pan) {
        left += p[0];
        right += p[1];
    }
    // m is the pan weight the output is shared by: in mono both sides add together, in stereo the
    // louder side counts. The clamp to 1 keeps an all-zero pan from dividing by zero.
    int m = c.channels == 1 ? left + right : std::max(left, right);
    m = std::max(m, 1);
    // A larger total pan weight gives each unit of weight a smaller share of s.
    const long s = (c.bits == 8 ? 32385L : 8355585L) / m;
    for (int ch = 0; ch < 3; ++ch) {
        for (int side = 0; side < 2; ++side) {
            // In mono each channel uses its left and right weights together, and both side slots
            // get the same table.
            const int w = c.channels == 1 ? c.pan[ch][0] + c.pan[ch][1] : c.pan[ch][side];
            for (int i = 0; i < 32; ++i) {
                // Each table value is weighted by the channel's pan (0-255), then scaled by s
                // relative to full scale, with rounding at each stage.
                const double weighted = std::round(w / 255.0 * kSourceLevels[i]);
                const double scaled = std::round(weighted / 65535.0 * double(s));
                c.levels[ch][side][i] = std::int32_t(std::lround(scaled * 230.0 / 255.0));
            }
        }
    }
}

void buildFilter(AyChip& c) {
    const double tickRate = c.clock / 8.0;
    // The tick rate is clock / 8. Filtering is needed only when the output rate is below it;
    // otherwise a single unit tap passes the input unchanged.
    c.filtered = c.sampleRate < tickRate;
    c.taps.fill(0);
    if (!c.filtered) {
        c.taps[0] = std::int64_t(1) << 24;
    } else {
        // omega places the cut-off at half the sample rate, in radians per tick. The taps are a
        // windowed sinc with a Hamming window, normalised to sum to 1 << 24 (unit gain at DC).
        const double omega = std::numbers::pi * c.sampleRate / tickRate;
        std::array<double, kAyFilterTaps> h{};
        double sum = 0;
        for (int i = 0; i <= kFilterOrder; ++i) {
            const int k = i - kFilterOrder / 2;
            const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / kFilterOrder);
            // At k = 0 the window is 1 (cos π = -1), so omega alone stands for the limit of
            // sin(kω)/k.
            h[i] = k == 0 ? omega : std::sin(k * omega) / k * window;
            sum += h[i];
        }
        // Taps are fixed point with 24 fractional bits; rounding can leave their sum slightly off
        // 1 << 24.
        for (int i = 0; i <= kFilterOrder; ++i)
            c.taps[i] = std::llround(h[i] / sum * double(1 << 24));
    }
    // stepResponse[i] is the sum of taps 0 to i, the output i ticks after a unit step in the
    // input. Its last entry is the filter's whole gain.
    std::int64_t running = 0;
    for (int i = 0; i < kAyFilterTaps; ++i) {
        running += c.taps[i];
        c.stepResponse[i] = running;
    }
}

void beginSample(AyChip& c) {
    c.sampleSum = {};
    // ticksPerSample has 16 fractional bits, and the fraction carries over from sample to sample.
    // E.g. clock 2000000 at 44100 Hz gives 371519, about 5.67 ticks, so samples alternate between
    // 5 and 6 ticks to keep that average.
    c.sampleFraction += c.ticksPerSample;
    c.sampleTicks = c.sampleFraction >> 16;
    c.sampleFraction &= 0xFFFF;
    c.sampleTicksLeft = c.sampleTicks;
}

void emitSample(AyChip& c, std::uint8_t*& out) {
    for (int side = 0; side < c.channels; ++side) {
        // A sample with 0 ticks can occur when the tick rate is below the sample rate; it repeats
        // the last tick's output.
        std::int64_t v =
            c.sampleTicks ? c.sampleSum[side] / std::int64_t(c.sampleTicks) : c.lastOutput[side];
        if (c.bits == 8) {
            // 8-bit output is unsigned with 128 as zero; 16-bit output is written low byte first.
            v = std::clamp<std::int64_t>(v, -128, 127);
            *out++ = std::uint8_t(v + 128);
        } else {
            v = std::clamp<std::int64_t>(v, -32768, 32767);
            const auto u = std::uint16_t(std::int16_t(v));
            *out++ = std::uint8_t(u & 0xFF);
            *out++ = std::uint8_t(u >> 8);
        }
    }
    beginSample(c);
}

void stepEnvelope(AyChip& c) {
    int& level = c.envelopeLevel;
    // Levels run 0-31. Shapes 8 and 12 wrap round, 10 and 14 bounce between 0 and 31, 11 and 13
    // end holding 31, 4-7 and 15 rise once and then hold 0, and the rest fall once and hold 0.
    switch (c.envelopeShape) {
    case 8:
        level = (level - 1) & 31;
        break;
    case 12:
        level = (level + 1) & 31;
        break;
    case 10:
    case 14:
        if (c.envelopeUp) {
            if (++level > 31) {
                level = 31;
                c.envelopeUp = false;
            }
        } else if (--level < 0) {
            level = 0;
            c.envelopeUp = true;
        }
        break;
    case 11:
        if (c.envelopeRunning && --level < 0) {
            level = 31;
            c.envelopeRunning = false;
        }
        break;
    case 13:
        if (c.envelopeRunning && ++level > 31) {
            level = 31;
            c.envelopeRunning = false;
        }
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 15:
        if (c.envelopeRunning && ++level > 31) {
            level = 0;
            c.envelopeRunning = false;
        }
        break;
    default: // 0..3, 9
        if (c.envelopeRunning && --level <= 0) {
            level = 0;
            c.envelopeRunning = false;
        }
        break;
    }
}

void shiftNoise(AyChip& c) {
    const std::uint32_t x = c.noiseShift;
    const std::uint32_t feedback = ((x >> 16) ^ (x >> 13)) & 1;
    // A 17-bit shift register: the new bit 0 is 1 XOR the feedback of bits 16 and 13, and
    // computeMix reads bit 16.
    c.noiseShift = (((x << 1) & 0x1FFFF) | 1) ^ feedback;
}

std::uint32_t tonePeriodOf(const AyChip& c, int ch) {
    // A period of 0 acts as 1, so the tone then flips on every tick.
    return c.tonePeriod[ch] ? c.tonePeriod[ch] : 1;
}

// One chip tick of the three generators.
void tickGenerators(AyChip& c) {
    for (int ch = 0; ch < 3; ++ch) {
        if (++c.toneCounter[ch] >= tonePeriodOf(c, ch)) {
            c.toneCounter[ch] = 0;
            c.toneBit[ch] ^= 1;
        }
    }
    const std::uint32_t old = c.noiseCounter++;
    // The shift happens only when an odd count steps to a count of at least twice the period. So
    // the register shifts every 2 × period ticks, or every 2 ticks when the period is 0 or 1.
    if ((old & 1) && c.noiseCounter >= 2u * c.noisePeriod) {
        c.noiseCounter = 0;
        shiftNoise(c);
    }
    // The envelope steps on a tick that begins with the counter at 0; a period of 0 or 1 therefore
    // steps on every tick.
    if (c.envelopeCounter == 0)
        stepEnvelope(c);
    if (++c.envelopeCounter >= c.envelopePeriod)
        c.envelopeCounter = 0;
}

// Ticks until a counter that starts at `counter` and returns to 0 on reaching `period` (>= 1)
// returns to 0 for the first time.
std::uint32_t ticksToWrap(std::uint32_t counter, std::uint32_t period) {
    // e.g. counter 3, period 10: 7 ticks. A counter already at or past the period wraps on the
    // next tick, as in tickGenerators.
    return period > counter ? period - counter : 1;
}

// Ticks until the noise register next shifts.
std::uint32_t ticksToNoiseShift(const AyChip& c) {
    // The shift falls on the first even count above the current one that is at least 2 × period;
    // e.g. count 5, period 4: target 8, so 3 ticks.
    std::uint32_t target = std::max(c.noiseCounter + 1, 2u * c.noisePeriod);
    target += target & 1;
    return target - c.noiseCounter;
}

// Ticks until the envelope next steps (it steps on a tick that starts with the counter at 0).
std::uint32_t ticksToEnvelopeStep(const AyChip& c) {
    if (c.envelopeCounter == 0)
        return 1;
    // From a non-zero counter the step comes on the tick after the wrap; e.g. counter 3, period 5:
    // 2 + 1 = 3 ticks.
    return ticksToWrap(c.envelopeCounter, std::max<std::uint32_t>(c.envelopePeriod, 1)) + 1;
}

// `m` chip ticks of the generators at once: the same state as m calls of tickGenerators.
void advanceGenerators(AyChip& c, std::uint32_t m) {
    if (m == 0)
        return;
    for (int ch = 0; ch < 3; ++ch) {
        const std::uint32_t period = tonePeriodOf(c, ch);
        const std::uint32_t first = ticksToWrap(c.toneCounter[ch], period);
        if (m < first) {
            c.toneCounter[ch] += m;
        } else {
            // After the first wrap the tone flips every period ticks, and only the parity of the
            // flips changes toneBit. E.g. counter 2, period 5, m = 14: first 3, flips 1 + 11 / 5 =
            // 3, counter 11 % 5 = 1.
            const std::uint32_t flips = 1 + (m - first) / period;
            c.toneCounter[ch] = (m - first) % period;
            c.toneBit[ch] ^= std::uint8_t(flips & 1);
        }
    }
    {
        const std::uint32_t first = ticksToNoiseShift(c);
        if (m < first) {
            c.noiseCounter += m;
        } else {
            // After a shift the count restarts at 0, so later shifts come every 2 × period ticks
            // (at least 2).
            const std::uint32_t period = std::max(2u * c.noisePeriod, 2u);
            const std::uint32_t shifts = 1 + (m - first) / period;
            c.noiseCounter = (m - first) % period;
            // The register is shifted once for every shift counted, so a long jump costs one call
            // per shift.
            for (std::uint32_t i = 0; i < shifts; ++i)
                shiftNoise(c);
        }
    }
    {
        const std::uint32_t period = std::max<std::uint32_t>(c.envelopePeriod, 1);
        std::uint32_t steps = 0;
        if (c.envelopeCounter == 0) {
            // With the counter at 0 a step falls on the first tick and then every period ticks.
            // E.g. period 4, m = 9: steps on ticks 1, 5 and 9, so 3 steps, and the counter ends at
            // 9 % 4 = 1.
            steps = (m + period - 1) / period;
            c.envelopeCounter = m % period;
        } else {
            const std::uint32_t first = ticksToWrap(c.envelopeCounter, period);
            if (m < first) {
                c.envelopeCounter += m;
            } else {
                // Here each step falls on the tick after a wrap. E.g. counter 3, period 4, m = 6:
                // first 1, steps (5 + 3) / 4 = 2, counter 5 % 4 = 1.
                steps = (m - first + period - 1) / period;
                c.envelopeCounter = (m - first) % period;
            }
        }
        // Every shape either stops within 33 steps or repeats every 64.
        if (steps >= 128)
            steps = 64 + steps % 64;
        // 64 + steps % 64 keeps at least 64 steps, so any stopping shape still stops, and it keeps
        // the same phase modulo 64 for the repeating shapes.
        for (std::uint32_t i = 0; i < steps; ++i)
            stepEnvelope(c);
    }
}

std::array<std::int32_t, 2> computeMix(const AyChip& c) {
    std::array<std::int32_t, 2> x{};
    // A channel adds nothing only when its tone or noise gate is closed. A gate is open if the
    // mixer bit disables it or its generator bit is 1.
    const unsigned noiseBit = (c.noiseShift >> 16) & 1;
    const int envelopeIndex = std::clamp(c.envelopeLevel, 0, 31);
    for (int ch = 0; ch < 3; ++ch) {
        const unsigned toneOff = (c.mixer >> ch) & 1;
        const unsigned noiseOff = (c.mixer >> (ch + 3)) & 1;
        if (((toneOff | c.toneBit[ch]) & (noiseOff | noiseBit)) == 0)
            continue;
        const unsigned a = c.amplitude[ch];
        // Amplitude bit 0x10 selects the envelope level; otherwise fixed level a maps to index 2a
        // + 1, e.g. a = 15 gives 31.
        const int index = (a & 0x10) ? envelopeIndex : int(2 * (a & 15) + 1);
        x[0] += c.levels[ch][0][index];
        x[1] += c.levels[ch][1][index];
    }
    return x;
}

void updateAudible(AyChip& c) {
    // Records which generators can move the output, so that ticksToEvent ignores the rest. A
    // channel with amplitude 0 and no envelope counts for none.
    c.noiseAudible = false;
    c.envelopeAudible = false;
    for (int ch = 0; ch < 3; ++ch) {
        const unsigned a = c.amplitude[ch];
        const bool sounds = (a & 0x10) || (a & 15);
        c.toneAudible[ch] = sounds && !((c.mixer >> ch) & 1);
        c.noiseAudible = c.noiseAudible || (sounds && !((c.mixer >> (ch + 3)) & 1));
        c.envelopeAudible = c.envelopeAudible || (a & 0x10);
    }
}

// Ticks until the next tick on which a generator the output depends on changes.
std::uint32_t ticksToEvent(const AyChip& c) {
    // Stays UINT32_MAX when nothing audible can change, so processFast treats the whole run as
    // quiet ticks.
    std::uint32_t k = UINT32_MAX;
    for (int ch = 0; ch < 3; ++ch)
        if (c.toneAudible[ch])
            k = std::min(k, ticksToWrap(c.toneCounter[ch], tonePeriodOf(c, ch)));
    if (c.noiseAudible)
        k = std::min(k, ticksToNoiseShift(c));
    if (c.envelopeAudible)
        k = std::min(k, ticksToEnvelopeStep(c));
    return k;
}

// --- per-tick form -------------------------------------------------------------------------

void processPerTick(AyChip& c, std::uint32_t n) {
    // The reference form: every tick runs the generators and the full convolution over the history
    // ring. taps[0] weighs the newest input and later taps weigh older inputs.
    for (; n > 0; --n) {
        tickGenerators(c);
        const auto x = computeMix(c);
        ++c.tick;
        for (int side = 0; side < c.channels; ++side) {
            auto& h = c.history[side];
            h[c.historyPos] = x[side];
            std::int64_t acc = 0;
            int pos = c.historyPos;
            for (int j = 0; j < kAyFilterTaps; ++j) {
                acc += c.taps[j] * h[pos];
                pos = pos == 0 ? kAyFilterTaps - 1 : pos - 1;
            }
            // Taps carry 24 fractional bits, so the sum is shifted back by 24.
            const auto y = std::int32_t(acc >> 24);
            c.sampleSum[side] += y;
            c.lastOutput[side] = y;
        }
        c.historyPos = (c.historyPos + 1) % kAyFilterTaps;
    }
}

// --- fast form ----------------------------------------------------------------------------
// The filter's input only changes on the few ticks where a generator or a register changes it.
// Its output is the settled input times the whole step response plus, for each change of the
// last 32 ticks, the change times the step response at its age: the same integer sum as the
// 33-tap convolution, evaluated only while a change is still moving through the taps.

std::uint32_t settleAge(const AyChip& c) {
    // A change reaches the last tap after kAyFilterTaps - 1 ticks, where its step response is the
    // full gain. Unfiltered, a change settles at once.
    return c.filtered ? kAyFilterTaps - 1 : 0;
}

void retireChanges(AyChip& c) {
    const std::uint32_t age = settleAge(c);
    // Retired changes are added into settled, which then stands for the input level they produced;
    // remaining changes are younger than the settle age, so their index into stepResponse stays in
    // range.
    while (c.changeCount > 0 && c.tick - c.changeTick[c.changeFirst] >= age) {
        c.settled[0] += c.changeStep[0][c.changeFirst];
        c.settled[1] += c.changeStep[1][c.changeFirst];
        c.changeFirst = (c.changeFirst + 1) % kChangeRing;
        --c.changeCount;
    }
}

void filterTick(AyChip& c) {
    retireChanges(c);
    for (int side = 0; side < c.channels; ++side) {
        // The settled input is weighted by the full gain. Each change still moving adds its step
        // times the step response at its age, which is the current tick minus its own tick.
        std::int64_t acc = c.settled[side] * c.stepResponse[kAyFilterTaps - 1];
        for (unsigned i = 0; i < c.changeCount; ++i) {
            const unsigned slot = (c.changeFirst + i) % kChangeRing;
            acc += std::int64_t(c.changeStep[side][slot]) *
                   c.stepResponse[std::size_t(c.tick - c.changeTick[slot])];
        }
        const auto y = std::int32_t(acc >> 24);
        c.sampleSum[side] += y;
        c.lastOutput[side] = y;
    }
}

// `m` ticks on which the filter's input stays as it is.
void quietTicks(AyChip& c, std::uint32_t m) {
    // While changes are still moving, each tick is filtered singly. Once none remain the output is
    // constant, and the rest of the ticks are added with a single multiply, m × y.
    while (m > 0 && c.changeCount > 0) {
        ++c.tick;
        filterTick(c);
        --m;
    }
    if (m == 0)
        return;
    c.tick += m;
    for (int side = 0; side < c.channels; ++side) {
        const auto y = std::int32_t((c.settled[side] * c.stepResponse[kAyFilterTaps - 1]) >> 24);
        c.sampleSum[side] += std::int64_t(y) * m;
        c.lastOutput[side] = y;
    }
}

void eventTick(AyChip& c) {
    tickGenerators(c);
    const auto x = computeMix(c);
    ++c.tick;
    // Only a change of the mix is recorded, as a step with its tick; c.mix always holds the
    // filter's current input.
    if (x != c.mix) {
        const unsigned slot = (c.changeFirst + c.changeCount) % kChangeRing;
        c.changeTick[slot] = c.tick;
        c.changeStep[0][slot] = x[0] - c.mix[0];
        c.changeStep[1][slot] = x[1] - c.mix[1];
        ++c.changeCount;
        c.mix = x;
    }
    filterTick(c);
}

void processFast(AyChip& c, std::uint32_t n) {
    while (n > 0) {
        std::uint32_t k;
        // After a register or pan write the audible set is rebuilt, and the next tick is run as an
        // event, since the write may change the mix at once.
        if (c.mixDirty) {
            updateAudible(c);
            c.mixDirty = false;
            k = 1;
        } else {
            k = ticksToEvent(c);
        }
        // If no event falls within n ticks, all n ticks are quiet. Otherwise the k - 1 ticks
        // before the event are quiet and the event tick runs in full; e.g. k = 4, n = 10: 3 quiet,
        // 1 event, 6 left.
        if (k > n) {
            quietTicks(c, n);
            advanceGenerators(c, n);
            return;
        }
        quietTicks(c, k - 1);
        advanceGenerators(c, k - 1);
        eventTick(c);
        n -= k;
    }
}

template <class Process>
std::uint32_t runTicks(AyChip& c, std::uint32_t ticks, std::uint8_t*& out, const std::uint8_t* end,
                       Process process) {
    const std::size_t frameBytes = ayFrameBytes(c);
    std::uint32_t run = 0;
    for (;;) {
        // Stops when there is no room for a whole frame; the sample in progress keeps its ticks
        // left and its partial sum for the next call.
        if (out == nullptr || end < out || std::size_t(end - out) < frameBytes)
            break;
        // A sample whose ticksLeft is 0 is complete, or had no ticks, and is written before any
        // further tick is run.
        if (c.sampleTicksLeft > 0) {
            if (run == ticks)
                break;
            const std::uint32_t n = std::min(ticks - run, c.sampleTicksLeft);
            process(c, n);
            run += n;
            c.sampleTicksLeft -= n;
            if (c.sampleTicksLeft > 0)
                break;
        }
        emitSample(c, out);
    }
    // The ticks consumed, fewer than asked when the output filled first.
    return run;
}

} // namespace

void ayConfigure(AyChip& chip, std::uint32_t clock, int sampleRate, int bits, int channels) {
    // The clock is at least 8 so the tick rate is at least 1. ticksPerSample is (clock / 8) /
    // sampleRate in 16.16 fixed point, hence clock << 13.
    chip.clock = std::max<std::uint32_t>(clock, 8);
    chip.sampleRate = std::max(sampleRate, 1);
    chip.bits = bits == 8 ? 8 : 16;
    chip.channels = channels == 1 ? 1 : 2;
    chip.ticksPerSample =
        std::uint32_t((std::uint64_t(chip.clock) << 13) / std::uint64_t(chip.sampleRate));
    buildLevels(chip);
    buildFilter(chip);
    // Reset comes after the filter is built, so the history and change ring start empty for it.
    ayReset(chip);
}

void aySetPanning(AyChip& chip, int channel, int left, int right) {
    if (channel < 0 || channel > 2)
        return;
    chip.pan[channel] = {std::clamp(left, 0, 255), std::clamp(right, 0, 255)};
    buildLevels(chip);
    chip.mixDirty = true;
}

void ayReset(AyChip& chip) {
    chip.tonePeriod = {};
    chip.noisePeriod = 0;
    chip.mixer = 0;
    chip.amplitude = {};
    chip.envelopePeriod = 0;
    chip.toneCounter = {};
    chip.toneBit = {};
    chip.noiseCounter = 0;
    chip.noiseShift = 0xFFFF;
    aySetEnvelopeShape(chip, 0);
    chip.mix = {};
    chip.lastOutput = {};
    chip.tick = 0;
    for (auto& h : chip.history)
        h.fill(0);
    chip.historyPos = 0;
    chip.settled = {};
    chip.changeFirst = 0;
    chip.changeCount = 0;
    chip.mixDirty = true;
    chip.sampleFraction = 0;
    // Clearing sampleFraction first gives the first sample exactly the integer part of
    // ticksPerSample.
    beginSample(chip);
}

void aySetTone(AyChip& chip, int channel, int period) {
    if (channel < 0 || channel > 2)
        return;
    // Extra bits are masked off: 12 bits of tone period here, and 5 of noise, 6 of mixer, 5 of
    // amplitude and 16 of envelope period in the setters below.
    chip.tonePeriod[channel] = std::uint16_t(period & 0xFFF);
    chip.mixDirty = true;
}

void aySetNoise(AyChip& chip, int period) {
    chip.noisePeriod = std::uint8_t(period & 0x1F);
    chip.mixDirty = true;
}

void aySetMixer(AyChip& chip, int mixer) {
    chip.mixer = std::uint8_t(mixer & 0x3F);
    chip.mixDirty = true;
}

void aySetAmplitude(AyChip& chip, int channel, int value) {
    if (channel < 0 || channel > 2)
        return;
    chip.amplitude[channel] = std::uint8_t(value & 0x1F);
    chip.mixDirty = true;
}

void aySetEnvelope(AyChip& chip, int period) {
    chip.envelopePeriod = std::uint16_t(period & 0xFFFF);
    chip.mixDirty = true;
}

void aySetEnvelopeShape(AyChip& chip, int shape) {
    chip.envelopeShape = std::uint8_t(shape & 0x0F);
    const bool attack = chip.envelopeShape & 4;
    // The envelope starts one step outside 0-31, so the first stepEnvelope lands on 0 (attack) or
    // on 31.
    chip.envelopeLevel = attack ? -1 : 32;
    chip.envelopeUp = attack;
    chip.envelopeRunning = true;
    // A counter of 0 makes the first step fall on the very next tick.
    chip.envelopeCounter = 0;
    chip.mixDirty = true;
}

void ayWriteRegister(AyChip& chip, int reg, int value) {
    value &= 0xFF;
    switch (reg) {
    case 0:
    case 2:
    case 4:
        // Registers 0, 2 and 4 set a channel's low 8 period bits, and 1, 3 and 5 its high bits,
        // masked by aySetTone. E.g. writing 0x12 to register 3 on period 0x0AB gives 0x2AB.
        aySetTone(chip, reg / 2, (chip.tonePeriod[reg / 2] & 0xF00) | value);
        break;
    case 1:
    case 3:
    case 5:
        aySetTone(chip, reg / 2, (chip.tonePeriod[reg / 2] & 0xFF) | (value << 8));
        break;
    case 6:
        aySetNoise(chip, value);
        break;
    case 7:
        aySetMixer(chip, value);
        break;
    case 8:
    case 9:
    case 10:
        aySetAmplitude(chip, reg - 8, value);
        break;
    case 11:
        // Registers 11 and 12 set the low and high bytes of the envelope period.
        aySetEnvelope(chip, (chip.envelopePeriod & 0xFF00) | value);
        break;
    case 12:
        aySetEnvelope(chip, (chip.envelopePeriod & 0xFF) | (value << 8));
        break;
    case 13:
        aySetEnvelopeShape(chip, value);
        break;
    // Other register numbers change nothing.
    default:
        break;
    }
}

std::uint32_t ayRun(AyChip& chip, std::uint32_t ticks, std::uint8_t*& out,
                    const std::uint8_t* end) {
    return runTicks(chip, ticks, out, end, processFast);
}

std::uint32_t ayRunPerTick(AyChip& chip, std::uint32_t ticks, std::uint8_t*& out,
                           const std::uint8_t* end) {
    return runTicks(chip, ticks, out, end, processPerTick);
}

} // namespace telmira::player
