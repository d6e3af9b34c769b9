/*
 * Runs the link's poll cycle: while the link is down it probes the system's serial ports for the
 * phone, and while it is up it sends one queued command record (or an idle poll) per cycle, reads
 * the reply and posts reply buffers, texts and link-state events to the sink. State is shared with
 * the window side through LinkShared (connected flag, status bytes, command queue, stop and clear
 * requests), while the engine's own countdowns decide retries, wait limits and loss of the link.
 * Control runs RunCycle, then ProbePhone or RunConnectedCycle, then CommandSend and WriteFrame,
 * then ReadCommandReply, ReadBytes and FilterEvents. Trace text produced during an idle poll is
 * held back and posted only when the poll brought something.
 */
#include "link/linkengine.h"

#include <QTime>

#include <algorithm>

namespace telmira::link {
namespace {
const QString kCrLf = QStringLiteral("\r\n");
// Count of zero bytes sent as the wake-up command's parameters before each probe.
constexpr int kProbeWakeUpBytes = 20;
// Longest gap, in tick milliseconds, allowed between deliveries of bytes during a waiting read.
constexpr int kTickErrorMs = 200;
// Base time budget per read, and the per-byte write budget: a 4-byte frame gets 4 * 500 + 1 = 2001
// ms to be written.
constexpr int kReadBudgetMs = 500;
// The first 100 seconds after midnight are the window in which the day-change notice is posted
// once.
constexpr int kMidnightNoticeSeconds = 100;
} // namespace

LinkEngine::LinkEngine(LinkShared& shared, LinkEnvironment& environment, LinkSink& sink)
    : shared_(shared), environment_(environment), sink_(sink),
      linkCountdown_(initialLinkCountdown()) {}

LinkEngine::~LinkEngine() = default;

int LinkEngine::initialLinkCountdown() const {
    // In connection-test mode one failed exchange drops the link; otherwise three in a row are
    // needed.
    return shared_.testConnectMode.load() ? 1 : 3;
}

void LinkEngine::resetCountdowns() {
    retryCountdown_ = kRetryCountdown;
    waitCountdown_ = kWaitCountdown;
    linkCountdown_ = initialLinkCountdown();
}

void LinkEngine::postText(LinkEventType type, const QString& text) {
    sink_.post(std::make_unique<TextEvent>(type, text));
}

void LinkEngine::postReply(const QByteArray& buffer) {
    sink_.post(std::make_unique<ReplyEvent>(buffer));
}

// During an idle poll the text is appended to deferredTrace_ rather than posted, unless ping
// traces are set to be shown; deferredForm lets a caller drop a leading line break that the
// appended kCrLf already supplies.
void LinkEngine::Trace(const QString& text, const QString& deferredForm) {
    if (!shared_.TracePosting())
        return;
    if (idlePoll_ && shared_.pingTrace.load() != PingTrace::Shown) {
        deferredTrace_ += kCrLf + (deferredForm.isNull() ? text : deferredForm);
        return;
    }
    postText(kTraceEvent, text);
}

void LinkEngine::ClosePort() {
    line_.reset();
}

void LinkEngine::SetLinkState(bool connected) {
    // Only a real change is applied and announced, so repeated calls cause no duplicate
    // LinkStateEvent.
    if (shared_.connected.load() == connected)
        return;
    shared_.connected = connected;
    if (!connected) {
        // Forgetting the last clock setting makes the clock be set again once the link comes back.
        lastClockSet_.reset();
        waitCountdown_ = kWaitCountdown;
        linkCountdown_ = initialLinkCountdown();
    }
    sink_.post(std::make_unique<LinkStateEvent>());
}

bool LinkEngine::OpenPort(const QString& portName) {
    // Any previous line is closed first, so a failed open leaves no port in use.
    line_.reset();
    Trace(QStringLiteral("Соединяемся с портом: ") + portName);
    LinkEnvironment::Opened opened = environment_.openPort(portName);
    if (!opened.line) {
        Trace(QStringLiteral("Ошибка при открытии порта: \r\n") + opened.error);
        // A port the user may not use stays so until the user joins the group: say it once.
        if (opened.permissionDenied && !permissionReported_) {
            permissionReported_ = true;
            postText(kErrorEvent, PortPermissionMessage(portName));
        }
        return false;
    }
    line_ = std::move(opened.line);
    // Lets blocking reads and writes on the line end as soon as a stop is requested.
    line_->setInterrupt([this] { return shared_.StopRequested(); });
    Trace(QStringLiteral("Получен Handle: ") + QString::number(line_->handle()));
    for (const QString& warning : opened.warnings)
        Trace(warning);
    // Discards bytes left on the line before the first exchange.
    line_->purge();
    return true;
}

bool LinkEngine::WriteFrame(const QByteArray& frame) {
    if (shared_.StopRequested() || !line_)
        return false;
    // Stale input is purged so the loopback read below takes only the echo of this frame.
    line_->purge();
    if (!line_->write(frame, kReadBudgetMs * static_cast<int>(frame.size()) + 1)) {
        Trace(line_->errorText() + QStringLiteral(", при записи в порт ") +
              QString::number(line_->handle()));
        return false;
    }
    Trace(QStringLiteral("TX: ") + hexBytes(frame) + kCrLf + QStringLiteral("LoopBack:"));
    // The echoed bytes are read back and traced; a failure there is traced but the write still
    // counts as done.
    if (ReadBytes(static_cast<int>(frame.size()), true).error != 0)
        Trace(QStringLiteral("ReadStrFromPort_ERROR"));
    return true;
}

bool LinkEngine::CommandSend(std::uint8_t command, const QByteArray& parameters) {
    // A frame that cannot be encoded sends nothing and reports failure.
    const std::optional<QByteArray> frame = encodeCommandFrame(command, parameters);
    if (!frame)
        return false;
    const QString text = QStringLiteral("CommandSend: ") + hexByte(command);
    // The live trace starts on a new line; the deferred form leaves that line break out because
    // Trace already adds one when appending.
    Trace(kCrLf + text, text);
    return WriteFrame(*frame);
}

LinkEngine::ReadResult LinkEngine::ReadBytes(int count, bool waiting) {
    // A stop request ends the read as a missing reply (never as zero bytes taken for data).
    if (shared_.StopRequested() || !line_)
        return {kStatusIncomplete, {}};
    QByteArray got;
    qint64 lastDelivery = 0;
    bool firstCall = true;
    for (;;) {
        const int missing = count - static_cast<int>(got.size());
        // Each read asks only for the missing bytes, with 500 ms plus one per missing byte as its
        // budget.
        const std::optional<QByteArray> chunk = line_->read(missing, kReadBudgetMs + missing);
        if (!chunk) {
            Trace(line_->errorText() + QStringLiteral(", при чтении порта"));
            return {kStatusReadFailure, {}};
        }
        got += *chunk;
        const qint64 now = environment_.clock().tickMs();
        // The first read starts the gap measurement even when it brings nothing; later only reads
        // that bring bytes restart it.
        if (!chunk->isEmpty() || firstCall)
            lastDelivery = now;
        firstCall = false;
        // A non-waiting read returns after one read with whatever arrived, possibly fewer than
        // count bytes.
        if (!waiting)
            break;
        // For example, with count 5, a chunk of 2 bytes followed by 200 ms of empty reads ends as
        // incomplete and the 2 bytes are dropped.
        if (now - lastDelivery >= kTickErrorMs) {
            Trace(QStringLiteral("RX: ") + hexBytes(got) + kCrLf +
                  QStringLiteral("Ошибка - сбой при приеме (Tick Error)"));
            return {kStatusIncomplete, {}};
        }
        if (got.size() >= count)
            break;
        if (shared_.StopRequested())
            return {kStatusIncomplete, {}};
    }
    Trace(QStringLiteral("RX: ") + hexBytes(got));
    return {0, got};
}

LinkEngine::Reply LinkEngine::ReadCommandReply(bool waiting) {
    Trace(QStringLiteral("ReadCommandReply:"));
    Reply reply;
    // The first two bytes decide how many more bytes the reply frame has.
    const ReadResult head = ReadBytes(2, waiting);
    if (head.error != 0) {
        reply.status = static_cast<std::uint8_t>(head.error);
        return reply;
    }
    QByteArray frame = head.bytes;
    // A short head (possible in a non-waiting read) is decoded as it is, without reading further.
    if (frame.size() == 2) {
        const int more = replyBytesAfterFirstTwo(static_cast<std::uint8_t>(frame[0]),
                                                 static_cast<std::uint8_t>(frame[1]));
        if (more > 0) {
            const ReadResult rest = ReadBytes(more, waiting);
            if (rest.error != 0)
                reply.status = static_cast<std::uint8_t>(rest.error);
            frame += rest.bytes;
        }
    }
    // Only a read failure skips decoding; after an incomplete rest the partial frame is still
    // decoded and the decoded status replaces the read status.
    if (reply.status != kStatusReadFailure) {
        const ReplyFrame decoded = decodeReplyFrame(frame);
        reply.status = decoded.status;
        if (reply.status == kStatusData) {
            reply.items = splitItems(decoded.payload);
            // Event items are removed from the data items here, before the reply reaches
            // RunConnectedCycle.
            FilterEvents(reply.items);
            return reply;
        }
    }
    // A wait status is normal while the phone is busy, so it is not traced as an error.
    if (reply.status != kStatusWait)
        Trace(QStringLiteral("Err: Ошибка при чтении ответа телефона ") + hexByte(reply.status) +
              QStringLiteral("h"));
    return reply;
}

void LinkEngine::FilterEvents(ItemList& items) {
    ItemList kept;
    bool posted = false;
    const bool refresh = shared_.answeringMachineRefresh.load();
    for (const Item& item : items) {
        // Items with codes below the first event code stay in the reply; each event item is taken
        // out and, when posted, becomes a reply buffer of its own.
        if (item.code < kFirstEventItem) {
            kept.append(item);
            continue;
        }
        const bool isStatus = item.code == kItemStatus0 || item.code == kItemStatus1;
        const bool hasValue = !item.data.isEmpty();
        const std::uint8_t value = hasValue ? static_cast<std::uint8_t>(item.data[0]) : 0;
        // Events other than status bytes are always posted; status items without data are posted
        // only during an answering-machine refresh.
        bool post = refresh || !isStatus;
        if (isStatus && hasValue) {
            if (item.code == kItemStatus0)
                post = post || (value & ~0xD8) != 0 || ((value ^ shared_.status0.load()) & 0xD9);
            else
                post = post || (value ^ 0x80) != shared_.status1.load();
        }
        if (post) {
            postReply(eventBuffer(item));
            posted = true;
        }
        // The shared status bytes are updated after the decision, so each comparison is against
        // the previous report.
        if (isStatus && hasValue) {
            if (item.code == kItemStatus0)
                shared_.status0 = value;
            else
                shared_.status1 = static_cast<std::uint8_t>(value ^ 0x80);
        }
        // The debug window marks which status byte was reported (code 1: Status0, 2: Status1).
        if (isStatus && shared_.traceWindowOpen.load())
            postText(kTraceEvent, QString(QChar(item.code == kItemStatus0 ? 1 : 2)));
    }
    items = kept;
    // The held-back idle-poll trace is posted only when the poll brought data items or an event
    // and ping traces are set to show on data.
    if (idlePoll_ && (!kept.isEmpty() || posted) &&
        shared_.pingTrace.load() == PingTrace::WhenData && !deferredTrace_.isEmpty() &&
        shared_.TracePosting()) {
        postText(kTraceEvent, deferredTrace_);
        deferredTrace_.clear();
    }
}

bool LinkEngine::ProbePhone() {
    const bool automatic = shared_.AutomaticSearch();
    // With automatic search every port is listed; otherwise the listing is asked with the
    // configured port name.
    systemPorts_ = environment_.listPorts(automatic ? QString() : shared_.PortName());
    if (automatic) {
        if (systemPorts_.isEmpty()) {
            Trace(QStringLiteral("В системе нет ни одного COM порта"));
            searchIndex_ = -1;
            shared_.SetSearchedPort(QString());
        } else {
            Trace(QStringLiteral("-----------------------------\r\nCOM-порты системы: ") +
                  systemPorts_.join(QStringLiteral(", ")));
            // The search moves one port per probe and wraps: with three ports and index 2 the next
            // probe tries port 0.
            searchIndex_ = searchIndex_ + 1 >= systemPorts_.size() ? 0 : searchIndex_ + 1;
            shared_.SetSearchedPort(systemPorts_.at(searchIndex_));
        }
    }
    const QString portName = shared_.PortName();
    // The port must be named, present in the listing and opened before anything is sent.
    bool ok = !portName.isEmpty() && systemPorts_.contains(portName) && OpenPort(portName);
    Reply reply;
    if (ok) {
        // The reply to the wake-up command is read and ignored; only the probe's reply decides
        // success.
        if (CommandSend(kWakeUp, QByteArray(kProbeWakeUpBytes, '\0')))
            ReadCommandReply(true);
        ok = CommandSend(kProbe, {});
        if (ok) {
            reply = ReadCommandReply(true);
            ok = reply.status == kStatusData;
        }
    }
    if (!ok) {
        shared_.status0 = 0;
        shared_.status1 = 0;
        shared_.modelCode = 0;
        // After kProbeCountdown failed probes in a row the command queue is cleared, so stale
        // commands do not wait for a phone that is absent.
        if (--probeCountdown_ <= 0) {
            probeCountdown_ = kProbeCountdown;
            shared_.ClearQueue();
        }
        return false;
    }
    if (!reply.items.isEmpty() && reply.items.first().code == kItemProbe) {
        const Item& probe = reply.items.first();
        const std::uint8_t first =
            probe.data.isEmpty() ? 0 : static_cast<std::uint8_t>(probe.data[0]);
        // The low four bits of the probe's first byte give the model code; a high nibble of 8
        // marks a phone with an answering machine.
        shared_.modelCode = first & 0x0F;
        shared_.answeringMachine = (first & 0xF0) == 0x80;
        // The feature level is taken only when the probe item is the sole item and carries exactly
        // two bytes.
        if (reply.items.size() == 1 && probe.data.size() == 2)
            shared_.featureLevel = static_cast<std::uint8_t>(probe.data[1]);
    } else {
        shared_.modelCode = 0;
        shared_.featureLevel = 0;
        shared_.answeringMachine = false;
    }
    // A phone with an answering machine starts with a refresh pending, so its status events are
    // posted in full.
    shared_.answeringMachineRefresh = shared_.answeringMachine.load();
    probeCountdown_ = kProbeCountdown;
    return true;
}

void LinkEngine::SynchronizeClock() {
    shared_.clockSettingRunning = true;
    QDate date;
    QTime time;
    bool complete = true;
    // Eight set-clock commands in turn, each needing a data reply; the first failure ends the run.
    for (int step = 1; step <= 8 && complete; ++step) {
        QByteArray parameters(2, '\0');
        switch (step) {
        case 2:
            // The date is read once at step 2 and the time once at step 6, so each group of fields
            // comes from one reading; a year before 2000 is sent as 0, and 2024 as 24.
            date = environment_.clock().now().date();
            parameters[0] = 6;
            parameters[1] = static_cast<char>(date.year() >= 2000 ? date.year() - 2000 : 0);
            break;
        case 3:
            parameters[0] = 5;
            parameters[1] = static_cast<char>(date.month());
            break;
        case 4:
            parameters[0] = 4;
            parameters[1] = static_cast<char>(date.day());
            break;
        case 5:
            parameters[0] = 3;
            parameters[1] = static_cast<char>(date.dayOfWeek());
            break;
        case 6:
            time = environment_.clock().now().time();
            parameters[0] = 2;
            parameters[1] = static_cast<char>(time.hour());
            break;
        case 7:
            parameters[0] = 1;
            parameters[1] = static_cast<char>(time.minute());
            break;
        case 8:
            // The last value is hundredths of a second divided by 24: at 30.5 s it is (3000 + 50)
            // / 24 = 127.
            parameters[1] = static_cast<char>((time.second() * 100 + time.msec() / 10) / 24);
            // The running flag is cleared before the last command is sent.
            shared_.clockSettingRunning = false;
            break;
        default:
            break;
        }
        complete =
            CommandSend(kSetClock, parameters) && ReadCommandReply(true).status == kStatusData;
    }
    shared_.clockSettingRunning = false;
    // Only a complete run records the time, so a failed run is retried on the next connected
    // cycle.
    if (complete)
        lastClockSet_ = environment_.clock().tickMs();
}

void LinkEngine::RunCycle() {
    // The link-down request is consumed atomically, so each request drops the link once.
    if (shared_.linkDownRequest.exchange(false))
        SetLinkState(false);
    if (!shared_.connected.load()) {
        idlePoll_ = false;
        // While disconnected, every cycle probes once and the result becomes the link state.
        SetLinkState(ProbePhone());
        return;
    }
    RunConnectedCycle();
}

void LinkEngine::RunConnectedCycle() {
    // The held-back trace is kept for one cycle only.
    deferredTrace_.clear();

    const int seconds = environment_.clock().now().time().msecsSinceStartOfDay() / 1000;
    if (seconds < kMidnightNoticeSeconds) {
        if (!midnightNoticeSent_) {
            // The day-change notice is a reply buffer of two zero bytes followed by the day-change
            // name, posted once per midnight window.
            postReply(QByteArray("\0\0", 2) + char(kNameDayChange));
            midnightNoticeSent_ = true;
        }
    } else {
        midnightNoticeSent_ = false;
    }

    if (shared_.clearRequest.exchange(false)) {
        shared_.ClearQueue();
        resetCountdowns();
    }
    idlePoll_ = false;

    // Choose the command: the first record whose Flags share no bit with the state word; a
    // waiting record holds back Skip more records with it.
    QStringList records = shared_.Records();
    const int stateWord = shared_.StateWord();
    int takenIndex = -1;
    QString takenText;
    CommandRecord taken;
    // Example: if record 0 has flags sharing a bit with the state word and Skip 2, records 1 and 2
    // are passed over and record 3 is checked next.
    for (int i = 0; i < records.size();) {
        QString problem;
        const std::optional<CommandRecord> record = parseCommandRecord(records.at(i), &problem);
        if (!record) {
            Trace(QStringLiteral("Err: неверная запись команды (") + problem +
                  QStringLiteral("): ") + records.at(i));
            // A record that fails to parse is removed and the index stays put, so the next record
            // is checked in its place.
            shared_.RemoveRecord(i, records.at(i));
            records.removeAt(i);
            continue;
        }
        if (record->flags == -1 || (stateWord & record->flags) == 0) {
            takenIndex = i;
            takenText = records.at(i);
            taken = *record;
            // Each cycle that takes a record spends one retry; a data or wait reply restores the
            // count.
            --retryCountdown_;
            break;
        }
        i += std::max(0, record->skip) + 1;
    }

    std::uint8_t command = 0;
    std::uint8_t name = 0;
    QByteArray parameters;
    if (takenIndex >= 0) {
        command = static_cast<std::uint8_t>(taken.command);
        name = static_cast<std::uint8_t>(taken.name);
        parameters = taken.parameters;
    } else {
        // With nothing to send, an idle poll goes out; in interactive matrix mode it is addressed
        // to the layout tool.
        idlePoll_ = true;
        const bool interactive = shared_.matrixInteractive.load();
        command = interactive ? kIdlePollInteractive : kIdlePoll;
        name = interactive ? kNameLayoutTool : kNameNoAddressee;
    }

    // Repeated send failures or incomplete replies have used up the link countdown, so the link is
    // declared lost.
    if (linkCountdown_ <= 0) {
        SetLinkState(false);
    } else {
        QByteArray buffer;
        if (!CommandSend(command, parameters)) {
            --linkCountdown_;
        } else {
            const Reply reply = ReadCommandReply(true);
            if (reply.status == kStatusData || reply.status == kStatusWait) {
                if (name != kNameNoAddressee) {
                    lastName_ = name;
                    lastCommand_ = command;
                } else if (!reply.items.isEmpty()) {
                    // An idle poll that brought data belongs to the last queued command.
                    name = lastName_;
                    command = lastCommand_;
                }
                if (reply.status == kStatusData) {
                    shared_.phoneBusy = false;
                    // A plain idle poll that brings data while the phone book is being erased is
                    // addressed to the phone-book tool as command 1.
                    if (command == kIdlePoll && shared_.phoneBookErasing.load()) {
                        command = 1;
                        name = kNamePhoneBookTool;
                    }
                    buffer = replyBuffer(reply.items, reply.status, command, name);
                    // A plain idle poll reply is not posted, and a record is removed only when it
                    // was taken from the queue.
                    if (command != kIdlePoll)
                        postReply(buffer);
                    if (command != kIdlePoll && command != kIdlePollInteractive && takenIndex >= 0)
                        shared_.RemoveRecord(takenIndex, takenText);
                    retryCountdown_ = kRetryCountdown;
                    waitCountdown_ = kWaitCountdown;
                    lastName_ = name;
                } else {
                    shared_.phoneBusy = true;
                    buffer = replyBuffer(reply.items, reply.status, command, name);
                    if (shared_.transferProgressShown.load()) {
                        // The buffer's last byte holds the name; while transfer progress is shown,
                        // wait replies go to the phone-book tool.
                        buffer[buffer.size() - 1] = static_cast<char>(kNamePhoneBookTool);
                        postReply(buffer);
                    }
                    --waitCountdown_;
                    retryCountdown_ = kRetryCountdown;
                }
                linkCountdown_ = initialLinkCountdown();
            } else if (reply.status == kStatusIncomplete || reply.status == kStatusReadFailure) {
                --linkCountdown_;
            }
        }

        if (retryCountdown_ <= 0) {
            // The record whose replies never came is dropped; for the layout tool the cursor is
            // reset and an error shown.
            if (takenIndex >= 0) {
                shared_.RemoveRecord(takenIndex, takenText);
                if (taken.name == kNameLayoutTool) {
                    sink_.post(std::make_unique<CursorEvent>(0));
                    if (shared_.TracePosting())
                        postText(kErrorEvent,
                                 QStringLiteral("Превышен интервал ожидания матрицы из телефона"));
                }
            }
            resetCountdowns();
        }

        if (waitCountdown_ <= 0) {
            // The phone-book tool receives the last buffer with its status byte set to the error
            // status; the size check guards an empty buffer when no reply was read.
            if (name == kNamePhoneBookTool && buffer.size() >= 3) {
                buffer[buffer.size() - 3] = static_cast<char>(kStatusErrorC0);
                postReply(buffer);
            }
            shared_.ClearQueue();
            waitCountdown_ = kWaitCountdown;
        }
    }

    // The clock is set only over a working link (never right after the link was lost).
    if (shared_.clockSynchronize.load() && shared_.connected.load() &&
        (!lastClockSet_ || environment_.clock().tickMs() - *lastClockSet_ > kClockInterval)) {
        idlePoll_ = false;
        SynchronizeClock();
    }
    idlePoll_ = false;
}

} // namespace telmira::link
