/*
 * Turns an event-59 buffer into the alarm window's text and time line, and keeps the window's four
 * slots in arrival order, dropping the oldest when a fifth alarm comes.
 */
#include "phone/alarmevent.h"

#include "link/numbercodes.h"
#include "link/protocol.h"
#include "phone/alarm.h"

namespace telmira::phone {

QString alarmEventText(const QByteArray& buffer, const QStringList& reminders) {
    const link::ItemList items = link::bufferItems(buffer);
    if (items.isEmpty())
        return QString();
    const QString text = link::decodeEventNumber(items.first().data);
    if (!isReminderReference(text))
        return text;
    const std::optional<int> position = reminderPosition(text);
    // A reference whose position lies outside the reminder list gives an empty text, not the
    // reference itself.
    if (!position || *position < 0 || *position >= reminders.size())
        return QString();
    return reminders[*position];
}

QString alarmTimeText(const QString& systemTime) {
    // "07:30:15" gives "07:30"; a shorter "7:30:15" gives "7:30:", which loses its trailing colon
    // and becomes "7:30".
    QString time = systemTime.left(5);
    if (time.endsWith(u':'))
        time.chop(1);
    return time;
}

QString alarmTimeLine(const QString& time, const QString& text) {
    QString line = QStringLiteral("Время срабатывания: ") + time;
    if (!text.trimmed().isEmpty())
        line += u',';
    return line;
}

void AlarmSlots::Add(const QString& timeLine, const QString& text) {
    for (Slot& slot : slots_)
        if (!slot.shown) {
            slot = Slot{timeLine, text, true};
            return;
        }
    for (int i = 0; i + 1 < kAlarmSlots; ++i)
        slots_[i] = slots_[i + 1];
    slots_[kAlarmSlots - 1] = Slot{timeLine, text, true};
}

void AlarmSlots::Clear() {
    slots_ = {};
}

} // namespace telmira::phone
