#pragma once

#include "phone/answeringmachine.h"
#include "phone/phoneskin.h"
#include "phone/speeddial.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace telmira::link {
class LinkShared;
}

// The phone panel's state: it mirrors the line, handset, hands-free, listening and microphone
// bits of the phone's status words, keeps the number display, the volumes and the caller shown,
// and turns the panel's buttons into the command records it queues (Name 9 unless said). The
// panel window shows what this holds and forwards the user's actions; nothing here needs a
// display.
namespace telmira::phone {

// The keys of the panel: 0-9 the digits, 10 "*", 11 "#", 13 Backspace (the keyboard's).
inline constexpr int kKeyStar = 10;
inline constexpr int kKeyHash = 11;
inline constexpr int kKeyBackspace = 13;
// The number display takes no more than this many characters.
inline constexpr int kDisplayLimit = 31;

struct PanelServices {
    link::LinkShared* link = nullptr;
    // `DialNumber` with Name 9 and the home area; false when nothing was dialled.
    std::function<bool(const QString& number)> dial;
    // `NumberFilter` with "*": the dialable characters of a text.
    std::function<QString(const QString& text)> numberFilter;
    // The phone settings tool is open (variables are then read for it).
    std::function<bool()> phoneSettingsOpen;
    // `Common.AutoDial` and `Common.AutoDialLength` (−1 when not a number).
    bool autoDial = false;
    int autoDialLength = -1;
};

// The caller of the last call as the panel shows it.
struct CallerDisplay {
    QString number; // Label1: the formatted number
    QString name, place, numberLine, note;
    QByteArray photo;
    qint64 record = -1; // the contact's Id, −1 none
};

// The looks of a line button: its skin and its hint ("...|", empty none).
struct ButtonLook {
    Skin skin = Skin::Normal;
    QString hint;
};

class PhonePanelState {
public:
    explicit PhonePanelState(PanelServices services);

    bool LinkUp() const;
    int FeatureLevel() const;

    // --- the keypad ---
    struct KeyResult {
        bool beep = false;           // the display is full
        bool cleared = false;        // the caller display was emptied (close the book's search)
        bool lastDigitTimer = false; // the 1500-ms timer that presses Redial is to run
    };
    KeyResult Key(int key);

    // --- the volume ---
    // A click on the speaker (tag 0), a bar (tags 1-8) or the handset picture (tag −1).
    void VolumeClick(int tag);
    // Ctrl with an arrow: +1 or −1.
    void VolumeStep(int delta);
    // Reply item 3: selector character and value.
    void VolumeReply(const QByteArray& data);

    // --- line switches ---
    void MuteButton();
    void SoundButton();
    void HFreeButton();
    void HangOn();
    void ResetLine();
    // The caller window's "Включить спикерфон" and "Включить прослушивание линии" (the panel
    // exists).
    void CallerWindowHandsFree();
    void CallerWindowListening();
    // Dials the displayed number or starts the automatic dialling.
    void Redial();
    void DialSpeedEntry(int index);
    // Event 12: one automatic-dialling step.
    void CheckListAutoDial() { speedDial_.Step(); }

    // The number to store as a new contact.
    QString DisplayedNumber() const { return display_; }

    // --- the phone ---
    // The three volume reads (Command 24 with "1", "2" and "0"): all the panel asks for when it
    // is created and when the link comes up.
    void ReadVolumes();
    // The volume reads and the settings read (`UpdateVars`): after the phone's variables changed
    // and after the phone-settings tools window closed.
    void UpdateVars();
    // Event 62 with Status1.
    void ShowStatus1(std::uint8_t status1);
    // Event 63: handset loudness and the answering machine.
    void ShowStatus0(std::uint8_t previous, std::uint8_t current);
    // Reply buffer with Name 9 (trailing status, command and name removed). True when item 31
    // came: the phone's RAM is full.
    bool CommandReply(const QByteArray& buffer);
    // Events 60 and 61: the caller display; `incoming` for event 61 (in phone mode).
    void ShowCaller(const CallerDisplay& caller, bool incoming);
    // The link came up or was lost.
    void LinkChanged(bool up);

    // --- what the window shows ---
    const QString& Display() const { return display_; }
    const CallerDisplay& Caller() const { return caller_; }
    bool PhotoShown() const { return photoShown_; }
    int Bars() const { return bars_; }
    bool SpeakerOn() const { return speakerOn_; }
    bool SpeakerShown() const { return !handsetShown_; }
    bool HandsetShown() const { return handsetShown_; }
    const ButtonLook& HangOnLook() const { return hangOn_; }
    const ButtonLook& HFreeLook() const { return hFree_; }
    const ButtonLook& SoundLook() const { return sound_; }
    const ButtonLook& MuteLook() const { return mute_; }
    const ButtonLook& ResetLook() const { return reset_; }
    const ButtonLook& ModeLook() const { return mode_; }
    const ButtonLook& KeyLook(int key) const { return keys_.at(key); }

    // --- state ---
    bool HandsetUp() const { return handsetUp_; }
    bool HandsFree() const { return handsFree_; }
    bool Listening() const { return listening_; }
    bool LineTaken() const { return lineTaken_; }
    bool LineBusy() const { return lineBusy_; }
    bool MicrophoneOff() const { return microphoneOff_; }
    bool HandsetLoud() const { return handsetLoud_; }
    int HandsetVolume() const { return handsetVolume_; }
    int HandsFreeVolume() const { return handsFreeVolume_; }
    int Selector0() const { return selector0_; }
    bool DisplayReset() const { return displayReset_; }
    bool IncomingMark() const { return incomingMark_; }

    SpeedDial& Speed() { return speedDial_; }
    const SpeedDial& Speed() const { return speedDial_; }
    AnsweringMachine& Machine() { return machine_; }
    const AnsweringMachine& Machine() const { return machine_; }
    AnsweringMachine::Line MachineLine() const;

private:
    void queue(int name, int command, const QByteArray& parameters = {});
    void queueByte(int command, int parameter);
    void volChange(int level);
    void changeVolume(int tag, int delta);
    void showHandsetBars() { volChange(handsetLoud_ ? 8 : 4); }
    void endOfAttempt();
    void incomingRoles();
    void clearRoles();
    void clearCaller();

    PanelServices services_;
    SpeedDial speedDial_;
    AnsweringMachine machine_;

    QString display_;
    CallerDisplay caller_;
    bool photoShown_ = false;

    bool handsetUp_ = false;
    bool handsFree_ = false;
    bool listening_ = false;
    bool lineTaken_ = false;
    bool microphoneOff_ = false;
    bool lineBusy_ = false;
    bool handsetLoud_ = false;
    bool listenOff_ = true;
    int handsetVolume_ = -1, handsetRemembered_ = -1;
    int handsFreeVolume_ = -1, handsFreeRemembered_ = -1;
    int selector0_ = -1;
    bool displayReset_ = true;
    bool incomingMark_ = false;

    int bars_ = 0;
    bool speakerOn_ = false;
    bool handsetShown_ = false;
    ButtonLook hangOn_, hFree_, sound_, mute_, reset_, mode_;
    std::array<ButtonLook, 12> keys_;
};

} // namespace telmira::phone
