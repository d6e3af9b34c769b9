// The alarm list's logic: reading in parts, the commit of a cell into the write commands, new
// reminders, the buttons and the service-area mode.
#include "link/numbercodes.h"
#include "link/protocol.h"
#include "phone/alarmlist.h"

#include "tests/phone/phonetestlink.h"

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::phone;

namespace {

using telmira::phone::test::alarmItem;

QList<int> numbers(const AlarmList& list) {
    QList<int> out;
    for (const AlarmRow& r : list.Rows())
        out << r.number;
    return out;
}

} // namespace

TEST(AlarmList, ReadsInPartsUntilAlarm0) {
    // The first constructor argument is the first field of each read record; OpenCommand(0) asks
    // with 0 and OpenCommand(1) with 2.
    AlarmList list(9, {});
    EXPECT_EQ(list.OpenCommand(0), (link::CommandRecord{9, 12, bytes({0}), -1, 0}));
    EXPECT_EQ(list.OpenCommand(1), (link::CommandRecord{9, 12, bytes({2}), -1, 0}));

    // Feature level 0: a part ending with alarm 7 asks for the next part.
    AlarmList::ReplyOutcome out =
        list.CommandReply(alarmItem(9, {6, 0, 1, 3, 0}) + alarmItem(7, {7, 15, 2, 4, 0}), true, 0);
    // CommandReply takes the reply bytes, whether the link is up and the feature level; rows stay
    // sorted by alarm number, so 9 then 7 reads as 7, 9.
    EXPECT_TRUE(out.alarmsAdded);
    ASSERT_TRUE(out.next.has_value());
    // The follow-up read asks with parameter 1.
    EXPECT_EQ(*out.next, (link::CommandRecord{9, 12, bytes({1}), -1, 0}));
    EXPECT_EQ(numbers(list), (QList<int>{7, 9}));

    // A part ending with alarm 0 ends the reading.
    out = list.CommandReply(alarmItem(2, {6, 0, 0, 3, 0}) + alarmItem(0, {6, 0, 0, 3, 0}), true, 0);
    // Alarm 0 at the end stops the reading, and both alarms join the sorted rows.
    EXPECT_FALSE(out.next.has_value());
    EXPECT_EQ(numbers(list), (QList<int>{0, 2, 7, 9}));
    // So does an empty part, and a link that is down or a phone that streams.
    EXPECT_FALSE(list.CommandReply({}, true, 0).next.has_value());
    EXPECT_FALSE(list.CommandReply(alarmItem(5, {6, 0, 0, 3, 0}), false, 0).next.has_value());
    EXPECT_FALSE(list.CommandReply(alarmItem(5, {6, 0, 0, 3, 0}), true, 2).next.has_value());
    // The same alarm read again replaces its row.
    list.CommandReply(alarmItem(5, {8, 0, 0, 3, 0}), true, 2);
    EXPECT_EQ(numbers(list), (QList<int>{0, 2, 5, 7, 9}));
    // After sorting, row 2 is alarm 5, now at 08:00.
    EXPECT_EQ(list.Rows()[2].cell(kColumnTime), "08:00");
    // A reply of item 31 with no data sets noRoom.
    EXPECT_TRUE(list.CommandReply(bytes({31, 0}), true, 0).noRoom);
    list.Clear();
    EXPECT_TRUE(list.Rows().isEmpty());
}

TEST(AlarmList, ShowsReminderTextsAndKeepsUnknownReferences) {
    QStringList reminders;
    for (int i = 0; i < 8; ++i)
        reminders << QStringLiteral("Напоминание %1").arg(i);
    // Eight reminders, at indices 0 to 7.
    AlarmList list(3, reminders);
    list.CommandReply(alarmItem(1, {7, 0, 1, 0, 0}, "__07") + alarmItem(2, {7, 0, 1, 0, 0}, "__20"),
                      true, 2);
    // __07 shows the eighth reminder; __20 matches none, so the reference stays as text.
    EXPECT_EQ(list.Rows()[0].cell(kColumnNumber), "Напоминание 7");
    EXPECT_EQ(list.Rows()[1].cell(kColumnNumber), "__20");
}

TEST(AlarmList, CommitWritesTheAlarm) {
    QStringList stored;
    // The callback receives each new reminder text and returns whether it was stored; here it
    // always returns true.
    AlarmList list(9, {"Встать"}, [&](const QString& text) {
        stored << text;
        return true;
    });
    // Alarm 5 at 06:45 with mode byte 2 + 8, melody 12, day byte 0x83 and number 4951234567.
    list.CommandReply(alarmItem(5, {6, 45, 2 + 8, 12, 0x83}, "4951234567"), true, 2);

    // Nothing is written while the link is down, nor when the value did not change.
    EXPECT_FALSE(list.Commit(0, kColumnTime, "06:50", false).changed);
    EXPECT_FALSE(list.Commit(0, kColumnTime, "06:45", true).changed);

    // A change yields two records: command 3 without parameters, the same as StopCommand, then
    // write command 32 with the whole alarm, minute 50 in place of 45.
    AlarmList::CommitOutcome out = list.Commit(0, kColumnTime, "06:50", true);
    ASSERT_TRUE(out.changed);
    ASSERT_EQ(out.commands.size(), 2);
    EXPECT_EQ(out.commands[0], (link::CommandRecord{3, 3, {}, -1, 0}));
    EXPECT_EQ(out.commands[1], (link::CommandRecord{3, 32,
                                                    bytes({0xA4, 5, 2, 5, 6, 50, 0x0A, 12, 0x83, 10,
                                                           0x94, 0x15, 0x32, 0x54, 0x76}),
                                                    -1, 0}));

    // A text that is neither a number nor a reminder becomes the next reminder.
    out = list.Commit(0, kColumnNumber, "Позвонить маме", true);
    ASSERT_TRUE(out.changed);
    // The callback got the text, the list added it as reminder 1, and the number part written is
    // __01.
    EXPECT_EQ(stored, QStringList{"Позвонить маме"});
    EXPECT_EQ(list.Reminders(), (QStringList{"Встать", "Позвонить маме"}));
    EXPECT_EQ(out.commands[1].parameters.mid(9), link::encodeCountedDigits("__01"));
    // Another column keeps the reference.
    out = list.Commit(0, kColumnMelody, "7", true);
    // Melody cells are padded to three digits.
    EXPECT_EQ(list.Rows()[0].cell(kColumnMelody), "007");
    EXPECT_EQ(out.commands[1].parameters.mid(9), link::encodeCountedDigits("__01"));

    // The mode switches the picture; the days come as the check list gives them.
    out = list.Commit(0, kColumnMode, "Выключен", true);
    EXPECT_EQ(list.Rows()[0].picture, 0);
    EXPECT_EQ(static_cast<std::uint8_t>(out.commands[1].parameters[6]), 8);
    // TogglePicture turns the alarm back on as "Один раз" with picture 1.
    out = list.TogglePicture(0, true);
    EXPECT_EQ(list.Rows()[0].cell(kColumnMode), "Один раз");
    EXPECT_EQ(list.Rows()[0].picture, 1);
    // Every day on clears the day bits of 0x83 and keeps bit 0, leaving 0x01.
    out = list.Commit(0, kColumnDays, "Пн Вт Ср Чт Пт Сб Вс", true);
    EXPECT_EQ(static_cast<std::uint8_t>(out.commands[1].parameters[8]), 0x01);

    // Refused values keep the cell and say why.
    for (const auto& [column, value] : {std::pair{int(kColumnTime), QString("25:00")},
                                        std::pair{int(kColumnMelody), QString("300")}}) {
        // 25:00 and melody 300 are refused with a message, and the cell keeps its value.
        out = list.Commit(0, column, value, true);
        EXPECT_FALSE(out.changed);
        EXPECT_FALSE(out.error.isEmpty());
    }
}

TEST(AlarmList, AReminderThatCannotBeStoredIsNotWritten) {
    // The callback refuses every text, so no reminder can be added.
    AlarmList list(9, {}, [](const QString&) { return false; });
    list.CommandReply(alarmItem(1, {6, 0, 1, 0, 0}), true, 2);
    // With the reminder not stored nothing is written, an error is given and the number cell stays
    // empty.
    const AlarmList::CommitOutcome out = list.Commit(0, kColumnNumber, "Встать", true);
    EXPECT_FALSE(out.changed);
    EXPECT_TRUE(out.commands.isEmpty());
    EXPECT_FALSE(out.error.isEmpty());
    EXPECT_EQ(list.Rows()[0].cell(kColumnNumber), "");
}

TEST(AlarmList, AddDeletePlay) {
    AlarmList list(9, {});
    // Alarms 0, 1 and 3 leave 2 as the first free number; alarm 0 has melody 7.
    list.CommandReply(alarmItem(0, {6, 0, 0, 7, 0}) + alarmItem(1, {6, 0, 0, 0, 0}) +
                          alarmItem(3, {6, 0, 0, 0, 0}),
                      true, 2);
    // AddAlarm returns the new alarm's number and puts newAlarmRow at its sorted place, here row
    // 2.
    const int added = list.AddAlarm();
    EXPECT_EQ(added, 2);
    EXPECT_EQ(list.Rows()[2], newAlarmRow(2));
    EXPECT_EQ(list.Caption(2), "E2");

    // PlayCommand sends command 8 with the row's melody, 7 for alarm 0.
    EXPECT_EQ(list.PlayCommand(0), (link::CommandRecord{3, 8, bytes({7}), -1, 0}));
    EXPECT_EQ(AlarmList::StopCommand(), (link::CommandRecord{3, 3, {}, -1, 0}));

    int select = -2;
    // Deleting row 3, alarm 3, sends command 13 with 3 and points the selection at row 2.
    EXPECT_EQ(list.Delete(3, true, &select), (link::CommandRecord{3, 13, bytes({3}), -1, 0}));
    EXPECT_EQ(select, 2);
    // With the link down no command comes back, yet alarm 0 still leaves the rows, as the numbers
    // below show, and AddAlarm then reuses 0.
    EXPECT_FALSE(list.Delete(0, false, &select).has_value());
    EXPECT_EQ(numbers(list), (QList<int>{1, 2}));
    EXPECT_EQ(list.AddAlarm(), 0);

    AlarmList full(9, {});
    for (int i = 0; i < 100; ++i)
        full.CommandReply(alarmItem(i, {0, 0, 0, 0, 0}), true, 2);
    // With all hundred numbers in use AddAlarm returns -1 and adds no row.
    EXPECT_EQ(full.AddAlarm(), -1);
    EXPECT_EQ(full.Rows().size(), 100);
}

TEST(AlarmList, ServiceAreaMode) {
    AlarmList list(3, {});
    // The service area names replace the alarm rows: reads use command 11 and the captions are the
    // names.
    list.SetServiceArea({"Скорая", "Пожарные", "Справочная"});
    EXPECT_EQ(list.OpenCommand(0), (link::CommandRecord{3, 11, bytes({0}), -1, 0}));
    EXPECT_EQ(list.Caption(1), "Пожарные");
    // A service cell item is item 24, a length byte, the index byte and the counted digits.
    const auto cell = [](int index, const QString& value) {
        const QByteArray data =
            QByteArray(1, static_cast<char>(index)) + link::encodeCountedDigits(value);
        return bytes({24, static_cast<int>(data.size())}) + data;
    };
    AlarmList::ReplyOutcome out =
        list.CommandReply(cell(0, "03") + cell(2, "09") + cell(5, "1"), true, 0);
    // Index 5 is past the three named cells and is ignored; the filled indices come back in
    // cellsFilled.
    EXPECT_EQ(out.cellsFilled, (QList<int>{0, 2}));
    ASSERT_TRUE(out.next.has_value());
    // At feature level 0 the next part is asked for with parameter 1.
    EXPECT_EQ(*out.next, (link::CommandRecord{3, 11, bytes({1}), -1, 0}));
    EXPECT_EQ(list.Rows()[2].cells[0], "09");
    // This reply, cell 0 alone, asks for no further part.
    EXPECT_FALSE(list.CommandReply(cell(0, "03"), true, 0).next.has_value());

    // In this mode a commit sends only the write, with no command 3 before it: 0xA4, index 1, two
    // zero bytes and the two digits packed as 0x10.
    const AlarmList::CommitOutcome write = list.Commit(1, 1, "01", true);
    ASSERT_EQ(write.commands.size(), 1);
    EXPECT_EQ(write.commands[0],
              (link::CommandRecord{3, 32, bytes({0xA4, 1, 0, 0, 2, 0x10}), -1, 0}));
    // No alarm can be added while the service area is shown.
    EXPECT_EQ(list.AddAlarm(), -1);
}
