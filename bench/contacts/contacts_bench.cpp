// Query speed of the contact tables at scale: 20 000 contacts and 200 000 call records.
// Goal: each query (with the first screen of records read) under 50 ms. The call archive's
// own goals: a reply of 50 new calls stored and matched under 50 ms, the last-100 refresh
// under 20 ms, the whole-archive refresh under 2 s.
#include "contacts/archive.h"
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "link/numbercodes.h"
// The phone book's goals: FindCaller under 1 ms, the search as typed under 10 ms, the first
// search after a contact changed (in zel or in another program) under 20 ms.
#include "contacts/contactsearch.h"
#include "contacts/findcaller.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>

using namespace telmira::contacts;

namespace {

// build picks from these lists modulo 24, 14 and 9, so each of those numbers must match its list's
// length.
const char* kFamilies[] = {"Иванов",   "Петров",   "Сидоров",  "Кузнецов", "Смирнов", "Попов",
                           "Васильев", "Соколов",  "Михайлов", "Новиков",  "Фёдоров", "Морозов",
                           "Волков",   "Алексеев", "Лебедев",  "Семёнов",  "Егоров",  "Павлов",
                           "Козлов",   "Степанов", "Николаев", "Орлов",    "Андреев", "Макаров"};
const char* kNames[] = {"Иван",    "Пётр",  "Сергей",  "Анна",   "Мария", "Ольга",  "Алексей",
                        "Дмитрий", "Елена", "Наталья", "Андрей", "Юлия",  "Михаил", "Татьяна"};
const char* kCities[] = {"495", "499", "812", "383", "343", "916", "903", "926", "985"};

// Sizes of the generated database; main prints them before building it.
constexpr int kContacts = 20000;
constexpr int kCalls = 200000;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> db;
    // Id of the last call record inserted by build; CallerMatchingNewest100 counts back from it.
    qint64 newestId = 0;
    // Country code 7, city code and local number of one generated contact, run together.
    QString knownNumber;
    std::vector<QString> fullNumbers; // of the contacts, as the phone sends them
};

// Set by main only after build succeeds and cleared before the fixture is destroyed; every
// benchmark reaches the database through it.
Fixture* fixture = nullptr;

QString localPart(std::mt19937& random) {
    // Always seven digits, 1000000 to 9999999.
    return QString::number(1000000 + random() % 9000000);
}

bool build(Fixture& f) {
    DbError error;
    f.db = TDataModule1::Open(f.dir.path(), error);
    if (!f.db) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return false;
    }
    // Fixed seed, so every run builds the same contacts and calls and the row counts stay
    // comparable between runs.
    std::mt19937 random(2026);
    std::vector<std::pair<QString, QString>> numbers; // city, local
    // All inserts share one transaction; the first failing insert returns its error and the build
    // fails.
    error = f.db->RunInTransaction([&]() -> DbError {
        for (int i = 0; i < kContacts; ++i) {
            // Half the contacts get the family name with "а" appended, so a search such as
            // ПЕТРОВА% finds a share of them.
            const bool female = random() % 2;
            Record c{{"FamilyName", QString::fromUtf8(kFamilies[random() % 24]) +
                                        (female ? QStringLiteral("а") : QString())},
                     {"Name", QString::fromUtf8(kNames[random() % 14])},
                     {"ImportToPhone", random() % 3 == 0}};
            // One to three numbers per contact, each stored as a Phone<n> triple with country 7
            // and also kept for the calls.
            const int count = 1 + int(random() % 3);
            for (int n = 1; n <= count; ++n) {
                const QString city = QString::fromLatin1(kCities[random() % 9]);
                const QString local = localPart(random);
                c.insert(QStringLiteral("Phone%1Country").arg(n), "7");
                c.insert(QStringLiteral("Phone%1City").arg(n), city);
                c.insert(QStringLiteral("Phone%1").arg(n), local);
                numbers.emplace_back(city, local);
            }
            if (DbError e = f.db->Insert(Table::NoteBook, c))
                return e;
        }
        QDate date(2020, 1, 1);
        for (int i = 0; i < kCalls; ++i) {
            // The date moves on one day every 110 calls, so 200 000 calls spread over 1 819 days.
            if (i % 110 == 0)
                date = date.addDays(1);
            // Half the calls carry a contact's number with country 7; the others have a random
            // local number with no country or city code.
            const bool known = random() % 2;
            const auto& number = numbers[random() % numbers.size()];
            Record call{{"Country", known ? "7" : ""},
                        {"Code", known ? number.first : QString()},
                        {"Phone", known ? number.second : localPart(random)},
                        {"Type", int(random() % 3)},
                        {"CallDate", date},
                        {"CallTime", QTime(int(random() % 24), int(random() % 60))},
                        {"Length", QTime(0, int(random() % 10), int(random() % 60))}};
            // Each insert overwrites newestId, so it ends as the id of the last call.
            if (DbError e = f.db->Insert(Table::Archives, call, &f.newestId))
                return e;
        }
        return {};
    });
    if (error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
        return false;
    }
    // numbers has at least one entry per contact, so index 777 exists.
    f.knownNumber = "7" + numbers[777].first + numbers[777].second;
    for (const auto& number : numbers)
        f.fullNumbers.push_back(number.first + number.second);
    return true;
}

// Opening a query and reading the first screen of records, as a grid does.
void readScreen(const LiveResult& result) {
    // At most 30 records, fewer when the result is smaller.
    for (int i = 0; i < std::min(30, result.RecordCount()); ++i)
        benchmark::DoNotOptimize(result.RecordAt(i));
}

void PhoneBookSearch(benchmark::State& state) {
    for (auto _ : state) {
        LiveResult r = fixture->db->NoteBookQuery(NoteBookSearchForm::SingleWord, false,
                                                  QStringLiteral("ПЕТРОВА%"));
        readScreen(r);
        // The row count shows how large a result the timing covers.
        state.counters["rows"] = r.RecordCount();
    }
}

void PhoneBookSearchSeveralWords(benchmark::State& state) {
    for (auto _ : state) {
        LiveResult r = fixture->db->NoteBookQuery(NoteBookSearchForm::SeveralWords, false,
                                                  QStringLiteral("АННА%ПЕТРОВА%"));
        readScreen(r);
        state.counters["rows"] = r.RecordCount();
    }
}

void ArchiveFilterQuery(benchmark::State& state) {
    for (auto _ : state) {
        LiveResult r = fixture->db->ArchiveTableQuery(
            {4, 1, QDate(2024, 3, 15), QDate(), QStringLiteral("%495%")});
        readScreen(r);
        state.counters["rows"] = r.RecordCount();
    }
}

void CallerMatchingNewest100(benchmark::State& state) {
    for (auto _ : state) {
        // Ids from newestId - 99 on, which are the newest 100 calls when ids run consecutively.
        RecordSet r = fixture->db->SortArchiveQuery(fixture->newestId - 99);
        state.counters["rows"] = double(r.rows.size());
    }
}

void ContactSearchByNumber(benchmark::State& state) {
    for (auto _ : state) {
        // A number build stored for one contact, so at least that contact is found.
        LiveResult r = fixture->db->ContactSearchByNumberQuery(fixture->knownNumber);
        readScreen(r);
        state.counters["rows"] = r.RecordCount();
    }
}

// A reply of 50 new call records (item 25 each), half of them from contacts.
QByteArray archiveReply(std::mt19937& random) {
    QByteArray buffer;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 50; ++i) {
        // Half the numbers belong to contacts (city code and local number); the rest get city 495
        // and a random local number.
        const QString number = random() % 2
                                   ? fixture->fullNumbers[random() % fixture->fullNumbers.size()]
                                   : QStringLiteral("495") + localPart(random);
        QByteArray data;
        // Six data bytes come first: the first has bit 7 set, the low bit of the year at bit 6 and
        // the day in its low bits; the number's digits from encodeCountedDigits follow.
        for (int v : {0x80 | ((today.year() & 1) << 6) | today.day(), today.month(), 12, i % 60, 0,
                      int(1 + random() % 30)})
            data.append(char(v));
        data += telmira::link::encodeCountedDigits(number);
        // Each record is item 25, a length byte, then its data.
        buffer += char(25);
        buffer += char(data.size());
        buffer += data;
    }
    return buffer;
}

void StoreFiftyNewCalls(benchmark::State& state) {
    // Built once for all runs from directory text: country 7 with the city codes 495 and 812.
    static const auto directory = TCodeDirectory::fromBytes(
        "[CountryCodes]\r\n1=Code=7; Length=10; LongDistance=8; International=810;\r\n"
        "[Country7]\r\n1=Code=495;\r\n2=Code=812;\r\n");
    OriginSettings origin;
    origin.longDistance = "8";
    origin.international = "810";
    origin.length = 10;
    // Kept across iterations, so each run stores into the state the run before it left.
    ArchiveState archive;
    std::mt19937 random(7);
    for (auto _ : state) {
        // Building the reply is left out of the timing.
        state.PauseTiming();
        const QByteArray buffer = archiveReply(random);
        state.ResumeTiming();
        // Every iteration adds 50 calls to the shared database, so benchmarks that run later see a
        // larger archive.
        const ArchiveStoreResult result = StoreArchiveBuffer(*fixture->db, archive, buffer, origin,
                                                             *directory, QDate::currentDate());
        // All 50 records must be stored, or the run is marked as failed.
        if (result.error || result.stored != 50)
            state.SkipWithError("the reply was not stored");
    }
}

void RefreshLastHundred(benchmark::State& state) {
    for (auto _ : state) {
        // LastHundredBound's value is passed as the bound, where RefreshWholeArchive passes 0.
        const DbError error = MatchCallers(*fixture->db, LastHundredBound(*fixture->db));
        if (error)
            state.SkipWithError(qPrintable(error.message));
    }
}

void RefreshWholeArchive(benchmark::State& state) {
    for (auto _ : state) {
        // A bound of 0 covers the whole archive.
        const DbError error = MatchCallers(*fixture->db, 0);
        if (error)
            state.SkipWithError(qPrintable(error.message));
    }
}

// One incoming call looked up in the phone book, as the caller window does it.
void FindCallerKnown(benchmark::State& state) {
    for (auto _ : state) {
        // knownNumber includes the country code 7.
        auto found = FindCaller(*fixture->db, fixture->knownNumber);
        benchmark::DoNotOptimize(found);
        state.counters["found"] = found ? 1 : 0;
    }
}

void FindCallerUnknown(benchmark::State& state) {
    for (auto _ : state) {
        // City code 351 is not among kCities, so no generated contact holds this number.
        auto found = FindCaller(*fixture->db, QStringLiteral("73512223344"));
        benchmark::DoNotOptimize(found);
    }
}

// The search box's text after each keystroke: the pattern built from it, the query re-opened
// and the first screen read, as the phone-book tab does.
const char* const kTyped[] = {"п",         "пе",  "петр",   "петрова", "иван п",
                              "иван петр", "495", "495-12", "*ов",     ""};

void SearchAsTyped(benchmark::State& state) {
    // range(0) indexes kTyped, with one registered instance per entry, the empty text included;
    // the pattern is built once, outside the timed loop.
    const NoteBookSearch search = BuildNoteBookSearch(QString::fromUtf8(kTyped[state.range(0)]));
    for (auto _ : state) {
        LiveResult r = fixture->db->NoteBookQuery(search.form, false, search.pattern);
        readScreen(r);
        state.counters["rows"] = r.RecordCount();
    }
    // The built pattern labels the result.
    state.SetLabel(search.pattern.toStdString());
}

// The first search after a contact changed: the search index takes in the changed contact.
void SearchAfterChange(benchmark::State& state) {
    const NoteBookSearch search = BuildNoteBookSearch(QStringLiteral("п"));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The update is untimed, so only the query after it is measured; it cycles through ids 1
        // to 100 and writes a new Nick each time.
        const DbError error =
            fixture->db->Update(Table::NoteBook, 1 + n % 100, {{"Nick", QString::number(n)}});
        ++n;
        state.ResumeTiming();
        if (error) {
            state.SkipWithError(qPrintable(error.message));
            break;
        }
        LiveResult r = fixture->db->NoteBookQuery(search.form, false, search.pattern);
        readScreen(r);
        state.counters["rows"] = r.RecordCount();
    }
}

// The same after another program changed a contact through SQLite alone.
void SearchAfterOutsideChange(benchmark::State& state) {
    const NoteBookSearch search = BuildNoteBookSearch(QStringLiteral("п"));
    // A connection of its own, so the change does not pass through TDataModule1.
    sqlite3* other = nullptr;
    const QByteArray path = QFile::encodeName(TDataModule1::DatabasePath(fixture->dir.path()));
    if (sqlite3_open_v2(path.constData(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        state.SkipWithError("the database does not open");
        // Closed even when opening fails, since SQLite may still have allocated the handle;
        // closing a null handle does nothing.
        sqlite3_close_v2(other);
        return;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // n is a plain integer, so the built literal needs no escaping.
        const std::string sql = "UPDATE NoteBook SET Nick = 'н" + std::to_string(n) +
                                "' WHERE Id = " + std::to_string(1 + n % 100);
        ++n;
        // Runs untimed, like the update in SearchAfterChange.
        const int rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr);
        state.ResumeTiming();
        if (rc != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(other));
            break;
        }
        LiveResult r = fixture->db->NoteBookQuery(search.form, false, search.pattern);
        readScreen(r);
        state.counters["rows"] = r.RecordCount();
    }
    sqlite3_close_v2(other);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own command-line flags.
    benchmark::Initialize(&argc, argv);
    Fixture f;
    // TELMIRA_BENCH_KEEP=1 keeps the database for a look at the query plans.
    if (qEnvironmentVariableIsSet("TELMIRA_BENCH_KEEP")) {
        f.dir.setAutoRemove(false);
        std::fprintf(stderr, "database kept in %s\n", qPrintable(f.dir.path()));
    }
    std::fprintf(stderr, "building %d contacts and %d calls...\n", kContacts, kCalls);
    // A failed build has already printed its error; the exit code is 1.
    if (!build(f))
        return 1;
    // By default benchmarks run in registration order against the one database, so
    // StoreFiftyNewCalls grows the archive the refresh benchmarks see, and the change benchmarks
    // run last.
    fixture = &f;
    const char* goal = "goal < 50 ms";
    benchmark::RegisterBenchmark("phone-book search", PhoneBookSearch)
        ->Unit(benchmark::kMillisecond)
        ->Name("phone-book search (" + std::string(goal) + ")");
    // Name replaces the registration name, so "x" is only a placeholder.
    benchmark::RegisterBenchmark("x", PhoneBookSearchSeveralWords)
        ->Unit(benchmark::kMillisecond)
        ->Name("phone-book search, several words (" + std::string(goal) + ")");
    benchmark::RegisterBenchmark("x", ArchiveFilterQuery)
        ->Unit(benchmark::kMillisecond)
        ->Name("archive filter query (" + std::string(goal) + ")");
    benchmark::RegisterBenchmark("x", CallerMatchingNewest100)
        ->Unit(benchmark::kMillisecond)
        ->Name("caller matching, SortArchiveQuery newest 100 (" + std::string(goal) + ")");
    benchmark::RegisterBenchmark("x", ContactSearchByNumber)
        ->Unit(benchmark::kMillisecond)
        ->Name("caller matching, ContactSearchByNumberQuery (" + std::string(goal) + ")");
    benchmark::RegisterBenchmark("x", StoreFiftyNewCalls)
        ->Unit(benchmark::kMillisecond)
        ->Name("archive reply of 50 calls stored and matched (goal < 50 ms)");
    benchmark::RegisterBenchmark("x", RefreshLastHundred)
        ->Unit(benchmark::kMillisecond)
        ->Name("archive refresh, last 100 records (goal < 20 ms)");
    // The first run fills every record's slots; later runs find most of them unchanged.
    benchmark::RegisterBenchmark("x", RefreshWholeArchive)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Name("archive refresh, whole archive, first run (goal < 2 s)");
    benchmark::RegisterBenchmark("x", RefreshWholeArchive)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Name("archive refresh, whole archive, again (goal < 2 s)");
    benchmark::RegisterBenchmark("x", FindCallerKnown)
        ->Unit(benchmark::kMillisecond)
        ->Name("FindCaller, known number (goal <= 1 ms)");
    benchmark::RegisterBenchmark("x", FindCallerUnknown)
        ->Unit(benchmark::kMillisecond)
        ->Name("FindCaller, unknown number (goal <= 1 ms)");
    // One instance per kTyped entry, with its index passed as range(0).
    for (int i = 0; i < int(std::size(kTyped)); ++i)
        benchmark::RegisterBenchmark("x", SearchAsTyped)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond)
            ->Name("phone-book search as typed \"" + std::string(kTyped[i]) + "\" (goal <= 10 ms)");
    benchmark::RegisterBenchmark("x", SearchAfterChange)
        ->Unit(benchmark::kMillisecond)
        ->Name("phone-book search \"п\" after a contact changed (goal < 20 ms)");
    benchmark::RegisterBenchmark("x", SearchAfterOutsideChange)
        ->Unit(benchmark::kMillisecond)
        ->Name("phone-book search \"п\" after another program changed a contact (goal < 20 ms)");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared before f goes out of scope, so the pointer never points at a destroyed fixture.
    fixture = nullptr;
    return 0;
}
