// The alarm list window on a link whose queue the test reads: it lists what the phone reports,
// an edit of alarm 5 queues the write with the exact bytes, new reminders go to the settings,
// and the buttons add, delete and play.
#include "frame/settings.h"
#include "frame/zelsettings.h"
#include "gui/phone/alarmeditor.h"
#include "link/commandrecord.h"
#include "link/linkshared.h"
#include "link/numbercodes.h"

#include "tests/common/application.h"
#include "tests/common/messagebox.h"
#include "tests/common/testpaths.h"
#include "tests/link/linkbytes.h"
#include "tests/phone/phonetestlink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace telmira;
using namespace telmira::test;

namespace {

using phone::test::alarmItem;
using phone::test::take;

// The fixture gives each test an editor for window 9 that has already read three alarms from
// `link`, and the link is left with nothing queued, so each test sees only the commands it causes.
struct AlarmEditorTest : ::testing::Test {
    AlarmEditorTest() {
        ensureApplication<QApplication>();
        // With the link marked connected, the editor sends commands at once: `take` finds them
        // queued.
        link.connected = true;
        link.featureLevel = 0;
    }
    void SetUp() override {
        // `editor` keeps a pointer to `link` and uses `ini`, so it is declared after them and is
        // destroyed before them.
        editor = std::make_unique<TAlarmEditor>(9, ini, &link);
        editor->show();
        editor->Start();
        // At feature level 0, starting the editor asks for the first part only, with parameter 0.
        ASSERT_EQ(take(link), (std::vector<link::CommandRecord>{{9, 12, bytes({0}), -1, 0}}));
        // The phone sends its alarms highest first, in parts while the feature level is 0.
        editor->CommandReply(alarmItem(5, {6, 45, 2 + 8, 12, 0x83}, "4951234567") +
                             alarmItem(3, {21, 0, 1, 12, 0}, "__00"));
        // Because no reply has reached alarm 0 yet, the editor asks for the next part with
        // parameter 1.
        ASSERT_EQ(take(link), (std::vector<link::CommandRecord>{{9, 12, bytes({1}), -1, 0}}));
        editor->CommandReply(alarmItem(0, {7, 30, 0, 5, 0x06}));
        // A part that ends at alarm 0 closes the reading, so no third request follows.
        ASSERT_TRUE(take(link).empty());
    }
    void TearDown() override {
        editor.reset();
        // Override cursors stack, so this pops every level the editor pushed; otherwise a busy
        // cursor would leak into the next test.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    QTreeWidget& list() { return *editor->List(); }
    // This sets the current row as a user's click would, so the buttons and the Return key act on
    // that row.
    void select(int row) { list().setCurrentItem(list().topLevelItem(row)); }

    TempDir dir;
    TMyIniFile ini{QString::fromStdString((dir / "zel.ini").string())};
    link::LinkShared link;
    std::unique_ptr<TAlarmEditor> editor;
};

} // namespace

TEST_F(AlarmEditorTest, ListsTheAlarmsAsThePhoneReportsThem) {
    EXPECT_EQ(editor->windowTitle(), " Редактор будильников");
    EXPECT_EQ(editor->size(), QSize(810, 500));
    // The rows come in ascending index order, not in reply order: E0 is at row 0 and E5 at row 2.
    ASSERT_EQ(list().topLevelItemCount(), 3);
    QStringList row5;
    for (int c = 0; c < 9; ++c)
        row5 << list().topLevelItem(2)->text(c);
    EXPECT_EQ(row5, (QStringList{"E5", "06:45", "Постоянно", "Да", "Нет", "012", "Плавно",
                                 "__ Вт Ср Чт Пт Сб __", "4951234567"}));
    EXPECT_EQ(list().topLevelItem(0)->text(0), "E0");
    EXPECT_EQ(list().topLevelItem(0)->text(7), "Пн Вт Ср Чт Пт __ __");
    EXPECT_EQ(list().headerItem()->text(8), "Номер для набора");
}

TEST_F(AlarmEditorTest, EditingAlarm5WritesItsBytes) {
    select(2);
    // Return on a row opens the time column's editor, column 1, even though no column was chosen.
    QTest::keyClick(&list(), Qt::Key_Return);
    auto* time = qobject_cast<QLineEdit*>(editor->Editor());
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(editor->EditedColumn(), 1);
    time->selectAll();
    QTest::keyClicks(time, "0650");
    QTest::keyClick(time, Qt::Key_Return);
    // Committing closes the editor. The write then goes out as two commands: the one with no
    // parameters comes first, and the record with all its bytes follows.
    EXPECT_EQ(editor->Editor(), nullptr);
    EXPECT_EQ(list().topLevelItem(2)->text(1), "06:50");
    EXPECT_EQ(take(link), (std::vector<link::CommandRecord>{
                              {3, 3, {}, -1, 0},
                              {3, 32,
                               bytes({0xA4, 0x05, 0x02, 0x05, 0x06, 0x32, 0x0A, 0x0C, 0x83, 0x0A,
                                      0x94, 0x15, 0x32, 0x54, 0x76}),
                               -1, 0}}));

    // The days: Sunday on again, from the check list under its header.
    editor->StartEdit(2, 7);
    auto* days = qobject_cast<QListWidget*>(editor->Editor());
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->item(0)->text(), "Выберите дни недели");
    EXPECT_EQ(days->item(7)->checkState(), Qt::Unchecked);
    days->item(7)->setCheckState(Qt::Checked);
    QTest::keyClick(days, Qt::Key_Return);
    std::vector<link::CommandRecord> sent = take(link);
    // Only byte 8 is checked here; the two-command shape is the same as the time write.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(sent[1].parameters[8]), 0x81);
    EXPECT_EQ(list().topLevelItem(2)->text(7), "__ Вт Ср Чт Пт Сб Вс");

    // Nothing changed, nothing sent.
    editor->StartEdit(2, 5);
    ASSERT_NE(qobject_cast<QSpinBox*>(editor->Editor()), nullptr);
    // An unchanged value is committed without any command, which is what the empty queue shows.
    editor->FinishEdit();
    EXPECT_TRUE(take(link).empty());
}

TEST_F(AlarmEditorTest, ATypedTextBecomesTheNextReminder) {
    select(2);
    editor->StartEdit(2, 8);
    auto* box = qobject_cast<QComboBox*>(editor->Editor());
    ASSERT_NE(box, nullptr);
    box->setEditText("Позвонить маме");
    QTest::keyClick(box, Qt::Key_Return);
    // The typed text is stored as the only reminder in the settings file. The cell then keeps
    // showing the text, while the phone gets the reference "__00".
    EXPECT_EQ(readAlarmReminders(ini), QStringList{"Позвонить маме"});
    const std::vector<link::CommandRecord> sent = take(link);
    ASSERT_EQ(sent.size(), 2u);
    // The reference is sent as counted digits after the first nine bytes of the record.
    EXPECT_EQ(sent[1].parameters.mid(9), link::encodeCountedDigits("__00"));
    EXPECT_EQ(list().topLevelItem(2)->text(8), "Позвонить маме");
}

TEST_F(AlarmEditorTest, ButtonsAddDeleteAndPlay) {
    QTest::mouseClick(editor->AddButton(), Qt::LeftButton);
    ASSERT_EQ(list().topLevelItemCount(), 4);
    EXPECT_EQ(list().currentItem()->text(0), "E1");
    EXPECT_EQ(list().currentItem()->text(2), "Выключен");
    // With E0, E3 and E5 taken, the new row comes up as E1 and switched off.
    EXPECT_TRUE(take(link).empty()); // nothing is sent before a cell of it is committed

    select(2); // E3
    QTest::mouseClick(editor->PlayButton(), Qt::LeftButton);
    QTest::mouseClick(editor->StopButton(), Qt::LeftButton);
    QTest::mouseClick(editor->DeleteButton(), Qt::LeftButton);
    // Each click queues exactly one command, in click order. Only the delete carries the alarm's
    // index, 3.
    EXPECT_EQ(take(link),
              (std::vector<link::CommandRecord>{
                  {3, 8, bytes({12}), -1, 0}, {3, 3, {}, -1, 0}, {3, 13, bytes({3}), -1, 0}}));
    ASSERT_EQ(list().topLevelItemCount(), 3);
    // After the delete, the current row moves to E5, which was below E3.
    EXPECT_EQ(list().currentItem()->text(0), "E5");

    // A double click on the picture switches the alarm on or off at once.
    editor->StartEdit(0, 0);
    EXPECT_EQ(editor->Editor(), nullptr); // the caption column has no editor
    // The signal is emitted directly so that the toggle runs without any real mouse event.
    emit list().itemDoubleClicked(list().topLevelItem(0), 0);
    EXPECT_EQ(list().topLevelItem(0)->text(2), "Один раз");
    const std::vector<link::CommandRecord> sent = take(link);
    ASSERT_EQ(sent.size(), 2u);
    // The prefix keeps 7 and 30 from the setup record for alarm 0. Its last byte is 0 in that
    // record and 1 here.
    EXPECT_EQ(sent[1].parameters.left(7), bytes({0xA4, 0, 2, 5, 7, 30, 1}));
}

TEST_F(AlarmEditorTest, NoEditWithoutTheLinkAndTheListGoesWithIt) {
    link.connected = false;
    // Without a connection, no editor opens; the window shows a message instead.
    editor->StartEdit(2, 1);
    EXPECT_EQ(editor->Editor(), nullptr);
    EXPECT_EQ(messageShown(*editor), "Отсутствует связь с телефоном");
    // Losing the link empties the list. Regaining it starts the reading again from part 0.
    editor->LinkStateChanged(false);
    EXPECT_EQ(list().topLevelItemCount(), 0);

    link.connected = true;
    editor->LinkStateChanged(true);
    EXPECT_EQ(take(link), (std::vector<link::CommandRecord>{{9, 12, bytes({0}), -1, 0}}));
    // A reply that starts with 31 is shown as a message, not read as alarms.
    editor->CommandReply(bytes({31, 0}));
    EXPECT_EQ(messageShown(*editor), "Нет свободного места в ОЗУ телефона");
}

TEST(AlarmEditorServiceArea, EditsTheCells) {
    ensureApplication<QApplication>();
    TempDir dir;
    TMyIniFile ini(QString::fromStdString((dir / "zel.ini").string()));
    link::LinkShared link;
    link.connected = true;
    // At feature level 2, the service-area reading is a single request with parameter 2.
    link.featureLevel = 2;
    TAlarmEditor editor(3, ini, &link);
    editor.SetServiceArea(" Редактор служебной области записной книжки",
                          {"Скорая помощь", "Справочная"});
    editor.show();
    editor.Start();
    EXPECT_EQ(take(link), (std::vector<link::CommandRecord>{{3, 11, bytes({2}), -1, 0}}));
    // In this mode rows are fixed by the given captions, so the add button stays hidden.
    EXPECT_FALSE(editor.AddButton()->isVisible());
    const QByteArray cell = bytes({1}) + link::encodeCountedDigits("09");
    // The reply carries cell 1, so its value lands in row 1.
    editor.CommandReply(bytes({24, static_cast<int>(cell.size())}) + cell);
    EXPECT_EQ(editor.List()->topLevelItem(1)->text(1), "09");

    editor.StartEdit(0, 1);
    auto* edit = qobject_cast<QLineEdit*>(editor.Editor());
    ASSERT_NE(edit, nullptr);
    edit->setText("03");
    // Escape drops the typed text, and nothing is written.
    QTest::keyClick(edit, Qt::Key_Escape); // Esc takes the text back
    EXPECT_TRUE(take(link).empty());
    editor.StartEdit(0, 1);
    edit = qobject_cast<QLineEdit*>(editor.Editor());
    edit->setText("03");
    // Moving down commits the edit, and the cell is written in a single command, without the
    // preceding parameterless one seen in the alarm writes.
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(take(link),
              (std::vector<link::CommandRecord>{{3, 32, bytes({0xA4, 0, 0, 0, 2, 0x30}), -1, 0}}));
    // This test has no fixture teardown, so it clears the stacked cursors itself.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
