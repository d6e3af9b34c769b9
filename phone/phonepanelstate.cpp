/*
 * Holds the phone panel's state and turns each panel action into a command record on the shared
 * link's queue. Each button method checks the link and builds a one-byte parameter from the
 * mirrored flags. ShowStatus1, ShowStatus0 and CommandReply carry the phone's status bytes and
 * reply items back into those flags, the volumes and the button looks. Volume changes from clicks
 * and from replies both end in volChange, which sets the bar count and the speaker flag.
 * ShowCaller sets the incoming-call key roles, and ShowStatus1 clears them once the call mark is
 * gone or the user is talking.
 */
#include "phone/phonepanelstate.h"

#include "base/linkvocabulary.h"
#include "link/linkshared.h"
#include "link/protocol.h"

#include <algorithm>

namespace telmira::phone {
namespace {

// Item codes that CommandReply picks out of a reply buffer; items with any other code are skipped.
constexpr int kItemVolume = 3;
constexpr int kItemTime = 9;
constexpr int kItemCount = 10;
constexpr int kItemRamFull = 31;

const QString kHintHangUp = QStringLiteral("Положить трубку|");
const QString kHintLineBusy = QStringLiteral("Линия занята|");
const QString kHintStopDialling = QStringLiteral("Прервать набор номера|");
const QString kHintResetLine = QStringLiteral("Сбросить линию|");

// The keys with a role of their own during an incoming call, and their hints.
struct Role {
    int key;
    const char* hint;
};
// No key is in both this table and kHighlightedKeys, and together they cover every key 0-11, so
// after incomingRoles each of the twelve keys has a skin other than Normal.
constexpr Role kIncomingRoles[] = {
    {0, "Отключить звук звонка|"},
    {1, "Включить звук звонка снова|"},
    {5, "Выдать приветственное сообщение. Включить автоответчик, если есть|"},
    {6, "Перезвоните позже!|"},
    {7, "Перезвоните завтра!|"},
    {8, "Перезвоните в +2 часов!|"},
    {9, "Номер не определен!|"},
};
constexpr int kHighlightedKeys[] = {2, 3, 4, kKeyStar, kKeyHash};

} // namespace

// The dial lambda checks the link again on every automatic attempt. speedDial_ and machine_ read
// services_, which is declared before them and so is already moved in when they are built.
PhonePanelState::PhonePanelState(PanelServices services)
    : services_(std::move(services)),
      speedDial_(
          [this](const QString& number) {
              return LinkUp() && services_.dial && services_.dial(number);
          },
          services_.numberFilter),
      machine_(services_.link) {
    hFree_.hint = QStringLiteral("Включить громкую связь|");
    sound_.hint = QStringLiteral("Включить прослушивание линии|");
    mute_.hint = QStringLiteral("Отключить микрофон|");
    reset_.hint = kHintResetLine;
    // bars_ is still 0 here, so the speaker only counts as on until the first volume arrives.
    speakerOn_ = LinkUp();
}

bool PhonePanelState::LinkUp() const {
    // A null link counts as down.
    return services_.link && services_.link->connected.load();
}

int PhonePanelState::FeatureLevel() const {
    // Without a link the level is 0, so every "at least 3" branch takes the older-phone path.
    return services_.link ? services_.link->featureLevel.load() : 0;
}

void PhonePanelState::queue(int name, int command, const QByteArray& parameters) {
    // Without a link the command is dropped and nothing reports it.
    if (services_.link)
        services_.link->AppendCommand({name, command, parameters});
}

void PhonePanelState::queueByte(int command, int parameter) {
    queue(link::kNamePhonePanel, command, QByteArray(1, static_cast<char>(parameter)));
}

AnsweringMachine::Line PhonePanelState::MachineLine() const {
    // The braces follow the field order of AnsweringMachine::Line: handset up, listening, then
    // selector 0.
    return {handsetUp_, listening_, selector0_};
}

// --- the keypad ---

PhonePanelState::KeyResult PhonePanelState::Key(int key) {
    KeyResult result;
    // "#" marks the display for clearing when the handset is down or the phone's status reports
    // hands-free, and it forgets the caller's record and photo.
    if (key == kKeyHash) {
        const bool handsFreeBit =
            services_.link && (services_.link->status1.load() & link::FL_HFREE);
        if (!handsetUp_ || handsFreeBit)
            displayReset_ = true;
        caller_.record = -1;
        photoShown_ = false;
    }
    const bool up = LinkUp();
    // During an incoming call a key with a role of its own (mute the ring, let the answering
    // machine take the call, ...) goes to the phone even with the handset down; the display
    // keeps the caller.
    if (up && incomingMark_ && key >= 0 && key < int(keys_.size()) &&
        keys_[key].skin != Skin::Normal) {
        queueByte(link::kPressKey, key);
        return result;
    }
    // A call counts as "in call" when the line is both taken and busy. The one exception is the
    // handset up with hands-free and listening all on.
    const bool inCall = up && lineTaken_ && lineBusy_ && !(handsetUp_ && handsFree_ && listening_);
    // A pending reset empties the display before this key is added, so the first digit after a
    // shown caller starts a new number.
    if (displayReset_ && !inCall && !handsetUp_ && !handsFree_) {
        clearCaller();
        display_.clear();
        displayReset_ = false;
        result.cleared = true;
    }
    const bool hadStar = display_.contains(QLatin1Char('*'));
    // Digits reach the display only outside a call, and only on an older phone or with the handset
    // down and hands-free off. For example, at level 3 with the handset up the key goes only to
    // the phone.
    if (!inCall && (FeatureLevel() < 3 || (!handsetUp_ && !handsFree_)) && key >= 0 &&
        key <= kKeyStar) {
        // At 31 characters the key beeps and adds nothing. A second "*" is ignored, and "#" (11)
        // never reaches the display.
        if (display_.size() >= kDisplayLimit)
            result.beep = true;
        else if (key == kKeyStar && !hadStar)
            display_ += QLatin1Char('*');
        else if (key < kKeyStar)
            display_ += QChar(u'0' + key);
    }
    // Backspace edits the display only; it is no key of the phone.
    if (up && key != kKeyBackspace) {
        // The timer is asked for when the display length equals the configured length, for example
        // on the seventh digit with a length of 7. A length of −1 never matches.
        result.lastDigitTimer = services_.autoDial && display_.size() == services_.autoDialLength;
        if (FeatureLevel() >= 3) {
            if (inCall || handsetUp_ || handsFree_)
                queueByte(link::kPressKey, key);
        } else if (handsFree_ && handsetUp_) {
            // Older phones get 128 plus the key, so digit 5 sends 133. The first "*" sends 0x8E
            // instead of 138; hadStar was read before the append.
            queueByte(link::kLineKey, key == kKeyStar && !hadStar ? 0x8E : 128 + key);
        }
    }
    if (key == kKeyBackspace && !display_.isEmpty()) {
        display_.chop(1);
        // Emptying the display by Backspace arms the reset, so the next key starts from a clean
        // caller state.
        if (display_.isEmpty())
            displayReset_ = true;
    }
    return result;
}

// --- the volume ---

void PhonePanelState::volChange(int level) {
    // Volumes start at −1 (unknown); such a value leaves the bars as they are. The bars show at
    // most 8.
    if (level < 0)
        return;
    bars_ = std::min(level, 8);
    speakerOn_ = level > 0;
}

void PhonePanelState::changeVolume(int tag, int delta) {
    if (!LinkUp())
        return;
    // The hands-free level is the target only while hands-free is on and the speaker picture is
    // shown.
    const bool handsFreeTarget = handsFree_ && !handsetShown_;
    // With the handset up and its picture shown, a click toggles loudness instead of setting a
    // level. The bars show 8 when loud and 4 when not.
    if (!handsFreeTarget && handsetUp_) {
        handsetLoud_ = !handsetLoud_;
        showHandsetBars();
        queueByte(link::kPanelSwitch, (handsetLoud_ ? 16 : 0) + (listening_ ? 8 : 0));
        return;
    }
    int& level = handsFreeTarget ? handsFreeVolume_ : handsetVolume_;
    int& remembered = handsFreeTarget ? handsFreeRemembered_ : handsetRemembered_;
    // A step from an unknown −1 starts at 0, so +1 gives 1. A speaker click (tag 0) at level 0
    // restores the remembered level, for example 5. Otherwise tag 0 sets 0, and the handset tag −1
    // clamps to 0.
    if (delta != 0)
        level = std::clamp(std::max(level, 0) + delta, 0, 8);
    else if (tag == 0 && level == 0 && remembered > 0)
        level = remembered;
    else
        level = std::clamp(tag, 0, 8);
    // The remembered level is the last non-zero one, which the speaker click brings back.
    if (level > 0)
        remembered = level;
    volChange(level);
    // The parameters are the selector character ('2' hands-free, '1' handset) followed by the
    // level byte.
    queue(link::kNamePhonePanel, link::kWriteVariable,
          QByteArray(1, handsFreeTarget ? '2' : '1') + QByteArray(1, static_cast<char>(level)));
}

void PhonePanelState::VolumeClick(int tag) {
    changeVolume(tag, 0);
}

void PhonePanelState::VolumeStep(int delta) {
    // Any delta becomes a single step, so a larger value never jumps several levels.
    changeVolume(0, delta < 0 ? -1 : 1);
}

void PhonePanelState::VolumeReply(const QByteArray& data) {
    if (data.size() < 2)
        return;
    // The byte is read unsigned, so values up to 255 are kept before the clamp to 8.
    const int value = static_cast<std::uint8_t>(data[1]);
    switch (data[0]) {
    case '0':
        // The selector 0 value is stored unclamped and is not a volume, but it still refreshes the
        // bars below.
        selector0_ = value;
        break;
    case '1':
        // A reply sets both the current and the remembered level, so a later speaker click
        // restores this value.
        handsetVolume_ = handsetRemembered_ = std::min(value, 8);
        break;
    case '2':
        handsFreeVolume_ = handsFreeRemembered_ = std::min(value, 8);
        break;
    default:
        return;
    }
    if (handsetShown_)
        showHandsetBars();
    else
        volChange(handsFree_ ? handsFreeVolume_ : handsetVolume_);
}

// --- line switches ---

void PhonePanelState::MuteButton() {
    if (!LinkUp())
        return;
    // The switch byte is rebuilt from the current flags. It carries 32 exactly when the microphone
    // is now on, and 4 when listenOff_ is false.
    queueByte(link::kPanelSwitch, (listening_ ? 8 : 0) + (handsetLoud_ ? 16 : 0) +
                                      (listenOff_ ? 0 : 4) + (microphoneOff_ ? 0 : 32));
}

void PhonePanelState::SoundButton() {
    if (!LinkUp())
        return;
    const int common = (handsetLoud_ ? 16 : 0) + (microphoneOff_ ? 32 : 0);
    // Listening off sends the byte without the 8 and 4 bits. Listening on adds 12, that is both of
    // them. listenOff_ records which byte was sent, for MuteButton.
    if (listening_) {
        queueByte(link::kPanelSwitch, common);
        listenOff_ = true;
    } else {
        queueByte(link::kPanelSwitch, common + 12);
        listenOff_ = false;
    }
}

void PhonePanelState::HFreeButton() {
    if (!LinkUp())
        return;
    // With hands-free on the low bits are 1, otherwise 3. When switching on, the microphone bit is
    // kept only while the line is neither taken nor busy.
    if (handsFree_)
        queueByte(link::kPanelSwitch, (listening_ ? 8 : 0) + 1 + (microphoneOff_ ? 32 : 0));
    else
        queueByte(link::kPanelSwitch, (listening_ ? 8 : 0) + 3 +
                                          (microphoneOff_ && !lineTaken_ && !lineBusy_ ? 32 : 0));
}

void PhonePanelState::CallerWindowHandsFree() {
    if (!LinkUp())
        return;
    // This sends the same byte as HFreeButton does when hands-free is off.
    queueByte(link::kPanelSwitch,
              3 + (listening_ ? 8 : 0) + (microphoneOff_ && !lineTaken_ && !lineBusy_ ? 32 : 0));
}

void PhonePanelState::CallerWindowListening() {
    if (!LinkUp())
        return;
    queueByte(link::kPanelSwitch, 12 + (handsetLoud_ ? 16 : 0) + (microphoneOff_ ? 32 : 0));
    listenOff_ = false;
}

void PhonePanelState::HangOn() {
    // Automatic dialling is stopped first so it cannot dial again after the stop command, which
    // goes out with an empty parameter.
    if (!LinkUp() || !(lineTaken_ || lineBusy_))
        return;
    speedDial_.StopRunning();
    queue(link::kNameNoAddressee, link::kStop);
}

void PhonePanelState::ResetLine() {
    if (!LinkUp())
        return;
    // link is non-null here because LinkUp returned true.
    const bool handsFreeBit = services_.link->status1.load() & link::FL_HFREE;
    if (!handsetUp_ && !handsFreeBit)
        return;
    // The display is cleared on the next key, as after a call.
    displayReset_ = true;
    queueByte(link::kLineKey, 0x05);
}

void PhonePanelState::Redial() {
    // With a speed-dial list present, Redial starts automatic dialling and never dials the
    // display.
    if (speedDial_.TempList() || speedDial_.NamedList()) {
        if (LinkUp())
            speedDial_.Start();
        return;
    }
    speedDial_.StopRunning();
    const auto filter = [this](const QString& text) {
        return services_.numberFilter ? services_.numberFilter(text) : text;
    };
    // The caller's number line is used only while the reset is still pending, that is while the
    // caller is shown. Once digits were typed the reset is off, so the display is dialled.
    QString number = filter(caller_.numberLine);
    if (!displayReset_ || number.trimmed().isEmpty())
        number = filter(display_);
    if (LinkUp() && services_.dial && !number.trimmed().isEmpty())
        services_.dial(number);
}

void PhonePanelState::DialSpeedEntry(int index) {
    // The index must lie in 0 to SpeedDial::kEntries−1, and a dial service must exist.
    if (!LinkUp() || index < 0 || index >= SpeedDial::kEntries || !services_.dial)
        return;
    const QString number = speedDial_.Dialable(index);
    if (!number.trimmed().isEmpty())
        services_.dial(number);
}

// --- the phone ---

void PhonePanelState::ReadVolumes() {
    if (!LinkUp())
        return;
    // The reads are queued in the order '1', '2', '0'.
    for (const char selector : {'1', '2', '0'})
        queue(link::kNamePhonePanel, link::kReadVolume, QByteArray(1, selector));
}

void PhonePanelState::UpdateVars() {
    if (!LinkUp())
        return;
    ReadVolumes();
    // Settings are read for whichever settings tool is open; the phone tool wins when it is.
    if (services_.phoneSettingsOpen && services_.phoneSettingsOpen())
        queue(link::kNamePhoneSettingsTool, link::kReadSettings);
    else
        queue(link::kNameAutoSettingsTool, link::kReadSettings);
}

void PhonePanelState::endOfAttempt() {
    // An attempt ends only while automatic dialling runs.
    if (!speedDial_.Running())
        return;
    speedDial_.EndOfAttempt();
}

void PhonePanelState::ShowStatus1(std::uint8_t s) {
    const bool tube = s & link::FL_TUBE, hfree = s & link::FL_HFREE, sound = s & link::FL_SOUND;
    const bool taken = s & link::FL_560, mute = s & link::FL_MUTE, busy = s & link::FL_LINESTATE;

    // The handset going down, or up with hands-free on, shows the speaker and its volume. Going
    // down without hands-free also ends a dial attempt. Going up alone shows the handset bars and
    // arms the display reset.
    if (tube != handsetUp_) {
        handsetUp_ = tube;
        if (!tube || hfree) {
            handsetShown_ = false;
            volChange(hfree ? handsFreeVolume_ : handsetVolume_);
            if (!hfree)
                endOfAttempt();
        } else {
            displayReset_ = true;
            handsetShown_ = true;
            showHandsetBars();
        }
    }
    // Hands-free switching off with the handset up keeps the handset bars. With the handset down
    // it shows the handset volume and ends a dial attempt.
    if (hfree != handsFree_) {
        handsFree_ = hfree;
        if (hfree) {
            displayReset_ = true;
            hFree_ = {Skin::Highlighted, QStringLiteral("Выключить громкую связь|")};
            if (!handsetShown_)
                volChange(handsFreeVolume_);
        } else {
            hFree_ = {Skin::Normal, QStringLiteral("Включить громкую связь|")};
            if (handsetUp_)
                showHandsetBars();
            else {
                volChange(handsetVolume_);
                endOfAttempt();
            }
        }
    }
    if (sound != listening_) {
        listening_ = sound;
        sound_ =
            sound ? ButtonLook{Skin::Highlighted, QStringLiteral("Выключить прослушивание линии|")}
                  : ButtonLook{Skin::Normal, QStringLiteral("Включить прослушивание линии|")};
    }
    if (mute != microphoneOff_) {
        microphoneOff_ = mute;
        // The "switch microphone on" look is shown only while the microphone is off and the line
        // is not taken.
        mute_ = !mute || taken
                    ? ButtonLook{Skin::Normal, QStringLiteral("Отключить микрофон|")}
                    : ButtonLook{Skin::Highlighted, QStringLiteral("Включить микрофон|")};
    }
    if (taken != lineTaken_ || busy != lineBusy_) {
        lineTaken_ = taken;
        lineBusy_ = busy;
        // The mark ends with the call: a ringing line (busy, not taken) keeps it, whichever of
        // the number and the status the phone reported first.
        if (!taken && !busy)
            incomingMark_ = false;
        const bool talking = handsFree_ || handsetUp_;
        if (taken) {
            hangOn_ = {Skin::Additional, talking ? hangOn_.hint : kHintHangUp};
        } else if (busy) {
            hangOn_ = {Skin::Highlighted, talking ? hangOn_.hint : kHintLineBusy};
        } else {
            hangOn_ = {Skin::Normal, QString()};
            // On an idle line, a finished or unstarted speed-dial entry resets its done flag;
            // otherwise the entry's colour is restored.
            if (speedDial_.Position() == 0 || speedDial_.EntryDone())
                speedDial_.SetEntryDone(false);
            else
                speedDial_.RestoreColour();
            // With microphoneOff_ set, MuteButton sends the switch byte without the 32 bit.
            if (microphoneOff_)
                MuteButton();
        }
    }
    // On newer phones the incoming roles go once the call mark is gone or the user is talking.
    if (FeatureLevel() > 2 && (!incomingMark_ || handsFree_ || handsetUp_))
        clearRoles();
    if (handsFree_ || handsetUp_)
        hangOn_.hint = kHintStopDialling;
}

void PhonePanelState::ShowStatus0(std::uint8_t previous, std::uint8_t current) {
    if (!LinkUp())
        return;
    // Only the handset-loud bit is mirrored here; both status bytes go on to the answering
    // machine.
    const bool loud = current & link::FL_TUBEVOL;
    if (loud != handsetLoud_) {
        handsetLoud_ = loud;
        showHandsetBars();
    }
    machine_.Status0Changed(previous, current);
}

bool PhonePanelState::CommandReply(const QByteArray& buffer) {
    // One buffer can carry several items. RAM full is reported after all of them are handled.
    bool ramFull = false;
    for (const link::Item& item : link::bufferItems(buffer)) {
        switch (item.code) {
        case kItemVolume:
            VolumeReply(item.data);
            break;
        case kItemTime:
            machine_.TimeReply(item.data);
            break;
        case kItemCount:
            machine_.CountReply(item.data);
            break;
        case kItemRamFull:
            ramFull = true;
            break;
        default:
            break;
        }
    }
    return ramFull;
}

void PhonePanelState::clearRoles() {
    for (ButtonLook& key : keys_)
        key = {};
    mode_ = {};
    reset_ = {Skin::Normal, kHintResetLine};
}

void PhonePanelState::incomingRoles() {
    for (int key : kHighlightedKeys)
        keys_[key] = {Skin::Highlighted, QString()};
    for (const Role& role : kIncomingRoles)
        keys_[role.key] = {Skin::Highlighted, QString::fromUtf8(role.hint)};
    mode_ = {Skin::Highlighted, QStringLiteral("Переключить в Руский АОН и выдать запрос|")};
    reset_ = {Skin::Highlighted, QString()};
}

void PhonePanelState::clearCaller() {
    caller_ = {};
    photoShown_ = false;
}

void PhonePanelState::ShowCaller(const CallerDisplay& caller, bool incoming) {
    caller_ = caller;
    // The display takes at most 31 characters of the caller's number.
    display_ = caller.number.left(kDisplayLimit);
    photoShown_ = !caller.photo.isEmpty();
    const bool talking = handsetUp_ || handsFree_;
    // On an older phone while talking, the reset stays off, so digits typed then append to the
    // caller's number.
    displayReset_ = !talking || FeatureLevel() > 2;
    if (incoming) {
        incomingMark_ = true;
        // Roles are set only on newer phones with nobody talking; the mark is set in either case.
        if (FeatureLevel() > 2 && !talking)
            incomingRoles();
    }
}

void PhonePanelState::LinkChanged(bool up) {
    // The speaker shows on only with the link up and at least one bar.
    speakerOn_ = up && bars_ > 0;
    if (up) {
        ReadVolumes();
        // The answering machine starts only when the phone reports one.
        if (services_.link && services_.link->answeringMachine.load())
            machine_.LinkUp();
    }
}

} // namespace telmira::phone
