// zel's batch runs and work-directory discovery, run as the real program.
#include "tests/common/zelprocess.h"

#include "base/version.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace telmira::test;

namespace {

// Every expected log text goes through cp1251, because log() returns the raw bytes of the file and
// the comparisons are byte for byte.
const std::string kHeader =
    cp1251("\r\nTelmira, версия " TELMIRA_VERSION "\r\n" TELMIRA_MAKER "\r\n\r\n");
// The usage block is also the tail of the wrong-count error block, so both tests append this same
// constant.
const std::string kUsage = cp1251("Экспорт проекта в ПЗУ: zel.exe -zelpack RomFile.rom "
                                  "ProjectFile.zel\r\nОткрыть проект: zel.exe ProjectFile.zel\r\n");

// zel lies in a copy of the work directory; it runs from another folder, where the log lands.
class ZelBatch : public ::testing::Test {
protected:
    // Runs the zel copy that lies inside the work copy, with `here` as the current folder, so a
    // log written relative to the current folder lands in `here`.
    ZelResult run(const QStringList& arguments) {
        return runZel(work / "zel", arguments, here.dir(), environment);
    }
    // Only the log in the current folder is read; the usage test checks separately that none
    // appears beside the program.
    std::string log() const { return readFile(here / "zel.log"); }

    // Google Test builds a fresh fixture for each test, so each test gets its own work copy,
    // current folder and environment.
    WorkCopy work;
    TempDir here;
    ZelEnvironment environment;
};

TEST_F(ZelBatch, UsageRunWritesHeaderAndUsageIntoTheCurrentFolder) {
    // Both spellings of the help option must give the same result.
    for (const char* option : {"-?", "/?"}) {
        SCOPED_TRACE(option);
        const ZelResult result = run({option});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(log(), kHeader + kUsage);
        // The log must not go beside the program in the work copy.
        EXPECT_FALSE(fs::exists(work / "zel.log"));
        // Removed so that the second option starts without a log and the equality check sees only
        // its own output.
        fs::remove(here / "zel.log");
    }
}

// The option is matched without regard to case (-ZELPACK, -ZelPack, -zelpack all appear), and it
// takes exactly two files.
TEST_F(ZelBatch, ZelpackWithWrongArgumentCountWritesTheUsageBlock) {
    const std::string block = cp1251("Ошибка: Неверное количество параметров -zelpack\r\n"
                                     "Формат командной строки:\r\n") +
                              kUsage;
    // One, three and zero files after the option all count as wrong. The log is not removed
    // between runs, yet each must equal a single block, so each run replaces the log.
    for (const QStringList& arguments :
         {QStringList{"-ZELPACK", "a.rom"}, QStringList{"-ZELPACK", "a.rom", "b.zel", "c"},
          QStringList{"-zelpack"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ZelResult result = run(arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(log(), kHeader + block);
    }
}

// Each missing file gets its own line; the check does not stop at the first one.
TEST_F(ZelBatch, ZelpackReportsEachMissingFile) {
    const ZelResult both = run({"-ZelPack", "нет.rom", "нет.zel"});
    ASSERT_TRUE(both.finished);
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(log(), kHeader + cp1251("Ошибка: файл не найден: нет.rom\r\n"
                                      "Ошибка: файл не найден: нет.zel\r\n"));

    // 256 KiB of 0xFF bytes, that is 262144 bytes, the size the export test's log reports.
    writeFile(here / "a.rom", std::string(256 * 1024, '\xff'));
    fs::create_directory(here / "folder.zel"); // a folder is no project file
    const ZelResult project = run({"-zelpack", "a.rom", "folder.zel"});
    EXPECT_EQ(project.exitCode, 1);
    // Now only the folder is reported, because a.rom exists.
    EXPECT_EQ(log(), kHeader + cp1251("Ошибка: файл не найден: folder.zel\r\n"));
}

TEST_F(ZelBatch, ZelpackWithBothFilesRunsTheExport) {
    writeFile(here / "a.rom", std::string(256 * 1024, '\xff'));
    writeFile(here / "p.zel", "[Project]\r\n");
    const ZelResult result = run({"-zelpack", "a.rom", "p.zel"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(log(), kHeader + cp1251("- Проект \"p.zel\"\r\n  файл ПЗУ \"a.rom\"\r\n"
                                      "- Успешно прочитано из файла ПЗУ... (262144 байт)\r\n"
                                      "! Error5: Ошибка в файле ПЗУ a.rom\r\n"
                                      "- Файл ПЗУ не изменён\r\n"));
    EXPECT_EQ(readFile(here / "a.rom"), std::string(256 * 1024, '\xff'));
}

// A folder named zel.log blocks creating the log. The run must then fail and name the file on
// standard error.
TEST_F(ZelBatch, LogThatCannotBeCreatedIsAnError) {
    fs::create_directory(here / "zel.log");
    const ZelResult result = run({"-?"});
    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.exitCode, 0);
    // indexOf gives -1 when the name is absent; standard error is printed when the check fails.
    EXPECT_NE(result.standardError.indexOf("zel.log"), -1) << result.standardError.toStdString();
}

// A copy of zel under another name, in a folder without `zel`, finds the work directory only
// through the per-user WorkDir setting.
TEST(ZelWorkDirectory, ElsewhereTheProgramNeedsTheStoredSetting) {
    WorkCopy work;
    TempDir bin;
    // The copy has another name, in a folder that holds no file called zel.
    fs::copy_file(work / "zel", bin / "zel-copy");
    struct Case {
        const char* name;
        // An empty setting is never stored, unlike the blank quoted one in the last case.
        std::string setting; // empty: no settings file
        bool found;
    };
    const Case cases[] = {
        {"setting names the work directory", work.dir().string(), true},
        {"a trailing slash doubles and still works", work.dir().string() + "/", true},
        {"no setting", "", false},
        {"setting names a folder without zel", bin.dir().string() + "/none", false},
        {"blank setting", "\"   \"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        ZelEnvironment environment;
        if (!c.setting.empty())
            environment.setStoredWorkDir(c.setting);
        // Each case starts with a fresh current folder and environment, so a log or setting from
        // an earlier case cannot leak in.
        const ZelResult result = runZel(bin / "zel-copy", {"-?"}, here.dir(), environment);
        ASSERT_TRUE(result.finished);
        // The exit code is 0 even when the work directory is not found; only the log and standard
        // error show the difference.
        EXPECT_EQ(result.exitCode, 0);
        // The log appears exactly in the cases where the work directory is found.
        EXPECT_EQ(fs::exists(here / "zel.log"), c.found);
        const QString message = "Невозможно определить рабочий каталог Telmira\nПереустановите "
                                "программу";
        // The message is expected on standard error exactly when the work directory is not found.
        EXPECT_EQ(result.standardError.contains(message.toUtf8()), !c.found)
            << result.standardError.toStdString();
    }
}

} // namespace
