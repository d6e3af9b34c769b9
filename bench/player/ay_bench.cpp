// Speed of the AY chip model: ten seconds of a real PT3 module's registers rendered in the
// phone set-up (31250 Hz 8-bit mono, goal 500 times real time) and at full quality (44100 Hz
// 16-bit stereo, goal 200 times), by the fast form and, for comparison, the per-tick form; and
// the whole renderer (playing routine included). Counters: x_realtime beside goal_x.

#include "player/aychip.h"
#include "player/aymodule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
using namespace telmira::player;

constexpr int kFrames = 500;

struct SetUp {
    const char* name;
    AySetup setup;
    double goal;
};

const SetUp& setUp(int index) {
    static const SetUp setUps[] = {{"phone", ayPhoneSetup(), 500},
                                   {"full", ayFullQualitySetup(), 200}};
    return setUps[index];
}

std::vector<std::uint8_t> module() {
    const auto path = std::filesystem::path(TELMIRA_TESTDATA_DIR) / "pt3" / "z88dk_vt2_music.pt3";
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The registers of the first kFrames frames, from the register dump.
std::vector<std::vector<int>> registerFrames() {
    std::vector<std::vector<int>> frames;
    for (const auto& line : ayRegisterDump(module(), kFileTypePt3, kFrames).lines) {
        std::vector<int> regs;
        for (int r = 0; r < 14; ++r) {
            const std::string hex = line.substr(std::size_t(r) * 3, 2);
            regs.push_back(hex == "--" ? -1 : std::stoi(hex, nullptr, 16));
        }
        frames.push_back(regs);
    }
    return frames;
}

template <bool Fast> void chip(benchmark::State& state) {
    const SetUp& s = setUp(int(state.range(0)));
    const auto frames = registerFrames();
    if (frames.size() != kFrames) {
        state.SkipWithError("the test module is missing");
        return;
    }
    const auto ticks = std::uint32_t(std::lround(s.setup.clock / (8.0 * s.setup.frameRate)));
    std::vector<std::uint8_t> buffer(1 << 16);
    std::size_t bytes = 0;
    for (auto _ : state) {
        AyChip c;
        ayConfigure(c, s.setup.clock, s.setup.format.sampleRate, s.setup.format.bits,
                    s.setup.format.channels);
        for (const auto& regs : frames) {
            for (int r = 0; r < 14; ++r)
                if (regs[std::size_t(r)] >= 0)
                    ayWriteRegister(c, r, regs[std::size_t(r)]);
            std::uint8_t* out = buffer.data();
            if (Fast)
                ayRun(c, ticks, out, buffer.data() + buffer.size());
            else
                ayRunPerTick(c, ticks, out, buffer.data() + buffer.size());
            bytes += std::size_t(out - buffer.data());
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetLabel(s.name);
    state.counters["x_realtime"] = benchmark::Counter(
        double(state.iterations()) * kFrames / s.setup.frameRate, benchmark::Counter::kIsRate);
    state.counters["goal_x"] = s.goal;
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(chip<true>)->Name("ay_chip_fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(chip<false>)->Name("ay_chip_per_tick")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The renderer as the wave-out engine uses it: 200 ms buffers, the playing routine included.
void renderer(benchmark::State& state) {
    const SetUp& s = setUp(int(state.range(0)));
    const auto bytes = module();
    if (bytes.empty()) {
        state.SkipWithError("the test module is missing");
        return;
    }
    const auto& f = s.setup.format;
    std::vector<std::uint8_t> buffer(std::size_t(f.sampleRate / 5 * f.channels * f.bits / 8));
    const double seconds = kFrames / s.setup.frameRate;
    for (auto _ : state) {
        auto r = makeAyRenderer(bytes, kFileTypePt3, s.setup, nullptr);
        for (int i = 0; i < int(seconds * 5); ++i)
            benchmark::DoNotOptimize(r->Render(buffer.data(), buffer.size()));
    }
    state.SetLabel(s.name);
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * seconds, benchmark::Counter::kIsRate);
    state.counters["goal_x"] = s.goal;
}
BENCHMARK(renderer)->Name("ay_renderer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
