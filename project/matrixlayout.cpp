/*
 * Holds a keyboard matrix layout: lines labelled along columns and rows, and keys at their
 * crossings, read from and written back to a project's "LayoutN" sections. Type 0 is a full
 * columns × rows grid. Type 1 (packed) has lines along the columns only: the key between lines a <
 * b sits at cell (a, b - 1), and row label y mirrors column label y + 1. Edits work on snapshots
 * or on line-pair lists, so keys stay between the same lines, and each ends with Rebuild, which
 * restores the shape rules. ImportReply places a phone reply's key events through PlacePair on a
 * copy.
 */
#include "project/matrixlayout.h"

#include "frame/records.h"
#include "frame/settings.h"
#include "project/descriptions.h"
#include "project/varlistmodel.h"

#include <algorithm>
#include <cstdlib>

namespace telmira::layouts {

namespace {

// Layout 3 gives "Layout3"; its fixed lines live in "Layout3.FixedLines".
QString layoutSection(int number) {
    return QStringLiteral("Layout") + QString::number(number);
}

QString fixedSection(int number) {
    return layoutSection(number) + QStringLiteral(".FixedLines");
}

// The first three characters after trimming, so "12A extra" gives "12A"; a blank text gives "-1",
// the id used for no entry.
QString idOf(const QString& text) {
    const QString id = text.trimmed().left(3);
    return id.isEmpty() ? QStringLiteral("-1") : id;
}

// An empty cell for "-1" or for an id with no record in the line list; otherwise the id, the first
// four characters of Address and the Name.
LineCell lineCell(const QString& id, const Vocabulary& words) {
    LineCell cell;
    const QString record = RecordById(words.lines, id);
    if (id == QLatin1String("-1") || record.isEmpty())
        return cell;
    cell.id = id;
    cell.address = FieldOf(record, QStringLiteral("Address")).left(4);
    cell.caption = FieldOf(record, QStringLiteral("Name"));
    return cell;
}

// Keys of a packed layout as pairs of line positions (a < b): the key between lines a and b
// sits at cell (a, b - 1).
struct PackedKey {
    int a;
    int b;
    KeyCell key;
};

} // namespace

// Positions are 1-based. A normal layout has every cell inside columns × rows; a packed one only
// those on or above the diagonal: with 4 columns and 3 rows, (1, 3) exists and (2, 1) does not.
bool MatrixLayout::HasCell(int x, int y) const {
    if (x < 1 || y < 1 || x > columns || y > rows)
        return false;
    return type == 0 || y >= x;
}

// Missing or bad values are replaced: a missing section, blank name or zero count sets *changed
// (when given), telling the caller the returned layout differs from what is stored.
MatrixLayout MatrixLayout::Load(const SettingsFile& project, int number, const Vocabulary& words,
                                bool* changed) {
    MatrixLayout layout;
    bool repaired = false;
    const QString section = layoutSection(number);
    if (!project.SectionExists(section))
        repaired = true;
    layout.name = project.ReadString(section, QStringLiteral("Name"), QString());
    if (layout.name.trimmed().isEmpty()) {
        layout.name = QStringLiteral("Раскладка ") + QString::number(number);
        repaired = true;
    }
    // Any Type but 1 reads as normal; a packed layout always has one row fewer than columns, so
    // its stored RowCount is ignored.
    layout.type = project.ReadInteger(section, QStringLiteral("Type"), 0) == 1 ? 1 : 0;
    layout.columns =
        std::clamp(project.ReadInteger(section, QStringLiteral("ColCount"), 0), 0, kMaxLines);
    layout.rows =
        std::clamp(project.ReadInteger(section, QStringLiteral("RowCount"), 0), 0, kMaxLines);
    if (layout.type == 1)
        layout.rows = std::max(layout.columns - 1, 0);
    if (layout.columns == 0 || layout.rows == 0)
        repaired = true;
    // Every settings key x * kGrid + y is tried, not just those inside the counts: y 0 holds
    // column labels, x 0 row labels, the rest keys with ID and CalcID; stray cells are cleared by
    // Rebuild.
    for (int x = 0; x < kGrid; ++x) {
        for (int y = 0; y < kGrid; ++y) {
            if (x == 0 && y == 0)
                continue;
            const QString record =
                project.ReadString(section, QString::number(x * kGrid + y), QString());
            if (record.isEmpty())
                continue;
            if (y == 0) {
                layout.columnLines[x] = lineCell(idOf(FieldOf(record, "ID", "-1")), words);
            } else if (x == 0) {
                layout.rowLines[y] = lineCell(idOf(FieldOf(record, "ID", "-1")), words);
            } else {
                KeyCell& cell = layout.Key(x, y);
                // Both halves of a cell are read alike; an unknown id leaves that half at its
                // default.
                for (const bool calculator : {false, true}) {
                    const QString id = idOf(FieldOf(record, calculator ? "CalcID" : "ID", "-1"));
                    const QString keyRecord = RecordById(words.keys, id);
                    if (id == QLatin1String("-1") || keyRecord.isEmpty())
                        continue;
                    const QString code = FieldOf(keyRecord, QStringLiteral("Code")).left(2);
                    const QString caption = FieldOf(keyRecord, QStringLiteral("Name"));
                    (calculator ? cell.calcId : cell.keyId) = id;
                    (calculator ? cell.calcCode : cell.keyCode) = code;
                    (calculator ? cell.calcCaption : cell.caption) = caption;
                }
            }
        }
    }
    // An unfound line still keeps its place in the list, as {0, 0}; a found line with an unfound
    // device gets device 0.
    for (const QString& line : project.ReadSection(fixedSection(number))) {
        const QString record = SplitDescriptionLine(line).record;
        const int lineIndex = IndexByField(words.lines, QStringLiteral("Address"),
                                           FieldOf(record, QStringLiteral("Address"), "Err2"));
        const int device = IndexByField(words.devices, QStringLiteral("Code"),
                                        FieldOf(record, QStringLiteral("Code"), "Err1"));
        if (lineIndex < 0)
            layout.fixedLines.append({0, 0});
        else
            layout.fixedLines.append({lineIndex, std::max(device, 0)});
    }
    // Raises a zero count to the minimum (1, or 2 columns when packed) and, for a packed layout,
    // fills the row labels from the column labels.
    layout.Rebuild();
    if (changed)
        *changed = repaired;
    return layout;
}

// The section is erased first so cells and labels past the current counts do not survive from an
// earlier save; empty labels and cells write no key.
void MatrixLayout::Commit(SettingsFile& project, int number, const Vocabulary& words) const {
    const QString section = layoutSection(number);
    project.EraseSection(section);
    project.WriteString(section, QStringLiteral("Name"), name);
    project.WriteInteger(section, QStringLiteral("Type"), type);
    project.WriteInteger(section, QStringLiteral("ColCount"), columns);
    project.WriteInteger(section, QStringLiteral("RowCount"), rows);
    for (int x = 0; x <= columns; ++x) {
        for (int y = 0; y <= rows; ++y) {
            QString value;
            if (x >= 1 && y == 0) {
                if (columnLines[x].Used())
                    value = QStringLiteral("ID=") + columnLines[x].id + QLatin1Char(';');
            } else if (x == 0 && y >= 1) {
                // Packed row labels are copies of column labels and are not stored.
                if (type == 0 && rowLines[y].Used())
                    value = QStringLiteral("ID=") + rowLines[y].id + QLatin1Char(';');
            } else if (x >= 1 && HasCell(x, y)) {
                const KeyCell& cell = Key(x, y);
                if (cell.keyId != QLatin1String("-1"))
                    value += QStringLiteral("ID=") + cell.keyId + QLatin1Char(';');
                if (cell.calcId != QLatin1String("-1"))
                    value += QStringLiteral("CalcID=") + cell.calcId + QLatin1Char(';');
            }
            if (!value.isEmpty())
                project.WriteString(section, QString::number(x * kGrid + y), value);
        }
    }
    const QString fixed = fixedSection(number);
    project.EraseSection(fixed);
    // An empty fixed-line section still stands for the layout's devices.
    project.WriteString(fixed, QStringLiteral("0"), QString());
    project.DeleteKey(fixed, QStringLiteral("0"));
    // Fixed lines are written as keys 0, 1, …; QList::value yields an empty string for an index
    // outside the vocabulary list instead of failing.
    for (int k = 0; k < fixedLines.size(); ++k) {
        const FixedLine& f = fixedLines[k];
        const QString line = FieldOf(SplitDescriptionLine(words.lines.value(f.line)).record,
                                     QStringLiteral("Address"));
        const QString code = FieldOf(SplitDescriptionLine(words.devices.value(f.device)).record,
                                     QStringLiteral("Code"));
        project.WriteString(fixed, QString::number(k),
                            QStringLiteral("Address=") + line + QStringLiteral("; Code=") + code +
                                QLatin1Char(';'));
    }
}

// Counts are clamped, and keys at cells HasCell rejects and labels past the counts are cleared. In
// a packed layout row label y becomes column label y + 1: with 4 columns, row 3 shows column 4's
// line and row 4 is empty.
void MatrixLayout::Rebuild() {
    if (type == 1) {
        columns = std::clamp(columns, 2, kMaxLines);
        rows = columns - 1;
    } else {
        columns = std::clamp(columns, 1, kMaxLines);
        rows = std::clamp(rows, 1, kMaxLines);
    }
    for (int x = 1; x < kGrid; ++x)
        for (int y = 1; y < kGrid; ++y)
            if (!HasCell(x, y))
                Key(x, y) = KeyCell();
    for (int x = columns + 1; x < kGrid; ++x)
        columnLines[x] = LineCell();
    for (int y = 1; y < kGrid; ++y) {
        if (type == 1)
            rowLines[y] = y + 1 <= columns ? columnLines[y + 1] : LineCell();
        else if (y > rows)
            rowLines[y] = LineCell();
    }
}

// Normal layouts only: the key at (x, y) moves to (y, x), and labels and counts swap, so a 3 × 5
// grid becomes 5 × 3.
void MatrixLayout::Transpose() {
    if (type != 0)
        return;
    std::array<KeyCell, kGrid * kGrid> mirrored;
    for (int x = 0; x < kGrid; ++x)
        for (int y = 0; y < kGrid; ++y)
            mirrored[static_cast<std::size_t>(y * kGrid + x)] = Key(x, y);
    keys = mirrored;
    std::swap(columnLines, rowLines);
    std::swap(columns, rows);
    Rebuild();
}

// False, and nothing changes, when the layout is already the empty 1 × 1 normal one; the name is
// kept either way.
bool MatrixLayout::Clear() {
    bool empty = type == 0 && columns == 1 && rows == 1 && fixedLines.isEmpty() &&
                 !Key(1, 1).Visible() && !columnLines[1].Used() && !rowLines[1].Used();
    if (empty)
        return false;
    type = 0;
    columns = 1;
    rows = 1;
    keys.fill(KeyCell());
    columnLines.fill(LineCell());
    rowLines.fill(LineCell());
    fixedLines.clear();
    return true;
}

namespace {

// Each packed key that holds anything (visible, or with a key or calculator id) as its line pair:
// cell (2, 3) gives a = 2, b = 4.
QList<PackedKey> packedKeys(const MatrixLayout& layout) {
    QList<PackedKey> out;
    for (int x = 1; x <= layout.columns; ++x)
        for (int y = x; y <= layout.rows; ++y)
            if (layout.Key(x, y).Visible() || layout.Key(x, y).keyId != QLatin1String("-1") ||
                layout.Key(x, y).calcId != QLatin1String("-1"))
                out.append({x, y + 1, layout.Key(x, y)});
    return out;
}

// Clears every key and puts each pair back at (a, b - 1); a pair out of order or with a line past
// columns is dropped.
void putPacked(MatrixLayout& layout, const QList<PackedKey>& list) {
    layout.keys.fill(KeyCell());
    for (const PackedKey& k : list)
        if (k.a >= 1 && k.b > k.a && k.b <= layout.columns)
            layout.Key(k.a, k.b - 1) = k.key;
}

} // namespace

bool MatrixLayout::InsertColumn(int x) {
    if (columns >= kMaxLines || x < 1 || x > columns + 1)
        return false;
    if (type == 1) {
        QList<PackedKey> list = packedKeys(*this);
        for (PackedKey& k : list) {
            k.a += k.a >= x ? 1 : 0;
            k.b += k.b >= x ? 1 : 0;
        }
        for (int c = kMaxLines; c > x; --c)
            columnLines[c] = columnLines[c - 1];
        columnLines[x] = LineCell();
        ++columns;
        putPacked(*this, list);
        Rebuild();
        return true;
    }
    // Shifting runs from the top down so each source is read before it is overwritten; the top
    // slot lies past columns, which the guard keeps below kMaxLines, so Rebuild has left it empty.
    for (int c = kMaxLines; c > x; --c) {
        columnLines[c] = columnLines[c - 1];
        for (int y = 1; y < kGrid; ++y)
            Key(c, y) = Key(c - 1, y);
    }
    columnLines[x] = LineCell();
    for (int y = 1; y < kGrid; ++y)
        Key(x, y) = KeyCell();
    ++columns;
    Rebuild();
    return true;
}

bool MatrixLayout::DeleteColumn(int x) {
    if (columns <= (type == 1 ? 2 : 1) || x < 1 || x > columns)
        return false;
    if (type == 1) {
        QList<PackedKey> list;
        for (PackedKey k : packedKeys(*this)) {
            if (k.a == x || k.b == x)
                continue;
            k.a -= k.a > x ? 1 : 0;
            k.b -= k.b > x ? 1 : 0;
            list.append(k);
        }
        for (int c = x; c < kMaxLines; ++c)
            columnLines[c] = columnLines[c + 1];
        columnLines[kMaxLines] = LineCell();
        --columns;
        putPacked(*this, list);
        Rebuild();
        return true;
    }
    for (int c = x; c < kMaxLines; ++c) {
        columnLines[c] = columnLines[c + 1];
        for (int y = 1; y < kGrid; ++y)
            Key(c, y) = Key(c + 1, y);
    }
    columnLines[kMaxLines] = LineCell();
    for (int y = 1; y < kGrid; ++y)
        Key(kMaxLines, y) = KeyCell();
    --columns;
    Rebuild();
    return true;
}

// Rows exist on their own only in a normal layout; packed rows follow the columns.
bool MatrixLayout::InsertRow(int y) {
    if (type != 0 || rows >= kMaxLines || y < 1 || y > rows + 1)
        return false;
    for (int r = kMaxLines; r > y; --r) {
        rowLines[r] = rowLines[r - 1];
        for (int x = 1; x < kGrid; ++x)
            Key(x, r) = Key(x, r - 1);
    }
    rowLines[y] = LineCell();
    for (int x = 1; x < kGrid; ++x)
        Key(x, y) = KeyCell();
    ++rows;
    Rebuild();
    return true;
}

bool MatrixLayout::DeleteRow(int y) {
    if (type != 0 || rows <= 1 || y < 1 || y > rows)
        return false;
    for (int r = y; r < kMaxLines; ++r) {
        rowLines[r] = rowLines[r + 1];
        for (int x = 1; x < kGrid; ++x)
            Key(x, r) = Key(x, r + 1);
    }
    rowLines[kMaxLines] = LineCell();
    for (int x = 1; x < kGrid; ++x)
        Key(x, kMaxLines) = KeyCell();
    --rows;
    Rebuild();
    return true;
}

// order[i - 1] is the old position whose line goes to new position i; each caller here passes a
// permutation of 1..count. Packed pairs are remapped and kept in order: order [2, 1, 3] turns the
// pair (1, 3) into (2, 3).
void MatrixLayout::reorder(bool column, const QList<int>& order) {
    const int count = static_cast<int>(order.size());
    if (type == 1) {
        QList<int> newPosition(count + 1, 0);
        for (int i = 1; i <= count; ++i)
            newPosition[order[i - 1]] = i;
        QList<PackedKey> list = packedKeys(*this);
        for (PackedKey& k : list) {
            k.a = k.a <= count ? newPosition[k.a] : k.a;
            k.b = k.b <= count ? newPosition[k.b] : k.b;
            if (k.a > k.b)
                std::swap(k.a, k.b);
        }
        const std::array<LineCell, kGrid> old = columnLines;
        for (int i = 1; i <= count; ++i)
            columnLines[static_cast<std::size_t>(i)] = old[static_cast<std::size_t>(order[i - 1])];
        putPacked(*this, list);
        Rebuild();
        return;
    }
    // Normal layouts copy from a snapshot, since moving in place would overwrite sources not yet
    // read.
    const MatrixLayout old = *this;
    for (int i = 1; i <= count; ++i) {
        const int from = order[i - 1];
        if (column) {
            columnLines[static_cast<std::size_t>(i)] =
                old.columnLines[static_cast<std::size_t>(from)];
            for (int y = 1; y < kGrid; ++y)
                Key(i, y) = old.Key(from, y);
        } else {
            rowLines[static_cast<std::size_t>(i)] = old.rowLines[static_cast<std::size_t>(from)];
            for (int x = 1; x < kGrid; ++x)
                Key(x, i) = old.Key(x, from);
        }
    }
    Rebuild();
}

bool MatrixLayout::SwapLines(bool column, int from, int to) {
    // A packed layout has only column lines, so a row request acts on the columns.
    const bool alongColumns = column || type == 1;
    const int count = alongColumns ? columns : rows;
    if (from == to || from < 1 || to < 1 || from > count || to > count)
        return false;
    // Swapping 2 and 4 of 4 gives the order [1, 4, 3, 2].
    QList<int> order;
    for (int i = 1; i <= count; ++i)
        order.append(i == from ? to : i == to ? from : i);
    reorder(alongColumns, order);
    return true;
}

bool MatrixLayout::MoveLine(bool column, int from, int to) {
    const bool alongColumns = column || type == 1;
    const int count = alongColumns ? columns : rows;
    if (from == to || from < 1 || to < 1 || from > count || to > count)
        return false;
    // Moving 1 to 3 of 4: [1, 2, 3, 4] loses 1 and gets it back at index 2, giving [2, 3, 1, 4].
    QList<int> order;
    for (int i = 1; i <= count; ++i)
        order.append(i);
    order.removeAt(from - 1);
    order.insert(to - 1, from);
    reorder(alongColumns, order);
    return true;
}

// None when out of range or onto itself, Swap for neighbours (2 onto 3), else Move with Ctrl held
// and Ask without.
MatrixLayout::Drop MatrixLayout::DropOf(bool column, int from, int to, bool ctrl) const {
    const int count = column || type == 1 ? columns : rows;
    if (from == to || from < 1 || to < 1 || from > count || to > count)
        return Drop::None;
    if (std::abs(from - to) == 1)
        return Drop::Swap;
    return ctrl ? Drop::Move : Drop::Ask;
}

bool MatrixLayout::ClearColumn(int x) {
    bool any = false;
    for (int y = 1; y <= rows; ++y) {
        // In a packed layout column line x also meets the lines before it at (i, x - 1).
        for (const auto& [cx, cy] : {std::pair{x, y}, std::pair{y, x - 1}}) {
            if (type == 0 && cx != x)
                continue;
            if (HasCell(cx, cy) && Key(cx, cy).Visible()) {
                Key(cx, cy) = KeyCell();
                any = true;
            }
        }
    }
    return any;
}

// Only visible keys inside the layout's cells count; true when any were cleared.
bool MatrixLayout::ClearRow(int y) {
    bool any = false;
    for (int x = 1; x <= columns; ++x)
        if (HasCell(x, y) && Key(x, y).Visible()) {
            Key(x, y) = KeyCell();
            any = true;
        }
    return any;
}

// Converts between the forms, keeping each carried key between the same two lines.
void MatrixLayout::SetType(int newType) {
    newType = newType == 1 ? 1 : 0;
    if (newType == type)
        return;
    if (newType == 1) {
        // Normal into packed: the column lines with keys, then the row lines with keys.
        QList<int> usedColumns, usedRows;
        for (int x = 1; x <= columns; ++x)
            for (int y = 1; y <= rows; ++y)
                if (Key(x, y).Visible()) {
                    if (!usedColumns.contains(x))
                        usedColumns.append(x);
                    if (!usedRows.contains(y))
                        usedRows.append(y);
                }
        std::sort(usedColumns.begin(), usedColumns.end());
        std::sort(usedRows.begin(), usedRows.end());
        std::array<LineCell, kGrid> lines{};
        QList<PackedKey> list;
        int count = 0;
        for (int x : usedColumns)
            if (count < kMaxLines)
                lines[static_cast<std::size_t>(++count)] = columnLines[x];
        const int firstRow = count;
        for (int y : usedRows)
            if (count < kMaxLines)
                lines[static_cast<std::size_t>(++count)] = rowLines[y];
        for (int i = 0; i < usedColumns.size(); ++i)
            for (int j = 0; j < usedRows.size(); ++j) {
                const int b = firstRow + 1 + j;
                if (b <= count)
                    list.append({i + 1, b, Key(usedColumns[i], usedRows[j])});
            }
        type = 1;
        // Even a layout with no keys becomes packed with at least 2 columns.
        columns = std::max(count, 2);
        columnLines = lines;
        putPacked(*this, list);
        Rebuild();
        return;
    }
    // Packed into normal: a line that meets a later line is a column, the others are rows.
    const QList<PackedKey> list = packedKeys(*this);
    QList<int> asColumn, asRow;
    for (const PackedKey& k : list)
        if (!asColumn.contains(k.a))
            asColumn.append(k.a);
    for (const PackedKey& k : list)
        if (!asColumn.contains(k.b) && !asRow.contains(k.b))
            asRow.append(k.b);
    std::sort(asColumn.begin(), asColumn.end());
    std::sort(asRow.begin(), asRow.end());
    std::array<LineCell, kGrid> newColumns{}, newRows{};
    std::array<KeyCell, kGrid * kGrid> newKeys{};
    for (int i = 0; i < asColumn.size(); ++i)
        newColumns[static_cast<std::size_t>(i + 1)] = columnLines[asColumn[i]];
    for (int j = 0; j < asRow.size(); ++j)
        newRows[static_cast<std::size_t>(j + 1)] = columnLines[asRow[j]];
    for (const PackedKey& k : list) {
        // A key between two column lines takes the second as a row as well.
        int x = static_cast<int>(asColumn.indexOf(k.a)) + 1;
        int y = static_cast<int>(asRow.indexOf(k.b)) + 1;
        if (y == 0) {
            asRow.append(k.b);
            y = static_cast<int>(asRow.size());
            if (y <= kMaxLines)
                newRows[static_cast<std::size_t>(y)] = columnLines[k.b];
        }
        // A key whose row would pass kMaxLines is dropped, and the row count is capped there.
        if (x >= 1 && y >= 1 && y <= kMaxLines)
            newKeys[static_cast<std::size_t>(x * kGrid + y)] = k.key;
    }
    type = 0;
    columns = static_cast<int>(std::max<qsizetype>(asColumn.size(), 1));
    rows = static_cast<int>(std::clamp<qsizetype>(asRow.size(), 1, kMaxLines));
    columnLines = newColumns;
    rowLines = newRows;
    keys = newKeys;
    Rebuild();
}

// Nothing changes for a missing cell or an index outside the key list (so -1 from keyByCode is a
// no-op), nor when that half already has the same non-empty code; otherwise id, two-character code
// and Name are set.
void MatrixLayout::AssignKey(int x, int y, int index, bool calculator, const Vocabulary& words) {
    if (!HasCell(x, y) || index < 0 || index >= words.keys.size())
        return;
    const DescriptionLine line = SplitDescriptionLine(words.keys[index]);
    const QString code = FieldOf(line.record, QStringLiteral("Code")).left(2);
    KeyCell& cell = Key(x, y);
    QString& storedCode = calculator ? cell.calcCode : cell.keyCode;
    if (storedCode == code && !code.isEmpty())
        return;
    (calculator ? cell.calcId : cell.keyId) = idOf(line.id);
    storedCode = code;
    (calculator ? cell.calcCaption : cell.caption) = FieldOf(line.record, QStringLiteral("Name"));
}

void MatrixLayout::AssignLine(bool column, int position, int index, const Vocabulary& words) {
    LineCell cell;
    if (index >= 0 && index < words.lines.size())
        cell = lineCell(idOf(SplitDescriptionLine(words.lines[index]).id), words);
    if (type == 1) {
        // Row Y of a packed layout is wired to the line of column Y + 1.
        const int x = column ? position : position + 1;
        if (x >= 1 && x <= columns)
            columnLines[static_cast<std::size_t>(x)] = cell;
        Rebuild();
        return;
    }
    if (position < 1 || position > kMaxLines)
        return;
    (column ? columnLines : rowLines)[static_cast<std::size_t>(position)] = cell;
}

// Indexes of vocabulary lines that are on no label and in no fixed line.
QList<int> MatrixLayout::FreeLines(const Vocabulary& words) const {
    QList<int> free;
    for (int i = 0; i < words.lines.size(); ++i) {
        const QString id = idOf(SplitDescriptionLine(words.lines[i]).id);
        bool used = columnOfLine(id) > 0 || rowOfLine(id) > 0;
        for (const FixedLine& f : fixedLines)
            used = used || f.line == i;
        if (!used)
            free.append(i);
    }
    return free;
}

// First position holding the id, 0 when none; rowOfLine is 0 for every packed layout, whose rows
// only mirror columns.
int MatrixLayout::columnOfLine(const QString& id) const {
    for (int x = 1; x <= columns; ++x)
        if (columnLines[static_cast<std::size_t>(x)].id == id)
            return x;
    return 0;
}

int MatrixLayout::rowOfLine(const QString& id) const {
    if (type != 0)
        return 0;
    for (int y = 1; y <= rows; ++y)
        if (rowLines[static_cast<std::size_t>(y)].id == id)
            return y;
    return 0;
}

// The low nibble is kept; the high one is raised by one when not below the low one and becomes 64
// when it is 15: 0x12 gives (1, 2), 0x21 gives (3, 1), 0x11 gives (2, 1), 0xF3 gives (64, 3).
std::pair<int, int> MatrixLayout::LinePair(std::uint8_t event) {
    const int h = event >> 4;
    const int l = event & 0x0F;
    const int a = h == 15 ? 64 : h >= l ? h + 1 : h;
    return {a, l};
}

// Lines are looked up by Address as four upper-case hex digits (26 is "001A"). Nothing is returned
// when either is unknown, both are the same entry, or a new label would pass kMaxLines.
std::optional<std::pair<int, int>> MatrixLayout::PlacePair(int lineA, int lineB,
                                                           const Vocabulary& words) {
    const auto indexOf = [&words](int line) {
        return IndexByField(words.lines, QStringLiteral("Address"),
                            QStringLiteral("%1").arg(line, 4, 16, QLatin1Char('0')).toUpper());
    };
    const int ia = indexOf(lineA);
    const int ib = indexOf(lineB);
    if (ia < 0 || ib < 0 || ia == ib)
        return std::nullopt;
    const QString idA = idOf(SplitDescriptionLine(words.lines[ia]).id);
    const QString idB = idOf(SplitDescriptionLine(words.lines[ib]).id);

    // A free label position: the first unused one inside the count, else a new one.
    const auto freePosition = [](const std::array<LineCell, kGrid>& labels, int count) {
        for (int p = 1; p <= count; ++p)
            if (!labels[static_cast<std::size_t>(p)].Used())
                return p;
        return count + 1;
    };

    std::optional<std::pair<int, int>> cell;
    if (type == 0) {
        // Two lines on the same side of a normal grid cannot meet, so the layout turns packed and
        // the pair is placed below.
        const bool sameSide =
            (columnOfLine(idA) && columnOfLine(idB)) || (rowOfLine(idA) && rowOfLine(idB));
        if (sameSide) {
            SetType(1);
        } else {
            // A is the column when it is a column already, when B is a row already, or when
            // neither is placed; else B is.
            const bool aIsColumn =
                columnOfLine(idA) || rowOfLine(idB) || !(columnOfLine(idB) || rowOfLine(idA));
            const QString colId = aIsColumn ? idA : idB;
            const QString rowId = aIsColumn ? idB : idA;
            int x = columnOfLine(colId);
            int y = rowOfLine(rowId);
            // An unplaced line takes the first empty label within the count, else the next
            // position, growing the count by one.
            if (!x) {
                x = freePosition(columnLines, columns);
                if (x > kMaxLines)
                    return std::nullopt;
            }
            if (!y) {
                y = freePosition(rowLines, rows);
                if (y > kMaxLines)
                    return std::nullopt;
            }
            columns = std::max(columns, x);
            rows = std::max(rows, y);
            columnLines[static_cast<std::size_t>(x)] = lineCell(colId, words);
            rowLines[static_cast<std::size_t>(y)] = lineCell(rowId, words);
            cell = std::pair{x, y};
        }
    }
    if (!cell) {
        // Packed: both lines along the column labels.
        int a = columnOfLine(idA);
        int b = columnOfLine(idB);
        for (auto [position, id] : {std::pair{&a, idA}, std::pair{&b, idB}}) {
            if (*position)
                continue;
            const int next = freePosition(columnLines, columns);
            if (next > kMaxLines)
                return std::nullopt;
            columns = std::max(columns, next);
            columnLines[static_cast<std::size_t>(next)] = lineCell(id, words);
            *position = next;
        }
        Rebuild();
        // Lines at positions 3 and 1 give cell (1, 2).
        cell = std::pair{std::min(a, b), std::max(a, b) - 1};
    }
    // A key with nothing visible gets the two line names as caption, "A - B".
    KeyCell& key = Key(cell->first, cell->second);
    if (!key.Visible())
        key.caption = FieldOf(words.lines[ia], QStringLiteral("Name")) + QStringLiteral(" - ") +
                      FieldOf(words.lines[ib], QStringLiteral("Name"));
    return cell;
}

namespace {

QString hexText(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// The key list index of the key whose Code is `code` (two hexadecimal digits), a key of the
// wanted kind (CalcKey 1 for a calculator key) first; -1 when none.
int keyByCode(const Vocabulary& words, int code, bool calculator) {
    // Codes compare as two upper-case hex digits after trimming, so a stored "1a" matches 26.
    if (code < 0 || code == 0xFF)
        return -1;
    const QString text = hexText(code, 2);
    int any = -1;
    for (int i = 0; i < words.keys.size(); ++i) {
        const QString record = SplitDescriptionLine(words.keys[i]).record;
        if (FieldOf(record, QStringLiteral("Code")).trimmed().toUpper() != text)
            continue;
        const bool isCalc = FieldOf(record, QStringLiteral("CalcKey")).trimmed() == "1";
        if (isCalc == calculator)
            return i;
        if (any < 0)
            any = i;
    }
    return any;
}

} // namespace

bool MatrixLayout::ImportReply(const QByteArray& buffer, const Vocabulary& words) {
    // The reply goes into a copy: one without a usable pair leaves the layout as it was.
    MatrixLayout next = *this;
    // The phone lists each key with its scan line first, the line a normal layout shows as a
    // row. The layout is turned to the phone's way round for the placing and turned back after
    // it, so an empty layout ends up transposed and the keys a layout holds already (from an
    // earlier import, say) stay where they were.
    next.Transpose();
    bool placed = false;
    QList<FixedLine> fixed;
    for (const pages::ReplyBlock& block : pages::ReplyBlocks(buffer)) {
        if (block.type == 13) {
            // Triples of an event byte naming two lines, a key code and a calculator code; an
            // incomplete last triple is skipped, and so is a pair PlacePair cannot place.
            for (qsizetype i = 0; i + 2 < block.data.size(); i += 3) {
                const auto [a, b] = LinePair(static_cast<std::uint8_t>(block.data[i]));
                const std::optional<std::pair<int, int>> cell = next.PlacePair(a, b, words);
                if (!cell)
                    continue;
                placed = true;
                const int keyCode = static_cast<std::uint8_t>(block.data[i + 1]);
                const int calcCode = static_cast<std::uint8_t>(block.data[i + 2]);
                const int key = keyByCode(words, keyCode, false);
                const int calc = keyByCode(words, calcCode, true);
                // With either code known, the cell is emptied first so no old half mixes in; with
                // neither, it keeps what it had, such as the caption PlacePair wrote.
                if (key >= 0 || calc >= 0)
                    next.Key(cell->first, cell->second) = KeyCell();
                next.AssignKey(cell->first, cell->second, key, false, words);
                next.AssignKey(cell->first, cell->second, calc, true, words);
            }
        } else if (block.type == 14) {
            // Pairs of a line address byte and a device code byte: 0x1A looks up Address "001A"; a
            // pair with either unknown is skipped.
            for (qsizetype i = 0; i + 1 < block.data.size(); i += 2) {
                const int line = IndexByField(words.lines, QStringLiteral("Address"),
                                              hexText(static_cast<std::uint8_t>(block.data[i]), 4));
                const int device =
                    IndexByField(words.devices, QStringLiteral("Code"),
                                 hexText(static_cast<std::uint8_t>(block.data[i + 1]), 2));
                if (line >= 0 && device >= 0)
                    fixed.append(FixedLine{line, device});
            }
        }
    }
    // Reply fixed lines replace nothing: they are taken only when the layout has none; a reply
    // that places no pair and brings none changes nothing and returns false.
    const bool takesFixed = fixedLines.isEmpty() && !fixed.isEmpty();
    if (!placed && !takesFixed)
        return false;
    next.Transpose(); // a layout the pairs made packed has no way round
    if (takesFixed)
        next.fixedLines = fixed;
    *this = std::move(next);
    return true;
}

// Columns × rows when normal, one per pair of lines when packed: 8 packed columns give 28, a 4 × 5
// grid 20.
QString CapacityText(int type, int columns, int rows) {
    const int n = type == 1 ? columns * (columns - 1) / 2 : columns * rows;
    return QStringLiteral("- максимум ") + QString::number(n) + QStringLiteral(" кн.");
}

} // namespace telmira::layouts
