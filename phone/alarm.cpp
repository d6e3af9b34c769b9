/*
 * Converts between the phone's alarm bytes and the alarm list's text cells. alarmRowFromItem
 * decodes an item into a row. alarmWriteParameters turns a row back into command parameters by
 * looking the cell texts up in the same name lists, so a cell is writable only when its text
 * matches a list entry exactly. The name lists are function-local statics built on first use.
 * Reminder texts in the number column become "__" references through numberPartOf before writing.
 */
#include "phone/alarm.h"

#include "link/numbercodes.h"

#include <QTime>

namespace telmira::phone {
namespace {

// Bits of the mode byte (d2) and the day byte (d4).
constexpr int kModeMask = 0x07;
constexpr int kDotBit = 0x08;
constexpr int kSnoozeBit = 0x10;
constexpr int kSmoothBit = 0x01;
// A day's bit is kMondayBit shifted right by its index, so Sunday (index 6) is 0x02. Bit 0 is left
// for kSmoothBit.
constexpr int kMondayBit = 0x80; // Monday ... Sunday: bits 7 ... 1
constexpr int kDayBits = 0xFE;

std::uint8_t byteAt(const QByteArray& data, int i) {
    // QByteArray yields signed chars; the cast makes byte 0xFF read as 255 rather than -1.
    return static_cast<std::uint8_t>(data[i]);
}

QString twoDigits(int value) {
    // Pads to at least two digits: 7 gives "07", while 123 stays "123".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

const QStringList& alarmModeNames() {
    static const QStringList names = {QStringLiteral("Выключен"), QStringLiteral("Один раз"),
                                      QStringLiteral("Постоянно"), QStringLiteral("Режим \"А\"")};
    return names;
}

const QStringList& yesNoNames() {
    static const QStringList names = {QStringLiteral("Нет"), QStringLiteral("Да")};
    return names;
}

const QStringList& volumeNames() {
    static const QStringList names = {QStringLiteral("Громко"), QStringLiteral("Плавно")};
    return names;
}

const QStringList& weekdayShortNames() {
    static const QStringList names = {
        QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"), QStringLiteral("Чт"),
        QStringLiteral("Пт"), QStringLiteral("Сб"), QStringLiteral("Вс")};
    return names;
}

const QStringList& weekdayNames() {
    static const QStringList names = {QStringLiteral("Понедельник"), QStringLiteral("Вторник"),
                                      QStringLiteral("Среда"),       QStringLiteral("Четверг"),
                                      QStringLiteral("Пятница"),     QStringLiteral("Суббота"),
                                      QStringLiteral("Воскресенье")};
    return names;
}

QString alarmCaption(int number) {
    return QStringLiteral("E") + QString::number(number);
}

AlarmRow newAlarmRow(int number) {
    return AlarmRow{number,
                    {QStringLiteral("00:00"), alarmModeNames()[0], yesNoNames()[0], yesNoNames()[0],
                     QStringLiteral("000"), volumeNames()[0], weekdayText(0), QString()},
                    0};
}

QString weekdayText(std::uint8_t dayBits) {
    QStringList words;
    for (int day = 0; day < 7; ++day)
        words << ((dayBits & (kMondayBit >> day)) ? QStringLiteral("__")
                                                  : weekdayShortNames()[day]);
    return words.join(u' ');
}

std::uint8_t dayBitsOfText(const QString& text) {
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    std::uint8_t bits = 0;
    for (int day = 0; day < 7; ++day)
        if (words.value(day) != weekdayShortNames()[day])
            bits |= static_cast<std::uint8_t>(kMondayBit >> day);
    return bits;
}

QString weekdayTextOfChecks(const QList<bool>& ringing) {
    QStringList words;
    for (int day = 0; day < 7; ++day)
        words << (ringing.value(day) ? weekdayShortNames()[day] : QStringLiteral("__"));
    // Trimming removes nothing here, since every word is either a day name or "__".
    return words.join(u' ').trimmed();
}

std::optional<AlarmRow> alarmRowFromItem(const QByteArray& data) {
    if (data.size() < 6)
        return std::nullopt;
    const int mode = byteAt(data, 2) & kModeMask;
    AlarmRow row;
    row.number = byteAt(data, 5);
    // A mode index the list does not know (4-7) is shown as its number, never indexed past the
    // names.
    const QString modeText =
        mode < alarmModeNames().size() ? alarmModeNames()[mode] : QString::number(mode);
    // Bytes 0 and 1 are hour and minute, 3 is the melody padded to three digits, 4 holds the
    // smooth bit and the day bits, and the counted digits start at 6.
    row.cells = {twoDigits(byteAt(data, 0)) + u':' + twoDigits(byteAt(data, 1)),
                 modeText,
                 yesNoNames()[(byteAt(data, 2) & kDotBit) ? 1 : 0],
                 yesNoNames()[(byteAt(data, 2) & kSnoozeBit) ? 1 : 0],
                 QStringLiteral("%1").arg(int(byteAt(data, 3)), 3, 10, QLatin1Char('0')),
                 volumeNames()[(byteAt(data, 4) & kSmoothBit) ? 1 : 0],
                 weekdayText(static_cast<std::uint8_t>(byteAt(data, 4) & kDayBits)),
                 link::decodeCountedDigits(data.mid(6))};
    row.picture = mode == 0 ? 0 : 1;
    return row;
}

bool isReminderReference(const QString& number) {
    // Matches "__07" and also "_1_2", whose digits give position 12.
    return number.size() == 4 && number[0] == u'_' && (number[1] == u'_' || number[3] == u'_');
}

std::optional<int> reminderPosition(const QString& reference) {
    QString digits;
    for (QChar c : reference)
        if (c.isDigit())
            digits += c;
    bool ok = false;
    const int position = digits.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return position;
}

QString reminderReference(int position) {
    return QStringLiteral("__") + twoDigits(position);
}

bool isTelephoneNumber(const QString& text) {
    static const QString allowed = QStringLiteral("-0123456789PT_tПРТп");
    for (QChar c : text)
        if (!allowed.contains(c))
            return false;
    return true;
}

QString numberPartOf(const QString& numberCell, const QStringList& reminders) {
    // Checked first, so reminder text made only of allowed characters is written as a number. An
    // empty cell also returns here as an empty number.
    if (isTelephoneNumber(numberCell))
        return numberCell;
    const qsizetype position = reminders.indexOf(numberCell);
    if (position < 0 || position >= kAlarmCount)
        return QString();
    return reminderReference(static_cast<int>(position));
}

std::optional<QByteArray> alarmWriteParameters(const AlarmRow& row, const QString& numberPart) {
    const QTime time = QTime::fromString(row.cell(kColumnTime), QStringLiteral("hh:mm"));
    const qsizetype mode = alarmModeNames().indexOf(row.cell(kColumnMode));
    bool melodyOk = false;
    const int melody = row.cell(kColumnMelody).toInt(&melodyOk);
    // QTime::fromString with "hh:mm" rejects hours above 23 and minutes above 59. The melody must
    // parse as an integer from 0 to 250.
    if (row.number < 0 || row.number >= kAlarmCount || !time.isValid() || mode < 0 || !melodyOk ||
        melody < 0 || melody > kHighestMelody)
        return std::nullopt;
    int modeByte = static_cast<int>(mode);
    if (row.cell(kColumnDot) == yesNoNames()[1])
        modeByte += kDotBit;
    if (row.cell(kColumnSnooze) == yesNoNames()[1])
        modeByte += kSnoozeBit;
    // The smooth bit is bit 0 and the day bits are 7-1, so they share the byte without overlap.
    const int dayByte = (row.cell(kColumnVolume) == volumeNames()[1] ? kSmoothBit : 0) |
                        dayBitsOfText(row.cell(kColumnDays));
    QByteArray p;
    for (int b :
         {0xA4, row.number, 0x02, 0x05, time.hour(), time.minute(), modeByte, melody, dayByte})
        p.append(static_cast<char>(b));
    p += link::encodeCountedDigits(numberPart);
    return p;
}

int firstFreeAlarmNumber(const QList<int>& sortedNumbers) {
    int free = 0;
    if (!sortedNumbers.isEmpty() && sortedNumbers.first() == 0) {
        free = sortedNumbers.last() + 1;
        for (qsizetype i = 0; i + 1 < sortedNumbers.size(); ++i)
            if (sortedNumbers[i + 1] > sortedNumbers[i] + 1) {
                // The first gap wins: {0, 1, 2, 5} gives 3, and {0, 1, 2} falls back to 2 + 1 = 3.
                free = sortedNumbers[i] + 1;
                break;
            }
    }
    // A full list 0-99 gives 100, which is reported as -1.
    return free < kAlarmCount ? free : -1;
}

} // namespace telmira::phone
