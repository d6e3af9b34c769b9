// archiveshot: the tab "Архивы звонков" over a scratch database with a day of calls (answered,
// dialled, missed, one with an answering-machine message, one without a number), saved as a
// PNG; with a second file name also the dialog "Время и стоимость разговоров". The screenshot
// script (shoot.sh) runs it; it needs no display of its own (offscreen when none is set).
//   archiveshot TAB.png [COST.png]
#include "contacts/archive.h"
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "gui/contacts/archives.h"
#include "gui/contacts/costdialog.h"
#include "link/numbercodes.h"
#include "tools/screenshots/shotsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdio>

using namespace telmira;
using namespace telmira::contacts;

namespace {

// Item 25 for one call. In the first byte, bit 7 marks incoming, bit 6 is the year's low bit and
// the low bits are the day: an incoming call on day 15 of an odd year gives $CF. Month, hour and
// minute follow, then the duration as two bytes high first (448 gives $01 $C0), then the number in
// counted digit form.
QByteArray callItem(bool incoming, const QDate& date, int hour, int minute, int duration,
                    const QString& number) {
    QByteArray data;
    for (int v : {(incoming ? 0x80 : 0) | ((date.year() & 1) << 6) | date.day(), date.month(), hour,
                  minute, duration >> 8, duration & 0xFF})
        data.append(char(v));
    data += link::encodeCountedDigits(number);
    return QByteArray(1, char(25)) + char(data.size()) + data;
}

} // namespace

int main(int argc, char** argv) {
    screenshots::UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: archiveshot TAB.png [COST.png]\n");
        return 2;
    }
    QTemporaryDir dir;
    // The tables live in the temporary directory, which is removed when dir goes out of scope;
    // failure exits with 1.
    auto db = screenshots::OpenScratchTables(dir);
    if (!db)
        return 1;
    const std::shared_ptr<const TCodeDirectory> codes = screenshots::SampleCodes();
    // The code directory and the archive state are attached before the calls are stored.
    db->SetCodeDirectory(codes.get());
    auto state = std::make_shared<ArchiveState>();
    db->SetArchiveCallState(state.get());
    const struct {
        const char* family;
        const char* name;
        const char* city;
        const char* phone;
        const char* label;
    } contacts[] = {{"Петров", "Иван", "495", "1234567", "Домашний:"},
                    {"Сидорова", "Анна", "916", "7654321", "Мобильный:"},
                    {"Кузнецов", "Пётр", "812", "3332211", "Рабочий:"},
                    {"Петрова", "Мария", "", "1234567", "Дача:"}};
    // Four notebook entries, all with country 7; the last has no city code but the same local
    // number as the first.
    for (const auto& c : contacts)
        db->Insert(Table::NoteBook, {{"FamilyName", QString::fromUtf8(c.family)},
                                     {"Name", QString::fromUtf8(c.name)},
                                     {"Phone1Country", "7"},
                                     {"Phone1City", QString::fromUtf8(c.city)},
                                     {"Phone1", QString::fromUtf8(c.phone)},
                                     {"Phone1Label", QString::fromUtf8(c.label)}});
    const QDate today = QDate::currentDate();
    const HomeArea home = screenshots::SampleHome();
    // Six calls, all dated today, one with no number; the fourth, at 12:03 lasting 2, shares its
    // time with the message entry added below.
    const QByteArray reply = callItem(true, today, 9, 12, 4, "4951234567") +
                             callItem(false, today, 10, 5, 12, "9167654321") +
                             callItem(true, today, 11, 40, 448, "8123332211") +
                             callItem(true, today, 12, 3, 2, "4959998877") +
                             callItem(true, today, 13, 30, 448 + 25, "") +
                             callItem(false, today, 14, 0, 3, "4951234567");
    const ArchiveStoreResult stored = StoreArchiveBuffer(*db, *state, reply, home, *codes, today);
    if (stored.error) {
        std::fprintf(stderr, "%s\n", qPrintable(stored.error.message));
        return 1;
    }
    // The message's number is the fourth call's number with a leading 7.
    state->messages.append({"74959998877", today, QTime(12, 3), QTime(0, 2), 11});
    StartState start;
    start.home = home;
    ArchiveServices services;
    // Captures db by reference, so the tab reaches the tables through the pointer that lives until
    // main returns.
    services.tables = [&db] { return db.get(); };
    services.state = state;
    services.codes = codes;
    TArchives tab(services, nullptr, &start, nullptr);
    // The period filter is set to its first entry before the page is resized and shot.
    tab.PeriodFilter()->setCurrentIndex(0);
    QWidget* page = tab.ScrollBox();
    page->resize(960, 620);
    if (!screenshots::SaveShot(page, QString::fromLocal8Bit(argv[1])))
        return 1;
    // The cost dialog is drawn only when a second file name is given, over the tab's current
    // filter.
    if (argc > 2) {
        TCostDialog dialog(*db, tab.Filter(), home, nullptr);
        if (!screenshots::SaveShot(&dialog, QString::fromLocal8Bit(argv[2])))
            return 1;
    }
    return 0;
}
