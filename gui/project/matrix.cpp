/*
 * The keyboard-matrix editor: TMatrix owns a tab widget of eight TMyLayout pages. Each page is a
 * scroll area over a grid rebuilt from its MatrixLayout copy. The grid has TLineLabel headers,
 * with columns along the top and rows down the left only for type 0, and TMyButton key cells.
 * Every edit follows one path: a context menu, a drag-and-drop or a dialog changes the page's
 * layout_, the page rebuilds its widgets, and TMatrix::Commit writes the layout to the project,
 * renames the tab and marks the tool changed. Questions go through the questions_ hooks when they
 * are set, and through real dialogs otherwise. Over the link, TMatrix can import a layout from the
 * phone's ROM or, in interactive mode, place keys from the line pairs the phone reports.
 */
#include "gui/project/matrix.h"

#include "base/linkvocabulary.h"
#include "frame/records.h"
#include "frame/settings.h"
#include "gui/frame/mainwindowservices.h"
#include "gui/project/layoutproperties.h"
#include "link/commandrecord.h"
#include "link/linkshared.h"
#include "project/descriptions.h"
#include "project/projectfile.h"
#include "project/varlistmodel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

namespace telmira {

using layouts::kGrid;
using layouts::MatrixLayout;

namespace {

// These are pixel sizes of the key and label widgets. Rebuild spaces grid cells 115 by 105 pixels
// apart.
constexpr int kButtonWidth = 98;
constexpr int kButtonHeight = 68;
constexpr int kLabelHeight = 30;

// A '~' in a caption marks a line break.
QString withBreaks(const QString& caption) {
    return QString(caption).replace(QLatin1Char('~'), QLatin1Char('\n'));
}

QString shortHint(const QString& hint) {
    // For example, "Ввод|подробнее" gives "Ввод", and a hint with no bar is returned whole.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

// A menu item that runs `action`.
template <class Action>
QAction* addItem(QMenu& menu, const QString& text, QObject* context, Action action) {
    QAction* item = menu.addAction(text);
    QObject::connect(item, &QAction::triggered, context, action);
    return item;
}

// A chooser: a tool window of buttons, closed by clicking one (Enter and Escape close it
// without choosing).
std::optional<int> chooseAmong(QWidget* parent, const QString& title, const QStringList& items,
                               const QStringList& hints, const QList<int>& values, int perRow,
                               QSize button) {
    // chosen stays empty unless a button is clicked, so Enter, Escape or closing the window
    // returns nullopt.
    QDialog dialog(parent, Qt::Tool);
    dialog.setWindowTitle(title);
    auto* area = new QScrollArea(&dialog);
    auto* inner = new QWidget;
    QPalette white = inner->palette();
    white.setColor(QPalette::Window, Qt::white);
    inner->setPalette(white);
    inner->setAutoFillBackground(true);
    auto* grid = new QGridLayout(inner);
    std::optional<int> chosen;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QPushButton(withBreaks(items[i]), inner);
        b->setFixedSize(button);
        b->setToolTip(shortHint(hints.value(i)));
        // The handler captures locals by reference and can only run inside exec, while they exist.
        // values must line up index by index with items; hints may be shorter because value() is
        // used.
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &chosen, &values, i] {
            chosen = values[i];
            dialog.accept();
        });
        // Buttons fill row by row. For example, with perRow 6, item 7 goes to row 1, column 1.
        grid->addWidget(b, i / perRow, i % perRow);
    }
    area->setWidget(inner);
    auto* column = new QGridLayout(&dialog);
    column->addWidget(area);
    // For example, 4 items with perRow 6 and 98x68 buttons give a width of min(6,5)*106+40 = 570
    // and a height of min(448,(0+1)*76+60) = 136.
    dialog.resize(
        std::min(perRow, static_cast<int>(items.size()) + 1) * (button.width() + 8) + 40,
        std::min(448, (static_cast<int>(items.size()) / perRow + 1) * (button.height() + 8) + 60));
    dialog.exec();
    return chosen;
}

} // namespace

// --- TMyButton ---

TMyButton::TMyButton(int x, int y, QWidget* parent) : TMyControl(parent), x_(x), y_(y) {
    setFixedSize(kButtonWidth, kButtonHeight);
    // The object name combines both coordinates of the cell.
    setObjectName(QStringLiteral("Key%1").arg(x * kGrid + y));
}

void TMyButton::SetTexts(const QString& caption, const QString& calcCaption) {
    caption_ = caption;
    calcCaption_ = calcCaption;
    // A key that has only a calculator caption is announced by that caption.
    setAccessibleName(caption.isEmpty() ? calcCaption : caption);
    update();
}

void TMyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool shown = !caption_.isEmpty() || !calcCaption_.isEmpty();
    const QRect box = rect().adjusted(0, 0, -1, -1);
    // An empty cell is drawn as a dotted outline only.
    if (!shown) {
        painter.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DotLine));
        painter.drawRect(box);
        return;
    }
    // While flashing, the key alternates with a light orange fill according to FlashPhase.
    painter.setBrush(FlashPhase() ? QColor(255, 220, 120) : palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(palette().color(QPalette::ButtonText));
    // The main caption uses the box minus a 20-pixel bottom strip. The calculator caption is drawn
    // in that strip in dark blue.
    painter.drawText(box.adjusted(2, 2, -2, -20), Qt::AlignCenter, withBreaks(caption_));
    if (!calcCaption_.isEmpty()) {
        painter.setPen(QColor(0, 0, 160));
        painter.drawText(box.adjusted(2, box.height() - 20, -2, -2), Qt::AlignCenter,
                         withBreaks(calcCaption_));
    }
}

void TMyButton::contextMenuEvent(QContextMenuEvent* event) {
    // The page handles the menu, so the key itself knows nothing of layouts.
    emit menuRequested(this, event->globalPos());
}

// --- TLineLabel ---

TLineLabel::TLineLabel(bool column, int position, QWidget* parent)
    : QLabel(parent), column_(column), position_(position) {
    setFixedSize(kButtonWidth, kLabelHeight);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // Object names read like "Column3" or "Row2".
    setObjectName(QStringLiteral("%1%2").arg(column ? "Column" : "Row").arg(position));
    setAcceptDrops(true);
    setToolTip(QStringLiteral("Перетащите имя линии на другое место, чтобы переставить линии"));
}

void TLineLabel::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(this, event->globalPos());
}

namespace {

// The drag payload is the kind letter and the position, for example "c 3" for column 3.
const QString kLineMime = QStringLiteral("application/x-telmira-line-label");

// The dragged label's kind and position, when the drag carries one.
std::optional<std::pair<bool, int>> draggedLine(const QMimeData* data) {
    if (!data || !data->hasFormat(kLineMime))
        return std::nullopt;
    const QList<QByteArray> parts = data->data(kLineMime).split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    const int position = parts[1].toInt(&ok);
    if (!ok)
        return std::nullopt;
    // Any kind letter other than "c" reads as a row. For example, "c 3" gives {true, 3} and "r 2"
    // gives {false, 2}.
    return std::pair{parts[0] == "c", position};
}

} // namespace

void TLineLabel::mousePressEvent(QMouseEvent* event) {
    // The press point is kept so that mouseMoveEvent can measure the drag distance.
    if (event->button() == Qt::LeftButton)
        pressedAt_ = event->position().toPoint();
    QLabel::mousePressEvent(event);
}

void TLineLabel::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts only while the left button is held and the pointer has moved at least the
    // platform's start distance, measured as a Manhattan length.
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressedAt_).manhattanLength() <
            QApplication::startDragDistance())
        return;
    auto* data = new QMimeData;
    data->setData(kLineMime, QByteArray(column_ ? "c " : "r ") + QByteArray::number(position_));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
}

void TLineLabel::dragEnterEvent(QDragEnterEvent* event) {
    const auto line = draggedLine(event->mimeData());
    // Only a label of the same kind at a different position accepts, so a column cannot be dropped
    // on a row or on itself. dragMoveEvent repeats the test for every move.
    if (line && line->first == column_ && line->second != position_)
        event->acceptProposedAction();
}

void TLineLabel::dragMoveEvent(QDragMoveEvent* event) {
    const auto line = draggedLine(event->mimeData());
    if (line && line->first == column_ && line->second != position_)
        event->acceptProposedAction();
}

void TLineLabel::dropEvent(QDropEvent* event) {
    const auto line = draggedLine(event->mimeData());
    if (!line || line->first != column_ || line->second == position_)
        return;
    event->acceptProposedAction();
    // The drop passes the modifiers on, and the page treats Ctrl as a request to move.
    emit lineDropped(column_, line->second, position_, event->modifiers());
}

// --- TMyLayout ---

TMyLayout::TMyLayout(TMatrix& editor, int number, MatrixLayout layout)
    : editor_(editor), number_(number), layout_(std::move(layout)) {
    setObjectName(QStringLiteral("Layout%1").arg(number));
    // The grid keeps the size Rebuild gives it, so the scroll area scrolls instead of shrinking
    // it.
    setWidgetResizable(false);
    Rebuild();
}

TMyButton* TMyLayout::Button(int x, int y) const {
    // The search is linear. It returns null for a cell that has no button because HasCell was
    // false.
    for (TMyButton* b : buttons_)
        if (b->X() == x && b->Y() == y)
            return b;
    return nullptr;
}

TLineLabel* TMyLayout::Label(bool column, int position) const {
    for (TLineLabel* l : labels_)
        if (l->IsColumn() == column && l->Position() == position)
            return l;
    return nullptr;
}

void TMyLayout::Rebuild() {
    layout_.Rebuild();
    // The lists are emptied before the old grid goes, so Button and Label never return widgets
    // from it.
    buttons_.clear();
    labels_.clear();
    // The old grid may be the one whose menu asked for this: it goes once the event is over.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    grid_ = new QWidget;
    // Index 0 holds the headers and each line takes 115 by 105 pixels plus a 60-pixel margin. For
    // example, 4 columns and 3 rows give 635 by 480.
    grid_->resize(115 * (layout_.columns + 1) + 60, 105 * (layout_.rows + 1) + 60);
    QPalette white = grid_->palette();
    white.setColor(QPalette::Window, Qt::white);
    grid_->setPalette(white);
    grid_->setAutoFillBackground(true);
    const auto centre = [](QWidget* w, int x, int y) {
        // The centre of cell (x,y) lands at 115x+52, 105y+40. For example, a 98x68 key at (1,1)
        // gets its top-left at (118,111).
        w->move(115 * x + 52 - w->width() / 2, 105 * y + 40 - w->height() / 2);
    };
    for (int x = 1; x <= layout_.columns; ++x) {
        auto* label = new TLineLabel(true, x, grid_);
        label->setText(layout_.columnLines[static_cast<std::size_t>(x)].caption);
        centre(label, x, 0);
        connect(label, &TLineLabel::menuRequested, this, &TMyLayout::lineMenu);
        connect(label, &TLineLabel::lineDropped, this,
                [this](bool column, int from, int to, Qt::KeyboardModifiers modifiers) {
                    DropLine(column, from, to, modifiers.testFlag(Qt::ControlModifier));
                });
        labels_.append(label);
    }
    // Row headers exist only for type 0; a combined matrix shows column headers alone.
    if (layout_.type == 0) {
        for (int y = 1; y <= layout_.rows; ++y) {
            auto* label = new TLineLabel(false, y, grid_);
            label->setText(layout_.rowLines[static_cast<std::size_t>(y)].caption);
            centre(label, 0, y);
            connect(label, &TLineLabel::menuRequested, this, &TMyLayout::lineMenu);
            connect(label, &TLineLabel::lineDropped, this,
                    [this](bool column, int from, int to, Qt::KeyboardModifiers modifiers) {
                        DropLine(column, from, to, modifiers.testFlag(Qt::ControlModifier));
                    });
            labels_.append(label);
        }
    }
    for (int x = 1; x <= layout_.columns; ++x) {
        for (int y = 1; y <= layout_.rows; ++y) {
            // Cells for which HasCell is false get no button, and Button then returns null for
            // them.
            if (!layout_.HasCell(x, y))
                continue;
            auto* button = new TMyButton(x, y, grid_);
            const layouts::KeyCell& cell = layout_.Key(x, y);
            button->SetTexts(cell.caption, cell.calcCaption);
            centre(button, x, y);
            connect(button, &TMyButton::menuRequested, this, &TMyLayout::keyMenu);
            buttons_.append(button);
        }
    }
    // The scroll area takes the new grid; the old one was released by takeWidget above.
    setWidget(grid_);
}

void TMyLayout::DropLine(bool column, int from, int to, bool ctrl) {
    bool moved = false;
    // DropOf decides between swap, move, asking and ignoring. In the asking case, the answer true
    // means move.
    switch (layout_.DropOf(column, from, to, ctrl)) {
    case MatrixLayout::Drop::None:
        return;
    case MatrixLayout::Drop::Swap:
        moved = layout_.SwapLines(column, from, to);
        break;
    case MatrixLayout::Drop::Move:
        moved = layout_.MoveLine(column, from, to);
        break;
    case MatrixLayout::Drop::Ask: {
        const std::optional<bool> move = editor_.askDrop();
        if (!move)
            return;
        moved = *move ? layout_.MoveLine(column, from, to) : layout_.SwapLines(column, from, to);
        break;
    }
    }
    // Widgets are rebuilt and the project written only when the layout really changed.
    if (!moved)
        return;
    Rebuild();
    editor_.Commit(*this);
}

void TMyLayout::keyMenu(TMyButton* button, const QPoint& at) {
    QMenu menu;
    const int x = button->X();
    const int y = button->Y();
    // The actions capture x and y rather than the button, because Rebuild deletes the button.
    addItem(menu, QStringLiteral("Кнопка телефона"), this,
            [this, x, y] { editor_.ChooseKey(*this, x, y, false); });
    addItem(menu, QStringLiteral("Кнопка калькулятора"), this,
            [this, x, y] { editor_.ChooseKey(*this, x, y, true); });
    // Delete is offered only for a visible key. It resets the cell to a default KeyCell.
    if (layout_.Key(x, y).Visible())
        addItem(menu, QStringLiteral("Удалить"), this, [this, x, y] {
            layout_.Key(x, y) = layouts::KeyCell();
            Rebuild();
            editor_.Commit(*this);
        });
    menu.exec(at);
}

void TMyLayout::lineMenu(TLineLabel* label, const QPoint& at) {
    const bool column = label->IsColumn();
    const int p = label->Position();
    const QString kind = column ? QStringLiteral("столбец") : QStringLiteral("строку");
    const layouts::LineCell& cell =
        (column ? layout_.columnLines : layout_.rowLines)[static_cast<std::size_t>(p)];
    QMenu menu;
    addItem(menu,
            (cell.Used() ? QStringLiteral("Изменить") : QStringLiteral("Выбрать")) +
                QStringLiteral(" имя линии ввода/вывода"),
            this, [this, column, p] { editor_.ChooseLine(*this, column, p); });
    if (cell.Used())
        addItem(menu, QStringLiteral("Очистить имя"), this, [this, column, p] {
            layout_.AssignLine(column, p, -1, editor_.Words());
            Rebuild();
            editor_.Commit(*this);
        });
    // edit is the shared ending of the line operations: it rebuilds and commits only when the
    // operation reports a change.
    const auto edit = [this](bool done) {
        if (!done)
            return;
        Rebuild();
        editor_.Commit(*this);
    };
    // Clearing is tried on a copy first, so the item appears only when clearing would change
    // something, and layout_ is not touched until it is chosen.
    MatrixLayout probe = layout_;
    if (column ? probe.ClearColumn(p) : probe.ClearRow(p))
        addItem(menu, QStringLiteral("Очистить ") + kind, this, [this, column, p, edit] {
            edit(column ? layout_.ClearColumn(p) : layout_.ClearRow(p));
        });
    const int count = column ? layout_.columns : layout_.rows;
    if (count < layouts::kMaxLines)
        addItem(menu, QStringLiteral("Вставить ") + kind, this, [this, column, p, edit] {
            edit(column ? layout_.InsertColumn(p) : layout_.InsertRow(p));
        });
    // At least one line must remain, or two columns for a combined matrix, which matches the
    // dialog's minimum. For example, a combined matrix with 2 columns offers no delete.
    if (count > (column && layout_.type == 1 ? 2 : 1))
        addItem(menu, QStringLiteral("Удалить ") + kind, this, [this, column, p, edit] {
            edit(column ? layout_.DeleteColumn(p) : layout_.DeleteRow(p));
        });
    menu.exec(at);
}

// --- TMatrix ---

TMatrix::TMatrix(TMyMemIniFile& project, layouts::Vocabulary words, link::LinkShared* link,
                 QObject* parent)
    : TMyTabControl(QStringLiteral("Matrix"), parent), project_(project), words_(std::move(words)),
      link_(link) {
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("Layouts"));
    tabs_->setTabPosition(QTabWidget::South);
    bool changed = false;
    // Load may repair a stored layout. A repaired layout is written back at once, and the tool is
    // marked changed after construction.
    for (int n = 0; n < 8; ++n) {
        bool repaired = false;
        auto* page = new TMyLayout(*this, n, MatrixLayout::Load(project_, n, words_, &repaired));
        tabs_->addTab(page, page->Layout().name);
        if (repaired) {
            page->Layout().Commit(project_, n, words_);
            changed = true;
        }
    }
    tabs_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu acts on the current tab, which is not necessarily the tab that was right-clicked.
    connect(tabs_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        TMyLayout* layout = ActiveLayout();
        if (!layout)
            return;
        QMenu menu;
        addItem(menu, QStringLiteral("Свойства раскладки"), this,
                [this, layout] { EditProperties(*layout); });
        addItem(menu, QStringLiteral("Транспонировать матрицу"), this, [this, layout] {
            Transpose(*layout);
        })->setEnabled(layout->Layout().type == 0);
        addItem(menu, QStringLiteral("Очистить матрицу"), this,
                [this, layout] { ClearMatrix(*layout); });
        menu.exec(tabs_->tabBar()->mapToGlobal(at));
    });
    ScrollBox()->setWidget(tabs_);

    // One action per command: the menu "Раскладка" and the toolbar share it.
    propertiesAction_ = new QAction(QStringLiteral("Свойства раскладки"), this);
    propertiesAction_->setObjectName(QStringLiteral("LayoutProperties"));
    propertiesAction_->setIconText(QStringLiteral("Свойства"));
    propertiesAction_->setToolTip(QStringLiteral("Свойства текущей раскладки клавиатуры"));
    connect(propertiesAction_, &QAction::triggered, this, [this] {
        if (TMyLayout* layout = ActiveLayout())
            EditProperties(*layout);
    });
    interactiveAction_ = new QAction(QStringLiteral("Отображение кнопок через связь"), this);
    interactiveAction_->setObjectName(QStringLiteral("MatrixInteractiveButton"));
    interactiveAction_->setIconText(QStringLiteral("Через связь"));
    interactiveAction_->setCheckable(true);
    connect(interactiveAction_, &QAction::toggled, this, &TMatrix::SetInteractive);
    importAction_ = new QAction(QStringLiteral("Импорт раскладки из ПЗУ"), this);
    importAction_->setObjectName(QStringLiteral("MatrixImport"));
    importAction_->setIconText(QStringLiteral("Из ПЗУ"));
    connect(importAction_, &QAction::triggered, this, &TMatrix::ImportFromRom);
    menu_ = new QMenu(QStringLiteral("Раскладка"));
    menu_->setObjectName(QStringLiteral("MatrixMenu"));
    menu_->addAction(propertiesAction_);
    menu_->addAction(interactiveAction_);
    menu_->addAction(importAction_);
    // The actions start enabled or disabled according to the link's current state.
    LinkStateChanged(link_ && link_->connected.load());
    if (changed)
        TMyTabControl::SetChanged(true);
}

TMatrix::~TMatrix() {
    // The shared link state stops reporting interactive mode once the editor is gone.
    if (link_)
        link_->matrixInteractive = false;
    // menu_ was created without a parent, so it is deleted here.
    delete menu_;
}

std::unique_ptr<TMyTabControl> TMatrix::Open(ToolContext& context, ProjectSession& session) {
    // With no open project there is no editor to open.
    if (!session.IsOpen() || !session.Project())
        return nullptr;
    const PhoneDescription& d = session.Description();
    return std::make_unique<TMatrix>(
        *session.Project(), layouts::Vocabulary{d.Keys(), d.Lines(), d.Devices()}, context.link);
}

TMyLayout* TMatrix::Layout(int number) const {
    // widget() returns null for an out-of-range number, and the cast then gives null too.
    return qobject_cast<TMyLayout*>(tabs_->widget(number));
}

TMyLayout* TMatrix::ActiveLayout() const {
    return qobject_cast<TMyLayout*>(tabs_->currentWidget());
}

void TMatrix::Commit(TMyLayout& layout) {
    // The tab text follows the name, since the properties dialog can rename the layout.
    layout.Layout().Commit(project_, layout.Number(), words_);
    tabs_->setTabText(layout.Number(), layout.Layout().name);
    TMyTabControl::SetChanged(true);
}

void TMatrix::SetChanged(bool changed) {
    TMyTabControl::SetChanged(changed);
}

std::optional<int> TMatrix::askKey(bool calculator) {
    if (questions_.chooseKey)
        return questions_.chooseKey(calculator);
    QStringList names, hints;
    QList<int> values;
    for (int i = 0; i < words_.keys.size(); ++i) {
        const QString record = SplitDescriptionLine(words_.keys[i]).record;
        // A key is listed for the calculator only when CalcKey is "1", and for the phone only when
        // it is "0". Keys with any other value appear in neither list. values keep the keys'
        // original indices.
        if (FieldOf(record, QStringLiteral("CalcKey")).trimmed() !=
            (calculator ? QLatin1String("1") : QLatin1String("0")))
            continue;
        names << FieldOf(record, QStringLiteral("Name"));
        hints << FieldOf(record, QStringLiteral("Hint"));
        values << i;
    }
    return chooseAmong(ScrollBox(),
                       calculator ? QStringLiteral(" Выберите кнопку калькулятора")
                                  : QStringLiteral(" Выберите кнопку телефона"),
                       names, hints, values, 6, QSize(98, 68));
}

std::optional<int> TMatrix::askLine(const QList<int>& free) {
    if (questions_.chooseLine)
        return questions_.chooseLine(free);
    QStringList names, hints;
    for (int i : free) {
        const QString record = SplitDescriptionLine(words_.lines[i]).record;
        names << FieldOf(record, QStringLiteral("Name"));
        hints << FieldOf(record, QStringLiteral("Hint"));
    }
    // Only the free lines are offered, three per row, and the chosen value is a line index.
    return chooseAmong(ScrollBox(), QStringLiteral(" Выберите линию ввода-вывода"), names, hints,
                       free, 3, QSize(90, 30));
}

bool TMatrix::ask(const QString& text, const QString& title) {
    if (questions_.confirm)
        return questions_.confirm(text, title);
    // Only OK counts as yes.
    return QMessageBox::question(ScrollBox(), title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

std::optional<bool> TMatrix::askDrop() {
    if (questions_.chooseDrop)
        return questions_.chooseDrop();
    QMenu menu;
    QAction* move = menu.addAction(QStringLiteral("Переместить (Ctrl)"));
    QAction* swap = menu.addAction(QStringLiteral("Поменять местами"));
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == move)
        return true;
    if (chosen == swap)
        return false;
    // Dismissing the popup returns nullopt, and DropLine then does nothing.
    return std::nullopt;
}

void TMatrix::tell(const QString& text, const QString& title) {
    if (questions_.inform)
        questions_.inform(text, title);
    else
        QMessageBox::information(ScrollBox(), title, text);
}

void TMatrix::ChooseKey(TMyLayout& layout, int x, int y, bool calculator) {
    const std::optional<int> index = askKey(calculator);
    if (!index)
        return;
    layout.Layout().AssignKey(x, y, *index, calculator, words_);
    layout.Rebuild();
    Commit(layout);
}

void TMatrix::ChooseLine(TMyLayout& layout, bool column, int position) {
    const QList<int> free = layout.Layout().FreeLines(words_);
    // With no free line left, the editor reports an error and asks nothing.
    if (free.isEmpty()) {
        QMessageBox::critical(ScrollBox(), QStringLiteral(" Ошибка"),
                              QStringLiteral("  Свободных линий ввода/вывода нет!"));
        return;
    }
    const std::optional<int> index = askLine(free);
    if (!index)
        return;
    layout.Layout().AssignLine(column, position, *index, words_);
    layout.Rebuild();
    Commit(layout);
}

void TMatrix::EditProperties(TMyLayout& layout) {
    bool edited = false;
    if (questions_.editProperties) {
        // A hook edits the layout directly and returns whether it changed it.
        edited = questions_.editProperties(layout.Layout());
    } else {
        TForm2 dialog(layout.Layout(), words_, ScrollBox());
        if (dialog.exec() == QDialog::Accepted)
            edited = dialog.Apply(layout.Layout());
    }
    if (!edited)
        return;
    layout.Rebuild();
    Commit(layout);
}

void TMatrix::Transpose(TMyLayout& layout) {
    if (layout.Layout().type != 0)
        return;
    layout.Layout().Transpose();
    layout.Rebuild();
    Commit(layout);
}

void TMatrix::ClearMatrix(TMyLayout& layout) {
    if (!layout.Layout().Clear())
        return;
    layout.Rebuild();
    Commit(layout);
}

void TMatrix::SetInteractive(bool on) {
    // Leaving this check in place ends the second call: setChecked below emits toggled, which
    // calls back here with the value already stored.
    if (on == interactive_)
        return;
    if (on) {
        TMyLayout* layout = ActiveLayout();
        if (layout && ask(QStringLiteral("Очистить текущую раскладку?"),
                          QStringLiteral("Режим отображения кнопок через связь с компьютером")))
            ClearMatrix(*layout);
        // A device coded FF can only come from this block (i = 15 gives F15 → FF), so the 17 extra
        // devices are added at most once. For example, i = 10 adds "FA=Name=Перемычка c KBD10;
        // Code=FA; …". They go only into the in-memory vocabulary.
        if (IndexByField(words_.devices, QStringLiteral("Code"), QStringLiteral("FF")) < 0) {
            words_.devices << QStringLiteral("EF=Name=Светодиод; Code=EF; Hint=Светодиод;");
            for (int i = 0; i < 16; ++i) {
                const QString name = QStringLiteral("Перемычка c KBD") + QString::number(i);
                words_.devices << QStringLiteral("F%1=Name=%2; Code=F%1; Hint=%2;")
                                      .arg(QString::number(i, 16).toUpper(), name);
            }
        }
    }
    // interactive_ is set before setChecked, so the re-entrant call returns at once.
    interactive_ = on;
    if (link_)
        link_->matrixInteractive = on;
    if (interactiveAction_->isChecked() != on)
        interactiveAction_->setChecked(on);
}

void TMatrix::ImportFromRom() {
    TMyLayout* layout = ActiveLayout();
    if (!layout || !ask(QStringLiteral("Импортировать текущую матрицу из ПЗУ телефона?"),
                        QStringLiteral("Импорт данных из телефона")))
        return;
    // Interactive mode is switched off before the request is sent.
    SetInteractive(false);
    if (!link_ || !link_->connected.load()) {
        tell(QStringLiteral("Нет связи с телефоном: раскладку из ПЗУ прочитать нельзя."),
             QStringLiteral(" Внимание"));
        return;
    }
    // The busy cursor is set only when there is no override cursor, and the import reply removes
    // every override cursor.
    if (!QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::BusyCursor);
    // The request carries the layout number as a single byte.
    link_->AppendCommand(link::CommandRecord{link::kNameLayoutTool, link::kReadKeyMatrix,
                                             QByteArray(1, static_cast<char>(layout->Number())), -1,
                                             0});
}

void TMatrix::PrepareReply(int command) {
    if (command != link::kReadKeyMatrix)
        return;
    // Only the matrix read marks the next reply as an import.
    importing_ = true;
}

void TMatrix::CommandReply(const QByteArray& buffer) {
    // The reply applies to whichever page is current when it arrives.
    TMyLayout* layout = ActiveLayout();
    if (importing_) {
        importing_ = false;
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        if (!layout)
            return;
        // The import adds to the layout; a reply with nothing usable leaves it and the project
        // as they were.
        if (layout->Layout().ImportReply(buffer, words_)) {
            layout->Rebuild();
            Commit(*layout);
        }
        return;
    }
    if (!interactive_ || !layout)
        return;
    bool placed = false;
    std::optional<std::pair<int, int>> last;
    for (const pages::ReplyBlock& block : pages::ReplyBlocks(buffer)) {
        // In interactive mode only blocks of type 15 count. Each byte of such a block decodes
        // through LinePair into two line numbers.
        if (block.type != 15)
            continue;
        for (const char byte : block.data) {
            const auto [a, b] = MatrixLayout::LinePair(static_cast<std::uint8_t>(byte));
            if (const auto cell = layout->Layout().PlacePair(a, b, words_)) {
                last = cell;
                placed = true;
            }
        }
    }
    // Rebuild and commit happen once, after every byte has been placed.
    if (!placed)
        return;
    layout->Rebuild();
    Commit(*layout);
    // The last placed key is scrolled into view and starts flashing; it is looked up on the
    // freshly rebuilt grid.
    if (TMyButton* button = layout->Button(last->first, last->second)) {
        layout->ensureWidgetVisible(button);
        button->SetFlashing(true);
    }
}

QList<QAction*> TMatrix::ToolbarActions() const {
    return {propertiesAction_, interactiveAction_, importAction_};
}

QList<QMenu*> TMatrix::ToolMenus() const {
    return {menu_};
}

// The phone's commands follow the link; the interactive mode ends when the link drops.
void TMatrix::LinkStateChanged(bool connected) {
    if (!connected)
        SetInteractive(false);
    // Both link actions are enabled only while connected, and their status tips copy the tool tips
    // set here.
    interactiveAction_->setEnabled(connected);
    interactiveAction_->setToolTip(
        connected ? QStringLiteral("Показывать кнопки, нажатые на телефоне")
                  : QStringLiteral("Показывать кнопки, нажатые на телефоне (при наличии "
                                   "соединения)"));
    importAction_->setEnabled(connected);
    importAction_->setToolTip(
        connected ? QStringLiteral("Импортировать текущую матрицу из ПЗУ телефона (при наличии "
                                   "соединения)")
                  : QStringLiteral("Импорт данных из ПЗУ телефона при наличии соединения"));
    interactiveAction_->setStatusTip(interactiveAction_->toolTip());
    importAction_->setStatusTip(importAction_->toolTip());
}

void TMatrix::Leaving() {
    // Leaving the tab always ends interactive mode.
    SetInteractive(false);
}

} // namespace telmira
