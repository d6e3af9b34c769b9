// The main window itself: the tray and the close sequence, minimising, the recent projects and
// the window's bounds.
#include "frame/tooltable.h"
#include "frame/zelsettings.h"
#include "gui/frame/mainform.h"
#include "gui/frame/phonepanelhost.h"
#include "gui/frame/traycontrol.h"
#include "tests/common/windowfixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace fs = std::filesystem;
using namespace telmira;
using namespace telmira::test;

namespace {

// A main window whose close sees the keyboard modifiers the test holds.
class TestForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    // Read by CloseModifiers below, so each test sets it before close() to stand for the keys a
    // person holds; it stays set for every later close of the same form.
    Qt::KeyboardModifiers held = Qt::NoModifier;

protected:
    // Overrides the main window's modifier query, so close() decides from held and not from the
    // real keyboard state.
    Qt::KeyboardModifiers CloseModifiers() const override { return held; }
};

// Each test gets a WorkFolder whose state and ini every form it builds shares, so what one form
// writes can be read back by a later form.
class MainWindow : public ::testing::Test {
protected:
    // Replaces closedSpy with a spy on this form's closed signal, so counts in a test refer to the
    // most recently made form and loops that make a form per pass start from zero.
    std::unique_ptr<TestForm> makeForm(MainWindowServices services) {
        auto form = std::make_unique<TestForm>(work.state, *work.ini, std::move(services));
        closedSpy = std::make_unique<QSignalSpy>(form.get(), &TMainForm::closed);
        return form;
    }
    // A missing key reads as false; used to check which tool windows the close sequence recorded
    // as open.
    bool windowsKey(const char* name) {
        return work.ini->ReadBool("Windows", QString::fromLatin1(name), false);
    }

    // What the project module does when it records a project.
    void addRecent(TMainForm& form, const QString& path) {
        // The ini is written first because refreshRecentMenu rebuilds the menu from it; the other
        // order would show the previous list.
        recordRecentProject(*work.ini, path);
        form.refreshRecentMenu();
    }

    WorkFolder work;
    std::unique_ptr<QSignalSpy> closedSpy;
};

// Three closes of one form: with no key it hides to the tray and keeps the incoming-call window
// on, with Alt it hides and turns that window off in state, ini, menu action and tray, and with
// Ctrl it really closes.
TEST_F(MainWindow, CloseHidesToTheTrayUnlessCtrlIsHeld) {
    work.state.minimizeToTrayOnClose = true;
    auto form = makeForm({});
    form->runStartupOpening(QString());

    form->close();
    EXPECT_EQ(closedSpy->count(), 0);
    EXPECT_TRUE(work.state.startHidden);
    EXPECT_TRUE(work.state.showPopupWindow);
    // Hidden or minimised both count as being in the tray.
    EXPECT_TRUE(!form->isVisible() || form->isMinimized());
    form->restoreFromTray();
    EXPECT_FALSE(work.state.startHidden);

    // Alt: hidden, and the incoming-call window is switched off.
    form->held = Qt::AltModifier;
    form->close();
    EXPECT_EQ(closedSpy->count(), 0);
    EXPECT_TRUE(work.state.startHidden);
    EXPECT_FALSE(work.state.showPopupWindow);
    EXPECT_FALSE(work.ini->ReadBool("Common", "ShowPopupWindow", true));
    EXPECT_FALSE(findAction(*form, "ShowPopupWindowCommand")->isChecked());
    EXPECT_FALSE(trayOf(*form)->PopupCommand()->isChecked());
    form->restoreFromTray();

    // Ctrl: the application closes.
    form->held = Qt::ControlModifier | Qt::AltModifier;
    form->close();
    EXPECT_EQ(closedSpy->count(), 1);
    EXPECT_FALSE(form->isVisible());
}

// Without close-to-tray, or with it but in test-connect mode, close() emits closed once and
// nothing is hidden.
TEST_F(MainWindow, CloseWithoutCloseToTrayOrInTestConnectModeCloses) {
    for (const bool testConnect : {false, true}) {
        SCOPED_TRACE(testConnect);
        // Close-to-tray is on exactly in the test-connect pass, so that pass shows test-connect
        // mode overriding it.
        work.state.minimizeToTrayOnClose = testConnect;
        work.state.testConnectMode = testConnect;
        auto form = makeForm({});
        form->close();
        EXPECT_EQ(closedSpy->count(), 1);
        EXPECT_FALSE(work.state.startHidden);
        if (testConnect) {
            form->hideToTray(); // test-connect mode never hides in the tray
            EXPECT_FALSE(work.state.startHidden);
        }
    }
}

TEST_F(MainWindow, MinimisingHidesToTheTrayExceptInTestConnectMode) {
    for (const bool testConnect : {false, true}) {
        SCOPED_TRACE(testConnect);
        work.state.testConnectMode = testConnect;
        // Reset each pass because work.state outlives the form of the previous pass.
        work.state.startHidden = false;
        auto form = makeForm({});
        form->runStartupOpening(QString());
        form->show();
        form->showMinimized();
        // The minimise is seen only once the window's state change has been processed.
        QCoreApplication::processEvents();
        EXPECT_EQ(work.state.startHidden, !testConnect);
        EXPECT_EQ(closedSpy->count(), 0);
        if (testConnect)
            continue;
        form->restoreFromTray();
        EXPECT_FALSE(work.state.startHidden);
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->isMinimized());
        QCoreApplication::processEvents();
        // After the second processEvents any state change caused by the restore has been handled,
        // and it must not count as a minimise.
        EXPECT_FALSE(work.state.startHidden); // coming back is no new minimise
    }
}

// With single-click restore on, a double click is ignored and a single click restores; with it
// off, the other way round. startupDone is cleared so each pass sees the first restore run the
// start-up opening.
TEST_F(MainWindow, TrayClicksRestoreAsSingleClickRestoreSays) {
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single);
        work.state.singleClickRestore = single;
        work.state.startupDone = false;
        auto form = makeForm({});
        form->hideToTray();
        ASSERT_TRUE(work.state.startHidden);
        // The click kind that does not match the setting leaves the window in the tray.
        form->TrayClicked(single ? TrayClick::Double : TrayClick::Single);
        EXPECT_TRUE(work.state.startHidden);
        form->TrayClicked(single ? TrayClick::Single : TrayClick::Double);
        EXPECT_FALSE(work.state.startHidden);
        // The first restore of a hidden start runs the start-up opening.
        EXPECT_TRUE(work.state.startupDone);
        EXPECT_TRUE(form->isVisible());
    }
}

// The fake services give the form an Archives tool; while new calls wait, the tray blinks with the
// new-calls tip, and restoring opens and activates Archives and stops the blinking.
TEST_F(MainWindow, RestoringWhileNewCallsBlinkOpensTheArchives) {
    auto form = makeForm(fakeToolServices({"Archives"}));
    form->runStartupOpening(QString());
    form->hideToTray();
    form->SetNewCallsWaiting(true);
    EXPECT_TRUE(trayOf(*form)->Blinking());
    EXPECT_TRUE(trayOf(*form)->Tip().contains("В архиве есть новые звонки"));
    form->restoreFromTray();
    EXPECT_NE(form->ToolTabs().Tool("Archives"), nullptr);
    EXPECT_EQ(form->ToolTabs().ActiveTool(), form->ToolTabs().Tool("Archives"));
    EXPECT_FALSE(trayOf(*form)->Blinking());
}

TEST_F(MainWindow, CloseSequenceWritesBoundsAndTheLastTabAndEmptiesTheScratchFolder) {
    fs::create_directories(work.dir / "Media/Temp");
    writeFile(work.dir / "Media/Temp/set.tcl", "x");
    // A dot-file as well, so emptying the scratch folder must take hidden entries too.
    writeFile(work.dir / "Media/Temp/.hidden", "x");
    work.state.minimizeToTrayOnClose = false;
    work.state.popupLeft = 33;
    auto form = makeForm(fakeToolServices({"Archives", "NoteBook"}));
    form->runStartupOpening(QString());
    // NoteBook is opened before Archives, so Archives is the active tab the close records as
    // LastTab.
    form->ToolTabs().ToggleTool(kToolNoteBook, true);
    form->ToolTabs().ToggleTool(kToolArchives, true);
    form->setGeometry(60, 50, 700, 500);

    // A tool that keeps the application open cancels the close.
    fakeTool(*form, "Archives")->allowClose = false;
    // With allowClose false no closed signal comes and the Archives tool stays open.
    form->close();
    EXPECT_EQ(closedSpy->count(), 0);
    EXPECT_NE(form->ToolTabs().Tool("Archives"), nullptr);
    fakeTool(*form, "Archives")->allowClose = true;

    form->CloseApplication();
    ASSERT_EQ(closedSpy->count(), 1);
    EXPECT_EQ(work.ini->ReadString("Common", "LastTab", ""), "Archives");
    EXPECT_EQ(work.ini->ReadInteger("Common", "Left", 0), 60);
    EXPECT_EQ(work.ini->ReadInteger("Common", "Top", 0), 50);
    EXPECT_EQ(work.ini->ReadInteger("Common", "Width", 0), 700);
    EXPECT_EQ(work.ini->ReadInteger("Common", "Height", 0), 500);
    // The popupLeft of 33 set in state before the form was made is written back at close.
    EXPECT_EQ(work.ini->ReadInteger("Common", "PopupLeft", -1), 33);
    EXPECT_TRUE(windowsKey("Archives"));
    EXPECT_TRUE(windowsKey("NoteBook"));
    EXPECT_EQ(form->ToolTabs().Tool("Archives"), nullptr);
    EXPECT_TRUE(fs::is_empty(work.dir / "Media/Temp"));

    // The next start finds the same bounds, tools and tab.
    auto again = makeForm(fakeToolServices({"Archives", "NoteBook"}));
    // A new form on the same ini reads back the bounds, the open tools and the last tab.
    again->runStartupOpening(QString());
    EXPECT_EQ(again->geometry(), QRect(60, 50, 700, 500));
    EXPECT_EQ(again->ToolTabs().ActiveTool(), again->ToolTabs().Tool("Archives"));
    EXPECT_NE(again->ToolTabs().Tool("NoteBook"), nullptr);
}

TEST_F(MainWindow, BoundsKeepTheMinimumSize) {
    // A 100 by 50 window is below the 500 by 440 minimum, so the form must grow to at least that
    // size.
    work.writeIni("[Common]\r\nLeft=10\r\nTop=10\r\nWidth=100\r\nHeight=50\r\n");
    auto form = makeForm({});
    EXPECT_EQ(form->minimumSize(), QSize(500, 440));
    EXPECT_GE(form->width(), 500);
    EXPECT_GE(form->height(), 440);
}

// Damaged bounds in zel.ini: far off-screen, absurd or negative sizes, numbers at the ends of
// the integer range. The window comes up whole on the screen.
TEST_F(MainWindow, DamagedBoundsStillPutTheWindowOnTheScreen) {
    // The first two rows hold the ends of the integer range, the third mixes text that is not
    // plain decimal with a zero width and a negative top, and the last is a normal size far off
    // the screen.
    const char* const rows[] = {
        "Left=2147483647\r\nTop=2147483647\r\nWidth=2147483647\r\nHeight=2147483647",
        "Left=-2147483648\r\nTop=-2147483648\r\nWidth=-2147483648\r\nHeight=-1",
        "Left=$7FFFFFFF\r\nTop=-99999\r\nWidth=0\r\nHeight=$FFFFFFFF",
        "Left=100000\r\nTop=100000\r\nWidth=600\r\nHeight=500",
    };
    for (const char* row : rows) {
        work.writeIni(std::string("[Common]\r\n") + row + "\r\n");
        // Reopened after each rewrite so the next form reads the new row.
        work.ini = std::make_unique<TMyIniFile>(work.path("zel.ini"));
        auto form = makeForm({});
        const QRect screen = form->screen()->availableGeometry();
        // The whole window rectangle, not just its corner, must lie inside the screen's available
        // area.
        EXPECT_TRUE(screen.contains(form->geometry())) << row;
        EXPECT_GE(form->width(), 500) << row;
        EXPECT_GE(form->height(), 440) << row;
    }
}

// a, b, a, then a path with no file: a moves to the front without a second entry.
TEST_F(MainWindow, RecentProjectsAppearOnceMostRecentFirst) {
    for (const char* name : {"a.zel", "b.zel", "c.zel"})
        writeFile(work.dir / name, "[Project]\r\n");
    auto form = makeForm({});
    QSignalSpy chosen(form.get(), &TMainForm::recentProjectChosen);
    addRecent(*form, work.path("a.zel"));
    addRecent(*form, work.path("b.zel"));
    addRecent(*form, work.path("a.zel"));
    addRecent(*form, work.path("missing.zel"));
    // Slot 0 stays empty because the missing project was put there and then dropped, slot 1 is a,
    // slot 2 is b, and nothing follows.
    EXPECT_EQ(recentMenuEntries(*work.ini).mid(0, 4),
              (QStringList{QString(), work.path("a.zel"), work.path("b.zel"), QString()}));
    EXPECT_FALSE(work.ini->ValueExists("Recent", "0"));

    // The menu always has ten commands; only those whose slot holds a path are visible, so index 2
    // stands for b.zel.
    const QList<QAction*> commands = recentCommands(*form);
    ASSERT_EQ(commands.size(), 10);
    EXPECT_FALSE(commands[0]->isVisible()); // "0" went with the missing project
    EXPECT_TRUE(commands[1]->isVisible());
    EXPECT_TRUE(commands[2]->isVisible());
    EXPECT_FALSE(commands[3]->isVisible());
    // Triggering a recent command emits recentProjectChosen with that slot's path.
    commands[2]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), work.path("b.zel"));
}

// A phone panel that records what the main window asks of it.
class FakePanel : public QWidget, public PhonePanelHost {
public:
    // Keys the form passed to OpenTools, in call order.
    QStringList tools;
    QWidget* Window() override { return this; }
    void CommandReply(const QByteArray&) override {}
    void CheckAutoDialList() override {}
    void ShowStatus1(std::uint8_t) override {}
    void ShowStatus0(std::uint8_t, std::uint8_t) override {}
    bool BeginAnsweringMachineSummary() override { return false; }
    void UpdateVars() override {}
    void LinkStateChanged(bool) override {}
    void OpenTools(const QString& key) override { tools << key; }
    bool CallerWindowItem(int) override { return false; }
    // Keeps the last value the form gave, for checking the start-up hand-over.
    void SetCloseHidesToTray(bool hides) override { closeHides = hides; }
    void SetNewCallMarks(bool, bool) override {}
    bool closeHides = false;
};

// Services with Archives and NoteBook tools and a panel factory that makes a FakePanel as a
// separate window parented to the form, so the form's destruction deletes it, and stores it in
// *made for the test.
MainWindowServices phoneModeServices(FakePanel** made) {
    MainWindowServices services = fakeToolServices({"Archives", "NoteBook"});
    services.phonePanel = [made](TMainForm& form) -> PhonePanelHost* {
        *made = new FakePanel;
        (*made)->setParent(&form, Qt::Window);
        return *made;
    };
    return services;
}

// In phone mode the tray's archive command restores from the tray and opens "Lost" on the panel
// when lost calls count as new, otherwise "IncomingOutgoing"; the notebook command shows the panel
// only, leaving the main window hidden and its tabs closed.
TEST_F(MainWindow, TrayMenuOpensThePanelsToolsWindowInPhoneMode) {
    work.state.toolMode = false;
    work.state.minimizeToTrayOnClose = true;
    FakePanel* panel = nullptr;
    auto form = makeForm(phoneModeServices(&panel));
    form->runStartupOpening(QString());
    ASSERT_NE(panel, nullptr);
    // Close-to-tray was on, and the form handed that on to the panel at start-up.
    EXPECT_TRUE(panel->closeHides);
    for (const bool lostOnly : {false, true}) {
        work.state.lostCallsIsNew = lostOnly;
        form->hideToTray();
        trayOf(*form)->ArchiveCommand()->trigger();
        EXPECT_FALSE(work.state.startHidden);
        // takeLast empties the list, so the notebook check afterwards sees only its own key.
        EXPECT_EQ(panel->tools.takeLast(), lostOnly ? "Lost" : "IncomingOutgoing");
    }
    form->hideToTray();
    trayOf(*form)->NoteBookCommand()->trigger();
    EXPECT_EQ(panel->tools, QStringList{"NotebookButton"});
    EXPECT_TRUE(panel->isVisible());
    // The tool tabs of the main window stay closed.
    EXPECT_EQ(form->ToolTabs().Tool("NoteBook"), nullptr);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindow, ACallShowsThePanelFromTheTrayUntilTheLastNumberTimerFires) {
    work.state.toolMode = false;
    FakePanel* panel = nullptr;
    auto form = makeForm(phoneModeServices(&panel));
    form->runStartupOpening(QString());
    ASSERT_NE(panel, nullptr);

    // Hidden, with the incoming-call window off: the panel stays hidden.
    work.state.showPopupWindow = false;
    form->hideToTray();
    // With the incoming-call window off, a call while in the tray leaves the panel hidden.
    form->PresentPhonePanelForCall();
    EXPECT_FALSE(panel->isVisible());

    work.state.showPopupWindow = true;
    form->PresentPhonePanelForCall();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(work.state.startHidden) << "the application is still in the tray";
    // The panel is shown for 15000 ms from the tray, the application itself staying hidden.
    ASSERT_TRUE(form->PanelCallTimer()->isActive());
    EXPECT_EQ(form->PanelCallTimer()->interval(), 15000);
    // Emitting timeout directly stands in for waiting out the interval; it hides the panel again.
    QMetaObject::invokeMethod(form->PanelCallTimer(), "timeout", Qt::DirectConnection);
    EXPECT_FALSE(panel->isVisible());

    // Restoring stops the timer: the panel stays once the user brought it back.
    form->PresentPhonePanelForCall();
    // Restoring while the timer runs stops it, so the panel is not hidden from under the person.
    form->restoreFromTray();
    EXPECT_FALSE(form->PanelCallTimer()->isActive());
    EXPECT_TRUE(panel->isVisible());
    // Not hidden: a call only brings the panel forward, no timer.
    form->PresentPhonePanelForCall();
    EXPECT_FALSE(form->PanelCallTimer()->isActive());
    EXPECT_TRUE(panel->isVisible());
}

} // namespace
