// The demo project's melody set as the build makes it: real melodies of the shipped library,
// MIDI and PT3, compiled by the melody pipeline, each MIDI melody with the volume measured on its
// compile, and the set's true size in the project and in its script.
#include "base/cp1251.h"
#include "frame/settings.h"
#include "project/exportdriver.h"
#include "project/setarchive.h"

#include "tests/common/application.h"
#include "tests/common/testpaths.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace telmira {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

TEST(DemoProject, ItsSetHoldsRealMelodiesCompiledByThePipeline) {
    test::ensureApplication();
    test::WorkCopy work;
    const TMyMemIniFile project(q(work / "Projects/demo.zel"));
    ASSERT_TRUE(project.LastError().isEmpty()) << project.LastError().toStdString();

    // The set archive, unpacked.
    const QByteArray archive = DecodeSetData(project.ReadSection("SetData"));
    ASSERT_FALSE(archive.isEmpty());
    test::TempDir unpack;
    {
        QFile file(q(unpack / "set.7z"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archive);
    }
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(q(unpack.dir()));
    sevenZip.start(FindArchiver(q(work.dir()) + "/"), {"x", "set.7z"});
    ASSERT_TRUE(sevenZip.waitForFinished(60000));
    ASSERT_EQ(sevenZip.exitCode(), 0);

    // Every source is a shipped melody, byte for byte; at least three above 1 KB, MIDI and PT3.
    const fs::path shipped = fs::path(TELMIRA_SOURCE_DIR) / "data/melodies/files";
    int large = 0;
    int midi = 0;
    int modules = 0;
    for (const auto& entry : fs::directory_iterator(unpack.dir())) {
        const std::string name = entry.path().filename().string();
        if (name == "set.7z" || name == "set.tcl")
            continue;
        const std::string bytes = test::readFile(entry.path());
        bool found = false;
        for (const auto& source : fs::directory_iterator(shipped))
            found = found || test::readFile(source.path()) == bytes;
        EXPECT_TRUE(found) << name << " is not one of data/melodies/files";
        large += bytes.size() > 1024 ? 1 : 0;
        midi += entry.path().extension() == ".mid" ? 1 : 0;
        modules += entry.path().extension() == ".pt3" ? 1 : 0;
    }
    EXPECT_GE(large, 3);
    EXPECT_GE(midi, 1);
    EXPECT_GE(modules, 1);

    // The project-form script: the set's size as the project has it, one song per source, each
    // MIDI song with its measured volume (never the 150 of a melody without one).
    const std::string script = cp1251ToUtf8(test::readFile(unpack / "set.tcl"));
    const unsigned size = project.ReadString("MelodySet", "MelodySetSize", "").toUInt();
    EXPECT_GT(size, 0u);
    EXPECT_NE(script.find(";MelodySetSize=" + std::to_string(size) + "\r\n"), std::string::npos)
        << script;
    const std::regex volume("set_master_volume (\\d+)");
    int songs = 0;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), volume);
         it != std::sregex_iterator(); ++it, ++songs) {
        const int value = std::stoi((*it)[1]);
        EXPECT_TRUE(value > 0 && value != 150) << value;
    }
    EXPECT_EQ(songs, midi);
    EXPECT_NE(script.find("read_pt3 "), std::string::npos) << script;
    EXPECT_NE(script.find("compile\r\n"), std::string::npos) << script;
}

} // namespace
} // namespace telmira
