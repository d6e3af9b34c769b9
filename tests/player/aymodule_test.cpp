/*
 * Tests the AY renderer made by makeAyRenderer on a small PT3 song built with Pt3Fixture. The
 * checks are that a non-looping render stops at the song's length, that the phone setup keeps
 * sounding past the end, that the size of each Render call leaves the bytes unchanged, and that
 * bad setups or file types are refused with an error. When the outside test data is present, real
 * modules are rendered, written to WAV, read back, and judged by RMS level and FFT peaks.
 * renderAll is the shared pull loop.
 */
#include "player/aymodule.h"
#include "tests/common/testpaths.h"
#include "tests/player/aymodules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace telmira::player {
namespace {

using test::Pt3Fixture;

// Two positions of four rows at delay 2: 16 frames.
std::vector<std::uint8_t> shortSong() {
    Pt3Fixture f;
    f.delay = 2;
    f.positions = {0, 0};
    const std::vector<std::uint8_t> rows{0x50 + 24, 0x50 + 28, 0x50 + 31, 0xC0, 0x00};
    f.patterns = {{rows, std::vector<std::uint8_t>(4, 0xD0), std::vector<std::uint8_t>(4, 0xD0)}};
    return f.bytes();
}

// Pulls chunks until at least limit bytes are gathered or Render returns 0, which marks the end.
// The last chunk is kept whole, so the result can pass limit by up to chunk - 1 bytes. Tests that
// assert an exact size therefore use a limit that is a multiple of chunk, such as 100000 by 1000
// or 44100 * 4 * 12 by 44100.
std::vector<std::uint8_t> renderAll(Renderer& r, std::size_t chunk, std::size_t limit) {
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> buffer(chunk);
    while (all.size() < limit) {
        const std::size_t n = r.Render(buffer.data(), buffer.size());
        if (n == 0)
            break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + long(n));
    }
    return all;
}

TEST(AyRenderer, PlaysTheSongOnceAndEndsWithoutLoop) {
    std::string error;
    auto r = makeAyRenderer(shortSong(), kFileTypePt3, ayFullQualitySetup(), &error);
    ASSERT_TRUE(r) << error;
    // The 16 MiB ceiling is far above the song, so only the renderer's own end stops this loop.
    const auto all = renderAll(*r, 4096, 1 << 24);
    // 16 frames of 4434 ticks at 221675 ticks per second, 44100 samples of 4 bytes.
    const double samples = 16 * 4434 * 44100.0 / 221675.0;
    // Dividing by 4 counts whole stereo 16-bit frames. The expected value is about 14113.6, so
    // only 14113 or 14114 passes.
    EXPECT_NEAR(double(all.size() / 4), samples, 1.0);
    std::vector<std::uint8_t> buffer(64);
    // Once ended, the renderer stays ended and does not restart.
    EXPECT_EQ(r->Render(buffer.data(), buffer.size()), 0u);
}

TEST(AyRenderer, LoopingRendererGoesOnPastTheEnd) {
    auto setup = ayPhoneSetup();
    std::string error;
    auto r = makeAyRenderer(shortSong(), kFileTypePt3, setup, &error);
    ASSERT_TRUE(r) << error;
    // 16 frames are about 10000 bytes of 31250 Hz 8-bit mono; ask for ten times that.
    const auto all = renderAll(*r, 1000, 100000);
    // Exactly 100000 bytes means Render never returned 0 over about ten passes, so the song
    // looped.
    EXPECT_EQ(all.size(), 100000u);
    // Sound in the tenth pass as in the first.
    const auto loud = [&](std::size_t from) {
        // Peak distance from 128, the midpoint of unsigned 8-bit samples. 90000 + 5000 stays
        // inside the 100000 bytes.
        int peak = 0;
        for (std::size_t i = from; i < from + 5000; ++i)
            peak = std::max(peak, std::abs(int(all[i]) - 128));
        return peak;
    };
    EXPECT_GT(loud(0), 20);
    EXPECT_GT(loud(90000), 20);
}

TEST(AyRenderer, BufferSizesDoNotChangeTheSound) {
    std::string error;
    auto whole = makeAyRenderer(shortSong(), kFileTypePt3, ayFullQualitySetup(), &error);
    auto pieces = makeAyRenderer(shortSong(), kFileTypePt3, ayFullQualitySetup(), &error);
    ASSERT_TRUE(whole && pieces);
    // A 1 MiB chunk takes the whole song in one call, giving the reference for the piecewise
    // render.
    const auto a = renderAll(*whole, 1 << 20, 1 << 24);
    // 1001 bytes: whole sample frames only, 1000 at a time.
    std::vector<std::uint8_t> b;
    std::vector<std::uint8_t> buffer(1001);
    while (std::size_t n = pieces->Render(buffer.data(), buffer.size())) {
        // Render returns whole 4-byte frames even when the buffer size (1001) is not a multiple of
        // 4.
        ASSERT_EQ(n % 4, 0u);
        b.insert(b.end(), buffer.begin(), buffer.begin() + long(n));
    }
    EXPECT_EQ(a, b);
}

TEST(AyRenderer, RefusesSetUpsAndTypesItCannotPlay) {
    struct Case {
        int rate, bits, channels;
        std::uint32_t clock;
        double frameRate;
        int type;
    };
    // Each case changes one field from the base of 44100 Hz, 16 bits, 2 channels, clock 1773400,
    // 50 frames per second and PT3. The changes are a rate too low, a rate too high, 12 bits, 3
    // channels, zero clock, zero frame rate, and type 31.
    const Case cases[] = {
        {7999, 16, 2, 1773400, 50, kFileTypePt3},  {300000, 16, 2, 1773400, 50, kFileTypePt3},
        {44100, 12, 2, 1773400, 50, kFileTypePt3}, {44100, 16, 3, 1773400, 50, kFileTypePt3},
        {44100, 16, 2, 0, 50, kFileTypePt3},       {44100, 16, 2, 1773400, 0, kFileTypePt3},
        {44100, 16, 2, 1773400, 50, 31},
    };
    for (const auto& c : cases) {
        AySetup s;
        s.format = {c.rate, c.bits, c.channels};
        s.clock = c.clock;
        s.frameRate = c.frameRate;
        std::string error;
        EXPECT_FALSE(makeAyRenderer(shortSong(), c.type, s, &error)) << c.rate;
        EXPECT_FALSE(error.empty());
    }
}

// --- real modules ----------------------------------------------------------------------------

void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Iterative in-place radix-2 transform, so n must be a power of two (4096 here). This loop
    // puts a into bit-reversed order: j tracks the reversed index of i, and pairs are swapped only
    // when i < j, so each pair is swapped once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Butterflies run over blocks of len = 2, 4, ..., n with the forward twiddle exp(-2πi/len).
    // There is no 1/n scaling, so the 1e3 threshold below applies to unscaled magnitudes.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const auto w = std::polar(1.0, -2 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Decodes a file written by writeWav. It checks the RIFF and data tags of the 44-byte header, then
// reads little-endian 16-bit samples, dropping an odd trailing byte.
std::vector<std::int16_t> readWavSamples(const std::filesystem::path& file) {
    const std::string s = telmira::test::readFile(file);
    EXPECT_GE(s.size(), 44u);
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(s.substr(36, 4), "data");
    std::vector<std::int16_t> v;
    for (std::size_t i = 44; i + 1 < s.size(); i += 2)
        v.push_back(std::int16_t(std::uint8_t(s[i]) | std::uint8_t(s[i + 1]) << 8));
    return v;
}

// Every real PT3 module, rendered to a WAV at full quality (looping the short ones), sounds: a
// level well above silence and a tune, i.e. the strongest frequency moves between several values
// over time.
TEST(AyRenderer, RealModulesRenderToMusic) {
    if (!telmira::test::haveTestdata())
        GTEST_SKIP() << "no outside test data";
    telmira::test::TempDir temp;
    // Setting TELMIRA_WAV_DIR keeps the WAV files for listening; otherwise they go to the
    // temporary directory.
    const char* keep = std::getenv("TELMIRA_WAV_DIR");
    const std::filesystem::path outDir = keep ? std::filesystem::path(keep) : temp.dir();
    int modules = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(telmira::test::testdataDir() / "pt3")) {
        if (entry.path().extension() != ".pt3")
            continue;
        ++modules;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = telmira::test::readFile(entry.path());
        std::string error;
        auto setup = ayFullQualitySetup();
        // Looping lets modules shorter than 12 seconds fill the exact size asserted below.
        setup.loop = true;
        auto r = makeAyRenderer({text.begin(), text.end()}, kFileTypePt3, setup, &error);
        ASSERT_TRUE(r) << error;
        // The first 12 seconds.
        const auto bytes = renderAll(*r, 44100, 44100 * 4 * 12);
        ASSERT_EQ(bytes.size(), 44100u * 4 * 12);
        std::vector<std::int16_t> pcm;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            pcm.push_back(std::int16_t(bytes[i] | bytes[i + 1] << 8));
        const auto wav = outDir / (entry.path().stem().string() + ".wav");
        test::writeWav(wav, pcm, 44100, 2);
        const auto samples = readWavSamples(wav);
        // The read-back must match exactly, which checks writeWav's header length and byte order.
        ASSERT_EQ(samples, pcm);

        constexpr std::size_t kWindow = 4096;
        std::set<std::size_t> peaks;
        double energy = 0;
        std::size_t windows = 0;
        // 12 seconds give 529200 stereo frames, which make 129 whole windows of 4096; the last 816
        // frames are left out.
        for (std::size_t at = 0; (at + kWindow) * 2 <= samples.size(); at += kWindow) {
            std::vector<std::complex<double>> a(kWindow);
            // Subtracting the window's mean of the left-right average keeps a constant offset out
            // of the energy and the low bins.
            double mean = 0;
            for (std::size_t i = 0; i < kWindow; ++i)
                mean += (samples[2 * (at + i)] + samples[2 * (at + i) + 1]) / 2.0;
            mean /= kWindow;
            for (std::size_t i = 0; i < kWindow; ++i) {
                const double x = (samples[2 * (at + i)] + samples[2 * (at + i) + 1]) / 2.0 - mean;
                energy += x * x;
                const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kWindow);
                a[i] = x * hann;
            }
            ++windows;
            fft(a);
            // Bin k is k * 44100 / 4096 Hz, so skipping bins below 3 ignores content under about
            // 32 Hz. A window's strongest bin counts only above 1e3, so quiet windows add no
            // peaks.
            std::size_t best = 3;
            for (std::size_t k = 3; k < kWindow / 2; ++k)
                if (std::abs(a[k]) > std::abs(a[best]))
                    best = k;
            if (std::abs(a[best]) > 1e3)
                peaks.insert(best);
        }
        const double rms = std::sqrt(energy / double(windows * kWindow));
        EXPECT_GT(rms, 300.0);
        // At least 4 distinct strongest bins across the windows means the pitch moves.
        EXPECT_GE(peaks.size(), 4u);
    }
    // Requiring 8 modules makes an empty or misnamed directory fail rather than pass vacuously.
    EXPECT_GE(modules, 8);
}

TEST(AyRenderer, PhoneSetUpPlaysRealModules) {
    if (!telmira::test::haveTestdata())
        GTEST_SKIP() << "no outside test data";
    const std::string text =
        telmira::test::readFile(telmira::test::testdataDir() / "pt3" / "zxtune_smiley.pt3");
    std::string error;
    auto r = makeAyRenderer({text.begin(), text.end()}, kFileTypePt3, ayPhoneSetup(), &error);
    ASSERT_TRUE(r) << error;
    // Five seconds of 31250 Hz 8-bit mono, taken as 25 chunks of 6250 bytes.
    const auto bytes = renderAll(*r, 6250, 31250 * 5);
    ASSERT_EQ(bytes.size(), 31250u * 5);
    std::set<int> levels(bytes.begin(), bytes.end());
    EXPECT_GT(levels.size(), 16u);
}

} // namespace
} // namespace telmira::player
