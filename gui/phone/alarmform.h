#pragma once

#include "phone/alarmevent.h"

#include <QDialog>

#include <array>

class QLabel;
class QPushButton;

// The window that reports an alarm that went off (event 59): up to four alarms, each a time
// line and its text in bold; a fifth scrolls the oldest out. Always on top, in tool mode and in
// phone mode alike; "Закрыть" hides it and empties its lines.
namespace telmira {

class SettingsFile;

class TAlarmForm : public QDialog {
    Q_OBJECT
public:
    explicit TAlarmForm(SettingsFile& ini, QWidget* owner = nullptr);

    // An event-59 buffer (the event item first); `now` is the time in the system's format.
    void ShowAlarm(const QByteArray& buffer, const QString& now);
    // The same at the current time.
    void ShowAlarm(const QByteArray& buffer);

    QLabel* TimeLine(int slot) const { return time_[slot]; }
    QLabel* TextLine(int slot) const { return text_[slot]; }
    QPushButton* CloseButton() const { return close_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void layoutSlots();

    SettingsFile& ini_;
    phone::AlarmSlots slots_;
    QLabel* picture_ = nullptr;
    std::array<QLabel*, phone::kAlarmSlots> time_{};
    std::array<QLabel*, phone::kAlarmSlots> text_{};
    QPushButton* close_ = nullptr;
};

} // namespace telmira
