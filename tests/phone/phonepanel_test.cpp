/*
 * Tests the phone panel's state on its own, against a link whose queue is read back as command
 * records, with status words fed in by hand. Panel builds a connected link and a panel whose dial
 * service only logs numbers, whose number filter keeps digits and star, and which auto-dials at
 * four characters; status1 plays the phone's status reports. Each test drains the queue with take
 * before the action it checks, so only that action's records are compared. The checks cover keypad
 * editing, the records each button queues for a given status word, volume, button looks, the
 * caller display and the speed-dial list.
 */
#include "phone/phonepanelstate.h"
#include "tests/phone/phonetestlink.h"

#include <gtest/gtest.h>

#include <functional>

namespace telmira::phone {
namespace {

using test::bytes;
using test::rec;
using test::take;
using Records = std::vector<link::CommandRecord>;

// Status 1 bits under the names the tests give them; a status word is any combination of them
// joined with |.
constexpr std::uint8_t kTube = 0x01, kHFree = 0x04, kSound = 0x08, k560 = 0x10, kMute = 0x20,
                       kLineState = 0x40;

struct Panel {
    // Level 3 and connected by default; passing up as false leaves the link down, so nothing may
    // be queued.
    explicit Panel(int level = 3, bool up = true) {
        if (up)
            test::connect(link, level);
        PanelServices services;
        services.link = &link;
        // The dial service records the number and reports success without touching the link, so
        // dials show up in dialled and never in the queue.
        services.dial = [this](const QString& number) {
            dialled << number;
            return true;
        };
        services.numberFilter = test::digitsAndStar;
        // With autoDial on and a length of 4, a display that reaches four characters asks for the
        // last-digit timer, as the keypad test checks.
        services.autoDial = true;
        services.autoDialLength = 4;
        state = std::make_unique<PhonePanelState>(services);
    }
    // A status word as the phone reports it: the link keeps it and the panel is told.
    void status1(std::uint8_t s) {
        // The link gets the word first, so it already holds it when ShowStatus1 runs.
        link.status1 = s;
        state->ShowStatus1(s);
    }
    link::LinkShared link;
    QStringList dialled;
    std::unique_ptr<PhonePanelState> state;
};

TEST(PhonePanelKeypad, ComposesTheDisplayWithOneStarAndALimit) {
    Panel panel;
    PhonePanelState& s = *panel.state;
    // Backspace on an empty display leaves it empty.
    s.Key(kKeyBackspace); // nothing to remove
    EXPECT_EQ(s.Display(), QString());
    s.Key(4);
    s.Key(kKeyStar);
    s.Key(9);
    // A second star is ignored, so the display keeps just one.
    s.Key(kKeyStar);
    EXPECT_EQ(s.Display(), QStringLiteral("4*9"));
    // This press makes "4*95", four characters, and that returns the timer request.
    EXPECT_TRUE(s.Key(5).lastDigitTimer) << "Common.AutoDialLength is 4";
    s.Key(kKeyBackspace);
    EXPECT_EQ(s.Display(), QStringLiteral("4*9"));
    // Forty more ones fill the display up to kDisplayLimit, and the next key is refused with a
    // beep.
    for (int i = 0; i < 40; ++i)
        s.Key(1);
    EXPECT_EQ(s.Display().size(), kDisplayLimit);
    EXPECT_TRUE(s.Key(2).beep);
    // Idle handset: the keypad only edits the display.
    EXPECT_TRUE(take(panel.link).empty());
}

// The same keys reach the phone in different records depending on feature level. At level 3 with
// hands-free, name 9, command 57 carries the key number, with hash as 11. At level 2 with handset
// and hands-free, command 20 carries one byte per key, and the two star presses give different
// bytes.
TEST(PhonePanelKeypad, SendsKeysToThePhoneByFeatureLevel) {
    {
        Panel panel(3);
        panel.status1(kHFree);
        // Drops whatever the status report queued, so only the key records are compared.
        take(panel.link);
        panel.state->Key(7);
        panel.state->Key(kKeyHash);
        EXPECT_EQ(take(panel.link), (Records{rec(9, 57, bytes({7})), rec(9, 57, bytes({11}))}));
    }
    {
        Panel panel(2);
        panel.status1(kHFree | kTube);
        take(panel.link);
        panel.state->Key(3);
        panel.state->Key(kKeyStar);
        panel.state->Key(kKeyStar);
        EXPECT_EQ(take(panel.link), (Records{rec(9, 20, bytes({0x83})), rec(9, 20, bytes({0x8E})),
                                             rec(9, 20, bytes({0x8A}))}));
    }
    {
        // With the link down, the keypad still edits the display.
        Panel panel(3, false);
        panel.state->Key(1);
        EXPECT_EQ(panel.state->Display(), QStringLiteral("1")) << "edits without the link";
        EXPECT_TRUE(take(panel.link).empty());
    }
}

TEST(PhonePanelCommands, LineSwitchesSendTheirBytes) {
    // Each case gives the status word set before the action and the records the action must queue,
    // in order; an empty list means nothing may be sent.
    struct Case {
        const char* what;
        std::uint8_t status1;
        std::function<void(PhonePanelState&)> action;
        Records expected;
    };
    const std::vector<Case> cases = {
        {"mute with the microphone on",
         0,
         [](auto& s) { s.MuteButton(); },
         {rec(9, 25, bytes({32}))}},
        {"mute while listening, microphone off",
         kSound | kMute,
         [](auto& s) { s.MuteButton(); },
         {rec(9, 25, bytes({8}))}},
        {"listening on", 0, [](auto& s) { s.SoundButton(); }, {rec(9, 25, bytes({12}))}},
        {"listening off, microphone off",
         kSound | kMute,
         [](auto& s) { s.SoundButton(); },
         {rec(9, 25, bytes({32}))}},
        {"hands-free on", 0, [](auto& s) { s.HFreeButton(); }, {rec(9, 25, bytes({3}))}},
        {"hands-free on, microphone off",
         kMute,
         [](auto& s) { s.HFreeButton(); },
         {rec(9, 25, bytes({35}))}},
        {"hands-free on, microphone off, line taken",
         kMute | k560,
         [](auto& s) { s.HFreeButton(); },
         {rec(9, 25, bytes({3}))}},
        {"hands-free off while listening",
         kHFree | kSound,
         [](auto& s) { s.HFreeButton(); },
         {rec(9, 25, bytes({9}))}},
        {"hang up with the line taken", k560, [](auto& s) { s.HangOn(); }, {rec(8, 3)}},
        {"hang up on an idle line", 0, [](auto& s) { s.HangOn(); }, {}},
        {"line reset with the handset up",
         kTube,
         [](auto& s) { s.ResetLine(); },
         {rec(9, 20, bytes({5}))}},
        {"line reset with the handset down", 0, [](auto& s) { s.ResetLine(); }, {}},
        {"caller window hands-free while listening",
         kSound,
         [](auto& s) { s.CallerWindowHandsFree(); },
         {rec(9, 25, bytes({11}))}},
        {"caller window listening",
         kMute,
         [](auto& s) { s.CallerWindowListening(); },
         {rec(9, 25, bytes({44}))}},
        {"variables",
         0,
         [](auto& s) { s.UpdateVars(); },
         {rec(9, 24, "1"), rec(9, 24, "2"), rec(9, 24, "0"), rec(10, 4)}},
    };
    for (const Case& c : cases) {
        // A fresh panel for each case keeps one case's state out of the next.
        Panel panel;
        panel.status1(c.status1);
        // Status reports can queue records of their own, such as the microphone re-enable on an
        // idle muted line, so they are drained first.
        take(panel.link);
        c.action(*panel.state);
        EXPECT_EQ(take(panel.link), c.expected) << c.what;
    }
    // Buttons and variable reads with the link down.
    Panel down(3, false);
    down.state->HFreeButton();
    down.state->UpdateVars();
    EXPECT_TRUE(take(down.link).empty()) << "nothing is sent while the link is down";
}

// Volume on selector '1' is read from a reply and then set by clicks and steps. Each change queues
// name 9, command 49 with the selector and the level.
TEST(PhonePanelVolume, ClicksStepsAndTheSpeakersRestore) {
    Panel panel;
    PhonePanelState& s = *panel.state;
    // This reply gives selector '1' the level 5, the same selector byte the records below carry.
    s.CommandReply(bytes({3, 2, '1', 5}));
    EXPECT_EQ(s.Bars(), 5);
    // A click at 0 switches the speaker off and sends level 0.
    s.VolumeClick(0);
    EXPECT_EQ(s.Bars(), 0);
    EXPECT_FALSE(s.SpeakerOn());
    s.VolumeClick(0);
    EXPECT_EQ(s.Bars(), 5) << "a click at 0 restores the last level";
    // Steps go from 5 to 6, 7 and 8, then stay at 8; the capped step still sends a record with 8.
    s.VolumeStep(+1);
    s.VolumeStep(+1);
    s.VolumeStep(+1);
    s.VolumeStep(+1);
    EXPECT_EQ(s.Bars(), 8);
    EXPECT_EQ(take(panel.link),
              (Records{rec(9, 49, bytes({'1', 0})), rec(9, 49, bytes({'1', 5})),
                       rec(9, 49, bytes({'1', 6})), rec(9, 49, bytes({'1', 7})),
                       rec(9, 49, bytes({'1', 8})), rec(9, 49, bytes({'1', 8}))}));
    // Hands-free: its own selector; handset up: the loudness switch.
    s.CommandReply(bytes({3, 2, '2', 3}));
    panel.status1(kHFree);
    EXPECT_EQ(s.Bars(), 3);
    s.VolumeClick(6);
    // With the handset up, the click sends no level record. It queues name 9, command 25 with 16
    // and shows 8 bars.
    panel.status1(kTube);
    EXPECT_TRUE(s.HandsetShown());
    s.VolumeClick(2);
    EXPECT_EQ(s.Bars(), 8);
    EXPECT_EQ(take(panel.link), (Records{rec(9, 49, bytes({'2', 6})), rec(9, 25, bytes({16}))}));
    // A status 0 report of zero then sets the bars to 4, over the 8 the click showed.
    s.ShowStatus0(0, 0);
    EXPECT_EQ(s.Bars(), 4) << "the phone's FL_TUBEVOL wins";
}

TEST(PhonePanelStatus, MirrorsStatus1InTheButtons) {
    Panel panel;
    PhonePanelState& s = *panel.state;
    // k560 alone gives the additional skin and the put-the-handset-down hint; kLineState alone
    // gives the highlighted skin and the line-busy hint.
    panel.status1(k560);
    EXPECT_EQ(s.HangOnLook().skin, Skin::Additional);
    EXPECT_EQ(s.HangOnLook().hint, QStringLiteral("Положить трубку|"));
    panel.status1(kLineState);
    EXPECT_EQ(s.HangOnLook().skin, Skin::Highlighted);
    EXPECT_EQ(s.HangOnLook().hint, QStringLiteral("Линия занята|"));
    // With k560 among several bits, the hang-on hint becomes the interrupt-dialling one and mute
    // stays normal.
    panel.status1(kHFree | kSound | kMute | k560);
    EXPECT_EQ(s.HFreeLook().skin, Skin::Highlighted);
    EXPECT_EQ(s.SoundLook().hint, QStringLiteral("Выключить прослушивание линии|"));
    EXPECT_EQ(s.MuteLook().skin, Skin::Normal) << "the line is taken";
    EXPECT_EQ(s.HangOnLook().hint, QStringLiteral("Прервать набор номера|"));
    take(panel.link);
    // The line goes idle with the microphone off: the panel switches it back on.
    panel.status1(kMute);
    EXPECT_EQ(s.HangOnLook().skin, Skin::Normal);
    EXPECT_EQ(take(panel.link), (Records{rec(9, 25, bytes({0}))}));
}

TEST(PhonePanelCaller, IncomingCallShowsTheCallerAndTheKeysRoles) {
    Panel panel;
    PhonePanelState& s = *panel.state;
    CallerDisplay caller;
    caller.number = QStringLiteral("(495) 123-45-67");
    caller.name = QStringLiteral("Иванов Пётр");
    caller.numberLine = QStringLiteral("+7 (495) 123-45-67");
    caller.record = 12;
    // An incoming caller fills the display with its number and gives key 0, the star key and the
    // reset button their ring-time roles.
    s.ShowCaller(caller, true);
    EXPECT_EQ(s.Display(), caller.number);
    EXPECT_EQ(s.Caller().name, caller.name);
    EXPECT_EQ(s.KeyLook(0).hint, QStringLiteral("Отключить звук звонка|"));
    EXPECT_EQ(s.KeyLook(kKeyStar).skin, Skin::Highlighted);
    EXPECT_EQ(s.ResetLook().skin, Skin::Highlighted);
    // The phone reports the ringing line after the number: the roles stay, and a key with a
    // role goes to the phone with the handset down.
    panel.status1(kLineState);
    EXPECT_EQ(s.KeyLook(0).skin, Skin::Highlighted);
    take(panel.link);
    // Key 0 goes to the phone as key 0 under command 57 and leaves the caller's number on the
    // display.
    s.Key(0);
    EXPECT_EQ(take(panel.link), (Records{rec(9, 57, bytes({0}))}));
    EXPECT_EQ(s.Display(), caller.number);
    // Redial calls the caller back; picking the handset up ends the roles.
    s.Redial();
    // The dialled number is numberLine passed through the digits-and-star filter, so "+7 (495)
    // 123-45-67" becomes "74951234567".
    EXPECT_EQ(panel.dialled, QStringList{QStringLiteral("74951234567")});
    // Handset up with the line taken ends the roles and restores the reset button's own hint.
    panel.status1(kTube | k560);
    EXPECT_EQ(s.KeyLook(0).skin, Skin::Normal);
    EXPECT_EQ(s.ResetLook().hint, QStringLiteral("Сбросить линию|"));
    // "#" forgets the record; the next key with the handset down clears the display.
    panel.status1(0);
    // Hash with the handset down drops the caller record to -1.
    s.Key(kKeyHash);
    EXPECT_EQ(s.Caller().record, -1);
    s.Key(1);
    EXPECT_EQ(s.Display(), QStringLiteral("1"));
}

TEST(SpeedDialList, ReadsOnlyKeysZeroToNine) {
    SpeedDial dial(nullptr, nullptr);
    // Only keys "0" to "9" are read; "10", "-1" and "Name" are skipped, and unset entries stay
    // empty.
    dial.Load({{QStringLiteral("0"), QStringLiteral("111")},
               {QStringLiteral("9"), QStringLiteral("999")},
               {QStringLiteral("10"), QStringLiteral("x")},
               {QStringLiteral("-1"), QStringLiteral("y")},
               {QStringLiteral("Name"), QStringLiteral("z")}});
    EXPECT_EQ(dial.Entry(0), QStringLiteral("111"));
    EXPECT_EQ(dial.Entry(9), QStringLiteral("999"));
    for (int i = 1; i < 9; ++i)
        EXPECT_TRUE(dial.Entry(i).isEmpty());
}

TEST(SpeedDialList, DialsCheckedEntriesRoundAndSwitchesOffWhenDone) {
    Panel panel;
    PhonePanelState& s = *panel.state;
    SpeedDial& dial = s.Speed();
    // Entries 1, 4 and 9 are checked with the temporary list on; entry 4 holds only spaces.
    dial.SetEntry(1, QStringLiteral("222"));
    dial.SetEntry(4, QStringLiteral("   ")); // checked but not dialable
    dial.SetEntry(9, QStringLiteral("1010"));
    for (int i : {1, 4, 9})
        dial.SetChecked(i, true);
    dial.SetTempList(true);
    s.Redial();
    // In these checks, Highlighted and Position read one above the entry index dialled: entry 1
    // gives 2 and entry 9 gives 10.
    EXPECT_EQ(dial.Highlighted(), 2);
    EXPECT_EQ(panel.dialled, QStringList{QStringLiteral("222")});
    s.CheckListAutoDial(); // event 12: the next one
    // Stepping on skips the blank entry 4, unchecks it and dials entry 9.
    EXPECT_FALSE(dial.Checked(4));
    EXPECT_EQ(dial.Position(), 10);
    s.CheckListAutoDial(); // after 10 comes 1
    EXPECT_EQ(dial.Position(), 2);
    EXPECT_EQ(panel.dialled,
              (QStringList{QStringLiteral("222"), QStringLiteral("1010"), QStringLiteral("222")}));
    // The attempts end: each hang-up unchecks the entry and dials the next.
    panel.status1(kHFree);
    panel.status1(0);
    EXPECT_FALSE(dial.Checked(1));
    EXPECT_EQ(panel.dialled.last(), QStringLiteral("1010"));
    panel.status1(kHFree);
    panel.status1(0);
    EXPECT_FALSE(dial.TempList()) << "no entry left: the list switches off";
    EXPECT_FALSE(dial.Running());
}

} // namespace
} // namespace telmira::phone
