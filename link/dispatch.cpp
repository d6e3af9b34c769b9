/*
 * Routes each reply from the phone to the window or tool it is addressed to, and handles the
 * unaddressed event replies: numbers, alarms and status bytes. Dispatch takes the addressee name
 * and command from the last two bytes, strips the trailer, and hands the buffer to an addressee
 * obtained from DispatchHost. The status handling queues further commands through LinkShared and
 * keeps the previous status0 and the last dialled number between calls. Free functions build dial
 * strings and commands and the link-state texts. By default, DispatchHost's openTool, phonePanel
 * and archiveHandler give no addressee.
 */
#include "link/dispatch.h"

#include "frame/records.h"
#include "link/catalogue.h"
#include "link/numbercodes.h"

namespace telmira::link {
namespace {
constexpr int kFlagsWhileAnsweringMachineBusy = 32792; // FL_BUSY, FL_AUTO, FL_AUTO_RECORD

// Whether a buffer holds an item of the alarm list window: alarms, service-area cells, full RAM.
bool forAlarmEditor(const QByteArray& buffer) {
    for (const Item& item : bufferItems(buffer))
        if (item.code == 24 || item.code == 27 || item.code == 31)
            return true;
    return false;
}
} // namespace

DispatchHost::~DispatchHost() = default;
NumberBroadcaster::~NumberBroadcaster() = default;

ReplyAddressee* DispatchHost::openTool(int) {
    return nullptr;
}
ReplyAddressee* DispatchHost::phonePanel() {
    return nullptr;
}
ReplyAddressee* DispatchHost::archiveHandler() {
    return nullptr;
}

ReplyDispatcher::ReplyDispatcher(LinkShared& link, DispatchHost& host,
                                 NumberBroadcaster* broadcaster)
    : link_(link), host_(host), broadcaster_(broadcaster) {}

bool ReplyDispatcher::queue(int name, int command, const QByteArray& parameters, int flags,
                            int skip) {
    return link_.AppendCommand(CommandRecord{name, command, parameters, flags, skip});
}

void ReplyDispatcher::Dispatch(const QByteArray& received) {
    // A reply of one byte or none has no name and command.
    if (received.size() <= 1)
        return;
    QByteArray buffer = received;
    int name = static_cast<std::uint8_t>(buffer.back());
    const int command = static_cast<std::uint8_t>(buffer.at(buffer.size() - 2));
    // Every reply except the phone book tool's loses its last three bytes, the last two being
    // command and name; for example [a, b, x, cmd, name] leaves [a, b]. A buffer starting with the
    // phone-book item then goes to the phone book tool whatever its name byte said.
    if (name != kNamePhoneBookTool)
        buffer.chop(std::min<qsizetype>(3, buffer.size()));
    if (!buffer.isEmpty() && static_cast<std::uint8_t>(buffer.front()) == kItemPhoneBook)
        name = kNamePhoneBookTool;

    // Replies to the phone panel or the phone settings tool that carry an alarm-list item go only
    // to an open alarm editor, and the switch is skipped.
    if (name == kNamePhonePanel || name == kNamePhoneSettingsTool) {
        ReplyAddressee* editor = host_.alarmEditor();
        if (editor && forAlarmEditor(buffer)) {
            editor->CommandReply(buffer);
            return;
        }
    }
    switch (name) {
    case kNameDayChange:
        host_.dayChanged();
        break;
    case kNameNoAddressee:
        handleEvents(buffer);
        break;
    case kNamePhonePanel:
        if (ReplyAddressee* panel = host_.phonePanel())
            panel->CommandReply(buffer);
        // A settings read answered to the phone panel is also passed to the phone settings and
        // auto settings tools when they are open.
        if (command == kReadSettings) {
            for (int tool : {kNamePhoneSettingsTool, kNameAutoSettingsTool})
                if (ReplyAddressee* addressee = host_.openTool(tool))
                    addressee->CommandReply(buffer);
        }
        break;
    case kNameArchives:
        if (buffer.isEmpty())
            break;
        // With feature level 0, each archive read reply queues another read with parameter byte 1,
        // but only while neither answering-machine flag in status0 nor FL_BUSY in status1 is set.
        if (link_.featureLevel.load() == 0 && command == kReadArchive &&
            (link_.status0.load() & (FL_AUTO | FL_AUTO_RECORD)) == 0 &&
            (link_.status1.load() & FL_BUSY) == 0)
            queue(kNameArchives, kReadArchive, QByteArray(1, '\x01'));
        if (ReplyAddressee* archive = host_.archiveHandler())
            archive->CommandReply(buffer);
        break;
    default:
        if (ReplyAddressee* tool = host_.openTool(name)) {
            // The active layout matrix is cleared before the tool receives a new key matrix read.
            if (name == kNameLayoutTool && command == kReadKeyMatrix)
                host_.clearActiveLayoutMatrix();
            tool->CommandReply(buffer);
        }
        break;
    }
}

// Only the first item of an event buffer decides what happens.
void ReplyDispatcher::handleEvents(const QByteArray& buffer) {
    const ItemList items = bufferItems(buffer);
    if (items.isEmpty())
        return;
    const Item& item = items.first();
    switch (item.code) {
    case kItemAutoDialCheck:
        host_.checkAutoDialList();
        break;
    case kItemAlarm:
        host_.openAlarmForm(buffer);
        break;
    case kItemDialled:
    case kItemIncoming:
        handleNumber(item);
        break;
    case kItemStatus1:
        // showStatus1 receives the first data byte with its top bit flipped.
        if (!item.data.isEmpty())
            host_.showStatus1(static_cast<std::uint8_t>(item.data[0] ^ 0x80));
        break;
    case kItemStatus0:
        // Status0 events are ignored while the link is not marked connected.
        if (!item.data.isEmpty() && link_.connected.load())
            handleStatus0(static_cast<std::uint8_t>(item.data[0]));
        break;
    default:
        break;
    }
}

void ReplyDispatcher::handleNumber(const Item& item) {
    const QString number = decodeEventNumber(item.data);
    const bool dialled = item.code == kItemDialled;
    // A dialled number equal to the previous one is dropped unless status1 shows the handset,
    // hands-free or FL_560 flag, so a repeated report outside a call is broadcast and shown once;
    // incoming numbers always pass.
    if (dialled) {
        const bool inCall = (link_.status1.load() & (FL_TUBE | FL_HFREE | FL_560)) != 0;
        if (number == lastDialled_ && !inCall)
            return;
        lastDialled_ = number;
    }
    // Without a broadcaster, the number is only shown.
    if (broadcaster_)
        broadcaster_->broadcast(number, dialled);
    host_.showNumber(NumberEvent{number, dialled});
}

void ReplyDispatcher::handleStatus0(std::uint8_t status0) {
    const std::uint8_t status1 = link_.status1.load();
    const bool clockSetting = link_.clockSettingRunning.load();
    const bool machineBusy = (status0 & (FL_AUTO | FL_AUTO_RECORD)) != 0;
    const bool phoneBusy = (status1 & FL_BUSY) != 0;
    // f becomes the parameter byte of the archive read below: 2 when a feature level is set, else
    // 0.
    const int f = link_.featureLevel.load() != 0 ? 2 : 0;

    // New archive records.
    if (!machineBusy && !phoneBusy && (status0 & FL_ARCHIVE) && !clockSetting)
        queue(kNameArchives, kReadNewArchive);

    // Variables changed in the phone.
    if ((status0 & FL_VARIABLES) && !clockSetting)
        host_.rereadVariables();

    // Answering machine refresh.
    if (link_.answeringMachine.load() &&
        (link_.answeringMachineRefresh.load() || (status0 & FL_AUTO_CHANGE)) && !clockSetting &&
        !phoneBusy && !machineBusy) {
        // The refresh request is cleared first, so the next status0 repeats this block only if
        // FL_AUTO_CHANGE is set or a refresh is requested again.
        link_.answeringMachineRefresh = false;
        ReplyAddressee* panel = host_.phonePanel();
        // Message selection and length are queued only when the host starts a summary; the service
        // command needs only an open panel.
        if (panel && host_.beginAnsweringMachineSummary()) {
            queue(kNamePhonePanel, kSelectMessage, QByteArray(1, '\x0A'),
                  kFlagsWhileAnsweringMachineBusy, 1);
            queue(kNamePhonePanel, kReportMessageLength);
        }
        if (panel)
            queue(kNamePhonePanel, kAnsweringMachineService, QByteArray(1, '\x0A'));
        host_.clearAnsweringMachineList();
        queue(kNameArchives, kReadArchive, QByteArray(1, static_cast<char>(f)));
    }

    if (host_.phonePanel())
        host_.showStatus0(previousStatus0_, status0);
    // FL_DOT going from set to clear clears the new-call marks.
    if ((previousStatus0_ & FL_DOT) && !(status0 & FL_DOT))
        host_.clearNewCallMarks();
    // Saved last, so showStatus0 and the FL_DOT test see the earlier byte.
    previousStatus0_ = status0;
}

// Builds the digits to dial. With home country "7" and city "495", long-distance prefix "8", and a
// split giving country "", city "812", local "1234567" and extension "12", the result is
// "88121234567t12". A leading '*' adds a leading "t". Without a splitter the whole text is local
// and is dialled as it is.
QString DialString(const QString& number, const DialSettings& settings,
                   const NumberSplitter& split) {
    QString text = number.trimmed();
    const bool star = text.startsWith(QLatin1Char('*'));
    if (star)
        text.remove(0, 1);
    const NumberParts parts = split ? split(text) : NumberParts{{}, {}, text, {}};
    const QString country = parts.country.trimmed();
    const QString city = parts.city.trimmed();
    const bool home = (country.isEmpty() && city.isEmpty()) ||
                      (country == settings.homeCountry && city == settings.homeCity);
    QString prefix;
    if (!home) {
        // A number without a country is one of the home country.
        if (!country.isEmpty() && country != settings.homeCountry)
            prefix = settings.internationalPrefix + country;
        else
            prefix = settings.longDistancePrefix;
        prefix += city;
    }
    QString dial = (star ? QStringLiteral("t") : QString()) + prefix + parts.local;
    if (!parts.extension.isEmpty())
        dial += QStringLiteral("t") + parts.extension;
    return dial;
}

bool DialNumber(LinkShared& link, const QString& number, int name, const DialSettings& settings,
                const NumberSplitter& split) {
    // Returns false, queuing nothing, when the link is down or the number is blank.
    if (!link.connected.load() || number.trimmed().isEmpty())
        return false;
    const QString dial = DialString(number, settings, split);
    // The write block starts with kWriteDial followed by the dial codes; flags -1 and skip 0 are
    // the record defaults.
    QByteArray parameters(1, static_cast<char>(kWriteDial));
    parameters += numberCodes(dial);
    return link.AppendCommand(CommandRecord{name, kWriteBlock, parameters, -1, 0});
}

// Ends with "|", which TestConnectLinkText leaves off; that text also adds a space after the line
// break.
QString LinkStateHint(bool connected, const QString& phoneName, const QString& portName) {
    if (!connected)
        return QStringLiteral("Связь с телефоном отсутствует|");
    return QStringLiteral("Связь с телефоном ") + phoneName + QStringLiteral("\r\n") +
           QStringLiteral("установлена через ") + portName + QStringLiteral("|");
}

QString TestConnectLinkText(bool connected, const QString& phoneName, const QString& portName) {
    if (!connected)
        return QStringLiteral("Связь с телефоном отсутствует");
    return QStringLiteral("Связь с телефоном ") + phoneName + QStringLiteral("\r\n") +
           QStringLiteral(" установлена через ") + portName;
}

// Asks LookupField for the Name of the definition whose Code equals the model number, passing an
// empty string as the fallback.
QString PhoneNameForModel(const QStringList& projectDefs, int modelCode) {
    return LookupField(projectDefs, QStringLiteral("Code"), QString::number(modelCode), QString(),
                       QStringLiteral("Name"));
}

} // namespace telmira::link
