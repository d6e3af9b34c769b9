#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

// One keyboard layout of a project as the layout editor holds it: the type, the column and row
// counts, the phone and calculator key at every crossing, the I/O line of every column and row
// and the fixed lines (line, device). Read from and written into the project's "Layout" + N
// and "Layout" + N + ".FixedLines" sections; the structural edits (insert, delete, clear,
// transpose, type change), the key and line assignments and the placing of a line pair the
// phone reports. No widgets.
namespace telmira {
class SettingsFile;
}

namespace telmira::layouts {

inline constexpr int kMaxLines = 16;
inline constexpr int kGrid = 17; // cells are numbered X * 17 + Y

struct KeyCell {
    QString keyId = QStringLiteral("-1");
    QString calcId = QStringLiteral("-1");
    QString keyCode;
    QString calcCode;
    QString caption;     // the phone key's Name, "~" as a line break
    QString calcCaption; // the calculator key's Name
    bool Visible() const { return !caption.isEmpty() || !calcCaption.isEmpty(); }
};

struct LineCell {
    QString id = QStringLiteral("-1");
    QString address;
    QString caption;
    bool Used() const { return id != QLatin1String("-1"); }
};

struct FixedLine {
    int line = 0;   // index into the line list
    int device = 0; // index into the device list
};

// The description lists the layout refers to ("identifier=record" lines).
struct Vocabulary {
    QStringList keys;
    QStringList lines;
    QStringList devices;
};

class MatrixLayout {
public:
    QString name;
    int type = 0; // 0 normal, 1 packed
    int columns = 1;
    int rows = 1;
    std::array<KeyCell, kGrid * kGrid> keys;
    std::array<LineCell, kGrid> columnLines; // index X (1..16)
    std::array<LineCell, kGrid> rowLines;    // index Y (1..16)
    QList<FixedLine> fixedLines;

    KeyCell& Key(int x, int y) { return keys[static_cast<std::size_t>(x * kGrid + y)]; }
    const KeyCell& Key(int x, int y) const { return keys[static_cast<std::size_t>(x * kGrid + y)]; }
    // Whether the crossing holds a key button in this layout.
    bool HasCell(int x, int y) const;

    // Reads layout `number`; `changed` is set when the layout had to be repaired (blank name,
    // no columns or rows).
    static MatrixLayout Load(const SettingsFile& project, int number, const Vocabulary& words,
                             bool* changed);
    // Writes the layout into the project: the layout section and its fixed-line section.
    void Commit(SettingsFile& project, int number, const Vocabulary& words) const;

    // Enforces the counts and empties what lies outside them.
    void Rebuild();
    void Transpose();
    // False (nothing done) for an empty 1 x 1 normal layout without fixed lines.
    bool Clear();
    bool InsertColumn(int x);
    bool DeleteColumn(int x);
    bool InsertRow(int y);
    bool DeleteRow(int y);
    // Empties every key of the column or row; false when none had a caption.
    bool ClearColumn(int x);
    bool ClearRow(int y);
    // A line label dragged from position `from` onto position `to` of the columns (`column`)
    // or rows; in a packed layout the positions are the column labels'. The keys travel with
    // their lines. False when nothing moved (same position, outside the count).
    bool SwapLines(bool column, int from, int to);
    // Moves the line to `to`, the lines between shifting one place towards `from`.
    bool MoveLine(bool column, int from, int to);
    // What a drop does: onto the neighbouring position a swap at once, farther a move when Ctrl
    // is held, otherwise the user is asked.
    enum class Drop { None, Swap, Move, Ask };
    Drop DropOf(bool column, int from, int to, bool ctrl) const;

    // The properties dialog changed the type: lines without keys go, the others regroup.
    void SetType(int newType);

    // Key list index `index` as the phone key (calculator key when `calculator`) of the cell.
    void AssignKey(int x, int y, int index, bool calculator, const Vocabulary& words);
    // Line list index `index` on the column (`column`) or row label at `position`; a packed
    // layout mirrors column X >= 2 into row X - 1 and back. An index of -1 clears the label.
    void AssignLine(bool column, int position, int index, const Vocabulary& words);
    // Line list indices this layout does not use yet (as column, row or fixed line).
    QList<int> FreeLines(const Vocabulary& words) const;

    // The two lines of a key event byte (high nibble h, low nibble l): a = 64 when h = 15,
    // h + 1 when h >= l, else h; b = l.
    static std::pair<int, int> LinePair(std::uint8_t event);
    // Places the pair in the layout (new columns or rows as needed, at most 16); the crossing
    // of the key, or none when a line is not in the line list or no room is left. An empty
    // button at the crossing takes the two line names joined by " - ".
    std::optional<std::pair<int, int>> PlacePair(int lineA, int lineB, const Vocabulary& words);

    // The layout import from the phone's ROM (a reply buffer of blocks): blocks 13 hold per key
    // the line pair byte, the phone key code and the calculator key code, each pair placed as
    // the interactive mode places it and the keys looked up by their two-digit codes (a code not
    // in the key list leaves that key empty); the pairs come scan line first, so a normal
    // layout takes them transposed (the keys it holds already keep their places). Blocks 14
    // hold (line, device code) pairs, taken as fixed lines only when the layout has none yet.
    // Pairs, lines and codes the description does not know are skipped. The layout is added
    // to, never cleared; returns whether anything was taken (when not, nothing changed).
    bool ImportReply(const QByteArray& buffer, const Vocabulary& words);

private:
    // New position i takes the line of old position order[i - 1].
    void reorder(bool column, const QList<int>& order);
    int columnOfLine(const QString& id) const;
    int rowOfLine(const QString& id) const;
};

// The capacity text of the properties dialog: "- максимум N кн.".
QString CapacityText(int type, int columns, int rows);

} // namespace telmira::layouts
