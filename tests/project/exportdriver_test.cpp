/*
 * Runs the melody export driver end to end on a Work fixture that holds a project, a ROM image, a
 * work directory with a scratch folder, an archiver and a scripted compiler. A successful run
 * unpacks the melody set, sends the compiler the set script with a patch line appended, and lets
 * the patched working copy replace the image. Every failure, cancel or refusal must leave the
 * image byte for byte as it was, empty the scratch folder and end the report with a numbered error
 * or a closing line. Separate tests cover reading the compiler's output, vetting set scripts, the
 * scratch lock and the batch report file.
 */
#include "project/exportdriver.h"

#include "base/cp1251.h"
#include "base/romcontrol.h"
#include "frame/scratchfolder.h"
#include "project/setarchive.h"
#include "tests/common/testpaths.h"
#include "tests/project/driverwork.h"
#include "tests/project/exportfixtures.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::test;
namespace fs = std::filesystem;

namespace {
// The path is relative to the work directory. Every expected script ends by patching this copy,
// whatever image path the user gave.
const std::string kWorkImage = "Media/Temp/zelpack.rom";
} // namespace

TEST(ExportDriver, MelodyStepWithACompilerThatSucceeds) {
    Work w;
    // The test expects this file to be gone after the run. In ProjectKeyGoesIntoTheScript a
    // 128-byte file of the same name survives.
    writeFile(w.work / "pdb.dat", std::string(100, 'x')); // too short to be a database
    ASSERT_TRUE(w.run()) << w.lines();
    // The capacity is read from the image's own description, so the expected report line follows
    // whatever image the fixture holds. The 1234 comes from the set script's size line, which
    // ProjectKeyGoesIntoTheScript shows empty when the key replaces it.
    const std::uint32_t capacity = readDescription(readImage(w.rom)).melodyCapacity();
    // tail(5) compares the last five report lines, in order.
    EXPECT_EQ(w.tail(5), (std::vector<std::string>{
                             "- Извлечение мелодий из проекта, набор: Демо-набор..",
                             "- Имя файла:" + w.rom.string(), "- Компилирование набора мелодий..",
                             "- Мелодии (1234 байт) экспортированы в ПЗУ (" +
                                 std::to_string(capacity) + " байт)",
                             "- Экспорт проекта завершен"}));
    // The compiler ran in the work directory on the set script with the patch line added; it
    // patches the working copy, which then replaced the image.
    EXPECT_EQ(readFile(w.work / "seen.cwd"), w.work.string() + "\n");
    // kScript is the set script carried in the archive. The driver adds exactly one line, ending
    // in CRLF like the rest.
    EXPECT_EQ(readFile(w.work / "seen.tcl"), kScript + "patch_zavra_rom " + kWorkImage + "\r\n");
    // The fixture's compiler changes the working copy, so a differing image proves the copy was
    // moved over the original.
    EXPECT_NE(readFile(w.rom), w.original);
    EXPECT_TRUE(w.tempIsEmpty());
    EXPECT_FALSE(fs::exists(w.work / "pdb.dat"));
}

TEST(ExportDriver, ProjectKeyGoesIntoTheScript) {
    Work w;
    const std::string hex = "00112233445566778899AABBCCDDEEFF";
    const auto key = rom::parseProjectKey(hex);
    // The demo ROM source is built with the parsed key, so the image carries the same key that the
    // project's Key entry names. value() throws if the build gave no image, which fails the test.
    const rom::RomImage image = [&] {
        auto source = mkrom::parseRomSource(fs::path(TELMIRA_SOURCE_DIR) /
                                            "tools/mkrom/demo/korv28v-256.txt");
        return mkrom::buildRom(*source.source, *key).image.value();
    }();
    writeFile(w.rom, std::string(image.bytes().begin(), image.bytes().end()));
    // With a Key entry in the project, the driver writes a set_key line in place of the set's
    // second line.
    w.project->WriteString("Project", "Key", QString::fromStdString(hex));
    writeFile(w.work / "pdb.dat", std::string(128, 'x'));
    ASSERT_TRUE(w.run()) << w.lines();
    // Line 2 (the set size) gives way to the key, so the size reads empty.
    EXPECT_EQ(readFile(w.work / "seen.tcl"),
              "read_dls zel.dls\r\nset_key " + hex +
                  "\r\nprecompiled_database pdb.dat\r\ncompile\r\npatch_zavra_rom " + kWorkImage +
                  "\r\n");
    // rfind with position 0 is a prefix test. The empty parentheses show that the size line was
    // replaced.
    EXPECT_EQ(w.tail(2)[0].rfind("- Мелодии ( байт) экспортированы в ПЗУ (", 0), 0u);
    // Unlike the 100-byte file in the first test, this pdb.dat is still there after the export.
    EXPECT_TRUE(fs::exists(w.work / "pdb.dat"));
}

TEST(ExportDriver, CompilerFailureReportsItsLastLine) {
    Work w;
    // The compiler prints a real line, then a bare "+" line and an empty line, and exits 3. The
    // expected report shows that blank and bare-prefix lines are skipped, the "  + " prefix is
    // dropped, and the exit code appears in the message.
    w.compiler("echo 'Reading x'; echo '  + ERR: no such bank'; echo '  +  '; echo; exit 3");
    EXPECT_FALSE(w.run());
    // The quoted compiler line follows a CRLF inside the error text, not in an entry of its own.
    EXPECT_EQ(w.tail(3),
              (std::vector<std::string>{"- ",
                                        "! Error201: Ошибка 3 midi2zavra.exe при экспорте мелодий: "
                                        "\r\nERR: no such bank",
                                        "- Файл ПЗУ не изменён"}));
    // The scratch folder is emptied even when the compiler fails.
    EXPECT_TRUE(w.tempIsEmpty());
    // A failed export writes neither layouts nor variables into the image.
    EXPECT_EQ(readFile(w.rom), w.original);
}

// The compiler's console is UTF-8; raw bytes it quotes from a file stay readable as
// Windows-1251; the bell of a script error does not reach the report.
TEST(ExportDriver, CompilerOutputLinesReadRight) {
    // Each case pairs raw console bytes with the line LastOutputLine must pick.
    struct Case {
        QByteArray output;
        QString line;
    };
    // Case one shows a UTF-8 path, case two Windows-1251 bytes, case three a leading bell, and
    // case four blank lines only, which give an empty line.
    const Case cases[] = {
        {"Reading MIDI file Media/Temp/\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.mid\n"
         "  + Can't open Media/Temp/\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.mid\n  +  \n",
         "Can't open Media/Temp/песня.mid"},
        {"  + Track name: \xcf\xe5\xf1\xed\xff\r\n", "Track name: Песня"},
        {"\aERR: unknown command at line 3\n", "ERR: unknown command at line 3"},
        {"\n \n", ""},
    };
    // Printing the raw output on failure shows which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(LastOutputLine(c.output), c.line) << c.output.toStdString();
}

// Each case breaks one precondition. The run must fail with that error number first, and some
// entry must start with the expected text.
TEST(ExportDriver, EveryReportedError) {
    struct Case {
        const char* name;
        std::function<void(Work&)> prepare;
        int number;
        std::string text; // the start of the error line
    };
    const Case cases[] = {
        {"no archiver", [](Work&) { qputenv("PATH", "/nonexistent"); }, 207,
         "Ошибка: не найден архиватор 7za.exe в каталоге Telmira"},
        {"no melodies", [](Work& w) { w.project->EraseSection("SetData"); }, 206,
         "В проекте нет мелодий, назначьте набор мелодий заново"},
        {"SetData without bytes", [](Work& w) { w.project->ReplaceSection("SetData", {"0=**"}); },
         205, "Ошибка, не найден файл архива "},
        {"archiver that cannot start",
         [](Work& w) {
             // A file named like the archiver, with execute permission but no program in it, makes
             // process creation fail and gives error 204 rather than 207.
             writeFile(w.work / "7za", "not a program");
             fs::permissions(w.work / "7za", fs::perms::owner_all);
         },
         204, "Ошибка при создании процесса 7za.exe"},
        {"archive the archiver refuses", [](Work& w) { w.setArchive("not an archive"); }, 203,
         "Ошибка 2 архиватора 7za.exe при извлечении файлов из архива "},
        {"archive without a script",
         [](Work& w) {
             // The archive unpacks, but it holds no set script, which gives error 209.
             w.setArchive(archiveOf({{"001.mid", "MThd"}}));
         },
         209, "Ошибка, в архиве набора нет сценария "},
        {"no instrument bank", [](Work& w) { fs::remove(w.work / "zel.dls"); }, 200,
         "Отсутствует zel.dls в каталоге ZEL"},
        {"no compiler", [](Work& w) { fs::remove(w.work / "midi2zavra"); }, 202,
         "! Ошибка при создании процесса midi2zavra.exe"},
    };
    // PATH is saved once, so the case that empties it cannot affect the cases that follow.
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work w;
        c.prepare(w);
        EXPECT_FALSE(w.run());
        // PATH is restored before the assertions, so the next case finds the archiver even if this
        // one failed.
        qputenv("PATH", path);
        EXPECT_EQ(w.report.firstError(), c.number) << w.lines();
        bool found = false;
        for (const auto& line : w.report.entries())
            found = found || (line.number == c.number && line.text.rfind(c.text, 0) == 0);
        EXPECT_TRUE(found) << w.lines();
        EXPECT_TRUE(w.tempIsEmpty());
        // Comparing with == keeps a failure message free of the image bytes.
        EXPECT_TRUE(readFile(w.rom) == w.original) << "the image was changed";
        EXPECT_EQ(w.tail(1)[0], "- Файл ПЗУ не изменён");
    }
}

// The compiler script cannot quote a path: the image it patches is always the working copy,
// so an image in a folder with blanks or characters outside Windows-1251 exports all the same.
TEST(ExportDriver, ImagePathsTheScriptCouldNotCarry) {
    // Neither folder name can be written in the compiler script: one holds a blank, the other
    // bytes outside Windows-1251.
    for (const std::string folder : {"my roms", "\xe2\x98\x83"}) {
        SCOPED_TRACE(folder);
        Work w;
        // The compiler appends "patched" to the working copy only. Finding it at the end of the
        // user's image proves the copy replaced the image at the given path.
        w.compiler("printf 'patched' >> " + kWorkImage + "; exit 0");
        const fs::path image = w.root / folder / "a.rom";
        fs::create_directories(image.parent_path());
        fs::copy_file(w.rom, image);
        EXPECT_TRUE(w.run({}, str(image))) << w.lines();
        const std::string written = readFile(image);
        EXPECT_EQ(written.substr(written.size() - 7), "patched");
        // The fixture's own image is untouched, because the run targeted the copy in the new
        // folder.
        EXPECT_EQ(readFile(w.rom), w.original);
        EXPECT_TRUE(w.tempIsEmpty());
    }
}

TEST(ExportDriver, CancelPoints) {
    {
        Work w;
        const std::string before = readFile(w.rom);
        // A cancel that answers true at once stops the run before it reports anything or touches
        // the image.
        EXPECT_FALSE(w.run({[] { return true; }, {}}));
        EXPECT_TRUE(w.report.entries().empty());
        EXPECT_EQ(readFile(w.rom), before);
    }
    // Cancelled after ZelPack: nothing is compiled and the image stays as it was.
    for (const int after : {1, 2}) {
        Work w;
        int checks = 0;
        // With after = 1, the first check returns false and the second true, so the run stops
        // after exactly after + 1 checks and the compiler never sees a script.
        EXPECT_FALSE(w.run({[&] { return ++checks > after; }, {}}));
        EXPECT_EQ(checks, after + 1);
        EXPECT_FALSE(fs::exists(w.work / "seen.tcl"));
        EXPECT_TRUE(w.tempIsEmpty());
        EXPECT_EQ(readFile(w.rom), w.original);
        EXPECT_EQ(w.tail(1)[0], "- Экспорт прерван, файл ПЗУ не изменён");
    }
}

// Stopping while the compiler writes, or the compiler dying, never leaves a half-patched image.
TEST(ExportDriver, StoppedOrCrashedCompilerLeavesTheImage) {
    {
        Work w;
        // The compiler half-writes the working copy, leaves a marker and then sleeps. The cancel
        // callback turns true once the marker exists.
        w.compiler("printf 'half' >> " + kWorkImage + "; touch started; sleep 60");
        const auto started = [&] { return fs::exists(w.work / "started"); };
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(w.run({started, {}})) << w.lines();
        // Finishing well under the 60-second sleep shows the compiler process was ended.
        EXPECT_LT(timer.elapsed(), 30000); // the compiler was ended, not waited for
        EXPECT_EQ(readFile(w.rom), w.original);
        EXPECT_EQ(w.tail(1)[0], "- Экспорт прерван, файл ПЗУ не изменён");
        EXPECT_TRUE(w.tempIsEmpty());
    }
    {
        Work w;
        // The shell kills itself mid-write. This is reported as compiler error 201, and the
        // half-written copy never reaches the image.
        w.compiler("printf 'half' >> " + kWorkImage + "; kill -9 $$");
        EXPECT_FALSE(w.run()) << w.lines();
        EXPECT_EQ(readFile(w.rom), w.original);
        EXPECT_EQ(w.report.firstError(), 201);
        EXPECT_EQ(w.tail(1)[0], "- Файл ПЗУ не изменён");
    }
}

// A second export on the same work directory (this process or another) is refused before it
// touches the scratch folder or the image.
TEST(ExportDriver, OneExportAtATime) {
    Work w;
    writeFile(w.work / "Media/Temp/set.tcl", "in use");
    // The lock is held on the same work directory, as a concurrent export would hold it.
    ScratchLock running(str(w.work) + "/");
    ASSERT_TRUE(running.tryLock());
    EXPECT_FALSE(w.run());
    // Error 214 comes before any scratch cleanup: the stale set.tcl survives, as the next check
    // shows.
    EXPECT_EQ(w.report.firstError(), 214) << w.lines();
    EXPECT_EQ(readFile(w.work / "Media/Temp/set.tcl"), "in use");
    EXPECT_EQ(readFile(w.rom), w.original);
    // Emptying the scratch folder is refused while it is locked, too.
    EXPECT_FALSE(emptyScratchFolder(str(w.work) + "/"));
    EXPECT_EQ(readFile(w.work / "Media/Temp/set.tcl"), "in use");

    running.unlock();
    // Once unlocked, the same Work exports, and the stale file is cleared with the rest of the
    // scratch folder.
    EXPECT_TRUE(w.run()) << w.lines();
    EXPECT_TRUE(w.tempIsEmpty());
}

TEST(ExportDriver, BatchReportFileBesideTheTypedPath) {
    Work w;
    fs::create_directories(w.root / "roms");
    fs::copy_file(w.rom, w.root / "roms/a.rom");
    // The firmware description is stored in Windows-1251, converted from the UTF-8 copy in the
    // source tree.
    writeFile(w.work / "korv28v.def", utf8ToCp1251(readFile(fs::path(TELMIRA_SOURCE_DIR) /
                                                            "data/firmware/korv28v.def.txt")));
    w.project->SetFileName(str(w.root / "demo.zel"));
    ASSERT_TRUE(w.project->UpdateFile());
    const QString previous = QDir::currentPath();
    // The image and project are given as relative paths, so they resolve against this directory.
    // The previous directory is restored right after the export.
    QDir::setCurrent(str(w.root.dir()));
    const rom::ExportReport result = RunBatchExport(str(w.work) + "/", "roms/a.rom", "demo.zel");
    QDir::setCurrent(previous);
    const std::vector<std::string> lines = result.lines();
    EXPECT_FALSE(result.failed()) << (lines.empty() ? std::string() : lines.back());
    ASSERT_FALSE(lines.empty());
    // The first report line quotes the paths as typed, not resolved.
    EXPECT_EQ(lines[0], "- Проект \"demo.zel\"\r\n  файл ПЗУ \"roms/a.rom\"");
    EXPECT_NE(readFile(w.root / "roms/a.rom"), w.original);
    std::string expected;
    for (const std::string& line : lines)
        expected += utf8ToCp1251(line) + "\r\n";
    // The report file sits beside the image with ".zl" added. It holds every report line converted
    // to Windows-1251, each ending in CRLF.
    EXPECT_EQ(readFile(w.root / "roms/a.rom.zl"), expected);

    // Passing a folder as the project gives error 9 before any export work.
    const rom::ExportReport unreadable =
        RunBatchExport(str(w.work) + "/", "roms/a.rom", str(w.root / "roms"));
    EXPECT_TRUE(unreadable.failed());
    EXPECT_EQ(unreadable.firstError(), 9);
}

namespace {

// The match is true when any entry has the given number and contains the given text anywhere.
bool reported(const Work& w, int number, const std::string& part) {
    for (const auto& line : w.report.entries())
        if (line.number == number && line.text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(ExportDriver, HostileArchivesAreRefusedBeforeUnpacking) {
    // An entry that escaped through an absolute path would land here, outside the work directory.
    TempDir outside; // where an escaping entry would land
    struct Case {
        const char* name;
        std::function<QByteArray(Work&)> archive;
        int number;
        std::string shown; // part of the error line
        fs::path escaped;  // must not exist after the run
    };
    const Case cases[] = {
        {"parent folders",
         [](Work&) {
             // Unpacked into work/Media/Temp/, "../../x" would name work/x.
             TempDir dir;
             fs::create_directories(dir / "a/b");
             writeFile(dir / "a/b/set.tcl", kScript);
             writeFile(dir / "x", "escaped");
             // With -spf the archive keeps the path as written, so the entry is literally
             // "../../x".
             return packIn(dir / "a/b", {"a", "-spf", "set.7z", "set.tcl", "../../x"});
         },
         210, "../../x", "x"},
        {"absolute path",
         [&outside](Work&) {
             writeFile(outside / "abs.txt", "escaped");
             TempDir dir;
             writeFile(dir / "set.tcl", kScript);
             const QByteArray bytes =
                 packIn(dir.dir(), {"a", "-spf", "set.7z", "set.tcl", str(outside / "abs.txt")});
             // The source file is deleted after packing, so finding it after the run would mean
             // the unpack wrote it.
             fs::remove(outside / "abs.txt");
             return bytes;
         },
         210, (outside / "abs.txt").string(), outside / "abs.txt"},
        {"link",
         [](Work& w) {
             TempDir dir;
             writeFile(dir / "set.tcl", kScript);
             // The entry is a link to the image itself. Unpacking it would hand the image to the
             // compiler through a melody name.
             fs::create_symlink(w.rom, dir / "001.mid");
             return packIn(dir.dir(), {"a", "set.7z", "set.tcl", "001.mid"});
         },
         210,
         "001.mid",
         {}},
        {"more than 64 MB",
         [](Work&) {
             TempDir dir;
             writeFile(dir / "set.tcl", kScript);
             // 64 MiB of zeros plus the script goes past the limit. The error quotes 67108864,
             // which is 64 * 1024 * 1024.
             writeFile(dir / "001.mid", std::string(64 * 1024 * 1024, '\0'));
             return packIn(dir.dir(), {"a", "set.7z", "set.tcl", "001.mid"});
         },
         211,
         "67108864",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work w;
        // A compiler that would patch the image: it must never run.
        w.compiler("echo patched >> '" + w.rom.string() + "'; exit 0");
        w.setArchive(c.archive(w));
        EXPECT_FALSE(w.run());
        EXPECT_EQ(w.report.firstError(), c.number) << w.lines();
        EXPECT_TRUE(reported(w, c.number, c.shown)) << w.lines();
        EXPECT_TRUE(readFile(w.rom) == w.original) << "the image was changed";
        if (!c.escaped.empty()) {
            // A relative escape target is checked against the work directory, where "../../x"
            // would land.
            EXPECT_FALSE(fs::exists(c.escaped.is_absolute() ? c.escaped : w.work / c.escaped));
        }
        // Nothing was unpacked anywhere: the work directory holds what it held before.
        for (const auto& entry : fs::recursive_directory_iterator(w.work))
            EXPECT_TRUE(entry.path().filename() == "zel.dls" ||
                        entry.path().filename() == "midi2zavra" || entry.is_directory())
                << entry.path();
        EXPECT_TRUE(w.tempIsEmpty());
    }
}

TEST(ExportDriver, SetScriptsZelDoesNotWriteAreRefused) {
    Work first;
    const fs::path other = first.root / "other.rom";
    fs::copy_file(first.rom, other);
    const std::string otherBefore = readFile(other);
    const fs::path stat = first.root / "stat.txt";
    struct Case {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"statistics to an absolute path", "write_stat " + stat.string()},
        {"patches another image", "patch_zavra_rom " + other.string()},
        {"statistics above the scratch folder", "write_stat Media/Temp/../../stat.txt"},
        {"command in upper case", "WRITE_STAT " + stat.string()},
        {"statistics above the scratch folder, Windows style",
         "write_stat Media\\Temp\\..\\..\\stat.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work w;
        w.compiler("echo patched >> '" + w.rom.string() + "'; exit 0");
        w.setArchive(archiveOf({{"set.tcl", kScript + c.line + "\r\n"}, {"001.mid", "MThd"}}));
        EXPECT_FALSE(w.run());
        EXPECT_EQ(w.report.firstError(), 213) << w.lines();
        // The line is named by its number and its text.
        EXPECT_TRUE(reported(w, 213, "строка 5 (")) << w.lines();
        EXPECT_TRUE(reported(w, 213, c.line)) << w.lines();
        // Neither the layouts and variables nor melodies: the image is as it was.
        EXPECT_TRUE(readFile(w.rom) == w.original) << "the image was changed";
        EXPECT_EQ(w.tail(1)[0], "- Файл ПЗУ не изменён");
        // The absence of seen.tcl shows the compiler never started.
        EXPECT_FALSE(fs::exists(w.work / "seen.tcl"));
        EXPECT_TRUE(w.tempIsEmpty());
    }
    // None of the cases reached the other image or the statistics path.
    EXPECT_EQ(readFile(other), otherBefore);
    EXPECT_FALSE(fs::exists(stat));
}

// zel on Windows writes the scratch folder as "Media\Temp\": such a project exports here, the
// compiler reading the same files through "/".
TEST(ExportDriver, SetScriptMadeOnWindowsExports) {
    Work w;
    // The script reads and writes through backslash paths in the scratch folder.
    const std::string script = "read_dls zel.dls\r\n;MelodySetSize=1234\r\n"
                               "precompiled_database pdb.dat\r\nread_midi Media\\Temp\\001.mid\r\n"
                               "compile\r\nwrite_stat Media\\Temp\\set.stt\r\n";
    w.setArchive(archiveOf({{"set.tcl", script}, {"001.mid", "MThd"}}));
    // The compiler copies its script argument and fails with exit 5 unless the MIDI file exists at
    // the slash path.
    w.compiler("cp \"$1\" seen.tcl; test -f Media/Temp/001.mid || exit 5; exit 0");
    ASSERT_TRUE(w.run()) << w.lines();
    // Only the backslashes in file arguments become slashes. The comment line and the order of
    // lines are kept.
    EXPECT_EQ(readFile(w.work / "seen.tcl"),
              "read_dls zel.dls\r\n;MelodySetSize=1234\r\nprecompiled_database pdb.dat\r\n"
              "read_midi Media/Temp/001.mid\r\ncompile\r\nwrite_stat Media/Temp/set.stt\r\n"
              "patch_zavra_rom " +
                  kWorkImage + "\r\n");
    EXPECT_EQ(w.tail(1)[0], "- Экспорт проекта завершен");
    EXPECT_NE(readFile(w.rom), w.original);
}

TEST(ExportDriver, SetScriptVetting) {
    // What zel writes passes: the demo set and the lines of every kind the writer makes.
    const QStringList demo =
        QString::fromStdString(readFile(fs::path(TELMIRA_SOURCE_DIR) / "data/demo/set.tcl"))
            .split('\n');
    // The demo set is split on '\n' alone, so each line keeps its '\r', and it still passes.
    EXPECT_EQ(VetSetScript(demo), std::nullopt);
    // Empty, whitespace-only and ';' comment lines pass. Backslash and slash scratch paths both
    // pass.
    EXPECT_EQ(VetSetScript({"read_dls zel.dls", ";MelodySetSize=1234", "", "  \t",
                            "precompiled_database pdb.dat", "set_egtiming 5.85",
                            "remap_region instr03 mel * 0 0 50 * * 0 0 44 127",
                            "remap_region Drum353535 delete", "remap_program * 5 0 7",
                            "set_instr_volume_adjustment * 7 * -3", "set_song_type bell",
                            "read_pt3 Media/Temp/101.pt3", "read_fxm Media/Temp/102.fxm",
                            "set_channel_mask 3 0", "read_midi Media/Temp/005.mid", "compile",
                            "write_stat Media/Temp/set.stt", "read_midi Media\\Temp\\006.mid",
                            "write_stat Media\\Temp\\set.stt"}),
              std::nullopt);
    struct Case {
        const char* line;
        const char* reason;
    };
    // File arguments must name a single file directly in Media/Temp, with either separator. A bare
    // name, a subfolder, the folder alone and ".." are all refused.
    const Case cases[] = {
        {"set_key 00112233445566778899AABBCCDDEEFF", "недопустимая команда"},
        {"patch_zavra_rom image.rom", "недопустимая команда"},
        {"write_samples_bin 1 Media/Temp/song.zmid", "недопустимая команда"},
        {"write_log /tmp/log", "недопустимая команда"},
        {"read_dls /usr/share/sounds/gm.dls", "файл вне рабочего каталога набора"},
        {"precompiled_database ../pdb.dat", "файл вне рабочего каталога набора"},
        {"read_midi 005.mid", "файл вне рабочего каталога набора"},
        {"read_midi Media/Temp/", "файл вне рабочего каталога набора"},
        {"read_midi Media/Temp/sub/005.mid", "файл вне рабочего каталога набора"},
        {"read_midi Media/Temp/..", "файл вне рабочего каталога набора"},
        {"read_midi Media\\Temp\\sub\\005.mid", "файл вне рабочего каталога набора"},
        {"read_midi Media\\Temp\\..", "файл вне рабочего каталога набора"},
        {"read_midi Media/Temp\\..\\..\\zel.ini", "файл вне рабочего каталога набора"},
        {"read_dls Media\\Temp\\..\\..\\zel.dls", "файл вне рабочего каталога набора"},
        {"read_midi Media/Temp/005.mid extra", "нужно одно имя файла"},
        {"write_stat", "нужно одно имя файла"},
        {"compile now", "лишние параметры"},
        {"set_resolution ../25", "недопустимый параметр"},
        {"remap_region a/b delete", "недопустимый параметр"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each bad line sits between two good lines, so fault->line must be 2, which shows that
        // lines are counted from 1.
        const auto fault = VetSetScript({"read_dls zel.dls", c.line, "compile"});
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->line, 2);
        EXPECT_EQ(fault->reason.toStdString(), c.reason);
    }
}
