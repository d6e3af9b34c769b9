#pragma once

#include "link/commandrecord.h"
#include "phone/alarm.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The alarm list window's logic: the phone's alarms read from item 27 replies (in parts while
// the phone's feature level is 0), the commit of an edited cell into the commands that write the
// alarm, the add, delete, play and stop buttons, and the second mode in which the same list
// edits the phone book's service-area cells (item 24, the cell write). The window shows the
// rows and forwards the user's actions; the commands it returns go to the link's queue.
namespace telmira::phone {

class AlarmList {
public:
    enum class Mode { Alarms, ServiceArea };

    // `name` is the `Name` of the reads (9 from the phone panel, 3 from the phone settings);
    // `storeReminder` keeps a new reminder text in the settings (false when it could not).
    AlarmList(int name, QStringList reminders,
              std::function<bool(const QString&)> storeReminder = nullptr);

    // The second mode: one row per service-area cell, captions as given, values empty.
    void SetServiceArea(const QStringList& captions);

    Mode mode() const { return mode_; }
    int name() const { return name_; }
    const QList<AlarmRow>& Rows() const { return rows_; }
    // The caption column: "E" + alarm number, or the cell's caption.
    QString Caption(int row) const;
    const QStringList& Reminders() const { return reminders_; }

    // The first read: (Name, Command 12, f) for alarms, (3, 11, f) for the service area.
    link::CommandRecord OpenCommand(int featureLevel) const;

    struct ReplyOutcome {
        bool alarmsAdded = false; // rows were added (the list is sorted)
        QList<int> cellsFilled;   // service-area rows that got their value
        bool noRoom = false; // item 31: "Нет свободного места в ОЗУ телефона"
        std::optional<link::CommandRecord> next; // the next part (feature level 0)
    };
    // A reply buffer whose trailing bytes were removed (items as code, length, data).
    ReplyOutcome CommandReply(const QByteArray& buffer, bool connected, int featureLevel);

    struct CommitOutcome {
        bool changed = false;
        QList<link::CommandRecord> commands;
        QString error; // the value was refused and the cell kept
    };
    // The editor of `column` closed with `value` (the weekday value as its checks give it, the
    // number column's text as typed or chosen). Nothing happens while the link is down.
    CommitOutcome Commit(int row, int column, const QString& value, bool connected);
    // A double click on an alarm's picture: off ("Выключен") or on ("Один раз"), committed.
    CommitOutcome TogglePicture(int row, bool connected);

    // "Добавить будильник в список|": the index of the new row, -1 when the list is full.
    int AddAlarm();
    // "Удалить будильник из списка|": removes the row; the command when the link is up.
    // `select` receives the row to select afterwards (-1 for none).
    std::optional<link::CommandRecord> Delete(int row, bool connected, int* select);
    std::optional<link::CommandRecord> PlayCommand(int row) const;
    static link::CommandRecord StopCommand();

    // The link was lost: the alarms go.
    void Clear();

private:
    void addAlarm(const AlarmRow& row);
    void sortRows();

    Mode mode_ = Mode::Alarms;
    int name_;
    QStringList reminders_;
    std::function<bool(const QString&)> storeReminder_;
    QList<AlarmRow> rows_;
    QStringList serviceCaptions_;
};

} // namespace telmira::phone
