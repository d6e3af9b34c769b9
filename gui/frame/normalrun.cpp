/*
 * Runs zel's normal start. Start resolves a project argument, moves into the work directory and
 * reads zel.ini into the start state. It then builds the main window, reports unreadable settings,
 * opens the data module and starts the link thread, and finally either hides to the tray or runs
 * the start-up opening. Exec installs the signal handling and runs the Qt loop, which the main
 * window's closed signal ends through a queued quit. Signals reach the GUI thread through a socket
 * pair watched by a QSocketNotifier, so the handler itself only writes one byte.
 */
#include "gui/frame/normalrun.h"

#include "contacts/codedirectory.h"
#include "frame/settings.h"
#include "frame/singleinstance.h"
#include "frame/zelsettings.h"
#include "gui/frame/mainform.h"
#include "link/commthread.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace telmira {

NormalRun::NormalRun(QString workDir, QStringList arguments, MainWindowServices services,
                     DataModuleFactory openDataModule)
    : workDir_(std::move(workDir)), arguments_(std::move(arguments)),
      services_(std::move(services)), openDataModule_(std::move(openDataModule)) {}

NormalRun::~NormalRun() {
    // The window (and with it the link) goes before the data module and the settings file.
    mainForm_.reset();
    dataModule_.reset();
}

void NormalRun::Start(InstanceServer* channel) {
    // A project named relative to the folder zel was started from, before that changes.
    QString first = arguments_.value(0);
    if (isExistingProjectFile(first))
        first = QFileInfo(first).absoluteFilePath();
    // The local channel already makes this instance the only one: no application mutex.
    QDir::setCurrent(workDir_);
    // workDir_ ends with '/', so plain concatenation names the file inside the work directory.
    ini_ = std::make_unique<TMyIniFile>(workDir_ + QStringLiteral("zel.ini"));
    state_.workDir = workDir_;
    readStartSettings(*ini_, state_);
    // Without a phone panel in this build, phone mode runs with the tool window.
    if (!services_.phonePanel)
        state_.toolMode = true;

    if (!services_.codes)
        services_.codes =
            std::make_shared<contacts::TCodeDirectory>(workDir_ + QStringLiteral("codes.voc"));
    // The country list is read once, before the window exists; readHomeArea uses it further down.
    const QStringList countryList = services_.codes->CountryList();
    mainForm_ = std::make_unique<TMainForm>(state_, *ini_, services_);
    TMainForm& form = *mainForm_;
    if (showMainWindowAtCreation(state_))
        form.show();
    // Later starts' messages are delivered to this window from here on.
    if (channel)
        channel->setReceiver(&form);
    // Queued, so the loop quits only after the close sequence that emitted closed has returned.
    QObject::connect(&form, &TMainForm::closed, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    readRunSettings(*ini_, state_);
    if (state_.debug)
        form.ShowDebugWindow(true);
    // A window hidden in the tray would otherwise end the application; quitting is left to the
    // closed signal alone.
    QApplication::setQuitOnLastWindowClosed(false);
    if (state_.testConnectMode)
        form.ShowTestConnect();
    else
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Telmira"));

    // A settings file that exists but cannot be read is said once; it is never written over.
    QStringList unreadable;
    // Both problems, when both occur, go into one message separated by a blank line. It is printed
    // on stderr and shown in the error dialog.
    if (ini_->Unreadable())
        unreadable << unreadableSettingsMessage(ini_->FileName());
    if (!services_.codes->LastError().isEmpty())
        unreadable << unreadableSettingsMessage(workDir_ + QStringLiteral("codes.voc"));
    if (!unreadable.isEmpty()) {
        const QString text = unreadable.join(QStringLiteral("\n\n"));
        std::fprintf(stderr, "zel: %s\n", text.toLocal8Bit().constData());
        form.ShowError(text);
    }

    // The database tables (contacts subsystem) open here once that module is part of the build.
    if (openDataModule_) {
        QString error;
        // An error is reported, but whatever the factory returned is still kept in dataModule_.
        dataModule_ = openDataModule_(state_, &error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "zel: %s\n", error.toLocal8Bit().constData());
            form.ShowError(error);
        }
    }

    const bool testConnect = state_.testConnectMode;
    const bool clock = state_.clockSynchronize;
    // The values are copied into locals so the lambda captures them by value. trace records
    // whether the debug window exists at this moment.
    const bool trace = form.DebugForm() != nullptr;
    form.AttachLink(
        link::TCommThread::StartLink(state_.comPort, &form, nullptr, [=](link::LinkShared& shared) {
            shared.testConnectMode = testConnect;
            shared.traceWindowOpen = trace;
            shared.clockSynchronize = clock;
        }));
    // Test-connect mode stops here, with no mode switch, home area, tray hiding or start-up
    // opening.
    if (testConnect)
        return;

    form.ModeSwitchCommand()->setVisible(state_.modeSwitchable);
    state_.home = readHomeArea(*ini_, countryList);
    state_.startHidden = startsHidden(state_.minimizeToTrayAtStartup, first);
    if (state_.startHidden) {
        form.hideToTray();
        // In a hidden start the panel is still created, unseen, so an arriving call has somewhere
        // to show.
        form.CreateHiddenPhonePanel();
    } else {
        const bool project = isExistingProjectFile(first);
        // A project opened from the command line forces tool mode.
        if (project)
            state_.toolMode = true;
        form.runStartupOpening(project ? first : QString());
    }
}

int NormalRun::Exec() {
    // Signal handling is installed only when Start built a window. The exit code is always 0.
    if (mainForm_)
        closeMainWindowOnSignals(*mainForm_);
    QApplication::exec();
    return 0;
}

namespace {

// Both ends stay -1 until socketpair succeeds; a read end of 0 or more marks the handling as
// installed.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only a write is done in the handler, since it runs in signal context. Its result is ignored.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void closeMainWindowOnSignals(TMainForm& mainForm) {
    // The static QPointer is retargeted on every call. It becomes null if the window is destroyed,
    // so a later signal does nothing.
    static QPointer<TMainForm> target;
    target = &mainForm;
    // A repeated call only retargets and installs no second notifier or handlers.
    if (signalPipe[0] >= 0)
        return;
    // If socketpair fails, no handlers are installed and the signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        // Drains the byte one signal wrote, so the notifier does not fire again for it.
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        if (target)
            target->CloseWithoutQuestions();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace telmira
