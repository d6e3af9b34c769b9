#pragma once

// The instrument and channel panel of the melody tab: for a MIDI melody one row per channel the
// file uses, with the instruments that sound on it. The user mutes channels, orders them by
// priority, changes channel and instrument volumes, replaces an instrument or a drum sound in the
// instrument editor (trying it with a trial compile first), listens to one channel alone, and
// hears the source or the phone's form of the melody. Every change goes into the melody record
// (and the set record) held by the compiler and is announced with optionsChanged().

#include "melodies/instrumentlist.h"
#include "melodies/melodycompiler.h"

#include <QDialog>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace telmira::player {
class PreviewPlayer;
}

namespace telmira::melodies {

// The dialog " Редактор инструмента канала" for one entry of a channel.
class InstrumentEditor : public QDialog {
    Q_OBJECT
public:
    InstrumentEditor(MelodyCompiler& compiler, int channel, int entry, QWidget* parent = nullptr);

    struct Result {
        Replacement choice;
        bool allMelodies = false;
        RegionMask dropped = 0; // melodic: the regions of the chosen program the set leaves out
        std::optional<MelodyStatistics> audition; // the trial compile's results
    };
    Result Chosen() const;

    QComboBox* Chooser() const { return chooser_; }
    QSpinBox* OriginKey() const { return origin_; }
    QCheckBox* AllMelodies() const { return all_; }
    QListWidget* DroppedList() const { return dropped_; }
    QListWidget* KeptList() const { return kept_; }
    QListWidget* SampleList() const { return samples_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* RegionButton(const QString& text) const;
    // The trial compile with the current choice ("Компилировать мелодию").
    void TryChoice();

private:
    void chooserChanged(int index);
    void fillRegions();
    void moveRegions(bool toDropped, bool all);
    void changed();

    MelodyCompiler& compiler_;
    int channel_;
    int entry_;
    InstrumentEntry source_;
    bool drum_;
    int program_ = 0; // the chosen program whose regions are shown
    RegionMask droppedMask_ = 0;
    std::optional<MelodyStatistics> audition_;
    QComboBox* chooser_ = nullptr;
    QSpinBox* origin_ = nullptr;
    QCheckBox* all_ = nullptr;
    QListWidget* dropped_ = nullptr;
    QListWidget* kept_ = nullptr;
    QListWidget* samples_ = nullptr;
    QPushButton* ok_ = nullptr;
    QList<QPushButton*> regionButtons_;
};

class TInstrumentList : public QWidget {
    Q_OBJECT
public:
    explicit TInstrumentList(MelodyCompiler& compiler, QWidget* parent = nullptr);
    ~TInstrumentList() override;

    // Loads a row of the grid into the panel; `fresh` when the melody has no stored settings.
    // A row that is not a MIDI melody hides the panel.
    void ReadVars(const MelodyRow& row, bool fresh);
    // Refreshes names, bold marks, hints, figures and levels from the record.
    void UpdateVars();
    void SortList();
    // Selects the row of `channel` (0-based) and shows its priority in the up-down.
    void BarSelect(int channel);

    // ---- the controls' actions (tests drive them too)
    void SetEnabled(int channel, bool enabled);
    void SetPriority(int value);
    void SetChannelVolume(int channel, int value);
    void SetInstrumentVolume(int channel, int entry, int value);
    void LoudestChannel(int channel);
    void ToggleSolo(int channel);
    // Opens the instrument editor; on OK the choice is accepted.
    void EditInstrument(int channel, int entry);
    void AcceptReplacement(int channel, int entry, const InstrumentEditor::Result& result);
    // Plays the source, or the phone's form (compiled first when it is stale; the solo channel
    // alone while one is listened to).
    void PlaySource();
    void PlayPhoneForm();
    void Stop();

    // ---- what the panel shows
    bool IsMidi() const { return midi_; }
    std::vector<int> Channels() const; // the rows' channels in display order
    int SelectedChannel() const { return selected_; }
    std::optional<int> SoloChannel() const { return compiler_.soloChannel; }
    const std::vector<ChannelRow>& Rows() const { return rows_; }
    QCheckBox* EnableBox(int channel) const;
    QPushButton* ChannelButton(int channel) const;
    QPushButton* InstrumentButton(int channel, int entry) const;
    QSlider* ChannelVolumeBar(int channel) const;
    QSlider* InstrumentVolumeBar(int channel, int entry) const;
    QLabel* LevelFigure(int channel) const;
    QSpinBox* PriorityBox() const { return priority_; }
    QLabel* Status() const { return status_; }
    // The panel's own player (none before it first played).
    const player::PreviewPlayer* Player() const { return player_.get(); }
    // How the player is made (tests give one with an output into memory).
    std::function<std::unique_ptr<player::PreviewPlayer>()> playerFactory;

signals:
    void optionsChanged();
    // The melody's statistics or records changed outside optionsChanged (trial compile, phone
    // form compiled): store the records, refresh the panes, run the timers as needed.
    void statisticsChanged();
    void soloChanged(bool on);
    // The panel starts playing (the melody list stops its own playing, one sound at a time).
    void playbackStarted();

private:
    struct RowWidgets;
    void buildRows();
    RowWidgets* rowOf(int channel) const;
    void refreshLevels();
    void refreshSolo();
    void changed();
    void play(const QByteArray& bytes, const QString& nominalName);
    std::optional<contacts::Record> currentRecord() const;

    MelodyCompiler& compiler_;
    MelodyRow row_;
    bool midi_ = false;
    bool building_ = false;
    MidiAnalysis analysis_{};
    QByteArray analysedSource_;
    std::vector<ChannelRow> rows_;
    std::vector<std::unique_ptr<RowWidgets>> widgets_;
    int selected_ = -1;
    std::uint8_t soloMasterVolume_ = 0; // the master volume when solo listening began
    std::unique_ptr<player::PreviewPlayer> player_;

    QWidget* header_ = nullptr;
    QSpinBox* priority_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* status_ = nullptr;
    QList<QPushButton*> playButtons_;
};

} // namespace telmira::melodies
