// The silent analysis of a 1 MB MIDI file (goal: at most 50 ms): 16 tracks of notes, program
// changes, controllers and pitch bends on every channel, with tempo changes and texts, loaded and
// analysed as the player does before it plays.

#include "player/midifile.h"
#include "tests/player/midifixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace telmira::player;

// The limit printed in the label; nothing checks the measured time against it.
constexpr double kGoalMs = 50;

// A tempo track with two texts and 2000 tempo changes 480 ticks apart, cycling through 50 tempos
// from 400000 to 596000, then note tracks on channels 0, 1, 2 and so on, wrapping after 15.
std::vector<std::uint8_t> megabyteSong() {
    using test::TrackBuilder;
    std::vector<TrackBuilder> tracks;
    TrackBuilder tempo;
    tempo.text(3, "Benchmark song").text(2, "Telmira");
    for (int i = 0; i < 2000; ++i)
        tempo.wait(480).tempo(400000 + static_cast<std::uint32_t>(i % 50) * 4000);
    tempo.end();
    tracks.push_back(tempo);
    std::size_t size = tempo.bytes().size();
    // The size sums each track's bytes plus 8 per track, and tracks are added until it reaches
    // 1024 * 1024, so the last track may take it past that.
    for (int channel = 0; size < 1024 * 1024; channel = (channel + 1) % 16) {
        TrackBuilder t;
        t.text(3, "Part " + std::to_string(channel)).program(channel, channel * 7 % 128);
        for (int i = 0; i < 4000; ++i) {
            // Keys stay in 36..83 and velocities in 40..119.
            const int key = 36 + (i * 5 + channel) % 48;
            t.noteOn(channel, key, 40 + i % 80).wait(60);
            if (i % 16 == 0)
                t.controller(channel, 7, 60 + i % 60);
            if (i % 32 == 0)
                t.raw({static_cast<std::uint8_t>(0xE0 | channel), 0,
                       static_cast<std::uint8_t>(64 + i % 8)});
            if (i % 200 == 0)
                t.program(channel, (channel * 7 + i / 200) % 128);
            t.noteOff(channel, key).wait(60);
        }
        t.end();
        size += t.bytes().size() + 8;
        tracks.push_back(t);
    }
    return test::smf(1, 480, tracks);
}

void AnalyseOneMegabyte(benchmark::State& state) {
    // Static so the song is built once, outside every timed run.
    static const auto file = megabyteSong();
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        // Only loadMidi is timed, by its own clock, so ms_per_file is the mean time of one load.
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        auto song = loadMidi(file, -1, &error);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if (!song) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(song->duration);
    }
    // Runs is at least one here, since a failed first load returns before this line.
    const double ms = seconds * 1000 / static_cast<double>(runs);
    state.counters["ms_per_file"] = ms;
    state.counters["file_bytes"] = static_cast<double>(file.size());
    char label[80];
    std::snprintf(label, sizeof label, "%.1f ms for %.2f MB (goal <= %.0f ms)", ms,
                  static_cast<double>(file.size()) / (1024.0 * 1024.0), kGoalMs);
    state.SetLabel(label);
}
BENCHMARK(AnalyseOneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace
