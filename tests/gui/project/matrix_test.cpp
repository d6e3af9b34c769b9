// The layout editor on a project: eight layout tabs, keys and lines chosen through the menus'
// actions, the properties dialog, the interactive mode fed by the phone's key events, and every
// change in the project's sections with the tab marked changed.
#include "frame/settings.h"
#include "gui/project/layoutproperties.h"
#include "gui/project/matrix.h"
#include "link/linkshared.h"
#include "tests/common/application.h"
#include "tests/project/exportfixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::test;

namespace {

class LayoutEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication<QApplication>();
        description = demoDescription("korv28");
        project = iniFromText("[Layout0]\nName=Основная\nType=0\nColCount=1\nRowCount=1\n"
                              "[Layout0.FixedLines]\n");
    }
    std::unique_ptr<TMatrix> open(link::LinkShared* link = nullptr) {
        auto editor = std::make_unique<TMatrix>(
            *project,
            layouts::Vocabulary{description.Keys(), description.Lines(), description.Devices()},
            link);
        TMatrix::Questions questions;
        questions.chooseKey = [this](bool calculator) {
            return std::optional<int>(calculator ? calcKey : phoneKey);
        };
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
    int phoneKey = 0; // "1"
    int calcKey = 0;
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
    EXPECT_EQ(project->ReadSection("Layout0").size(), 4);
    editor->SetChanged(false);
    editor->ClearMatrix(layout); // already empty: nothing changes
    EXPECT_FALSE(editor->Changed());
}

TEST_F(LayoutEditor, PropertiesDialogResizesAndSwitchesTheType) {
    auto editor = open();
    TMyLayout& layout = *editor->Layout(0);
    TForm2 dialog(layout.Layout(), editor->Words());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Свойства раскладки клавиатуры"));
    dialog.ColumnsEdit()->setValue(4);
    dialog.RowsEdit()->setValue(3);
    EXPECT_EQ(dialog.Capacity()->text(), "- максимум 12 кн.");
    dialog.NameEdit()->setText("Новая");
    ASSERT_TRUE(dialog.Apply(layout.Layout()));
    layout.Rebuild();
    editor->Commit(layout);
    EXPECT_EQ(project->ReadString("Layout0", "ColCount", ""), "4");
    EXPECT_EQ(editor->Layouts()->tabText(0), "Новая");
    EXPECT_NE(layout.Button(4, 3), nullptr);

    TForm2 packed(layout.Layout(), editor->Words());
    packed.TypeChooser()->setCurrentIndex(1);
    EXPECT_FALSE(packed.RowsEdit()->isVisibleTo(&packed));
    EXPECT_EQ(packed.ColumnsEdit()->minimum(), 2);
}

TEST_F(LayoutEditor, InteractiveModePlacesTheKeysThePhoneReports) {
    link::LinkShared link;
    link.connected = true;
    auto editor = open(&link);
    editor->SetInteractive(true);
    EXPECT_TRUE(link.matrixInteractive.load());
    // Item 15: keys between KBD4 and KBD1, then KBD4 and KBD2.
    editor->CommandReply(QByteArray("\x0F\x02\x31\x32", 4));
    TMyLayout& layout = *editor->Layout(0);
    EXPECT_EQ(layout.Button(1, 1)->Text(), "KBD4 - KBD1");
    EXPECT_EQ(layout.Label(false, 2)->text(), "KBD2");
    EXPECT_EQ(project->ReadString("Layout0", "RowCount", ""), "2");
    EXPECT_EQ(project->ReadString("Layout0", "17", ""), "ID=4;");
    EXPECT_TRUE(layout.Button(1, 2)->Flashing());
    editor->Leaving();
    EXPECT_FALSE(link.matrixInteractive.load());
}
