// The compile pipeline with the real midi2zavra and 7za in a copy of the work directory: a small
// set of real MIDI and PT3 files compiled in the background thread, one melody compiled on its
// own, the set assigned to a project and that project exported into a demo image.
#include "melodies/autovolume.h"
#include "melodies/factorysets.h"
#include "melodies/melodycompiler.h"
#include "melodies/melodythread.h"

#include "base/cp1251.h"
#include "frame/scratchfolder.h"
#include "frame/settings.h"
#include "project/exportdriver.h"
#include "project/setarchive.h"

#include "tests/common/application.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

namespace telmira::melodies {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

class MelodyCompileTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication();
        if (!test::haveTestdata())
            GTEST_SKIP() << "no test data folder";
        workDir_ = q(work_.dir()) + "/";
        contacts::DbError error;
        db_ = contacts::TDataModule1::Open(workDir_, error);
        ASSERT_TRUE(db_) << error.message.toStdString();
        library_ = std::make_unique<MelodyLibrary>(*db_);
        ASSERT_TRUE(library_->EnsureTrash().ok());
        set_ = library_->NewSet(QStringLiteral("Проверка"), 0, nullptr).set;
        compiler_ = std::make_unique<MelodyCompiler>(workDir_, *library_, busy_);
        compiler_->set = set_;
        compiler_->setRecord = NewSetSettings();
        const fs::path data = test::testdataDir();
        // Added at the start each, so the last one added is 001.
        for (const char* name : {"mid/jazzsoft_test-2-tracks-type-1.mid", "mid/midly_Clementi.mid"})
            ASSERT_TRUE(library_
                            ->AddMelody(set_, "", kRowMelody, q(data / name),
                                        QString::fromLatin1(name).section('/', 1))
                            .ok());
        ASSERT_TRUE(
            library_
                ->AddMelody(set_, "", kRowPattern, q(data / "pt3/vtir_minimal_roundtrip.pt3"), "AY")
                .ok());
    }

    test::WorkCopy work_;
    QString workDir_;
    std::unique_ptr<contacts::TDataModule1> db_;
    std::unique_ptr<MelodyLibrary> library_;
    MelodyBusyFlag busy_;
    std::unique_ptr<MelodyCompiler> compiler_;
    int set_ = 0;
};

// Collects the compile threads' messages in order.
class Receiver : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == MelodyMessage::TypeOf(kMsgMelodyCursor) ||
            event->type() == MelodyMessage::TypeOf(kMsgMelodyStatistics)) {
            const auto* m = static_cast<MelodyMessage*>(event);
            messages << QStringLiteral("%1:%2").arg(m->Message()).arg(m->Param());
            return true;
        }
        return QObject::event(event);
    }
    QStringList messages;
};

void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 120000 && !done(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

// The files of a project's set archive, unpacked with 7za.
std::map<std::string, std::string> unpackSetData(const TMyMemIniFile& project,
                                                 const QString& workDir) {
    std::map<std::string, std::string> files;
    const QByteArray archive = DecodeSetData(project.ReadSection("SetData"));
    if (archive.isEmpty())
        return files;
    test::TempDir unpack;
    QFile file(q(unpack / "set.7z"));
    if (!file.open(QIODevice::WriteOnly))
        return files;
    file.write(archive);
    file.close();
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(q(unpack.dir()));
    sevenZip.start(FindArchiver(workDir), {"x", "set.7z"});
    if (!sevenZip.waitForFinished(60000) || sevenZip.exitCode() != 0)
        return files;
    for (const auto& entry : fs::directory_iterator(unpack.dir()))
        if (entry.path().filename() != "set.7z")
            files[entry.path().filename().string()] = test::readFile(entry.path());
    return files;
}

// The master volumes of a set script's songs, in order.
std::vector<int> masterVolumes(const std::string& script) {
    std::vector<int> out;
    const std::string key = "set_master_volume ";
    for (std::size_t at = script.find(key); at != std::string::npos; at = script.find(key, at + 1))
        out.push_back(std::stoi(script.substr(at + key.size())));
    return out;
}

// The master volume a compiled melody carries (two bytes into its song).
int compiledMasterVolume(const QByteArray& compiled) {
    const auto byte = [&](int i) { return quint32(quint8(compiled[i])); };
    const quint32 song = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    return song + 2 < quint32(compiled.size()) ? int(quint8(compiled[qsizetype(song) + 2])) : -1;
}

TEST_F(MelodyCompileTest, AssigningASetCompilesEachMelodyWithItsOwnRecord) {
    // Another set with melodies at the positions of this one's, each with its own volume.
    const int other = library_->NewSet(QStringLiteral("Другой"), 0, nullptr).set;
    const fs::path data = test::testdataDir();
    for (const char* name : {"mid/jazzsoft_test-2-tracks-type-1.mid", "mid/midly_Clementi.mid"})
        ASSERT_TRUE(library_->AddMelody(other, "", kRowMelody, q(data / name), "").ok());
    for (const auto& [position, volume] : {std::pair{"001", 61}, std::pair{"002", 62}}) {
        MelodySettings record;
        record.masterVolume = std::uint8_t(volume);
        ASSERT_TRUE(library_->StoreMelodyRecord(other, position, record).ok());
    }
    // This set's melody 002 stored with its volume; 001 on screen, its newest record in memory.
    MelodySettings stored;
    stored.masterVolume = 72;
    ASSERT_TRUE(library_->StoreMelodyRecord(set_, "002", stored).ok());
    compiler_->position = QStringLiteral("001");
    compiler_->melody.masterVolume = 99;
    const MelodySettings onScreen = compiler_->melody;

    auto project = TMyMemIniFile::fromBytes(
        QByteArray::fromStdString(test::readFile(work_ / "Projects/demo.zel")),
        q(work_ / "Projects/mine.zel"));
    ASSERT_EQ(compiler_->AssignToProject(*project, other, QStringLiteral("Другой")), QString());
    auto files = unpackSetData(*project, workDir_);
    ASSERT_TRUE(files.count("set.tcl"));
    EXPECT_EQ(masterVolumes(files["set.tcl"]), (std::vector<int>{61, 62})) << files["set.tcl"];
    EXPECT_EQ(project->ReadString("MelodySet", "MelodySetSize", QString()).toUInt(), [&] {
        SetSettings record;
        library_->LoadSetRecord(other, record);
        return record.SetSize();
    }());
    // The set and melody on screen stay current, with their records.
    EXPECT_EQ(compiler_->set, set_);
    EXPECT_EQ(compiler_->position, QStringLiteral("001"));
    EXPECT_EQ(compiler_->melody, onScreen);
    EXPECT_FALSE(compiler_->setRecord.statisticsValid);

    // The set on screen: its melody on screen from memory, the others from their rows.
    ASSERT_EQ(compiler_->AssignToProject(*project, set_, QStringLiteral("Проверка")), QString());
    files = unpackSetData(*project, workDir_);
    EXPECT_EQ(masterVolumes(files["set.tcl"]), (std::vector<int>{99, 72})) << files["set.tcl"];
    EXPECT_TRUE(compiler_->setRecord.statisticsValid);
}

// Automatic volume: compile, then measure that compile, then store. The compiled form and the
// set script carry the volume measured on the compile they belong to.
TEST_F(MelodyCompileTest, AutomaticVolumeIsMeasuredOnTheCompileItBelongsTo) {
    compiler_->position = QStringLiteral("001");
    compiler_->melody.autoVolume = true;
    const auto measuredNow = [&] {
        const QByteArray compiled = library_->ReadRecord(library_->Row(set_, "001")->key)
                                        ->value("CompiledData")
                                        .toByteArray();
        QString error;
        const std::optional<int> measured = MeasureMelodyVolume(compiled, &error);
        EXPECT_TRUE(measured) << error.toStdString();
        EXPECT_EQ(compiledMasterVolume(compiled), compiler_->melody.masterVolume);
        return measured ? AutoVolumeSetting(*measured) : -1;
    };
    ASSERT_EQ(compiler_->CompileMelody(true), 0);
    const int loud = measuredNow();
    EXPECT_EQ(compiler_->melody.masterVolume, loud);

    // The second piano muted: the next compile is quieter and measures a higher volume.
    compiler_->melody.channels[1].used = true;
    compiler_->melody.channels[1].enabled = false;
    compiler_->melody.statisticsValid = false;
    ASSERT_EQ(compiler_->CompileMelody(false), 0);
    const int quiet = measuredNow();
    EXPECT_GT(quiet, loud);
    EXPECT_EQ(compiler_->melody.masterVolume, quiet);

    // Stale once more (both pianos again), then assigned: the set script's volume is the one
    // measured on the compile the assignment made.
    compiler_->melody.channels[1].enabled = true;
    compiler_->melody.statisticsValid = false;
    auto project = TMyMemIniFile::fromBytes(
        QByteArray::fromStdString(test::readFile(work_ / "Projects/demo.zel")),
        q(work_ / "Projects/mine.zel"));
    ASSERT_EQ(compiler_->AssignToProject(*project, set_, QStringLiteral("Проверка")), QString());
    EXPECT_TRUE(compiler_->melody.statisticsValid);
    EXPECT_EQ(compiler_->melody.masterVolume, loud);
    EXPECT_EQ(measuredNow(), loud);
    auto files = unpackSetData(*project, workDir_);
    const std::vector<int> volumes = masterVolumes(files["set.tcl"]);
    ASSERT_EQ(volumes.size(), 2u) << files["set.tcl"];
    EXPECT_EQ(volumes[0], loud);
}

TEST_F(MelodyCompileTest, SetThreadCompilesTheSetAndReportsItsFigures) {
    Receiver receiver;
    TMelodyThread thread(TMelodyThread::Kind::Set, *compiler_, &receiver);
    thread.start();
    thread.Resume();
    pumpUntil([&] { return receiver.messages.size() >= 3; });
    EXPECT_EQ(receiver.messages, (QStringList{"1120:5", "1121:2", "1120:0"}));
    const SetSettings& record = compiler_->setRecord;
    ASSERT_TRUE(record.statisticsValid);
    EXPECT_GT(record.melodiesSize, 0u);
    EXPECT_GT(record.samplesSize, 0u);
    EXPECT_GT(record.instrumentCount, 0);
    EXPECT_FALSE(record.sampleLines.empty());
    EXPECT_EQ(record.melodyCount, 3);
    EXPECT_EQ(record.instrumentTableSize % 11, (3 * 3) % 11);
    // The working folder is left empty and the record is in the set's "00" header.
    EXPECT_TRUE(QDir(compiler_->TempFolder()).entryList(QDir::Files).isEmpty());
    SetSettings stored;
    ASSERT_TRUE(library_->LoadSetRecord(set_, stored));
    EXPECT_EQ(stored, record);
    thread.RequestStop();
    thread.wait();
}

TEST_F(MelodyCompileTest, MelodyCompileStoresItsSizeSamplesAndCompiledForm) {
    compiler_->position = QStringLiteral("001");
    ASSERT_EQ(compiler_->CompileMelody(true), 0);
    EXPECT_TRUE(compiler_->melody.statisticsValid);
    EXPECT_GT(compiler_->melody.compiledSize, 0);
    EXPECT_FALSE(compiler_->melody.sampleLines.empty());
    const auto row = library_->Row(set_, "001");
    EXPECT_FALSE(library_->ReadRecord(row->key)->value("CompiledData").toByteArray().isEmpty());

    // The busy flag held elsewhere: the compile gives up with 10 and changes nothing.
    ASSERT_TRUE(busy_.Take());
    compiler_->melody.statisticsValid = false;
    EXPECT_EQ(compiler_->CompileMelody(true), kCompileBusy);
    EXPECT_FALSE(compiler_->melody.statisticsValid);
    busy_.Release();

    // An export holds the scratch folder: the compile neither empties it nor runs.
    ScratchLock exporting(workDir_);
    ASSERT_TRUE(exporting.tryLock());
    QFile file(compiler_->TempFolder() + QStringLiteral("zelpack.rom"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(compiler_->CompileMelody(true), kCompileBusy);
    EXPECT_EQ(compiler_->CompileSet(ScriptForm::Set, true), kCompileBusy);
    EXPECT_TRUE(file.exists());
    exporting.unlock();
    EXPECT_EQ(compiler_->CompileMelody(true), 0);
}

TEST_F(MelodyCompileTest, AssignedSetIsExportedIntoTheImage) {
    // The demo project with its own set replaced by this one.
    auto project = TMyMemIniFile::fromBytes(
        QByteArray::fromStdString(test::readFile(work_ / "Projects/demo.zel")),
        q(work_ / "Projects/mine.zel"));
    ASSERT_EQ(compiler_->AssignToProject(*project, set_, QStringLiteral("Проверка")), QString());
    const quint32 size = project->ReadString("MelodySet", "MelodySetSize", QString()).toUInt();
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size, compiler_->setRecord.SetSize());
    EXPECT_EQ(project->ReadString("MelodySet", "MelodySet", QString()), QStringLiteral("Проверка"));
    EXPECT_EQ(project->ReadSection("MelodyList").size(), 1 + 2 + 1 + 40 + 12);
    EXPECT_TRUE(QDir(compiler_->TempFolder()).entryList(QDir::Files).isEmpty());

    // The archive holds the project-form script with the true size and the three sources.
    const QByteArray archive = DecodeSetData(project->ReadSection("SetData"));
    ASSERT_FALSE(archive.isEmpty());
    test::TempDir unpack;
    QFile file(q(unpack / "set.7z"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive);
    file.close();
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(q(unpack.dir()));
    sevenZip.start(FindArchiver(workDir_), {"x", "set.7z"});
    ASSERT_TRUE(sevenZip.waitForFinished(60000));
    ASSERT_EQ(sevenZip.exitCode(), 0);
    for (const char* name : {"set.tcl", "001.mid", "002.mid", "100.pt3"})
        EXPECT_TRUE(fs::exists(unpack / name)) << name;
    const std::string script = cp1251ToUtf8(test::readFile(unpack / "set.tcl"));
    EXPECT_NE(script.find(";MelodySetSize=" + std::to_string(size) + "\r\n"), std::string::npos)
        << script;

    ASSERT_TRUE(project->UpdateFile());
    test::TempDir here;
    fs::copy_file(work_ / "RomData/korv28v-256.rom", here / "image.rom");
    const QString old = QDir::currentPath();
    QDir::setCurrent(q(here.dir()));
    const rom::ExportReport report =
        RunBatchExport(workDir_, QStringLiteral("image.rom"), q(work_ / "Projects/mine.zel"));
    QDir::setCurrent(old);
    std::string lines;
    for (const std::string& line : report.lines())
        lines += line + "\n";
    EXPECT_FALSE(report.failed()) << lines;
    EXPECT_NE(lines.find("Мелодии (" + std::to_string(size) + " байт)"), std::string::npos)
        << lines;
}

TEST(ShippedMelodies, FactorySetsFillAnEmptyDatabaseAndCompile) {
    test::ensureApplication();
    test::WorkCopy work;
    const QString workDir = q(work.dir()) + "/";
    contacts::DbError error;
    auto db = contacts::TDataModule1::Open(workDir, error);
    ASSERT_TRUE(db);
    ASSERT_EQ(SeedFactorySets(*db, workDir + "Media/Melodies/"), QString());
    MelodyLibrary list(*db);
    MelodyLibrary templates(*db, contacts::Table::Template);
    ASSERT_EQ(list.Sets().size(), 3u);
    EXPECT_EQ(list.Sets()[0].name, QStringLiteral("Корзина"));
    EXPECT_EQ(list.MelodyCount(1), 6);
    EXPECT_EQ(templates.Sets().size(), 2u);
    // A second run changes nothing.
    ASSERT_EQ(SeedFactorySets(*db, workDir + "Media/Melodies/"), QString());
    EXPECT_EQ(list.Sets().size(), 3u);

    // The shipped start-up signal is a module the compiler reads: as a pattern of a set made
    // from the first template, next to its melodies.
    const LibraryResult made = list.NewSet(QStringLiteral("Из шаблона"), 1, &templates);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(list.AddMelody(made.set, "100", kRowPattern, workDir + "Media/start.pt3", "").ok());
    MelodyBusyFlag busy;
    MelodyCompiler compiler(workDir, list, busy);
    compiler.set = made.set;
    compiler.setRecord = NewSetSettings();
    EXPECT_EQ(compiler.CompileSet(ScriptForm::Set, true), 0);
    EXPECT_TRUE(compiler.setRecord.statisticsValid);
    EXPECT_GT(compiler.setRecord.melodiesSize, 0u);
    EXPECT_TRUE(QFileInfo(workDir + "Media/ALMessage.wav").size() > 1000);
}

} // namespace
} // namespace telmira::melodies
