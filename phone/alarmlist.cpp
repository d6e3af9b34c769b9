/*
 * Holds the alarm list window's rows and turns the phone's replies and the user's edits into
 * command records. CommandReply fills rows from reply items: sorted alarm rows in Alarms mode, or
 * the values of the rows SetServiceArea made. Commit checks an edited value, changes the row only
 * once its write parameters could be built, and returns the commands. Reminder texts in the number
 * column are sent by their position in reminders_.
 */
#include "phone/alarmlist.h"

#include "base/linkvocabulary.h"
#include "link/protocol.h"
#include "phone/servicecells.h"

#include <QTime>

#include <algorithm>

namespace telmira::phone {
namespace {

constexpr std::uint8_t kItemServiceCell = 24;
constexpr std::uint8_t kItemAlarmEntry = 27;
constexpr std::uint8_t kItemNoRoom = 31;

link::CommandRecord record(int name, int command, const QByteArray& parameters = {}) {
    link::CommandRecord r;
    r.name = name;
    r.command = command;
    r.parameters = parameters;
    return r;
}

// The value a column's editor gave, as the cell stores it; an error text when it cannot be.
std::optional<QString> cellValue(int column, const QString& value, QString* error) {
    // Refused mode, dot, snooze and volume values leave error empty. Refused time and melody
    // values set a message.
    switch (column) {
    case kColumnTime:
        if (!QTime::fromString(value, QStringLiteral("hh:mm")).isValid()) {
            *error = QStringLiteral("Время срабатывания будильника должно быть от 00:00 до 23:59");
            return std::nullopt;
        }
        return value;
    case kColumnMode:
        if (!alarmModeNames().contains(value))
            return std::nullopt;
        return value;
    case kColumnDot:
    case kColumnSnooze:
        if (!yesNoNames().contains(value))
            return std::nullopt;
        return value;
    case kColumnMelody: {
        bool ok = false;
        const int melody = value.trimmed().toInt(&ok);
        if (!ok || melody < 0 || melody > kHighestMelody) {
            *error = QStringLiteral("Номер мелодии должен быть от 0 до 250");
            return std::nullopt;
        }
        // The melody is stored zero-padded to three digits: "7" becomes "007" and 250 stays "250".
        return QStringLiteral("%1").arg(melody, 3, 10, QLatin1Char('0'));
    }
    case kColumnVolume:
        if (!volumeNames().contains(value))
            return std::nullopt;
        return value;
    case kColumnDays:
        // The day text goes through the day bits and back, so any spelling that gives the same
        // bits stores the same text.
        return weekdayText(dayBitsOfText(value));
    case kColumnNumber:
        return value;
    default:
        return std::nullopt;
    }
}

} // namespace

AlarmList::AlarmList(int name, QStringList reminders,
                     std::function<bool(const QString&)> storeReminder)
    : name_(name), reminders_(std::move(reminders)), storeReminder_(std::move(storeReminder)) {}

void AlarmList::SetServiceArea(const QStringList& captions) {
    mode_ = Mode::ServiceArea;
    serviceCaptions_ = captions;
    rows_.clear();
    for (qsizetype i = 0; i < captions.size(); ++i)
        rows_.append(AlarmRow{static_cast<int>(i), {QString()}, -1});
}

QString AlarmList::Caption(int row) const {
    if (row < 0 || row >= rows_.size())
        return QString();
    return mode_ == Mode::Alarms ? alarmCaption(rows_[row].number) : serviceCaptions_.value(row);
}

link::CommandRecord AlarmList::OpenCommand(int featureLevel) const {
    // Feature level 0 sends parameter 0 and any other level sends 2. CommandReply asks for further
    // parts only at level 0.
    const QByteArray f(1, static_cast<char>(featureLevel != 0 ? 2 : 0));
    if (mode_ == Mode::ServiceArea)
        return record(link::kNamePhoneSettingsTool, link::kReadServiceArea, f);
    return record(name_, link::kReadAlarms, f);
}

void AlarmList::addAlarm(const AlarmRow& read) {
    AlarmRow row = read;
    // cells starts at column 1, so column k lives in cells[k - 1].
    QString& number = row.cells[kColumnNumber - 1];
    if (isReminderReference(number)) {
        const std::optional<int> position = reminderPosition(number);
        // A reference to a reminder this installation does not know stays as it came, so that
        // writing the alarm again keeps it.
        if (position && *position >= 0 && *position < reminders_.size())
            number = reminders_[*position];
    }
    // The same alarm read again (a second read while the list is open) replaces its row.
    for (AlarmRow& existing : rows_)
        if (existing.number == row.number) {
            existing = row;
            return;
        }
    rows_.append(row);
}

void AlarmList::sortRows() {
    // Keeping the rows in number order after appends lets AddAlarm find its new row again.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const AlarmRow& a, const AlarmRow& b) { return a.number < b.number; });
}

AlarmList::ReplyOutcome AlarmList::CommandReply(const QByteArray& buffer, bool connected,
                                                int featureLevel) {
    ReplyOutcome out;
    // lastIndex and followUp belong to the last accepted item, and its kind picks the follow-up
    // command.
    int lastIndex = -1;
    int followUp = 0;
    for (const link::Item& item : link::bufferItems(buffer)) {
        if (item.code == kItemAlarmEntry && mode_ == Mode::Alarms) {
            const std::optional<AlarmRow> row = alarmRowFromItem(item.data);
            if (!row || row->number >= kAlarmCount)
                continue;
            addAlarm(*row);
            out.alarmsAdded = true;
            lastIndex = row->number;
            followUp = link::kReadAlarms;
        } else if (item.code == kItemServiceCell && mode_ == Mode::ServiceArea) {
            const std::optional<ServiceCell> cell = serviceCellFromItem(item.data);
            if (!cell || cell->index >= rows_.size())
                continue;
            rows_[cell->index].cells[0] = cell->value;
            out.cellsFilled.append(cell->index);
            lastIndex = cell->index;
            followUp = link::kReadServiceArea;
        } else if (item.code == kItemNoRoom) {
            out.noRoom = true;
        }
    }
    // The next part is asked, with parameter 1, only when the link is up, the level is 0 and the
    // last accepted item's index is above 0. A reply ending at index 0, or with no accepted item,
    // ends the read.
    if (lastIndex > 0 && connected && featureLevel == 0)
        out.next = record(mode_ == Mode::Alarms ? name_ : link::kNamePhoneSettingsTool, followUp,
                          QByteArray(1, '\x01'));
    if (out.alarmsAdded)
        sortRows();
    return out;
}

AlarmList::CommitOutcome AlarmList::Commit(int row, int column, const QString& value,
                                           bool connected) {
    CommitOutcome out;
    if (!connected || row < 0 || row >= rows_.size())
        return out;
    AlarmRow& r = rows_[row];
    if (mode_ == Mode::ServiceArea) {
        if (column != 1 || r.cells[0] == value)
            return out;
        const std::optional<QByteArray> p = serviceCellWriteParameters(r.number, value);
        if (!p)
            return out;
        // The cell changes only after its parameters were built, so a refused value leaves the row
        // as it was.
        r.cells[0] = value;
        out.changed = true;
        out.commands.append(record(link::kNamePhoneSettingsTool, link::kWriteBlock, *p));
        return out;
    }
    const std::optional<QString> cell = cellValue(column, value, &out.error);
    // The comparison uses the stored form, so typing "7" over "007" commits nothing.
    if (!cell || r.cell(column) == *cell)
        return out;
    // A number text that is neither a telephone number nor a known reminder becomes a new
    // reminder. It is appended only after storeReminder_ accepted it, or at once when there is no
    // storeReminder_.
    if (column == kColumnNumber && !isTelephoneNumber(*cell) && !reminders_.contains(*cell)) {
        if (reminders_.size() >= kAlarmCount) {
            out.error = QStringLiteral("Напоминаний уже 100: новое напоминание некуда записать");
            return out;
        }
        if (storeReminder_ && !storeReminder_(*cell)) {
            out.error = QStringLiteral("Напоминание не удалось сохранить в настройках");
            return out;
        }
        reminders_.append(*cell);
    }
    // The edit goes into a copy, so r stays untouched if alarmWriteParameters refuses the row.
    AlarmRow changed = r;
    changed.cells[column - 1] = *cell;
    if (column == kColumnMode)
        changed.picture = alarmModeNames().indexOf(*cell) > 0 ? 1 : 0;
    const std::optional<QByteArray> p =
        alarmWriteParameters(changed, numberPartOf(changed.cell(kColumnNumber), reminders_));
    if (!p)
        return out;
    r = changed;
    out.changed = true;
    out.commands.append(record(link::kNamePhoneSettingsTool, link::kStop));
    out.commands.append(record(link::kNamePhoneSettingsTool, link::kWriteBlock, *p));
    return out;
}

AlarmList::CommitOutcome AlarmList::TogglePicture(int row, bool connected) {
    if (mode_ != Mode::Alarms || !connected || row < 0 || row >= rows_.size())
        return {};
    // Picture 0 switches to the second mode name and any other picture to the first. The change
    // goes through Commit, so Commit's refusals apply here too.
    const bool on = rows_[row].picture == 0;
    return Commit(row, kColumnMode, alarmModeNames()[on ? 1 : 0], connected);
}

int AlarmList::AddAlarm() {
    if (mode_ != Mode::Alarms)
        return -1;
    QList<int> numbers;
    for (const AlarmRow& r : rows_)
        numbers << r.number;
    const int number = firstFreeAlarmNumber(numbers);
    if (number < 0)
        return -1;
    rows_.append(newAlarmRow(number));
    sortRows();
    // The sort moves the new row, so its index is found again by its number.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].number == number)
            return static_cast<int>(i);
    return -1;
}

std::optional<link::CommandRecord> AlarmList::Delete(int row, bool connected, int* select) {
    if (select)
        *select = -1;
    if (mode_ != Mode::Alarms || row < 0 || row >= rows_.size())
        return std::nullopt;
    const int number = rows_[row].number;
    rows_.removeAt(row);
    // The selection stays at the same index, or moves to the new last row. With rows 0 to 3,
    // deleting 3 selects 2 and deleting 1 selects 1.
    if (select)
        *select = rows_.isEmpty() ? -1 : std::min<int>(row, static_cast<int>(rows_.size()) - 1);
    // The row is removed even while the link is down; only the delete command is then left out.
    if (!connected)
        return std::nullopt;
    return record(link::kNamePhoneSettingsTool, link::kDeleteAlarm,
                  QByteArray(1, static_cast<char>(number)));
}

std::optional<link::CommandRecord> AlarmList::PlayCommand(int row) const {
    if (mode_ != Mode::Alarms || row < 0 || row >= rows_.size())
        return std::nullopt;
    // A melody cell that is not a number gives 0 from toInt. The value is clamped to
    // 0..kHighestMelody so it fits the single parameter byte.
    const int melody = std::clamp(rows_[row].cell(kColumnMelody).toInt(), 0, kHighestMelody);
    return record(link::kNamePhoneSettingsTool, link::kPlayMelody,
                  QByteArray(1, static_cast<char>(melody)));
}

link::CommandRecord AlarmList::StopCommand() {
    return record(link::kNamePhoneSettingsTool, link::kStop);
}

void AlarmList::Clear() {
    // In ServiceArea mode the rows are kept.
    if (mode_ == Mode::Alarms)
        rows_.clear();
}

} // namespace telmira::phone
