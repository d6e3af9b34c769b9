/*
 * Tests the export window and the export command around an ExportRunner: the window shows the
 * runner's report and enables OK when it finishes, Cancel marks the runner cancelled, only one
 * runner may be active at a time, and closing during an export asks whether to wait, stop or stay.
 * Work supplies a scratch work folder, a shell compiler command and the ROM image with its
 * original bytes. slowExport parks the compiler on a "go" file so a test can act mid-run and later
 * release it by writing that file.
 */
#include "gui/project/exportwindow.h"

#include "project/exportrunner.h"
#include "project/projectfile.h"
#include "tests/common/application.h"
#include "tests/project/driverwork.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::test;

// The text widgets make Qt load the system font configuration, whose library keeps its caches
// until the process ends; the leak checker is told so, for that library only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// Declines every question (stays, chooses nothing, shows no error), so the ProjectSession built
// for the refusal test never waits on a dialog.
class NoUi : public ProjectUi {
public:
    Answer AskSaveChanges(const QString&, const QString&) override { return Answer::Stay; }
    std::optional<QString> ChooseVersion(const QString&) override { return std::nullopt; }
    std::optional<QString> ChooseFileToOpen(const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> ChooseFileToSave(const QString&, const QString&,
                                            const QString&) override {
        return std::nullopt;
    }
    void ShowError(const QString&) override {}
};

// A runner whose compiler waits until the file "go" appears in the work directory.
std::unique_ptr<ExportRunner> slowExport(Work& w) {
    // The compiler appends "patched" to the scratch image, then touches "started" to show it
    // reached the loop, and polls for "go" every 0.1 s before exiting successfully.
    w.compiler("printf 'patched' >> Media/Temp/zelpack.rom; touch started; "
               "while [ ! -e go ]; do sleep 0.1; done; exit 0");
    auto runner = std::make_unique<ExportRunner>(w.job());
    EXPECT_TRUE(runner->Start());
    // Returns only once "started" exists, so the runner is known to be mid-compile and is the
    // Active() one.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::filesystem::exists(w.work / "started"); }, 60000));
    return runner;
}

} // namespace

TEST(ExportWindow, ShowsTheReportWhileTheWindowThreadRuns) {
    telmira::test::ensureApplication<QApplication>();
    Work w;
    w.compiler("sleep 1; exit 0");
    // Raw pointers: the runner must outlive the window watching it, so it is deleted only after
    // the window is gone.
    auto* runner = new ExportRunner(w.job());
    // Not shown: the offscreen platform would only load fonts for nothing.
    QPointer<TExportWindow> window = new TExportWindow(runner);
    EXPECT_FALSE(window->OkButton()->isEnabled());
    // A 20 ms timer counts turns of the event loop; over the one-second compile that is about 50
    // ticks, and more than 10 is enough to show the loop kept running.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QSignalSpy finished(runner, &ExportRunner::finished);
    runner->Start();
    ASSERT_TRUE(finished.wait(60000));
    // The first argument of finished is the success flag.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // The window thread went on while the compiler ran for a second.
    EXPECT_GT(ticks, 10);
    const QString text = window->Memo()->toPlainText();
    EXPECT_TRUE(text.contains("Компилирование набора мелодий..")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("- Экспорт проекта завершен\n"));
    EXPECT_TRUE(window->OkButton()->isEnabled());
    EXPECT_FALSE(window->CancelButton()->isEnabled());
    window->OkButton()->click();
    // Runs the pending deferred deletions, so the window deleted on OK is really destroyed and the
    // QPointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()); // closed and gone
    delete runner;
}

TEST(ExportWindow, CancelClosesTheWindowAndStopsTheRun) {
    telmira::test::ensureApplication<QApplication>();
    Work w;
    auto* runner = new ExportRunner(w.job());
    QPointer<TExportWindow> window = new TExportWindow(runner);
    QSignalSpy finished(runner, &ExportRunner::finished);
    // Cancel is clicked before Start, so the run begins already cancelled and reports failure.
    window->CancelButton()->click();
    runner->Start();
    EXPECT_TRUE(runner->IsCancelled());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    // Cancelled before the image was read: nothing ran.
    EXPECT_EQ(readFile(w.rom), w.original);
    EXPECT_TRUE(runner->Lines().isEmpty());
    delete runner;
}

TEST(ExportWindow, SecondExportCommandIsRefusedWhileOneRuns) {
    telmira::test::ensureApplication<QApplication>();
    Work w;
    const auto first = slowExport(w);
    EXPECT_EQ(ExportRunner::Active(), first.get());
    ExportRunner second(w.job());
    EXPECT_FALSE(second.Start());

    NoUi ui;
    TMyMemIniFile zelIni(str(w.root / "zel.ini"));
    ProjectSession session(zelIni, str(w.work) + "/", ui);
    QWidget parent;
    // With an export active, the command creates no window and instead shows ExportRunningText in
    // a message box parented to the given widget.
    EXPECT_EQ(RunExportCommand(session, zelIni, str(w.work) + "/", &parent), nullptr);
    auto* box = parent.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), ExportRunningText());
    box->close();

    // Writing "go" releases the first compiler; after WaitForEnd no runner is active and the ROM
    // holds the exported image.
    writeFile(w.work / "go", "");
    first->WaitForEnd();
    EXPECT_EQ(ExportRunner::Active(), nullptr);
    EXPECT_NE(readFile(w.rom), w.original);
}

TEST(ExportWindow, ClosingDuringAnExportWaitsStopsOrStays) {
    telmira::test::ensureApplication<QApplication>();
    // With no export running the close is allowed without asking; ADD_FAILURE catches any call to
    // the chooser.
    EXPECT_TRUE(MayCloseDuringExport(nullptr, [] {
        ADD_FAILURE() << "asked with no export running";
        return ExportCloseChoice::Stay;
    }));
    {
        Work w;
        const auto runner = slowExport(w);
        // Stay refuses the close and leaves the runner untouched.
        EXPECT_FALSE(MayCloseDuringExport(nullptr, [] { return ExportCloseChoice::Stay; }));
        EXPECT_TRUE(runner->IsRunning());
        // Stopped: the image stays as it was, the scratch folder is cleared.
        EXPECT_TRUE(MayCloseDuringExport(nullptr, [] { return ExportCloseChoice::Stop; }));
        EXPECT_FALSE(runner->IsRunning());
        EXPECT_EQ(readFile(w.rom), w.original);
        EXPECT_TRUE(w.tempIsEmpty());
        EXPECT_TRUE(runner->Lines().last().endsWith("Экспорт прерван, файл ПЗУ не изменён"));
    }
    {
        Work w;
        const auto runner = slowExport(w);
        // The timer fires after 300 ms only if the wait keeps the event loop turning, and it lets
        // the compiler finish.
        QTimer::singleShot(300, [&] { writeFile(w.work / "go", ""); });
        EXPECT_TRUE(MayCloseDuringExport(nullptr, [] { return ExportCloseChoice::Wait; }));
        EXPECT_FALSE(runner->IsRunning());
        const std::string image = readFile(w.rom);
        // The last seven bytes, the length of "patched", show the compiler's append reached the
        // ROM.
        EXPECT_EQ(image.substr(image.size() - 7), "patched");
    }
}
