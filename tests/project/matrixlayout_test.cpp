// Keyboard layouts as the layout editor holds them: reading and writing the project's
// sections, the structural edits and the placing of the line pairs the phone reports.
#include "base/cp1251.h"
#include "frame/settings.h"
#include "project/matrixlayout.h"

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::layouts;

namespace {

std::unique_ptr<TMyMemIniFile> projectFrom(const std::string& utf8) {
    return TMyMemIniFile::fromBytes(QByteArray::fromStdString(utf8ToCp1251(utf8)));
}

Vocabulary words() {
    Vocabulary w;
    for (int i = 0; i < 16; ++i)
        w.lines << QStringLiteral("%1=Name=KBD%1; Address=%2;")
                       .arg(i)
                       .arg(QStringLiteral("%1").arg(i, 4, 16, QLatin1Char('0')).toUpper());
    w.lines << QStringLiteral("16=Name=Нет линии; Address=0040;");
    w.keys = {"1=Name=1; Code=01; CalcKey=0;", "2=Name=2; Code=02; CalcKey=0;",
              "101=Name=+; Code=60; CalcKey=1;"};
    w.devices = {"1=Name=VSCL; Code=01;", "2=Name=VSDA; Code=02;"};
    return w;
}

} // namespace

TEST(MatrixLayout, ReadsAndWritesTheProjectSections) {
    auto project = projectFrom("[Layout0]\nName=Основная\nType=0\nColCount=2\nRowCount=1\n"
                               "17=ID=3;\n34=ID=4;\n1=ID=5;\n18=ID=1;CalcID=101;\n35=ID=999;\n"
                               "[Layout0.FixedLines]\n0=Address=0007; Code=02;\n"
                               "1=Address=0099;Code=01;\n");
    const Vocabulary w = words();
    bool changed = true;
    MatrixLayout layout = MatrixLayout::Load(*project, 0, w, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(layout.columnLines[1].caption, "KBD3");
    EXPECT_EQ(layout.rowLines[1].address, "0005");
    EXPECT_EQ(layout.Key(1, 1).caption, "1");
    EXPECT_EQ(layout.Key(1, 1).calcCaption, "+");
    EXPECT_EQ(layout.Key(1, 1).calcCode, "60");
    EXPECT_FALSE(layout.Key(2, 1).Visible()); // a key the description does not know
    ASSERT_EQ(layout.fixedLines.size(), 2);
    EXPECT_EQ(layout.fixedLines[0].line, 7);
    EXPECT_EQ(layout.fixedLines[0].device, 1);
    EXPECT_EQ(layout.fixedLines[1].line, 0); // unknown line: the first line and device

    layout.Commit(*project, 0, w);
    EXPECT_EQ(project->ReadSection("Layout0"),
              (QStringList{"Name=Основная", "Type=0", "ColCount=2", "RowCount=1", "1=ID=5;",
                           "17=ID=3;", "18=ID=1;CalcID=101;", "34=ID=4;"}));
    EXPECT_EQ(project->ReadSection("Layout0.FixedLines"),
              (QStringList{"0=Address=0007; Code=02;", "1=Address=0000; Code=01;"}));

    // A missing layout is made with its default name and counts, and marked changed.
    MatrixLayout fresh = MatrixLayout::Load(*project, 5, w, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(fresh.name, "Раскладка 5");
    EXPECT_EQ(fresh.columns, 1);
    EXPECT_FALSE(fresh.Clear());
}

TEST(MatrixLayout, PackedLayoutsMirrorRowsAndKeepKeysAboveTheDiagonal) {
    const Vocabulary w = words();
    MatrixLayout layout;
    layout.type = 1;
    layout.columns = 4;
    layout.Rebuild();
    EXPECT_EQ(layout.rows, 3);
    EXPECT_TRUE(layout.HasCell(2, 3));
    EXPECT_FALSE(layout.HasCell(3, 2));
    layout.AssignLine(true, 3, 9, w);
    EXPECT_EQ(layout.rowLines[2].caption, "KBD9");
    layout.AssignLine(false, 1, 6, w); // row 1 is column 2's line
    EXPECT_EQ(layout.columnLines[2].caption, "KBD6");
    layout.AssignKey(2, 3, 0, false, w);
    ASSERT_TRUE(layout.InsertColumn(1));
    EXPECT_EQ(layout.columns, 5);
    EXPECT_EQ(layout.Key(3, 4).caption, "1");
    EXPECT_EQ(layout.columnLines[4].caption, "KBD9");
    ASSERT_TRUE(layout.DeleteColumn(3));
    EXPECT_FALSE(layout.Key(3, 4).Visible());
}

TEST(MatrixLayout, StructuralEditsKeepKeysWithTheirLines) {
    const Vocabulary w = words();
    MatrixLayout layout;
    layout.columns = 16;
    layout.rows = 2;
    layout.AssignLine(true, 1, 1, w);
    layout.AssignLine(false, 2, 2, w);
    layout.AssignKey(1, 2, 1, false, w);
    EXPECT_FALSE(layout.InsertColumn(3)); // no 17th column
    ASSERT_TRUE(layout.InsertRow(1));
    EXPECT_EQ(layout.Key(1, 3).caption, "2");
    EXPECT_EQ(layout.rowLines[3].caption, "KBD2");
    layout.columns = 3;
    layout.Rebuild();
    layout.Transpose();
    EXPECT_EQ(layout.columns, 3);
    EXPECT_EQ(layout.rows, 3);
    EXPECT_EQ(layout.Key(3, 1).caption, "2");
    EXPECT_EQ(layout.rowLines[1].caption, "KBD1");
    EXPECT_TRUE(layout.ClearColumn(3));
    EXPECT_FALSE(layout.ClearColumn(3));
    EXPECT_TRUE(layout.Clear());
    EXPECT_FALSE(layout.Clear());
    EXPECT_EQ(CapacityText(1, 4, 3), "- максимум 6 кн.");
    EXPECT_EQ(CapacityText(0, 4, 3), "- максимум 12 кн.");
}

TEST(MatrixLayout, LinePairsFromThePhoneGrowTheLayout) {
    EXPECT_EQ(MatrixLayout::LinePair(0x31), (std::pair{4, 1}));
    EXPECT_EQ(MatrixLayout::LinePair(0x13), (std::pair{1, 3}));
    EXPECT_EQ(MatrixLayout::LinePair(0xF2), (std::pair{64, 2}));
    const Vocabulary w = words();
    MatrixLayout layout;
    EXPECT_EQ(layout.PlacePair(4, 1, w), (std::pair{1, 1}));
    EXPECT_EQ(layout.Key(1, 1).caption, "KBD4 - KBD1");
    EXPECT_EQ(layout.PlacePair(4, 2, w), (std::pair{1, 2}));
    EXPECT_EQ(layout.PlacePair(5, 2, w), (std::pair{2, 2}));
    EXPECT_EQ(layout.columns, 2);
    EXPECT_EQ(layout.rows, 2);
    EXPECT_EQ(layout.PlacePair(64, 2, w), (std::pair{3, 2}));
    EXPECT_FALSE(layout.PlacePair(77, 2, w)); // no such line
    // Two column lines meeting make the layout packed; the keys stay with their lines.
    const auto packed = layout.PlacePair(4, 5, w);
    ASSERT_TRUE(packed);
    EXPECT_EQ(layout.type, 1);
    int found = 0;
    for (int x = 1; x <= layout.columns; ++x)
        for (int y = x; y <= layout.rows; ++y)
            found += layout.Key(x, y).Visible() ? 1 : 0;
    EXPECT_EQ(found, 5);
}

namespace {

// A normal layout of three columns (KBD0..KBD2) and one row (KBD8), key i at column i.
MatrixLayout threeColumns(const Vocabulary& w) {
    MatrixLayout layout;
    layout.columns = 3;
    layout.rows = 1;
    for (int x = 1; x <= 3; ++x)
        layout.AssignLine(true, x, x - 1, w);
    layout.AssignLine(false, 1, 8, w);
    layout.AssignKey(1, 1, 0, false, w);
    layout.AssignKey(2, 1, 1, false, w);
    layout.AssignKey(3, 1, 2, true, w);
    return layout;
}

QString columnsOf(const MatrixLayout& layout) {
    QStringList out;
    for (int x = 1; x <= layout.columns; ++x)
        out << layout.columnLines[static_cast<std::size_t>(x)].caption + "/" +
                   layout.Key(x, 1).caption + layout.Key(x, 1).calcCaption;
    return out.join(' ');
}

} // namespace

TEST(MatrixLayout, DraggedLinesSwapOrMoveWithTheirKeys) {
    const Vocabulary w = words();
    struct Case {
        int from, to;
        bool ctrl;
        MatrixLayout::Drop drop;
        const char* afterSwap;
        const char* afterMove;
    } cases[] = {
        {1, 2, false, MatrixLayout::Drop::Swap, "KBD1/2 KBD0/1 KBD2/+", "KBD1/2 KBD0/1 KBD2/+"},
        {3, 2, true, MatrixLayout::Drop::Swap, "KBD0/1 KBD2/+ KBD1/2", "KBD0/1 KBD2/+ KBD1/2"},
        {1, 3, false, MatrixLayout::Drop::Ask, "KBD2/+ KBD1/2 KBD0/1", "KBD1/2 KBD2/+ KBD0/1"},
        {3, 1, true, MatrixLayout::Drop::Move, "KBD2/+ KBD1/2 KBD0/1", "KBD2/+ KBD0/1 KBD1/2"},
        {2, 2, false, MatrixLayout::Drop::None, "KBD0/1 KBD1/2 KBD2/+", "KBD0/1 KBD1/2 KBD2/+"},
        {2, 4, true, MatrixLayout::Drop::None, "KBD0/1 KBD1/2 KBD2/+", "KBD0/1 KBD1/2 KBD2/+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        MatrixLayout swapped = threeColumns(w);
        EXPECT_EQ(swapped.DropOf(true, c.from, c.to, c.ctrl), c.drop);
        swapped.SwapLines(true, c.from, c.to);
        EXPECT_EQ(columnsOf(swapped), c.afterSwap);
        MatrixLayout moved = threeColumns(w);
        moved.MoveLine(true, c.from, c.to);
        EXPECT_EQ(columnsOf(moved), c.afterMove);
    }
    // Rows move with their keys too.
    MatrixLayout rows = threeColumns(w);
    rows.InsertRow(2);
    rows.AssignLine(false, 2, 9, w);
    rows.AssignKey(1, 2, 1, false, w);
    ASSERT_TRUE(rows.SwapLines(false, 1, 2));
    EXPECT_EQ(rows.rowLines[1].caption, "KBD9");
    EXPECT_EQ(rows.Key(1, 1).caption, "2");
    EXPECT_EQ(rows.Key(1, 2).caption, "1");
}

TEST(MatrixLayout, PackedLayoutsMoveAlongTheColumnLabels) {
    const Vocabulary w = words();
    MatrixLayout layout;
    layout.type = 1;
    layout.columns = 3;
    layout.Rebuild();
    for (int x = 1; x <= 3; ++x)
        layout.AssignLine(true, x, x - 1, w);
    layout.AssignKey(1, 1, 0, false, w); // KBD0 - KBD1
    layout.AssignKey(2, 2, 1, false, w); // KBD1 - KBD2
    // Row 1 is wired to column 2: dragging a row label moves along the columns.
    ASSERT_TRUE(layout.SwapLines(false, 1, 3));
    EXPECT_EQ(layout.columnLines[1].caption, "KBD2");
    EXPECT_EQ(layout.columnLines[3].caption, "KBD0");
    EXPECT_EQ(layout.rowLines[2].caption, "KBD0");
    // KBD0 - KBD1 now joins columns 2 and 3, KBD1 - KBD2 columns 1 and 2.
    EXPECT_EQ(layout.Key(2, 2).caption, "1");
    EXPECT_EQ(layout.Key(1, 1).caption, "2");
}

TEST(MatrixLayout, ImportFromTheRomPlacesKeysTransposesAndTakesFixedLines) {
    const Vocabulary w = words();
    MatrixLayout layout;
    // Block 13: scan KBD4 with returns KBD1 (key 01) and KBD2 (key 02, calculator 60), and a
    // pair KBD5 - KBD3 with an unknown key code. Block 14: KBD7 as VSDA, an unknown device $99.
    const QByteArray reply = QByteArray("\x0D\x09", 2) + QByteArray("\x31\x01\xFF", 3) +
                             QByteArray("\x32\x02\x60", 3) + QByteArray("\x43\x77\xFF", 3) +
                             QByteArray("\x0E\x04\x07\x02\x05\x99", 6);
    ASSERT_TRUE(layout.ImportReply(reply, w));
    // Placed with the scan line as the column, then transposed: KBD4 is the row.
    EXPECT_EQ(layout.type, 0);
    EXPECT_EQ(layout.rows, 2);
    EXPECT_EQ(layout.rowLines[1].caption, "KBD4");
    EXPECT_EQ(layout.rowLines[2].caption, "KBD5");
    EXPECT_EQ(layout.columnLines[1].caption, "KBD1");
    EXPECT_EQ(layout.columnLines[2].caption, "KBD2");
    EXPECT_EQ(layout.columnLines[3].caption, "KBD3");
    EXPECT_EQ(layout.Key(1, 1).caption, "1");
    EXPECT_EQ(layout.Key(1, 1).calcId, "-1");
    EXPECT_EQ(layout.Key(2, 1).caption, "2");
    EXPECT_EQ(layout.Key(2, 1).calcCaption, "+");
    EXPECT_EQ(layout.Key(3, 2).caption, "KBD5 - KBD3"); // unknown code: the two lines' names
    EXPECT_EQ(layout.Key(3, 2).keyId, "-1");
    ASSERT_EQ(layout.fixedLines.size(), 1);
    EXPECT_EQ(layout.fixedLines[0].line, 7);
    EXPECT_EQ(layout.fixedLines[0].device, 1);

    // Fixed lines are taken only by a layout that has none.
    MatrixLayout withDevices;
    withDevices.fixedLines = {FixedLine{3, 0}};
    withDevices.ImportReply(QByteArray("\x0E\x02\x07\x02", 4), w);
    ASSERT_EQ(withDevices.fixedLines.size(), 1);
    EXPECT_EQ(withDevices.fixedLines[0].line, 3);
    // Nothing the description knows: nothing taken.
    MatrixLayout empty;
    EXPECT_FALSE(empty.ImportReply(QByteArray("\x0E\x02\x30\x02", 4), w));
}

namespace {

// The layout as the project stores it: its section and its fixed-line section.
QStringList stored(const MatrixLayout& layout, const Vocabulary& w) {
    auto project = projectFrom("");
    layout.Commit(*project, 0, w);
    return project->ReadSection("Layout0") + QStringList{"--"} +
           project->ReadSection("Layout0.FixedLines");
}

} // namespace

TEST(MatrixLayout, ImportAddsToTheLayoutAndTakesNothingItCannotUse) {
    const Vocabulary w = words();
    // Scan KBD4 with returns KBD1 (key 01) and KBD2 (key 02); KBD7 as VSDA.
    const QByteArray reply = QByteArray("\x0D\x06", 2) + QByteArray("\x31\x01\xFF", 3) +
                             QByteArray("\x32\x02\xFF", 3) + QByteArray("\x0E\x02\x07\x02", 4);

    // The user's layout: key "2" between KBD8 (column) and KBD9 (row), KBD3 as VSCL.
    MatrixLayout mine;
    mine.name = "Моя";
    mine.AssignLine(true, 1, 8, w);
    mine.AssignLine(false, 1, 9, w);
    mine.AssignKey(1, 1, 1, false, w);
    mine.fixedLines = {FixedLine{3, 0}};
    const QStringList before = stored(mine, w);

    // Replies without a usable pair change nothing: none at all, lines or a device the
    // description does not know, fixed lines for a layout that has its own.
    Vocabulary few = w;
    few.lines = w.lines.mid(0, 4); // KBD0..KBD3
    const std::pair<QByteArray, const Vocabulary*> useless[] = {
        {QByteArray(), &w},
        {QByteArray("\x0D\x00", 2), &w},
        {QByteArray("\x0D\x03\x9A\x01\xFF", 5), &few},   // KBD9 - KBD10
        {QByteArray("\x0E\x04\x07\x99\x30\x01", 6), &w}, // device $99, line $30
        {QByteArray("\x0E\x02\x07\x02", 4), &w},         // the layout has a fixed line
    };
    for (const auto& [buffer, vocabulary] : useless) {
        SCOPED_TRACE(buffer.toHex().toStdString());
        MatrixLayout layout = mine;
        EXPECT_FALSE(layout.ImportReply(buffer, *vocabulary));
        EXPECT_EQ(stored(layout, w), before);
    }

    // The pairs join the keys the layout holds; its own fixed line stays.
    MatrixLayout merged = mine;
    ASSERT_TRUE(merged.ImportReply(reply, w));
    EXPECT_EQ(merged.name, "Моя");
    ASSERT_EQ(merged.fixedLines.size(), 1);
    EXPECT_EQ(merged.fixedLines[0].line, 3);
    EXPECT_EQ(merged.columnLines[1].caption, "KBD8");
    EXPECT_EQ(merged.rowLines[1].caption, "KBD9");
    EXPECT_EQ(merged.Key(1, 1).caption, "2");
    // The scan line KBD4 is a row, its returns columns, as in an import into an empty layout.
    EXPECT_EQ(merged.rowLines[2].caption, "KBD4");
    EXPECT_EQ(merged.columnLines[2].caption, "KBD1");
    EXPECT_EQ(merged.columnLines[3].caption, "KBD2");
    EXPECT_EQ(merged.Key(2, 2).caption, "1");
    EXPECT_EQ(merged.Key(3, 2).caption, "2");

    // Importing the same tables again changes nothing: the layout is not turned over.
    MatrixLayout fresh;
    ASSERT_TRUE(fresh.ImportReply(reply, w));
    const QStringList once = stored(fresh, w);
    ASSERT_TRUE(fresh.ImportReply(reply, w));
    EXPECT_EQ(stored(fresh, w), once);
    EXPECT_EQ(fresh.rowLines[1].caption, "KBD4");
    ASSERT_EQ(fresh.fixedLines.size(), 1);
    EXPECT_EQ(fresh.fixedLines[0].line, 7);
}
