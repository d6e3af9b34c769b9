// Phone mode over the real link against the phone simulator: what the application sends when
// the link comes up with the phone panel open, and when the panel is created with the link up,
// counted by the simulated phone.
#include "frame/settings.h"
#include "gui/frame/linkbridge.h"
#include "gui/frame/mainform.h"
#include "gui/frame/normalrun.h"
#include "gui/phone/phonepanel.h"
#include "tests/common/simprocess.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QRegularExpression>
#include <QTest>

using namespace telmira;
using namespace telmira::test;
using telmira::link::test::Simulator;

// Drawing text makes Qt load the system font configuration, whose library keeps its caches
// until the process ends; the leak checker is told so, for that library only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// How many frames of `command` the simulated phone took.
int frames(Simulator& phone, int command) {
    const QString answer = phone.order(QStringLiteral("frames"));
    const QString code = QStringLiteral("%1").arg(command, 2, 16, QLatin1Char('0')).toUpper();
    const QRegularExpression count(QStringLiteral(" %1=(\\d+)").arg(code));
    const QRegularExpressionMatch match = count.match(answer);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

TEST(PanelWithSimulator, LinkUpAndPanelCreationSendTheThreeVolumeReads) {
    ensureApplication<QApplication>();
    WorkCopy work;
    // No answering machine: its summary is read at link-up too, and is not counted here.
    // Silent until the panel is up, so that the link comes up after it.
    Simulator phone{{"--no-answering-machine", "--silent"}};
    ASSERT_TRUE(phone.started());
    {
        TMyIniFile ini(QString::fromStdString((work / "zel.ini").string()));
        ini.WriteString("Common", "ComPort", phone.path());
        ini.WriteBool("Windows", "Phone", true);
        ini.WriteBool("Common", "ModeSwitchable", true);
        ini.WriteBool("Common", "MinimizeToTrayOnClose", false);
        ini.WriteBool("Common", "ClockSynchronize", false);
    }
    MainWindowServices services;
    services.phonePanel = [](TMainForm& form) -> PhonePanelHost* {
        TForm10::Services panel;
        panel.link = form.Link();
        panel.ini = &form.Ini();
        panel.workDir = form.State().workDir;
        panel.phoneSettingsOpen = [] { return false; };
        return new TForm10(std::move(panel), &form);
    };
    NormalRun run(QString::fromStdString(work.dir().string()) + "/", {}, services);
    run.Start(nullptr);
    TMainForm& form = *run.MainForm();
    ASSERT_NE(form.PhonePanel(), nullptr);
    // The link comes up with the panel open: the three volume reads, nothing more.
    ASSERT_TRUE(phone.order("silence off").startsWith("OK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.LinkBridge().LinkHint().contains(phone.path()); },
                                20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames(phone, 0x18) >= 3; }, 10000))
        << phone.order("frames").toStdString();
    QTest::qWait(500);
    EXPECT_EQ(frames(phone, 0x18), 3) << phone.order("frames").toStdString();
    EXPECT_EQ(frames(phone, 0x04), 0) << phone.order("frames").toStdString();

    // A panel created while the link is up asks for the same three, again nothing more.
    ASSERT_TRUE(phone.order("frames reset").startsWith("OK"));
    form.SwitchMode();
    ASSERT_EQ(form.PhonePanel(), nullptr);
    form.SwitchMode();
    ASSERT_NE(form.PhonePanel(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames(phone, 0x18) >= 3; }, 10000))
        << phone.order("frames").toStdString();
    QTest::qWait(500);
    EXPECT_EQ(frames(phone, 0x18), 3) << phone.order("frames").toStdString();
    EXPECT_EQ(frames(phone, 0x04), 0) << phone.order("frames").toStdString();

    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    form.CloseApplication();
}
