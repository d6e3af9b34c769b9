/*
 * Runs the zel process from its command line to its exit code. The first argument picks a start
 * kind, and that kind decides whether a widget application or a console-only core application is
 * built. Then the single-instance channel is claimed, the work directory is found, and the start
 * is sent to a maintenance hook, the driver note, the batch run or the normal run with the main
 * window. The order matters: the Qt application object must exist before any message box,
 * translator or applicationDirPath lookup, and the instance claim comes before the work directory
 * so a second start only passes its arguments on and leaves. An empty hook in ZelHooks makes its
 * switch report itself unavailable and exit with 1.
 */
#include "gui/frame/zelstart.h"

#include "frame/singleinstance.h"
#include "frame/workdir.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace telmira {
namespace {

// Which path zelMain takes; only the first argument decides it, and later arguments are passed on
// unchanged.
enum class StartKind { Batch, DatabaseSetup, Upgrade, DriverSetup, Normal };

// Matches case-insensitively, so "-UPGRADE" and "-upgrade" both give Upgrade; an empty or unknown
// first argument, such as a file name, gives Normal.
StartKind startKindFor(const QString& firstArgument) {
    const QString first = firstArgument.toLower();
    if (first == QStringLiteral("-bdesetup"))
        return StartKind::DatabaseSetup;
    if (first == QStringLiteral("-upgrade"))
        return StartKind::Upgrade;
    if (first == QStringLiteral("-pl2install"))
        return StartKind::DriverSetup;
    // The help requests -? and /? go to the batch runner together with -zelpack.
    if (first == QStringLiteral("-zelpack") || first == QStringLiteral("-?") ||
        first == QStringLiteral("/?"))
        return StartKind::Batch;
    return StartKind::Normal;
}

// A display the windows can go to: a platform chosen by hand, or an X11 or Wayland session.
bool displayAvailable() {
    // Only checks that the variables are non-empty, not that a display server answers; an empty
    // value counts as unset.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Turns CRLF pairs into plain newlines and writes in the local 8-bit encoding; the flush keeps the
// message in order with whatever is printed before the process exits.
void printLine(const QString& text) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A message for the user: always on standard error, and in a message box when windows go to a
// real screen (never on the offscreen or minimal platforms, so headless runs do not wait).
void showMessage(const QString& caption, const QString& text, QMessageBox::Icon icon) {
    printLine(text);
    // A console-only start has no widget layer for a box, so the standard-error line is all it
    // gets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal"))
        return;
    // exec blocks until the user presses OK.
    QMessageBox box(icon, caption, QString(text).replace(QStringLiteral("\r\n"), "\n"),
                    QMessageBox::Ok);
    box.exec();
}

// Used when the build leaves the matching hook empty; exit code 1 tells a calling script that the
// switch did nothing.
int notInThisBuild(const QString& option) {
    printLine(QStringLiteral("zel: ключ %1 недоступен в этой сборке").arg(option));
    return 1;
}

int normalRun(const QString& workDir, const QStringList& arguments, InstanceServer& channel,
              const ZelHooks& hooks) {
    // A Normal start falls back to QCoreApplication when displayAvailable finds no display, and
    // this check ends that case with exit code 1.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        printLine(QStringLiteral("zel: нет экрана для окон (не заданы DISPLAY, WAYLAND_DISPLAY "
                                 "и QT_QPA_PLATFORM)"));
        return 1;
    }
    // Copied so that prepareWindow can complete the services with what reads the work directory,
    // without touching the caller's hooks.
    MainWindowServices window = hooks.window;
    if (hooks.prepareWindow)
        hooks.prepareWindow(workDir, window);
    NormalRun run(workDir, arguments, std::move(window), hooks.openDataModule);
    // The instance channel is handed to the run so that later starts' messages reach it; Exec then
    // runs the event loop and returns its exit code.
    run.Start(&channel);
    return run.Exec();
}

} // namespace

// Loads a Russian catalogue from Qt's translation folder for each of qtbase and qt, whatever the
// system locale is. Each translator is parented to the application, so it lives as long as the
// application does. A catalogue that fails to load or install is deleted at once. Returns true if
// at least one catalogue was installed, and false when no application exists.
bool installQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    bool loaded = false;
    // qtbase holds the widgets' texts; qt_ru adds what the other modules say.
    for (const char* catalogue : {"qtbase", "qt"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(russian, QLatin1String(catalogue), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            loaded = true;
        } else {
            delete translator;
        }
    }
    return loaded;
}

// argv[0] is skipped, so arguments.value(0) is the first switch, or an empty string when there is
// none.
int zelMain(int argc, char** argv, const ZelHooks& hooks) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const StartKind kind = startKindFor(arguments.value(0));

    // Windows are needed for the normal run and the driver note; the rest runs without them.
    std::unique_ptr<QCoreApplication> app;
    // Without a display a QApplication cannot start, so even a Normal start gets a core
    // application here and is stopped later in normalRun with a message.
    if ((kind == StartKind::Normal || kind == StartKind::DriverSetup) && displayAvailable())
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    if (qobject_cast<QApplication*>(app.get()))
        installQtTranslations();

    QString error;
    // Without a channel path the single-instance check cannot run at all, so the start stops with
    // the reason before doing anything else.
    const std::optional<QString> channelPath = instanceChannelPath(&error);
    if (!channelPath) {
        printLine(QStringLiteral("zel: ") + error);
        return 1;
    }
    // The arguments are packed into the message that the running instance receives if this start
    // turns out to be the second one.
    InstanceClaim claim = claimInstance(*channelPath, secondInstanceMessage(arguments));
    if (claim.outcome == InstanceClaim::Outcome::Second) {
        // The running zel has been shown; a batch export asked of this start has not run.
        if (arguments.value(0).toLower() == QStringLiteral("-zelpack")) {
            printLine(QStringLiteral("zel: Telmira уже запущена, экспорт -zelpack не выполнен: "
                                     "закройте Telmira и повторите команду"));
            return 1;
        }
        return 0;
    }
    if (claim.outcome == InstanceClaim::Outcome::Failed) {
        printLine(QStringLiteral("zel: ") + claim.error);
        return 1;
    }

    // Searches from the executable's folder and the stored setting; an empty result means no
    // directory was found, and the start then ends with 0 after telling the user.
    const QString workDir =
        findWorkDirectory(QCoreApplication::applicationDirPath(), storedWorkDirSetting());
    if (workDir.isEmpty()) {
        showMessage(QStringLiteral(" Ошибка"), workDirectoryNotFoundMessage(),
                    QMessageBox::Critical);
        return 0;
    }

    switch (kind) {
    case StartKind::DatabaseSetup:
        if (hooks.databaseSetup)
            return hooks.databaseSetup(arguments.mid(1), workDir);
        return notInThisBuild(QStringLiteral("-bdesetup"));
    case StartKind::Upgrade:
        if (hooks.upgrade)
            return hooks.upgrade(arguments.mid(1), workDir);
        return notInThisBuild(QStringLiteral("-upgrade"));
    case StartKind::DriverSetup:
        // This note appears as a box only when a display was found; otherwise it goes to standard
        // error alone.
        showMessage(QStringLiteral("Telmira"),
                    QStringLiteral("Драйверы последовательных портов Linux принимают скорость "
                                   "1000 бод без настройки: изменять ничего не нужно."),
                    QMessageBox::Information);
        return 0;
    case StartKind::Batch: {
        QStringList batch = arguments;
        // Only the switch is lower-cased, so the batch runner sees one spelling of it; later
        // arguments keep the case they were typed in.
        batch[0] = batch[0].toLower();
        const BatchOutcome outcome = runBatch(batch, hooks.romExport);
        // An empty error means there is nothing to report; the exit code comes from the outcome
        // either way.
        if (!outcome.error.isEmpty())
            printLine(QStringLiteral("zel: ") + outcome.error);
        return outcome.exitCode;
    }
    case StartKind::Normal:
        break;
    }
    // Reached only for StartKind::Normal, since every other case returns inside the switch.
    return normalRun(workDir, arguments, *claim.server, hooks);
}

} // namespace telmira
