#pragma once

#include "base/linkvocabulary.h"
#include "tools/phonesim/phoneframes.h"
#include "tools/phonesim/romlayout.h"
#include "tools/phonesim/settingsram.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>

// The simulated phone: its state and its answer to every command the application sends.
// Time is passed in (milliseconds of a steady clock) so that the core runs the same under the
// pseudo-terminal loop and in tests.
namespace telmira::phonesim {

struct PhoneOptions {
    int model = 2; // low four bits of the probe's first byte
    bool answeringMachine = true;
    int featureLevel = 2; // second byte of the probe reply
    int phoneBookCapacity = 100;
    int eraseMs = 300;   // how long erasing the phone book takes
    int playMs = 400;    // how long playing a message takes
    int recordMs = 2000; // longest recording
    // Settings RAM laid out after a phone description; fixed demo blocks when not given.
    std::optional<SettingsBlocks> settings;
    // The firmware image file the layout import (command 9) reads, again at every import so
    // that an export into it shows at once; a fixed demo matrix when not given.
    QString romPath;
};

struct CallRecord {
    QDateTime when;
    bool incoming = false;
    int seconds = 0; // 0: missed
    QString number;
    bool isNew = true;
    QByteArray rawData; // sent as item 25's data instead of the fields (a faulty record)
};

struct Message {
    QDateTime when;
    int seconds = 0;
    QString number;
};

struct Alarm {
    QByteArray bytes; // d0..d4 of item 27 (hour, minute, mode bits, melody, days)
    QString number;
};

struct PhoneBookRecord {
    std::uint8_t marker = 0;
    std::uint8_t secondMarker = 0;
    QByteArray name; // display codes
    QString number;
};

struct Reply {
    std::uint8_t status = link::kStatusData;
    ItemList items;
};

class PhoneCore {
public:
    explicit PhoneCore(PhoneOptions options);

    // The phone's answer to one command frame at time `nowMs`.
    Reply handle(std::uint8_t command, const QByteArray& parameters, qint64 nowMs);
    // Lets time pass: ends erasing, playback and recordings that are due.
    void advance(qint64 nowMs);
    // The next time advance() has something to do, or none.
    std::optional<qint64> nextDeadline() const;

    // Orders from the control channel.
    void ring(const QString& number, qint64 nowMs);
    void dialOnPhone(const QString& number, qint64 nowMs);
    void liftHandset(qint64 nowMs);
    void hangUp(qint64 nowMs);
    void addArchive(bool incoming, const QString& number, int seconds);
    // A faulty record (see archivefaults.h), with FL_ARCHIVE.
    void addRawArchive(const QByteArray& data);
    void addMessage(const QString& number, int seconds);
    // A record keyed into the phone's own phone book (markers 0); false when the phone could not
    // store it (book full, a name too long, no number, a number it cannot dial).
    bool addPhoneBookRecord(const QString& number, const QByteArray& nameCodes);
    void alarmGoesOff(const QString& text);
    // Stored alarm `number` goes off: event 59 with its number or reminder reference. False
    // when no such alarm is stored.
    bool fireAlarm(int number);
    // A full RAM answers alarm writes with item 31 and stores nothing.
    void setRamFull(bool full) { ramFull_ = full; }
    void keyEvent(std::uint8_t linePair);
    void setStatus0(std::uint8_t value) { status0_ = value; }
    void setStatus1(std::uint8_t value) { status1_ = value; }
    void setVariablesChanged();
    // The far end of an outgoing call: busy (Status1 FL_LINESTATE) or hung up (the call ends).
    void remoteBusy();
    void remoteHangUp(qint64 nowMs);
    // The phone asks the PC for the next automatic-dialling step (event 12).
    void autoDialCheck();
    bool ringMuted() const { return ringMuted_; }
    // The digits keyed on the line since it was taken.
    const QString& keyedNumber() const { return keyed_; }

    std::uint8_t status0() const { return status0_; }
    std::uint8_t status1() const { return status1_; }
    QDateTime clock() const;
    const QList<PhoneBookRecord>& phoneBook() const { return phoneBook_; }
    const QList<CallRecord>& archive() const { return archive_; }
    const QList<Message>& messages() const { return messages_; }
    const QMap<int, Alarm>& alarms() const { return alarms_; }
    QByteArray settingsBlock(int type) const;
    // Command frames the phone took (every one handed to handle(), "wait" answers included), by
    // command code; the "frames" order prints them.
    int frames(int command) const;
    QString framesText() const; // "18=3 3D=41": code in hexadecimal, count
    void resetFrames();
    // One line describing the state, for the "state" control command.
    QString describe() const;

private:
    Reply idlePoll(bool interactive);
    Reply readInParts(std::uint8_t command, std::uint8_t parameter, const ItemList& all,
                      bool phoneBook);
    Reply writeBlock(const QByteArray& parameters, qint64 nowMs);
    Reply answeringMachineService(std::uint8_t request);
    void setClockStep(std::uint8_t index, std::uint8_t value);
    void endCall(qint64 nowMs);
    void finishRecording(qint64 nowMs);
    ItemList archiveItems(bool onlyNew);
    ItemList messageItems() const;
    ItemList alarmItems() const;
    ItemList serviceCellItems() const;
    ItemList phoneBookItems() const;
    Item timeItem(int seconds) const;
    int freeSeconds() const;

    PhoneOptions options_;
    QMap<int, int> frames_;
    std::uint8_t status0_ = 0;
    std::uint8_t status1_ = 0;

    // Clock: offset of the phone's clock from the PC's, and the steps of a clock setting.
    qint64 clockOffsetMs_ = 0;
    QMap<int, int> clockSteps_;
    bool clockStarted_ = false;

    QList<CallRecord> archive_;
    QList<Message> messages_;
    int greetingSeconds_ = 12;
    int memorySeconds_ = 15 * 60;
    QList<PhoneBookRecord> phoneBook_;
    QMap<int, Alarm> alarms_;
    bool ramFull_ = false;
    QStringList serviceCells_;
    QMap<int, QString> presetVariables_;
    QByteArray bytes2_;
    QByteArray bytes4_;
    QByteArray flags8_;

    // Reads answered in parts (feature level 0) or streamed over the idle polls.
    QMap<int, std::deque<ItemList>> parts_;
    std::deque<ItemList> stream_;
    std::deque<Item> events_;
    std::deque<std::uint8_t> keyEvents_;

    // Answering machine.
    enum class Pending { None, Selected, FreeSpace };
    Pending pending_ = Pending::None;
    int selected_ = 0; // 0 greeting, else message number
    qint64 playUntil_ = -1;
    qint64 recordUntil_ = -1;
    bool recordingGreeting_ = false;
    qint64 recordStart_ = 0;

    // Keys pressed on the phone's keypad (57, or 20 with 128 + key): while the line is taken they
    // dial; the number is reported (event 60) once no key came for a while.
    void lineKey(int key, qint64 nowMs);
    void takeBackGreetingKey();
    QString keyed_;
    qint64 keyedReportAt_ = -1;
    bool lastKeyTookLine_ = false; // the last keypad press started the call
    bool ringMuted_ = false;

    // Line.
    bool ringing_ = false;
    bool answered_ = false;
    bool dialled_ = false;
    QString lineNumber_;
    qint64 callStart_ = 0;
    qint64 eraseUntil_ = -1;
    int melody_ = -1;
};

} // namespace telmira::phonesim
