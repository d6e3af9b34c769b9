#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// The alarm that went off (event 59): the text the alarm window shows for it and the window's
// four slots of a time line and a text line, the oldest scrolled out by a fifth alarm.
namespace telmira::phone {

// The text of an event-59 buffer (the event item first: code, data length, data): the data
// decoded one character per byte (its low nibble). A reminder reference becomes the reminder's
// text at that position, or empty with no such reminder or when its digits are no number.
QString alarmEventText(const QByteArray& buffer, const QStringList& reminders);

// The time as the window shows it: the first five characters of the time in the system's
// format, without a trailing ":".
QString alarmTimeText(const QString& systemTime);
// "Время срабатывания: " + time, followed by "," when the text is not blank.
QString alarmTimeLine(const QString& time, const QString& text);

inline constexpr int kAlarmSlots = 4;

class AlarmSlots {
public:
    struct Slot {
        QString timeLine;
        QString text;
        bool shown = false;
    };
    // Puts an alarm into the first hidden slot; when all four are in use, slots 2-4 move up by
    // one and the new alarm goes into slot 4.
    void Add(const QString& timeLine, const QString& text);
    // Closing the window hides every slot.
    void Clear();
    const std::array<Slot, kAlarmSlots>& Slots() const { return slots_; }

private:
    std::array<Slot, kAlarmSlots> slots_;
};

} // namespace telmira::phone
