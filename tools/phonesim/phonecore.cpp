/*
 * Simulates the phone's side of the link. handle() takes each decoded command with its parameters
 * and returns a status and items, while the control orders change the same state from the
 * operator's side. Two status bytes carry flags that tell the PC what changed; queues hold event
 * items, key events and the remaining parts of multi-part reads. The settings blocks, archive,
 * messages, alarms, service cells and phone book are kept alongside. Times come in as
 * milliseconds, and advance() must run before state is read so that erase, playback, recording and
 * keypad-report deadlines expire; handle() calls it first.
 */
#include "tools/phonesim/phonecore.h"

#include "tools/phonesim/phonebookcheck.h"

#include "link/catalogue.h"
#include "tools/phonesim/phoneframes.h"

#include <algorithm>

namespace telmira::phonesim {

namespace {

// Items that answer reads, besides the fixed ones of the link.
constexpr std::uint8_t kItemPresetVariable = 7;
// The phone reports a number keyed on the line once no key came for this long.
constexpr qint64 kKeyedReportMs = 1500;
constexpr std::uint8_t kItemTime = 9;
constexpr std::uint8_t kItemMessageCount = 10;
constexpr std::uint8_t kItemMatrixRow = 13;
constexpr std::uint8_t kItemFixedLines = 14;
constexpr std::uint8_t kItemKeyEvent = 15;
constexpr std::uint8_t kItemServiceCell = 24;
constexpr std::uint8_t kItemCall = 25;
constexpr std::uint8_t kItemAlarmEntry = 27;
constexpr std::uint8_t kItemMessage = 28;
constexpr std::uint8_t kItemPhoneBookCount = 30;
constexpr std::uint8_t kItemPhoneBookFull = 31;
// This is the same code as kItemPhoneBookFull; what it means depends on which write it answers.
constexpr std::uint8_t kItemNoRoom = 31; // the RAM is full (an alarm write)
// Data-block alarm writes accept indices 0..99 only.
constexpr int kAlarmNumbers = 100;
// Room for data in one reply, leaving space for events and status items.
constexpr int kChunkBudget = 200;
// Volumes live in the byte settings at $30 + selector.
constexpr int kVolumeBase = 0x30;

Reply error() {
    return Reply{link::kStatusError40, {}};
}

// Counted as one code byte, then a length byte only when the data is longer than 2 bytes, then the
// data. A 5-byte item counts 7 and a 2-byte item counts 3.
int encodedSize(const Item& item) {
    return 1 + (item.data.size() > 2 ? 1 : 0) + static_cast<int>(item.data.size());
}

// The split is greedy. An item larger than the whole budget still goes into a chunk of its own,
// because a chunk is only closed when it already holds something. An empty list gives no chunks.
std::deque<ItemList> chunked(const ItemList& items) {
    std::deque<ItemList> chunks;
    ItemList current;
    int size = 0;
    for (const Item& item : items) {
        if (!current.isEmpty() && size + encodedSize(item) > kChunkBudget) {
            chunks.push_back(current);
            current.clear();
            size = 0;
        }
        current.append(item);
        size += encodedSize(item);
    }
    if (!current.isEmpty())
        chunks.push_back(current);
    return chunks;
}

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Day byte of items 25 and 28: bits 0-5 the day, bit 6 the parity of the year.
std::uint8_t dayByte(const QDate& date) {
    // For example, day 17 of an odd year gives 17 | 0x40 = 0x51.
    return static_cast<std::uint8_t>((date.day() & 0x3F) | ((date.year() & 1) << 6));
}

// Duration D of items 25 and 28: whole minutes below 448, else 448 + seconds of a call shorter
// than a minute; 448 alone is a missed call.
QByteArray durationBytes(int seconds) {
    // A call of 185 s gives 3, and its remaining seconds are lost. A 42 s call gives 490 (bytes 01
    // EA) and 0 s gives 448. 30000 s is 500 minutes, capped at 447.
    const int d = seconds >= 60 ? std::min(seconds / 60, 447) : 448 + seconds;
    return bytesOf({d >> 8, d & 0xFF});
}

} // namespace

// The settings blocks start as patterned sample data. A description replaces all three blocks, but
// the three volumes at $30..$32 keep their defaults of 3, 5 and 4.
PhoneCore::PhoneCore(PhoneOptions options) : options_(options) {
    bytes2_ = QByteArray(32, '\0');
    bytes4_ = QByteArray(64, '\0');
    flags8_ = QByteArray(16, '\0');
    for (int i = 0; i < bytes2_.size(); ++i)
        bytes2_[i] = static_cast<char>(i % 10);
    for (int i = 0; i < bytes4_.size(); ++i)
        bytes4_[i] = static_cast<char>((i * 7) % 60);
    bytes4_[kVolumeBase] = 3;
    bytes4_[kVolumeBase + 1] = 5;
    bytes4_[kVolumeBase + 2] = 4;
    flags8_[0] = 0x09;
    flags8_[3] = 0x08;
    if (options_.settings) {
        bytes2_ = options_.settings->bytes2;
        flags8_ = options_.settings->flags8;
        // The loudness selectors keep their place behind the description's byte variables.
        const QByteArray volumes = bytes4_.mid(kVolumeBase, 3);
        bytes4_ = options_.settings->bytes4;
        // The description's byte block is padded so that the volume bytes always exist before
        // replace writes them back.
        if (bytes4_.size() < kVolumeBase + 3)
            bytes4_.append(QByteArray(kVolumeBase + 3 - bytes4_.size(), '\0'));
        bytes4_.replace(kVolumeBase, 3, volumes);
    }
    // Sample values for preset variables 0..7, read four at a time by the two preset commands.
    presetVariables_ = {{0, QStringLiteral("8")},    {1, QStringLiteral("810")},
                        {2, QStringLiteral("7")},    {3, QStringLiteral("495")},
                        {4, QStringLiteral("0123")}, {5, QStringLiteral("112")},
                        {6, QStringLiteral("01")},   {7, QStringLiteral("02")}};
    serviceCells_ = {QStringLiteral("4951234567"), QStringLiteral("89161234567"), QString(),
                     QStringLiteral("100"), QStringLiteral("8-800-2000-600")};
    alarms_[0] = Alarm{bytesOf({7, 30, 2, 5, 0x06}), QString()};
    alarms_[3] = Alarm{bytesOf({21, 0, 1, 12, 0x00}), QStringLiteral("__00")};
    alarms_[5] = Alarm{bytesOf({6, 45, 2 + 8, 12, 0x83}), QStringLiteral("4951234567")};
    phoneBook_ = {
        PhoneBookRecord{1, 0, bytesOf({0x12, 0x34, 0x56}), QStringLiteral("4951112233")},
        PhoneBookRecord{0, 2, bytesOf({0x21, 0x43}), QStringLiteral("89031234567")},
    };
    // The sample archive and message are dated relative to start-up so they look recent. The
    // archive records are not new, so they raise no FL_ARCHIVE.
    const QDateTime now = QDateTime::currentDateTime();
    archive_ = {CallRecord{now.addDays(-2), true, 185, QStringLiteral("4957654321"), false, {}},
                CallRecord{now.addDays(-1), false, 42, QStringLiteral("89161112233"), false, {}}};
    messages_ = {Message{now.addDays(-1), 20, QStringLiteral("4957654321")}};
}

// The offset stays 0 until a complete kSetClock sequence sets a valid time.
QDateTime PhoneCore::clock() const {
    return QDateTime::currentDateTime().addMSecs(clockOffsetMs_);
}

// Any type other than 2, 4 or 8 gives an empty block.
QByteArray PhoneCore::settingsBlock(int type) const {
    return type == 2 ? bytes2_ : type == 4 ? bytes4_ : type == 8 ? flags8_ : QByteArray();
}

// The greeting and every message take memory; the result never goes below 0.
int PhoneCore::freeSeconds() const {
    int used = greetingSeconds_;
    for (const Message& m : messages_)
        used += m.seconds;
    return std::max(0, memorySeconds_ - used);
}

// Bytes are minutes low, minutes high, then seconds: 185 s gives {3, 0, 5}.
Item PhoneCore::timeItem(int seconds) const {
    const int minutes = seconds / 60;
    return Item{kItemTime, bytesOf({minutes & 0xFF, (minutes >> 8) & 0xFF, seconds % 60})};
}

// A deadline of -1 is unarmed. The earliest of the armed ones bounds main's poll wait.
std::optional<qint64> PhoneCore::nextDeadline() const {
    std::optional<qint64> next;
    for (qint64 t : {eraseUntil_, playUntil_, recordUntil_, keyedReportAt_})
        if (t >= 0 && (!next || t < *next))
            next = t;
    return next;
}

// Each deadline is disarmed once reached, so it fires once. The keypad report sends the whole
// keyed string after 1.5 s without a key and leaves the string in place.
void PhoneCore::advance(qint64 nowMs) {
    if (eraseUntil_ >= 0 && nowMs >= eraseUntil_) {
        eraseUntil_ = -1;
        status1_ &= ~link::FL_BUSY;
    }
    if (playUntil_ >= 0 && nowMs >= playUntil_) {
        playUntil_ = -1;
        status0_ &= ~link::FL_AUTO;
    }
    if (recordUntil_ >= 0 && nowMs >= recordUntil_)
        finishRecording(nowMs);
    if (keyedReportAt_ >= 0 && nowMs >= keyedReportAt_) {
        keyedReportAt_ = -1;
        if (!keyed_.isEmpty())
            events_.push_back(Item{link::kItemDialled, writeDigitCodes(keyed_)});
    }
}

// Length runs from the start of recording, capped at one hour and at least 1 s. A greeting only
// replaces the greeting length. Anything else becomes a new message from the line's number and
// raises FL_AUTO_CHANGE.
void PhoneCore::finishRecording(qint64 nowMs) {
    const int seconds =
        std::max<int>(1, static_cast<int>(std::min(nowMs - recordStart_, qint64(3600000)) / 1000));
    if (recordingGreeting_) {
        greetingSeconds_ = seconds;
    } else {
        messages_.append(Message{clock(), seconds, lineNumber_});
        status0_ |= link::FL_AUTO_CHANGE;
    }
    recordUntil_ = -1;
    status0_ &= ~link::FL_AUTO_RECORD;
}

// Every frame is counted, failing ones included. While the phone book is still being erased, only
// probe and wake-up are answered; everything else gets "wait". p0 is -1 when there are no
// parameters, and commands that need one test for that.
Reply PhoneCore::handle(std::uint8_t command, const QByteArray& p, qint64 nowMs) {
    using namespace link;
    ++frames_[command];
    advance(nowMs);
    if (eraseUntil_ >= 0 && command != kProbe && command != kWakeUp)
        return Reply{kStatusWait, {}};
    const int p0 = p.isEmpty() ? -1 : static_cast<std::uint8_t>(p[0]);
    Reply reply;
    switch (command) {
    case kClearNewCalls:
        status0_ &= ~FL_DOT;
        break;
    case kErasePhoneBook:
        phoneBook_.clear();
        eraseUntil_ = nowMs + options_.eraseMs;
        status1_ |= FL_BUSY;
        break;
    // Only records that fit the chunk budget are sent and marked read. FL_ARCHIVE is cleared only
    // when no new record remains, so the PC keeps reading while the flag is set.
    case kReadNewArchive: {
        const ItemList items = archiveItems(true);
        reply.items = items;
        if (std::none_of(archive_.begin(), archive_.end(),
                         [](const CallRecord& r) { return r.isNew; }))
            status0_ &= ~FL_ARCHIVE;
        break;
    }
    // Stop ends the melody, playback, recording and any call in progress, in that order.
    case kStop:
        melody_ = -1;
        if (playUntil_ >= 0) {
            playUntil_ = -1;
            status0_ &= ~FL_AUTO;
        }
        if (recordUntil_ >= 0)
            finishRecording(nowMs);
        if (status1_ & (FL_560 | FL_HFREE | FL_LINESTATE))
            endCall(nowMs);
        break;
    case kReadSettings:
        status0_ &= ~FL_VARIABLES;
        reply.items = {Item{2, bytes2_}, Item{4, bytes4_}, Item{8, flags8_}};
        break;
    case kReadPresetVariables:
    case kReadPresetVariablesMore: {
        // Variables 0-3 or 4-7, each item led by its index. Digit codes are packed two per byte,
        // low nibble first; an odd length gets 0xB in the last high nibble.
        const int first = command == kReadPresetVariables ? 0 : 4;
        for (int v = first; v < first + 4; ++v) {
            const QString digits = presetVariables_.value(v);
            QByteArray data(1, static_cast<char>(v));
            for (qsizetype i = 0; i < digits.size(); i += 2) {
                const int low = digitCode(digits[i]);
                const int high = i + 1 < digits.size() ? digitCode(digits[i + 1]) : 0xB;
                data.append(static_cast<char>(low | (high << 4)));
            }
            reply.items.append(Item{kItemPresetVariable, data});
        }
        break;
    }
    // The answer depends on the request before it: free space after service 8, otherwise the
    // selected message, where 0 is the greeting. pending_ is reset, so free space is answered
    // once.
    case kReportMessageLength:
        if (pending_ == Pending::FreeSpace)
            reply.items = {timeItem(freeSeconds())};
        else if (selected_ == 0)
            reply.items = {timeItem(greetingSeconds_)};
        else if (selected_ <= messages_.size())
            reply.items = {timeItem(messages_.at(selected_ - 1).seconds)};
        else
            reply.items = {timeItem(0)};
        pending_ = Pending::None;
        break;
    case kPlayMelody:
        if (p0 < 0)
            return error();
        melody_ = p0;
        break;
    case kReadKeyMatrix: {
        // With a firmware image only pages 0..7 exist. The image is loaded again from its path at
        // each read.
        if (p0 < 0 || (!options_.romPath.isEmpty() && p0 >= 8))
            return error();
        if (!options_.romPath.isEmpty()) {
            const std::optional<RomLayouts> rom = RomLayouts::FromFile(options_.romPath, nullptr);
            if (!rom)
                return error();
            reply.items = rom->ReplyItems(static_cast<unsigned>(p0));
            break;
        }
        // Three scan rows of four keys: line pair (high nibble, low nibble), key code, calculator
        // key code; then the fixed lines (line, device).
        for (int row = 0; row < 3; ++row) {
            QByteArray data;
            for (int col = 0; col < 4; ++col)
                data +=
                    bytesOf({((row + 4) << 4) | col, 0x10 + row * 4 + col, 0x30 + row * 4 + col});
            reply.items.append(Item{kItemMatrixRow, data});
        }
        reply.items.append(Item{kItemFixedLines, bytesOf({7, 1, 8, 2})});
        break;
    }
    case kReadPhoneBook:
        // A missing parameter (-1) becomes 255 here, which readInParts refuses with an error.
        return readInParts(command, static_cast<std::uint8_t>(p0), phoneBookItems(), true);
    case kReadServiceArea:
        return readInParts(command, static_cast<std::uint8_t>(p0), serviceCellItems(), false);
    case kReadAlarms:
        return readInParts(command, static_cast<std::uint8_t>(p0), alarmItems(), false);
    case kDeleteAlarm:
        if (p0 < 0)
            return error();
        alarms_.remove(p0);
        break;
    case kPlayMessage: {
        // Parameter 10 is the greeting and 11 onward the messages. With 2 messages, 12 plays and
        // 13 is an error. The greeting plays only once it has been recorded.
        if (p0 < 10)
            return error();
        const int message = p0 - 10;
        if (message > messages_.size() || (message == 0 && greetingSeconds_ == 0))
            return error();
        status0_ |= FL_AUTO;
        playUntil_ = nowMs + options_.playMs;
        break;
    }
    // Parameter 10 records the greeting, undoing the menu key pressed just before. Any other
    // positive value records a message.
    case kRecordMessage:
        if (p0 <= 0)
            return error();
        recordingGreeting_ = p0 == 10;
        if (recordingGreeting_)
            takeBackGreetingKey();
        recordStart_ = nowMs;
        recordUntil_ = nowMs + options_.recordMs;
        status0_ |= FL_AUTO_RECORD;
        break;
    case kDeleteMessage:
        // 11 removes the first message, so p0 - 11 is its index in the list.
        if (p0 == 10)
            greetingSeconds_ = 0;
        else if (p0 > 10 && p0 - 10 <= messages_.size())
            messages_.removeAt(p0 - 11);
        else
            return error();
        break;
    case kSelectMessage:
        if (p0 < 10)
            return error();
        // 11 picks the first message, or the greeting (0) when there are none. Other values select
        // p0 - 10 without a range check; kReportMessageLength answers 0 s for a selection out of
        // range.
        selected_ = p0 == 11 ? (messages_.isEmpty() ? 0 : 1) : p0 - 10;
        pending_ = Pending::Selected;
        break;
    case kAnsweringMachineService:
        return answeringMachineService(static_cast<std::uint8_t>(p0));
    case kReadArchive:
        status0_ &= ~FL_AUTO_CHANGE;
        return readInParts(command, static_cast<std::uint8_t>(p0), messageItems(), false);
    case kLineKey:
        if (p0 < 0)
            return error();
        // 5 ends a call when the line is taken or in line state. 0x80..0x8B are keys 0..11 and
        // 0x8E is the star key (10).
        if (p0 == 5 && (status1_ & (FL_560 | FL_LINESTATE)))
            endCall(nowMs);
        else if (p0 >= 0x80 && p0 <= 0x8B)
            lineKey(p0 - 0x80, nowMs);
        else if (p0 == 0x8E) // "*" as the first star of a number
            lineKey(10, nowMs);
        break;
    case kReadVolume:
        // The selector is an ASCII '0'..'2'. The item carries the selector and its volume from $30
        // + selector.
        if (p0 < '0' || p0 > '2')
            return error();
        reply.items = {Item{kItemVolumes, bytesOf({p0, bytes4_[kVolumeBase + p0 - '0']})}};
        break;
    case kPanelSwitch: {
        if (p0 < 0)
            return error();
        // Low bits 3 turn hands-free on and take the line. Low bits 1 turn it off and end the call
        // unless the handset is up. Bits 8, 32 and 16 set or clear sound, mute and handset volume.
        if ((p0 & 3) == 3)
            status1_ |= FL_HFREE | FL_560;
        else if ((p0 & 3) == 1) {
            status1_ &= ~FL_HFREE;
            if (!(status1_ & FL_TUBE))
                endCall(nowMs);
        }
        status1_ = (p0 & 8) ? status1_ | FL_SOUND : status1_ & ~FL_SOUND;
        status1_ = (p0 & 32) ? status1_ | FL_MUTE : status1_ & ~FL_MUTE;
        status0_ = (p0 & 16) ? status0_ | FL_TUBEVOL : status0_ & ~FL_TUBEVOL;
        break;
    }
    case kWriteBlock:
        return writeBlock(p, nowMs);
    case kWriteVariable: {
        if (p.size() < 2)
            return error();
        // Bit 7 chooses the 2-type block, otherwise the 4-type block; the low 7 bits give the
        // index.
        const int index = p0 & 0x7F;
        QByteArray& block = (p0 & 0x80) ? bytes2_ : bytes4_;
        if (index >= block.size())
            return error();
        block[index] = p[1];
        break;
    }
    case kWriteBitVariable: {
        if (p.size() < 2 || (p0 & 0x7F) >= flags8_.size())
            return error();
        const int index = p0 & 0x7F;
        const auto mask = static_cast<std::uint8_t>(p[1]);
        const auto old = static_cast<std::uint8_t>(flags8_[index]);
        // With bit 7 set the mask is ORed in. Otherwise the byte is ANDed with the mask, so the
        // mask holds the bits to keep: old 0x09 with mask 0x08 gives 0x08.
        flags8_[index] = static_cast<char>((p0 & 0x80) ? old | mask : old & mask);
        break;
    }
    case kPressKey:
        if (p0 < 0)
            return error();
        // While a call rings unanswered, 0 and 1 mute or restore the ring, 5 lets the answering
        // machine record, and 6-9 end the call. Other keys are ignored while ringing. Without a
        // ringing call, keys 0..11 go to the keypad.
        if (ringing_ && !answered_ && p0 <= 1) {
            ringMuted_ = p0 == 0; // 0 mutes the ring, 1 brings it back
        } else if (!ringing_ && p0 <= 11) {
            lineKey(p0, nowMs);
        }
        if (ringing_ && !answered_) {
            if (p0 == 5) { // the answering machine takes the call
                answered_ = true;
                ringing_ = false;
                recordingGreeting_ = false;
                recordStart_ = nowMs;
                recordUntil_ = nowMs + options_.recordMs;
                status0_ |= FL_AUTO_RECORD;
            } else if (p0 >= 6 && p0 <= 9) { // "call back later" and friends end the call
                endCall(nowMs);
            }
        }
        break;
    case kSetClock:
        if (p.size() < 2)
            return error();
        // The clock is set step by step; see setClockStep for the order.
        setClockStep(static_cast<std::uint8_t>(p0), static_cast<std::uint8_t>(p[1]));
        break;
    case kWakeUp:
        break;
    case kIdlePoll:
    case kIdlePollInteractive:
        return idlePoll(command == kIdlePollInteractive);
    case kProbe:
        reply.items = {Item{
            kItemProbe, bytesOf({(options_.model & 0x0F) | (options_.answeringMachine ? 0x80 : 0),
                                 options_.featureLevel})}};
        break;
    default:
        return error();
    }
    return reply;
}

// The reply holds one queued part, then key events (only on an interactive poll, so they wait
// through plain polls), then events, then both status bytes. Status byte 1 goes out with bit 7
// inverted.
Reply PhoneCore::idlePoll(bool interactive) {
    Reply reply;
    if (!stream_.empty()) {
        reply.items = stream_.front();
        stream_.pop_front();
    }
    if (interactive) {
        while (!keyEvents_.empty()) {
            reply.items.append(
                Item{kItemKeyEvent, QByteArray(1, static_cast<char>(keyEvents_.front()))});
            keyEvents_.pop_front();
        }
    }
    while (!events_.empty()) {
        reply.items.append(events_.front());
        events_.pop_front();
    }
    reply.items.append(Item{link::kItemStatus1, QByteArray(1, static_cast<char>(status1_ ^ 0x80))});
    reply.items.append(Item{link::kItemStatus0, QByteArray(1, static_cast<char>(status0_))});
    return reply;
}

// Parameter 0 rebuilds and stores the parts and returns the first. 1 returns the next stored part,
// or an empty reply once they run out. 2 returns the first part and queues the rest for idle
// polls. Phone-book reads get a count item, capped at 255, before the first part, and that part
// may exceed the budget by its 2 bytes.
Reply PhoneCore::readInParts(std::uint8_t command, std::uint8_t parameter, const ItemList& all,
                             bool phoneBook) {
    std::deque<ItemList> chunks = chunked(all);
    if (phoneBook && !chunks.empty())
        chunks.front().prepend(
            Item{kItemPhoneBookCount,
                 QByteArray(1, static_cast<char>(std::min<qsizetype>(all.size(), 255)))});
    Reply reply;
    switch (parameter) {
    case 0: // first part; the PC asks for the next ones
        parts_[command] = chunks;
        break;
    case 1: // next part
        break;
    case 2: // everything: the first part answers, the rest follows the idle polls
        if (phoneBook)
            for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
                chunks[i].last().data.append('\0'); // "more to come"
        if (!chunks.empty()) {
            reply.items = chunks.front();
            chunks.pop_front();
        }
        for (const ItemList& chunk : chunks)
            stream_.push_back(chunk);
        return reply;
    default:
        return error();
    }
    std::deque<ItemList>& pending = parts_[command];
    if (!pending.empty()) {
        reply.items = pending.front();
        pending.pop_front();
    }
    return reply;
}

// A dial write uses hands-free unless the handset is up, takes the line and echoes the digit codes
// as an event. A phone-book write must pass the record check and fit the capacity. Data-block
// bytes 2-3 pick an alarm (2, 5: five alarm bytes, then the number) or a service cell (0, 0).
Reply PhoneCore::writeBlock(const QByteArray& p, qint64 nowMs) {
    if (p.isEmpty())
        return error();
    const int kind = static_cast<std::uint8_t>(p[0]);
    if (kind == link::kWriteDial) {
        QString number = readDigitCodes(p.mid(1));
        if (!(status1_ & link::FL_TUBE))
            status1_ |= link::FL_HFREE;
        status1_ |= link::FL_560 | link::FL_TALKING;
        dialled_ = true;
        ringing_ = false;
        lineNumber_ = number;
        callStart_ = nowMs;
        events_.push_back(Item{link::kItemDialled, p.mid(1)});
        return {};
    }
    if (kind == link::kWritePhoneBookRecord) {
        if (!phoneBookRecordProblem(p, options_.model).isEmpty())
            return error();
        if (phoneBook_.size() >= options_.phoneBookCapacity)
            return Reply{link::kStatusData, {Item{kItemPhoneBookFull, {}}}};
        const int n = static_cast<std::uint8_t>(p[3]);
        PhoneBookRecord record{static_cast<std::uint8_t>(p[1]), static_cast<std::uint8_t>(p[2]),
                               p.mid(4, n), readCountedDigits(p.mid(4 + n))};
        phoneBook_.append(record);
        return {};
    }
    if (kind == link::kWriteDataBlock && p.size() >= 5) {
        const int index = static_cast<std::uint8_t>(p[1]);
        if (p[2] == 2 && p[3] == 5 && p.size() >= 10) {
            if (index >= kAlarmNumbers)
                return error();
            if (ramFull_)
                return Reply{link::kStatusData, {Item{kItemNoRoom, {}}}};
            alarms_[index] = Alarm{p.mid(4, 5), readCountedDigits(p.mid(9))};
            return {};
        }
        if (p[2] == 0 && p[3] == 0) {
            // The list grows with empty cells up to the index: writing cell 7 when 5 exist adds 3
            // cells.
            while (serviceCells_.size() <= index)
                serviceCells_.append(QString());
            serviceCells_[index] = readCountedDigits(p.mid(4));
            return {};
        }
    }
    return error();
}

// 5 clears the messages and 6 the greeting as well. 7 does nothing. 8 arms the next length report
// for free space. 9 reports the total memory. 10 answers a flag (1 while space is left) and the
// message count, capped at 255.
Reply PhoneCore::answeringMachineService(std::uint8_t request) {
    switch (request) {
    case 5:
        messages_.clear();
        return {};
    case 6:
        messages_.clear();
        greetingSeconds_ = 0;
        return {};
    case 7:
        return {};
    case 8:
        pending_ = Pending::FreeSpace;
        return {};
    case 9:
        return Reply{link::kStatusData, {timeItem(memorySeconds_)}};
    case 10:
        status0_ &= ~link::FL_AUTO_CHANGE;
        return Reply{link::kStatusData,
                     {Item{kItemMessageCount,
                           bytesOf({freeSeconds() > 0 ? 1 : 0, static_cast<int>(std::min<qsizetype>(
                                                                   messages_.size(), 255))})}}};
    default:
        return error();
    }
}

void PhoneCore::setClockStep(std::uint8_t index, std::uint8_t value) {
    // Step 0 opens a sequence, unless one is open with step 1 stored, in which case 0 closes it.
    // Steps outside a sequence are ignored.
    if (index == 0 && !(clockStarted_ && clockSteps_.contains(1))) {
        clockSteps_.clear();
        clockStarted_ = true;
        return;
    }
    if (!clockStarted_)
        return;
    clockSteps_[index] = value;
    if (index != 0)
        return;
    clockStarted_ = false;
    // Fields come from steps: 6 the year after 2000, 5 the month, 4 the day, 2 the hour, 1 the
    // minute.
    const QDate date(2000 + clockSteps_.value(6), clockSteps_.value(5), clockSteps_.value(4));
    // The closing value counts units of 24 hundredths: 100 gives 2400, so 24 s 0 ms; 3 gives 72,
    // so 0 s 720 ms. Seconds are capped at 59.
    const int hundredths = value * 24;
    const QTime time(clockSteps_.value(2), clockSteps_.value(1), std::min(59, hundredths / 100),
                     (hundredths % 100) * 10);
    const QDateTime set(date, time);
    // An invalid date or time leaves the previous offset in place.
    if (set.isValid())
        clockOffsetMs_ = QDateTime::currentDateTime().msecsTo(set);
}

// Ringing unanswered is a missed incoming call (0 s) and raises FL_DOT. Answered is incoming and
// dialled is outgoing, each at least 1 s; otherwise nothing is recorded. The line flags are
// cleared but not FL_TUBE.
void PhoneCore::endCall(qint64 nowMs) {
    const int seconds = static_cast<int>(std::max<qint64>(1, (nowMs - callStart_) / 1000));
    if (ringing_ && !answered_) {
        addArchive(true, lineNumber_, 0);
        status0_ |= link::FL_DOT;
    } else if (answered_) {
        addArchive(true, lineNumber_, seconds);
    } else if (dialled_) {
        addArchive(false, lineNumber_, seconds);
    }
    ringing_ = answered_ = dialled_ = false;
    status1_ &= ~(link::FL_560 | link::FL_TALKING | link::FL_LINESTATE | link::FL_HFREE);
}

// Sets line state and queues an incoming event with the number's digit codes; nothing is recorded
// until endCall.
void PhoneCore::ring(const QString& number, qint64 nowMs) {
    ringing_ = true;
    answered_ = false;
    dialled_ = false;
    lineNumber_ = number;
    callStart_ = nowMs;
    status1_ |= link::FL_LINESTATE;
    events_.push_back(Item{link::kItemIncoming, writeDigitCodes(number)});
}

void PhoneCore::dialOnPhone(const QString& number, qint64 nowMs) {
    status1_ |= link::FL_TUBE | link::FL_560 | link::FL_TALKING;
    dialled_ = true;
    ringing_ = false;
    lineNumber_ = number;
    callStart_ = nowMs;
    events_.push_back(Item{link::kItemDialled, writeDigitCodes(number)});
}

// Lifting only answers a ringing call, and the answered duration counts from this moment.
void PhoneCore::liftHandset(qint64 nowMs) {
    status1_ |= link::FL_TUBE;
    if (ringing_) {
        ringing_ = false;
        answered_ = true;
        callStart_ = nowMs;
        status1_ |= link::FL_560 | link::FL_TALKING;
    }
}

// The call is ended first, while the handset-up flag still decides nothing more here, then the
// handset goes down.
void PhoneCore::hangUp(qint64 nowMs) {
    endCall(nowMs);
    status1_ &= ~link::FL_TUBE;
}

void PhoneCore::addArchive(bool incoming, const QString& number, int seconds) {
    archive_.append(CallRecord{clock(), incoming, seconds, number, true, {}});
    status0_ |= link::FL_ARCHIVE;
}

// In archiveItems the raw bytes replace the record's encoded data whenever they are not empty.
void PhoneCore::addRawArchive(const QByteArray& data) {
    archive_.append(CallRecord{clock(), true, 0, QString(), true, data});
    status0_ |= link::FL_ARCHIVE;
}

void PhoneCore::addMessage(const QString& number, int seconds) {
    messages_.append(Message{clock(), std::max(1, seconds), number});
    status0_ |= link::FL_AUTO_CHANGE;
}

void PhoneCore::alarmGoesOff(const QString& text) {
    events_.push_back(Item{link::kItemAlarm, writeDigitCodes(text)});
}

// The alarm's stored number, or its reminder, is sent as the alarm text.
bool PhoneCore::fireAlarm(int number) {
    const auto it = alarms_.constFind(number);
    if (it == alarms_.constEnd())
        return false;
    alarmGoesOff(it->number);
    return true;
}

void PhoneCore::keyEvent(std::uint8_t linePair) {
    keyEvents_.push_back(linePair);
}

void PhoneCore::setVariablesChanged() {
    status0_ |= link::FL_VARIABLES;
}

// Reading stops at the first record that no longer fits the budget. Only the records sent are
// marked read, so the next read continues where this one stopped. Bit 7 of the first byte marks
// incoming calls.
ItemList PhoneCore::archiveItems(bool onlyNew) {
    ItemList items;
    int size = 0;
    for (CallRecord& r : archive_) {
        if (onlyNew && !r.isNew)
            continue;
        QByteArray data =
            bytesOf({(r.incoming ? 0x80 : 0) | dayByte(r.when.date()), r.when.date().month(),
                     r.when.time().hour(), r.when.time().minute()});
        data += durationBytes(r.seconds);
        data += writeCountedDigits(r.number);
        if (!r.rawData.isEmpty())
            data = r.rawData;
        const Item item{kItemCall, data};
        if (size + encodedSize(item) > kChunkBudget)
            break;
        size += encodedSize(item);
        items.append(item);
        r.isNew = false;
    }
    return items;
}

// Messages are numbered from 1, the same numbering kSelectMessage reaches through p0 - 10.
ItemList PhoneCore::messageItems() const {
    ItemList items;
    for (qsizetype i = 0; i < messages_.size(); ++i) {
        const Message& m = messages_.at(i);
        QByteArray data =
            bytesOf({static_cast<int>(i + 1), dayByte(m.when.date()), m.when.date().month(),
                     m.when.time().hour(), m.when.time().minute()});
        data += durationBytes(m.seconds);
        data += writeCountedDigits(m.number);
        items.append(Item{kItemMessage, data});
    }
    return items;
}

// Highest number first, so that the last alarm a reading gets is the lowest: a PC that asks
// for the next part (feature level 0) stops after a part that ends with alarm 0.
ItemList PhoneCore::alarmItems() const {
    ItemList items;
    // The map is walked backwards so the highest alarm number comes first.
    for (auto it = alarms_.end(); it != alarms_.begin();) {
        --it;
        QByteArray data = it->bytes.left(5);
        data.append(static_cast<char>(it.key()));
        data += writeCountedDigits(it->number);
        items.append(Item{kItemAlarmEntry, data});
    }
    return items;
}

// Each item is the cell index and its counted digits. Empty cells are listed as well, so the
// indices stay continuous.
ItemList PhoneCore::serviceCellItems() const {
    ItemList items;
    for (qsizetype i = 0; i < serviceCells_.size(); ++i)
        items.append(Item{kItemServiceCell, QByteArray(1, static_cast<char>(i)) +
                                                writeCountedDigits(serviceCells_.at(i))});
    return items;
}

ItemList PhoneCore::phoneBookItems() const {
    ItemList items;
    for (const PhoneBookRecord& r : phoneBook_) {
        QByteArray data = bytesOf({r.marker, r.secondMarker, static_cast<int>(r.name.size())});
        data += r.name;
        data += writeCountedDigits(r.number);
        items.append(Item{link::kItemPhoneBook, data});
    }
    return items;
}

// Builds the same $A3 record a link write would carry, with zero markers, so the same check
// applies. Names over 255 codes are refused because the count byte cannot hold them. The number is
// read back from its encoding, so the book list shows it as the phone stores it.
bool PhoneCore::addPhoneBookRecord(const QString& number, const QByteArray& nameCodes) {
    QByteArray p("\xA3\x00\x00", 3);
    p += static_cast<char>(nameCodes.size());
    p += nameCodes;
    p += writeCountedDigits(number);
    if (nameCodes.size() > 255 || !phoneBookRecordProblem(p, options_.model).isEmpty() ||
        phoneBook_.size() >= options_.phoneBookCapacity)
        return false;
    phoneBook_.append(
        PhoneBookRecord{0, 0, nameCodes, readCountedDigits(p.mid(4 + nameCodes.size()))});
    return true;
}

// A command never seen counts 0.
int PhoneCore::frames(int command) const {
    return frames_.value(command);
}

QString PhoneCore::framesText() const {
    QStringList parts;
    for (auto it = frames_.cbegin(); it != frames_.cend(); ++it)
        parts << hexText(QByteArray(1, static_cast<char>(it.key()))) + QLatin1Char('=') +
                     QString::number(it.value());
    return parts.join(QLatin1Char(' '));
}

void PhoneCore::resetFrames() {
    frames_.clear();
}

QString PhoneCore::describe() const {
    return QStringLiteral("status0=%1 status1=%2 clock=%3 archive=%4 messages=%5 greeting=%6s "
                          "phonebook=%7 alarms=%8 melody=%9 keyed=%10 ring=%11")
        .arg(hexText(QByteArray(1, static_cast<char>(status0_))),
             hexText(QByteArray(1, static_cast<char>(status1_))),
             clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(archive_.size())
        .arg(messages_.size())
        .arg(greetingSeconds_)
        .arg(phoneBook_.size())
        .arg(alarms_.size())
        .arg(melody_)
        .arg(keyed_.isEmpty() ? QStringLiteral("-") : keyed_)
        .arg(ringMuted_ ? QStringLiteral("muted") : QStringLiteral("on"));
}

// Keys 10 and 11 append "*" and "#".
void PhoneCore::lineKey(int key, qint64 nowMs) {
    // Off hook (handset or hands-free) the keypad dials; on hook it only edits the display.
    if (answered_ || !(status1_ & (link::FL_TUBE | link::FL_HFREE)) || key < 0 || key > 11)
        return;
    // The first key of a call takes the line (hands-free may have taken it already).
    lastKeyTookLine_ = !dialled_;
    if (!dialled_) {
        keyed_.clear();
        status1_ |= link::FL_560 | link::FL_TALKING;
        dialled_ = true;
        callStart_ = nowMs;
    }
    keyed_ += key == 10 ? QLatin1Char('*') : key == 11 ? QLatin1Char('#') : QChar(u'0' + key);
    lineNumber_ = keyed_;
    // Each key pushes the keypad report 1.5 s later, so one report follows a run of keys.
    keyedReportAt_ = nowMs + kKeyedReportMs;
}

// The key press just before a greeting recording chose the recording from the phone's menu: it
// dialled nothing, so it leaves the number (and the line, when it took it).
void PhoneCore::takeBackGreetingKey() {
    // It only acts while the keypad report is still pending, that is, right after a key.
    if (keyedReportAt_ < 0 || keyed_.isEmpty())
        return;
    keyed_.chop(1);
    lineNumber_ = keyed_;
    if (!keyed_.isEmpty())
        return;
    keyedReportAt_ = -1;
    if (lastKeyTookLine_) {
        status1_ &= ~(link::FL_560 | link::FL_TALKING);
        dialled_ = false;
    }
}

// Busy only marks line state while the line is taken; a later remote hang-up ends the call.
void PhoneCore::remoteBusy() {
    if (status1_ & link::FL_560)
        status1_ |= link::FL_LINESTATE;
}

void PhoneCore::remoteHangUp(qint64 nowMs) {
    if (status1_ & (link::FL_560 | link::FL_LINESTATE))
        endCall(nowMs);
}

// The queued event carries no data and goes out with the next idle poll.
void PhoneCore::autoDialCheck() {
    events_.push_back(Item{link::kItemAutoDialCheck, {}});
}

} // namespace telmira::phonesim
