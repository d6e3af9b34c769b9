// The archive tab and the archive reply handler driven through the real widgets over a real
// database: replies stored and shown at once, the filters, the search fed by keys typed into
// the grid, the popup menu's actions, the marks cleared from the tray menu, the cost dialog.
#include "gui/contacts/archives.h"

#include "base/cp1251.h"
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/recordgridmodel.h"
#include "gui/contacts/costdialog.h"
#include "gui/contacts/dbctrlgrid.h"
#include "gui/frame/linkbridge.h"
#include "gui/phone/instrumentwindow.h"
#include "gui/phone/phonepanel.h"
#include "gui/phone/speedbuttonmy.h"
#include "tests/common/qtprint.h"
#include "tests/common/windowfixture.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace telmira;
using namespace telmira::contacts;
using namespace telmira::test;

namespace {

// Builds one archive reply item: day byte, month, hour, minute, the duration as two big-endian
// bytes, the digit count, then the digits packed two to a byte with the first in the low nibble
// and an odd last digit padded with 0 above. The item is prefixed with byte 25 and the data
// length. For "4951234567", ten digits give five bytes starting 0x94, the data is 6 + 1 + 5 = 12
// bytes, and the whole item is 14.
QByteArray callItem(int d0, int month, int hour, int minute, int duration, const QString& number) {
    QByteArray data;
    for (int v : {d0, month, hour, minute, duration >> 8, duration & 0xFF})
        data.append(char(v));
    data.append(char(number.size()));
    for (qsizetype i = 0; i < number.size(); i += 2)
        data.append(char(number[i].digitValue() |
                         (i + 1 < number.size() ? number[i + 1].digitValue() : 0) << 4));
    return QByteArray(1, char(25)) + char(data.size()) + data;
}

// Parity bit of the current year, so that the records are dated this year.
int thisYear() {
    // Day numbers reach at most 31, which fits five bits, so OR-ing this bit and the 0x80 flag
    // into the day byte leaves the day intact.
    return (QDate::currentDate().year() & 1) ? 0x40 : 0;
}

class ArchivesTab : public ::testing::Test {
protected:
    void SetUp() override {
        // The tariff and the cost are written with the user's decimal separator.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // The database lives in the test's work folder; a failed open stops the set-up with the
        // error message.
        DbError error;
        db = TDataModule1::Open(work.path(""), error);
        ASSERT_TRUE(db) << error.message.toStdString();
        // A minimal code directory, given as Windows-1251 bytes: country 7 with ten-digit numbers,
        // long-distance prefix 8, international prefix 810, and the city 495.
        codes = std::shared_ptr<const TCodeDirectory>(
            TCodeDirectory::fromBytes(QByteArray::fromStdString(utf8ToCp1251(
                "[CountryCodes]\r\n1=Code=7; RusName=Россия; Length=10; LongDistance=8; "
                "International=810;\r\n[Country7]\r\n1=Name=Москва;Code=495;\r\n"))));
        // The module and the services share one directory and one call state, so the handler and
        // the tab see the same marks.
        db->SetCodeDirectory(codes.get());
        state = std::make_shared<ArchiveState>();
        db->SetArchiveCallState(state.get());
        // The callback captures the fixture, so it yields whatever db holds when it is called.
        services.tables = [this] { return db.get(); };
        services.state = state;
        services.codes = codes;
        // The home settings repeat the directory's prefixes and number length for country 7.
        work.state.home.longDistance = "8";
        work.state.home.international = "810";
        work.state.home.length = 10;
    }

    // Today's calls: 10:00 incoming from 4951234567, 11:00 outgoing to 4957654321, 12:00
    // missed from 4951234567.
    void storeCalls(TArchiveReplyHandler& handler) {
        const QDate today = QDate::currentDate();
        const int day = thisYear() | today.day();
        // The incoming and missed items carry the 0x80 flag in the day byte; the outgoing one does
        // not. 0x1CA is 0x1C0 + 10, and the CSV test expects that call as 0:00:10.
        handler.CommandReply(callItem(0x80 | day, today.month(), 10, 0, 3, "4951234567") +
                             callItem(day, today.month(), 11, 0, 0x1CA, "4957654321") +
                             callItem(0x80 | day, today.month(), 12, 0, 0x1C0, "4951234567"));
    }

    // Declared first, so it is destroyed last and the folder outlives the database opened in it.
    WorkFolder work;
    std::unique_ptr<TDataModule1> db;
    std::shared_ptr<const TCodeDirectory> codes;
    std::shared_ptr<ArchiveState> state;
    ArchiveServices services;
};

// Lists the menu's texts without separators and marks disabled actions with " (off)", so one
// comparison checks both text and state.
QStringList menuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            out << action->text() + (action->isEnabled() ? "" : " (off)");
    return out;
}

} // namespace

TEST_F(ArchivesTab, RepliesLandInTheOpenTabAndTheFiltersAndSearchNarrowIt) {
    // The tab opens before anything is stored; it shows 0 until Reopen queries again after the
    // handler's reply.
    TArchives tab(services, work.ini.get(), &work.state, nullptr);
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 0");
    TArchiveReplyHandler handler(services, &work.state, nullptr);
    storeCalls(handler);
    tab.Reopen();
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 3");
    // Newest first: the missed call.
    const Record first = tab.Model()->RecordAt(0);
    // Row 0 is the 12:00 call; its number 4951234567 is shown with the country code and the city
    // split off by the code directory.
    EXPECT_EQ(first["Type"].toInt(), 2);
    EXPECT_EQ(first["Телефон"].toString(), "7(495) 123-45-67");

    // Index 1 leaves the single outgoing call; index 4 leaves both calls from 4951234567.
    tab.TypeFilter()->setCurrentIndex(1); // outgoing
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 1");
    tab.TypeFilter()->setCurrentIndex(4); // incoming + missed
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 2");
    EXPECT_EQ(ArchiveWindowCaption(4), "Архив входящих звонков");
    tab.TypeFilter()->setCurrentIndex(0);

    // Digits typed into the grid feed the search box; Backspace and Escape edit it.
    tab.Grid()->setFocus();
    // Only 4957654321 contains 7654, so one record remains; Escape empties the box and all three
    // records return.
    QTest::keyClicks(tab.Grid(), "7654");
    EXPECT_EQ(tab.SearchBox()->text(), "7654");
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 1");
    QTest::keyClick(tab.Grid(), Qt::Key_Backspace);
    EXPECT_EQ(tab.SearchBox()->text(), "765");
    QTest::keyClick(tab.Grid(), Qt::Key_Escape);
    EXPECT_EQ(tab.SearchBox()->text(), "");
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 3");

    // The chosen period shows its date pickers; a period without today shows nothing.
    EXPECT_FALSE(tab.DateFrom()->isVisibleTo(tab.ScrollBox()));
    // Period index 3 shows the pickers; a range from ten to five days back excludes all of today's
    // calls.
    tab.PeriodFilter()->setCurrentIndex(3);
    EXPECT_TRUE(tab.DateFrom()->isVisibleTo(tab.ScrollBox()));
    tab.DateFrom()->setDate(QDate::currentDate().addDays(-10));
    tab.DateTo()->setDate(QDate::currentDate().addDays(-5));
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 0");
    tab.PeriodFilter()->setCurrentIndex(0); // today
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 3");
    // The chosen period is saved under Archives/PeriodFilter at once.
    EXPECT_EQ(work.ini->ReadInteger("Archives", "PeriodFilter", -1), 0);
}

TEST_F(ArchivesTab, PopupMenuOffersWhatTheRecordAllowsAndItsActionsWork) {
    qint64 contact = -1;
    // Петров's first phone, city 495 and number 1234567, matches the 10:00 and 12:00 calls from
    // 4951234567.
    ASSERT_FALSE(db->Insert(
        Table::NoteBook, {{"FamilyName", "Петров"}, {"Phone1City", "495"}, {"Phone1", "1234567"}},
        &contact));
    TArchiveReplyHandler handler(services, &work.state, nullptr);
    storeCalls(handler);
    // An answering-machine message recorded with the 10:00 call.
    state->messages.append({"74951234567", QDate::currentDate(), QTime(10, 0), QTime(0, 3), 12});

    // Without an openContactCard callback the contact actions are disabled. Row 2 is the oldest
    // call, at 10:00, and its menu lists the message recorded with it and the matching contact.
    TArchives plain(services, work.ini.get(), &work.state, nullptr);
    plain.Grid()->SetCurrentRow(2); // the 10:00 call
    QMenu* menu = plain.BuildPopupMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(
        menuTexts(menu),
        (QStringList{"Набрать номер в линию (off)", "Прослушать сообщение автоответчика (off)",
                     "Копировать номер в буфер", "Создать новый контакт в записной (off)",
                     "Удалить текущую запись", "Петров (off)", "Статистика"}));
    plain.CopyCurrentNumber();
    // The copy is the full number with its country code, not the shown 7(495) 123-45-67 form.
    EXPECT_EQ(QApplication::clipboard()->text(), "74951234567");

    // With a contact card the contact actions work, and a saved card refreshes the matching.
    QList<std::pair<qint64, QString>> opened;
    // Records each card opened. Id 0 asks for a new card, and saving it is imitated by inserting a
    // contact with the 11:00 call's city 495 and number 7654321.
    services.openContactCard = [&](QWidget*, qint64 id, const QString& number) {
        opened.append({id, number});
        if (id == 0)
            db->Insert(Table::NoteBook,
                       {{"Nick", "Новый"}, {"Phone1City", "495"}, {"Phone1", "7654321"}});
        return true;
    };
    // This tab is built after the callback is set, so creating a contact is enabled here.
    TArchives tab(services, work.ini.get(), &work.state, nullptr);
    tab.Grid()->SetCurrentRow(1); // the 11:00 call, no contact yet
    EXPECT_EQ(tab.Model()->RecordAt(1)["Имя1"].toString(), "(Неизвестный номер)");
    menu = tab.BuildPopupMenu();
    EXPECT_EQ(
        menuTexts(menu),
        (QStringList{"Набрать номер в линию (off)", "Копировать номер в буфер",
                     "Создать новый контакт в записной", "Удалить текущую запись", "Статистика"}));
    // The new card gets id 0 and the number without the country code; after the insert, the row's
    // name shows the new contact.
    tab.NewContactFromCurrent();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], (std::pair<qint64, QString>{0, "4957654321"}));
    EXPECT_EQ(tab.Model()->RecordAt(1)["Имя1"].toString(), "(Новый)");
    tab.Grid()->SetCurrentRow(2);
    // On the 10:00 call, candidate 1 opens Петров's card by its id, with no number.
    tab.EditCandidate(1);
    EXPECT_EQ(opened.last(), (std::pair<qint64, QString>{contact, QString()}));

    // Delete keeps the cursor on the same position, or the last record.
    tab.Grid()->SetCurrentRow(2);
    // Deleting the last row leaves two records, and the cursor moves to the new last row, 1.
    tab.DeleteCurrent();
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 2");
    EXPECT_EQ(tab.Grid()->CurrentRow(), 1);
}

TEST_F(ArchivesTab, TheHandlerFlashesTheTrayWhileHiddenAndTheTrayMenuClearsTheMarks) {
    MainWindowServices window;
    // The window's services get the archive tab's factory and an installer that hooks the archive
    // handling into the form.
    window.codes = std::const_pointer_cast<TCodeDirectory>(codes);
    window.tools.insert("Archives", [this](ToolContext& tool) -> std::unique_ptr<TMyTabControl> {
        return std::make_unique<TArchives>(services, &tool.ini, &tool.state, tool.link,
                                           &tool.mainForm);
    });
    window.installers.push_back([this](TMainForm& form) { InstallArchives(form, services); });
    TMainForm form(work.state, *work.ini, window);
    auto* tab = qobject_cast<TArchives*>(form.ToolTabs().OpenTool("Archives"));
    ASSERT_TRUE(tab);
    // With a hidden start the reply below is expected to set the tray's new-call flag and mark the
    // records Checked.
    work.state.startHidden = true;

    TArchiveReplyHandler handler(services, &work.state, &form);
    storeCalls(handler);
    EXPECT_EQ(tab->CountLabel()->text(), "Всего записей: 3");
    EXPECT_TRUE(form.NewCallsWaiting());
    EXPECT_TRUE(tab->Model()->RecordAt(0)["Checked"].toBool());

    // The tray's archive command opens the missed calls while only they count as new.
    work.state.startupDone = true;
    // With missed calls counted as new, the command picks filter index 3 and the single missed
    // call; without, it picks index 0 and all calls.
    work.state.lostCallsIsNew = true;
    trayOf(form)->ArchiveCommand()->trigger();
    EXPECT_EQ(tab->TypeFilter()->currentIndex(), 3);
    EXPECT_EQ(tab->CountLabel()->text(), "Всего записей: 1");
    work.state.lostCallsIsNew = false;
    trayOf(form)->ArchiveCommand()->trigger();
    EXPECT_EQ(tab->TypeFilter()->currentIndex(), 0);
    work.state.startHidden = true;

    // Clearing resets the tray flag, sets the first-new-incoming index to -1 and clears each
    // record's Checked flag.
    trayOf(form)->ClearMarksCommand()->trigger();
    EXPECT_FALSE(form.NewCallsWaiting());
    EXPECT_EQ(state->firstNewIncoming, -1);
    EXPECT_FALSE(tab->Model()->RecordAt(0)["Checked"].toBool());

    // A database that refuses the records: reported, nothing half stored.
    ASSERT_FALSE(db->Connection().exec("CREATE TRIGGER refuse BEFORE INSERT ON Archives "
                                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // Every insert into Archives now aborts. The count stays 3 and no new-call index is set, so
    // the failed reply changed nothing.
    storeCalls(handler);
    EXPECT_EQ(tab->CountLabel()->text(), "Всего записей: 3");
    EXPECT_EQ(state->firstNewIncoming, -1);
}

// Phone mode: the new-call marks reach the panel whether or not the application is in the tray,
// each archive button blinks for its own calls, and each way of seeing the calls clears its own
// marks, stops the tray's flashing and the button's blink.
TEST_F(ArchivesTab, NewCallMarksReachThePanelAndClearByTheirOwnRules) {
    // The same services as the tray test, plus a panel factory that keeps a pointer to the panel
    // the form creates.
    MainWindowServices window;
    window.codes = std::const_pointer_cast<TCodeDirectory>(codes);
    window.tools.insert("Archives", [this](ToolContext& tool) -> std::unique_ptr<TMyTabControl> {
        return std::make_unique<TArchives>(services, &tool.ini, &tool.state, tool.link,
                                           &tool.mainForm);
    });
    window.installers.push_back([this](TMainForm& form) { InstallArchives(form, services); });
    TForm10* panel = nullptr;
    window.phonePanel = [this, &panel](TMainForm& form) -> PhonePanelHost* {
        TForm10::Services panelServices;
        panelServices.workDir = work.path("");
        panel = new TForm10(std::move(panelServices), &form);
        return panel;
    };
    // toolMode false selects phone mode; the panel must exist once the startup opening has run.
    work.state.toolMode = false;
    TMainForm form(work.state, *work.ini, window);
    form.runStartupOpening(QString());
    ASSERT_NE(panel, nullptr);
    auto skin = [&](const char* button) { return panel->Button(button)->ButtonSkin(); };
    EXPECT_FALSE(panel->Incoming());
    EXPECT_EQ(skin("IncomingButton"), phone::Skin::Normal);

    // In view, not in the tray: the tray does not flash, the panel's buttons blink.
    TArchiveReplyHandler handler(services, &work.state, &form);
    storeCalls(handler);
    EXPECT_FALSE(form.NewCallsWaiting());
    EXPECT_TRUE(panel->Incoming());
    EXPECT_TRUE(panel->Outgoing());
    EXPECT_EQ(skin("IncomingButton"), phone::Skin::Highlighted);
    EXPECT_EQ(skin("OutgoingButton"), phone::Skin::Highlighted);
    // After 1.1 seconds the incoming button is expected back at Normal, one phase of its blink.
    QTest::qWait(1100);
    EXPECT_EQ(skin("IncomingButton"), phone::Skin::Normal) << "blinking";
    auto* tab = qobject_cast<TArchives*>(form.ToolTabs().OpenTool("Archives"));
    ASSERT_TRUE(tab);
    tab->Leaving();
    EXPECT_TRUE(state->incomingNew) << "leaving the tab inside the panel's tools window";

    // The phone's FL_DOT went clear: only the incoming marks go.
    emit form.LinkBridge().incomingCallMarksClearRequested();
    EXPECT_FALSE(state->incomingNew);
    EXPECT_EQ(state->firstNewIncoming, -1);
    EXPECT_TRUE(state->outgoingNew);
    EXPECT_FALSE(panel->Incoming());
    EXPECT_TRUE(panel->Outgoing());

    // In the tray a new call flashes the tray; closing the panel's incoming-archive window
    // clears the incoming marks only, and stops the flashing.
    work.state.startHidden = true;
    storeCalls(handler);
    EXPECT_TRUE(form.NewCallsWaiting());
    // Arms a 50 ms timer that rejects the visible instrument window. It is armed before each
    // OpenInstrumentWindow call, so the reject reaches the window from the event loop once the
    // window is up.
    auto closeToolsWindow = [] {
        QTimer::singleShot(50, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w);
                    d && d->objectName() == "InstrumentWindow" && d->isVisible())
                    d->reject();
        });
    };
    closeToolsWindow();
    ASSERT_TRUE(OpenInstrumentWindow(form, "IncomingButton", panel));
    EXPECT_FALSE(form.NewCallsWaiting());
    EXPECT_FALSE(state->incomingNew);
    EXPECT_TRUE(state->outgoingNew);
    EXPECT_FALSE(panel->Incoming());
    EXPECT_TRUE(panel->Outgoing());
    closeToolsWindow();
    // The outgoing button's window clears the outgoing marks and index, and it stops that button's
    // blink.
    ASSERT_TRUE(OpenInstrumentWindow(form, "OutgoingButton", panel));
    EXPECT_FALSE(state->outgoingNew);
    EXPECT_EQ(state->firstNewOutgoing, -1);
    EXPECT_FALSE(panel->Outgoing());
    EXPECT_EQ(skin("OutgoingButton"), phone::Skin::Normal);
    // The tray menu's command clears everything.
    storeCalls(handler);
    trayOf(form)->ClearMarksCommand()->trigger();
    EXPECT_FALSE(panel->Incoming());
    EXPECT_FALSE(panel->Outgoing());
    EXPECT_FALSE(form.NewCallsWaiting());
}

TEST_F(ArchivesTab, CostDialogAddsUpTheViewAndStoresTheTariff) {
    TArchiveReplyHandler handler(services, &work.state, nullptr);
    // The calls are dated today in this year, as in storeCalls; the two outgoing ones lack the
    // 0x80 flag.
    const QDate today = QDate::currentDate();
    const int day = thisYear() | today.day();
    // Outgoing local calls of 10 minutes and of 30 seconds; an incoming one of 2 minutes.
    handler.CommandReply(callItem(day, today.month(), 9, 0, 10, "4951234567") +
                         callItem(day, today.month(), 9, 30, 0x1C0 + 20, "4951234567") +
                         callItem(0x80 | day, today.month(), 10, 0, 2, "4951234567"));
    ArchiveFilter filter;
    TCostDialog dialog(*db, filter, work.state.home, work.ini.get());
    dialog.show();
    // The outgoing total here is 10 min 30 s, while the step-0 total below is 10 min 20 s, so the
    // step in force rounds the 20-second call up. Both costs fit 0,18 a minute: 10.5 × 0.18 =
    // 1.89, and with 10 free minutes 0.5 × 0.18 = 0.09.
    EXPECT_EQ(dialog.OutgoingTimeLine()->text(), "Общее время разговоров: 10 мин., 30 сек.");
    EXPECT_EQ(dialog.IncomingTimeLine()->text(), "Общее время разговоров: 2 мин., 0 сек.");
    EXPECT_EQ(dialog.CostLine()->text(), "Стоимость разговоров: 1,89 руб.");
    EXPECT_EQ(dialog.height(), 446);
    // All three calls fall on today, and one chart bar is expected.
    EXPECT_EQ(dialog.ChartBars(), 1);

    // Typing 10 and pressing Return recomputes the cost and saves the value under
    // Archives/FreeMinutes.
    dialog.FreeMinutesField()->setFocus();
    dialog.FreeMinutesField()->selectAll();
    QTest::keyClicks(dialog.FreeMinutesField(), "10");
    QTest::keyClick(dialog.FreeMinutesField(), Qt::Key_Return);
    EXPECT_EQ(dialog.CostLine()->text(), "Стоимость разговоров: 0,09 руб.");
    EXPECT_EQ(work.ini->ReadString("Archives", "FreeMinutes", ""), "10");
    // A step of 0 counts exact seconds.
    dialog.StepField()->setFocus();
    dialog.StepField()->selectAll();
    QTest::keyClicks(dialog.StepField(), "0");
    QTest::keyClick(dialog.StepField(), Qt::Key_Return);
    EXPECT_EQ(dialog.OutgoingTimeLine()->text(), "Общее время разговоров: 10 мин., 20 сек.");
    EXPECT_EQ(work.ini->ReadString("Archives", "RoundAmount", ""), "0");
    // Choosing exact counting saves Round as false; the read's default of true shows that the key
    // was written.
    dialog.ExactChoice()->setChecked(true);
    EXPECT_FALSE(work.ini->ReadBool("Archives", "Round", true));

    // filterType 2 shows incoming calls only: the outgoing group is hidden, and the dialog is
    // shorter than the full one above.
    filter.filterType = 2; // incoming only
    TCostDialog incoming(*db, filter, work.state.home, work.ini.get());
    EXPECT_FALSE(incoming.OutgoingGroup()->isVisibleTo(&incoming));
    EXPECT_EQ(incoming.height(), 352);
}

TEST_F(ArchivesTab, TheViewIsSavedAsCsv) {
    TArchiveReplyHandler handler(services, &work.state, nullptr);
    storeCalls(handler);
    // The tab is built after the calls are stored, so it shows them without Reopen.
    TArchives tab(services, work.ini.get(), &work.state, nullptr);
    const QString path = work.path("archive.csv");
    QString error;
    ASSERT_TRUE(tab.SaveCsv(path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines end in CRLF and empty ones are skipped, which leaves the header and three records.
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Дата,Время,Тип,Номер,Длительность,Имя");
    // Records run newest first, so lines[2] is the 11:00 outgoing call. It has the ISO date, the
    // number with its country code, 0:00:10 from the 0x1CA duration, and an empty name because no
    // contact matches.
    EXPECT_EQ(lines[2],
              QDate::currentDate().toString(Qt::ISODate) + ",11:00,исходящий,74957654321,0:00:10,");
    // A path inside a missing folder fails and fills the error text.
    EXPECT_FALSE(tab.SaveCsv(work.path("no/such/folder/a.csv"), &error));
    EXPECT_FALSE(error.isEmpty());
}
