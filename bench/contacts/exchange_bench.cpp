// Contact exchange at scale and the phone-book transfer at the line's pace.
//
// BM_VcardImport: a vCard file of 10 000 cards (2.1 and 3.0, Cyrillic names in quoted-printable
// and plain UTF-8, three numbers each, notes) read and stored into an empty phone book.
// Goal: at most 3 s (counter goal_s beside the measured seconds).
//
// BM_PhoneBookTransfer: the real link (TCommThread on a pseudo-terminal) and the reply dispatch
// against tools/phonesim sending every byte 10 ms after the one before, as the 1000-baud line
// does. Export of 30 numbered contacts into the phone (erase first), then the import of them back.
// line_use = bytes read from the line (echo and replies) per second / 100 bytes per second.
// Goal: line_use at least 0.9. The argument is the link's wake-up interval: 10 ms is what the
// transfer window keeps while a transfer runs; 100 ms, the main window's poll timer alone, shows
// what the line would lose without it.
//
// Run: build*/bench/bench_contacts_exchange (never part of the test run).
#include "contacts/contactexchange.h"
#include "contacts/datamodule.h"
#include "contacts/phonebooktransfer.h"
#include "link/commthread.h"
#include "link/dispatch.h"
#include "link/linkevents.h"
#include "tests/common/phonebookfixture.h"
#include "tests/common/simprocess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

using namespace telmira;
using namespace telmira::contacts;
using Clock = std::chrono::steady_clock;

namespace {

using test::MoscowOrigin;
using test::SmallCodeDirectory;

// Encodes every byte as "=" plus its upper-case hex code, plain ASCII included, so the digit '5'
// (0x35) becomes "=35"; the Cyrillic UTF-8 bytes all lie at 0x80 or above and always give two
// digits.
QByteArray quotedPrintable(const QByteArray& bytes) {
    QByteArray out;
    for (char c : bytes)
        out += "=" + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper();
    return out;
}

// Odd indices make 2.1 cards with a quoted-printable N field, and even indices make 3.0 cards in
// plain UTF-8 with a grouped item1 number, its label and a NOTE holding an escaped line break;
// each card carries three TEL lines.
QByteArray makeFile(int cards) {
    QByteArray file;
    const QStringList families = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов"};
    const QStringList names = {"Иван", "Пётр", "Анна", "Мария", "Ольга", "Дмитрий"};
    for (int i = 0; i < cards; ++i) {
        // The index appended to the family keeps every card distinct: for i = 7 the family is the
        // second in the list with "7" added, and the number is 1000007.
        const QByteArray family = (families[i % 6] + QString::number(i)).toUtf8();
        const QByteArray name = names[i % 6].toUtf8();
        const QByteArray n = QByteArray::number(1000000 + i);
        if (i % 2) {
            file += "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" +
                    quotedPrintable(family) + ";" + quotedPrintable(name) +
                    "\r\nTEL;HOME;VOICE:+7 (495) " + n + "\r\nTEL;CELL;PREF:8 916 " + n +
                    "\r\nTEL;WORK;FAX:8-812-" + n + "\r\nEND:VCARD\r\n";
        } else {
            file += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + " " + family + "\r\nN:" + family +
                    ";" + name + ";;;\r\nitem1.TEL;type=CELL;type=pref:+7916" + n +
                    "\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\nTEL;TYPE=HOME:495" + n +
                    "\r\nTEL;TYPE=WORK:+49 30 " + n + "\r\nNOTE:Заметка\\nвторая строка " + n +
                    "\r\nEND:VCARD\r\n";
        }
    }
    return file;
}

void BM_VcardImport(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    const QByteArray file = makeFile(cards);
    const auto dir = SmallCodeDirectory();
    double seconds = 0;
    for (auto _ : state) {
        // The empty tables are built with timing paused, so each iteration imports into a fresh
        // phone book and only the import itself is charged.
        state.PauseTiming();
        QTemporaryDir folder;
        auto data = test::OpenTables(folder.path());
        state.ResumeTiming();
        // The seconds counter comes from its own clock around the import alone; with Iterations(1)
        // it holds that single run, set beside goal_s.
        const auto start = Clock::now();
        const ExchangeResult r = ImportContactsFromBytes(*data, file, MoscowOrigin(), *dir);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A result that is not ok, or that stored a count other than the cards in the file, ends
        // the benchmark with an error and leaves no counters.
        if (!r.ok() || r.done != cards) {
            state.SkipWithError("the import failed");
            return;
        }
    }
    state.counters["contacts"] = cards;
    state.counters["seconds"] = seconds;
    state.counters["goal_s"] = 3.0;
    state.counters["file_MB"] = double(file.size()) / 1e6;
}
BENCHMARK(BM_VcardImport)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reading alone (cards from the file's bytes, and each card's phone-book fields).
void BM_VcardRead(benchmark::State& state) {
    const QByteArray file = makeFile(static_cast<int>(state.range(0)));
    const auto dir = SmallCodeDirectory();
    for (auto _ : state) {
        const VCardReadResult read = ReadVCards(file);
        // Nothing is stored here, and DoNotOptimize keeps each converted contact from being
        // dropped as unused.
        for (const VCard& card : read.cards)
            benchmark::DoNotOptimize(VCardToContact(card, MoscowOrigin(), *dir));
    }
}
BENCHMARK(BM_VcardRead)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- transfer at the line's pace -----------------------------------------------------------

std::atomic<qint64> lineBytes{0};

// Wraps the opened line and adds the size of every successful read to lineBytes, which the
// transfer benchmark samples before and after each phase; writes pass through uncounted, so the
// count holds the echo and the replies coming back.
class CountingLine : public link::LinkLine {
public:
    explicit CountingLine(std::unique_ptr<link::LinkLine> inner) : inner_(std::move(inner)) {
        // The inner line asks this wrapper's interrupted(), so an interrupt set on the wrapper
        // also cuts the inner line's waits short.
        inner_->setInterrupt([this] { return interrupted(); });
    }
    void purge() override { inner_->purge(); }
    bool write(const QByteArray& bytes, int budgetMs) override {
        return inner_->write(bytes, budgetMs);
    }
    std::optional<QByteArray> read(int count, int budgetMs) override {
        std::optional<QByteArray> got = inner_->read(count, budgetMs);
        // A read that yields nothing adds nothing.
        if (got)
            lineBytes += got->size();
        return got;
    }
    QString errorText() const override { return inner_->errorText(); }
    qint64 handle() const override { return inner_->handle(); }

private:
    std::unique_ptr<link::LinkLine> inner_;
};

class CountingEnvironment : public link::SerialEnvironment {
public:
    // Only a successful open is wrapped; a failed one comes back unchanged.
    Opened openPort(const QString& portName) override {
        Opened opened = SerialEnvironment::openPort(portName);
        if (opened.line)
            opened.line = std::make_unique<CountingLine>(std::move(opened.line));
        return opened;
    }
};

// Runs a local event loop in which a repeating timer checks done every wakeMs and otherwise wakes
// the link thread; a single-shot timer quits the loop after timeoutMs. Returns true only if done
// was seen, and because done is checked on ticks alone, a measured time can run up to one wake
// interval past the real end.
bool drive(link::TCommThread& thread, int wakeMs, const std::function<bool()>& done,
           int timeoutMs) {
    QEventLoop loop;
    QTimer tick;
    bool held = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) {
            held = true;
            loop.quit();
            return;
        }
        thread.Wake();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    tick.start(wakeMs);
    loop.exec();
    return held;
}

void BM_PhoneBookTransfer(benchmark::State& state) {
    const int wakeMs = static_cast<int>(state.range(0));
    constexpr int kContacts = 30;
    link::test::Simulator sim({"--pace", "--no-answering-machine"});
    test::PhoneBookWindow window;
    // The factory puts the counting environment under the link, so every read of this run reaches
    // lineBytes.
    auto thread = test::StartPhoneBookLink(sim.path(), window,
                                           [] { return std::make_unique<CountingEnvironment>(); });
    link::LinkShared& shared = thread->link();
    // Waits up to 20 s, at the interval under test, for the link to report connected before any
    // transfer is timed.
    if (!sim.started() || !drive(
                              *thread, wakeMs, [&] { return shared.connected.load(); }, 20000)) {
        state.SkipWithError("the simulator did not start or the link did not come up");
        return;
    }
    QTemporaryDir folder;
    auto data = test::OpenTables(folder.path());
    // AddNumberedContacts signals failure with a true result, so any true value stops the run.
    if (!data || test::AddNumberedContacts(*data, kContacts)) {
        state.SkipWithError("the phone book was not made");
        return;
    }
    const auto dir = SmallCodeDirectory();
    double exportUse = 0, importUse = 0, exportSeconds = 0, importSeconds = 0;
    for (auto _ : state) {
        PhoneBookExport exporter(*data, shared, MoscowOrigin());
        // Replies the link hands to the window reach the exporter; the import below reroutes them
        // to the importer.
        window.transfer = [&](const QByteArray& b) { exporter.CommandReply(b); };
        shared.transferProgressShown = true;
        // Bytes counted before this point belong to the connection or the previous phase and are
        // subtracted out.
        qint64 before = lineBytes.load();
        auto start = Clock::now();
        exporter.Start(false, false, nullptr);
        if (!drive(
                *thread, wakeMs, [&] { return exporter.View().done; }, 120000)) {
            state.SkipWithError("the export did not end");
            return;
        }
        exporter.Close();
        exportSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Bytes per second divided by the line's 100 bytes per second: 27 000 bytes in 300 s is 90
        // bytes/s, a use of 0.9.
        exportUse = double(lineBytes.load() - before) / exportSeconds / 100.0;

        QTemporaryDir other;
        // Fresh, empty tables, so Stored() counts only what came back from the phone and must
        // equal the 30 exported.
        auto fresh = test::OpenTables(other.path());
        PhoneBookImport importer(*fresh, shared, MoscowOrigin(), *dir);
        window.transfer = [&](const QByteArray& b) { importer.CommandReply(b); };
        before = lineBytes.load();
        start = Clock::now();
        importer.Start(nullptr);
        if (!drive(
                *thread, wakeMs, [&] { return importer.View().done; }, 120000) ||
            importer.Stored() != kContacts) {
            state.SkipWithError("the import did not bring every contact back");
            return;
        }
        importSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        importUse = double(lineBytes.load() - before) / importSeconds / 100.0;
        shared.transferProgressShown = false;
    }
    // Stops the link thread once the measured loop is over.
    thread->StopLink();
    state.counters["export_s"] = exportSeconds;
    state.counters["export_line_use"] = exportUse;
    state.counters["import_s"] = importSeconds;
    state.counters["import_line_use"] = importUse;
    state.counters["goal_use"] = 0.9;
}
// Real time is reported because the benchmark thread mostly waits in its event loop while the link
// and the simulator do the work.
BENCHMARK(BM_PhoneBookTransfer)
    ->Arg(100)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The application object comes first, since drive's QEventLoop and QTimer need one.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
