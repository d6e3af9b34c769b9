// Real MIDI, karaoke, RMID and XMIDI files through melodyrender: each renders to a WAV that sounds
// (when the file has notes) or is refused with the loader's message, and the playing time --info
// prints agrees with an independent reader (python3-mido) where that reader knows the file.
#include "tests/common/testpaths.h"
#include "tests/compiler/runprogram.h"
#include "tests/player/midifixture.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace telmira::player {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 unless the run's own status is copied in.
struct ToolRun {
    int exitCode = -1;
    std::string output;
};

ToolRun shell(const std::string& script, const std::vector<std::string>& args,
              const fs::path& cwd) {
    // "sh" fills $0, so the caller's args become $1 and onward and the script can pass them on as
    // "$@", each kept whole even with spaces.
    std::vector<std::string> shellArgs = {"-c", script, "sh"};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    const auto run = compiler::test::runProgram("/bin/sh", shellArgs, cwd);
    return {run.exitCode, run.output};
}

ToolRun melodyrender(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> all = {(fs::path(TELMIRA_WORK_DIR) / "melodyrender").string()};
    all.insert(all.end(), args.begin(), args.end());
    // exec hands the shell's process to melodyrender, so the exit code is its own, and 2>&1 puts
    // stderr in output, where the refusal messages are looked for.
    return shell("exec \"$@\" 2>&1", all, cwd);
}

// The messages a MIDI file is refused with.
bool isLoaderMessage(const std::string& output) {
    // Matched as substrings, since several messages end in ": " and are followed by a value in the
    // real output.
    static const char* const kMessages[] = {
        "Not a MIDI file because it does not begin with \"MThd\"",
        "Unexpected MIDI file header length: ",
        "Unknown MIDI file type: ",
        "PPQN <= 0 (not supported yet)",
        "No tracks in MIDI file",
        "Invalid RMID",
        "Not a valid XMID",
        "Not a recognised XMID",
        "file damaged",
        "Broken File (cmd < 128)",
        "Meta-event length error",
        "Sysex len error",
        "Set Tempo=0",
        "Number of XMIDI loops too big (>128)",
    };
    return std::any_of(std::begin(kMessages), std::end(kMessages),
                       [&](const char* m) { return output.find(m) != std::string::npos; });
}

std::vector<fs::path> midiFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(telmira::test::testdataDir() / "mid")) {
        std::string ext = entry.path().extension().string();
        // Lowercased before comparing, so SONG.MID or Tune.Kar are taken too.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".mid" || ext == ".midi" || ext == ".kar" || ext == ".rmi" || ext == ".xmi")
            files.push_back(entry.path());
    }
    // directory_iterator has no set order; sorting keeps the traces in the same order on every
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

// The value of the first "name: " line as a number, e.g. "duration: 2.000" gives 2.0; -1 when no
// line matches, which no length near a non-negative expected value accepts.
double field(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(name + ": ", 0) == 0)
            return std::strtod(line.c_str() + name.size() + 2, nullptr);
    return -1;
}

class MidiFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here stops every test of the fixture before it reads the shared test data
        // directory.
        if (!telmira::test::haveTestdata())
            GTEST_SKIP() << "no shared test data";
    }
    // The file under a name the player takes as MIDI.
    std::string copyIn(const fs::path& file) {
        const std::string name = file.stem().string() + ".mid";
        // Both tests reach the file only by the returned name inside dir_; files sharing a stem
        // map to one name, and overwrite_existing lets the later copy replace the earlier.
        fs::copy_file(file, dir_ / name, fs::copy_options::overwrite_existing);
        return name;
    }
    telmira::test::TempDir dir_;
};

TEST(MidiInfo, PrintsTextsAndEveryUsedChannelWithItsInstruments) {
    telmira::test::TempDir dir;
    player::test::TrackBuilder t;
    t.text(3, "Tune").text(2, "Composer").text(1, "line one\nline two");
    // The 960-tick wait at 480 ticks per quarter is two quarters, 1.000 s at the standard default
    // of 500000 microseconds per quarter; channel 9 counts from zero and is shown as channel 10.
    t.program(0, 19).noteOn(0, 60, 100).noteOn(9, 38, 27).wait(960).end();
    const auto file = player::test::smf(0, 480, {t});
    telmira::test::writeFile(dir / "tune.kar", std::string(file.begin(), file.end()));
    const ToolRun info = melodyrender({"--info", "tune.kar"}, dir.dir());
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // The type 1 text holding a newline comes out as two text lines, each with its type.
    EXPECT_EQ(info.output, "type: 41\n"
                           "title: Tune\n"
                           "author: Composer\n"
                           "duration: 1.000\n"
                           "format: 0\n"
                           "tracks: 1\n"
                           "text: 3: Tune\n"
                           "text: 2: Composer\n"
                           "text: 1: line one\n"
                           "text: 1: line two\n"
                           "channel 1: drum no; instruments 19 (level 327)\n"
                           "channel 10: drum yes; instruments 38 (level 254)\n");

    // Song N of a format 2 file is its track N.
    player::test::TrackBuilder longer;
    // 1920 ticks is four quarters, 2.000 s, so a duration of 2.000 shows that ":1" chose this
    // track and not the first, which lasts 1.000 s.
    longer.noteOn(1, 60, 100).wait(1920).end();
    const auto songs = player::test::smf(2, 480, {t, longer});
    telmira::test::writeFile(dir / "songs.mid", std::string(songs.begin(), songs.end()));
    const ToolRun second = melodyrender({"--info", "songs.mid:1"}, dir.dir());
    EXPECT_NE(second.output.find("duration: 2.000\n"), std::string::npos) << second.output;
    // Track numbers count from 0, so with two tracks 2 is past the end.
    const ToolRun missing = melodyrender({"--info", "songs.mid:2"}, dir.dir());
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.output.find("Track out of range"), std::string::npos) << missing.output;
}

TEST_F(MidiFiles, EveryFileSoundsOrIsRefusedWithItsMessage) {
    int rendered = 0;
    for (const fs::path& file : midiFiles()) {
        SCOPED_TRACE(file.filename().string());
        const std::string name = copyIn(file);
        const ToolRun info = melodyrender({"--info", name}, dir_.dir());
        if (info.exitCode != 0) {
            EXPECT_TRUE(isLoaderMessage(info.output)) << info.output;
            continue;
        }
        // --info lists only channels that are used, so a "channel" line means the file has notes.
        const bool hasNotes = info.output.find("\nchannel ") != std::string::npos;
        const ToolRun render = melodyrender({name, "-o", "out.wav", "--seconds", "8"}, dir_.dir());
        ASSERT_EQ(render.exitCode, 0) << render.output;
        SF_INFO sfInfo{};
        SNDFILE* wav = sf_open((dir_ / "out.wav").c_str(), SFM_READ, &sfInfo);
        ASSERT_TRUE(wav);
        // frames times channels interleaved samples, read as 16-bit whatever the file's own sample
        // format.
        std::vector<short> samples(static_cast<std::size_t>(sfInfo.frames * sfInfo.channels));
        sf_read_short(wav, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(wav);
        EXPECT_EQ(sfInfo.samplerate, 44100);
        // The largest absolute sample: comparing by abs picks -900 over 500, and abs on that
        // result gives 900.
        const int peak =
            samples.empty()
                ? 0
                : std::abs(*std::max_element(samples.begin(), samples.end(), [](short a, short b) {
                      return std::abs(a) < std::abs(b);
                  }));
        // Files without notes must still render at 44100 Hz but are not held to a peak.
        if (hasNotes) {
            EXPECT_GT(peak, 300) << "a song with notes renders silence";
            ++rendered;
        }
    }
    // Keeps the test from passing when most files were refused or had no notes.
    EXPECT_GT(rendered, 20);
}

TEST_F(MidiFiles, PlayingTimeAgreesWithAnIndependentReader) {
    // mido's length of every file it reads, one "name<TAB>seconds" line each.
    const char* const kScript = R"(
import sys
try:
    import mido
except ImportError:
    sys.exit(77)
for path in sys.argv[1:]:
    try:
        print("%s\t%.6f" % (path, mido.MidiFile(path).length))
    except Exception:
        print("%s\t-" % path)
)";
    // The script exits 77 when mido will not import and prints "-" for each file mido raises on.
    telmira::test::writeFile(dir_ / "lengths.py", kScript);
    std::vector<std::string> args = {"lengths.py"};
    std::vector<std::string> names;
    for (const fs::path& file : midiFiles())
        names.push_back(copyIn(file));
    args.insert(args.end(), names.begin(), names.end());
    // Tries /usr/bin/python3, then python3 on PATH, and runs only one that imports mido; falling
    // through to exit 77 makes both a missing interpreter and a missing mido reach the skip.
    const ToolRun mido = shell(
        "for p in /usr/bin/python3 python3; do \"$p\" -c 'import mido' 2>/dev/null && exec \"$p\" "
        "\"$@\"; done; exit 77",
        args, dir_.dir());
    if (mido.exitCode == 77)
        GTEST_SKIP() << "python3 with mido is not installed";
    ASSERT_EQ(mido.exitCode, 0) << mido.output;

    std::istringstream lines(mido.output);
    std::string line;
    int compared = 0;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        if (line.substr(tab + 1) == "-")
            continue; // mido cannot time it (format 2, XMIDI, not MIDI at all)
        SCOPED_TRACE(name);
        // The seconds start just after the tab.
        const double expected = std::strtod(line.c_str() + tab + 1, nullptr);
        const ToolRun info = melodyrender({"--info", name}, dir_.dir());
        // Every file mido can time must also load in melodyrender.
        ASSERT_EQ(info.exitCode, 0) << info.output;
        const double seconds = field(info.output, "duration");
        // The tolerance is 0.5% of mido's length but never below 0.1 s: 10 s allows 0.1 s, 100 s
        // allows 0.5 s.
        EXPECT_NEAR(seconds, expected, std::max(0.1, expected * 0.005));
        ++compared;
    }
    // Keeps the test from passing when mido timed only a few files.
    EXPECT_GT(compared, 20);
}

} // namespace
} // namespace telmira::player
