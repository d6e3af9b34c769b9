/*
 * Keeps the ten entries and their check marks, and runs temporary-list dialling as a small state
 * machine. Start resets the position and calls Step. Step dials the next checked entry that is not
 * empty. EndOfAttempt unchecks the entry just dialled and steps again. Pressing one list button
 * releases the other. Releasing the temporary list stops the run, and Step releases it itself once
 * no check is left.
 */
#include "phone/speeddial.h"

#include <algorithm>

namespace telmira::phone {

SpeedDial::SpeedDial(Dialler dial, Filter filter)
    : dial_(std::move(dial)), filter_(std::move(filter)) {}

void SpeedDial::Load(const QMap<QString, QString>& section) {
    for (auto it = section.begin(); it != section.end(); ++it) {
        bool number = false;
        // Keys are trimmed, so " 3" fills entry 3, while "10" or "x" are skipped.
        const int index = it.key().trimmed().toInt(&number);
        if (number && index >= 0 && index < kEntries)
            entries_[index] = it.value();
    }
}

void SpeedDial::SetEntry(int index, const QString& text) {
    if (index >= 0 && index < kEntries)
        entries_[index] = text;
}

QString SpeedDial::Dialable(int index) const {
    // at() throws for an index outside 0-9, whereas the setters silently ignore one.
    const QString& text = entries_.at(index);
    return filter_ ? filter_(text) : text;
}

void SpeedDial::SetChecked(int index, bool checked) {
    if (index >= 0 && index < kEntries)
        checked_[index] = checked;
}

void SpeedDial::SetTempList(bool down) {
    tempList_ = down;
    if (down) {
        namedList_ = false;
        return;
    }
    running_ = false;
    highlighted_ = 0;
}

void SpeedDial::SetNamedList(bool down) {
    namedList_ = down;
    if (down) {
        if (tempList_)
            SetTempList(false);
        return;
    }
    running_ = false;
}

void SpeedDial::Start() {
    running_ = true;
    highlighted_ = 0;
    position_ = 0;
    Step();
}

void SpeedDial::Step() {
    if (!running_ || !tempList_ || namedList_)
        return;
    while (std::any_of(checked_.begin(), checked_.end(), [](bool c) { return c; })) {
        highlighted_ = 0;
        // position_ cycles 1 to 10: from 10 it gives 10 % 10 + 1 = 1, and from 0 it gives 1.
        position_ = position_ % kEntries + 1;
        const int index = position_ - 1;
        if (!checked_[index])
            continue;
        // A checked entry that filters to nothing is unchecked, so the any_of test ends the loop
        // once every check is gone instead of spinning.
        if (Dialable(index).trimmed().isEmpty()) {
            checked_[index] = false;
            continue;
        }
        highlighted_ = position_;
        if (dial_)
            dial_(Dialable(index));
        return;
    }
    SetTempList(false);
}

void SpeedDial::EndOfAttempt() {
    if (!running_)
        return;
    entryDone_ = true;
    if (tempList_ && position_ >= 1) {
        checked_[position_ - 1] = false;
        Step();
    }
}

} // namespace telmira::phone
