#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The phone's alarms 0-99 as the alarm list shows them: one row per alarm, a caption "E" + the
// alarm number and eight cells of text (time, mode, "Точка", "Дремать", melody, volume style,
// weekdays, number or reminder text). Rows are read from the phone's item 27 and written back as
// the parameters of a data-block write; reminder texts stand in the number field as references
// "__" + two digits.
namespace telmira::phone {

inline constexpr int kAlarmCount = 100; // alarm numbers 0-99
inline constexpr int kAlarmCells = 8;

// Cell columns (the caption column is 0).
enum AlarmColumn : int {
    kColumnTime = 1,
    kColumnMode = 2,
    kColumnDot = 3,
    kColumnSnooze = 4,
    kColumnMelody = 5,
    kColumnVolume = 6,
    kColumnDays = 7,
    kColumnNumber = 8,
};

// "Выключен", "Один раз", "Постоянно", "Режим "А"" (mode index 0-3).
const QStringList& alarmModeNames();
// "Нет", "Да".
const QStringList& yesNoNames();
// "Громко", "Плавно".
const QStringList& volumeNames();
// "Пн" ... "Вс" and "Понедельник" ... "Воскресенье".
const QStringList& weekdayShortNames();
const QStringList& weekdayNames();
inline constexpr int kHighestMelody = 250;

struct AlarmRow {
    int number = 0;    // 0-99
    QStringList cells; // kAlarmCells texts, column 1 first
    int picture = 0;   // 0 for "Выключен", 1 otherwise
    QString cell(int column) const { return cells.value(column - 1); }
    friend bool operator==(const AlarmRow&, const AlarmRow&) = default;
};

// "E" + the alarm number.
QString alarmCaption(int number);
// A new alarm as the add button inserts it: "00:00", "Выключен", "Нет", "Нет", "000",
// "Громко", all days, no number.
AlarmRow newAlarmRow(int number);

// The weekday text of a day byte (d4; bits 7 ... 1 Monday ... Sunday, a set bit meaning the
// alarm does not ring that day): "Пн Вт Ср Чт Пт Сб Вс" with "__" in place of a day off.
QString weekdayText(std::uint8_t dayBits);
// The day bits of a weekday text (seven words; a word that is not the day's name is a day off).
std::uint8_t dayBitsOfText(const QString& text);
// The weekday text of seven checks, Monday first (the check list of the days column).
QString weekdayTextOfChecks(const QList<bool>& ringing);

// An alarm as the phone reports it (data of item 27: hour, minute, mode bits, melody, day bits,
// alarm number, the number in counted digit form). The number cell holds the decoded number
// as it came, reminder references included. No value when the item is shorter than six bytes.
std::optional<AlarmRow> alarmRowFromItem(const QByteArray& data);

// Whether a decoded number is a reminder reference: four characters, the first "_" and the
// second or the fourth "_"; its digits then give the reminder's position.
bool isReminderReference(const QString& number);
// The position a reference names; no value when its digits are no number.
std::optional<int> reminderPosition(const QString& reference);
// The reference to the reminder at `position` ("__" + two digits); positions 0-99 fit.
QString reminderReference(int position);

// Whether a text is a telephone number: every character one of "-", the digits, "P", "T", "_",
// "t" and the Cyrillic "П", "Р", "Т", "п"; an empty text counts as a number.
bool isTelephoneNumber(const QString& text);

// The number an alarm is written with: the number cell when it is a telephone number, else
// the reference to the reminder of that text in `reminders` (empty when the text is no
// reminder, or a reminder beyond position 99, which no reference can name).
QString numberPartOf(const QString& numberCell, const QStringList& reminders);

// The parameters of the write command of an alarm (command 32): $A4, alarm number, $02, $05,
// hour, minute, mode index + 8 for "Точка" + 16 for "Дремать", melody, 1 for "Плавно" plus the
// day bits, then `numberPart` in counted digit form. No value when a cell cannot be written (a
// time that is not hh:mm within the day, a mode or melody out of range).
std::optional<QByteArray> alarmWriteParameters(const AlarmRow& row, const QString& numberPart);

// The first free alarm number of a list sorted by number: 0 when the list is empty or its first
// number is above 0; otherwise the number after the first one whose successor is more than one
// higher, or one more than the last. -1 when that number is not below 100 (the list is full).
int firstFreeAlarmNumber(const QList<int>& sortedNumbers);

} // namespace telmira::phone
