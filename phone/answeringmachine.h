#pragma once

#include "phone/phoneskin.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace telmira::link {
class LinkShared;
}

// The answering-machine section of the phone panel: message counter and length display, play,
// record, stop, delete and the message steps, the menu's greeting and service functions, the
// information window's memory figures. Every command goes to the link queue with Name 9. At most
// one time request (memory size, free space, greeting length, message length) is in flight: a
// length request that arrives meanwhile waits and is made when the phone has answered.
namespace telmira::phone {

// "mm:ss" of a time in seconds (the minutes are not limited to two digits).
QString MinutesSeconds(int seconds);
// The time of an item 9: minutes low byte, minutes high byte, seconds. −1 when fewer than three
// bytes came.
int ItemTime(const QByteArray& data);

class AnsweringMachine {
public:
    // What the section needs to know of the panel for the greeting recording.
    struct Line {
        bool handsetUp = false;
        bool listening = false;
        int selector0 = -1; // the phone's value of volume selector "0", −1 unknown
    };
    // `link` may be null (no link: every action does nothing).
    explicit AnsweringMachine(link::LinkShared* link);

    // Link up and answering machine present.
    bool Usable() const;
    // The phone's machine plays or is idle (Status0's FL_AUTO_RECORD clear).
    bool MachineFree() const;

    // --- buttons ---
    void Play();
    void Record();
    void Stop();
    void DeleteCurrent();
    void First();
    void Previous();
    void Next();
    void Last();

    // --- menu ---
    struct Menu {
        QString playGreetingText; // "Прослушать приветствие" with the length when known
        bool playGreeting = false;
        bool playCurrent = false;
        bool playAll = false;
        bool deleteCurrent = false;
        bool deleteAll = false;
    };
    Menu MenuState() const;
    void PlayAll();
    // "Записать приветствие": true when hands-free was switched on first and the caller is to
    // wait a second (letting messages run) before FinishGreetingRecording.
    bool StartGreetingRecording(const Line& line);
    void FinishGreetingRecording(const Line& line);
    void PlayGreeting();
    void DeleteGreeting();
    // After the user confirmed.
    void EraseAll();
    void Initialise();
    // The information window: false when a time request is still in flight (the window does
    // not open).
    bool OpenInformation();
    void CloseInformation() { infoOpen_ = false; }
    bool InformationOpen() const { return infoOpen_; }
    const std::array<QString, 4>& InformationLines() const { return infoLines_; }

    // Plays message `message` (1-based) of the phone's machine, making it the current one when
    // it is within the count. False when it cannot play (no link or machine, recording).
    bool PlayMessage(int message);
    // The caller window's "Включить запись на автоответчике".
    void RecordFromCallerWindow();

    // --- the phone ---
    // Reply items 9 and 10 (their data bytes).
    void TimeReply(const QByteArray& data);
    void CountReply(const QByteArray& data);
    // Event 63 with the previous and the current Status0.
    void Status0Changed(std::uint8_t previous, std::uint8_t current);
    // The answering-machine refresh of the link: true when the summary read may start (the
    // greeting length is then expected).
    bool BeginSummary();
    // The link came up with an answering machine: the greeting length is read.
    void LinkUp();
    // `AutoTimer`, once a second while the phone plays or records.
    void Tick();

    // --- display ---
    const QString& RecordsText() const { return records_; }
    const QString& LengthText() const { return length_; }
    Skin PlaySkin() const { return playSkin_; }
    Skin RecordSkin() const { return recordSkin_; }
    const QString& RecordHint() const { return recordHint_; }
    bool TimerRunning() const { return timer_; }
    bool BusyCursor() const { return busyCursor_; }

    // --- state (for the tests and the panel) ---
    int Current() const { return current_; }
    int Count() const { return count_; }
    int RecordCode() const { return recordCode_; }
    int GreetingLength() const { return greetingLength_; }
    int MessageLength() const { return messageLength_; }
    int InfoStep() const { return infoStep_; }
    bool LengthPending() const { return lengthPending_; }
    bool PlayingAll() const { return playAll_; }

private:
    void queue(int command, const QByteArray& parameters = {}, int flags = -1, int skip = 0);
    void queue(int command, int parameter, int flags = -1, int skip = 0);
    void lengthRequest(int parameter, bool deferred = false);
    void lengthRequest() { lengthRequest(10 + current_); }
    void showCount();
    void showOwnCount();
    void step(int target, bool first);
    void idle();

    link::LinkShared* link_;
    int current_ = 0;
    int count_ = 0;
    int recordCode_ = 0;
    int messageLength_ = 0;
    int greetingLength_ = -1;
    int infoStep_ = 0;
    bool lengthPending_ = false;
    bool recording_ = false;
    bool playing_ = false;
    bool playAll_ = false;
    int elapsed_ = 0;

    QString records_;
    QString length_ = QStringLiteral("--:--");
    Skin playSkin_ = Skin::Normal;
    Skin recordSkin_ = Skin::Normal;
    QString recordHint_ = QStringLiteral("Записать разговор в линии|");
    bool timer_ = false;
    bool busyCursor_ = false;
    bool infoOpen_ = false;
    std::array<QString, 4> infoLines_;
};

} // namespace telmira::phone
