// The preset-variable editor and the phone settings page as the user drives them: typing into
// the lines, leaving them, the colours, the project's DefaultValues, the tab's changed mark, the
// keys between lines, the import from the phone and the writes of the settings page.
#include "frame/settings.h"
#include "gui/project/phonesetup.h"
#include "gui/project/varlist.h"
#include "gui/project/varstring.h"
#include "link/commandrecord.h"
#include "link/linkshared.h"
#include "tests/common/application.h"
#include "tests/project/exportfixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::test;

namespace {

// Background of a line whose value was accepted and differs from what was loaded.
const QColor kChanged(166, 202, 240);
// Background of a line whose value was refused.
const QColor kRed(255, 0, 0);

// Reads the background colour the page gives a control.
QColor baseOf(QWidget* widget) {
    return widget->palette().color(QPalette::Base);
}

// Fixture for the preset-variable editor and the settings page. Both share an empty ini, where the
// editor keeps its own state such as CurrentVarString.
class VarListPage : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication<QApplication>();
        description = demoDescription("korv28v");
        // Stored values for a few lines; text lines keep a trailing ';' in the project.
        project = iniFromText("[DefaultValues]\n8=12\n4=1\n21=112;\n22=8(2,5);\n25=Привет;\n");
        ini = iniFromText("");
    }

    // The editor over the project, shown and entered as the main window does it.
    std::unique_ptr<TVarList> open(link::LinkShared* link = nullptr) {
        auto page = std::make_unique<TVarList>(*ini, link);
        page->SetProject(project.get());
        page->ReadVars(description.Variables(),
                       project->ReadSection(QStringLiteral("DefaultValues")));
        page->ScrollBox()->resize(700, 400);
        page->ScrollBox()->show();
        page->ScrollBox()->activateWindow();
        // Waits until the window is active so that focus and key events reach the line controls.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page->ScrollBox()));
        page->Entering();
        return page;
    }

    TVarString* line(TVarList& page, const char* id) {
        return page.String(page.Model().IndexOf(QString::fromLatin1(id)));
    }

    QString projectValue(const char* id) {
        return project->ReadString("DefaultValues", QString::fromLatin1(id), "<none>");
    }

    PhoneDescription description;
    std::unique_ptr<TMyMemIniFile> project;
    std::unique_ptr<TMyMemIniFile> ini;
};

} // namespace

TEST_F(VarListPage, TypedNumbersAreCheckedWhenTheLineIsLeft) {
    auto page = open();
    EXPECT_EQ(page->Caption(), QStringLiteral("Предустановленные переменные"));
    TVarString* flash = line(*page, "8");
    auto* edit = qobject_cast<QLineEdit*>(flash->Variable());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "12");
    // The line's length limit of 2 comes from the description.
    EXPECT_EQ(edit->maxLength(), 2);
    EXPECT_FALSE(page->Changed());
    // A prefix with its display position is longer than the line's limit: shown whole.
    EXPECT_EQ(qobject_cast<QLineEdit*>(line(*page, "22")->Variable())->text(), "8(2,5)");
    EXPECT_EQ(projectValue("22"), "8(2,5);");

    edit->setFocus();
    edit->selectAll();
    // 61 is refused when the line is left: the line turns red and the project value becomes empty
    // rather than being removed.
    QTest::keyClicks(edit, "61");
    QTest::keyClick(edit, Qt::Key_Down); // leaves the line: the value is checked
    EXPECT_EQ(baseOf(edit), kRed);
    EXPECT_EQ(projectValue("8"), "");
    EXPECT_TRUE(page->Changed());

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "33");
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(baseOf(edit), kChanged);
    EXPECT_EQ(projectValue("8"), "33");
    // The Down key that left the line moved the current line to "9". The current line is stored in
    // the ini as well.
    EXPECT_EQ(page->Current(), page->Model().IndexOf("9"));
    EXPECT_EQ(ini->ReadInteger("DefaultValues", "CurrentVarString", -1), page->Current());

    // Ctrl+Z puts the stored value back.
    edit->setFocus();
    // The undo restores 12 in both the control and the project.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(projectValue("8"), "12");
}

TEST_F(VarListPage, ChecksAndTextsGoIntoTheProjectAndSaveClearsTheMarks) {
    auto page = open();
    auto* early = qobject_cast<QCheckBox*>(line(*page, "4")->Variable());
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->isChecked());
    // Unchecking writes "0" at once, without leaving the line.
    QTest::mouseClick(early, Qt::LeftButton);
    EXPECT_EQ(projectValue("4"), "0");
    EXPECT_TRUE(page->Changed());

    auto* emergency = qobject_cast<QLineEdit*>(line(*page, "21")->Variable());
    ASSERT_NE(emergency, nullptr);
    EXPECT_EQ(emergency->text(), "112");
    emergency->setFocus();
    emergency->selectAll();
    QTest::keyClicks(emergency, "911");
    // Return commits the text, and the project value gets its ';' terminator: "911;".
    QTest::keyClick(emergency, Qt::Key_Return);
    EXPECT_EQ(projectValue("21"), "911;");

    // A splash text character the display cannot show is refused.
    auto* splash = qobject_cast<QLineEdit*>(line(*page, "25")->Variable());
    splash->setFocus();
    // Without selectAll the '@' is added to the existing text. The whole value is refused, and the
    // project keeps only ";".
    QTest::keyClicks(splash, "@");
    QTest::keyClick(splash, Qt::Key_Return);
    EXPECT_EQ(baseOf(splash), kRed);
    EXPECT_EQ(projectValue("25"), ";");

    // Clearing the mark resets the colours of lines and captions but keeps the values, so the box
    // stays unchecked.
    page->SetChanged(false); // the project was saved
    EXPECT_FALSE(page->Changed());
    EXPECT_FALSE(early->isChecked());
    EXPECT_NE(baseOf(emergency), kChanged);
    EXPECT_NE(line(*page, "4")->Line1()->palette().color(QPalette::Window), kChanged);
}

TEST_F(VarListPage, KeysMoveBetweenLinesAndStopAtTheEnds) {
    auto page = open();
    const int first = page->Model().First();
    const int last = page->Model().Last();
    page->SelectLine(first);
    QWidget* control = page->String(first)->Variable();
    // Up on the first line does nothing; Ctrl+End jumps to the last line.
    QTest::keyClick(control, Qt::Key_Up);
    EXPECT_EQ(page->Current(), first);
    QTest::keyClick(control, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(page->Current(), last);
    // The last line is a push button, which takes no keys: Down from the line before it.
    const int beforeLast = page->Model().Previous(last);
    page->SelectLine(beforeLast);
    QTest::keyClick(page->String(beforeLast)->Variable(), Qt::Key_Down);
    EXPECT_EQ(page->Current(), last);
    QTest::keyClick(page->String(beforeLast)->Variable(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(page->Current(), first);
}

TEST_F(VarListPage, ImportReadsTheRomVariablesAndFillsTheLines) {
    link::LinkShared link;
    link.connected = true;
    auto page = open(&link);
    page->SetImportConfirmation([] { return true; });
    // With confirmation given and a connected link, two records are queued (command 5, then a
    // record named 2), and the page is busy until the reply.
    page->ImportFromPhone();
    const QStringList queue = link.Records();
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(link::parseCommandRecord(queue[0])->command, 5);
    EXPECT_EQ(link::parseCommandRecord(queue[1])->name, 2);
    EXPECT_TRUE(page->Busy());

    // Variable 1 (the emergency number) is 01 in the phone's ROM.
    page->CommandReply(QByteArray("\x07\x02\x01\x10", 4));
    // The reply ends the busy state, fills the line, writes "01;" to the project and marks the
    // page changed.
    EXPECT_FALSE(page->Busy());
    EXPECT_EQ(qobject_cast<QLineEdit*>(line(*page, "21")->Variable())->text(), "01");
    EXPECT_EQ(projectValue("21"), "01;");
    EXPECT_TRUE(page->Changed());
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

TEST_F(VarListPage, SettingsPageShowsThePhoneAndWritesChanges) {
    link::LinkShared link;
    link.connected = true;
    TPhoneSetup page(*ini, &link);
    // The settings lines come from the description, with no stored values.
    page.ReadVars(description.PhoneSetup(), {});
    EXPECT_EQ(page.Caption(), QStringLiteral("Управление телефоном"));
    // A temporary autoanswer page, built only to check its caption.
    EXPECT_EQ(TAutoSetup(*ini, &link).Caption(), QStringLiteral("Настройки автоответчика"));
    page.ScrollBox()->show();
    page.Entering();
    page.UpdateVars();
    // UpdateVars queues two reads. They are cleared so that the records counted below are writes
    // only.
    ASSERT_EQ(link.Records().size(), 2);
    link.ClearQueue();

    // Block 2 byte 0 is the flash length (a spin edit, class 20).
    page.CommandReply(QByteArray("\x02\x01\x0F", 3));
    auto* flash = qobject_cast<QSpinBox*>(page.String(page.Model().IndexOf("11"))->Variable());
    ASSERT_NE(flash, nullptr);
    // The reply's 0x0F shows as 15. A value read from the phone is not coloured as changed.
    EXPECT_EQ(flash->value(), 15);
    EXPECT_NE(baseOf(flash), kChanged);

    // A change on the settings page is written to the phone at once as one record.
    flash->setValue(20);
    const QStringList queue = link.Records();
    ASSERT_EQ(queue.size(), 1);
    const auto write = link::parseCommandRecord(queue[0]);
    EXPECT_EQ(write->name, 3);
    EXPECT_EQ(write->command, 49);
    // The second parameter byte, 0x14, is 20, the value just set.
    EXPECT_EQ(write->parameters, QByteArray("\x80\x14", 2));
    // The page stays unchanged, because settings go to the phone and not to the project; only the
    // line's check mark records the change.
    EXPECT_FALSE(page.Changed());
    EXPECT_TRUE(page.Model().Line(page.Model().IndexOf("11")).check.changed);

    // While a read is outstanding nothing is written.
    link.ClearQueue();
    // A new read is outstanding here; its records are cleared so that any write would show.
    page.UpdateVars();
    link.ClearQueue();
    flash->setValue(22);
    EXPECT_TRUE(link.Records().isEmpty());
}

TEST_F(VarListPage, PlayButtonPlaysTheChosenMelodyOnThePcOrSaysItCannot) {
    // Melody line "3" holds 002, which the play button must pass on.
    project = iniFromText("[MelodyList]\n001=Name=Полёт\n002=Name=Вальс\n[DefaultValues]\n3=002\n");
    auto page = open();
    QStringList told;
    page->SetInformer([&](const QString&, const QString& text) { told << text; });
    TVarString* melody = line(*page, "3");
    // Variable1 is the line's second control, the play button.
    auto* play = qobject_cast<QAbstractButton*>(melody->Variable1());
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->accessibleName(), "Прослушать выбранную мелодию на компьютере");

    play->click(); // nothing registered: said so
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("недоступно")) << told[0].toStdString();

    QStringList played;
    int stopped = 0;
    QString why; // no sound device, say
    // The preview takes a play function, which returns a reason or an empty string once playing,
    // and a stop function.
    page->SetMelodyPreview({[&](const QString& key) {
                                played << key;
                                return why;
                            },
                            [&] { ++stopped; }});
    // The empty reason means it played: key "002" from the line's value, and no message.
    play->click();
    EXPECT_EQ(played, QStringList{"002"});
    EXPECT_EQ(told.size(), 1);
    why = "Прослушать мелодию нельзя: на компьютере нет доступного устройства вывода звука.";
    // A non-empty reason is shown to the user as it stands.
    play->click();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1], why);
    // A click on the line's caption stops what plays.
    QTest::mouseClick(melody->Caption(), Qt::LeftButton);
    EXPECT_GE(stopped, 1);
}

TEST_F(VarListPage, PushButtonsRunWhatIsRegisteredOrSayItIsNotInThisBuild) {
    link::LinkShared link;
    TPhoneSetup settings(*ini, &link);
    settings.ReadVars(description.PhoneSetup(), {});
    settings.ScrollBox()->show();
    QStringList told;
    // Messages are collected as "title:text".
    settings.SetInformer(
        [&](const QString& title, const QString& text) { told << title + ":" + text; });
    auto* alarms =
        qobject_cast<QPushButton*>(settings.String(settings.Model().IndexOf("8"))->Variable());
    auto* serviceArea =
        qobject_cast<QPushButton*>(settings.String(settings.Model().IndexOf("16"))->Variable());
    ASSERT_TRUE(alarms && serviceArea);
    EXPECT_TRUE(alarms->isEnabled());
    alarms->click();
    serviceArea->click();
    // Buttons with nothing registered say that this build lacks their editor.
    EXPECT_EQ(told,
              (QStringList{" Внимание:Редактор будильников в этой версии программы недоступен.",
                           " Внимание:Редактор служебной области записной книжки в этой "
                           "версии программы недоступен."}));

    QList<int> opened;
    // Registering line editor 2 makes the alarms button open it instead of the message.
    settings.SetLineEditor(2, [&](TVarList& page, QWidget*) {
        EXPECT_EQ(&page, &settings);
        opened << 2;
    });
    alarms->click();
    EXPECT_EQ(opened, QList<int>{2});
    // No new message: the registered editor replaced the notice.
    EXPECT_EQ(told.size(), 2);

    // The function button of the preset-variable editor (the melody-set chooser).
    auto page = open();
    page->SetInformer([&](const QString&, const QString& text) { told << text; });
    // Line "28" of the preset editor is the function button that chooses the melody set.
    auto* chooser = qobject_cast<QPushButton*>(line(*page, "28")->Variable());
    ASSERT_NE(chooser, nullptr);
    chooser->click();
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[2].startsWith("Выбор набора мелодий проекта"));
    // Registering function button 1 makes the chooser run it instead of the message.
    page->SetFunctionButton(1, [&](TVarList&, QWidget*) { opened << 1; });
    chooser->click();
    EXPECT_EQ(opened, (QList<int>{2, 1}));
}

// Assigning a set in the melody tab rewrites the project's MelodySet and MelodyList: the open
// editor shows the new set in its caption and offers its melodies at once, each melody line
// keeping its melody when the new set has it.
TEST_F(VarListPage, AnAssignedMelodySetIsShownWithoutReopening) {
    // The old set has one melody. The stored values are 2 for the alarm and 9 for the ring.
    project = iniFromText("[MelodySet]\nMelodySet=Старый набор\nMelodySetSize=100\n"
                          "[MelodyList]\n001=Name=Старая\n"
                          "[DefaultValues]\n40=2\n41=9\n");
    // Built directly, without open(), to drive the page through MelodySetChanged only.
    TVarList page(*ini, nullptr);
    page.SetProject(project.get());
    // The delimiter names MelodySet as its info source, so its caption shows the set's name and
    // size. Both combo boxes draw their items from MelodyList.
    page.ReadVars({"30=Type=delimiter; Name=Мелодии (устарело); Address=02000000; "
                   "InfoSection=MelodySet; InfoKey=MelodySet;",
                   "40=Type=combobox; Name=Мелодия будильника; Sel=MelodyList; Value=1; "
                   "Address=40000010;",
                   "41=Type=combobox; Name=Мелодия звонка; Sel=MelodyList; Value=1; "
                   "Address=40000011;"},
                  project->ReadSection("DefaultValues"));
    page.ScrollBox()->resize(700, 300);
    page.ScrollBox()->show();
    TVarString* header = page.String(0);
    auto* alarm = qobject_cast<QComboBox*>(page.String(1)->Variable());
    auto* ring = qobject_cast<QComboBox*>(page.String(2)->Variable());
    ASSERT_TRUE(alarm && ring);
    EXPECT_EQ(header->Caption()->text(),
              "Мелодии (устарело) (набор мелодий: Старый набор, 100 байт)");
    EXPECT_EQ(alarm->count(), 1);

    project->WriteString("MelodySet", "MelodySet", "Новый набор");
    project->WriteString("MelodySet", "MelodySetSize", "4321");
    project->ReplaceSection("MelodyList", {"001=Name=Первая", "002=Name=Вторая",
                                           "100=Name=Паттерн с длинным названием для ширины"});
    // Rewrites the project's sections as the melody tab would, then tells the open page to re-read
    // them.
    page.MelodySetChanged();

    EXPECT_EQ(header->Caption()->text(),
              "Мелодии (устарело) (набор мелодий: Новый набор, 4321 байт)");
    ASSERT_EQ(alarm->count(), 3);
    EXPECT_EQ(alarm->itemText(1), "002=Вторая");
    EXPECT_EQ(alarm->currentText(), "002=Вторая"); // its value 2 as three digits
    EXPECT_EQ(ring->currentText(), "001=Первая");  // 9 is not in the set: the first one
    EXPECT_EQ(projectValue("41"), "001");
    EXPECT_EQ(projectValue("40"), "002");
    // The combo box widens to the longest item text plus a margin of 25.
    EXPECT_GE(alarm->width(), alarm->fontMetrics().horizontalAdvance(alarm->itemText(2)) + 25);
}
