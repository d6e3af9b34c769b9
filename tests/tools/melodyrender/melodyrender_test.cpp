// melodyrender renders, measures and describes files through the player's code, and answers bad
// input with one line and a non-zero exit code.
#include "player/melodysynth.h"
#include "tests/common/testpaths.h"
#include "tests/compiler/runprogram.h"
#include "tests/player/compiledmidi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

namespace telmira::player {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// exitCode stays -1 unless the program run fills it in.
struct Run {
    int exitCode = -1;
    std::string output; // standard output and standard error
};

// Runs the binary through /bin/sh so that 2>&1 merges standard error into the captured output. The
// binary path becomes the shell's $0 and the caller's arguments become "$@". exec replaces the
// shell, so the exit code is the program's own.
Run melodyrender(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1",
                                          (fs::path(TELMIRA_WORK_DIR) / "melodyrender").string()};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    const auto run = compiler::test::runProgram("/bin/sh", shellArgs, cwd);
    return {run.exitCode, run.output};
}

// info is libsndfile's description of the file; samples holds frames × channels interleaved
// values.
struct Sound {
    SF_INFO info{};
    std::vector<short> samples;
};

// A file that cannot be opened records a non-fatal failure and yields a Sound with no samples, so
// callers must check sizes before indexing.
Sound readSound(const fs::path& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    EXPECT_TRUE(file) << path << ": " << sf_strerror(nullptr);
    if (!file)
        return sound;
    // sf_read_short scales every format to 16 bits; an 8-bit unsigned sample u comes back as (u −
    // 128) × 256.
    sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
    sf_read_short(file, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()));
    sf_close(file);
    return sound;
}

// Writes a mono 16-bit sawtooth with a 100-frame period running from −10000 up to 9800, so the
// input is audibly non-silent.
void writeSound(const fs::path& path, int rate, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed assertion returns only from this helper; the calling test goes on and fails later
    // when it reads the missing file.
    ASSERT_TRUE(file);
    std::vector<short> samples(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(i % 100 * 200 - 10000);
    sf_write_short(file, samples.data(), frames);
    sf_close(file);
}

// The MIDI file is compiled once for the whole suite; each test then writes the result as
// song.zmid into its own fresh temporary directory.
class MelodyRender : public ::testing::Test {
protected:
    // Without shared test data, melody_ stays empty and SetUp skips every test, so nothing reads
    // it.
    static void SetUpTestSuite() {
        if (!telmira::test::haveTestdata())
            return;
        std::string log;
        melody_ = test::compileMidi(
            telmira::test::testdataDir() / "mid" / "jazzsoft_test-multichannel-chords-3.mid", &log);
        ASSERT_FALSE(melody_.empty()) << log;
    }
    void SetUp() override {
        if (!telmira::test::haveTestdata())
            GTEST_SKIP() << "no shared test data";
        telmira::test::writeFile(dir_ / "song.zmid", std::string(melody_.begin(), melody_.end()));
    }
    // Shared by every test; it is filled once in SetUpTestSuite and defined outside the class.
    static std::vector<std::uint8_t> melody_;
    telmira::test::TempDir dir_;
};
std::vector<std::uint8_t> MelodyRender::melody_;

TEST_F(MelodyRender, CompiledMelodyAsThePhonePlaysIt) {
    std::string error;
    const std::int64_t once = melodyDurationSamples(melody_, &error);
    // Requiring more than 10416 samples means the melody lasts more than one second at the
    // player's rate.
    ASSERT_GT(once, 10416) << error;
    const auto run = melodyrender({"song.zmid", "-o", "once.wav"}, dir_.dir());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Sound sound = readSound(dir_ / "once.wav");
    EXPECT_EQ(sound.info.samplerate, 10416);
    EXPECT_EQ(sound.info.channels, 1);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(sound.info.frames, once); // a looping set-up without --seconds plays it once
    // Once rescaled by libsndfile, a peak above 8 × 256 means some 8-bit sample rose above 136, so
    // the render is not near silence.
    EXPECT_GT(*std::max_element(sound.samples.begin(), sound.samples.end()), 8 * 256);
    // Sample for sample what the player's synthesizer makes of the file.
    auto synth = MelodySynth::create(melody_, &error);
    ASSERT_TRUE(synth) << error;
    // The synthesizer renders unsigned 8-bit samples, compared through libsndfile's scaling: a
    // rendered 200 must read back as (200 − 128) × 256 = 18432.
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(once));
    ASSERT_EQ(synth->Render(expected.data(), expected.size()), expected.size());
    ASSERT_EQ(sound.samples.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(sound.samples[i], (expected[i] - 128) * 256) << i;

    // The compiled form always plays as the phone does; looping fills the time asked for.
    const auto looped =
        melodyrender({"song.zmid", "-o", "ten.wav", "--phone", "--seconds", "10"}, dir_.dir());
    ASSERT_EQ(looped.exitCode, 0) << looped.output;
    const Sound ten = readSound(dir_ / "ten.wav");
    EXPECT_EQ(ten.info.samplerate, 10416);
    // Ten seconds at 10416 Hz is exactly 104160 frames.
    EXPECT_EQ(ten.info.frames, 104160);
}

TEST_F(MelodyRender, WaveFilesInFullQualityAndInThePhonesForm) {
    writeSound(dir_ / "in.wav", 8000, 4000);
    ASSERT_EQ(melodyrender({"in.wav", "-o", "full.wav"}, dir_.dir()).exitCode, 0);
    const Sound full = readSound(dir_ / "full.wav");
    EXPECT_EQ(full.info.samplerate, 44100);
    EXPECT_EQ(full.info.channels, 2);
    EXPECT_EQ(full.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 4000 frames at 8000 Hz last half a second, which at 44100 Hz is 22050 frames. The tolerance
    // of 10 allows for resampling at the edges.
    EXPECT_NEAR(static_cast<double>(full.info.frames), 22050, 10); // half a second, no loop

    const auto phone =
        melodyrender({"in.wav", "--phone", "--seconds", "2", "-o", "phone.wav"}, dir_.dir());
    ASSERT_EQ(phone.exitCode, 0) << phone.output;
    const Sound looped = readSound(dir_ / "phone.wav");
    EXPECT_EQ(looped.info.samplerate, 31250);
    EXPECT_EQ(looped.info.channels, 1);
    EXPECT_EQ(looped.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    // Two seconds at 31250 Hz is 62500 frames, four times the source's length.
    EXPECT_EQ(looped.info.frames, 62500); // the loop runs on past the file's half second
}

TEST_F(MelodyRender, MeasureAndInfo) {
    std::string error;
    const int factor = MeasureAutoVolume(melody_, &error);
    const auto measured = melodyrender({"--measure", "song.zmid"}, dir_.dir());
    EXPECT_EQ(measured.exitCode, 0);
    // --measure prints only the auto-volume factor and a newline, which must equal the library's
    // own result.
    EXPECT_EQ(measured.output, std::to_string(factor) + "\n");

    // The expected duration is samples / 10416 printed with three decimals, e.g. 20832 samples
    // give "duration: 2.000".
    const double seconds = static_cast<double>(melodyDurationSamples(melody_, &error)) / 10416;
    char duration[64];
    std::snprintf(duration, sizeof duration, "duration: %.3f\n", seconds);
    const auto info = melodyrender({"--info", "song.zmid"}, dir_.dir());
    EXPECT_EQ(info.exitCode, 0);
    // The expected title is the file's stem and the author line is empty.
    EXPECT_EQ(info.output, std::string("type: 45\ntitle: song\nauthor: \n") + duration);

    // A PT3 module: its texts from its head, its playing time from the walk of its positions.
    const fs::path tune = telmira::test::testdataDir() / "pt3" / "vtir_minimal_roundtrip.pt3";
    const auto module = melodyrender({"--info", tune.string()}, dir_.dir());
    EXPECT_EQ(module.exitCode, 0) << module.output;
    // rfind at position 0 checks that the output begins with the type line.
    EXPECT_EQ(module.output.rfind("type: 15\n", 0), 0u) << module.output;
    EXPECT_NE(module.output.find("duration: 0.840\n"), std::string::npos) << module.output;
}

// AY modules play through the chip model in both set-ups, and the register dump shows what the
// playing routine wrote frame by frame.
TEST_F(MelodyRender, AyModulesInBothSetUpsAndTheirRegisters) {
    const fs::path tune = telmira::test::testdataDir() / "pt3" / "z88dk_vt2_music.pt3";
    const auto full = melodyrender({tune.string(), "-o", "full.wav", "--seconds", "3"}, dir_.dir());
    ASSERT_EQ(full.exitCode, 0) << full.output;
    const Sound f = readSound(dir_ / "full.wav");
    EXPECT_EQ(f.info.samplerate, 44100);
    EXPECT_EQ(f.info.channels, 2);
    // Three seconds of stereo output at 44100 Hz.
    EXPECT_EQ(f.info.frames, 3 * 44100);
    const auto [lo, hi] = std::minmax_element(f.samples.begin(), f.samples.end());
    // A peak-to-peak spread above 2000 in the 16-bit samples rules out a silent render.
    EXPECT_GT(*hi - *lo, 2000) << "silence";

    const auto phone =
        melodyrender({tune.string(), "-o", "phone.wav", "--phone", "--seconds", "2"}, dir_.dir());
    ASSERT_EQ(phone.exitCode, 0) << phone.output;
    const Sound p = readSound(dir_ / "phone.wav");
    EXPECT_EQ(p.info.samplerate, 31250);
    EXPECT_EQ(p.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(p.info.frames, 62500);

    const auto dump = melodyrender({"--ay-registers", tune.string(), "--frames", "5"}, dir_.dir());
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    std::istringstream lines(dump.output);
    std::string line;
    int count = 0;
    // Each frame's line is fourteen fields separated by spaces: thirteen two-digit hex values,
    // then a fourteenth that is hex or "--".
    const std::regex form("([0-9A-F]{2} ){13}([0-9A-F]{2}|--)");
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
        ++count;
    }
    // One line per frame, matching --frames 5.
    EXPECT_EQ(count, 5);
}

TEST_F(MelodyRender, BadInputGetsOneLineAndAnErrorCode) {
    // The explicit length of 11 keeps the embedded zero bytes; built from the literal alone, the
    // string would stop at the first zero.
    telmira::test::writeFile(dir_ / "junk.zmid", std::string("\x10\x00\x00\x00garbage", 11));
    telmira::test::writeFile(dir_ / "m.pt3", std::string(200, 'x'));
    telmira::test::writeFile(dir_ / "notes.txt", "x");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // For several cases the expected text is only the file or option name, so the message must at
    // least name the offending input.
    const Case cases[] = {
        {{"missing.zmid", "-o", "o.wav"}, "File not found"},
        {{"junk.zmid", "-o", "o.wav"}, "Bad file structure"},
        {{"--measure", "junk.zmid"}, "junk.zmid"},
        {{"--measure", "m.pt3"}, "only compiled melodies"},
        {{"--info", "junk.zmid"}, "junk.zmid"},
        {{"m.pt3", "-o", "o.wav"}, "Bad file structure"},
        {{"--ay-registers", "song.zmid"}, "only PT3 and FXM"},
        {{"--ay-registers", "m.pt3", "--frames", "x"}, "--frames"},
        {{"notes.txt", "-o", "o.wav"}, "not a file type the player knows"},
        {{"song.zmid", "-o", "o.wav", "--seconds", "abc"}, "--seconds"},
        {{"song.zmid", "-o", "/nonexistent/dir/o.wav"}, "o.wav"},
    };
    for (const Case& c : cases) {
        const auto run = melodyrender(c.args, dir_.dir());
        EXPECT_EQ(run.exitCode, 1) << c.args[0] << " " << run.output;
        EXPECT_THAT(run.output, HasSubstr(c.says)) << c.args[0];
        // Each failure must be exactly one line of combined output.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    // With no arguments at all the program prints its usage and fails.
    const auto usage = melodyrender({}, dir_.dir());
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_THAT(usage.output, HasSubstr("usage: melodyrender"));
}

} // namespace
} // namespace telmira::player
