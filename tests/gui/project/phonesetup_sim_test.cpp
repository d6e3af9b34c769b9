// The phone settings page against the phone simulator: it shows the phone's settings, a change
// goes to the phone as a write of its RAM, and reading again shows the new value.
#include "frame/settings.h"
#include "frame/tooltable.h"
#include "gui/frame/mainform.h"
#include "gui/frame/normalrun.h"
#include "gui/project/phonesetup.h"
#include "gui/project/varstring.h"
#include "tests/common/simprocess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSpinBox>
#include <QTest>

namespace fs = std::filesystem;
using namespace telmira;
using namespace telmira::test;
using telmira::link::test::Simulator;

namespace {

// Converts a filesystem path to a QString for the Qt-facing calls.
QString str(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The simulated phone's settings RAM starts from this description (flash length 42).
const char kSimDescription[] = "[PhoneSetup]\r\n"
                               "11=Type=spinedit; Value=42; Min=8; Max=60; Address=20000000;\r\n"
                               "2=Type=spinedit; Value=6; Min=1; Max=8; Address=40000000;\r\n"
                               "7=Type=time; Value=0615; Address=40000002; Additional=12;\r\n"
                               "4=Type=radiogroup; Value=1; Address=80000000; Additional=1;\r\n";

// Writes the simulator's settings description into the work copy and returns its path.
fs::path simDescription(const WorkCopy& work) {
    writeFile(work / "sim.def", kSimDescription);
    return work / "sim.def";
}

// Registers only the PhoneSetup tool. OpenTool needs it; it opens the page with the second
// argument false.
MainWindowServices settingsTools() {
    MainWindowServices services;
    services.tools.insert(QStringLiteral("PhoneSetup"),
                          [](ToolContext& tool) { return TPhoneSetup::Open(tool, false); });
    return services;
}

} // namespace

TEST(PhoneSetupWithSimulator, ShowsWritesAndRereadsTheSettings) {
    ensureApplication<QApplication>();
    WorkCopy work;
    // Starts the phone simulator with model 2 and the description above, so the flash length reads
    // 42.
    Simulator phone{{"--model", "2", "--description", str(simDescription(work))}};
    ASSERT_TRUE(phone.started());
    {
        // The ini object lives only in this block, which ends before NormalRun starts on the same
        // folder.
        TMyIniFile ini(str(work / "zel.ini"));
        // Points the program's port at the simulator.
        ini.WriteString("Common", "ComPort", phone.path());
        ini.WriteBool("Windows", "Phone", false);
        ini.WriteBool("Common", "MinimizeToTrayOnClose", false);
    }
    NormalRun run(str(work.dir()) + "/", {}, settingsTools());
    run.Start(nullptr);
    TMainForm& form = *run.MainForm();
    // The link hint names the port once the program has connected to the simulator.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.LinkBridge().LinkHint().contains(phone.path()); },
                                20000));
    QTest::qWait(500);

    auto* page = qobject_cast<TPhoneSetup*>(form.ToolTabs().OpenTool(QStringLiteral("PhoneSetup")));
    ASSERT_NE(page, nullptr);
    const int flashLine = page->Model().IndexOf("11");
    const int timeLine = page->Model().IndexOf("7");
    ASSERT_GE(flashLine, 0);
    auto* flash = qobject_cast<QSpinBox*>(page->String(flashLine)->Variable());
    ASSERT_NE(flash, nullptr);
    // The page's first read finishes when Busy() clears and the spin box shows the simulator's 42.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && flash->value() == 42; }, 20000))
        << flash->value();
    EXPECT_EQ(page->Model().Line(timeLine).shown, "0615");

    flash->setValue(25);
    // The write appears in the simulator's log as "CMD 31 80 19": 0x31 is 49, the same write
    // command as in the varlist test, and 0x19 is 25, the value just set.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& line : phone.commands())
                if (line.startsWith("CMD 31 80 19"))
                    return true;
            return false;
        },
        20000))
        << phone.commands().join("\n").toStdString();

    // Closed and opened again, the page reads the new value from the phone.
    form.ToolTabs().ToggleTool(kToolPhoneSetup, false);
    // Toggling the tool off closes the page, so the reopened page must read from the phone again.
    page = qobject_cast<TPhoneSetup*>(form.ToolTabs().OpenTool(QStringLiteral("PhoneSetup")));
    ASSERT_NE(page, nullptr);
    flash = qobject_cast<QSpinBox*>(page->String(flashLine)->Variable());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && flash->value() == 25; }, 20000))
        << flash->value();
    // A value read back from the phone is not marked as changed.
    EXPECT_FALSE(page->Model().Line(flashLine).check.changed);
    // Removes every override cursor level left by the page before the window closes.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    form.CloseApplication();
}
