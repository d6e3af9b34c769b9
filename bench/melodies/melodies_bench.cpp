// The melody compile pipeline against the real compiler of the laid-out work directory:
//   BM_SetCold           a set of 20 real melodies, the filter database pdb.dat removed first;
//   BM_SetWithDatabase   the same set again with the database the first run left;
//   BM_MelodyAfterChange one melody's statistics after a change of its settings (goal: 300 ms).
// Run from a Release build: build/bench/bench_melodies.
#include "melodies/melodycompiler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace telmira::melodies;

// A private work directory with links to the compiler, the bank and the code tables, and a set
// of 20 melodies made of the shipped factory melodies.
struct Fixture {
    QTemporaryDir dir;
    QString work;
    std::unique_ptr<telmira::contacts::TDataModule1> db;
    std::unique_ptr<MelodyLibrary> library;
    MelodyBusyFlag busy;
    std::unique_ptr<MelodyCompiler> compiler;
    int set = 0;

    Fixture() {
        work = dir.path() + "/";
        const QDir source(QStringLiteral(TELMIRA_WORK_DIR));
        for (const QString& name : source.entryList(
                 {"midi2zavra", "libayvex.so", "zel.dls", "pdata*.bin", "7za"}, QDir::Files))
            QFile::link(source.absoluteFilePath(name), work + name);
        telmira::contacts::DbError error;
        db = telmira::contacts::TDataModule1::Open(work, error);
        library = std::make_unique<MelodyLibrary>(*db);
        library->EnsureTrash();
        set = library->NewSet("Bench", 0, nullptr).set;
        const QDir files(QStringLiteral(TELMIRA_SOURCE_DIR) + "/data/melodies/files");
        const QStringList midi = files.entryList({"*.mid", "*.kar"}, QDir::Files);
        for (int i = 0; i < 20; ++i)
            library->AddMelody(set, "", kRowMelody, files.filePath(midi[i % midi.size()]),
                               QString::number(i));
        compiler = std::make_unique<MelodyCompiler>(work, *library, busy);
        compiler->set = set;
        compiler->setRecord = NewSetSettings();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SetCold(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(f.work + "pdb.dat");
        state.ResumeTiming();
        if (f.compiler->CompileSet(ScriptForm::Set, true) != 0)
            state.SkipWithError("the set did not compile");
    }
}
BENCHMARK(BM_SetCold)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SetWithDatabase(benchmark::State& state) {
    Fixture& f = fixture();
    f.compiler->CompileSet(ScriptForm::Set, true); // leaves pdb.dat
    for (auto _ : state)
        if (f.compiler->CompileSet(ScriptForm::Set, true) != 0)
            state.SkipWithError("the set did not compile");
}
BENCHMARK(BM_SetWithDatabase)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MelodyAfterChange(benchmark::State& state) {
    Fixture& f = fixture();
    f.compiler->position = "001";
    int volume = 100;
    for (auto _ : state) {
        f.compiler->melody.masterVolume = static_cast<std::uint8_t>(volume++ % 200 + 20);
        f.compiler->melody.statisticsValid = false;
        if (f.compiler->CompileMelody(true) != 0)
            state.SkipWithError("the melody did not compile");
    }
}
BENCHMARK(BM_MelodyAfterChange)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
