/*
 * Edits the city code directory one country at a time, inside a tab. VocEditorState holds the rows
 * and the three country fields and decides whether an edit changed anything. The editor builds the
 * page (country chooser, fields, grid) and routes grid edits to the state through Model, Delegate
 * and CityGrid. noteChange mirrors state_.Changed() into the tab's changed flag. Switching
 * country, leaving the tab, saving and closing each first finish an open cell edit and commit the
 * fields, so typed text is in the state before it is stored. After each structural change the
 * model is reset and a cell is selected again.
 */
#include "gui/contacts/voceditor.h"

#include "frame/startup.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <functional>

namespace telmira::contacts {
namespace {

using Column = VocEditorState::Column;

// Loading more rows than this shows the wait cursor.
constexpr size_t kWaitCursorRows = 1500;

// Indexed by column: the model's column count is this array's length, and the header text, the
// cell editor's accessible name and the initial widths are looked up by column index.
const char* const kColumnCaptions[] = {
    "Имя города / оператора",
    "Код  [=Код замены] (Местные коды)",
    "Республика / край",
    "Диапазон номеров",
};
// In CountryField order; buildPage and the commit loops walk the first three entries.
const char* const kFieldCaptions[] = {"Код межгорода", "Международный код", "Длина номера (макс.)"};

// Lets through only the characters a column or field accepts (typed or pasted).
class CharacterFilter : public QValidator {
public:
    CharacterFilter(std::function<bool(QChar)> accepts, QObject* parent)
        : QValidator(parent), accepts_(std::move(accepts)) {}
    // Checks the whole text, so a paste with one rejected character is refused entirely; empty
    // text passes because all_of over an empty range is true.
    State validate(QString& input, int&) const override {
        return std::all_of(input.cbegin(), input.cend(), accepts_) ? Acceptable : Invalid;
    }

private:
    std::function<bool(QChar)> accepts_;
};

// A question with the buttons in the program's language.
QMessageBox::StandardButton ask(QWidget* parent, const QString& caption, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton byDefault) {
    // Only the buttons present in `buttons` are relabelled, since button() gives null for the
    // others; exec() returns the clicked standard button's value.
    QMessageBox box(QMessageBox::Question, caption, text, buttons, parent);
    box.setDefaultButton(byDefault);
    const std::pair<QMessageBox::StandardButton, const char*> names[] = {
        {QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}, {QMessageBox::Cancel, "Отмена"}};
    for (const auto& [button, name] : names)
        if (QAbstractButton* shown = box.button(button))
            shown->setText(QString::fromUtf8(name));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

// The grid's rows as the editor's state holds them; an edit goes to the state, which decides
// whether it changed anything.
class TVocEditor::Model : public QAbstractTableModel {
public:
    // `edited` runs after each edit the state accepted as a change; the editor passes noteChange.
    Model(VocEditorState& state, std::function<void()> edited, QObject* parent)
        : QAbstractTableModel(parent), state_(state), edited_(std::move(edited)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat table: any valid parent has no children.
        return parent.isValid() ? 0 : int(state_.Rows().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(std::size(kColumnCaptions));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const auto column = Column(index.column());
        // Display and edit read the same text, so the cell editor opens with the current value.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return state_.Cell(index.row(), column);
        // Only the range column carries a check mark (operator rows) and a tooltip.
        if (column != VocEditorState::RangeColumn)
            return {};
        if (role == Qt::CheckStateRole)
            return state_.Rows()[size_t(index.row())].isOperator ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ToolTipRole) // long range lists do not fit the column
            return state_.Cell(index.row(), column);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical)
            return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
        if (section < 0 || section >= columnCount())
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf8(kColumnCaptions[section]);
        if (role == Qt::ToolTipRole) {
            if (section == VocEditorState::RangeColumn)
                return QStringLiteral("Отметка в этом столбце: мобильный оператор");
            if (section == VocEditorState::NameColumn || section == VocEditorState::CodeColumn)
                return QStringLiteral("Щелчок сортирует по этому столбцу");
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
        if (index.column() == VocEditorState::RangeColumn)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }
    // Returns true for a handled role even when the state reported no change, so the view accepts
    // the edit; dataChanged and `edited_` fire only for a real change.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || index.row() >= rowCount())
            return false;
        const auto column = Column(index.column());
        bool changed = false;
        if (role == Qt::EditRole)
            changed = state_.SetCell(index.row(), column, value.toString());
        else if (role == Qt::CheckStateRole && column == VocEditorState::RangeColumn)
            changed = state_.SetOperator(index.row(), value.toInt() == Qt::Checked);
        else
            return false;
        if (changed) {
            emit dataChanged(index, index);
            edited_();
        }
        return true;
    }
    // Rows are inserted, deleted and sorted in the state directly, so the view is told that
    // everything changed instead of receiving per-row signals.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    VocEditorState& state_;
    std::function<void()> edited_;
};

// The cell editor: the column's character filter; Up and Down end the edit and move on.
class TVocEditor::Delegate : public QStyledItemDelegate {
public:
    Delegate(TVocEditor& editor, QObject* parent) : QStyledItemDelegate(parent), editor_(editor) {}

    // A new line edit for each edit; the validator is its child and goes with it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* line = new QLineEdit(parent);
        line->setFrame(false);
        const auto column = Column(index.column());
        line->setValidator(new CharacterFilter(
            [column](QChar c) { return VocEditorState::AcceptsCharacter(column, c); }, line));
        line->setAccessibleName(QString::fromUtf8(kColumnCaptions[index.column()]));
        return line;
    }

protected:
    // Commit comes before close so the typed text reaches setData while the editor still exists,
    // and the move comes last so it happens with no editor open. Returning true keeps the line
    // edit from handling the arrow itself.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            auto* line = qobject_cast<QWidget*>(object);
            if (line && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
                emit commitData(line);
                emit closeEditor(line, NoHint);
                editor_.step(key->key() == Qt::Key_Down ? 1 : -1);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TVocEditor& editor_;
};

// The city grid's own keys: Enter edits the name, Down on the last row appends, Ctrl+Insert
// inserts, Ctrl+Delete deletes.
class TVocEditor::CityGrid : public QTableView {
public:
    // Created without a parent; the page's layout reparents it.
    explicit CityGrid(TVocEditor& editor) : editor_(editor) {}

    // Ends an open cell edit, keeping what was typed.
    void finishEditing() {
        if (state() != EditingState)
            return;
        if (QWidget* line = indexWidget(currentIndex())) {
            commitData(line);
            closeEditor(line, QAbstractItemDelegate::NoHint);
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The tab's own keys apply only outside an edit; while a cell is being edited every key
        // gets the view's default handling.
        if (state() != EditingState) {
            // The keypad flag is dropped so that keypad Enter and keypad arrows count as
            // unmodified.
            const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
            switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (held == Qt::NoModifier) {
                    editor_.editName();
                    return;
                }
                break;
            case Qt::Key_Down:
                // Down appends only on the last row; on any other row the view moves down as
                // usual.
                if (held == Qt::NoModifier && currentIndex().row() == model()->rowCount() - 1) {
                    editor_.appendOnDown();
                    return;
                }
                break;
            case Qt::Key_Insert:
                if (held == Qt::ControlModifier) {
                    editor_.insertRow();
                    return;
                }
                break;
            case Qt::Key_Delete:
                if (held == Qt::ControlModifier) {
                    editor_.deleteRow();
                    return;
                }
                break;
            default:
                break;
            }
        }
        QTableView::keyPressEvent(event);
    }

private:
    TVocEditor& editor_;
};

TVocEditor::TVocEditor(std::shared_ptr<TCodeDirectory> directory, SettingsFile* settings,
                       QObject* parent)
    : TMyTabControl(QStringLiteral("VocEditor"), parent), directory_(std::move(directory)),
      state_(*directory_, settings) {
    SetCaption(QStringLiteral("Справочник городов"));
    // The page is built before the first country is opened, because openCountry fills the chooser,
    // the fields and the grid.
    ScrollBox()->setWidget(buildPage());
    openCountry(state_.InitialChoice());
}

TVocEditor::~TVocEditor() {
    // The page and its grid ask the state for data until they are gone: they go first, and
    // nothing they do on the way out reaches this half-destroyed tab.
    QWidget* page = ScrollBox()->takeWidget();
    if (!page)
        return;
    // The country line edit carries this tab's event filter, and the line edits' editingFinished
    // (which can fire as focus leaves a dying widget) is connected to lambdas on this tab; both
    // links are cut before the delete.
    for (QObject* child : page->findChildren<QObject*>()) {
        child->removeEventFilter(this);
        QObject::disconnect(child, nullptr, this, nullptr);
    }
    delete page;
}

QTableView* TVocEditor::Grid() const {
    return grid_;
}

QWidget* TVocEditor::buildPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;

    country_ = new QComboBox;
    // Editable with NoInsert: the user can type a name, but nothing is added to the list, and
    // ChooseCountry puts back the current country for an unlisted text.
    country_->setEditable(true);
    country_->setInsertPolicy(QComboBox::NoInsert);
    country_->setMaxVisibleItems(20);
    country_->setAccessibleName(QStringLiteral("Страна"));
    country_->addItems(state_.CountryChoices());
    const QFontMetrics metrics(country_->font());
    // The longest choice line measured in the chooser's font: the popup gets 25 px more, and the
    // box gets 40 px more clamped to 200–300, e.g. 150 → 190 → 200.
    const int widest =
        directory_
            ->CountryChoiceList(
                false, [&metrics](const QString& line) { return metrics.horizontalAdvance(line); })
            .widest;
    country_->view()->setMinimumWidth(widest + 25);
    country_->setMinimumWidth(std::clamp(widest + 40, 200, 300));
    // eventFilter remaps the characters typed here.
    country_->lineEdit()->installEventFilter(this);
    auto* countryLabel = new QLabel(QStringLiteral("Страна"));
    countryLabel->setBuddy(country_);
    top->addWidget(countryLabel);
    top->addWidget(country_);
    top->addStretch(1);
    layout->addLayout(top);
    // Picking from the list and finishing typing can both fire for one choice; ChooseCountry
    // ignores an unchanged choice, so the second call does nothing.
    connect(country_, &QComboBox::textActivated, this, &TVocEditor::ChooseCountry);
    connect(country_->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { ChooseCountry(country_->currentText()); });

    // The country's fields go on a line of their own: the tab stays usable at the main
    // window's smallest width.
    auto* fieldsLine = new QHBoxLayout;
    for (int field = 0; field < 3; ++field) {
        const QString caption = QString::fromUtf8(kFieldCaptions[field]);
        auto* line = new QLineEdit;
        line->setValidator(new CharacterFilter(&VocEditorState::AcceptsFieldCharacter, line));
        line->setMaxLength(12);
        // Eight digits wide, while up to 12 characters are accepted.
        line->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("00000000")));
        line->setAccessibleName(caption);
        auto* label = new QLabel(caption);
        label->setBuddy(line);
        if (field > 0)
            fieldsLine->addSpacing(16);
        fieldsLine->addWidget(label);
        fieldsLine->addWidget(line);
        fields_[field] = line;
        const auto which = VocEditorState::CountryField(field);
        // Each field is stored into the state when its editing finishes, not on every keystroke.
        connect(line, &QLineEdit::editingFinished, this, [this, which] { commitField(which); });
    }
    fieldsLine->addStretch(1);
    layout->addLayout(fieldsLine);

    grid_ = new CityGrid(*this);
    model_ = new Model(
        state_, [this] { noteChange(); }, grid_);
    grid_->setModel(model_);
    grid_->setItemDelegate(new Delegate(*this, grid_));
    // Double click or the platform edit key start an edit; Enter is taken over by CityGrid to edit
    // the name.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setAlternatingRowColors(true);
    grid_->setWordWrap(false);
    grid_->setAccessibleName(QStringLiteral("Города и операторы"));
    grid_->verticalHeader()->setDefaultSectionSize(metrics.height() + 8);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = grid_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    const QFontMetrics headerMetrics(header->font());
    // The first three columns get their caption's width plus padding (24 px for the code column,
    // 40 px for the others); the last column stretches.
    for (int column = 0; column < 3; ++column)
        header->resizeSection(
            column, headerMetrics.horizontalAdvance(QString::fromUtf8(kColumnCaptions[column])) +
                        (column == VocEditorState::CodeColumn ? 24 : 40));
    // sortBy ignores every column but name and code.
    connect(header, &QHeaderView::sectionClicked, this, &TVocEditor::sortBy);
    auto* gridLabel = new QLabel(QStringLiteral("Города и операторы"));
    gridLabel->setBuddy(grid_);
    layout->addWidget(gridLabel);
    layout->addWidget(grid_, 1);
    return page;
}

bool TVocEditor::eventFilter(QObject* watched, QEvent* event) {
    if (country_ && watched == country_->lineEdit() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QLineEdit* line = country_->lineEdit();
        const QString text = key->text();
        // Only a single printable character without Ctrl or Alt is remapped. `whole` is true when
        // the typed character would start a new text (the box is empty or fully selected). A
        // changed character is inserted by hand and the original key is swallowed; an unchanged
        // one passes on.
        if (text.size() == 1 && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const bool whole = line->text().isEmpty() || line->selectedText() == line->text();
            const QChar typed = VocEditorState::ChooserCharacter(text[0], whole);
            if (typed != text[0]) {
                line->insert(QString(typed));
                return true;
            }
        }
    }
    return TMyTabControl::eventFilter(watched, event);
}

// The same choice again does nothing, which makes the double signal from the chooser harmless.
void TVocEditor::ChooseCountry(const QString& choice) {
    if (choice == choice_)
        return;
    if (country_->findText(choice, Qt::MatchExactly) < 0) {
        // Only a listed country can be edited: the chooser goes back to the current one.
        const QSignalBlocker quiet(country_);
        country_->setEditText(choice_);
        return;
    }
    openCountry(choice);
}

void TVocEditor::openCountry(const QString& choice) {
    // Pending input in the old country must reach the state before SelectCountry switches away
    // from it.
    finishEditing();
    commitFields();
    // The wait cursor is shown only when the new country's city list exceeds 1500 rows.
    const bool many = directory_->Cities(splitNameAndCode(choice).code).size() > kWaitCursorRows;
    if (many)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool opened = state_.SelectCountry(choice, &error);
    if (many)
        QGuiApplication::restoreOverrideCursor();
    // `choice_` is still the old country here, so showCountry redraws that one.
    if (!opened) {
        // The edited cities could not be stored: the editor stays on their country.
        showCountry();
        QMessageBox box(QMessageBox::Warning, QStringLiteral(" Ошибка"),
                        QStringLiteral("Изменения справочника городов не сохранены:\n") + error +
                            QStringLiteral("\n\nИсправьте названия и попробуйте снова."),
                        QMessageBox::Ok, ScrollBox());
        box.exec();
        return;
    }
    choice_ = choice;
    showCountry();
    // Selecting may have stored the old country's edits, so the state's changed flag is read
    // again.
    noteChange();
}

void TVocEditor::showCountry() {
    {
        // Setting the chooser to `choice_` must not reach ChooseCountry through its signals.
        const QSignalBlocker quiet(country_);
        const int index = country_->findText(choice_, Qt::MatchExactly);
        if (index >= 0)
            country_->setCurrentIndex(index);
        country_->setEditText(choice_);
    }
    for (int field = 0; field < 3; ++field)
        fields_[field]->setText(state_.Field(VocEditorState::CountryField(field)));
    // A new country starts at the top, with the first row selected.
    grid_->verticalScrollBar()->setValue(0);
    reload(0);
}

void TVocEditor::finishEditing() {
    if (grid_)
        grid_->finishEditing();
}

void TVocEditor::commitField(VocEditorState::CountryField field) {
    // SetField reports whether the value changed; only then does the tab flag need checking.
    if (state_.SetField(field, fields_[field]->text()))
        noteChange();
}

void TVocEditor::commitFields() {
    for (int field = 0; field < 3; ++field)
        commitField(VocEditorState::CountryField(field));
}

void TVocEditor::noteChange() {
    // SetChanged is called only when the flag actually differs.
    if (state_.Changed() != Changed())
        SetChanged(state_.Changed());
}

void TVocEditor::reload(int row, int column) {
    // A model reset moves the scroll position, so it is saved and restored before the cell is
    // selected again.
    const int scrolled = grid_->verticalScrollBar()->value();
    model_->reset();
    grid_->verticalScrollBar()->setValue(scrolled);
    selectCell(row, column);
}

void TVocEditor::selectCell(int row, int column) {
    const int rows = model_->rowCount();
    if (rows == 0)
        return;
    // The row is clamped, e.g. row 10 with 8 rows selects row 7; on an empty grid nothing is
    // selected.
    grid_->setCurrentIndex(model_->index(std::clamp(row, 0, rows - 1), column));
}

int TVocEditor::currentRow() const {
    const QModelIndex current = grid_->currentIndex();
    // Without a current cell, row 0 stands in.
    return current.isValid() ? current.row() : 0;
}

int TVocEditor::rowOf(const VocEditorState::Row& row) const {
    const auto& rows = state_.Rows();
    // Finds the row equal to a copy taken before a sort or save, so the same record stays
    // selected; when nothing matches it gives 0, and among equal rows the first wins.
    const auto found = std::find(rows.begin(), rows.end(), row);
    return found == rows.end() ? 0 : int(found - rows.begin());
}

void TVocEditor::editName() {
    const QModelIndex name = model_->index(currentRow(), VocEditorState::NameColumn);
    grid_->setCurrentIndex(name);
    grid_->edit(name);
}

// Reached from the delegate after an Up or Down ends an edit: Down on the last row appends as the
// Down key does, and Up on row 0 stays on row 0 through the clamp.
void TVocEditor::step(int rows) {
    const int row = currentRow();
    // A missing current cell gives column -1, so it is raised to 0.
    const int column = std::max(grid_->currentIndex().column(), 0);
    if (rows > 0 && row == model_->rowCount() - 1)
        appendOnDown();
    else
        selectCell(row + rows, column);
}

void TVocEditor::appendOnDown() {
    const int row = currentRow();
    const int column = std::max(grid_->currentIndex().column(), 0);
    // The state may decline to append; then the grid is left as it is.
    if (state_.AppendRowOnDown())
        reload(row + 1, column);
}

void TVocEditor::insertRow() {
    const int row = currentRow();
    // The new row takes the current row's index, and the selection stays on that index.
    state_.InsertRow(row);
    reload(row);
}

void TVocEditor::deleteRow() {
    const int row = currentRow();
    const QString question = state_.DeleteQuestion(row);
    // An empty question means the row is deleted without asking; the question defaults to No.
    if (!question.isEmpty() &&
        ask(ScrollBox(), VocEditorState::DeleteCaption(), question,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    state_.DeleteRow(row);
    reload(row);
    noteChange();
}

void TVocEditor::sortBy(int column) {
    if (column != VocEditorState::NameColumn && column != VocEditorState::CodeColumn)
        return;
    finishEditing();
    // The current row is copied before sorting and located afterwards, so the same record stays
    // selected.
    const VocEditorState::Row current = state_.Rows()[size_t(currentRow())];
    state_.SortBy(Column(column));
    reload(rowOf(current));
}

void TVocEditor::Entering() {
    grid_->setFocus();
}

void TVocEditor::Leaving() {
    finishEditing();
    commitFields();
    // Nothing is stored unless the state reports that the section changed; the current row is
    // located again after SaveSection, as after a sort.
    if (!state_.SectionChanged())
        return;
    const VocEditorState::Row current = state_.Rows()[size_t(currentRow())];
    state_.SaveSection();
    reload(rowOf(current));
}

bool TVocEditor::saveVocabulary() {
    finishEditing();
    commitFields();
    const VocEditorState::Row current = state_.Rows()[size_t(currentRow())];
    QString error;
    const bool saved = state_.SaveVocabulary(&error);
    // The grid is reloaded and the tab flag updated whether or not the write succeeded; on failure
    // the message names the file and the error.
    reload(rowOf(current));
    noteChange();
    if (!saved) {
        QString text = QStringLiteral("Не удалось записать справочник городов в файл ") +
                       directory_->FileName();
        if (!error.isEmpty())
            text += QStringLiteral(":\n") + error;
        text += QStringLiteral("\n\nИзменения остались в редакторе.");
        QMessageBox box(QMessageBox::Warning, QStringLiteral(" Ошибка"), text, QMessageBox::Ok,
                        ScrollBox());
        // Named so the error box can be found by its object name.
        box.setObjectName(QStringLiteral("VocSaveErrorBox"));
        box.exec();
    }
    // The result lets QueryClose keep the tab open when the write failed.
    return saved;
}

void TVocEditor::SaveChanges() {
    saveVocabulary();
}

// Changed codes are written to codes.voc; a file that cannot be written stays as it was.
void TVocEditor::KeepChangesWithoutAsking() {
    finishEditing();
    commitFields();
    // No error text is asked for and no message is shown; the tab flag follows whatever the state
    // reports afterwards.
    if (state_.Changed())
        state_.SaveVocabulary(nullptr);
    noteChange();
}

bool TVocEditor::QueryClose() {
    finishEditing();
    commitFields();
    if (!state_.Changed())
        return true;
    // Yes saves and closes only if the save worked; No closes without writing the file; Cancel, or
    // closing the box, keeps the tab open.
    switch (ask(ScrollBox(), VocEditorState::CloseCaption(), VocEditorState::CloseQuestion(),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return saveVocabulary();
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

} // namespace telmira::contacts
