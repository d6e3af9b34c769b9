#pragma once

#include "contacts/contactmarker.h"

#include <QDialog>
#include <QGroupBox>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The marker controls (mark type, pick-up, ring volume, melody, forwarding cell or time, the
// hang-up action, play and stop of the melody in the phone), used by the contact card's group
// and by the marker editor dialog.
namespace telmira::contacts {

class TMarkerControls : public QGroupBox {
    Q_OBJECT
public:
    explicit TMarkerControls(QWidget* parent = nullptr);

    void SetControls(const MarkerControls& controls);
    // The state the user set, the type's rules applied.
    MarkerControls Controls() const;

    // Play and stop: `queue` takes the command records; they are enabled while `linkUp` says so
    // (always disabled without it).
    void SetLink(std::function<bool()> linkUp, std::function<void(const MelodyCommand&)> queue);
    // Re-reads the link state for the play and stop buttons.
    void RefreshLink();

    QComboBox* TypeBox() const { return type_; }
    QComboBox* PickUpBox() const { return pickUp_; }
    QComboBox* VolumeBox() const { return volume_; }
    QComboBox* ActionBox() const { return action_; }
    QSpinBox* SecondSpin() const { return spin_; }
    QLabel* SecondLabel() const { return secondLabel_; }
    QLabel* SystemMelodyLabel() const { return systemMelody_; }
    QPushButton* PlayButton() const { return play_; }
    QPushButton* StopButton() const { return stop_; }

private:
    void typeChanged();
    void spinChanged();

    QComboBox* type_ = nullptr;
    QComboBox* pickUp_ = nullptr;
    QComboBox* volume_ = nullptr;
    QComboBox* action_ = nullptr;
    QSpinBox* spin_ = nullptr;
    QLabel* secondLabel_ = nullptr;
    QLabel* systemMelody_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* stop_ = nullptr;
    int lastPickUp_ = 0;
    int lastVolume_ = 0;
    std::function<bool()> linkUp_;
    std::function<void(const MelodyCommand&)> queue_;
};

// "Редактор меток записной книжки": edits the marker group "(p, s)" at the end of a variable's
// text.
class TMarkerEditor : public QDialog {
    Q_OBJECT
public:
    explicit TMarkerEditor(const QString& text, QWidget* parent = nullptr);
    TMarkerControls* Controls() const { return controls_; }
    // The text with the group the controls give.
    QString ResultText() const;

    // Runs the editor modally; true with `text` changed when confirmed.
    static bool Edit(QWidget* parent, QString& text, std::function<bool()> linkUp = {},
                     std::function<void(const MelodyCommand&)> queue = {});

private:
    QString text_;
    TMarkerControls* controls_ = nullptr;
};

} // namespace telmira::contacts
