/*
 * Copies a MIDI file into a work copy and writes a script that reads the zel.dls bank and the
 * song, compiles it and writes song.zmid. It then runs midi2zavra on that script and returns the
 * bytes of song.zmid. A non-zero exit or missing output gives an empty vector, with the program's
 * output in log when log is given.
 */
#include "tests/player/compiledmidi.h"

#include "tests/common/testpaths.h"
#include "tests/compiler/runprogram.h"

namespace telmira::player::test {

std::vector<std::uint8_t> compileMidi(const std::filesystem::path& midi, std::string* log) {
    telmira::test::WorkCopy work;
    std::filesystem::copy_file(midi, work / "song.mid");
    telmira::test::writeFile(work / "song.tcl", "read_dls zel.dls\nread_midi song.mid\ncompile\n"
                                                "write_samples_bin 1 song.zmid\n");
    const auto run = compiler::test::runProgram(work / "midi2zavra", {"song.tcl"}, work.dir());
    if (log)
        *log = run.output;
    if (run.exitCode != 0 || !std::filesystem::exists(work / "song.zmid"))
        return {};
    const std::string bytes = telmira::test::readFile(work / "song.zmid");
    return {bytes.begin(), bytes.end()};
}

} // namespace telmira::player::test
