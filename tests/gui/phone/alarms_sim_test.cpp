// The alarms in the main window against the phone simulator: the list shows the phone's alarms
// (read in parts at feature level 0, ending at alarm 0), an edit of alarm 5 reaches the phone as
// its write command, a full RAM is reported, and an alarm that goes off brings up the alarm
// window.
#include "frame/settings.h"
#include "gui/frame/linkbridge.h"
#include "gui/frame/mainform.h"
#include "gui/frame/normalrun.h"
#include "gui/phone/alarmeditor.h"
#include "gui/phone/alarmform.h"
#include "gui/phone/alarms.h"
#include "tests/common/messagebox.h"
#include "tests/common/simprocess.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace telmira;
using namespace telmira::test;
using telmira::link::test::Simulator;

namespace {

bool received(Simulator& phone, const QString& start) {
    for (const QString& line : phone.commands())
        if (line.startsWith(start))
            return true;
    return false;
}

// The work copy's zel.ini pointed at the simulated phone, in tool mode, closing for real.
void useSimulator(const WorkCopy& work, Simulator& phone) {
    TMyIniFile ini(QString::fromStdString((work / "zel.ini").string()));
    ini.WriteString("Common", "ComPort", phone.path());
    ini.WriteBool("Windows", "Phone", false);
    ini.WriteBool("Common", "MinimizeToTrayOnClose", false);
}

bool linkUp(TMainForm& form, Simulator& phone) {
    return QTest::qWaitFor([&] { return form.LinkBridge().LinkHint().contains(phone.path()); },
                           20000);
}

} // namespace

TEST(AlarmsWithSimulator, ListEditWriteAndAlarmWindow) {
    ensureApplication<QApplication>();
    WorkCopy work;
    Simulator phone{{"--feature-level", "0"}};
    ASSERT_TRUE(phone.started());
    useSimulator(work, phone);
    TMyIniFile(QString::fromStdString((work / "zel.ini").string()))
        .WriteString("AlarmReminders", "0", "Встать");
    MainWindowServices services;
    services.installers.push_back([](TMainForm& form) { InstallAlarms(form); });
    NormalRun run(QString::fromStdString(work.dir().string()) + "/", {}, services);
    run.Start(nullptr);
    TMainForm& form = *run.MainForm();
    ASSERT_TRUE(linkUp(form, phone));

    std::unique_ptr<TAlarmEditor> editor = CreateAlarmEditor(form, kAlarmsFromPanel);
    editor->show();
    QTreeWidget& list = *editor->List();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.topLevelItemCount() == 3; }, 20000))
        << phone.commands().join("\n").toStdString();
    EXPECT_EQ(list.topLevelItem(0)->text(0), "E0");
    EXPECT_EQ(list.topLevelItem(1)->text(8), "Встать"); // the reminder reference "__00"
    EXPECT_EQ(list.topLevelItem(2)->text(0), "E5");
    EXPECT_EQ(list.topLevelItem(2)->text(1), "06:45");
    // The reading ended at alarm 0: one request, no request for a next part.
    EXPECT_TRUE(received(phone, "CMD 0C 00"));
    EXPECT_FALSE(received(phone, "CMD 0C 01"));

    editor->StartEdit(2, 1);
    auto* time = qobject_cast<QLineEdit*>(editor->Editor());
    ASSERT_NE(time, nullptr);
    time->setText("06:50");
    QTest::keyClick(time, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return received(phone, "CMD 20 A4 05 02 05 06 32 0A 0C 83 0A 94 15 32 54 76"); },
        20000))
        << phone.commands().join("\n").toStdString();

    // A full RAM refuses the next write, and the window says so.
    EXPECT_TRUE(phone.order("ram full").startsWith("OK"));
    editor->StartEdit(2, 1);
    time = qobject_cast<QLineEdit*>(editor->Editor());
    ASSERT_NE(time, nullptr);
    time->setText("07:00");
    QTest::keyClick(time, Qt::Key_Return);
    QString shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown = messageShown(*editor);
            return !shown.isEmpty();
        },
        20000));
    EXPECT_EQ(shown, "Нет свободного места в ОЗУ телефона");

    editor->close();
    editor.reset();

    // Alarm 5 goes off in the phone: the alarm window comes up with its number.
    EXPECT_TRUE(phone.order("fire 5").startsWith("OK"));
    TAlarmForm* window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window = form.findChild<TAlarmForm*>();
            return window && window->isVisible();
        },
        20000));
    EXPECT_TRUE(window->TimeLine(0)->text().startsWith("Время срабатывания: "));
    EXPECT_EQ(window->TextLine(0)->text(), "4951234567");
    EXPECT_TRUE(phone.order("fire 3").startsWith("OK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->TextLine(1)->isVisible(); }, 20000));
    EXPECT_EQ(window->TextLine(1)->text(), "Встать");

    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    form.CloseApplication();
}

// The phone settings' service-area button: the list window in its second mode, one row per
// ServiceArea cell of the connected phone's description, the values read from the phone.
TEST(AlarmsWithSimulator, ServiceAreaEditorShowsThePhonesCells) {
    ensureApplication<QApplication>();
    WorkCopy work;
    Simulator phone{{"--feature-level", "0"}};
    ASSERT_TRUE(phone.started());
    useSimulator(work, phone);
    NormalRun run(QString::fromStdString(work.dir().string()) + "/", {}, MainWindowServices{});
    run.Start(nullptr);
    TMainForm& form = *run.MainForm();
    ASSERT_TRUE(linkUp(form, phone));

    QStringList captions;
    QString firstValue;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TAlarmEditor*>(QApplication::activeModalWidget());
        if (!editor)
            return;
        QTreeWidget& list = *editor->List();
        (void)QTest::qWaitFor(
            [&] {
                return list.topLevelItemCount() > 0 && !list.topLevelItem(0)->text(1).isEmpty();
            },
            20000);
        title = editor->windowTitle();
        for (int row = 0; row < list.topLevelItemCount(); ++row)
            captions << list.topLevelItem(row)->text(0);
        firstValue = list.topLevelItem(0)->text(1);
        editor->close();
    });
    OpenServiceAreaEditor(form);
    EXPECT_EQ(title, " Редактор служебной области записной книжки");
    EXPECT_GE(captions.size(), 3) << phone.commands().join("\n").toStdString();
    EXPECT_FALSE(captions.value(0).isEmpty());
    EXPECT_EQ(firstValue, "4951234567");
    EXPECT_TRUE(received(phone, "CMD 0B"));

    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    form.CloseApplication();
}
