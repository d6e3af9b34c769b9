/*
 * Keeps the answering-machine section's display state and turns its buttons, its menu and the
 * phone's replies into commands queued on the shared link. infoStep_ marks the one time request in
 * flight: 1 is memory size, 2 free space, 3 greeting length and 4 message length. TimeReply moves
 * the step on or ends it. A message-length request made meanwhile sets lengthPending_ and goes out
 * once the step is back at 0. Status0Changed follows the machine's play and record flags, and the
 * machine's return to idle is where play-all moves to the next message.
 */
#include "phone/answeringmachine.h"

#include "base/linkvocabulary.h"
#include "link/linkshared.h"
#include "link/protocol.h"

#include <algorithm>

namespace telmira::phone {
namespace {

// Waits while the phone is busy or its machine plays or records (FL_BUSY, FL_AUTO,
// FL_AUTO_RECORD of the state word).
constexpr int kWhileMachineBusy = 32792;
// Select, play, record and delete parameters: the greeting, and the first message, which equals 10
// + 1 as lengthRequest would build it.
constexpr int kGreeting = 0x0A;
constexpr int kFirstMessage = 0x0B;

// Sub-commands of the service command. kCountRequest shares its value with kGreeting but goes to a
// different command.
constexpr int kEraseAll = 0x05;
constexpr int kResetMachine = 0x06;
constexpr int kAfterDeletion = 0x07;
constexpr int kFreeSpaceNext = 0x08;
constexpr int kMemorySizeNext = 0x09;
constexpr int kCountRequest = 0x0A;

const QString kUnknownLength = QStringLiteral("--:--");
const QString kStarted = QStringLiteral("00:01");

QString memoryLine(const QString& value) {
    return QStringLiteral("Размер памяти автоответчика, мин/сек: ") + value;
}
QString freeLine(const QString& value) {
    return QStringLiteral("Свободного места, мин/сек: ") + value;
}
QString countLine(const QString& value) {
    return QStringLiteral("Количество записанных сообщений: ") + value;
}
QString greetingLine(int length) {
    return length > 0 ? QStringLiteral("Приветственное сообщение записано: Да (") +
                            MinutesSeconds(length) + QLatin1Char(')')
                      : QStringLiteral("Приветственное сообщение записано: Нет");
}

} // namespace

QString MinutesSeconds(int seconds) {
    // Negative seconds show "--:--"; 75 gives "01:15" and 6000 gives "100:00".
    if (seconds < 0)
        return kUnknownLength;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int ItemTime(const QByteArray& data) {
    if (data.size() < 3)
        return -1;
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(data[i]); };
    // Bytes 2, 1, 30 give (2 + 256) * 60 + 30 = 15510 seconds.
    return (byte(0) + 256 * byte(1)) * 60 + byte(2);
}

AnsweringMachine::AnsweringMachine(link::LinkShared* link) : link_(link) {
    showCount();
}

bool AnsweringMachine::Usable() const {
    return link_ && link_->connected.load() && link_->answeringMachine.load();
}

bool AnsweringMachine::MachineFree() const {
    // FL_AUTO alone, meaning playing, still counts as free; only FL_AUTO_RECORD blocks.
    return link_ && (link_->status0.load() & link::FL_AUTO_RECORD) == 0;
}

void AnsweringMachine::queue(int command, const QByteArray& parameters, int flags, int skip) {
    if (link_)
        link_->AppendCommand({link::kNamePhonePanel, command, parameters, flags, skip});
}

void AnsweringMachine::queue(int command, int parameter, int flags, int skip) {
    queue(command, QByteArray(1, static_cast<char>(parameter)), flags, skip);
}

void AnsweringMachine::lengthRequest(int parameter, bool deferred) {
    // While another time request is in flight, this one is only owed. TimeReply or idle makes it
    // later, for whichever message is current by then.
    if (infoStep_ != 0) {
        lengthPending_ = true;
        return;
    }
    infoStep_ = 4;
    // A deferred select goes out with flags kWhileMachineBusy and skip 1, so the phone holds it
    // while the machine is busy.
    if (deferred)
        queue(link::kSelectMessage, parameter, kWhileMachineBusy, 1);
    else
        queue(link::kSelectMessage, parameter);
    queue(link::kReportMessageLength);
}

void AnsweringMachine::showCount() {
    records_ = QStringLiteral("%1/%2").arg(current_).arg(count_);
}

void AnsweringMachine::showOwnCount() {
    records_ = QStringLiteral("-/%1").arg(count_);
}

// --- buttons ---

void AnsweringMachine::Play() {
    if (!Usable() || current_ == 0 || !MachineFree())
        return;
    playing_ = true;
    showCount();
    // The display starts at "00:01", and Tick advances it once a second.
    length_ = kStarted;
    queue(link::kPlayMessage, 10 + current_);
}

void AnsweringMachine::Record() {
    if (!Usable())
        return;
    // The press toggles. A second press, or a first press while the machine records, falls through
    // to the stop branch, which stops, asks the length again and halts the timer.
    recording_ = !recording_;
    if (recording_ && MachineFree()) {
        // Without a record code the phone cannot record: nothing starts, and nothing is left
        // half-started for the next press to stop.
        if (recordCode_ == 0) {
            recording_ = false;
            return;
        }
        queue(link::kRecordMessage, recordCode_);
        length_ = kStarted;
        // The new recording shows as count + 1, while count_ itself is left for CountReply to
        // update.
        current_ = count_ + 1;
        showCount();
        return;
    }
    recording_ = false;
    queue(link::kStop);
    showCount();
    lengthRequest();
    timer_ = false;
}

void AnsweringMachine::Stop() {
    if (!Usable())
        return;
    playing_ = false;
    queue(link::kStop);
    showCount();
    // After recording or play-all the current length is asked at once. After a single play it is
    // only owed, and idle asks for it.
    if (recording_ || playAll_) {
        recording_ = playAll_ = false;
        queue(link::kSelectMessage, 10 + current_);
        queue(link::kReportMessageLength);
    } else {
        lengthPending_ = true;
    }
    timer_ = false;
}

void AnsweringMachine::DeleteCurrent() {
    if (!Usable() || link_->phoneBusy.load() || current_ == 0)
        return;
    if (link_->status0.load() & link::FL_AUTO)
        Stop();
    const int deleted = current_;
    // Deleting the last message moves current back by one; any other deletion keeps the number,
    // which then names the following message. With 5 messages, deleting 5 shows 4/4 and deleting 2
    // shows 2/4.
    if (current_ == count_)
        --current_;
    count_ = std::max(0, count_ - 1);
    showCount();
    length_ = kUnknownLength;
    queue(link::kDeleteMessage, 10 + deleted);
    queue(link::kAnsweringMachineService, kAfterDeletion);
    if (count_ > 0)
        lengthRequest();
}

void AnsweringMachine::step(int target, bool first) {
    if (!Usable() || !MachineFree())
        return;
    // During play-all a step jumps playback to the target, clamped to 1..count, instead of only
    // moving the selection.
    if (playing_ && playAll_) {
        if (count_ > 0) {
            current_ = std::clamp(target, 1, count_);
            elapsed_ = 1;
            // The machine is busy with the previous message: Play starts the next one.
            playing_ = false;
            Play();
        }
        return;
    }
    playAll_ = false;
    // A target outside 1..count, or equal to current, changes nothing: Previous at 1 and Next at
    // the count do nothing.
    if (target >= 1 && target <= count_ && target != current_) {
        current_ = target;
        showCount();
        length_ = kUnknownLength;
        if (!first)
            lengthRequest();
    }
    // First always resets to message 1, or 0 when there are none, and asks that message's length
    // with kFirstMessage.
    if (first) {
        current_ = count_ > 0 ? 1 : 0;
        showCount();
        if (count_ > 0)
            lengthRequest(kFirstMessage);
    }
}

void AnsweringMachine::First() {
    step(1, true);
}
void AnsweringMachine::Previous() {
    step(current_ - 1, false);
}
void AnsweringMachine::Next() {
    step(current_ + 1, false);
}
void AnsweringMachine::Last() {
    step(count_, false);
}

// --- menu ---

AnsweringMachine::Menu AnsweringMachine::MenuState() const {
    Menu menu;
    menu.playGreeting = greetingLength_ > 0;
    menu.playGreetingText = QStringLiteral("Прослушать приветствие");
    if (menu.playGreeting)
        menu.playGreetingText +=
            QStringLiteral(" (") + MinutesSeconds(greetingLength_) + QLatin1Char(')');
    menu.playCurrent = menu.deleteCurrent = menu.deleteAll = count_ > 0;
    menu.playAll = count_ >= 2;
    return menu;
}

void AnsweringMachine::PlayAll() {
    if (!Usable() || count_ == 0)
        return;
    current_ = 1;
    playAll_ = true;
    Play();
}

bool AnsweringMachine::StartGreetingRecording(const Line& line) {
    if (!Usable())
        return false;
    const bool handsFree = link_->status1.load() & link::FL_HFREE;
    // The request is refused while the handset is up or hands-free is on. Otherwise the panel
    // switch goes out, with 8 added while listening.
    if (line.handsetUp || handsFree)
        return false;
    queue(link::kPanelSwitch, 3 + (line.listening ? 8 : 0));
    return true;
}

void AnsweringMachine::FinishGreetingRecording(const Line& line) {
    if (!Usable())
        return;
    // The line key is 128 plus selector "0"'s value, or 128 plus 1 while that value is unknown.
    queue(link::kLineKey, 128 + (line.selector0 >= 0 ? line.selector0 : 1));
    queue(link::kRecordMessage, kGreeting);
    showOwnCount();
    length_ = kStarted;
}

void AnsweringMachine::PlayGreeting() {
    if (!Usable() || !MachineFree() || greetingLength_ <= 0)
        return;
    playAll_ = false;
    showOwnCount();
    length_ = kStarted;
    queue(link::kPlayMessage, kGreeting);
}

void AnsweringMachine::DeleteGreeting() {
    if (!Usable())
        return;
    queue(link::kDeleteMessage, kGreeting);
    queue(link::kAnsweringMachineService, kAfterDeletion);
    // -1 marks the greeting length as unknown, so the next information window asks for it again.
    greetingLength_ = -1;
}

void AnsweringMachine::EraseAll() {
    if (!Usable())
        return;
    // The busy cursor stays on until CountReply.
    busyCursor_ = true;
    queue(link::kAnsweringMachineService, kEraseAll);
    current_ = count_ = 0;
    showCount();
    length_ = kUnknownLength;
}

void AnsweringMachine::Initialise() {
    if (!Usable())
        return;
    queue(link::kAnsweringMachineService, kResetMachine);
    current_ = count_ = 0;
    greetingLength_ = -1;
    showCount();
    length_ = kUnknownLength;
}

bool AnsweringMachine::OpenInformation() {
    if (!Usable() || infoStep_ != 0)
        return false;
    infoOpen_ = true;
    // The lines start as placeholders; steps 1 to 3 and CountReply fill them in.
    infoLines_ = {memoryLine(kUnknownLength), freeLine(kUnknownLength),
                  countLine(QStringLiteral("--")), greetingLine(0)};
    infoStep_ = 1;
    queue(link::kAnsweringMachineService, kMemorySizeNext);
    return true;
}

bool AnsweringMachine::PlayMessage(int message) {
    // 245 is the highest message for which 10 + message still fits one byte (255).
    if (!Usable() || !MachineFree() || message < 1 || message > 245)
        return false;
    if (message > count_) {
        // A message above the count is played without changing current or the display.
        queue(link::kPlayMessage, 10 + message);
        return true;
    }
    playAll_ = false;
    current_ = message;
    Play();
    return true;
}

void AnsweringMachine::RecordFromCallerWindow() {
    if (!Usable() || !MachineFree() || recordCode_ == 0)
        return;
    queue(link::kRecordMessage, recordCode_);
    length_ = kStarted;
    current_ = count_ + 1;
    showCount();
}

// --- the phone ---

void AnsweringMachine::TimeReply(const QByteArray& data) {
    const int time = ItemTime(data);
    // A time reply with no request in flight, or with fewer than three bytes, is ignored.
    if (time < 0 || infoStep_ == 0)
        return;
    // owedLength ends the step, then makes any owed length request, which becomes the new step 4.
    const auto owedLength = [this] {
        infoStep_ = 0;
        if (lengthPending_) {
            lengthPending_ = false;
            lengthRequest();
        }
    };
    switch (infoStep_) {
    case 1:
        // If the window closed during step 1, the sequence ends without asking for free space.
        if (!infoOpen_) {
            infoStep_ = 0;
            break;
        }
        infoLines_[0] = memoryLine(MinutesSeconds(time));
        infoStep_ = 2;
        queue(link::kAnsweringMachineService, kFreeSpaceNext);
        queue(link::kReportMessageLength);
        break;
    case 2: {
        bool greetingNext = false;
        if (infoOpen_) {
            infoLines_[1] = freeLine(MinutesSeconds(time));
            // The greeting length is asked only while it is unknown (-1); a known 0 leaves the
            // placeholder line.
            if (greetingLength_ < 0) {
                // The owed length request stays owed: it is made after the greeting's length.
                infoStep_ = 3;
                greetingNext = true;
                queue(link::kSelectMessage, kGreeting, kWhileMachineBusy, 1);
                queue(link::kReportMessageLength);
            } else if (greetingLength_ > 0) {
                infoLines_[3] = greetingLine(greetingLength_);
            }
            // With no counted messages the count is asked again, and CountReply writes the line.
            if (count_ > 0)
                infoLines_[2] = countLine(QString::number(count_));
            else
                queue(link::kAnsweringMachineService, kCountRequest);
        }
        if (!greetingNext)
            owedLength();
        break;
    }
    case 3:
        // The greeting length is kept even if the window closed meanwhile.
        greetingLength_ = time;
        if (infoOpen_ && time > 0)
            infoLines_[3] = greetingLine(time);
        owedLength();
        break;
    case 4:
        messageLength_ = time;
        length_ = MinutesSeconds(time);
        // A request owed meanwhile (the current message changed) goes out now.
        owedLength();
        break;
    default:
        infoStep_ = 0;
        break;
    }
}

void AnsweringMachine::CountReply(const QByteArray& data) {
    busyCursor_ = false;
    if (data.size() < 2)
        return;
    // Item 10 data is the record code, then the message count, one byte each.
    recordCode_ = static_cast<std::uint8_t>(data[0]);
    count_ = static_cast<std::uint8_t>(data[1]);
    if (infoOpen_)
        infoLines_[2] = countLine(QString::number(count_));
    if (count_ == 0) {
        current_ = 0;
        length_ = kUnknownLength;
    } else if (current_ == 0) {
        current_ = 1;
        length_ = kUnknownLength;
        if (infoStep_ != 0) {
            lengthPending_ = true;
        } else {
            infoStep_ = 4;
            queue(link::kSelectMessage, kFirstMessage, kWhileMachineBusy, 1);
            queue(link::kReportMessageLength);
        }
    } else if (current_ > count_) {
        // Messages went on the phone itself: the current one stays within the count.
        current_ = count_;
    }
    showCount();
}

void AnsweringMachine::Status0Changed(std::uint8_t previous, std::uint8_t current) {
    constexpr std::uint8_t kPair = link::FL_AUTO | link::FL_AUTO_RECORD;
    if ((previous & kPair) == (current & kPair))
        return;
    const std::uint8_t now = current & kPair;
    // FL_AUTO alone means playing, FL_AUTO_RECORD set means recording, and neither means idle.
    if (now == link::FL_AUTO) {
        playSkin_ = Skin::Highlighted;
        recordSkin_ = Skin::Normal;
        recording_ = false;
        elapsed_ = 1;
        timer_ = true;
        // Playing that Play did not start shows "-/count".
        if (!playing_)
            showOwnCount();
    } else if (now != 0) {
        recordSkin_ = Skin::Highlighted;
        recordHint_ = QStringLiteral("Остановить запись|");
        playSkin_ = Skin::Normal;
        playing_ = false;
        elapsed_ = 1;
        timer_ = true;
        if (!recording_)
            showOwnCount();
    } else {
        idle();
    }
}

void AnsweringMachine::idle() {
    if (playing_ && playAll_) {
        // Play-all goes on to the next message while any is left. After the last one it asks for
        // that message's length.
        if (current_ < count_) {
            ++current_;
            timer_ = false;
            elapsed_ = 1;
            playing_ = false;
            Play();
            return;
        }
        playAll_ = false;
        queue(link::kSelectMessage, 10 + current_, kWhileMachineBusy, 1);
        queue(link::kReportMessageLength);
    }
    timer_ = false;
    // The length owed is asked now; the old length is not shown meanwhile.
    const bool owed = count_ > 0 && lengthPending_;
    if (owed && infoStep_ == 0) {
        infoStep_ = 4;
        lengthPending_ = false;
        queue(link::kSelectMessage, 10 + current_);
        queue(link::kReportMessageLength);
    }
    showCount();
    if (current_ == 0)
        length_ = kUnknownLength;
    else if (!owed)
        length_ = MinutesSeconds(messageLength_);
    recordSkin_ = Skin::Normal;
    recordHint_ = QStringLiteral("Записать разговор в линии|");
    recording_ = false;
    playSkin_ = Skin::Normal;
    playing_ = false;
}

bool AnsweringMachine::BeginSummary() {
    // Returns false while another request is in flight; otherwise step 3 awaits the greeting
    // length that the refresh reads.
    if (infoStep_ != 0)
        return false;
    infoStep_ = 3;
    return true;
}

void AnsweringMachine::LinkUp() {
    current_ = 0;
    showCount();
    // The greeting length is asked only when no request is in flight.
    if (infoStep_ == 0) {
        infoStep_ = 3;
        queue(link::kSelectMessage, kGreeting, kWhileMachineBusy, 1);
        queue(link::kReportMessageLength);
    }
}

void AnsweringMachine::Tick() {
    // Status0Changed sets elapsed_ to 1, so the first tick shows "00:02".
    ++elapsed_;
    length_ = MinutesSeconds(elapsed_);
}

} // namespace telmira::phone
