/*
 * Shows the phone's alarm list, or the service-area cells, in a tree list and turns the user's
 * clicks and keys into calls on the phone::AlarmList model. Each change and each request comes
 * back from the model as a link::CommandRecord that queue() appends to the shared link. The
 * phone's answers arrive through CommandReply, which redraws rows and may queue the next request.
 * An edit runs through one editor widget laid over a cell: StartEdit creates it and FinishEdit
 * reads its value and commits it. While an edit is open, editor_ and editRow_ hold it, and any
 * step that rebuilds or clears the rows finishes the edit first. busyCursor_ records whether this
 * window holds an override cursor, so that each set cursor is taken back once.
 */
#include "gui/phone/alarmeditor.h"

#include "frame/settings.h"
#include "frame/zelsettings.h"
#include "gui/phone/alarmpictures.h"
#include "link/linkshared.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace telmira {
namespace {

using phone::AlarmList;

// Widths of the first eight columns. The ninth column, the number to dial, gets none because the
// header stretches its last section.
const int kAlarmWidths[] = {70, 50, 100, 60, 65, 60, 70, 130};

// Nine captions: column 0 shows the row's caption, and columns 1 onward show the row's cells
// shifted by one (see showRow).
QStringList alarmHeaders() {
    return {QStringLiteral("Будильник"),       QStringLiteral("Время"),
            QStringLiteral("Режим"),           QStringLiteral("Точка"),
            QStringLiteral("Дремать"),         QStringLiteral("Мелодия"),
            QStringLiteral("Громкость"),       QStringLiteral("Дни недели"),
            QStringLiteral("Номер для набора")};
}

// A current value that is not among the choices gives indexOf -1, which max turns into 0. For
// example, choices {"Да","Нет"} with current "" selects "Да".
QComboBox* choiceBox(const QStringList& choices, const QString& current, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItems(choices);
    box->setCurrentIndex(std::max<int>(0, static_cast<int>(choices.indexOf(current))));
    return box;
}

// The hint serves as both the tooltip and the accessible name, so screen readers announce the same
// text users see on hover.
QToolButton* toolButton(const QString& text, const QString& hint, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

// The box is not modal: open() returns at once and the box deletes itself when closed, so the
// caller goes on (FinishEdit still moves focus back to the list).
void message(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral(" Внимание"), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

// ini_ is declared before model_, so the reminder callback handed to model_ finds it already
// bound.
TAlarmEditor::TAlarmEditor(int name, SettingsFile& ini, link::LinkShared* link, QWidget* parent)
    : QDialog(parent), ini_(ini), link_(link),
      model_(name, readAlarmReminders(ini),
             [this](const QString& text) { return appendAlarmReminder(ini_, text); }) {
    setWindowTitle(QStringLiteral(" Редактор будильников"));
    setAccessibleName(QStringLiteral("Редактор будильников"));
    resize(810, 500);

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    add_ =
        toolButton(QStringLiteral("Добавить"), QStringLiteral("Добавить будильник в список"), this);
    add_->setIcon(QIcon(AlarmBellPixmap(16, true, devicePixelRatioF())));
    delete_ =
        toolButton(QStringLiteral("Удалить"), QStringLiteral("Удалить будильник из списка"), this);
    delete_->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    play_ = toolButton(QStringLiteral("Играть"),
                       QStringLiteral("Играть выбранную мелодию в телефоне"), this);
    play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    stop_ = toolButton(QStringLiteral("Стоп"), QStringLiteral("Остановить мелодию"), this);
    stop_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    for (QToolButton* b : {add_, delete_, play_, stop_})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);

    list_ = new QTreeWidget(this);
    list_->setAccessibleName(QStringLiteral("Список будильников"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHeaderLabels(alarmHeaders());
    // The designed widths; the weekdays column widened where this screen's font needs more for
    // the seven days.
    const QFontMetrics metrics = list_->fontMetrics();
    // Eight fixed widths, one per entry of kAlarmWidths.
    for (int i = 0; i < 8; ++i)
        list_->setColumnWidth(i, kAlarmWidths[i]);
    // The days column only grows, to the width of the weekday text for 0 plus 16 pixels of margin;
    // it is never narrowed below its designed width.
    list_->setColumnWidth(phone::kColumnDays,
                          std::max(list_->columnWidth(phone::kColumnDays),
                                   metrics.horizontalAdvance(phone::weekdayText(0)) + 16));
    list_->header()->setStretchLastSection(true);
    // The filter lets Enter on the list open an editor on column 1 before the tree view handles
    // the key.
    list_->installEventFilter(this);
    layout->addWidget(list_);

    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    // Without this, the close button could become the dialog's default and Enter would close the
    // window instead of starting or ending an edit.
    close->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    layout->addLayout(bottom);

    connect(add_, &QToolButton::clicked, this, &TAlarmEditor::addAlarm);
    connect(delete_, &QToolButton::clicked, this, &TAlarmEditor::deleteAlarm);
    connect(play_, &QToolButton::clicked, this, &TAlarmEditor::playMelody);
    connect(stop_, &QToolButton::clicked, this, &TAlarmEditor::stopMelody);
    // reject goes through done(), which commits an open edit and gives back the busy cursor.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &TAlarmEditor::cellDoubleClicked);
}

TAlarmEditor::~TAlarmEditor() {
    // The override cursor is application-wide, so a window closed during a read must not leave it
    // set.
    restoreCursor();
}

// Switches to the service-area mode: the alarm buttons are hidden, only two columns are labelled,
// and refill rebuilds the rows from the model's new cells.
void TAlarmEditor::SetServiceArea(const QString& caption, const QStringList& cellCaptions) {
    model_.SetServiceArea(cellCaptions);
    setWindowTitle(caption);
    setAccessibleName(caption.trimmed());
    for (QToolButton* b : {add_, delete_, play_, stop_})
        b->hide();
    list_->setAccessibleName(QStringLiteral("Ячейки служебной области"));
    list_->setHeaderLabels({QStringLiteral("Название ячейки"), QStringLiteral("Значение")});
    list_->setColumnWidth(0, 325);
    resize(505, 500);
    refill();
}

bool TAlarmEditor::connected() const {
    // A null link counts as never connected, and its feature level as 0.
    return link_ && link_->connected.load();
}

int TAlarmEditor::featureLevel() const {
    return link_ ? link_->featureLevel.load() : 0;
}

void TAlarmEditor::queue(const link::CommandRecord& record) {
    if (link_)
        link_->AppendCommand(record);
}

// Does nothing without a connection. The check on busyCursor_ keeps a repeated Start from stacking
// a second override cursor that one restore would not undo.
void TAlarmEditor::Start() {
    if (!connected())
        return;
    queue(model_.OpenCommand(featureLevel()));
    if (!busyCursor_) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busyCursor_ = true;
    }
}

void TAlarmEditor::restoreCursor() {
    if (busyCursor_) {
        QApplication::restoreOverrideCursor();
        busyCursor_ = false;
    }
}

void TAlarmEditor::LinkStateChanged(bool isConnected) {
    // Only the alarm mode follows the link. When the link drops, an open edit is committed first
    // (the model sees connected() false), then the rows are cleared.
    if (model_.mode() != AlarmList::Mode::Alarms)
        return;
    if (isConnected) {
        Start();
        return;
    }
    if (editor_)
        FinishEdit();
    model_.Clear();
    refill();
}

void TAlarmEditor::CommandReply(const QByteArray& buffer) {
    // Each reply ends the wait. When alarms were added, refill clears the list, so the current
    // alarm is selected again by its number rather than by its row.
    const AlarmList::ReplyOutcome out = model_.CommandReply(buffer, connected(), featureLevel());
    restoreCursor();
    if (out.alarmsAdded)
        refill(currentRow() >= 0 ? model_.Rows().value(currentRow()).number : -1);
    // Rows whose cells the reply filled are redrawn in place, without rebuilding the list.
    for (int row : out.cellsFilled)
        if (QTreeWidgetItem* item = list_->topLevelItem(row))
            showRow(item, row);
    if (out.noRoom)
        message(this, QStringLiteral("Нет свободного места в ОЗУ телефона"));
    // A follow-up request sets the busy cursor again; restoreCursor has just cleared the flag, so
    // this does not stack.
    if (out.next) {
        queue(*out.next);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busyCursor_ = true;
    }
}

int TAlarmEditor::currentRow() const {
    QTreeWidgetItem* item = list_->currentItem();
    // -1 when no row is current.
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

void TAlarmEditor::showRow(QTreeWidgetItem* item, int row) {
    // The bell icon is drawn filled when the row's picture is nonzero, and only in the alarm mode;
    // service-area rows show no icon.
    const phone::AlarmRow& r = model_.Rows()[row];
    item->setText(0, model_.Caption(row));
    for (int c = 0; c < r.cells.size(); ++c)
        item->setText(c + 1, r.cells[c]);
    if (model_.mode() == AlarmList::Mode::Alarms)
        item->setIcon(0, QIcon(AlarmBellPixmap(16, r.picture != 0, devicePixelRatioF())));
}

// Rebuilds the rows; `selectNumber` names the alarm (or, in the service-area mode, the row)
// to select.
void TAlarmEditor::refill(int selectNumber) {
    // selectNumber is compared with AlarmRow::number, not with a row index; when no row carries
    // it, nothing is selected.
    list_->clear();
    QTreeWidgetItem* selected = nullptr;
    for (int row = 0; row < model_.Rows().size(); ++row) {
        auto* item = new QTreeWidgetItem(list_);
        showRow(item, row);
        if (model_.Rows()[row].number == selectNumber)
            selected = item;
    }
    if (selected) {
        list_->setCurrentItem(selected);
        list_->scrollToItem(selected);
    }
}

QWidget* TAlarmEditor::makeEditor(int row, int column) {
    const phone::AlarmRow& r = model_.Rows()[row];
    // Editors are children of the viewport so that they scroll with it and can be placed in
    // viewport coordinates over the cell.
    QWidget* parent = list_->viewport();
    // In the service-area mode every row edits its single value in a plain line edit, selected
    // whole so that typing replaces it.
    if (model_.mode() == AlarmList::Mode::ServiceArea) {
        auto* edit = new QLineEdit(r.cells.value(0), parent);
        edit->selectAll();
        return edit;
    }
    const QString cell = r.cell(column);
    switch (column) {
    case phone::kColumnTime: {
        auto* edit = new QLineEdit(parent);
        // Two digits, a colon and two digits; unfilled places show as '_'.
        edit->setInputMask(QStringLiteral("99:99;_"));
        edit->setText(cell);
        return edit;
    }
    case phone::kColumnMode: {
        QComboBox* box = choiceBox(phone::alarmModeNames(), cell, parent);
        QTreeWidgetItem* item = list_->topLevelItem(row);
        // The bell icon follows the chosen mode while the box is still open, before the edit is
        // committed.
        connect(box, &QComboBox::currentIndexChanged, this, [this, item](int index) {
            item->setIcon(0, QIcon(AlarmBellPixmap(16, index > 0, devicePixelRatioF())));
        });
        return box;
    }
    case phone::kColumnDot:
    case phone::kColumnSnooze:
        return choiceBox(phone::yesNoNames(), cell, parent);
    case phone::kColumnMelody: {
        auto* spin = new QSpinBox(parent);
        // Melody numbers are bounded by kHighestMelody, from 0.
        spin->setRange(0, phone::kHighestMelody);
        spin->setValue(cell.toInt());
        return spin;
    }
    case phone::kColumnVolume:
        return choiceBox(phone::volumeNames(), cell, parent);
    case phone::kColumnDays: {
        // Item 0 is a bold, non-checkable caption; items 1 to 7 are the weekdays. In the cell text
        // a word "__" marks a day that stays unchecked.
        auto* days = new QListWidget(parent);
        auto* header = new QListWidgetItem(QStringLiteral("Выберите дни недели"), days);
        header->setFlags(Qt::ItemIsEnabled);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        const QStringList words = cell.split(u' ', Qt::SkipEmptyParts);
        for (int day = 0; day < 7; ++day) {
            auto* item = new QListWidgetItem(phone::weekdayNames()[day], days);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            item->setCheckState(words.value(day) == QStringLiteral("__") ? Qt::Unchecked
                                                                         : Qt::Checked);
        }
        // Row 1 is the first weekday, just past the caption.
        days->setCurrentRow(1);
        return days;
    }
    case phone::kColumnNumber: {
        // The box is editable so a new number can be typed. NoInsert keeps typed text out of the
        // list, and setEditText shows the cell even when it matches no stored reminder.
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(model_.Reminders());
        box->setCurrentIndex(static_cast<int>(model_.Reminders().indexOf(cell)));
        box->setEditText(cell);
        return box;
    }
    default:
        return nullptr;
    }
}

// Reads the value according to the editor's widget type. The days list skips its caption (item day
// + 1) and turns the seven checks back into the cell's text form.
QString TAlarmEditor::editorValue() const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor_.data()))
        return edit->text();
    if (auto* box = qobject_cast<QComboBox*>(editor_.data()))
        return box->currentText();
    if (auto* spin = qobject_cast<QSpinBox*>(editor_.data()))
        return QString::number(spin->value());
    if (auto* days = qobject_cast<QListWidget*>(editor_.data())) {
        QList<bool> ringing;
        for (int day = 0; day < 7; ++day)
            ringing << (days->item(day + 1)->checkState() == Qt::Checked);
        return phone::weekdayTextOfChecks(ringing);
    }
    return QString();
}

void TAlarmEditor::StartEdit(int row, int column) {
    if (editor_)
        FinishEdit();
    // Columns 1 to kAlarmCells are editable in the alarm mode; only column 1 is editable in the
    // service-area mode. Column 0 never opens an editor.
    if (row < 0 || row >= model_.Rows().size() || column < 1 ||
        column > (model_.mode() == AlarmList::Mode::Alarms ? phone::kAlarmCells : 1))
        return;
    if (!connected()) {
        message(this, QStringLiteral("Отсутствует связь с телефоном"));
        return;
    }
    QWidget* editor = makeEditor(row, column);
    if (!editor)
        return;
    QTreeWidgetItem* item = list_->topLevelItem(row);
    list_->setCurrentItem(item);
    list_->scrollToItem(item);
    const QRect cell = list_->visualItemRect(item);
    const int x = list_->header()->sectionViewportPosition(column);
    // The editor overlaps the row by 2 pixels above and below. The days list needs eight lines
    // (caption plus seven days): with a 20-pixel row, 8 × 22 + 6 = 182, capped at the viewport
    // height.
    int height = cell.height() + 4;
    if (column == phone::kColumnDays && model_.mode() == AlarmList::Mode::Alarms)
        height = std::min(8 * (cell.height() + 2) + 6, list_->viewport()->height());
    int y = cell.top() - 2;
    // An editor that would run past the bottom of the viewport moves up to fit, but no higher than
    // its top edge.
    if (y + height > list_->viewport()->height())
        y = std::max(0, list_->viewport()->height() - height);
    int width = list_->columnWidth(column);
    if (auto* days = qobject_cast<QListWidget*>(editor)) {
        days->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The days list widens to its widest entry plus frames and 8 pixels, since its horizontal
        // scroll bar is off.
        width = std::max(width, days->sizeHintForColumn(0) + 2 * days->frameWidth() + 8);
    }
    editor->setGeometry(x, y, width, height);
    editor->setAccessibleName(list_->headerItem()->text(column));
    editor_ = editor;
    // The alarm's number is kept, not the row, because a reply can reorder the rows before the
    // edit ends.
    editRow_ = model_.Rows()[row].number;
    editColumn_ = column;
    // The starting value lets Escape in the service-area mode put the text back.
    editStartText_ = editorValue();
    editor->installEventFilter(this);
    // Child widgets, such as a spin box's or combo box's inner line edit, also need the filter so
    // that their keys and focus losses reach eventFilter.
    for (QWidget* child : editor->findChildren<QWidget*>())
        child->installEventFilter(this);
    editor->show();
    editor->setFocus();
}

void TAlarmEditor::FinishEdit() {
    // finishing_ stops re-entry: hiding the editor, showing a message or moving focus can bring
    // FocusOut or key events back here.
    if (!editor_ || finishing_)
        return;
    finishing_ = true;
    const QString value = editorValue();
    const int number = editRow_;
    const int column = editColumn_;
    QWidget* editor = editor_;
    // editor_ is cleared before hide() so that the deferred focus-out check finds no editor left
    // to finish.
    editor_ = nullptr;
    editRow_ = editColumn_ = -1;
    editor->hide();
    // deleteLater, because this can run inside the editor's own event handling.
    editor->deleteLater();
    // The edited row is found again by its alarm (rows move when a reply sorts them in).
    int row = -1;
    for (int i = 0; i < model_.Rows().size(); ++i)
        if (model_.Rows()[i].number == number)
            row = i;
    // When the edited alarm is no longer in the list, its value is dropped.
    if (row >= 0)
        commit(row, column, value);
    list_->setFocus();
    finishing_ = false;
}

void TAlarmEditor::commit(int row, int column, const QString& value) {
    // The model returns the records to send and an error text; the row is redrawn either way, so
    // it shows whatever value the model kept.
    const AlarmList::CommitOutcome out = model_.Commit(row, column, value, connected());
    for (const link::CommandRecord& record : out.commands)
        queue(record);
    if (QTreeWidgetItem* item = list_->topLevelItem(row))
        showRow(item, row);
    if (!out.error.isEmpty())
        message(this, out.error);
}

void TAlarmEditor::cellDoubleClicked(QTreeWidgetItem* item, int column) {
    const int row = list_->indexOfTopLevelItem(item);
    // A double click on the caption toggles the mode: picture 0 commits mode name 1, and any other
    // picture commits mode name 0.
    if (column == 0) {
        if (model_.mode() == AlarmList::Mode::Alarms && connected()) {
            commit(row, phone::kColumnMode,
                   phone::alarmModeNames()[model_.Rows()[row].picture == 0 ? 1 : 0]);
        }
        return;
    }
    StartEdit(row, column);
}

void TAlarmEditor::addAlarm() {
    const int row = model_.AddAlarm();
    // A negative row means the model added nothing.
    if (row < 0)
        return;
    refill(model_.Rows()[row].number);
}

void TAlarmEditor::deleteAlarm() {
    const int row = currentRow();
    if (row < 0)
        return;
    // The open edit is committed while its row still exists in the model.
    if (editor_)
        FinishEdit();
    int select = -1;
    if (const std::optional<link::CommandRecord> record = model_.Delete(row, connected(), &select))
        queue(*record);
    // The model reports which row to select next; -1 leaves no selection.
    refill(select >= 0 ? model_.Rows()[select].number : -1);
}

void TAlarmEditor::playMelody() {
    if (!connected())
        return;
    // currentRow() may be -1; the model then returns no record.
    if (const std::optional<link::CommandRecord> record = model_.PlayCommand(currentRow()))
        queue(*record);
}

void TAlarmEditor::stopMelody() {
    if (connected())
        queue(AlarmList::StopCommand());
}

bool TAlarmEditor::eventFilter(QObject* watched, QEvent* event) {
    // Enter on the list opens column 1 of the current row. Other keys pass on to the tree view.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            StartEdit(currentRow(), 1);
            return true;
        }
        return false;
    }
    // Events not aimed at the open editor or its children go on unfiltered.
    if (!editor_ || !(watched == editor_ || editor_->isAncestorOf(qobject_cast<QWidget*>(watched))))
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Down also commits line and spin edits; combo boxes and the days list keep Down for
        // moving among their entries.
        const bool plain =
            qobject_cast<QLineEdit*>(editor_.data()) || qobject_cast<QSpinBox*>(editor_.data());
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            (key->key() == Qt::Key_Down && plain)) {
            FinishEdit();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // In the service-area mode the edit box first takes its text back.
            if (model_.mode() == AlarmList::Mode::ServiceArea)
                if (auto* edit = qobject_cast<QLineEdit*>(editor_.data()))
                    edit->setText(editStartText_);
            FinishEdit();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // Leaving the editor commits it; focus moving inside it (a spin box's line) does not.
        QTimer::singleShot(0, this, [this] {
            QWidget* focus = QApplication::focusWidget();
            // Focus inside a popup window, such as a drop-down list, keeps the edit open.
            const bool popup = focus && focus->window()->windowType() == Qt::Popup;
            if (editor_ && focus != editor_ && !editor_->isAncestorOf(focus) && !popup)
                FinishEdit();
        });
    }
    return QDialog::eventFilter(watched, event);
}

void TAlarmEditor::keyPressEvent(QKeyEvent* event) {
    // Enter opens an editor when none is open and commits the open one otherwise.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (editor_)
            FinishEdit();
        else
            StartEdit(currentRow(), 1);
        return;
    }
    // Escape while editing commits the edit rather than closing the dialog. With no editor open,
    // Escape reaches QDialog, which rejects the dialog.
    if (event->key() == Qt::Key_Escape && editor_) {
        FinishEdit();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAlarmEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window is centred over its owner's window on its first showing only; later showings keep
    // the position the user left.
    if (firstActivation_) {
        firstActivation_ = false;
        if (QWidget* owner = parentWidget())
            move(owner->window()->geometry().center() - rect().center());
    }
}

void TAlarmEditor::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The list's viewport is repainted when the window becomes active, except while an editor lies
    // over it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !editor_)
        list_->viewport()->update();
}

void TAlarmEditor::done(int result) {
    // Every way of closing ends here: an open edit is committed and the busy cursor is given back
    // before the dialog closes.
    if (editor_)
        FinishEdit();
    restoreCursor();
    QDialog::done(result);
}

} // namespace telmira
