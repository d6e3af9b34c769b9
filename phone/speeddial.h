#pragma once

#include <QMap>
#include <QString>

#include <array>
#include <functional>

// The panel's ten speed-dial numbers (section SpeedDial of zel.ini, keys 0-9) and the automatic
// dialling through the temporary list: the checked entries are dialled in turn, 1 … 10 and
// round again, one per attempt, until none is left checked.
namespace telmira::phone {

class SpeedDial {
public:
    static constexpr int kEntries = 10;
    // Dials a number (already filtered to its dialable characters); false when nothing went.
    using Dialler = std::function<bool(const QString& number)>;
    // The dialable characters of an entry ("*" kept).
    using Filter = std::function<QString(const QString& text)>;

    SpeedDial(Dialler dial, Filter filter);

    // The section's keys and values: keys that are the integers 0-9 fill their entry, others
    // are ignored.
    void Load(const QMap<QString, QString>& section);
    // The key an entry is written under.
    static QString Key(int index) { return QString::number(index); }

    const QString& Entry(int index) const { return entries_.at(index); }
    void SetEntry(int index, const QString& text);
    QString Dialable(int index) const;

    bool Checked(int index) const { return checked_.at(index); }
    void SetChecked(int index, bool checked);

    // The list buttons.
    bool TempList() const { return tempList_; }
    bool NamedList() const { return namedList_; }
    void SetTempList(bool down);
    void SetNamedList(bool down);

    bool Running() const { return running_; }
    void StopRunning() { running_ = false; }
    // 1-based entry being dialled (0 none) and the one painted yellow (0 none).
    int Position() const { return position_; }
    int Highlighted() const { return highlighted_; }
    bool EntryDone() const { return entryDone_; }
    void SetEntryDone(bool done) { entryDone_ = done; }
    void RestoreColour() { highlighted_ = 0; }

    // Redial with a list button down.
    void Start();
    // One step (`CheckListAutoDial`): the next checked entry is dialled.
    void Step();
    // The attempt ended (the handset went down): the entry is done, unchecked, and the next one
    // dialled.
    void EndOfAttempt();

private:
    Dialler dial_;
    Filter filter_;
    std::array<QString, kEntries> entries_;
    std::array<bool, kEntries> checked_{};
    bool tempList_ = false;
    bool namedList_ = false;
    bool running_ = false;
    bool entryDone_ = false;
    int position_ = 0;
    int highlighted_ = 0;
};

} // namespace telmira::phone
