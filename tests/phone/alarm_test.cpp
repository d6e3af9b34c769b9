// The alarm record: reading item 27, the write command's bytes, weekday bits, reminder
// references, the number test, the first free alarm number and the alarm window's texts.
#include "link/numbercodes.h"
#include "link/protocol.h"
#include "phone/alarm.h"
#include "phone/alarmevent.h"
#include "phone/servicecells.h"

#include "tests/link/linkbytes.h"

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::phone;

TEST(Alarm, ReadsTheRowOfAnItem27) {
    // 07:30, "Постоянно" with "Точка" and "Дремать", melody 5, "Плавно", Tuesday and Saturday off.
    const QByteArray data =
        bytes({7, 30, 2 + 8 + 16, 5, 0x40 | 0x04 | 1, 12}) + link::encodeCountedDigits("8-495");
    // The six item bytes are hour, minute, the mode with its flags, melody, days and the alarm
    // number, and the counted digits follow; in the day byte 0x04 marks Tuesday and 0x40 Saturday
    // as off, and bit 0 is "Плавно".
    const std::optional<AlarmRow> row = alarmRowFromItem(data);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->number, 12);
    // Mode 2 shows picture 1; the zero mode below shows picture 0.
    EXPECT_EQ(row->picture, 1);
    // Cells go time, mode, the two flags, the melody as three digits, the "Плавно" choice, the
    // days from Monday to Sunday with "__" for a day off, and the number.
    EXPECT_EQ(row->cells, (QStringList{"07:30", "Постоянно", "Да", "Да", "005", "Плавно",
                                       "Пн __ Ср Чт Пт __ Вс", "8-495"}));
    EXPECT_EQ(alarmCaption(row->number), "E12");

    const std::optional<AlarmRow> off = alarmRowFromItem(bytes({0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->picture, 0);
    EXPECT_EQ(off->cell(kColumnMode), "Выключен");
    // With no digits after the six bytes the number cell is empty.
    EXPECT_EQ(off->cell(kColumnNumber), "");
    // A mode the list does not name is shown as its number, never read past the names.
    EXPECT_EQ(alarmRowFromItem(bytes({0, 0, 7, 0, 0, 1}))->cell(kColumnMode), "7");
    // Five bytes are too few for an item.
    EXPECT_FALSE(alarmRowFromItem(bytes({7, 30, 2, 5, 0})).has_value());
}

TEST(Alarm, WritesAlarm5ByteForByte) {
    // Alarm 5 with picture 1; its number cell is passed on its own as the number part to write.
    AlarmRow row{
        5,
        {"06:45", "Постоянно", "Да", "Нет", "012", "Плавно", "__ Вт Ср Чт Пт Сб __", "4951234567"},
        1};
    const std::optional<QByteArray> p = alarmWriteParameters(row, row.cell(kColumnNumber));
    ASSERT_TRUE(p.has_value());
    // Monday and Sunday off with "Плавно": $80 + $02 + 1 = $83.
    EXPECT_EQ(*p, bytes({0xA4, 0x05, 0x02, 0x05, 0x06, 0x2D, 0x0A, 0x0C, 0x83, 0x0A, 0x94, 0x15,
                         0x32, 0x54, 0x76}));
    // The frame the link sends for it.
    EXPECT_EQ(link::encodeCommandFrame(32, *p),
              bytes({0xE0, 0x0F, 0xA4, 0x05, 0x02, 0x05, 0x06, 0x2D, 0x0A, 0x0C, 0x83, 0x0A, 0x94,
                     0x15, 0x32, 0x54, 0x76, 0x70}));

    // Read back, the same row.
    QByteArray item = p->mid(4, 5);
    item.append(static_cast<char>(5));
    item += p->mid(9);
    EXPECT_EQ(alarmRowFromItem(item), row);

    struct Bad {
        int column;
        QString value;
    };
    for (const Bad& bad :
         {Bad{kColumnTime, "24:00"}, Bad{kColumnTime, "12:60"}, Bad{kColumnTime, "1_:__"},
          Bad{kColumnMode, "?"}, Bad{kColumnMelody, "251"}}) {
        AlarmRow wrong = row;
        // Columns count from 1 and cells from 0.
        wrong.cells[bad.column - 1] = bad.value;
        // Each value fails on its own: hour 24, minute 60, an unfilled time, an unknown mode and
        // melody 251.
        EXPECT_FALSE(alarmWriteParameters(wrong, QString()).has_value()) << bad.value.toStdString();
    }
}

TEST(Alarm, WeekdayTextsAndBits) {
    // A set bit marks a day off, the seven days using bits 1 to 7 with Monday at 0x02 and Sunday
    // at 0x80, so 0 shows every day and 0xFE none.
    EXPECT_EQ(weekdayText(0), "Пн Вт Ср Чт Пт Сб Вс");
    EXPECT_EQ(weekdayText(0xFE), "__ __ __ __ __ __ __");
    EXPECT_EQ(dayBitsOfText("__ Вт Ср Чт Пт Сб __"), 0x82);
    EXPECT_EQ(dayBitsOfText(weekdayText(0x54)), 0x54);
    EXPECT_EQ(weekdayTextOfChecks({false, true, true, true, true, true, false}),
              "__ Вт Ср Чт Пт Сб __");
}

TEST(Alarm, ReminderReferencesAndTelephoneNumbers) {
    // Four characters with two adjacent digits among underscores make a reference; five characters
    // or split digits do not.
    EXPECT_TRUE(isReminderReference("__07"));
    EXPECT_TRUE(isReminderReference("_07_"));
    EXPECT_FALSE(isReminderReference("__071"));
    EXPECT_FALSE(isReminderReference("0__7"));
    EXPECT_EQ(reminderPosition("__07"), 7);
    // Without digits there is no position.
    EXPECT_FALSE(reminderPosition("____").has_value());
    EXPECT_EQ(reminderReference(3), "__03");

    // An empty text counts as a number, as do digits, dashes and the letters shown; spaces or
    // words do not.
    for (const char* number : {"", "8-495-123", "P12t5", "_T", "ПРТп"})
        EXPECT_TRUE(isTelephoneNumber(QString::fromUtf8(number))) << number;
    for (const char* text : {"Позвонить маме", "12 34", "x"})
        EXPECT_FALSE(isTelephoneNumber(QString::fromUtf8(text))) << text;

    const QStringList reminders = {"Встать", "Позвонить маме"};
    EXPECT_EQ(numberPartOf("4951234567", reminders), "4951234567");
    // A known reminder text becomes the reference of its index, here 1; an unknown text gives an
    // empty part.
    EXPECT_EQ(numberPartOf("Позвонить маме", reminders), "__01");
    EXPECT_EQ(numberPartOf("Нет такого", reminders), "");
}

TEST(Alarm, FirstFreeNumber) {
    // Numbers run from 0 to 99; the lowest unused one comes back, or -1 once all hundred are used.
    EXPECT_EQ(firstFreeAlarmNumber({}), 0);
    EXPECT_EQ(firstFreeAlarmNumber({0, 1, 3}), 2);
    EXPECT_EQ(firstFreeAlarmNumber({1, 2}), 0);
    EXPECT_EQ(firstFreeAlarmNumber({0, 1, 2}), 3);
    QList<int> all;
    for (int i = 0; i < 100; ++i)
        all << i;
    EXPECT_EQ(firstFreeAlarmNumber(all), -1);
    all.removeAt(40);
    EXPECT_EQ(firstFreeAlarmNumber(all), 40);
}

TEST(ServiceCells, ItemAndWrite) {
    // A service cell item is its index byte and the counted digits.
    const std::optional<ServiceCell> cell =
        serviceCellFromItem(bytes({4}) + link::encodeCountedDigits("100"));
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->index, 4);
    EXPECT_EQ(cell->value, "100");
    EXPECT_FALSE(serviceCellFromItem({}).has_value());
    // The write is 0xA4, the index, two zero bytes, then the counted digits; with an odd count the
    // last digit 5 sits alone as 0x05.
    EXPECT_EQ(serviceCellWriteParameters(2, "495"), bytes({0xA4, 2, 0, 0, 3, 0x94, 0x05}));
    // An index that does not fit in a byte is refused.
    EXPECT_FALSE(serviceCellWriteParameters(256, "1").has_value());
}

TEST(AlarmEvent, TextOfTheEventAndItsReminder) {
    const QStringList reminders = {"a", "b", "c", "d", "e", "f", "g", "Принять лекарство"};
    // An event is code 59, a length byte and the number codes of its text.
    const auto event = [](const QString& text) {
        const QByteArray codes = link::numberCodes(text);
        return bytes({59, static_cast<int>(codes.size())}) + codes;
    };
    EXPECT_EQ(alarmEventText(event("4951234567"), reminders), "4951234567");
    // A reference picks the reminder by index, so __07 gives the eighth text; __09 past the list,
    // no list, no digits, no codes or no bytes all give an empty text.
    EXPECT_EQ(alarmEventText(event("__07"), reminders), "Принять лекарство");
    EXPECT_EQ(alarmEventText(event("__09"), reminders), "");
    EXPECT_EQ(alarmEventText(event("__07"), {}), "");
    EXPECT_EQ(alarmEventText(event("____"), reminders), "");
    EXPECT_EQ(alarmEventText(bytes({59, 0}), reminders), "");
    EXPECT_EQ(alarmEventText({}, reminders), "");

    // Seconds are dropped whatever the width of the hour.
    EXPECT_EQ(alarmTimeText("07:05:12"), "07:05");
    EXPECT_EQ(alarmTimeText("7:05:12"), "7:05");
    // The comma comes only when a text follows the time; a blank text counts as none.
    EXPECT_EQ(alarmTimeLine("07:05", "Встать"), "Время срабатывания: 07:05,");
    EXPECT_EQ(alarmTimeLine("07:05", " "), "Время срабатывания: 07:05");
}

TEST(AlarmEvent, AFifthAlarmScrollsTheSlots) {
    AlarmSlots alarms;
    // Four slots fill in order; a fifth alarm moves each up one and drops the oldest.
    for (int i = 1; i <= 4; ++i)
        alarms.Add(QString::number(i), QString());
    EXPECT_EQ(alarms.Slots()[3].timeLine, "4");
    alarms.Add("5", "x");
    EXPECT_EQ(alarms.Slots()[0].timeLine, "2");
    EXPECT_EQ(alarms.Slots()[3].timeLine, "5");
    EXPECT_EQ(alarms.Slots()[3].text, "x");
    // Clearing hides every slot, and the next alarm starts again at the first.
    alarms.Clear();
    for (const AlarmSlots::Slot& slot : alarms.Slots())
        EXPECT_FALSE(slot.shown);
    alarms.Add("6", QString());
    EXPECT_EQ(alarms.Slots()[0].timeLine, "6");
}
