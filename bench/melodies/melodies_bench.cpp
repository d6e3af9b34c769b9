// The melody compile pipeline against the real compiler of the laid-out work directory, on a set
// of 20 real MIDI files of the shared test data:
//   BM_SetCold           the set compiled by midi2zavra with the filter database pdb.dat removed;
//   BM_SetWithDatabase   the same set again with the database the cold run left;
//   BM_SamplePreparation the set's sample preparation alone, from an empty filter cache and from
//                        the database, on the samples the set's own script selects (goal: the
//                        second at least 5 times faster);
//   BM_MelodyAfterChange one melody's statistics after a change of its settings (goal: 300 ms);
//   BM_WindowStall       the melody tab compiling the set on its TMelodyThread while a timer on
//                        the window thread measures how long the thread went without running
//                        (goal: no stall over 50 ms).
// Each figure is printed beside its goal at the end. Run from a Release build:
// build-release/bench/bench_melodies.
#include "compiler/console.h"
#include "compiler/midi.h"
#include "compiler/samples.h"
#include "compiler/script.h"
#include "compiler/session.h"
#include "gui/melodies/melodylisttab.h"
#include "melodies/melodycompiler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using namespace telmira::melodies;
namespace compiler = telmira::compiler;

constexpr int kSetSize = 20;
constexpr double kSpeedupGoal = 5.0;
constexpr double kMelodyGoalMs = 300.0;
constexpr double kStallGoalMs = 50.0;

// The figures the summary prints.
struct Figures {
    double coldMs = 0;
    double databaseMs = 0;
    double prepareColdMs = 0;
    double prepareDatabaseMs = 0;
    double melodyMs = 0;
    double stallMs = -1;
    int melodies = 0;
} figures;

double elapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The first 20 MIDI files of the shared test data that the compiler's reader accepts.
QStringList realMelodies() {
    const QDir dir(QStringLiteral(TELMIRA_SHARED_DIR) + "/testdata/mid");
    QStringList accepted;
    for (const QString& name : dir.entryList({"*.mid", "*.kar"}, QDir::Files, QDir::Name)) {
        std::string log;
        compiler::Console console(log);
        compiler::CompilerState reader;
        if (compiler::readMidi(reader, console, dir.filePath(name).toStdString()).goesOn() &&
            !reader.songs.empty())
            accepted << dir.filePath(name);
        if (accepted.size() == kSetSize)
            break;
    }
    return accepted;
}

// A private work directory with links to the compiler, the bank and the code tables, and a set
// of 20 real melodies.
struct Fixture {
    QTemporaryDir dir;
    QString work;
    std::unique_ptr<telmira::contacts::TDataModule1> db;
    std::unique_ptr<MelodyLibrary> library;
    MelodyBusyFlag busy;
    std::unique_ptr<MelodyCompiler> compiler;
    int set = 0;
    QString problem;

    Fixture() {
        work = dir.path() + "/";
        const QDir source(QStringLiteral(TELMIRA_WORK_DIR));
        for (const QString& name : source.entryList(
                 {"midi2zavra", "libayvex.so", "zel.dls", "pdata*.bin", "7za"}, QDir::Files))
            QFile::link(source.absoluteFilePath(name), work + name);
        QDir().mkpath(work + "Media/Temp");
        telmira::contacts::DbError error;
        db = telmira::contacts::TDataModule1::Open(work, error);
        if (!db) {
            problem = "cannot open the database";
            return;
        }
        library = std::make_unique<MelodyLibrary>(*db);
        library->EnsureTrash();
        set = library->NewSet("Bench", 0, nullptr).set;
        const QStringList files = realMelodies();
        if (files.size() < kSetSize)
            problem = QString("only %1 readable MIDI files in the test data").arg(files.size());
        for (const QString& file : files)
            library->AddMelody(set, "", kRowMelody, file, "");
        figures.melodies = int(files.size());
        compiler = std::make_unique<MelodyCompiler>(work, *library, busy);
        compiler->set = set;
        compiler->setRecord = NewSetSettings();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool ready(benchmark::State& state) {
    if (fixture().problem.isEmpty())
        return true;
    state.SkipWithError(fixture().problem.toStdString().c_str());
    return false;
}

void BM_SetCold(benchmark::State& state) {
    if (!ready(state))
        return;
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(f.work + "pdb.dat");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (f.compiler->CompileSet(ScriptForm::Set, true) != 0)
            state.SkipWithError("the set did not compile");
        const double ms = elapsedMs(start);
        figures.coldMs = figures.coldMs == 0 ? ms : std::min(figures.coldMs, ms);
    }
}
BENCHMARK(BM_SetCold)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SetWithDatabase(benchmark::State& state) {
    if (!ready(state))
        return;
    Fixture& f = fixture();
    f.compiler->CompileSet(ScriptForm::Set, true); // leaves pdb.dat
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (f.compiler->CompileSet(ScriptForm::Set, true) != 0)
            state.SkipWithError("the set did not compile");
        const double ms = elapsedMs(start);
        figures.databaseMs = figures.databaseMs == 0 ? ms : std::min(figures.databaseMs, ms);
    }
}
BENCHMARK(BM_SetWithDatabase)->Unit(benchmark::kMillisecond)->Iterations(2);

// Runs the set's own script in this process. Its compile stage compiles as midi2zavra does,
// then prepares the same samples again, once from the filter cache the script started with (the
// database, or nothing without one) and once from an empty cache, each timed alone.
struct PreparationTimes {
    double fromStartMs = -1; // from what the database gave
    double emptyMs = -1;     // from an empty cache
    std::size_t databaseFilters = 0;
};

std::optional<PreparationTimes> timeSamplePreparation(Fixture& f, QString* problem) {
    {
        BusyHold hold(f.busy, {});
        f.compiler->EmptyTempFolder();
        if (!f.compiler->WriteScript(ScriptForm::Set, problem))
            return std::nullopt;
    }
    std::string log;
    compiler::Console console(log);
    compiler::Session session(console);
    session.ayvexLibrary = (f.work + "libayvex.so").toStdString();
    PreparationTimes times;
    const auto compile = session.stages.compile;
    session.stages.compile = [&](compiler::CompilerState& state, compiler::Console& out) {
        const telmira::dsp::FilterCache start = state.filterCache;
        times.databaseFilters = start.size();
        const compiler::Outcome outcome = compile(state, out);
        const auto prepare = [&](const telmira::dsp::FilterCache& cache) {
            double best = -1;
            for (int attempt = 0; attempt < 3; ++attempt) {
                compiler::CompilerState again = state;
                for (compiler::UsedSample& sample : again.usedSamples)
                    sample.prepared.reset();
                again.filterCache = cache;
                std::string quiet;
                compiler::Console silent(quiet);
                const auto begin = std::chrono::steady_clock::now();
                compiler::prepareSamples(again, silent);
                const double ms = elapsedMs(begin);
                best = best < 0 ? ms : std::min(best, ms);
            }
            return best;
        };
        times.fromStartMs = prepare(start);
        times.emptyMs = prepare({});
        return outcome;
    };
    const QString previous = QDir::currentPath();
    QDir::setCurrent(f.work);
    std::FILE* script = std::fopen("Media/Temp/set.tcl", "rb");
    const int code = script ? compiler::runScript(session, script, "Media/Temp/set.tcl") : -1;
    if (script)
        std::fclose(script);
    QDir::setCurrent(previous);
    f.compiler->EmptyTempFolder();
    if (code != 0) {
        *problem = QString::fromStdString("the set script failed: " + log);
        return std::nullopt;
    }
    return times;
}

void BM_SamplePreparation(benchmark::State& state) {
    if (!ready(state))
        return;
    Fixture& f = fixture();
    f.compiler->CompileSet(ScriptForm::Set, true); // the database of this set
    for (auto _ : state) {
        QString problem;
        const std::optional<PreparationTimes> times = timeSamplePreparation(f, &problem);
        if (!times) {
            state.SkipWithError(problem.toStdString().c_str());
            return;
        }
        figures.prepareColdMs = times->emptyMs;
        figures.prepareDatabaseMs = times->fromStartMs;
        state.counters["cold_ms"] = times->emptyMs;
        state.counters["database_ms"] = times->fromStartMs;
        state.counters["database_filters"] = double(times->databaseFilters);
    }
}
BENCHMARK(BM_SamplePreparation)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MelodyAfterChange(benchmark::State& state) {
    if (!ready(state))
        return;
    Fixture& f = fixture();
    f.compiler->position = "001";
    int volume = 100;
    for (auto _ : state) {
        f.compiler->melody.masterVolume = static_cast<std::uint8_t>(volume++ % 200 + 20);
        f.compiler->melody.statisticsValid = false;
        const auto start = std::chrono::steady_clock::now();
        if (f.compiler->CompileMelody(true) != 0)
            state.SkipWithError("the melody did not compile");
        const double ms = elapsedMs(start);
        figures.melodyMs = std::max(figures.melodyMs, ms);
    }
}
BENCHMARK(BM_MelodyAfterChange)->Unit(benchmark::kMillisecond)->Iterations(5);

// The melody tab over the bench's database compiles the set on its set thread; a 1 ms timer on
// the window thread records the longest gap between its ticks beyond its interval.
void BM_WindowStall(benchmark::State& state) {
    if (!ready(state))
        return;
    Fixture& f = fixture();
    telmira::contacts::DbError error;
    auto db = telmira::contacts::TDataModule1::Open(f.work, error);
    if (!db) {
        state.SkipWithError("cannot open the database");
        return;
    }
    auto tab = std::make_unique<TMelodyList>(f.work, nullptr, std::move(db), MelodyProjectHooks{});
    tab->ChooseSet(1);
    for (auto _ : state) {
        QFile::remove(f.work + "pdb.dat"); // the longest compile
        double stall = 0;
        QElapsedTimer clock;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            stall = std::max(stall, double(clock.nsecsElapsed()) / 1e6 - 1.0);
            clock.restart();
        });
        clock.start();
        probe.start();
        tab->CompileSetCommand();
        QElapsedTimer limit;
        limit.start();
        // Until the set thread has posted its statistics and is idle again.
        while ((tab->Compiling() || tab->SetPane()->toPlainText().isEmpty()) &&
               limit.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        probe.stop();
        figures.stallMs = std::max(figures.stallMs, stall);
        state.counters["longest_stall_ms"] = stall;
    }
}
BENCHMARK(BM_WindowStall)->Unit(benchmark::kMillisecond)->Iterations(1);

// "met", "NOT MET", or "not measured" when its benchmark did not run.
const char* verdict(bool measured, bool met) {
    return !measured ? "not measured" : met ? "met" : "NOT MET";
}

void printSummary() {
    std::printf("\nMelody pipeline, a set of %d real melodies (goals beside each figure):\n",
                figures.melodies);
    std::printf("  set compile, cold:                    %8.1f ms\n", figures.coldMs);
    std::printf("  set compile, with the filter database:%8.1f ms\n", figures.databaseMs);
    const double speedup =
        figures.prepareDatabaseMs > 0 ? figures.prepareColdMs / figures.prepareDatabaseMs : 0;
    std::printf("  sample preparation cold %.1f ms, with the database %.1f ms: %.1fx "
                "(goal >= %.0fx) %s\n",
                figures.prepareColdMs, figures.prepareDatabaseMs, speedup, kSpeedupGoal,
                verdict(speedup > 0, speedup >= kSpeedupGoal));
    std::printf("  statistics of one melody after a change: %.1f ms (goal <= %.0f ms) %s\n",
                figures.melodyMs, kMelodyGoalMs,
                verdict(figures.melodyMs > 0, figures.melodyMs <= kMelodyGoalMs));
    std::printf("  longest window-thread stall during a set compile: %.1f ms (goal <= %.0f ms) "
                "%s\n",
                figures.stallMs, kStallGoalMs,
                verdict(figures.stallMs >= 0, figures.stallMs <= kStallGoalMs));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
