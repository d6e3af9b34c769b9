/*
 * Builds and runs the application's main window. The constructor lays out a hidden tab area with a
 * placeholder label, then builds the menus, the toolbar, the tray control and the saved bounds.
 * buildToolbar also creates the tool-tab manager and the link bridge, so it must run before
 * anything that uses tools_ or bridge_. The shared StartState flags (toolMode, startHidden,
 * startupDone, testConnectMode) decide throughout whether the tool window or the phone panel
 * shows, and whether a restore from the tray must first finish the start-up opening. Closing goes
 * through closeEvent, which either hides to the tray or runs the close sequence, guarded by the
 * closing_ and closed_ flags. Link events reach the window through event() and the bridge, and
 * trace text is fanned out to the test-connect and debug windows.
 */
#include "gui/frame/mainform.h"

#include "base/version.h"
#include "contacts/codedirectory.h"
#include "frame/debugtrace.h"
#include "frame/scratchfolder.h"
#include "frame/settings.h"
#include "frame/singleinstance.h"
#include "frame/startup.h"
#include "frame/tooltable.h"
#include "frame/zelsettings.h"
#include "gui/frame/aboutdialog.h"
#include "gui/frame/helpbrowser.h"
#include "gui/frame/phonepanelhost.h"
#include "gui/frame/pictures.h"
#include "gui/frame/settingsdialog.h"
#include "gui/frame/traycontrol.h"
#include "gui/link/debugform.h"
#include "gui/link/testconnect.h"
#include "link/catalogue.h"
#include "link/commthread.h"

#include <QAction>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace telmira {
namespace {

// The designed bounds, used until zel.ini holds the window's own.
constexpr int kDesignedLeft = 290, kDesignedTop = 60, kDesignedWidth = 860, kDesignedHeight = 620;
// How long the phone panel shown for a call stays out of the tray.
constexpr int kPanelCallShownMs = 15000;

// Status tip for commands that appear in the menus but stay disabled because nothing in this build
// handles them. The project commands and the mode switch share it.
QString notInThisBuild() {
    return QStringLiteral("Недоступно в этой сборке");
}

} // namespace

// The order of the steps matters. buildMenus creates helpMenu_, toolsMenu_ and saveCommand_, which
// buildToolbar hands to the tool-tab manager. buildTray asks tools_ which tools are available. The
// bridge must exist before RefreshLinkState and before the installers run.
TMainForm::TMainForm(StartState& state, SettingsFile& ini, MainWindowServices services,
                     QWidget* parent)
    : QMainWindow(parent), state_(state), ini_(ini), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Telmira"));
    setWindowIcon(buttonIcon(ButtonPicture::Application));
    setMinimumSize(500, 440);
    // The help directory is set only when a work directory is known. workDir is used as a plain
    // prefix, so it must already end with a separator.
    if (!state_.workDir.isEmpty())
        setHelpDirectory(state_.workDir + QStringLiteral("help/"));
    // A code directory supplied by the caller is kept; otherwise one is loaded from codes.voc in
    // the work directory. Either way services_.codes is non-null for ShowSettingsDialog, which
    // dereferences it.
    if (!services_.codes)
        services_.codes = std::make_shared<contacts::TCodeDirectory>(state_.workDir +
                                                                     QStringLiteral("codes.voc"));

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    pages_ = new QTabWidget;
    pages_->setObjectName(QStringLiteral("ToolPages"));
    pages_->setMovable(false);
    // The tab control starts hidden and the placeholder label shows in its place. Both are handed
    // to the tool-tab manager through its Frame.
    pages_->hide();
    auto* face = new QLabel(QStringLiteral("Telmira\n\nИнструменты открываются в меню "
                                           "«Инструменты»"));
    face->setAlignment(Qt::AlignCenter);
    face->setStyleSheet(QStringLiteral("color: #6a7a8a; font-size: 15px;"));
    emptyFace_ = face;
    layout->addWidget(pages_);
    layout->addWidget(emptyFace_);
    setCentralWidget(central);

    buildMenus();
    buildToolbar();
    buildTray();
    restoreBounds();

    // The panel shown for a call while the application sits in the tray hides again.
    panelCallTimer_ = new QTimer(this);
    // Single shot: PresentPhonePanelForCall restarts it for each call, so the panel hides 15
    // seconds after the latest call. restoreFromTray stops it, so a restored panel is not hidden
    // again.
    panelCallTimer_->setSingleShot(true);
    panelCallTimer_->setInterval(kPanelCallShownMs);
    connect(panelCallTimer_, &QTimer::timeout, this, [this] {
        // startHidden is checked at timeout, not at start. If the application was restored
        // meanwhile, the flag is false and the panel stays.
        if (panel_ && state_.startHidden)
            panel_->Window()->hide();
    });

    // Suspend and resume: logind's PrepareForSleep, where a system bus exists.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));

    // Pushes the current link state out once, so the tray and any panel start in step. The
    // installers then run on a fully built window. The recent menu is refreshed after them because
    // an installer may connect recentProjectChosen, and that connection is what enables the
    // entries.
    bridge_->RefreshLinkState();
    for (const auto& install : services_.installers)
        if (install)
            install(*this);
    refreshRecentMenu();
}

TMainForm::~TMainForm() {
    // The link posts to this window: it stops first. The tools (and the debug window) hold its
    // shared state and may still queue on their way out, so the thread object goes after them.
    // The tools go before the tab control.
    bridge_->StopLink();
    // The phone panel goes before tools_, while the bridge still exists for
    // SetPhonePanel(nullptr).
    destroyPhonePanel();
    tools_.reset();
    // A service window that has already closed is null here, and deleting null does nothing.
    delete debugForm_.data();
    delete testConnectForm_.data();
    bridge_.reset();
}

void TMainForm::buildMenus() {
    fileMenu_ = menuBar()->addMenu(QStringLiteral("Файл"));
    // The project commands wait for the project module to take them.
    const auto projectCommand = [this](ProjectCommand kind, const QIcon& icon,
                                       const QString& caption, const char* name,
                                       const QKeySequence& keys) {
        auto* command = new QAction(icon, caption, this);
        command->setObjectName(QLatin1String(name));
        command->setShortcut(keys);
        // Disabled, carrying the not-in-this-build tip, until something outside this file enables
        // them.
        command->setEnabled(false);
        command->setStatusTip(notInThisBuild());
        // The action is stored at its enum index, so a lookup by ProjectCommand reaches the same
        // QAction the menu shows. The toolbar buttons built from these lookups therefore share
        // state with the menu.
        projectCommands_[static_cast<int>(kind)] = command;
        return command;
    };
    QStyle* look = style();
    fileMenu_->addAction(projectCommand(ProjectCommand::New, QIcon(),
                                        QStringLiteral("Новый проект..."), "MenuNewProject",
                                        QKeySequence(Qt::CTRL | Qt::Key_N)));
    QAction* open = projectCommand(
        ProjectCommand::Open, look->standardIcon(QStyle::SP_DialogOpenButton),
        QStringLiteral("Открыть проект..."), "MenuOpen", QKeySequence(Qt::CTRL | Qt::Key_L));
    open->setToolTip(QStringLiteral("Открыть проект"));
    fileMenu_->addAction(open);
    saveCommand_ = new QAction(buttonIcon(ButtonPicture::Save), QStringLiteral("Сохранить"), this);
    saveCommand_->setObjectName(QStringLiteral("MenuSave"));
    saveCommand_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    saveCommand_->setToolTip(shortHint(QStringLiteral("Сохранить проект|")));
    saveCommand_->setEnabled(false);
    // Save first asks the tool-tab manager to save the active tool. Only when that returns false
    // does the request go out as a signal.
    connect(saveCommand_, &QAction::triggered, this, [this] {
        if (!tools_->SaveActiveTool())
            emit projectSaveRequested();
    });
    fileMenu_->addAction(saveCommand_);
    fileMenu_->addAction(projectCommand(ProjectCommand::SaveAs, QIcon(),
                                        QStringLiteral("Сохранить проект как..."), "MenuSaveAs",
                                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)));
    recentSeparator_ = fileMenu_->addSeparator();
    // A fixed pool of kRecentMenuEntries hidden entries is created once. refreshRecentMenu fills
    // in their text and data and shows only the non-empty ones, so the menu never grows.
    for (int i = 0; i < kRecentMenuEntries; ++i) {
        QAction* command = fileMenu_->addAction(QString());
        command->setObjectName(QStringLiteral("Recent%1").arg(i));
        command->setVisible(false);
        connect(command, &QAction::triggered, this,
                [this, command] { emit recentProjectChosen(command->data().toString()); });
        recentCommands_ << command;
    }
    fileMenu_->addSeparator();
    QAction* changeVersion = projectCommand(
        ProjectCommand::ChangeVersion, look->standardIcon(QStyle::SP_BrowserReload),
        QStringLiteral("Сменить версию телефона"), "ChangeDefFileMenuItem", QKeySequence());
    changeVersion->setToolTip(QStringLiteral("Сменить версию телефона"));
    fileMenu_->addAction(changeVersion);
    QAction* exportRom = projectCommand(
        ProjectCommand::Export, look->standardIcon(QStyle::SP_ArrowForward),
        QStringLiteral("Экспорт проекта в ПЗУ..."), "MenuExport", QKeySequence(Qt::Key_F5));
    exportRom->setToolTip(QStringLiteral("Экспорт проекта в ПЗУ"));
    fileMenu_->addAction(exportRom);
    fileMenu_->addSeparator();
    QAction* toTray = fileMenu_->addAction(QStringLiteral("Свернуть в трей"));
    connect(toTray, &QAction::triggered, this, &TMainForm::hideToTray);
    QAction* quit = fileMenu_->addAction(QStringLiteral("Закрыть Telmira"));
    connect(quit, &QAction::triggered, this, &TMainForm::CloseApplication);
    // Called here to hide the empty entries and the separator. The constructor calls it again once
    // installers may have connected recentProjectChosen.
    refreshRecentMenu();

    toolsMenu_ = menuBar()->addMenu(QStringLiteral("Инструменты"));
    // toolCommandsEnd_ is the anchor that tool commands go in front of, ahead of the mode switch.
    // The tool-tab manager receives it as commandsBefore.
    toolCommandsEnd_ = toolsMenu_->addSeparator();
    modeSwitchCommand_ = toolsMenu_->addAction(QStringLiteral("Отображать в виде телефона"));
    modeSwitchCommand_->setObjectName(QStringLiteral("ModeSwitchCommand"));
    modeSwitchCommand_->setShortcut(QKeySequence(Qt::Key_F12));
    // Without a phone panel in this build the command shows, but cannot switch.
    modeSwitchCommand_->setEnabled(static_cast<bool>(services_.phonePanel));
    if (!services_.phonePanel)
        modeSwitchCommand_->setStatusTip(notInThisBuild());
    // Hidden entirely unless the start state allows mode switching. SwitchMode checks the same
    // flag again.
    modeSwitchCommand_->setVisible(state_.modeSwitchable);
    connect(modeSwitchCommand_, &QAction::triggered, this, &TMainForm::SwitchMode);
    popupCommand_ = toolsMenu_->addAction(QStringLiteral("Открывать окно при звонке"));
    popupCommand_->setObjectName(QStringLiteral("ShowPopupWindowCommand"));
    popupCommand_->setCheckable(true);
    popupCommand_->setChecked(state_.showPopupWindow);
    connect(popupCommand_, &QAction::triggered, this, &TMainForm::SetShowPopupWindow);
    toolsMenu_->addSeparator();
    QAction* settings = toolsMenu_->addAction(QStringLiteral("Настройки программы"));
    connect(settings, &QAction::triggered, this, [this] { ShowSettingsDialog(false); });

    helpMenu_ = menuBar()->addMenu(QStringLiteral("Справка"));
    QAction* help = helpMenu_->addAction(QStringLiteral("Работа с Telmira     F1"));
    help->setObjectName(QStringLiteral("HelpCommand"));
    connect(help, &QAction::triggered, this,
            [this] { showHelpTopic(this, QStringLiteral("About")); });
    // F1 opens the page of the current tool tab, the contents without one.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &TMainForm::showHelp);
    QAction* about = helpMenu_->addAction(QStringLiteral("О программе"));
    about->setObjectName(QStringLiteral("AboutCommand"));
    connect(about, &QAction::triggered, this, &TMainForm::showAbout);
}

void TMainForm::buildToolbar() {
    toolBar_ = addToolBar(QStringLiteral("Панель инструментов"));
    toolBar_->setObjectName(QStringLiteral("MainToolBar"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(24, 24));
    // The toolbar's buttons are the File menu's commands; they carry the names a person reads.
    const auto button = [this](QAction* command, const char* name) {
        toolBar_->addAction(command);
        // widgetForAction returns the button that addAction just created, so the object name lands
        // on the button and not on the shared menu action.
        toolBar_->widgetForAction(command)->setObjectName(QLatin1String(name));
    };
    button(Command(ProjectCommand::Open), "OpenProjectButton");
    button(saveCommand_, "SaveProjectButton");
    button(Command(ProjectCommand::Export), "ExportButton");
    button(Command(ProjectCommand::ChangeVersion), "ChangeDefFileButton");
    toolBar_->addSeparator();
    // toolActionsEnd_ is the anchor for tool buttons and is passed as buttonsBefore. The expanding
    // spacer after it takes the remaining width.
    toolActionsEnd_ = toolBar_->addSeparator();
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spacer);

    TToolTabManager::Frame frame;
    frame.window = this;
    frame.menuBar = menuBar();
    frame.menusBefore = helpMenu_->menuAction();
    frame.toolsMenu = toolsMenu_;
    frame.commandsBefore = toolCommandsEnd_;
    frame.toolBar = toolBar_;
    frame.buttonsBefore = toolActionsEnd_;
    frame.saveCommand = saveCommand_;
    frame.pages = pages_;
    frame.emptyFace = emptyFace_;
    // tools_ is created before bridge_ because the bridge takes a reference to it. The destructor
    // releases them in the reverse order.
    tools_ = std::make_unique<TToolTabManager>(*this, ini_, state_, services_.tools, frame);
    bridge_ = std::make_unique<TLinkBridge>(*this, ini_, state_, *tools_, services_, *toolBar_);
    connect(bridge_.get(), &TLinkBridge::traceReceived, this, &TMainForm::processDebugMessage);
    connect(bridge_.get(), &TLinkBridge::linkStateChanged, this, &TMainForm::linkStateChanged);
}

void TMainForm::buildTray() {
    tray_ = new TTrayControl(this);
    // The tray's popup check mirrors the menu's; SetShowPopupWindow keeps the two in step
    // afterwards.
    tray_->SetLostCallsOnly(state_.lostCallsIsNew);
    tray_->PopupCommand()->setChecked(state_.showPopupWindow);
    connect(tray_, &TTrayControl::clicked, this, &TMainForm::TrayClicked);
    connect(tray_->RestoreCommand(), &QAction::triggered, this, &TMainForm::restoreFromTray);
    // In phone mode the tools open in the panel's tools window.
    connect(tray_->NoteBookCommand(), &QAction::triggered, this, [this] {
        restoreFromTray();
        if (panel_ && !state_.toolMode)
            panel_->OpenTools(QStringLiteral("NotebookButton"));
        else
            tools_->OpenTool(QStringLiteral("NoteBook"));
    });
    connect(tray_->ArchiveCommand(), &QAction::triggered, this, [this] {
        restoreFromTray();
        if (panel_ && !state_.toolMode)
            panel_->OpenTools(state_.lostCallsIsNew ? QStringLiteral("Lost")
                                                    : QStringLiteral("IncomingOutgoing"));
        else
            tools_->OpenTool(QStringLiteral("Archives"));
    });
    connect(tray_->ClearMarksCommand(), &QAction::triggered, this, [this] {
        emit newCallMarksClearRequested();
        // The signal lets the archive's owner clear its marks, while the tray's new-call indicator
        // is cleared here directly.
        SetNewCallsWaiting(false);
    });
    connect(tray_->PopupCommand(), &QAction::triggered, this, &TMainForm::SetShowPopupWindow);
    connect(tray_->CloseCommand(), &QAction::triggered, this, &TMainForm::CloseApplication);
    // Tray commands for tools this build lacks stay disabled.
    tray_->NoteBookCommand()->setEnabled(tools_->ToolAvailable(kToolNoteBook));
    tray_->ArchiveCommand()->setEnabled(tools_->ToolAvailable(kToolArchives));
}

void TMainForm::restoreBounds() {
    // The designed rectangle and the minimum size go to readWindowBounds together with the stored
    // settings. The result is then fitted to the primary screen's available area before it is
    // applied.
    QRect bounds = readWindowBounds(
        ini_, QRect(kDesignedLeft, kDesignedTop, kDesignedWidth, kDesignedHeight), minimumSize());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        bounds = fitToScreen(bounds, screen->availableGeometry());
    setGeometry(bounds);
}

QRect TMainForm::boundsToWrite() const {
    // A minimised or maximised window writes its normal geometry, so the next start gets the
    // restored size. If that geometry is invalid, the current geometry is used instead.
    QRect bounds = isMinimized() || isMaximized() ? normalGeometry() : geometry();
    if (!bounds.isValid())
        bounds = geometry();
    // The debug window's room goes back to the main window.
    bounds.setLeft(bounds.left() - debugRoom_);
    // For example, with debugRoom_ 300 and a left edge of 600, a left edge of 300 is written.
    return bounds;
}

// --- recent projects ---

void TMainForm::refreshRecentMenu() {
    const QStringList entries = recentMenuEntries(ini_);
    bool any = false;
    for (int i = 0; i < recentCommands_.size(); ++i) {
        // value(i) returns an empty string past the end of the list, so surplus entries are hidden
        // rather than read out of range.
        const QString path = entries.value(i);
        QAction* command = recentCommands_[i];
        // The ampersand makes the index digit the entry's mnemonic, e.g. "&0 " followed by the
        // path.
        command->setText(QStringLiteral("&%1 %2").arg(i).arg(path));
        command->setData(path);
        command->setVisible(!path.isEmpty());
        // Opening a project needs the project module.
        command->setEnabled(receivers(SIGNAL(recentProjectChosen(QString))) > 0);
        any = any || !path.isEmpty();
    }
    // The separator above shows only when at least one entry is visible.
    recentSeparator_->setVisible(any);
}

// --- second instance ---

bool TMainForm::event(QEvent* event) {
    if (event->type() == kInstanceMessageEvent) {
        // Once the close sequence runs, a later start's hand-over would bring the window and its
        // tools back (and write their keys) behind the written settings: it is dropped.
        if (!closing_ && !closed_)
            secondInstanceArrived(static_cast<InstanceMessageEvent*>(event)->message());
        return true;
    }
    // Other events go to the bridge first, which claims the ones it handles. bridge_ is still null
    // during construction until buildToolbar creates it, hence the check.
    if (bridge_ && bridge_->HandleEvent(event))
        return true;
    return QMainWindow::event(event);
}

void TMainForm::bringToFront() {
    // A minimised window needs showNormal to leave the minimised state; show alone would leave it
    // minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

// Another start of zel has handed over its message: come forward, open the project it names,
// and finish a start that was hidden.
void TMainForm::secondInstanceArrived(const QByteArray& message) {
    if (state_.startHidden)
        restoreFromTray();
    // In test-connect mode only the test window comes forward, and the message is not used to open
    // a project.
    if (state_.testConnectMode) {
        if (testConnectForm_) {
            testConnectForm_->raise();
            testConnectForm_->activateWindow();
        }
        return;
    }
    if (isVisible())
        bringToFront();
    // decodeName turns the bytes into a file name using the local 8-bit file-name encoding.
    const QString text = QFile::decodeName(message);
    if (isExistingProjectFile(text)) {
        // A project is edited in the tool window: the phone panel gives way to it first.
        if (!state_.toolMode && panel_)
            SwitchMode();
        emit projectOpenRequested(text);
    }
    // When the start was hidden, restoreFromTray above has already run the opening and set
    // startupDone, so this covers only a visible start that has not opened yet.
    if (!state_.startupDone) {
        if (state_.toolMode)
            show();
        runStartupOpening(QString());
    }
}

// --- start-up opening ---

void TMainForm::runStartupOpening(const QString& project) {
    // A project named on the command line: it becomes the last project, and the windows it
    // records (layouts, variables; both when it records neither) open with the layouts first.
    if (!project.isEmpty())
        recordCommandLineProject(ini_, project);
    // In tool mode the start-up tools open, and the window shows unless the start is hidden or
    // testing. In phone mode the panel is created even when hidden, so that calls can present it
    // later.
    if (state_.toolMode) {
        tools_->OpenStartupTools();
        if (!state_.testConnectMode && !state_.startHidden)
            show();
    } else if (services_.phonePanel && !state_.testConnectMode) {
        createPhonePanel();
        if (!state_.startHidden)
            showPhonePanel();
    }
    if (!project.isEmpty()) {
        // Opening a project brings the main window forward in either mode.
        bringToFront();
        emit projectOpenRequested(project);
    }
    // Marks the opening done, so restoreFromTray and secondInstanceArrived do not repeat it.
    state_.startupDone = true;
}

// --- the link ---

void TMainForm::AttachLink(std::unique_ptr<link::TCommThread> thread) {
    bridge_->AttachLink(std::move(thread));
    // A debug window opened before the link existed is handed the link now, and the link is told
    // whether a trace window is open.
    if (link::LinkShared* shared = Link()) {
        shared->traceWindowOpen = static_cast<bool>(debugForm_);
        if (debugForm_)
            debugForm_->SetLink(shared);
    }
}

link::LinkShared* TMainForm::Link() const {
    return bridge_->Link();
}

void TMainForm::prepareForSleep(bool sleeping) {
    // The second argument is false once the close sequence has started or finished.
    bridge_->Suspend(sleeping, !closing_ && !closed_);
}

void TMainForm::ShowError(const QString& text) {
    bridge_->ShowError(text);
}

// The link came up or was lost: the tray icon and the connection test follow it.
void TMainForm::linkStateChanged(bool connected, const QString& phone, const QString& port) {
    tray_->SetConnected(connected);
    if (panel_)
        panel_->LinkStateChanged(connected);
    if (state_.testConnectMode && testConnectForm_)
        testConnectForm_->SetLinkState(connected,
                                       link::TestConnectLinkText(connected, phone, port));
}

// Event 1110: trace text for the connection test and the debug window.
void TMainForm::processDebugMessage(const QString& text) {
    // The test window takes only text that traceKind classes as a line; the debug window takes
    // every piece.
    if (state_.testConnectMode && testConnectForm_ && traceKind(text) == TraceKind::Line)
        testConnectForm_->Trace(text);
    if (debugForm_)
        debugForm_->Trace(text);
}

// --- service windows ---

TForm12* TMainForm::DebugForm() const {
    return debugForm_.data();
}

void TMainForm::ShowDebugWindow(bool on) {
    if (debugForm_) {
        // An open debug window is always torn down first, so calling with true rebuilds it. Its
        // connections to this window are cut before deletion, so the closed lambda does not run
        // and debugFormClosed runs once, here.
        debugForm_->disconnect(this);
        delete debugForm_.data();
        debugFormClosed();
    }
    if (!on)
        return;
    // Link() may still be null at this point; AttachLink hands the link over later.
    debugForm_ = new TForm12(Link(), this);
    connect(debugForm_, &TForm12::closed, this, [this] {
        if (debugForm_)
            debugForm_->deleteLater();
        debugForm_ = nullptr;
        debugFormClosed();
    });
    if (link::LinkShared* shared = Link())
        shared->traceWindowOpen = true;
    // The debug window stands left of the main window; where the screen has no room for it
    // there, the main window gives it the room at its left edge.
    const QRect bounds = geometry();
    const QRect frame = frameGeometry();
    const QScreen* display = screen();
    // spare is the screen room left of the frame. With no screen it is 0, which forces the second
    // branch.
    const int spare = display ? frame.left() - display->availableGeometry().left() : 0;
    if (spare >= TForm12::kWidth) {
        debugRoom_ = 0;
        // The form's right edge is placed at this window's frame edge, using the border width
        // frame.width() - bounds.width(). For example, with a frame left of 1000, frame width 868
        // and client width 860, the form's left is 1000 - kWidth - 8.
        debugForm_->move(frame.left() - TForm12::kWidth - (frame.width() - bounds.width()),
                         bounds.top());
    } else {
        // The main window gives up as much width as its minimum allows, capped at kWidth. With
        // width 860 and minimum 500, the room is the smaller of 360 and kWidth. The debug form
        // then takes the old left edge.
        debugRoom_ = std::clamp(bounds.width() - minimumWidth(), 0, TForm12::kWidth);
        setGeometry(bounds.adjusted(debugRoom_, 0, 0, 0));
        debugForm_->move(bounds.left(), bounds.top());
    }
    debugForm_->show();
    if (isVisible())
        activateWindow();
}

// The debug window went: the link stops tracing and the main window takes its room back.
void TMainForm::debugFormClosed() {
    if (link::LinkShared* shared = Link())
        shared->traceWindowOpen = false;
    // The move is skipped after closing, since the bounds are already written. debugRoom_ resets
    // either way, so a second call does nothing.
    if (debugRoom_ > 0 && !closed_)
        setGeometry(geometry().adjusted(-debugRoom_, 0, 0, 0));
    debugRoom_ = 0;
}

void TMainForm::ShowTestConnect() {
    // Created once and kept; its close request closes the whole application.
    if (!testConnectForm_) {
        testConnectForm_ = new TForm15(*this);
        connect(testConnectForm_, &TForm15::closeRequested, this, &TMainForm::CloseApplication);
    }
    testConnectForm_->show();
    // The bridge resends the current state, so the test window starts with the right link display.
    bridge_->RefreshLinkState();
}

void TMainForm::ShowSettingsDialog(bool firstTabOnly) {
    // The dialog is owned by the test window when that window is visible, so it stays in front of
    // it.
    QWidget* owner = testConnectForm_ && testConnectForm_->isVisible()
                         ? static_cast<QWidget*>(testConnectForm_)
                         : static_cast<QWidget*>(this);
    TSettingsDialog dialog(ini_, state_, bridge_->LinkThread(), *services_.codes, firstTabOnly,
                           owner);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // An accepted dialog may have changed state_, so every place that mirrors these settings is
    // refreshed from it. A rejected dialog changes nothing here.
    popupCommand_->setChecked(state_.showPopupWindow);
    tray_->PopupCommand()->setChecked(state_.showPopupWindow);
    tray_->SetLostCallsOnly(state_.lostCallsIsNew);
    if (panel_)
        panel_->SetCloseHidesToTray(state_.minimizeToTrayOnClose);
}

// --- tray and close ---

void TMainForm::hideToTray() {
    // Test-connect mode never hides to the tray.
    if (state_.testConnectMode)
        return;
    // The archive selection is cleared only when the tool window was actually on screen.
    if (state_.toolMode && isVisible())
        emit archiveSelectionClearRequested();
    // startHidden is the flag that restoreFromTray, TrayClicked, the call timer and the close
    // sequence test.
    state_.startHidden = true;
    if (panel_)
        panel_->Window()->hide();
    if (TTrayControl::Available()) {
        tray_->Show();
        hide();
    } else {
        // No tray on this desktop: the window minimises and comes back from the taskbar.
        minimisedAsTray_ = true;
        showMinimized();
    }
}

void TMainForm::restoreFromTray() {
    // Stops a pending call timeout, so the restored panel is not hidden later.
    panelCallTimer_->stop();
    tray_->Hide();
    minimisedAsTray_ = false;
    // In tool mode the window comes forward before the opening. In phone mode the opening itself
    // creates and shows the panel.
    if (state_.toolMode) {
        bringToFront();
        if (!state_.startupDone)
            runStartupOpening(QString());
    } else if (!state_.startupDone) {
        runStartupOpening(QString());
    }
    // In phone mode a minimised main window is first normalised, then any visible one is hidden,
    // leaving only the panel up.
    if (!state_.toolMode && isMinimized())
        showNormal();
    if (!state_.toolMode && isVisible())
        hide();
    if (panel_)
        showPhonePanel();
    // New calls that arrived while hidden open the archive once and clear the tray mark. In phone
    // mode the mark stays.
    if (newCallsWaiting_ && state_.toolMode) {
        tools_->OpenTool(QStringLiteral("Archives"));
        SetNewCallsWaiting(false);
    }
    // Cleared last, so the checks above still see the hidden start.
    state_.startHidden = false;
}

void TMainForm::TrayClicked(TrayClick click) {
    // Clicks do nothing while the window is shown. Whether a given click restores depends on the
    // single-click setting.
    if (state_.startHidden && trayClickRestores(click, state_.singleClickRestore))
        restoreFromTray();
}

void TMainForm::SetNewCallsWaiting(bool waiting) {
    newCallsWaiting_ = waiting;
    tray_->SetNewCalls(waiting);
}

void TMainForm::SetShowPopupWindow(bool show) {
    // Writes to zel.ini at once and keeps the menu and tray checks in step. setChecked emits
    // toggled, not triggered, so these calls do not recurse.
    state_.showPopupWindow = show;
    writeShowPopupWindow(ini_, show);
    popupCommand_->setChecked(show);
    tray_->PopupCommand()->setChecked(show);
}

void TMainForm::CloseApplication() {
    // quitting_ holds only for the synchronous close() call, and tells closeEvent to skip the tray
    // choice and close for real.
    quitting_ = true;
    close();
    quitting_ = false;
}

void TMainForm::CloseWithoutQuestions() {
    // unattended_ makes runCloseSequence run the unattended steps instead of asking the queries.
    unattended_ = true;
    CloseApplication();
    unattended_ = false;
}

Qt::KeyboardModifiers TMainForm::CloseModifiers() const {
    // Reads the modifier keys held at the moment of the call.
    return QGuiApplication::queryKeyboardModifiers();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Once a close sequence has completed, later close events pass straight through.
    if (closed_) {
        event->accept();
        return;
    }
    // A second close while one runs is ignored.
    if (closing_) {
        event->ignore();
        return;
    }
    if (!quitting_) {
        // Ctrl and Alt held during the close, together with the tray setting and test mode, choose
        // between hiding and closing.
        const Qt::KeyboardModifiers held = CloseModifiers();
        switch (closeActionFor(state_.minimizeToTrayOnClose, state_.testConnectMode,
                               held.testFlag(Qt::ControlModifier),
                               held.testFlag(Qt::AltModifier))) {
        case CloseAction::HideToTrayWithoutPopups:
            // Popups are turned off, and then the fallthrough shares the hide.
            SetShowPopupWindow(false);
            [[fallthrough]];
        case CloseAction::HideToTray:
            event->ignore();
            hideToTray();
            return;
        case CloseAction::Close:
            break;
        }
    }
    // closing_ covers the sequence, so close events re-entering from its dialogs are ignored and
    // instance messages are dropped.
    closing_ = true;
    const bool done = runCloseSequence();
    closing_ = false;
    // A refused query leaves the window open.
    if (!done) {
        event->ignore();
        return;
    }
    event->accept();
    // closed is emitted only after a complete close sequence.
    emit closed();
}

// The close sequence: unsaved changes asked about, the link stopped, the tools closed with the
// active one remembered, the bounds written, the scratch folder emptied.
bool TMainForm::runCloseSequence() {
    if (unattended_) {
        // Nobody to answer: what the queries guard ends without a question.
        for (const auto& step : unattendedCloses_)
            step();
        // The tools keep their changes without a question too.
        tools_->KeepChangesWithoutAsking();
    } else {
        for (const auto& query : closeQueries_) {
            // The first query that refuses stops the sequence. A hidden start is restored so the
            // person can see what was refused.
            if (!query()) {
                if (state_.startHidden)
                    restoreFromTray();
                return false;
            }
        }
        if (!tools_->QueryClose()) {
            if (state_.startHidden)
                restoreFromTray();
            return false;
        }
    }

    // The link stops before the tools close and before anything is written.
    bridge_->StopLink();
    tools_->CloseAll();

    // boundsToWrite adds the debug window's room back, so this must run before debugRoom_ is
    // zeroed below.
    writeWindowBounds(ini_, boundsToWrite());
    if (panel_) {
        writePhonePanelPosition(ini_, panel_->Window()->pos());
        panel_->Window()->hide();
    }
    writePopupPosition(ini_, state_.popupLeft, state_.popupTop);

    // closed_ is set before the service windows are torn down, so debugFormClosed and changeEvent
    // skip geometry moves and tray hiding.
    closed_ = true;
    emptyTempFolder();
    if (debugForm_) {
        debugForm_->disconnect(this);
        debugForm_->deleteLater();
        // The debug window is deleted later by the event loop. debugRoom_ is zeroed because its
        // room is already counted in the written bounds.
        debugForm_ = nullptr;
        debugRoom_ = 0;
    }
    if (testConnectForm_) {
        testConnectForm_->disconnect(this);
        testConnectForm_->hide();
    }
    tray_->Hide();
    bridge_->SetCursorShape(0);
    return true;
}

// Every file of Media/Temp/ in the work directory goes, unless an export or a compile (of
// another zel on the same work directory) is using the folder.
void TMainForm::emptyTempFolder() {
    if (!state_.workDir.isEmpty())
        emptyScratchFolder(state_.workDir);
}

void TMainForm::changeEvent(QEvent* event) {
    // The base class runs first, so the state queries below see the new state.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Where no tray exists, restoring the minimised window from the taskbar is the restore.
        if (minimisedAsTray_ && !isMinimized() && isVisible())
            QTimer::singleShot(0, this, [this] {
                if (minimisedAsTray_ && !isMinimized())
                    restoreFromTray();
            });
        // The minimise command hides the window in the tray (not in test-connect mode, where the
        // window only minimises).
        else if (isMinimized() && !minimisedAsTray_ && !state_.testConnectMode && !closing_ &&
                 !closed_)
            QTimer::singleShot(0, this, [this] {
                // The deferred hide checks again, and skips when the window is already hidden in
                // the tray.
                if (isMinimized() && !minimisedAsTray_ && !state_.startHidden)
                    hideToTray();
            });
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isMaximized()) {
        // On activation the window moves and shrinks to fit the screen.
        const QScreen* display = screen();
        if (!display)
            return;
        const QRect frame = frameGeometry();
        const QRect fitted = fitToScreen(frame, display->availableGeometry());
        // setGeometry takes client coordinates, so only the difference between the fitted frame
        // and the actual frame is applied. For example, a frame fitted 20 px to the left moves the
        // client left by 20.
        if (fitted != frame) {
            const QRect client = geometry();
            setGeometry(QRect(client.left() + fitted.left() - frame.left(),
                              client.top() + fitted.top() - frame.top(),
                              client.width() + fitted.width() - frame.width(),
                              client.height() + fitted.height() - frame.height()));
        }
    }
}

void TMainForm::SetProjectChanged(bool changed) {
    tools_->SetProjectChanged(changed);
}

void TMainForm::AddCloseQuery(std::function<bool()> query) {
    // Empty functions are dropped, so runCloseSequence can call every entry.
    if (query)
        closeQueries_.push_back(std::move(query));
}

// --- phone mode ---

void TMainForm::createPhonePanel() {
    // Only one panel exists at a time. A factory that returns null leaves panel_ null, which
    // SwitchMode checks.
    if (panel_ || !services_.phonePanel)
        return;
    panel_ = services_.phonePanel(*this);
    if (!panel_)
        return;
    // The bridge learns of the panel before it is shown.
    bridge_->SetPhonePanel(panel_);
    panel_->SetCloseHidesToTray(state_.minimizeToTrayOnClose);
    // Closing the panel (any way) closes the main window, which decides between the tray and
    // the exit.
    connect(panel_->Window(), SIGNAL(closed()), this, SLOT(close()), Qt::QueuedConnection);
    modeSwitchCommand_->setText(QStringLiteral("Отображать как набор инструментов"));
}

void TMainForm::destroyPhonePanel() {
    if (!panel_)
        return;
    // panel_ and the bridge's reference are cleared before the window is deleted.
    bridge_->SetPhonePanel(nullptr);
    QWidget* window = panel_->Window();
    panel_ = nullptr;
    delete window;
    modeSwitchCommand_->setText(QStringLiteral("Отображать в виде телефона"));
}

void TMainForm::CreateHiddenPhonePanel() {
    // Creates the panel without showing it, and only in phone mode outside test-connect.
    if (!state_.toolMode && !state_.testConnectMode)
        createPhonePanel();
}

void TMainForm::showPhonePanel() {
    QWidget* window = panel_ ? panel_->Window() : nullptr;
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void TMainForm::PresentPhonePanelForCall() {
    QWidget* window = panel_ ? panel_->Window() : nullptr;
    if (!window)
        return;
    // When the application is on screen, the panel just comes to the top.
    if (!state_.startHidden) {
        window->raise();
        return;
    }
    // While hidden with popups turned off, a call shows nothing.
    if (!state_.showPopupWindow)
        return;
    // The attribute is set only for this show, so the panel appears without taking focus. It is
    // cleared afterwards so later shows activate the panel.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    window->raise();
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Starts or restarts the 15-second hide.
    panelCallTimer_->start();
}

void TMainForm::SwitchMode() {
    if (!services_.phonePanel || !state_.modeSwitchable)
        return;
    if (state_.toolMode) {
        state_.toolMode = false;
        writePhoneMode(ini_, true);
        createPhonePanel();
        // If the factory returns no panel, the flag and zel.ini go back to tool mode.
        if (!panel_) {
            state_.toolMode = true;
            writePhoneMode(ini_, false);
            return;
        }
        hide();
        showPhonePanel();
        return;
    }
    state_.toolMode = true;
    writePhoneMode(ini_, false);
    // The panel's position is saved before the panel is destroyed.
    if (panel_)
        writePhonePanelPosition(ini_, panel_->Window()->pos());
    destroyPhonePanel();
    // The tools the panel's tools window showed go; the start-up opening opens the tool window's.
    tools_->CloseTools({kToolPhoneSetup, kToolAutoSetup, kToolNoteBook, kToolArchives});
    tools_->OpenStartupTools();
    bringToFront();
}

void TMainForm::AddUnattendedClose(std::function<void()> step) {
    // Empty functions are dropped, so runCloseSequence can call every entry.
    if (step)
        unattendedCloses_.push_back(std::move(step));
}

// --- help ---

void TMainForm::showAbout() {
    showAboutDialog(this);
}

void TMainForm::showHelp() {
    // Help goes to the active tool only when it is visible; otherwise the general "About" topic
    // opens.
    if (TMyTabControl* tool = tools_->ActiveTool(); tool && tool->IsVisible())
        tool->ShowHelp();
    else
        showHelpTopic(this, QStringLiteral("About"));
}

} // namespace telmira
