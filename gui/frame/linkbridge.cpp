/*
 * Joins the main window to the link thread. Events the thread posts arrive through HandleEvent.
 * Replies go to a ReplyDispatcher that calls back into this object as its DispatchHost, and a poll
 * timer wakes the thread. The bridge owns the thread, the dispatcher and the D-Bus broadcaster,
 * and passes results on to the tool tabs, the phone panel and its signals. Only AttachLink creates
 * the dispatcher and starts the timer; the calls that need the thread check for it and do nothing
 * without it.
 */
#include "gui/frame/linkbridge.h"

#include "frame/startup.h"
#include "frame/tooltable.h"
#include "frame/windowrules.h"
#include "frame/zelsettings.h"
#include "gui/frame/mainform.h"
#include "gui/frame/phonepanelhost.h"
#include "gui/frame/pictures.h"
#include "gui/frame/tooltabmanager.h"
#include "link/broadcast.h"
#include "link/catalogue.h"
#include "link/commthread.h"
#include "link/linkevents.h"
#include "link/numberdisplay.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace telmira {

TLinkBridge::TLinkBridge(TMainForm& form, SettingsFile& ini, StartState& state,
                         TToolTabManager& tools, const MainWindowServices& services, QToolBar& bar)
    : form_(form), ini_(ini), state_(state), tools_(tools), numbers_(services.numbers) {
    buildToolbar(bar);
    pollTimer_ = new QTimer(this);
    pollTimer_->setObjectName(QStringLiteral("PollTimer"));
    // The timer is not started here; AttachLink starts it, and pollTick replaces this first
    // interval after every wake.
    pollTimer_->setInterval(100);
    connect(pollTimer_, &QTimer::timeout, this, &TLinkBridge::pollTick);
    // The broadcaster is made once, before any link; AttachLink gives the dispatcher a raw pointer
    // to it.
    broadcaster_ = std::make_unique<link::DBusNumberBroadcaster>();
    if (services.archiveHandler) {
        // The context's last member is passed as null to the archive handler's factory.
        ToolContext context{form_, ini_, state_, nullptr};
        archiveHandler_ = services.archiveHandler(context);
    }
    // Watching the form's resizes lets the last-number label hide when the window is narrow (see
    // eventFilter).
    form_.installEventFilter(this);
}

TLinkBridge::~TLinkBridge() {
    // The filter is removed before the link is stopped, so the form no longer calls eventFilter on
    // this object.
    form_.removeEventFilter(this);
    if (thread_)
        thread_->StopLink();
}

void TLinkBridge::buildToolbar(QToolBar& bar) {
    lastNumberLabel_ = new QLabel;
    lastNumberLabel_->setObjectName(QStringLiteral("LastNumberLabel"));
    QFont bold = lastNumberLabel_->font();
    bold.setBold(true);
    lastNumberLabel_->setFont(bold);
    lastNumberLabel_->setContentsMargins(0, 0, 6, 0);
    // Widgets on a toolbar show and hide through their actions.
    lastNumberLabelAction_ = bar.addWidget(lastNumberLabel_);
    // Hidden until showNumber has a number to show.
    lastNumberLabelAction_->setVisible(false);

    lastNumberButton_ = new QToolButton;
    lastNumberButton_->setObjectName(QStringLiteral("LastNumberButton"));
    lastNumberButton_->setIcon(buttonIcon(ButtonPicture::LastIncoming));
    connect(lastNumberButton_, &QToolButton::clicked, this, &TLinkBridge::dialLastNumber);
    lastNumberAction_ = bar.addWidget(lastNumberButton_);
    lastNumberAction_->setVisible(false);

    connectionButton_ = new QToolButton;
    connectionButton_->setObjectName(QStringLiteral("ConnectionButton"));
    connectionButton_->setIcon(buttonIcon(ButtonPicture::Connection));
    connect(connectionButton_, &QToolButton::clicked, this, &TLinkBridge::showConnectionHint);
    bar.addWidget(connectionButton_);
}

void TLinkBridge::AttachLink(std::unique_ptr<link::TCommThread> thread) {
    thread_ = std::move(thread);
    // Tools are told before the early return, so without a thread they are given nullptr.
    tools_.SetLink(Link());
    if (!thread_)
        return;
    // DispatchHost is a private base, so only code inside the class can turn this into that
    // reference for the dispatcher.
    link::DispatchHost& host = *this;
    dispatcher_ =
        std::make_unique<link::ReplyDispatcher>(thread_->link(), host, broadcaster_.get());
    // The timer starts only when there is a link to wake.
    pollTimer_->start();
    updateLinkState();
}

link::LinkShared* TLinkBridge::Link() const {
    return thread_ ? &thread_->link() : nullptr;
}

bool TLinkBridge::Connected() const {
    // connected is an atomic flag in the state shared with the link thread.
    return thread_ && thread_->link().connected.load();
}

bool TLinkBridge::HandleEvent(QEvent* event) {
    // The link's event types are plain ints, so the type is cast to compare it with the link
    // constants.
    switch (static_cast<int>(event->type())) {
    case link::kReplyEvent:
        // A reply that arrives while there is no dispatcher is still consumed (true) and dropped.
        if (dispatcher_)
            dispatcher_->Dispatch(static_cast<link::ReplyEvent*>(event)->buffer());
        return true;
    case link::kTraceEvent:
        emit traceReceived(static_cast<link::TextEvent*>(event)->text());
        return true;
    case link::kLinkStateEvent:
        updateLinkState();
        return true;
    case link::kErrorEvent:
        ShowError(static_cast<link::TextEvent*>(event)->text());
        return true;
    case link::kCursorEvent:
        SetCursorShape(static_cast<link::CursorEvent*>(event)->cursor());
        return true;
    default:
        return false;
    }
}

// The poll timer wakes the link: every 100 ms, every second while the phone is in a call.
void TLinkBridge::pollTick() {
    if (!thread_)
        return;
    thread_->Wake();
    // The interval is read again after each wake, so a change in the thread's poll interval
    // applies from the next tick.
    pollTimer_->setInterval(thread_->PollInterval());
}

void TLinkBridge::StopLink() {
    if (thread_) {
        thread_->link().traceWindowOpen = false;
        thread_->StopLink();
    }
    // The timer is stopped even without a thread, so StopLink can be called in any state.
    pollTimer_->stop();
}

void TLinkBridge::Suspend(bool sleeping, bool mayResume) {
    if (!thread_)
        return;
    if (sleeping) {
        pollTimer_->stop();
        // Sleeping stops polling and sets linkDownRequest in the shared state. Waking restarts
        // only the timer, and only when mayResume is set.
        thread_->link().linkDownRequest = true;
    } else if (mayResume) {
        pollTimer_->start();
    }
}

void TLinkBridge::RefreshLinkState() {
    updateLinkState();
}

// Event 1111: the link came up or was lost.
void TLinkBridge::updateLinkState() {
    const bool connected = Connected();
    const link::LinkShared* shared = Link();
    // Without a link the phone and port are empty, and the hint is built for an absent link.
    const QString phone =
        shared ? link::PhoneNameForModel(readPhoneDescriptions(ini_), shared->modelCode.load())
               : QString();
    const QString port = shared ? shared->PortName() : QString();
    linkHint_ = link::LinkStateHint(connected, phone, port);
    // The button is disabled while there is no connection, but its tooltip still carries the hint.
    connectionButton_->setEnabled(connected);
    connectionButton_->setToolTip(shortHint(linkHint_));
    // Losing the link clears the shared answering-machine flag.
    if (!connected && thread_)
        thread_->link().answeringMachine = false;
    // Tools hear of the change before the signal goes out.
    tools_.LinkStateChanged(connected);
    emit linkStateChanged(connected, phone, port);
}

void TLinkBridge::showConnectionHint() {
    QString text = shortHint(linkHint_);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Telmira"), text,
                                QMessageBox::Ok, &form_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Event 1113 (the link gave up on a command) and other errors of the normal run. While a box is
// open further errors join it (each text once, the latest ten), so a failing link never piles
// up boxes.
void TLinkBridge::ShowError(const QString& text) {
    const QString shown = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // QPointer turns null when WA_DeleteOnClose deletes the box, so a closed box is never written
    // to.
    if (errorBox_ && errorBox_->isVisible()) {
        if (!errorTexts_.contains(shown)) {
            errorTexts_ << shown;
            // Example: with ten texts showing, a new eleventh text drops the oldest, and ten
            // remain.
            while (errorTexts_.size() > kErrorBoxTexts)
                errorTexts_.removeFirst();
            errorBox_->setText(errorTexts_.join(QStringLiteral("\n\n")));
        }
        return;
    }
    // A new box starts a fresh list, so the texts of a closed box are forgotten.
    errorTexts_ = {shown};
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral(" Ошибка"), shown,
                                QMessageBox::NoButton, &form_);
    box->setObjectName(QStringLiteral("LinkErrorBox"));
    box->addButton(QStringLiteral("Закрыть"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    errorBox_ = box;
}

// Event 1120: 0 the default cursor, 5 the busy cursor.
void TLinkBridge::SetCursorShape(int cursor) {
    if (cursor == 5) {
        // The busy cursor is pushed once at most, however many busy events arrive.
        if (!QApplication::overrideCursor())
            QApplication::setOverrideCursor(Qt::BusyCursor);
        return;
    }
    // Any value other than 5 restores the default. The loop pops every override cursor, including
    // any pushed elsewhere.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// --- the reply dispatch's requests ---

ReplyAddressee* TLinkBridge::openTool(int name) {
    // An unknown reply name returns null.
    const ToolInfo* info = toolByReplyName(name);
    return info ? tools_.Tool(info->index) : nullptr;
}

ReplyAddressee* TLinkBridge::archiveHandler() {
    return archiveHandler_.get();
}

void TLinkBridge::clearActiveLayoutMatrix() {
    if (TMyTabControl* layouts = tools_.Tool(kToolMatrix))
        layouts->PrepareReply(link::kReadKeyMatrix);
}

void TLinkBridge::dayChanged() {
    if (TMyTabControl* archives = tools_.Tool(kToolArchives))
        archives->DayChanged();
}

void TLinkBridge::openAlarmForm(const QByteArray& buffer) {
    emit alarmReceived(buffer);
}

void TLinkBridge::rereadVariables() {
    // With a phone panel open, the panel takes the variables; only when there is none does the
    // phone-setup tab hear of the change.
    if (panel_) {
        panel_->UpdateVars();
        return;
    }
    if (TMyTabControl* settings = tools_.Tool(kToolPhoneSetup))
        settings->PhoneVariablesChanged();
}

void TLinkBridge::clearAnsweringMachineList() {
    emit answeringMachineListClearRequested();
}

void TLinkBridge::clearNewCallMarks() {
    emit incomingCallMarksClearRequested();
}

void TLinkBridge::SetPhonePanel(PhonePanelHost* panel) {
    panel_ = panel;
    // Marks are read only when a source is set; a null panel just clears the pointer.
    if (panel_ && newCallMarks_) {
        const auto [incoming, outgoing] = newCallMarks_();
        panel_->SetNewCallMarks(incoming, outgoing);
    }
}

// The phone panel's part of the dispatch.
ReplyAddressee* TLinkBridge::phonePanel() {
    return panel_;
}

void TLinkBridge::checkAutoDialList() {
    if (panel_)
        panel_->CheckAutoDialList();
}

void TLinkBridge::showStatus1(std::uint8_t status1) {
    if (panel_)
        panel_->ShowStatus1(status1);
}

void TLinkBridge::showStatus0(std::uint8_t previous, std::uint8_t current) {
    if (panel_)
        panel_->ShowStatus0(previous, current);
}

bool TLinkBridge::beginAnsweringMachineSummary() {
    return panel_ && panel_->BeginAnsweringMachineSummary();
}

// Events 60 and 61 taken by the dispatch (and already broadcast): the last-number label and
// button, then the phone book and the caller window.
void TLinkBridge::showNumber(const link::NumberEvent& event) {
    link::NumberParts parts{{}, {}, event.number, {}};
    // Without a splitter the whole number sits unsplit in the third field of the parts.
    if (numbers_.split)
        parts = numbers_.split(event.number, false, state_.home);
    const QString shown = eventNumberText(parts, numbers_.formatByMask);
    const LastNumberDisplay display = lastNumberDisplay(shown, event.dialled);
    // The trimmed raw number is kept for dialling and ShowCallerName; the label shows the
    // formatted text.
    lastNumber_ = event.number.trimmed();
    lastDialled_ = event.dialled;
    lastNumberLabel_->setText(display.label);
    lastNumberShown_ = true;
    // Whether the label shows still depends on the window width.
    updateLastNumberLabel();
    lastNumberButton_->setToolTip(shortHint(display.hint));
    lastNumberButton_->setIcon(
        buttonIcon(event.dialled ? ButtonPicture::LastDialled : ButtonPicture::LastIncoming));
    lastNumberButton_->setProperty("tag", display.tag);
    lastNumberAction_->setVisible(true);
    if (numbers_.shown)
        numbers_.shown(form_, event, shown);
}

void TLinkBridge::ShowCallerName(const QString& name) {
    if (name.isEmpty())
        return;
    QString hint = lastNumberButton_->toolTip();
    // With a number held, the name goes in before " в линию" in the current hint: "... в линию"
    // becomes "... (name) в линию". With no number, the hint becomes the name alone.
    if (!lastNumber_.isEmpty())
        hint.replace(QStringLiteral(" в линию"),
                     QStringLiteral(" (") + name + QStringLiteral(") в линию"));
    else
        hint = name;
    lastNumberButton_->setToolTip(hint);
    // The broadcast goes out even with no number held, and then carries an empty number.
    link::BroadcastCaller(QDBusConnection::sessionBus(), lastNumber_, name, lastDialled_);
}

void TLinkBridge::ClearLastDialledNumber() {
    if (dispatcher_)
        dispatcher_->clearLastDialledNumber();
}

// The label needs room: a narrow window shows the button alone.
void TLinkBridge::updateLastNumberLabel() {
    // Both conditions are needed: before the first number the label stays hidden, however wide the
    // window is.
    lastNumberLabelAction_->setVisible(lastNumberShown_ &&
                                       form_.width() >= kLastNumberLabelMinWidth);
}

bool TLinkBridge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &form_ && event->type() == QEvent::Resize)
        updateLastNumberLabel();
    // The resize is never consumed; the form still handles it.
    return QObject::eventFilter(watched, event);
}

// The last-number button dials the number through the phone (name 8).
void TLinkBridge::dialLastNumber() {
    link::LinkShared* shared = Link();
    // With no link or no number yet, a click does nothing.
    if (!shared || lastNumber_.isEmpty())
        return;
    const HomeArea& home = state_.home;
    const link::DialSettings settings{home.countryCode, home.cityCode, home.international,
                                      home.longDistance};
    link::NumberSplitter split;
    if (numbers_.split)
        split = [this](const QString& number) { return numbers_.split(number, true, state_.home); };
    link::DialNumber(*shared, lastNumber_, link::kNameNoAddressee, settings, split);
}

} // namespace telmira
