// The layout editor on a project: eight layout tabs, keys and lines chosen through the menus'
// actions, the properties dialog, the interactive mode fed by the phone's key events, and every
// change in the project's sections with the tab marked changed.
#include "frame/records.h"
#include "frame/settings.h"
#include "gui/project/layoutproperties.h"
#include "gui/project/matrix.h"
#include "link/commandrecord.h"
#include "link/linkshared.h"
#include "link/protocol.h"
#include "project/descriptions.h"
#include "project/zelpack.h"
#include "tests/common/application.h"
#include "tests/common/testpaths.h"
#include "tests/link/simitems.h"
#include "tests/project/exportfixtures.h"
#include "tools/phonesim/romlayout.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::test;
namespace fs = std::filesystem;

namespace {

// Fixture for the layout editor. It starts with a project that holds only layout 0, and a
// description whose keys, lines and devices form the editor's vocabulary.
class LayoutEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication<QApplication>();
        description = demoDescription("korv28");
        // Only Layout0 is present, at 1×1, with an empty FixedLines section. Opening the editor
        // must therefore write layouts 1..7, which the first test checks.
        project = iniFromText("[Layout0]\nName=Основная\nType=0\nColCount=1\nRowCount=1\n"
                              "[Layout0.FixedLines]\n");
    }
    // Builds the editor over the fixture's project, optionally with a link. The dialogs are
    // replaced by lambdas, so no modal window opens during a test.
    std::unique_ptr<TMatrix> open(link::LinkShared* link = nullptr) {
        auto editor = std::make_unique<TMatrix>(
            *project,
            layouts::Vocabulary{description.Keys(), description.Lines(), description.Devices()},
            link);
        TMatrix::Questions questions;
        // Answers the key chooser with calcKey when a calculator key is asked for, otherwise with
        // phoneKey.
        questions.chooseKey = [this](bool calculator) {
            return std::optional<int>(calculator ? calcKey : phoneKey);
        };
        // Records the offered lines in lastFree and takes the first one. An empty list gives
        // nullopt, which the editor treats as a cancelled choice.
        questions.chooseLine = [this](const QList<int>& free) {
            lastFree = free;
            return free.isEmpty() ? std::nullopt : std::optional<int>(free.first());
        };
        questions.confirm = [](const QString&, const QString&) { return true; };
        editor->SetQuestions(questions);
        return editor;
    }

    PhoneDescription description;
    std::unique_ptr<TMyMemIniFile> project;
    // An index into the description's key list, not a key ID. Index 0 is the key written as ID=1
    // and shown as "1".
    int phoneKey = 0; // "1"
    // Also an index; tests set it with IndexById, as with "101".
    int calcKey = 0;
    // The line list from the most recent chooseLine question, so a test can check what was
    // offered.
    QList<int> lastFree;
};

} // namespace

TEST_F(LayoutEditor, ShowsEightLayoutsAndRepairsTheMissingOnes) {
    auto editor = open();
    EXPECT_EQ(editor->Caption(), QStringLiteral("Редактор раскладок"));
    ASSERT_EQ(editor->Layouts()->count(), 8);
    EXPECT_EQ(editor->Layouts()->tabText(0), "Основная");
    EXPECT_EQ(editor->Layouts()->tabText(3), "Раскладка 3");
    // Layouts 1..7 were missing: they are written and the editor is changed.
    EXPECT_EQ(project->ReadString("Layout3", "ColCount", ""), "1");
    EXPECT_TRUE(editor->Changed());
}

TEST_F(LayoutEditor, KeysAndLinesGoIntoTheProject) {
    auto editor = open();
    TMyLayout& layout = *editor->Layout(0);
    calcKey = IndexById(description.Keys(), "101");
    // The same cell is chosen twice, first as a phone key and then as a calculator key. Both land
    // in the one record "ID=1;CalcID=101;".
    editor->ChooseKey(layout, 1, 1, false);
    editor->ChooseKey(layout, 1, 1, true);
    editor->ChooseLine(layout, true, 1);
    EXPECT_EQ(project->ReadString("Layout0", "18", ""), "ID=1;CalcID=101;");
    EXPECT_EQ(project->ReadString("Layout0", "17", ""), "ID=0;");
    EXPECT_EQ(layout.Button(1, 1)->Text(), "1");
    EXPECT_EQ(layout.Button(1, 1)->CalcText(), "+");
    EXPECT_EQ(layout.Label(true, 1)->text(), "KBD0");
    editor->ChooseLine(layout, false, 1);
    EXPECT_FALSE(lastFree.contains(0)); // a used line is not offered again
    EXPECT_EQ(project->ReadString("Layout0", "1", ""), "ID=1;");

    editor->Transpose(layout);
    EXPECT_EQ(project->ReadString("Layout0", "17", ""), "ID=1;");
    editor->ClearMatrix(layout);
    // Clearing removes every key, line and cell record; the four left are Name, Type, ColCount and
    // RowCount.
    EXPECT_EQ(project->ReadSection("Layout0").size(), 4);
    // Resets the mark so the second clear can show that an empty matrix is left untouched.
    editor->SetChanged(false);
    editor->ClearMatrix(layout); // already empty: nothing changes
    EXPECT_FALSE(editor->Changed());
}

TEST_F(LayoutEditor, PropertiesDialogResizesAndSwitchesTheType) {
    auto editor = open();
    TMyLayout& layout = *editor->Layout(0);
    // The dialog edits the layout data in memory. The project changes only through Apply, then
    // Rebuild and Commit, in that order.
    TForm2 dialog(layout.Layout(), editor->Words());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Свойства раскладки клавиатуры"));
    dialog.ColumnsEdit()->setValue(4);
    dialog.RowsEdit()->setValue(3);
    // The capacity label is columns × rows: 4 × 3 = 12.
    EXPECT_EQ(dialog.Capacity()->text(), "- максимум 12 кн.");
    dialog.NameEdit()->setText("Новая");
    // Apply returns whether it changed anything; an unchanged dialog returns false (see the device
    // test).
    ASSERT_TRUE(dialog.Apply(layout.Layout()));
    layout.Rebuild();
    // Rebuild recreates the buttons for the new size, and Commit writes the layout to the project
    // and renames the tab. Without Rebuild, Button(4, 3) would not exist.
    editor->Commit(layout);
    EXPECT_EQ(project->ReadString("Layout0", "ColCount", ""), "4");
    EXPECT_EQ(editor->Layouts()->tabText(0), "Новая");
    EXPECT_NE(layout.Button(4, 3), nullptr);

    TForm2 packed(layout.Layout(), editor->Words());
    // Choosing type 1 hides the rows edit and raises the columns minimum to 2.
    packed.TypeChooser()->setCurrentIndex(1);
    EXPECT_FALSE(packed.RowsEdit()->isVisibleTo(&packed));
    EXPECT_EQ(packed.ColumnsEdit()->minimum(), 2);
}

TEST_F(LayoutEditor, InteractiveModePlacesTheKeysThePhoneReports) {
    link::LinkShared link;
    link.connected = true;
    auto editor = open(&link);
    // Switching on interactive mode raises the flag shared with the link.
    editor->SetInteractive(true);
    EXPECT_TRUE(link.matrixInteractive.load());
    // Item 15: keys between KBD4 and KBD1, then KBD4 and KBD2.
    editor->CommandReply(QByteArray("\x0F\x02\x31\x32", 4));
    TMyLayout& layout = *editor->Layout(0);
    // A newly placed key with no key code shows its two lines as its text. The second key needs a
    // second row, so RowCount grows to 2.
    EXPECT_EQ(layout.Button(1, 1)->Text(), "KBD4 - KBD1");
    EXPECT_EQ(layout.Label(false, 2)->text(), "KBD2");
    EXPECT_EQ(project->ReadString("Layout0", "RowCount", ""), "2");
    EXPECT_EQ(project->ReadString("Layout0", "17", ""), "ID=4;");
    // The key placed last is the one flashing.
    EXPECT_TRUE(layout.Button(1, 2)->Flashing());
    // Leaving the tab ends interactive mode and clears the shared flag.
    editor->Leaving();
    EXPECT_FALSE(link.matrixInteractive.load());
}

TEST_F(LayoutEditor, DraggingALineLabelSwapsNeighboursAndAsksFartherAway) {
    auto editor = open();
    TMyLayout& layout = *editor->Layout(0);
    // Sets the width directly on the layout data, bypassing the dialog; Rebuild makes the buttons
    // for three columns.
    layout.Layout().columns = 3;
    layout.Rebuild();
    for (int x = 1; x <= 3; ++x)
        editor->ChooseLine(layout, true, x); // KBD0, KBD1, KBD2
    // Puts key "1" in cell (1, 1) so the drags can show that a key moves with its column line.
    editor->ChooseKey(layout, 1, 1, false);
    ASSERT_EQ(layout.Label(true, 1)->text(), "KBD0");
    editor->SetChanged(false);

    // Arguments: column lines (true), from position 1 to position 2, no Ctrl.
    layout.DropLine(true, 1, 2, false); // the neighbour: swapped at once
    EXPECT_EQ(layout.Label(true, 1)->text(), "KBD1");
    EXPECT_EQ(layout.Label(true, 2)->text(), "KBD0");
    EXPECT_EQ(layout.Button(2, 1)->Text(), "1"); // the key went with its line
    EXPECT_EQ(project->ReadString("Layout0", "35", ""), "ID=1;");
    EXPECT_EQ(project->ReadString("Layout0", "34", ""), "ID=0;");
    EXPECT_TRUE(editor->Changed());

    int asked = 0;
    std::optional<bool> answer; // cancelled
    TMatrix::Questions questions;
    // SetQuestions below replaces the whole set. chooseDrop counts its calls and answers with
    // answer, whose nullopt stands for a cancelled dialog.
    questions.chooseDrop = [&] {
        ++asked;
        return answer;
    };
    editor->SetQuestions(questions);
    // Positions 3 and 1 are two apart, so the editor asks before doing anything.
    layout.DropLine(true, 3, 1, false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(layout.Label(true, 1)->text(), "KBD1"); // cancelled: nothing moved
    answer = true;                                    // "Переместить (Ctrl)"
    // The move puts KBD2 at position 1 and shifts the others right: KBD1 goes to 2 and KBD0 to 3,
    // taking key "1" to column 3.
    layout.DropLine(true, 3, 1, false);
    EXPECT_EQ(layout.Label(true, 1)->text(), "KBD2");
    EXPECT_EQ(layout.Label(true, 2)->text(), "KBD1");
    EXPECT_EQ(layout.Label(true, 3)->text(), "KBD0");
    // This moves KBD2 from 1 to 3 and shifts the rest left, so KBD0 and its key "1" are back in
    // column 2.
    layout.DropLine(true, 1, 3, true); // Ctrl: moved without asking
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(layout.Label(true, 3)->text(), "KBD2");
    EXPECT_EQ(layout.Button(2, 1)->Text(), "1");
}

TEST_F(LayoutEditor, PropertiesDialogEditsTheDevices) {
    auto editor = open();
    TMyLayout& layout = *editor->Layout(0);
    editor->ChooseLine(layout, true, 1); // KBD0 is a column: no device may take it
    TForm2 dialog(layout.Layout(), editor->Words());
    // The project's FixedLines section is empty, so the table starts with no rows.
    EXPECT_EQ(dialog.Devices()->rowCount(), 0);
    ASSERT_TRUE(dialog.AddDevice());
    ASSERT_TRUE(dialog.AddDevice());
    auto* device = qobject_cast<QComboBox*>(dialog.Devices()->cellWidget(1, 0));
    // Column 0 of each row is the device chooser and column 1 is the line chooser.
    auto* line = qobject_cast<QComboBox*>(dialog.Devices()->cellWidget(1, 1));
    ASSERT_TRUE(device && line);
    EXPECT_EQ(line->findText("KBD0"), -1);
    // The first row took KBD1; KBD0 is excluded as a column line.
    EXPECT_EQ(line->currentText(), "KBD2"); // the first line no other row takes
    device->setCurrentIndex(device->findText("Датчик трубки"));
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to refresh the
    // hint.
    emit device->activated(device->currentIndex());
    EXPECT_EQ(dialog.DeviceHint()->text(), "Контакт рычага трубки на KBD2");
    dialog.Devices()->setCurrentCell(0, 0);
    dialog.RemoveDeviceButton()->click();
    ASSERT_TRUE(dialog.Apply(layout.Layout()));
    layout.Rebuild();
    editor->Commit(layout);
    EXPECT_EQ(project->ReadSection("Layout0.FixedLines"), QStringList{"0=Address=0002; Code=08;"});
    // Unchanged, the dialog changes nothing.
    TForm2 again(layout.Layout(), editor->Words());
    EXPECT_EQ(again.Devices()->rowCount(), 1);
    // The dialog reopens with the one stored row, and Apply reports no change.
    EXPECT_FALSE(again.Apply(layout.Layout()));
}

TEST_F(LayoutEditor, ImportAsksAndReadsTheActiveLayoutThroughTheLink) {
    link::LinkShared link;
    auto editor = open(&link);
    QStringList told;
    TMatrix::Questions questions;
    bool confirmed = false;
    questions.confirm = [&](const QString& text, const QString& title) {
        told << title + ": " + text;
        return confirmed;
    };
    questions.inform = [&](const QString& text, const QString&) { told << text; };
    editor->SetQuestions(questions);
    // Tab 3 is the layout the import will ask the phone for.
    editor->Layouts()->setCurrentIndex(3);

    // confirm answers false here, so the only entry is the question, as "title: text".
    editor->ImportFromRom(); // cancelled
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], "Импорт данных из телефона: Импортировать текущую матрицу из ПЗУ телефона?");
    confirmed = true;
    editor->ImportFromRom(); // no link: said so, nothing queued
    // Entry 1 is the repeated question and entry 2 is the no-link message from inform.
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[2].contains("Нет связи с телефоном"));
    EXPECT_EQ(link.Count(), 0);

    link.connected = true;
    editor->ImportFromRom();
    ASSERT_EQ(link.Count(), 1);
    const std::optional<link::CommandRecord> sent = link::parseCommandRecord(link.Records()[0]);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->name, 0);
    EXPECT_EQ(sent->command, 9);
    // The single parameter byte is the current tab index set above, 3.
    EXPECT_EQ(sent->parameters, QByteArray(1, 3));
    // The pending import leaves an override cursor set. The loop removes every level so the cursor
    // does not carry into later tests.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// An import reply the editor can use nothing of (the phone holds no such layout, a fixed line
// it does not know) leaves the layout, and the project, as they were.
TEST_F(LayoutEditor, ImportReplyWithoutUsablePairsKeepsTheLayout) {
    project = iniFromText("[Layout0]\nName=Основная\nType=0\nColCount=2\nRowCount=1\n"
                          "17=ID=3;\n34=ID=4;\n1=ID=5;\n18=ID=1;\n35=ID=2;\n"
                          "[Layout0.FixedLines]\n0=Address=0007; Code=02;\n");
    auto editor = open();
    editor->Layouts()->setCurrentIndex(0);
    const QStringList before = project->ReadSection("Layout0");
    const QStringList fixedBefore = project->ReadSection("Layout0.FixedLines");
    ASSERT_FALSE(fixedBefore.isEmpty());
    // Tells the editor that the next reply answers a key-matrix read.
    editor->PrepareReply(link::kReadKeyMatrix);
    editor->CommandReply(QByteArray("\x0D\x00\x0E\x02\x30\x02", 6));
    EXPECT_EQ(project->ReadSection("Layout0"), before);
    EXPECT_EQ(project->ReadSection("Layout0.FixedLines"), fixedBefore);
    const TMyButton* button = editor->Layout(0)->Button(1, 1);
    ASSERT_NE(button, nullptr);
    // Cell (1, 1) still shows the key "1" it had before the reply.
    EXPECT_EQ(button->Text(), "1");
}

namespace {

// Every key of a layout as "line address - line address: key code / calculator code", the two
// lines in ascending order, sorted: what the phone can tell of a layout whatever its shape.
QStringList keyPairs(const layouts::MatrixLayout& layout) {
    QStringList out;
    for (int x = 1; x <= layout.columns; ++x)
        for (int y = 1; y <= layout.rows; ++y) {
            // Skips positions outside the layout's shape.
            if (!layout.HasCell(x, y))
                continue;
            const layouts::KeyCell& key = layout.Key(x, y);
            // Cells with neither a key code nor a calculator code say nothing and are left out.
            if (key.keyCode.isEmpty() && key.calcCode.isEmpty())
                continue;
            // For type 1 the second line comes from columnLines[y + 1]; otherwise it comes from
            // rowLines[y].
            QStringList lines{layout.columnLines[static_cast<std::size_t>(x)].address,
                              layout.type == 1
                                  ? layout.columnLines[static_cast<std::size_t>(y + 1)].address
                                  : layout.rowLines[static_cast<std::size_t>(y)].address};
            // Sorting the two addresses makes the pair independent of which line is the column.
            lines.sort();
            out << lines.join(" - ") + ": " + key.keyCode + " / " + key.calcCode;
        }
    // Sorting the whole list makes the result independent of where each key sits.
    out.sort();
    return out;
}

// The fixed lines of a layout section whose line the description knows, as "address code".
QStringList knownFixedLines(const SettingsFile& project, int number, const QStringList& lines) {
    QStringList out;
    for (const QString& entry :
         project.ReadSection(QStringLiteral("Layout%1.FixedLines").arg(number))) {
        // Drops the entry's own index, the text before the first '='.
        const QString record = entry.section(QLatin1Char('='), 1);
        const QString address = FieldOf(record, QStringLiteral("Address"));
        // Fixed lines whose address the description does not list are left out of the comparison.
        if (IndexByField(lines, QStringLiteral("Address"), address) >= 0)
            out << address + " " + FieldOf(record, QStringLiteral("Code"));
    }
    return out;
}

} // namespace

TEST(LayoutImport, TheExportedTablesReadBackAsTheLayoutsTheyCameFrom) {
    ensureApplication<QApplication>();
    auto project =
        iniFromText(readFile(fs::path(TELMIRA_SOURCE_DIR) / "data/demo/demo.zel.txt"), "demo.zel");
    const PhoneDescription description = demoDescription("korv28v");
    const layouts::Vocabulary words{description.Keys(), description.Lines(), description.Devices()};
    TempDir dir;
    const rom::RomImage image = demoImage("korv28v-256");
    writeFile(dir / "demo.rom", std::string(image.bytes().begin(), image.bytes().end()));
    rom::ExportReport report;
    // The demo image is written to demo.rom first, and ZelPack is then run with that file and the
    // demo project. The test requires ok.
    ASSERT_TRUE(ZelPack(*project, "demo.zel", description,
                        QString::fromStdString((dir / "demo.rom").string()), report)
                    .ok);

    // The simulated phone reads the tables of the image it was given.
    QString problem;
    const std::optional<phonesim::RomLayouts> rom = phonesim::RomLayouts::FromFile(
        QString::fromStdString((dir / "demo.rom").string()), &problem);
    ASSERT_TRUE(rom) << problem.toStdString();

    // The editor repairs this one-layout project to eight, so tabs 0 and 1 exist for the loop.
    auto target = iniFromText("[Layout0]\nName=Импорт\nType=0\nColCount=1\nRowCount=1\n");
    TMatrix editor(*target, words, nullptr);
    for (int q : {0, 1}) {
        SCOPED_TRACE(q);
        bool repaired = false;
        const layouts::MatrixLayout original =
            layouts::MatrixLayout::Load(*project, q, words, &repaired);
        // Guards against an empty original, which would make the comparison below pass trivially.
        ASSERT_FALSE(keyPairs(original).isEmpty());
        editor.Layouts()->setCurrentIndex(q);
        editor.PrepareReply(link::kReadKeyMatrix);
        // The simulator's reply items for layout q are turned into the buffer the link would
        // deliver.
        editor.CommandReply(
            link::itemsToBuffer(linkItems(rom->ReplyItems(static_cast<unsigned>(q)))));
        const layouts::MatrixLayout& imported = editor.Layout(q)->Layout();
        EXPECT_EQ(keyPairs(imported), keyPairs(original));
        // Fixed lines are compared in the target project against the source, known lines only.
        EXPECT_EQ(knownFixedLines(*target, q, words.lines),
                  knownFixedLines(*project, q, words.lines));
    }
    // A layout the image does not hold reads back empty.
    EXPECT_TRUE(rom->ReplyItems(5).isEmpty());
}
