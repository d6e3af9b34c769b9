// The alarm window: each alarm a time line and its text in bold, a fifth one scrolls the oldest
// out, "Закрыть" hides it and empties the lines, and reminders are shown by their text.
#include "frame/settings.h"
#include "gui/phone/alarmform.h"
#include "link/numbercodes.h"

#include "tests/common/application.h"
#include "tests/common/testpaths.h"
#include "tests/link/linkbytes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace telmira;
using namespace telmira::test;

// fontconfig keeps a cache of the bold face for the whole process, which LeakSanitizer reports.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so";
}

namespace {
QByteArray event59(const QString& text) {
    const QByteArray codes = link::numberCodes(text);
    return bytes({59, static_cast<int>(codes.size())}) + codes;
}
} // namespace

TEST(AlarmForm, ShowsScrollsAndCloses) {
    ensureApplication<QApplication>();
    TempDir dir;
    TMyIniFile ini(QString::fromStdString((dir / "zel.ini").string()));
    ini.WriteString("AlarmReminders", "0", "Встать");
    ini.WriteString("AlarmReminders", "1", "Принять лекарство");
    TAlarmForm form(ini);
    EXPECT_EQ(form.windowTitle(), " Внимание, сработал будильник!");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.isVisible());

    form.ShowAlarm(event59("__01"), "07:05:00");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.TimeLine(0)->text(), "Время срабатывания: 07:05,");
    EXPECT_EQ(form.TextLine(0)->text(), "Принять лекарство");
    EXPECT_TRUE(form.TextLine(0)->font().bold());
    EXPECT_EQ(form.TextLine(0)->x(), form.TimeLine(0)->x() + form.TimeLine(0)->width() + 5);
    EXPECT_FALSE(form.TimeLine(1)->isVisible());
    EXPECT_GE(form.width(), form.TimeLine(0)->width() + form.TextLine(0)->width() + 105);

    form.ShowAlarm(event59(""), "7:10:00");
    EXPECT_EQ(form.TimeLine(1)->text(), "Время срабатывания: 7:10");
    for (const char* now : {"08:00:00", "09:00:00", "10:00:00"})
        form.ShowAlarm(event59("4951234567"), now);
    // Five alarms in four slots: the oldest went.
    EXPECT_EQ(form.TimeLine(0)->text(), "Время срабатывания: 7:10");
    EXPECT_EQ(form.TimeLine(3)->text(), "Время срабатывания: 10:00,");
    EXPECT_EQ(form.TextLine(3)->text(), "4951234567");

    QTest::mouseClick(form.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    form.ShowAlarm(event59("1"), "11:00:00");
    EXPECT_EQ(form.TimeLine(0)->text(), "Время срабатывания: 11:00,");
    EXPECT_FALSE(form.TimeLine(1)->isVisible());
}
