/*
 * Draws a scrolling grid of record panels, composed from layout strings and a record model and
 * arranged in columns, and handles keys, mouse, wheel, drag and drop, and an accessibility tree.
 * Placement and movement are computed by PlaceRecords, LastTop, ShowCurrent and MoveInGrid. The
 * widget keeps view_ (top row and current row), lastTop_ and a cache of measured record heights.
 * Every model change clears the heights and runs relayout, which recomputes the last valid top,
 * the scroll range and the view. paintEvent composes each placed record and draws it with
 * paintRecord, and busy_ blocks input while it is set.
 */
#include "gui/contacts/dbctrlgrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace telmira::contacts {
namespace {

// Side of the square box every picture is drawn in.
constexpr int kPicture = 16;
// Measured heights kept at most (a long scroll through a large result measures every row).
constexpr size_t kHeightCache = 50000;

// Only bold, italic and underline come from the style; family and size stay those of the base
// font.
QFont styled(const QFont& base, const TextStyle& style) {
    QFont font = base;
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    return font;
}

// The font is captured by value, so the returned function still measures correctly after the
// widget's font changes.
TextWidthFn widthFor(const QFont& font) {
    return [font](const QString& text, const TextStyle& style) {
        return QFontMetrics(styled(font, style)).horizontalAdvance(text);
    };
}

// Draws picture `index` of list "1" (call types) or "2" (open/closed marks) into `box`.
void paintPicture(QPainter& painter, const QRect& box, const QString& list, int index) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(box).center();
    if (list == QLatin1String("2")) {
        // Open ("0") and closed ("1") section marks: a triangle pointing down or right.
        QPainterPath path;
        // Index 1 draws a triangle pointing right; any other index draws one pointing down.
        if (index == 1) {
            path.moveTo(c.x() - 3, c.y() - 5);
            path.lineTo(c.x() + 4, c.y());
            path.lineTo(c.x() - 3, c.y() + 5);
        } else {
            path.moveTo(c.x() - 5, c.y() - 3);
            path.lineTo(c.x() + 5, c.y() - 3);
            path.lineTo(c.x(), c.y() + 4);
        }
        path.closeSubpath();
        painter.fillPath(path, QColor(0x40, 0x40, 0x40));
    } else if (list == QLatin1String("1")) {
        // Call types: outgoing, incoming, missed, answered by the machine.
        static const QColor colors[] = {QColor(0x20, 0x90, 0x30), QColor(0x20, 0x50, 0xC0),
                                        QColor(0xD0, 0x20, 0x20), QColor(0x80, 0x40, 0xA0)};
        // Indexes above 3 draw the tape and indexes below 0 draw the outgoing arrow.
        const int kind = std::clamp(index, 0, 3);
        painter.setPen(QPen(colors[kind], 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A 3-pixel inset leaves a 10 by 10 drawing area inside the 16-pixel box.
        const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
        switch (kind) {
        case 0: // an arrow out of the corner
            painter.drawLine(r.bottomLeft(), r.topRight());
            painter.drawLine(r.topRight(), QPointF(r.right() - 5, r.top()));
            painter.drawLine(r.topRight(), QPointF(r.right(), r.top() + 5));
            break;
        case 1: // an arrow into the corner
            painter.drawLine(r.topRight(), r.bottomLeft());
            painter.drawLine(r.bottomLeft(), QPointF(r.left() + 5, r.bottom()));
            painter.drawLine(r.bottomLeft(), QPointF(r.left(), r.bottom() - 5));
            break;
        case 2: // a cross
            painter.drawLine(r.topLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomLeft());
            break;
        default: // a tape: two reels joined at the bottom
            painter.drawEllipse(QPointF(r.left() + 2.5, c.y()), 2.5, 2.5);
            painter.drawEllipse(QPointF(r.right() - 2.5, c.y()), 2.5, 2.5);
            painter.drawLine(QPointF(r.left() + 2.5, c.y() + 2.5),
                             QPointF(r.right() - 2.5, c.y() + 2.5));
        }
    }
    painter.restore();
}

// Draws one composed record into its panel `rect`; `recordHeight` is the record's own height
// (a panel stretched to the bottom is taller), in which a picture is centred.
void paintRecord(QPainter& painter, const QRect& rect, int recordHeight, const RecordPaint& record,
                 const QFont& font, const QPalette& palette, const GridColor& gridColor) {
    painter.save();
    // After the translation, line bands and piece positions are relative to the panel.
    painter.translate(rect.topLeft());
    const QRect panel(0, 0, rect.width(), rect.height());
    painter.setClipRect(panel);
    painter.fillRect(panel, gridColor.resolve(palette));
    const QColor textColor = palette.color(QPalette::Text);
    for (const LinePaint& line : record.lines) {
        painter.fillRect(line.band, line.background.resolve(palette));
        painter.save();
        // Each line is clipped to its band, so a long text cannot spill into the next line.
        painter.setClipRect(line.band.intersected(panel));
        const QFont lineFont = styled(font, line.style);
        painter.setFont(lineFont);
        const QFontMetrics metrics(lineFont);
        painter.setPen(textColor);
        for (const TextPiece& piece : line.pieces) {
            // The box is exactly as wide as the text, so a highlight covers only that piece.
            const QRect box(piece.x, line.band.top(), metrics.horizontalAdvance(piece.text),
                            line.band.height());
            if (piece.highlighted)
                painter.fillRect(box, line.highlightColor.resolve(palette));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             piece.text);
        }
        if (!line.name1.isEmpty()) {
            painter.setFont(styled(font, line.name1Style));
            // name1 runs from its x to the band's right edge; the width is clamped at 0 when
            // name1X is past the edge.
            painter.drawText(QRect(line.name1X, line.band.top(),
                                   std::max(0, line.band.right() - line.name1X),
                                   line.band.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.name1);
        }
        painter.restore();
    }
    if (record.picture) {
        // A negative y centres the picture in the record's own height, capped by the panel height:
        // a 40-pixel record in a 100-pixel panel gives (40 − 16) / 2 = 12.
        const int y = record.picture->y < 0 ? (std::min(recordHeight, rect.height()) - kPicture) / 2
                                            : record.picture->y;
        paintPicture(painter, QRect(record.picture->x, y, kPicture, kPicture), record.picture->list,
                     record.picture->index);
    }
    if (record.focusRect) {
        painter.setPen(QPen(textColor, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The dotted focus frame is inset by one pixel so it stays inside the clip.
        painter.drawRect(panel.adjusted(1, 1, -2, -2));
    }
    painter.restore();
}

// What a screen reader finds in a grid: one list item per record in view, named by the texts
// its panel shows. The records are painted, so without this nothing of them would be read.
class RecordAccessible : public QAccessibleInterface {
public:
    RecordAccessible(TDBCtrlGrid* grid, int place) : grid_(grid), place_(place) {}

    // place_ is a position on screen, not a row. The interface stays valid only while that many
    // records are in view, and scrolling changes which row it names.
    bool isValid() const override { return grid_ && place_ < int(grid_->Places().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return grid_ ? QAccessible::queryAccessibleInterface(grid_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        // Named by the full text of whichever row currently occupies this place.
        return grid_->RecordText(grid_->Places()[std::size_t(place_)].row);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect panel = grid_->PanelRect(grid_->Places()[std::size_t(place_)].row);
        // Panel rectangles are in viewport coordinates; accessibility needs screen coordinates.
        return QRect(grid_->viewport()->mapToGlobal(panel.topLeft()), panel.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        // Selected when the row at this place is the current one; focused only while the grid
        // itself has focus.
        if (isValid() && grid_->Places()[std::size_t(place_)].row == grid_->CurrentRow()) {
            state.selected = true;
            state.focused = grid_->hasFocus();
        }
        return state;
    }

private:
    QPointer<TDBCtrlGrid> grid_;
    int place_;
};

// Presents the grid as a list whose children are the record places in view.
class GridAccessible : public QAccessibleWidget {
public:
    explicit GridAccessible(TDBCtrlGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    // Children were registered with QAccessible, so they are released through their ids.
    ~GridAccessible() override {
        for (const QAccessible::Id id : children_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(grid()->Places().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Children are created lazily up to the requested index and kept. Because each is bound to
        // a place, one interface per place is enough across scrolls.
        while (int(children_.size()) <= index) {
            auto* record = new RecordAccessible(grid(), int(children_.size()));
            children_.push_back(QAccessible::registerAccessibleInterface(record));
        }
        return QAccessible::accessibleInterface(children_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (QAccessible::accessibleInterface(children_[i]) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        // Finds the place that shows the current row; with the current row scrolled out of view
        // there is no focus child.
        const std::vector<RecordPlace> places = grid()->Places();
        for (std::size_t i = 0; i < places.size(); ++i)
            if (places[i].row == grid()->CurrentRow())
                return child(int(i));
        return nullptr;
    }
    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // Adds the model's total record count when no description is set.
        if (kind == QAccessible::Description && text.isEmpty() && grid()->Model())
            text = QStringLiteral("Всего записей: ") + QString::number(grid()->Model()->rowCount());
        return text;
    }

private:
    TDBCtrlGrid* grid() const { return static_cast<TDBCtrlGrid*>(widget()); }
    mutable std::vector<QAccessible::Id> children_;
};

// Installed once for the process; it answers only for TDBCtrlGrid objects and leaves all others to
// other factories.
QAccessibleInterface* gridAccessibleFactory(const QString&, QObject* object) {
    if (auto* grid = qobject_cast<TDBCtrlGrid*>(object))
        return new GridAccessible(grid);
    return nullptr;
}

} // namespace

QString TDBCtrlGrid::RecordMimeType() {
    return QStringLiteral("application/x-telmira-grid-record");
}

// The scroll bar is always on because panelArea and Columns always subtract its width. A single
// step is 1 because the scroll value is the index of the top row.
TDBCtrlGrid::TDBCtrlGrid(const QStringList& layoutStrings, QWidget* parent)
    : QAbstractScrollArea(parent), layout_(GridLayout::parse(layoutStrings)) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    verticalScrollBar()->setSingleStep(1);
    relayout();
    // The static initialiser installs the accessibility factory once, however many grids are
    // created.
    static const bool accessible = [] {
        QAccessible::installFactory(&gridAccessibleFactory);
        return true;
    }();
    (void)accessible;
}

QString TDBCtrlGrid::RecordText(int row) const {
    if (!model_ || row < 0 || row >= count())
        return {};
    // Composed wide enough that no text is cut.
    RecordState state;
    // 1 << 20 = 1048576 pixels, so no piece is clipped or shortened for the spoken text.
    state.panelWidth = 1 << 20;
    const RecordPaint record =
        ComposeRecord(layout_, model_->RecordAt(row), state, widthFor(font()));
    QStringList lines;
    for (const LinePaint& line : record.lines) {
        QString text;
        for (const TextPiece& piece : line.pieces)
            text += piece.text;
        text = text.trimmed();
        const QString name = line.name1.trimmed();
        if (!name.isEmpty())
            text = text.isEmpty() ? name : text + QLatin1Char(' ') + name;
        if (!text.isEmpty())
            lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

void TDBCtrlGrid::SetModel(TRecordGridModel* model) {
    // Only connections from the old model to this grid are removed.
    if (model_)
        disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        // Every structural or data change takes the same path: drop cached heights and lay out
        // again.
        connect(model_, &QAbstractItemModel::modelReset, this, &TDBCtrlGrid::resetData);
        connect(model_, &QAbstractItemModel::rowsInserted, this, &TDBCtrlGrid::resetData);
        connect(model_, &QAbstractItemModel::rowsRemoved, this, &TDBCtrlGrid::resetData);
        connect(model_, &QAbstractItemModel::layoutChanged, this, &TDBCtrlGrid::resetData);
        connect(model_, &QAbstractItemModel::dataChanged, this, &TDBCtrlGrid::resetData);
        // Also covers deletion of the model so the grid does not keep stale heights.
        connect(model_, &QObject::destroyed, this, &TDBCtrlGrid::resetData);
    }
    // A new model starts at the top with no current record (-1).
    view_ = {0, -1};
    resetData();
}

void TDBCtrlGrid::SetMinColumnWidth(int width) {
    // At least 1 pixel.
    minColumnWidth_ = std::max(1, width);
    relayout();
}

void TDBCtrlGrid::SetSelectedColor(const GridColor& color) {
    selectedColor_ = color;
    viewport()->update();
}

void TDBCtrlGrid::SetGridColor(const GridColor& color) {
    gridColor_ = color;
    viewport()->update();
}

void TDBCtrlGrid::SetSelect(int line, const QString& text) {
    // An out-of-range line index is ignored, but the grid is repainted anyway.
    if (line >= 0 && size_t(line) < layout_.lines.size())
        layout_.lines[size_t(line)].select = text;
    viewport()->update();
}

// The inserting band changes the panel area, so the layout is redone; an unchanged value does
// nothing.
void TDBCtrlGrid::SetInserting(bool inserting) {
    if (inserting_ == inserting)
        return;
    inserting_ = inserting;
    relayout();
}

void TDBCtrlGrid::SetCurrentRow(int row) {
    // Not a user action, so SelectionMoved is not emitted.
    setView({view_.top, row}, false);
}

qint64 TDBCtrlGrid::CurrentKey() const {
    // -1 when there is no model or no valid current row.
    if (!model_ || view_.current < 0 || view_.current >= count())
        return -1;
    return model_->Result().KeyAt(view_.current);
}

int TDBCtrlGrid::count() const {
    return model_ ? model_->rowCount() : 0;
}

int TDBCtrlGrid::recordHeight(int row) const {
    if (const auto at = heights_.find(row); at != heights_.end())
        return at->second;
    // At 50000 entries the whole cache is dropped rather than trimmed, and heights are measured
    // again as needed.
    if (heights_.size() >= kHeightCache)
        heights_.clear();
    // Without a model an empty Record is measured.
    const int height = RecordHeight(layout_, model_ ? model_->RecordAt(row) : Record());
    heights_.emplace(row, height);
    return height;
}

RowHeightFn TDBCtrlGrid::heightFn() const {
    // The function captures this and must not outlive the grid.
    return [this](int row) { return recordHeight(row); };
}

GridColumns TDBCtrlGrid::Columns() const {
    // Columns are computed from the contents width less the scroll bar width.
    return ColumnsOf(contentsRect().width(), verticalScrollBar()->sizeHint().width(),
                     minColumnWidth_);
}

int TDBCtrlGrid::bandHeight() const {
    // While inserting, a band one layout row plus 6 pixels high sits above the panels.
    return inserting_ ? layout_.rowHeight() + 6 : 0;
}

QRect TDBCtrlGrid::panelArea() const {
    const QRect contents = contentsRect();
    const int width = std::max(0, contents.width() - verticalScrollBar()->sizeHint().width());
    // In viewport coordinates, below the band and left of the scroll bar, never negative in size.
    return QRect(0, bandHeight(), width, std::max(0, contents.height() - bandHeight()));
}

GridFrame TDBCtrlGrid::frame() const {
    GridFrame f;
    f.count = count();
    f.height = panelArea().height();
    f.columns = Columns().count;
    return f;
}

std::vector<RecordPlace> TDBCtrlGrid::Places() const {
    const GridFrame f = frame();
    // With no records nothing is placed.
    if (f.count == 0)
        return {};
    return PlaceRecords(view_.top, f.count, f.height, f.columns, heightFn());
}

QRect TDBCtrlGrid::PanelRect(int row) const {
    const GridColumns columns = Columns();
    const int top = panelArea().top();
    for (const RecordPlace& place : Places())
        if (place.row == row)
            return QRect(place.column * columns.width, top + place.y, columns.width, place.height);
    return {};
}

int TDBCtrlGrid::RowAt(const QPoint& pos) const {
    const GridColumns columns = Columns();
    const int top = panelArea().top();
    for (const RecordPlace& place : Places())
        if (QRect(place.column * columns.width, top + place.y, columns.width, place.height)
                .contains(pos))
            return place.row;
    // -1 when the point is on no panel, for example in the band or below the last record.
    return -1;
}

void TDBCtrlGrid::resetData() {
    heights_.clear();
    relayout();
}

void TDBCtrlGrid::relayout() {
    const GridFrame f = frame();
    // lastTop_ is computed first because setView clamps against it and the scroll range uses it.
    lastTop_ = LastTop(f, heightFn());
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, lastTop_);
    setView(view_, false);
    // Set after setView because Places depends on the new top; a page is the number of records in
    // view, at least 1.
    bar->setPageStep(std::max(1, int(Places().size())));
    viewport()->update();
}

void TDBCtrlGrid::setView(GridView view, bool userAction) {
    // ShowCurrent adjusts the top so the current record is visible.
    const GridView shown = ShowCurrent(view, frame(), lastTop_, heightFn());
    const bool moved = shown.current != view_.current;
    const bool scrolled = shown.top != view_.top;
    // Stored before setValue, so the scrollContentsBy that setValue triggers finds value == top
    // and returns.
    view_ = shown;
    if (scrolled)
        verticalScrollBar()->setValue(view_.top);
    if (moved || scrolled)
        viewport()->update();
    // Only user moves emit SelectionMoved; SetCurrentRow and relayout stay silent.
    if (moved && userAction)
        emit SelectionMoved(view_.current);
}

void TDBCtrlGrid::move(GridMove move) {
    setView(MoveInGrid(view_, move, frame(), lastTop_, heightFn()), true);
}

// Both offsets are ignored; the top row is taken from the scroll bar value.
void TDBCtrlGrid::scrollContentsBy(int, int) {
    const int value = verticalScrollBar()->value();
    if (value == view_.top)
        return;
    // The scroll bar moves the view only; the current record stays where it is.
    view_.top = std::clamp(value, 0, lastTop_);
    viewport()->update();
}

void TDBCtrlGrid::keyPressEvent(QKeyEvent* event) {
    // While busy every key is swallowed, so nothing reaches the parent either.
    if (busy_) {
        event->accept();
        return;
    }
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        emit EditToggled();
        break;
    case Qt::Key_Escape:
        emit EditCancelled();
        break;
    case Qt::Key_Insert:
        // The signal carries whether Ctrl was held.
        if (insertAllowed_)
            emit InsertRequested(ctrl);
        break;
    case Qt::Key_Delete:
        // Plain Delete is ignored so the parent can handle it; only Ctrl+Delete requests a
        // deletion.
        if (!ctrl) {
            event->ignore();
            return;
        }
        if (deleteAllowed_)
            emit DeleteRequested();
        break;
    case Qt::Key_Up:
        move(GridMove::Up);
        break;
    case Qt::Key_Down:
        move(GridMove::Down);
        break;
    case Qt::Key_Left:
        move(GridMove::Left);
        break;
    case Qt::Key_Right:
        move(GridMove::Right);
        break;
    case Qt::Key_PageUp:
        move(GridMove::PageUp);
        break;
    case Qt::Key_PageDown:
        move(GridMove::PageDown);
        break;
    case Qt::Key_Home:
        move(GridMove::Home);
        break;
    case Qt::Key_End:
        move(GridMove::End);
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void TDBCtrlGrid::mousePressEvent(QMouseEvent* event) {
    // Accepted even while busy, so the press does not reach the parent.
    event->accept();
    if (busy_)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const int row = RowAt(pos);
    if (row >= 0)
        setView({view_.top, row}, true);
    // Only a left press on a record arms a drag.
    pressRow_ = event->button() == Qt::LeftButton ? row : -1;
    pressPos_ = pos;
    emit MouseDown(event->button(), event->modifiers(), pos, row);
}

void TDBCtrlGrid::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (busy_ || !dragEnabled_ || pressRow_ < 0 || !event->buttons().testFlag(Qt::LeftButton))
        return;
    // The drag starts only after the pointer has moved the platform's drag distance, measured as a
    // Manhattan length.
    if ((event->position().toPoint() - pressPos_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    const int row = pressRow_;
    // Disarmed before exec, so one press gives at most one drag.
    pressRow_ = -1;
    if (!model_ || row >= count())
        return;
    auto* data = new QMimeData;
    // The payload is the record's key as decimal text.
    data->setData(RecordMimeType(), QByteArray::number(model_->Result().KeyAt(row)));
    // Emitted before exec, so a receiver can add to the data it is given.
    emit DragBegun(row, data);
    auto* drag = new QDrag(this); // Qt deletes it when the drag is over
    drag->setMimeData(data);
    // exec blocks until the drop ends; Move is the default action and Copy is also offered.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void TDBCtrlGrid::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    pressRow_ = -1;
}

void TDBCtrlGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (busy_)
        return;
    const int row = RowAt(event->position().toPoint());
    if (row >= 0)
        setView({view_.top, row}, true);
    emit DoubleClicked(row);
}

void TDBCtrlGrid::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (busy_ || count() == 0)
        return;
    // One record per wheel step of 120; a fine-grained wheel adds up to a step.
    wheelRest_ += event->angleDelta().y();
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps == 0)
        return;
    const int before = view_.current;
    for (int i = 0; i < std::abs(steps); ++i)
        move(steps > 0 ? GridMove::Up : GridMove::Down);
    if (view_.current != before)
        emit MouseWheel(view_.current - before);
}

bool TDBCtrlGrid::acceptDrag(QDropEvent* event) {
    bool accept = false;
    // The receiver decides through the accept reference; the row is -1 outside any panel. While
    // busy every drag is refused.
    if (!busy_)
        emit DragOver(event->mimeData(), RowAt(event->position().toPoint()), accept);
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
    return accept;
}

void TDBCtrlGrid::dragEnterEvent(QDragEnterEvent* event) {
    acceptDrag(event);
}

void TDBCtrlGrid::dragMoveEvent(QDragMoveEvent* event) {
    acceptDrag(event);
}

void TDBCtrlGrid::dropEvent(QDropEvent* event) {
    // The drop asks again, so a receiver can refuse at the last moment.
    if (!acceptDrag(event))
        return;
    emit Dropped(event->mimeData(), RowAt(event->position().toPoint()));
}

void TDBCtrlGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Repainted because the current panel's look depends on focus.
    viewport()->update();
}

void TDBCtrlGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TDBCtrlGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the column count and so every placement.
    relayout();
}

void TDBCtrlGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const QRect area = panelArea();
    painter.fillRect(viewport()->rect(), gridColor_.resolve(pal));
    if (inserting_) {
        const QRect band(0, 0, area.width(), bandHeight());
        painter.fillRect(band, selectedColor_.resolve(pal));
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(pal.color(QPalette::Text));
        // The band is painted in the selected colour with bold text, inset 6 pixels on each side.
        painter.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         NewContactText());
        painter.setFont(font());
    }
    // With no records the whole panel area shows the empty-list text and nothing else is drawn.
    if (count() == 0) {
        painter.fillRect(area, selectedColor_.resolve(pal));
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(area, Qt::AlignCenter, NoRecordsText());
        return;
    }
    const GridColumns columns = Columns();
    RecordState state;
    state.focused = hasFocus();
    state.panelWidth = columns.width;
    state.selectedColor = selectedColor_;
    state.gridColor = gridColor_;
    const TextWidthFn width = widthFor(font());
    for (const RecordPlace& place : Places()) {
        const QRect panel(place.column * columns.width, area.top() + place.y, columns.width,
                          place.height);
        // Set for each place before composing, so only the current row is drawn as current.
        state.current = place.row == view_.current;
        const RecordPaint record =
            ComposeRecord(layout_, model_->RecordAt(place.row), state, width);
        // The record's own height is passed so a picture centres in the record, not in a panel
        // stretched to the bottom.
        paintRecord(painter, panel, recordHeight(place.row), record, font(), pal, gridColor_);
        painter.save();
        // Clipped and wrapped in save and restore, so a receiver draws only inside this panel and
        // its painter changes do not reach the next panel.
        painter.setClipRect(panel);
        emit PanelPainted(&painter, place.row, panel);
        painter.restore();
    }
}

} // namespace telmira::contacts
