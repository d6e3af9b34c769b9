// The instrument panel of the melody tab for a song that uses all 16 channels (15 melodic
// channels with four programs each, a drum channel with twelve keys): loading the melody into
// the panel (the MIDI analysis, the rows with their controls, the levels) and painting it.
// Goal: under 50 ms, so selecting a melody shows no pause.
#include "gui/melodies/instrumentlist.h"

#include "tests/player/midifixture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace telmira;
using namespace telmira::melodies;

namespace {

// Members are destroyed in reverse order, so the compiler goes before the busy flag and library it
// was built on, and the temporary directory holding the database and the MIDI files goes last.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<contacts::TDataModule1> db;
    std::unique_ptr<MelodyLibrary> library;
    MelodyBusyFlag busy;
    std::unique_ptr<MelodyCompiler> compiler;
    std::vector<MelodyRow> rows; // two songs, loaded in turn: each load analyses its source
};

// Points at main's fixture; set only after build succeeds and before the benchmark is registered.
Fixture* fixture = nullptr;

// Four rounds over all 16 channels: channel 9 plays three keys per round at 35+round*3+k, so keys
// 35 to 46, twelve in all; every other channel gets program (c*8+round*2)%128 each round, channel
// 1 thus 8, 10, 12 and 14, then eight notes 48 to 55 at velocity plus round*10.
QByteArray sixteenChannels(int velocity) {
    player::test::TrackBuilder track;
    for (int round = 0; round < 4; ++round)
        for (int c = 0; c < 16; ++c) {
            if (c == 9) {
                for (int k = 0; k < 3; ++k)
                    track.noteOn(9, 35 + round * 3 + k, 100)
                        .wait(24)
                        .noteOff(9, 35 + round * 3 + k);
                continue;
            }
            track.program(c, (c * 8 + round * 2) % 128);
            for (int n = 0; n < 8; ++n)
                track.noteOn(c, 48 + n, velocity + round * 10).wait(24).noteOff(c, 48 + n);
        }
    const player::test::Bytes file = player::test::smf(0, 96, {track.end()});
    return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}

bool build(Fixture& f) {
    contacts::DbError error;
    f.db = contacts::TDataModule1::Open(f.dir.path(), error);
    if (!f.db)
        return false;
    f.library = std::make_unique<MelodyLibrary>(*f.db);
    // The set must come back as number 1, since both melodies are added to set 1 and read back
    // from it.
    if (!f.library->EnsureTrash().ok() || f.library->NewSet("Большой", 0, nullptr).set != 1)
        return false;
    for (int song = 0; song < 2; ++song) {
        QFile file(f.dir.path() + QStringLiteral("/sixteen%1.mid").arg(song));
        // Velocities 50 and 51 make the two files differ.
        if (!file.open(QIODevice::WriteOnly) || file.write(sixteenChannels(50 + song)) <= 0)
            return false;
        file.close();
        const LibraryResult added =
            f.library->AddMelody(1, QString(), kRowMelody, file.fileName(), "");
        if (!added.ok())
            return false;
    }
    f.compiler = std::make_unique<MelodyCompiler>(f.dir.path() + "/", *f.library, f.busy);
    for (const char* position : {"001", "002"}) {
        const std::optional<MelodyRow> row = f.library->Row(1, position);
        if (!row)
            return false;
        f.rows.push_back(*row);
    }
    return true;
}

void LoadPanel(benchmark::State& state) {
    Fixture& f = *fixture;
    QWidget host;
    host.resize(1100, 900);
    // The host owns the panel and deletes it.
    auto* panel = new TInstrumentList(*f.compiler, &host);
    panel->resize(1100, 900);
    host.show();
    QImage image(host.size(), QImage::Format_RGB32);
    std::size_t turn = 0;
    for (auto _ : state) {
        // Alternating between the two rows makes every load a different song from the one already
        // shown.
        const MelodyRow& row = f.rows[turn++ % f.rows.size()];
        f.compiler->position = row.position;
        // The compiler gets the row's position and default settings before ReadVars, so its state
        // matches the melody being loaded.
        f.compiler->melody = MelodySettings{};
        panel->ReadVars(row, true);
        // Posted events run before the render, so their work falls inside the timed load and
        // paint.
        QApplication::processEvents();
        host.render(&image);
    }
    state.counters["rows"] = double(panel->Channels().size());
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is the default, so the panel paints without a display unless another
    // platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture f;
    if (!build(f)) {
        std::fprintf(stderr, "cannot build the fixture\n");
        return 1;
    }
    fixture = &f;
    benchmark::RegisterBenchmark(
        "instrument panel: load and paint a 16-channel song (goal < 50 ms)", LoadPanel)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture = nullptr;
    return 0;
}
