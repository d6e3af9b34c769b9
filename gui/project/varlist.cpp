/*
 * Implements the variable page. build turns description records and values into a VarListModel and
 * then into one TVarString widget per model line, inside a white scrolling column. The lines call
 * back into the page for selection, key moves, buttons and melody playing. The model holds each
 * line's state and the current line. The page keeps the widgets, the menu and toolbar commands,
 * and the current line and scroll position it remembers in the settings file. Reads from the phone
 * go through UpdateVars, which queues the model's read commands and sets busy_ until CommandReply
 * fills the lines from the reply. As the preset-variable editor, the page writes values into the
 * project's DefaultValues through the writer set in SetProject.
 */
#include "gui/project/varlist.h"

#include "base/linkvocabulary.h"
#include "frame/settings.h"
#include "frame/zelsettings.h"
#include "gui/frame/mainwindowservices.h"
#include "gui/project/varstring.h"
#include "link/linkshared.h"
#include "project/projectfile.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace telmira {

namespace {

// The minimum width of both the caption column and the control column; fitColumns widens them past
// it when lines need more.
constexpr int kDefaultPanelWidth = 185;

} // namespace

TVarList::TVarList(SettingsFile& ini, link::LinkShared* link, QObject* parent)
    : TVarList(ini, link, pages::PageKind::Presets, QStringLiteral("VarList"), parent) {
    // Only this public constructor, the preset editor's, creates the import action. The protected
    // constructor leaves phoneAction_ null so a derived page can create its own before calling
    // buildMenu.
    phoneAction_ = new QAction(QStringLiteral("Импорт переменных из ПЗУ"), this);
    phoneAction_->setObjectName(QStringLiteral("ImportVariablesCommand"));
    phoneAction_->setIconText(QStringLiteral("Из ПЗУ"));
    connect(phoneAction_, &QAction::triggered, this, &TVarList::ImportFromPhone);
    buildMenu(QStringLiteral("Переменные"));
    // Sets the action's enabled state and tooltip from the link as it is now.
    LinkStateChanged(link && link->connected.load());
}

void TVarList::buildMenu(const QString& title) {
    // Created without a parent, so the destructor deletes it explicitly.
    menu_ = new QMenu(title);
    menu_->setObjectName(ToolName() + QStringLiteral("Menu"));
    if (phoneAction_)
        menu_->addAction(phoneAction_);
}

void TVarList::AddCommand(QAction* command, bool onToolbar) {
    if (!command)
        return;
    if (onToolbar)
        commands_ << command;
    if (menu_)
        menu_->insertAction(phoneAction_, command);
}

TVarList::TVarList(SettingsFile& ini, link::LinkShared* link, pages::PageKind kind,
                   const QString& toolName, QObject* parent)
    : TMyTabControl(toolName, parent), model_(kind), ini_(ini), link_(link) {
    // The viewport filter lets eventFilter take over wheel scrolling.
    ScrollBox()->viewport()->installEventFilter(this);
    ScrollBox()->setToolTip(QString());
    // This qualified call sets the tab's changed state directly and does not go through the
    // virtual SetChanged override.
    model_.SetChangedHandler([this] { TMyTabControl::SetChanged(true); });
}

TVarList::~TVarList() {
    // The lines go while the page is whole; a focus leaving them on the way is no edit.
    closing_ = true;
    // Deleting content_ deletes the line widgets as its children.
    clearLines();
    delete menu_;
}

std::unique_ptr<TMyTabControl> TVarList::Open(ToolContext& context, ProjectSession& session) {
    if (!session.IsOpen() || !session.Project())
        return nullptr;
    auto page = std::make_unique<TVarList>(context.ini, context.link);
    // The project must be set before ReadVars, because build reads its MelodyList and captionFor
    // reads its info sections.
    page->SetProject(session.Project());
    page->ReadVars(session.Description().Variables(),
                   session.Project()->ReadSection(QStringLiteral("DefaultValues")));
    // The page is the receiver, so the connection ends when the page is destroyed.
    connect(&session, &ProjectSession::melodySetChanged, page.get(), &TVarList::MelodySetChanged);
    return page;
}

void TVarList::SetProject(TMyMemIniFile* project) {
    project_ = project;
    // The lambda checks project_ at call time, so a later SetProject(nullptr) stops the writes.
    model_.SetProjectWriter([this](const QString& id, const QString& value) {
        if (project_)
            project_->WriteString(QStringLiteral("DefaultValues"), id, value);
    });
}

TVarString* TVarList::String(int index) const {
    // Out-of-range indexes, including -1 for "no current line", give nullptr, and callers test for
    // it.
    return index >= 0 && index < lines_.size() ? lines_.at(index) : nullptr;
}

TVarString* TVarList::MakeString(int index, QWidget* parent) {
    return new TVarString(*this, index, parent);
}

QString TVarList::captionFor(const pages::VarRecord& record) const {
    // Only records with an info section get the melody-set caption, and only when a project
    // exists. With set S and size 1024, a record named N reads "N (набор мелодий: S, 1024 байт)".
    // Without a stored size, the ", … байт" part is dropped.
    if (record.infoSection.isEmpty() || !project_)
        return record.name;
    QString set = project_->ReadString(record.infoSection, record.infoKey, QString());
    if (set.isEmpty())
        set = QStringLiteral("Нет выбранного набора мелодий");
    const QString size =
        project_->ReadString(record.infoSection, QStringLiteral("MelodySetSize"), QString());
    const QString sizePart =
        size.isEmpty() ? QString() : QStringLiteral(", ") + size + QStringLiteral(" байт");
    return record.name + QStringLiteral(" (набор мелодий: ") + set + sizePart + QStringLiteral(")");
}

void TVarList::clearLines() {
    // lines_ only holds pointers; the widgets themselves die with content_.
    lines_.clear();
    delete content_;
    content_ = nullptr;
}

void TVarList::build(const QStringList& records, const QStringList& values) {
    clearLines();
    QList<pages::MelodyItem> melodies;
    // Without a project the melody list stays empty, so melody lines get no choices.
    if (project_)
        melodies = pages::MelodyItems(project_->ReadSection(QStringLiteral("MelodyList")));
    // The model gets the tab's changed state before Build so it builds under that state.
    model_.SetPageChanged(Changed());
    model_.Build(records, values, melodies);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("VarListContent"));
    QPalette white = content_->palette();
    white.setColor(QPalette::Window, Qt::white);
    content_->setPalette(white);
    content_->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < model_.Count(); ++i) {
        // MakeString is virtual, so settings pages get TPhoneString lines. build runs after
        // construction has finished, so the call reaches the derived override.
        TVarString* line = MakeString(i, content_);
        line->Caption()->setText(captionFor(model_.Line(i).record));
        lines_.append(line);
        column->addWidget(line);
    }
    column->addStretch(1);
    // Runs after all lines exist, because both column widths depend on the widest line.
    fitColumns();
    for (TVarString* line : std::as_const(lines_))
        line->Repaint(false);
    // The scroll area takes ownership of content_; the previous content was already deleted in
    // clearLines.
    ScrollBox()->setWidget(content_);
}

void TVarList::fitColumns() {
    // Each measured width gets 30 pixels of padding. For example, caption widths of 120 and 170
    // give left = max(185, 150, 200) = 200.
    int left = kDefaultPanelWidth;
    int right = kDefaultPanelWidth;
    for (const TVarString* line : std::as_const(lines_)) {
        left = std::max(left, line->CaptionWidth() + 30);
        right = std::max(right, line->ControlWidth() + 30);
    }
    for (TVarString* line : std::as_const(lines_))
        line->SetColumnWidths(left, right);
}

void TVarList::MelodySetChanged() {
    // Nothing to do before a project is set or the page has been built.
    if (!project_ || lines_.isEmpty())
        return;
    // SetMelodies returns the indexes of the melody lines whose choices have to be reloaded.
    const QList<int> melodyLines =
        model_.SetMelodies(pages::MelodyItems(project_->ReadSection(QStringLiteral("MelodyList"))));
    for (TVarString* line : std::as_const(lines_))
        if (!line->State().record.infoSection.isEmpty())
            line->Caption()->setText(captionFor(line->State().record));
    for (int index : melodyLines)
        if (TVarString* line = String(index)) {
            // ReloadChoices refills the list and reselects the stored key. The repaint keeps the
            // highlight on the current line.
            line->ReloadChoices();
            line->Repaint(index == model_.Current());
        }
    fitColumns();
}

void TVarList::ReadVars(const QStringList& records, const QStringList& values) {
    // entered_ stays false until Entering, so focus events during the rebuild cannot move the
    // current line through LineEntered.
    entered_ = false;
    build(records, values);
    int current = readPageCurrentLine(ini_, false);
    // The saved scroll position is only applied in Entering.
    savedScroll_ = readPageScrollPosition(ini_);
    const int valid = model_.ValidCurrent(current);
    if (current == -1 || valid != current) {
        current = valid;
        writePageCurrentLine(ini_, false, current);
        // When the current line is corrected, the bar's present value is stored alongside it.
        writePageScrollPosition(ini_, ScrollBox()->verticalScrollBar()->value());
    }
    model_.SetCurrent(current);
}

void TVarList::RememberCurrent(int index) {
    writePageCurrentLine(ini_, false, index);
    writePageScrollPosition(ini_, ScrollBox()->verticalScrollBar()->value());
}

void TVarList::SelectLine(int index) {
    if (!model_.Selectable(index))
        return;
    const int previous = model_.Current();
    model_.SetCurrent(index);
    // The previous line loses its highlight only if it is a different line.
    if (TVarString* old = String(previous); old && previous != index)
        old->Repaint(false);
    if (TVarString* line = String(index)) {
        line->Repaint(true);
        // A control that already has focus is not focused again, which avoids an extra FocusIn
        // going back through StringEnter.
        if (!line->Variable() || !line->Variable()->hasFocus())
            line->FocusControl();
        ScrollBox()->ensureWidgetVisible(line, 0, 0);
    }
}

void TVarList::LineEntered(int index) {
    // Ignored before the page is entered, while a phone read is pending, or when the line is
    // already current.
    if (!entered_ || busy_ || index == model_.Current())
        return;
    SelectLine(index);
    RememberCurrent(index);
}

void TVarList::MoveTo(int index, bool towardsTop) {
    if (!model_.Selectable(index))
        return;
    // Focusing first can already select the line through FocusIn and LineEntered. The check below
    // then covers the case where LineEntered refused, for example while busy.
    if (TVarString* line = String(index))
        line->FocusControl();
    if (index != model_.Current()) {
        SelectLine(index);
        RememberCurrent(index);
    }
    towardsTop ? AlignTop() : AlignBottom();
}

int TVarList::PageLines(int index) const {
    const TVarString* line = String(index);
    // Falls back to 25 pixels without a line, and heights are floored at 1. For example, a
    // 400-pixel viewport with 26-pixel lines gives 15 lines; the result is always at least 1.
    const int height = line ? std::max(1, line->height()) : 25;
    return std::max(1, ScrollBox()->viewport()->height() / height);
}

void TVarList::AlignTop() {
    if (model_.Current() == model_.First())
        ScrollBox()->verticalScrollBar()->setValue(0);
}

void TVarList::AlignBottom() {
    AlignTop();
    // When the current line is one of the last two, scrolls to the content height minus 20; the
    // scroll bar clamps that to its maximum.
    if (model_.Current() >= model_.Count() - 2 && content_)
        ScrollBox()->verticalScrollBar()->setValue(content_->height() - 20);
}

void TVarList::SetChanged(bool changed) {
    TMyTabControl::SetChanged(changed);
    model_.SetPageChanged(changed);
    if (changed)
        return;
    // false comes after a save: CommitAll makes every shown value the stored value, and the
    // repaint clears the changed colour.
    model_.CommitAll();
    for (TVarString* line : std::as_const(lines_))
        line->Repaint(line->Index() == model_.Current());
}

void TVarList::Entering() {
    entered_ = true;
    // Restores the position saved in Leaving or read in ReadVars.
    ScrollBox()->verticalScrollBar()->setValue(savedScroll_);
    if (TVarString* line = String(model_.Current())) {
        line->Repaint(true);
        line->FocusControl();
    }
}

void TVarList::Leaving() {
    entered_ = false;
    savedScroll_ = ScrollBox()->verticalScrollBar()->value();
}

QList<QAction*> TVarList::ToolbarActions() const {
    // The lent commands come first and the phone's command last.
    QList<QAction*> shown = commands_;
    if (phoneAction_)
        shown << phoneAction_;
    return shown;
}

QList<QMenu*> TVarList::ToolMenus() const {
    return menu_ ? QList<QMenu*>{menu_} : QList<QMenu*>{};
}

// The import from the phone's ROM waits for the link.
void TVarList::LinkStateChanged(bool connected) {
    if (!phoneAction_)
        return;
    phoneAction_->setEnabled(connected);
    phoneAction_->setToolTip(connected
                                 ? QStringLiteral("Импортировать предустановленные переменные из "
                                                  "ПЗУ телефона (при наличии соединения)")
                                 : QStringLiteral("Импорт данных из ПЗУ телефона при наличии "
                                                  "соединения"));
    phoneAction_->setStatusTip(phoneAction_->toolTip());
}

bool TVarList::Queue(const link::CommandRecord& record) {
    // Returns false without a link or while it is down; otherwise the link's own result.
    if (!link_ || !link_->connected.load())
        return false;
    return link_->AppendCommand(record);
}

void TVarList::UpdateVars() {
    if (!link_ || !link_->connected.load())
        return;
    // If a read is already queued, no second one is added and busy_ is left as it is.
    if (pages::VarListModel::ReadWaiting(link_->Records()))
        return;
    // busy_ blocks LineEntered and the phone writes in sendWrites until CommandReply clears it.
    busy_ = true;
    // The link's feature level selects which read commands the model produces.
    for (const link::CommandRecord& read : model_.ReadCommands(link_->featureLevel.load()))
        link_->AppendCommand(read);
    link_->Wake();
}

void TVarList::Inform(const QString& title, const QString& text) {
    if (inform_)
        inform_(title, text);
    else
        QMessageBox::information(ScrollBox(), title, text);
}

void TVarList::RunButton(bool function, int tag, QWidget* parent) {
    const QMap<int, ButtonHandler>& handlers = function ? functionButtons_ : lineEditors_;
    // A registered, non-empty handler takes precedence over the built-in message.
    if (const auto it = handlers.find(tag); it != handlers.end() && *it) {
        (*it)(*this, parent);
        return;
    }
    QString window;
    if (function && tag == 1)
        window = QStringLiteral("Выбор набора мелодий проекта");
    else if (!function && tag == 1)
        window = QStringLiteral("Редактор служебной области записной книжки");
    else if (!function && tag == 2)
        window = QStringLiteral("Редактор будильников");
    if (window.isEmpty())
        return; // the description gives the button no action
    Inform(QStringLiteral(" Внимание"),
           window + QStringLiteral(" в этой версии программы недоступен."));
}

void TVarList::PlayMelody(int index) {
    if (index < 0 || index >= model_.Count())
        return;
    // Without a play function the user is told that playing is not available.
    if (!preview_.play) {
        Inform(QStringLiteral(" Внимание"),
               QStringLiteral("Прослушивание мелодий на компьютере в этой версии программы "
                              "недоступно."));
        return;
    }
    // The line's checked value text is used as the melody key.
    const QString key = model_.Line(index).check.valueText;
    if (key.isEmpty()) {
        Inform(QStringLiteral(" Внимание"), QStringLiteral("Мелодия не выбрана."));
        return;
    }
    // An empty answer means the melody plays.
    const QString why = preview_.play(key);
    if (!why.isEmpty())
        Inform(QStringLiteral(" Внимание"), why);
}

void TVarList::StopMelody() {
    if (preview_.stop)
        preview_.stop();
}

void TVarList::ImportFromPhone() {
    // An injected confirmation replaces the question box.
    const bool ok =
        confirmImport_
            ? confirmImport_()
            : QMessageBox::question(ScrollBox(), QStringLiteral("Импорт данных из телефона"),
                                    QStringLiteral("Импортировать значения предустановленных "
                                                   "переменных из ПЗУ телефона?"),
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    if (!ok)
        return;
    // A busy cursor is set only while the link is up and none is set yet.
    if (link_ && link_->connected.load() && !QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::BusyCursor);
    UpdateVars();
}

void TVarList::CommandReply(const QByteArray& buffer) {
    // The outcome lists the filled line indexes, a no-room flag, and any continuation command.
    const pages::VarListModel::ReplyOutcome out = model_.CommandReply(buffer, false, 0, false);
    for (int index : out.filled)
        if (TVarString* line = String(index)) {
            line->ShowValue(model_.Line(index).shown);
            line->Repaint(index == model_.Current());
        }
    if (out.noRoom)
        QMessageBox::warning(ScrollBox(), QStringLiteral(" Внимание"),
                             QStringLiteral("Нет свободного места в ОЗУ телефона"));
    ReplyHandled();
    // Pops every stacked override cursor, including several pushed by Open and PressUpdate.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Only at feature level 0 is a continuation queued as a follow-up command with a one-byte
    // parameter, and the busy cursor is set again.
    if (out.continuation > 0 && link_ && link_->connected.load() &&
        link_->featureLevel.load() == 0) {
        link::CommandRecord next;
        next.name = link::kNamePhoneSettingsTool;
        next.command = out.continuationCommand;
        next.parameters = QByteArray(1, '\x01');
        link_->AppendCommand(next);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    busy_ = false;
}

bool TVarList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ScrollBox()->viewport() && event->type() == QEvent::Wheel) {
        // Closes an open combo list so it does not stay open while the content scrolls away
        // beneath it.
        if (auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget()))
            combo->hidePopup();
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = ScrollBox()->verticalScrollBar();
        // Dividing by 5 turns one wheel notch (120) into 24 pixels, and a positive delta scrolls
        // up. The position is stored immediately.
        bar->setValue(bar->value() - wheel->angleDelta().y() / 5);
        writePageScrollPosition(ini_, bar->value());
        // Returning true consumes the event, so the viewport does not scroll a second time.
        return true;
    }
    return TMyTabControl::eventFilter(watched, event);
}

} // namespace telmira
