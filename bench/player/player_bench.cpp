// Speed of the synthesizer model of compiled melodies, in multiples of real time on one core
// (goal: at least 2000). The song keeps all six voices sounding: interpolating voices on looped
// waves, fixed-pitch voices, notes struck again every few ticks, so every sample mixes six voices.
// TELMIRA_MELODY names a compiled melody file to measure as well.

#include "player/melodysynth.h"
#include "tests/player/melodyfixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace telmira::player;

constexpr double kGoal = 2000;

// CPU time of this thread alone, so time the thread spends waiting or preempted is not counted in
// the ratio.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<std::uint8_t> sixVoiceSong() {
    using namespace telmira::player::test;
    Wave smooth;
    Wave drum;
    for (int i = 0; i < 2000; ++i) {
        // Smooth bytes stay in 4..123 and drum bytes in 1..127.
        smooth.bytes.push_back(static_cast<std::uint8_t>(64 + (i * 7 % 120) - 60));
        drum.bytes.push_back(static_cast<std::uint8_t>(1 + (i * 13 % 127)));
    }
    smooth.fixedPitch = false;
    smooth.loop = -1000 * 256;
    drum.fixedPitch = true;
    drum.loop = -1500;
    Instrument melodic;
    melodic.wave = 0;
    melodic.attack = 0x90;
    melodic.decay = 0x60;
    melodic.sustain = 160;
    melodic.release = 0x70;
    Instrument percussive;
    percussive.wave = 1;
    percussive.sustain = 200;
    SongBuilder song;
    song.setTiming(104); // 100 ticks a second
    // Each bar lasts 50 ticks, half a second at 100 ticks a second, so the 40 bars last 20
    // seconds.
    for (int bar = 0; bar < 40; ++bar) {
        for (std::uint8_t v = 0; v < 6; ++v)
            song.noteOn(static_cast<std::uint8_t>(48 + (bar * 5 + v * 4) % 30), v, v < 4 ? 0 : 1,
                        100, 110);
        song.wait(20).changePitch(0, 3).wait(20).setVolume(1, 90).wait(10);
    }
    song.end();
    return melodyFile({melodic, percussive}, {smooth, drum}, song.build(200));
}

void renderFor(benchmark::State& state, const std::vector<std::uint8_t>& file, bool measuring) {
    std::string error;
    auto synth = MelodySynth::create(file, &error);
    if (!synth) {
        state.SkipWithError(error.c_str());
        return;
    }
    synth->setMeasuring(measuring);
    synth->setLoop(true);
    // 2083 is 10416 / 5 rounded down, about a fifth of a second of samples per Render call.
    std::vector<std::uint8_t> buffer(2083);
    const std::size_t perIteration = 10416 * 10; // ten seconds of sound
    double cpu = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        std::size_t done = 0;
        // The last call may go past ten seconds; the overshoot is counted in done, so the ratio
        // stays exact.
        while (done < perIteration) {
            std::size_t n = synth->Render(buffer.data(), buffer.size());
            // The new synth gets setMeasuring again but not setLoop.
            if (n == 0) { // a measured song ends: start it again
                synth = MelodySynth::create(file, &error);
                synth->setMeasuring(measuring);
                n = synth->Render(buffer.data(), buffer.size());
            }
            done += n;
        }
        benchmark::DoNotOptimize(buffer.data());
        cpu += cpuSeconds() - start;
        samples += done;
    }
    // Seconds of sound over CPU seconds: 104160 samples rendered in 0.05 s of CPU give 10 / 0.05 =
    // 200 times real time.
    const double ratio = static_cast<double>(samples) / 10416.0 / cpu;
    state.counters["x_real_time"] = ratio;
    char label[64];
    std::snprintf(label, sizeof label, "%.0fx real time (goal >= %.0fx)", ratio, kGoal);
    state.SetLabel(label);
}

void SixVoicesPlaying(benchmark::State& state) {
    // Static so the song is built once and not inside the timing.
    static const auto song = sixVoiceSong();
    renderFor(state, song, false);
}
BENCHMARK(SixVoicesPlaying)->Unit(benchmark::kMillisecond);

void SixVoicesMeasuring(benchmark::State& state) {
    static const auto song = sixVoiceSong();
    renderFor(state, song, true);
}
BENCHMARK(SixVoicesMeasuring)->Unit(benchmark::kMillisecond);

void GivenMelody(benchmark::State& state) {
    const char* path = std::getenv("TELMIRA_MELODY");
    // An unset or empty variable skips this benchmark, so a plain run still completes.
    if (!path || !*path) {
        state.SkipWithError("TELMIRA_MELODY names no compiled melody file");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, and renderFor skips with the error
    // create gives for it.
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    renderFor(state, file, false);
}
BENCHMARK(GivenMelody)->Unit(benchmark::kMillisecond);

} // namespace

// The benchmark library's own main runs every benchmark registered above.
BENCHMARK_MAIN();
