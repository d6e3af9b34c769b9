/*
 * Shows alarm events in a non-modal, always-on-top tool dialog. ShowAlarm turns an event buffer
 * into text with phone::alarmEventText and the reminders read from the settings, and adds it with
 * its time line to slots_. It then lays the window out again, shows it and raises it. layoutSlots
 * copies every slot into its pair of labels, hides the slots not shown and sizes the window to the
 * widest shown line. Any hide clears slots_, so the next alarm starts a fresh list.
 */
#include "gui/phone/alarmform.h"

#include "frame/zelsettings.h"
#include "gui/phone/alarmpictures.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTime>

#include <algorithm>

namespace telmira {
namespace {
constexpr int kLeft = 56; // the lines start right of the picture
constexpr int kTop = 14;
constexpr int kLineStep = 22;
constexpr int kTextGap = 5; // a text line starts this far right of its time line
// Room added to a shown line's time and text widths when that line makes the window wider than
// 300.
constexpr int kExtraWidth = 105;
} // namespace

TAlarmForm::TAlarmForm(SettingsFile& ini, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint), ini_(ini) {
    setWindowTitle(QStringLiteral(" Внимание, сработал будильник!"));
    setAccessibleName(QStringLiteral("Внимание, сработал будильник!"));
    setModal(false);
    picture_ = new QLabel(this);
    picture_->setPixmap(AlarmBellPixmap(32, true, devicePixelRatioF()));
    picture_->setGeometry(12, kTop, 32, 32);
    for (int i = 0; i < phone::kAlarmSlots; ++i) {
        time_[i] = new QLabel(this);
        text_[i] = new QLabel(this);
        QFont bold = text_[i]->font();
        bold.setBold(true);
        text_[i]->setFont(bold);
        time_[i]->hide();
        text_[i]->hide();
    }
    close_ = new QPushButton(QStringLiteral("Закрыть"), this);
    // Only hides the window; hideEvent then empties the lines.
    connect(close_, &QPushButton::clicked, this, &QDialog::hide);
    // Lays out the empty slots once, so the window has its fixed size before the first alarm.
    layoutSlots();
}

void TAlarmForm::ShowAlarm(const QByteArray& buffer, const QString& now) {
    // The reminders are read from the settings on each alarm, so a change there shows at the next
    // one.
    const QString text = phone::alarmEventText(buffer, readAlarmReminders(ini_));
    slots_.Add(phone::alarmTimeLine(phone::alarmTimeText(now), text), text);
    layoutSlots();
    // Each alarm raises the window, even one that is already open.
    if (isHidden())
        show();
    raise();
}

void TAlarmForm::ShowAlarm(const QByteArray& buffer) {
    ShowAlarm(buffer, QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat));
}

void TAlarmForm::layoutSlots() {
    int width = 300;
    int shown = 0;
    for (int i = 0; i < phone::kAlarmSlots; ++i) {
        const phone::AlarmSlots::Slot& slot = slots_.Slots()[i];
        time_[i]->setText(slot.timeLine);
        text_[i]->setText(slot.text);
        time_[i]->adjustSize();
        text_[i]->adjustSize();
        const int y = kTop + i * kLineStep;
        time_[i]->move(kLeft, y);
        text_[i]->move(kLeft + time_[i]->width() + kTextGap, y);
        time_[i]->setVisible(slot.shown);
        text_[i]->setVisible(slot.shown);
        if (slot.shown) {
            ++shown;
            // Example: a 120-pixel time line and 200-pixel text give 120 + 200 + 105 = 425, which
            // widens the window from 300.
            width = std::max(width, time_[i]->width() + text_[i]->width() + kExtraWidth);
        }
    }
    // Leaves room for at least two lines: with none or one shown, buttonTop is 14 + 2 * 22 + 10 =
    // 68.
    const int lines = std::max(2, shown);
    const int buttonTop = kTop + lines * kLineStep + 10;
    close_->adjustSize();
    close_->move(width - close_->width() - 12, buttonTop);
    setFixedSize(width, buttonTop + close_->height() + 12);
}

void TAlarmForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    slots_.Clear();
    layoutSlots();
}

} // namespace telmira
