/*
 * Builds the phone-book tab: a row with the search box, the filter combo and the record count
 * above a grid of contacts read through the data module. Each command is one QAction kept in
 * actions_ and shared by the tab's menu, the toolbar (when it has a short caption) and the grid's
 * popup menu, and it is found again by its menu caption. Reopen is the one path that re-runs the
 * query with the current pattern, search form and marked-only flag, restores the current row and
 * refreshes the count and the enabled commands. Search, the filter, the contact card, imports and
 * a two-second poll of the phone book's generation all end in Reopen, and keys typed in the grid
 * feed the search box.
 */
#include "gui/contacts/notebook.h"

#include "contacts/contactsearch.h"
#include "contacts/datamodule.h"
#include "contacts/numbers.h"
#include "contacts/recordgridmodel.h"
#include "frame/windowrules.h"
#include "gui/contacts/dbctrlgrid.h"
#include "gui/contacts/transferwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace telmira::contacts {
namespace {

// Wide enough for "+380(44) 1234-567-89-01" in the grid's font: numbers are never cut.
constexpr int kColumnWidth = 240;
// Two fixed lines (name and nickname) plus the five number lines NoteBookLayoutStrings builds;
// Search sets a select on each of them.
constexpr int kGridLines = 7;

// The commands: the menu's caption, the hint (its part before "|" is the tool tip) and the
// toolbar's short caption (none: the command stays in the menu).
struct CommandText {
    const char* caption;
    const char* hint;
    const char* shortCaption;
};
// Action() finds commands by caption, so every caption must be unique, and changing one here
// changes the lookup key everywhere.
const CommandText kNewContact{"Создать новый контакт", "Создать новый контакт|", "Новый"};
const CommandText kEdit{"Изменить", "Редактировать текущий контакт|", "Изменить"};
const CommandText kDelete{"Удалить контакт", "Удалить текущий контакт|", "Удалить"};
// The leading space in this hint is dropped by the trimmed() call when the tool tip is set.
const CommandText kDialMain{
    "Набрать основной номер",
    " Набрать текущий основной номер контакта через связь с телефоном в линию|", "Набрать"};
const CommandText kExportPhone{"Экспорт записной книжки в телефон",
                               "Экспортировать контакты в телефон|", "В телефон"};
const CommandText kImportPhone{"Импорт записной книжки из телефона",
                               "Импортировать контакты из телефона|", "Из телефона"};
// No short caption, so both vCard commands go only into the menu and never into toolbar_.
const CommandText kExportVCard{"Экспорт записной книжки в файл vCard...",
                               "Экспортировать контакты в файл vCard|", nullptr};
const CommandText kImportVCard{"Импорт записной книжки из файла vCard...",
                               "Импортировать контакты из файла vCard|", nullptr};

} // namespace

// Each string lays out one grid line; each line starts with an empty Select=, which Search later
// replaces per line.
QStringList NoteBookLayoutStrings() {
    QStringList lines = {
        QStringLiteral("Name=Имя; Bold=TRUE; Shift=3; Color=$FF00000F; SelColor=$C0C0C0; "
                       "CheckedColor=$C0E1EB; CheckedFieldName=ImportToPhone; Select=;"),
        QStringLiteral("Name=Ник; Underline=TRUE; Select=;")};
    // n runs from 1 to 5, giving Phone1Full with Phone1Label up to Phone5Full with Phone5Label,
    // the same field names BuildPopupMenu reads; with the two lines above that makes seven,
    // matching kGridLines.
    for (int n = 1; n <= 5; ++n)
        lines << QStringLiteral("Name=Phone%1Full; Label=Phone%1Label; Select=;").arg(n);
    return lines;
}

TMyNoteBook::TMyNoteBook(TDataModule1& db, NoteBookServices services, QObject* parent)
    : TMyTabControl(QStringLiteral("NoteBook"), parent), db_(db), services_(std::move(services)) {
    // One action per command: the menu and the toolbar share it.
    menu_ = new QMenu(QStringLiteral("Записная книжка"));
    menu_->setObjectName(QStringLiteral("NoteBookMenu"));
    // Every action is owned by the tab and always lands in actions_ and the menu; only commands
    // with a short caption also join toolbar_, in the order they are added here.
    auto add = [this](const CommandText& text, auto slot) {
        auto* action = new QAction(QString::fromUtf8(text.caption), this);
        action->setToolTip(shortHint(QString::fromUtf8(text.hint)).trimmed());
        action->setStatusTip(action->toolTip());
        if (text.shortCaption) {
            action->setIconText(QString::fromUtf8(text.shortCaption));
            toolbar_ << action;
        }
        connect(action, &QAction::triggered, this, slot);
        actions_ << action;
        menu_->addAction(action);
        return action;
    };
    add(kNewContact, [this] { NewContact(); });
    add(kEdit, [this] { EditContact(); });
    add(kDelete, [this] { DeleteContact(); });
    menu_->addSeparator();
    add(kDialMain, [this] { DialNumber(-1); });
    menu_->addSeparator();
    add(kExportPhone, [this] { runTransfer(services_.exportToPhone, false); });
    add(kImportPhone, [this] { runTransfer(services_.importFromPhone, true); });
    menu_->addSeparator();
    add(kExportVCard, [this] { runTransfer(services_.exportToVCard, false); });
    add(kImportVCard, [this] { runTransfer(services_.importFromVCard, true); });
    // buildPage creates grid_ and model_, so it must run before the Reopen below, which reads
    // both.
    ScrollBox()->setWidget(buildPage());
    ScrollBox()->setWidgetResizable(true);
    // If startContactId is 0 or no longer found, Reopen falls back to the grid's old row clamped
    // into range.
    Reopen(services_.startContactId);
    // Contacts another program writes into the file show without a click.
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] {
        // Not under a dialog: the grid does not move while the user edits or reads a message.
        if (QApplication::activeModalWidget())
            return;
        // A negative generation never triggers a reload; any other value that differs from the one
        // recorded at the last Reopen re-runs the query and keeps the current contact.
        const qint64 generation = db_.NoteBookGeneration();
        if (generation >= 0 && generation != shownGeneration_)
            Reopen(CurrentId());
    });
    watch->start(2000);
}

TMyNoteBook::~TMyNoteBook() {
    delete menu_;
}

// The search box takes the spare width of the top row and the grid the spare height of the page.
QWidget* TMyNoteBook::buildPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("Искать: "));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("NoteBookSearch"));
    search_->setAccessibleName(QStringLiteral("Искать"));
    searchLabel->setBuddy(search_);
    auto* filterLabel = new QLabel(QStringLiteral("Фильтр: "));
    filter_ = new QComboBox;
    // Index 0 shows all contacts and index 1 only the marked ones; SetFilter and the activated
    // handler below depend on this order.
    filter_->addItems({QStringLiteral("Показывать все"), QStringLiteral("Показывать отмеченные")});
    filter_->setToolTip(QStringLiteral(
        "Показывать все контакты или только отмеченные как \"Отправлять в телефон\""));
    filter_->setAccessibleName(QStringLiteral("Фильтр"));
    filterLabel->setBuddy(filter_);
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("NoteBookCount"));
    bar->addWidget(searchLabel);
    bar->addWidget(search_, 1);
    bar->addSpacing(12);
    bar->addWidget(filterLabel);
    bar->addWidget(filter_);
    bar->addSpacing(12);
    bar->addWidget(count_);
    layout->addLayout(bar);

    grid_ = new TDBCtrlGrid(NoteBookLayoutStrings());
    grid_->setObjectName(QStringLiteral("NoteBookGrid"));
    grid_->setAccessibleName(QStringLiteral("Записная книжка"));
    grid_->SetMinColumnWidth(kColumnWidth);
    grid_->SetSelectedColor(GridColor::fromValue(0xC0C0C0));
    model_ = new TRecordGridModel(this);
    grid_->SetModel(model_);
    // Key presses in the grid pass through eventFilter first, which turns typing into search text.
    grid_->installEventFilter(this);
    layout->addWidget(grid_, 1);

    connect(search_, &QLineEdit::textChanged, this, &TMyNoteBook::Search);
    // activated fires only on a user's choice, not on setCurrentIndex, so SetFilter syncing the
    // combo does not call itself again.
    connect(filter_, &QComboBox::activated, this, [this](int index) { SetFilter(index == 1); });
    connect(grid_, &TDBCtrlGrid::DoubleClicked, this, [this](int) { EditContact(); });
    connect(grid_, &TDBCtrlGrid::SelectionMoved, this, [this](int) {
        if (services_.currentContactChanged)
            services_.currentContactChanged(CurrentId());
    });
    connect(grid_, &TDBCtrlGrid::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint& pos, int) {
                // No popup on an empty grid, since BuildPopupMenu reads the current row's record.
                if (button != Qt::RightButton || Count() == 0)
                    return;
                QMenu* menu = BuildPopupMenu();
                // popup() returns at once, so the menu deletes itself when it closes rather than
                // being freed here.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(grid_->viewport()->mapToGlobal(pos));
            });
    return page;
}

// A linear scan by the action's text; nullptr for an unknown caption. The callers pass captions
// from the CommandText constants, all of which add() registered.
QAction* TMyNoteBook::Action(const QString& text) const {
    for (QAction* a : actions_)
        if (a->text() == text)
            return a;
    return nullptr;
}

QList<QAction*> TMyNoteBook::ToolbarActions() const {
    return toolbar_;
}

QList<QMenu*> TMyNoteBook::ToolMenus() const {
    return {menu_};
}

// Dialling and the phone transfers are enabled again or disabled as soon as the link changes.
void TMyNoteBook::LinkStateChanged(bool connected) {
    connected_ = connected;
    updateActions();
}

// The commands that talk to the phone (dialling, the transfers) work only while the link is up.
void TMyNoteBook::updateActions() {
    // Edit, delete and dial need a record; the phone transfers need the link and their service;
    // the vCard ones only their service. With three records and the link down: edit and delete on,
    // dialling and both phone transfers off, vCard on when provided.
    const bool records = Count() > 0;
    const auto enable = [this](const CommandText& text, bool on) {
        Action(QString::fromUtf8(text.caption))->setEnabled(on);
    };
    enable(kEdit, records);
    enable(kDelete, records);
    enable(kDialMain, records && connected_ && bool(services_.card.dial));
    enable(kExportPhone, connected_ && bool(services_.exportToPhone));
    enable(kImportPhone, connected_ && bool(services_.importFromPhone));
    enable(kExportVCard, bool(services_.exportToVCard));
    enable(kImportVCard, bool(services_.importFromVCard));
}

// The count changes what can be enabled, so the commands are re-checked with each count update.
void TMyNoteBook::updateCount() {
    count_->setText(QStringLiteral("Всего записей: ") + QString::number(Count()));
    updateActions();
}

int TMyNoteBook::Count() const {
    return model_->rowCount();
}

qint64 TMyNoteBook::CurrentId() const {
    return grid_->CurrentKey();
}

// The old row is read before the model gets the new result, and the generation is recorded right
// after the query so the poll does not reload the same data. On a query error the warning is shown
// and the result still goes into the model.
void TMyNoteBook::Reopen(qint64 keepId) {
    const int oldRow = grid_->CurrentRow();
    LiveResult result = db_.NoteBookQuery(form_, markedOnly_, pattern_);
    shownGeneration_ = db_.NoteBookGeneration();
    if (result.Error())
        QMessageBox::warning(ScrollBox(), QStringLiteral(" Ошибка"), result.Error().message);
    model_->SetResult(std::move(result));
    // The kept contact wins; otherwise the old row is clamped, for example row 9 with seven
    // records becomes row 6, and with no records no row is set.
    int row = keepId > 0 ? model_->Locate(keepId) : -1;
    if (row < 0 && Count() > 0)
        row = std::clamp(oldRow, 0, Count() - 1);
    if (row >= 0)
        grid_->SetCurrentRow(row);
    updateCount();
}

void TMyNoteBook::Search(const QString& text) {
    // While the box is empty and the pattern is still the starting "%", the query is not re-run.
    if (text.isEmpty() && pattern_ == QStringLiteral("%"))
        return;
    const NoteBookSearch search = BuildNoteBookSearch(text);
    // The name and nickname lines always get the search's select; the five number lines get it
    // only when allLines is set, and otherwise it is cleared.
    for (int line = 0; line < kGridLines; ++line)
        grid_->SetSelect(line, line < 2 || search.allLines ? search.select : QString());
    // Read before the pattern changes, so the same contact stays current if the new query still
    // holds it.
    const qint64 keep = CurrentId();
    pattern_ = search.pattern;
    form_ = search.form;
    Reopen(keep);
}

void TMyNoteBook::SetFilter(bool markedOnly) {
    markedOnly_ = markedOnly;
    // SetFilter can be called from code, so the combo is moved to match; the check skips a
    // redundant set.
    if (filter_->currentIndex() != (markedOnly ? 1 : 0))
        filter_->setCurrentIndex(markedOnly ? 1 : 0);
    Reopen(CurrentId());
}

void TMyNoteBook::NewContact(const QString& number) {
    qint64 id = 0;
    // The card writes the new contact's id into id, so Reopen makes the new contact current;
    // number can prefill it.
    if (OpenContactCard(ScrollBox(), db_, 0, number, services_.card, &id))
        Reopen(id);
}

void TMyNoteBook::EditContact() {
    const qint64 id = CurrentId();
    // An id of zero or below means there is no current record to edit.
    if (id <= 0)
        return;
    if (OpenContactCard(ScrollBox(), db_, id, QString(), services_.card))
        Reopen(id);
}

void TMyNoteBook::DeleteContact() {
    const qint64 id = CurrentId();
    // Nothing is deleted on an empty grid or without a current id; a failed delete leaves the grid
    // as it is.
    if (id <= 0 || Count() == 0)
        return;
    if (DbError error = db_.Delete(Table::NoteBook, id)) {
        QMessageBox::warning(ScrollBox(), QStringLiteral(" Ошибка"), error.message);
        return;
    }
    Reopen(0); // the same row number, or the last record
}

// Returns false without a dial service, on an empty grid or when the chosen number is empty,
// otherwise what dial returns. Index -1 picks the contact's main number; other values index
// numbers directly, and the popup passes only 0 to kContactNumbers - 1.
bool TMyNoteBook::DialNumber(int index) {
    if (!services_.card.dial || Count() == 0)
        return false;
    const Contact c = Contact::FromRecord(model_->RecordAt(grid_->CurrentRow()));
    const ContactNumber& n = c.numbers[size_t(index < 0 ? c.MainIndex() : index)];
    if (n.IsEmpty())
        return false;
    return services_.card.dial(n.Full());
}

// The shared edit, new and delete actions keep the enabled states updateActions set. A dial item
// follows for each non-blank number, captioned with its label and number, and enabled only while
// the link is up and a dial service exists.
QMenu* TMyNoteBook::BuildPopupMenu() {
    auto* menu = new QMenu(grid_);
    menu->addAction(Action(QString::fromUtf8(kEdit.caption)));
    menu->addAction(Action(QString::fromUtf8(kNewContact.caption)));
    menu->addAction(Action(QString::fromUtf8(kDelete.caption)));
    menu->addSeparator();
    const Record record = model_->RecordAt(grid_->CurrentRow());
    for (int n = 0; n < kContactNumbers; ++n) {
        const QString full = record.value(QStringLiteral("Phone%1Full").arg(n + 1)).toString();
        if (IsBlank(full))
            continue;
        const QString label = record.value(QStringLiteral("Phone%1Label").arg(n + 1)).toString();
        QAction* dial = menu->addAction(label + QLatin1Char(' ') + full);
        dial->setObjectName(QStringLiteral("Номер%1").arg(n + 1));
        dial->setEnabled(connected_ && bool(services_.card.dial));
        // Captures n so the item dials that exact number rather than the main one.
        connect(dial, &QAction::triggered, this, [this, n] { DialNumber(n); });
    }
    return menu;
}

// An empty transfer does nothing. Exports leave the grid alone; imports re-read it afterwards,
// keeping the contact that was current before the transfer started.
void TMyNoteBook::runTransfer(const std::function<void(QWidget*)>& transfer, bool refresh) {
    if (!transfer)
        return;
    const qint64 keep = CurrentId();
    transfer(ScrollBox());
    if (refresh)
        Reopen(keep);
}

void TMyNoteBook::Entering() {
    grid_->setFocus();
}

// Reports the current contact when the tab is left, so the owner can keep it as the next
// startContactId.
void TMyNoteBook::Leaving() {
    if (services_.currentContactChanged)
        services_.currentContactChanged(CurrentId());
}

// Only key presses on the grid are handled here. Return and Enter edit, Delete deletes, Escape
// clears the search and Backspace drops its last character; each change to the box's text fires
// textChanged, which runs Search and so Reopen. Arrows and other keys fall through to the grid.
bool TMyNoteBook::eventFilter(QObject* watched, QEvent* event) {
    if (watched != grid_ || event->type() != QEvent::KeyPress)
        return TMyTabControl::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EditContact();
        return true;
    case Qt::Key_Delete:
        DeleteContact();
        return true;
    case Qt::Key_Escape:
        search_->clear();
        return true;
    case Qt::Key_Backspace: {
        QString text = search_->text();
        text.chop(1);
        search_->setText(text);
        return true;
    }
    default:
        break;
    }
    const QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        search_->setText(search_->text() + text);
        return true;
    }
    return TMyTabControl::eventFilter(watched, event);
}

void TMyNoteBook::CommandReply(const QByteArray& buffer) {
    // Forwarded to the open transfer window, if any; whether it was delivered is not used here.
    DeliverPhoneBookReply(buffer);
}

} // namespace telmira::contacts
