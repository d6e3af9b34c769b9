/*
 * Turns one operator order line into calls on the simulated phone (PhoneCore) or on its line
 * behaviour (PhoneWire), and returns a one-line answer that starts with "OK" or "ERR". Only the
 * order word is lowered; arguments are parsed by three small helpers that return an empty optional
 * on bad text, so each branch can reject its input before it touches core or wire. Most orders
 * only change phone state that the PC later reads over the link. The book, frames, state and help
 * orders append text to the answer, and quit only sets a flag that the caller acts on.
 */
#include "tools/phonesim/control.h"

#include "base/linkvocabulary.h"
#include "tools/phonesim/archivefaults.h"

#include <QStringList>

namespace telmira::phonesim {
namespace {

// The whole text must parse in the given base, so "1x" or an empty argument is rejected instead of
// being read as 0. A leading sign is accepted, so each caller checks the range itself.
std::optional<int> number(const QString& text, int base = 10) {
    bool ok = false;
    const int value = text.toInt(&ok, base);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Only 0..1 inclusive passes. A NaN, if it parses, fails both comparisons and is rejected as well.
std::optional<double> rate(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && value >= 0 && value <= 1 ? std::optional<double>(value) : std::nullopt;
}

// The match is exact and case-sensitive: "ON" gives an empty optional, and the caller answers with
// the usage text.
std::optional<bool> onOff(const QString& text) {
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

} // namespace

// The help order appends this text after a newline. It is the only answer that spans several
// lines.
QString controlHelp() {
    return QStringLiteral(
        "ring NUMBER            incoming call (event 61, line busy)\n"
        "dial NUMBER            number dialled on the phone (event 60, handset up, line taken)\n"
        "lift | hangup          handset up (answers a ringing call) | handset down, call ends\n"
        "status0 HH | status1 HH  set a status byte (hexadecimal)\n"
        "archive in|out|missed NUMBER [SECONDS]  add a new call record (FL_ARCHIVE)\n"
        "call NUMBER in|out|missed [MINUTES]  add a new call record (FL_ARCHIVE)\n"
        "archive-fault date|seconds|nonumber [NUMBER]  add a faulty call record (FL_ARCHIVE)\n"
        "message NUMBER [SECONDS]  add an answering-machine message (FL_AUTO_CHANGE)\n"
        "alarm TEXT             an alarm goes off (event 59)\n"
        "fire N                 stored alarm N goes off (event 59 with its number or reminder)\n"
        "ram full|free          the RAM is full: alarm writes answer item 31 | room again\n"
        "key HH                 key event for the interactive layout mode (line pair)\n"
        "variables              the phone's settings changed (FL_VARIABLES)\n"
        "busy | remote-hangup   the far end of the call is busy | hangs up\n"
        "autodial               the phone asks for the next automatic-dialling step (event 12)\n"
        "silence on|off         stop answering (the adapter still echoes)\n"
        "wait N [HH] | error N [HH]  answer the next N commands (only command HH when given)\n"
        "                       with \"wait\" ($80) | an error ($40)\n"
        "corrupt N [HH]         spoil the check byte of the next N replies (to command HH)\n"
        "drop RATE | corrupt-rate RATE  lose reply bytes | spoil check bytes at a rate 0..1\n"
        "pace on|off            10 ms per byte on the line\n"
        "book NUMBER [HEXCODES] store a phone-book record (name as display codes, hexadecimal)\n"
        "book                   list the phone book: the numbers as the phone stores them\n"
        "frames [reset]         command frames taken so far, by code | start counting again\n"
        "state                  one line with the phone's state\n"
        "quit");
}

// Splitting on single spaces with empty parts skipped makes repeated spaces harmless, but a tab
// stays inside its word. In every branch the checks come before the change, and fire and book fail
// only through calls that change nothing when they return false. An ERR answer therefore leaves
// the phone as it was.
ControlResult applyControl(const QString& line, PhoneCore& core, PhoneWire& wire, qint64 nowMs) {
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ControlResult result{QStringLiteral("OK")};
    auto bad = [](const QString& why) { return ControlResult{QStringLiteral("ERR ") + why}; };
    if (words.isEmpty())
        return bad(QStringLiteral("empty order"));
    const QString order = words.first().toLower();
    // value(1) gives an empty string when there is no second word, so branches test arg.isEmpty()
    // instead of the word count.
    const QString arg = words.value(1);

    // Only the first word after the order is the number: "ring 495 123" rings from "495" and
    // ignores "123".
    if (order == QLatin1String("ring") || order == QLatin1String("dial")) {
        if (arg.isEmpty())
            return bad(QStringLiteral("number missing"));
        if (order == QLatin1String("ring"))
            core.ring(arg, nowMs);
        else
            core.dialOnPhone(arg, nowMs);
    } else if (order == QLatin1String("lift")) {
        core.liftHandset(nowMs);
    } else if (order == QLatin1String("hangup")) {
        core.hangUp(nowMs);
    } else if (order == QLatin1String("status0") || order == QLatin1String("status1")) {
        // The argument is read as hexadecimal, so "ff" gives 255. Anything outside one byte is
        // rejected, because only one status byte is set.
        const std::optional<int> value = number(arg, 16);
        if (!value || *value < 0 || *value > 255)
            return bad(QStringLiteral("status byte in hexadecimal expected"));
        if (order == QLatin1String("status0"))
            core.setStatus0(static_cast<std::uint8_t>(*value));
        else
            core.setStatus1(static_cast<std::uint8_t>(*value));
    } else if (order == QLatin1String("archive")) {
        const QString kind = arg.toLower();
        const QString phone = words.value(2);
        // The number comes before the seconds, and the seconds default to 65. "missed" counts as
        // incoming and always stores 0 seconds: "archive missed 495 30" gives addArchive(true,
        // "495", 0).
        const std::optional<int> seconds = words.size() > 3 ? number(words[3]) : 65;
        if (phone.isEmpty() || !seconds || *seconds < 0 ||
            (kind != QLatin1String("in") && kind != QLatin1String("out") &&
             kind != QLatin1String("missed")))
            return bad(QStringLiteral("archive in|out|missed NUMBER [SECONDS]"));
        core.addArchive(kind != QLatin1String("out"), phone,
                        kind == QLatin1String("missed") ? 0 : *seconds);
    } else if (order == QLatin1String("call")) {
        const QString kind = words.value(2).toLower();
        // Here the number comes first and the minutes default to 1. The cap of 447 matches the
        // largest whole-minute duration that durationBytes can encode. Zero minutes is raised to
        // 1, so "call 495 out 0" gives addArchive(false, "495", 60).
        const std::optional<int> minutes = words.size() > 3 ? number(words[3]) : 1;
        if (arg.isEmpty() || !minutes || *minutes < 0 || *minutes > 447 ||
            (kind != QLatin1String("in") && kind != QLatin1String("out") &&
             kind != QLatin1String("missed")))
            return bad(QStringLiteral("call NUMBER in|out|missed [MINUTES]"));
        core.addArchive(kind != QLatin1String("out"), arg,
                        kind == QLatin1String("missed") ? 0 : std::max(1, *minutes) * 60);
    } else if (order == QLatin1String("archive-fault")) {
        // The faulty record is dated with core.clock(), so it follows any clock the PC has set.
        // The number falls back to a fixed sample when the third word is missing.
        ArchiveFault fault{};
        if (!archiveFaultByName(arg.toLower(), &fault))
            return bad(QStringLiteral("archive-fault date|seconds|nonumber [NUMBER]"));
        core.addRawArchive(
            faultyCallData(fault, core.clock(), words.value(2, QStringLiteral("4951234567"))));
    } else if (order == QLatin1String("message")) {
        // Seconds are not range-checked here. addMessage raises anything below 1, negatives
        // included, to 1.
        const std::optional<int> seconds = words.size() > 2 ? number(words[2]) : 15;
        if (arg.isEmpty() || !seconds)
            return bad(QStringLiteral("message NUMBER [SECONDS]"));
        core.addMessage(arg, *seconds);
    } else if (order == QLatin1String("alarm")) {
        // All words after the order are joined with single spaces, so runs of spaces collapse. A
        // bare "alarm" sends empty text.
        core.alarmGoesOff(words.mid(1).join(QLatin1Char(' ')));
    } else if (order == QLatin1String("fire")) {
        const std::optional<int> alarm = number(arg);
        // A non-number and a number with no stored alarm get the same answer.
        if (!alarm || !core.fireAlarm(*alarm))
            return bad(QStringLiteral("fire N (a stored alarm)"));
    } else if (order == QLatin1String("ram")) {
        // Unlike the order word, this argument is compared case-sensitively.
        if (arg != QLatin1String("full") && arg != QLatin1String("free"))
            return bad(QStringLiteral("ram full|free"));
        core.setRamFull(arg == QLatin1String("full"));
    } else if (order == QLatin1String("key")) {
        // The line pair is one hexadecimal byte and is queued for interactive idle polls.
        const std::optional<int> pair = number(arg, 16);
        if (!pair || *pair < 0 || *pair > 255)
            return bad(QStringLiteral("key HH"));
        core.keyEvent(static_cast<std::uint8_t>(*pair));
    } else if (order == QLatin1String("variables")) {
        core.setVariablesChanged();
    } else if (order == QLatin1String("busy")) {
        core.remoteBusy();
    } else if (order == QLatin1String("remote-hangup")) {
        core.remoteHangUp(nowMs);
    } else if (order == QLatin1String("autodial")) {
        core.autoDialCheck();
    } else if (order == QLatin1String("silence") || order == QLatin1String("pace")) {
        // silence and pace share one on/off parse; the same wrong argument gets the matching order
        // name in the error.
        const std::optional<bool> on = onOff(arg);
        if (!on)
            return bad(order + QStringLiteral(" on|off"));
        if (order == QLatin1String("silence"))
            wire.setSilent(*on);
        else
            wire.setPace(*on);
    } else if (order == QLatin1String("wait") || order == QLatin1String("error") ||
               order == QLatin1String("corrupt")) {
        const std::optional<int> count = number(arg);
        // When no command is given it stays -1, which leaves the effect unrestricted to one
        // command. A given command is hexadecimal and must lie between 0 and link::kMaxCommand. A
        // count of 0 passes the check.
        const std::optional<int> command = words.size() > 2 ? number(words[2], 16) : -1;
        if (!count || *count < 0 || !command || *command < -1 || *command > link::kMaxCommand)
            return bad(order + QStringLiteral(" N [COMMAND]"));
        if (order == QLatin1String("wait"))
            wire.answerWait(*count, *command);
        else if (order == QLatin1String("error"))
            wire.answerError(*count, *command);
        else
            wire.corruptNext(*count, *command);
    } else if (order == QLatin1String("drop") || order == QLatin1String("corrupt-rate")) {
        // Rates outside 0..1 are refused here, while main's startup options turn them into 0.
        const std::optional<double> r = rate(arg);
        if (!r)
            return bad(order + QStringLiteral(" RATE (0..1)"));
        if (order == QLatin1String("drop"))
            wire.setDropRate(*r);
        else
            wire.setCorruptRate(*r);
    } else if (order == QLatin1String("book")) {
        // Without arguments the book is listed. Empty numbers print as "-" so that the count and
        // the positions still line up, for example "OK 2 4951112233 89031234567".
        if (arg.isEmpty()) {
            QStringList numbers;
            for (const PhoneBookRecord& r : core.phoneBook())
                numbers << (r.number.isEmpty() ? QStringLiteral("-") : r.number);
            result.answer += QStringLiteral(" %1 ").arg(core.phoneBook().size()) +
                             numbers.join(QLatin1Char(' '));
        } else {
            // The name comes from the third word as hexadecimal display codes; fromHex skips
            // characters that are not hex digits, and a missing word gives an empty name.
            // addPhoneBookRecord runs the same check as a record written over the link.
            const QByteArray name = QByteArray::fromHex(words.value(2).toLatin1());
            if (!core.addPhoneBookRecord(arg, name))
                return bad(QStringLiteral("book NUMBER [HEXCODES]: the phone cannot store it"));
        }
    } else if (order == QLatin1String("frames")) {
        // Only "reset" is taken as an argument. With no frames counted, a plain "OK" is answered.
        if (arg == QLatin1String("reset"))
            core.resetFrames();
        else if (!arg.isEmpty())
            return bad(QStringLiteral("frames [reset]"));
        else if (const QString counts = core.framesText(); !counts.isEmpty())
            result.answer += QLatin1Char(' ') + counts;
    } else if (order == QLatin1String("state")) {
        result.answer += QLatin1Char(' ') + core.describe();
    } else if (order == QLatin1String("help")) {
        result.answer += QLatin1Char('\n') + controlHelp();
    } else if (order == QLatin1String("quit")) {
        // Only the flag is set here; main returns as soon as it sees it.
        result.quit = true;
    } else {
        return bad(QStringLiteral("unknown order ") + order + QStringLiteral(" (try help)"));
    }
    return result;
}

} // namespace telmira::phonesim
