// The panel's logic against the phone simulator's core: every record the panel queues is
// answered by the simulated phone, and its replies and idle-poll events come back through the
// real reply dispatch, as the link would post them.
#include "link/dispatch.h"
#include "link/linkshared.h"
#include "phone/phonepanelstate.h"
#include "tools/phonesim/control.h"
#include "tools/phonesim/phonecore.h"
#include "tools/phonesim/phonewire.h"

#include "base/linkvocabulary.h"
#include "tests/common/qtprint.h"
#include "tests/link/simitems.h"

#include <gtest/gtest.h>

namespace telmira::phone {
namespace {

// Stands in for the link's dispatch host. It owns the link state, the panel, the simulated phone
// with its control wire, and the dispatcher, and it routes every dispatched reply or event back
// into the panel. Tests drive it in three moves: order changes the phone from outside, pump
// answers what the panel queued, and poll delivers the phone's idle events at a simulated time.
class Rig : public link::DispatchHost, public ReplyAddressee {
public:
    // The same feature level goes to the phone's options and to the link, so both sides agree.
    // dispatcher_ is given link by reference, and link is built first because it is declared
    // before the private members; reordering the fields would hand it an unbuilt object.
    explicit Rig(int featureLevel = 2)
        : phone_(options(featureLevel)), wire_(phone_, phonesim::WireOptions{}),
          dispatcher_(link, *this, nullptr) {
        link.connected = true;
        link.featureLevel = static_cast<std::uint8_t>(featureLevel);
        link.answeringMachine = true;
        PanelServices services;
        services.link = &link;
        // The panel's dial service queues its dialling records on this link under the panel's
        // name, so pump later carries them to the phone like any other record.
        services.dial = [this](const QString& number) {
            return link::DialNumber(link, number, link::kNamePhonePanel, {}, nullptr);
        };
        // Created last, after the link is marked connected and its level and answering-machine
        // flag are set, so the panel starts from a live link.
        state = std::make_unique<PhonePanelState>(services);
    }

    // Applies a control line to the phone at the current simulated time. An answer not starting
    // with OK fails the test, and as a fatal assertion inside a helper it returns only from this
    // helper.
    void order(const char* text) {
        ASSERT_TRUE(phonesim::applyControl(QString::fromUtf8(text), phone_, wire_, now)
                        .answer.startsWith(QLatin1String("OK")))
            << text;
    }
    // Every queued record goes to the phone; its reply comes back through the dispatch.
    void pump() {
        // Rounds repeat while replies make the panel queue more records; the cap of 20 rounds ends
        // a chain that never settles.
        for (int round = 0; round < 20 && link.Count() > 0; ++round) {
            const QStringList records = link.Records();
            // The queue is emptied before any reply is dispatched, so records the panel queues
            // while handling these replies land in an empty queue and form the next round.
            link.ClearQueue();
            for (const QString& text : records) {
                const auto record = link::parseCommandRecord(text);
                ASSERT_TRUE(record) << text.toStdString();
                // Each record the phone received is kept here in sending order.
                sent.push_back(*record);
                const phonesim::Reply reply =
                    phone_.handle(std::uint8_t(record->command), record->parameters, now);
                // The phone's reply is wrapped with the record's own command and name, as the link
                // would hand it back.
                dispatcher_.Dispatch(link::replyBuffer(linkItems(reply.items), reply.status,
                                                       std::uint8_t(record->command),
                                                       std::uint8_t(record->name)));
            }
        }
    }
    // An idle poll: the events and status bytes as the link posts them.
    void poll(qint64 afterMs = 0) {
        // The clock moves before the phone handles the poll, so timed behaviour such as finished
        // playback or a delayed dialled report shows up in this very poll.
        now += afterMs;
        const phonesim::Reply reply = phone_.handle(link::kIdlePoll, {}, now);
        link::ItemList kept;
        for (const link::Item& item : linkItems(reply.items)) {
            // Items below kFirstEventItem are ordinary reply items; they are gathered and
            // dispatched together after the events.
            if (item.code < link::kFirstEventItem) {
                kept.append(item);
                continue;
            }
            // Each event item is dispatched on its own, and the link's status fields are updated
            // only afterwards, so during that dispatch the link still holds the previous words.
            // Status 1 is stored with its top bit inverted.
            dispatcher_.Dispatch(link::eventBuffer(item));
            if (item.code == link::kItemStatus0)
                link.status0 = std::uint8_t(item.data[0]);
            else if (item.code == link::kItemStatus1)
                link.status1 = std::uint8_t(item.data[0] ^ 0x80);
        }
        // The gathered items go out as one idle-poll reply with no addressee, and only when there
        // are any.
        if (!kept.isEmpty())
            dispatcher_.Dispatch(
                link::replyBuffer(kept, reply.status, link::kIdlePoll, link::kNameNoAddressee));
        // Records the panel queued in reaction to these events are answered within the same poll.
        pump();
    }

    // DispatchHost
    ReplyAddressee* phonePanel() override { return this; }
    // Each host callback is passed straight to the panel state; beginAnsweringMachineSummary
    // returns whatever the machine's BeginSummary answers.
    void CommandReply(const QByteArray& buffer) override { state->CommandReply(buffer); }
    void showStatus1(std::uint8_t s) override { state->ShowStatus1(s); }
    void showStatus0(std::uint8_t previous, std::uint8_t current) override {
        state->ShowStatus0(previous, current);
    }
    bool beginAnsweringMachineSummary() override { return state->Machine().BeginSummary(); }
    void checkAutoDialList() override { state->CheckListAutoDial(); }
    // Logs each number event as "dialled" or "incoming" plus the number, then shows it as a caller
    // whose incoming flag is the opposite of dialled.
    void showNumber(const link::NumberEvent& event) override {
        numbers << (event.dialled ? QStringLiteral("dialled ") : QStringLiteral("incoming ")) +
                       event.number;
        CallerDisplay caller;
        caller.number = event.number;
        state->ShowCaller(caller, !event.dialled);
    }
    void rereadVariables() override { state->UpdateVars(); }

    // Shared link state read by the panel, the dispatcher and the helpers; its queue is what pump
    // drains.
    link::LinkShared link;
    std::unique_ptr<PhonePanelState> state;
    // Every number event in arrival order; tests mostly check the last one.
    QStringList numbers;
    std::vector<link::CommandRecord> sent;
    // Simulated milliseconds. Only poll's argument moves them, and every call into the phone is
    // given this value.
    qint64 now = 0;
    phonesim::PhoneCore& phone() { return phone_; }

private:
    // Only the feature level differs from the default phone options.
    static phonesim::PhoneOptions options(int featureLevel) {
        phonesim::PhoneOptions o;
        o.featureLevel = featureLevel;
        return o;
    }
    phonesim::PhoneCore phone_;
    phonesim::PhoneWire wire_;
    link::ReplyDispatcher dispatcher_;
};

// A ring reaches the panel only at the next poll, as an incoming number event, and keeps the
// hang-on button lit until the phone hangs up.
TEST(PanelWithThePhone, RingLightsTheLineAndTheKeypadDials) {
    Rig rig;
    rig.order("ring 4951234567");
    rig.poll();
    EXPECT_EQ(rig.numbers, QStringList{QStringLiteral("incoming 4951234567")});
    EXPECT_EQ(rig.state->HangOnLook().skin, Skin::Highlighted);
    rig.order("hangup");
    rig.poll();
    EXPECT_EQ(rig.state->HangOnLook().skin, Skin::Normal);

    // Composed on the keypad, dialled with the line button: the phone takes the line.
    for (int k : {4, 9, 5, 7, 7, 7})
        rig.state->Key(k);
    // Redial dials the composed display. Pump sends the dial to the phone, and the following poll
    // brings back its dialled-number event.
    rig.state->Redial();
    rig.pump();
    rig.poll();
    EXPECT_EQ(rig.numbers.last(), QStringLiteral("dialled 495777"));
    EXPECT_TRUE(rig.state->LineTaken());
    EXPECT_TRUE(rig.state->HandsFree());
    // The far end is busy, then hangs up: the line button follows.
    rig.order("busy");
    rig.poll();
    EXPECT_TRUE(rig.state->LineBusy());
    rig.order("remote-hangup");
    rig.poll();
    EXPECT_FALSE(rig.state->LineTaken());
    // The phone's archive holds the number of the call that just ended.
    EXPECT_EQ(rig.phone().archive().last().number, QStringLiteral("495777"));
}

// Feature level 3 with hands-free on. Keys go to the phone as they are pressed, and the phone
// reports the keyed digits as a dialled number once 2000 ms have passed.
TEST(PanelWithThePhone, KeysOnTheLineDialThroughThePhone) {
    Rig rig(3);
    rig.state->HFreeButton();
    rig.pump();
    rig.poll();
    ASSERT_TRUE(rig.state->HandsFree());
    for (int k : {1, 2, 3})
        rig.state->Key(k);
    rig.pump();
    EXPECT_EQ(rig.phone().keyedNumber(), QStringLiteral("123"));
    rig.poll(2000);
    EXPECT_EQ(rig.numbers.last(), QStringLiteral("dialled 123"));
    // An incoming call's "mute the ring" key.
    rig.state->HangOn();
    // Hang-up and hands-free off are each answered by pump before the ring, so the ring arrives at
    // an idle line.
    rig.pump();
    rig.state->HFreeButton(); // hands-free off
    rig.pump();
    rig.poll();
    rig.order("ring 4957654321");
    rig.poll();
    // Key 0 during the ring reaches the phone as its ring-mute key.
    rig.state->Key(0);
    rig.pump();
    EXPECT_TRUE(rig.phone().ringMuted());
}

TEST(PanelWithThePhone, VolumeAndAutomaticDiallingCheck) {
    Rig rig;
    // The starting handset volume is whatever the phone reports. The test checks only that it is
    // not negative and that the bars match it.
    rig.state->UpdateVars();
    rig.pump();
    const int read = rig.state->HandsetVolume();
    EXPECT_GE(read, 0);
    EXPECT_EQ(rig.state->Bars(), read);
    rig.state->VolumeClick(6);
    rig.pump();
    rig.state->UpdateVars();
    rig.pump();
    EXPECT_EQ(rig.state->HandsetVolume(), 6) << "the phone keeps what the panel set";
    EXPECT_EQ(rig.state->Bars(), 6);

    // Entries 0 and 1 are checked in a temporary list, so Redial starts with entry 0.
    SpeedDial& dial = rig.state->Speed();
    dial.SetEntry(0, QStringLiteral("111"));
    dial.SetEntry(1, QStringLiteral("222"));
    dial.SetChecked(0, true);
    dial.SetChecked(1, true);
    dial.SetTempList(true);
    rig.state->Redial();
    rig.pump();
    rig.poll();
    EXPECT_EQ(rig.numbers.last(), QStringLiteral("dialled 111"));
    rig.order("remote-hangup");
    rig.poll(); // the attempt ended: the next entry is dialled
    // This second poll brings the dialled event of entry 1, whose dial was sent during the
    // previous poll's pump.
    rig.poll();
    EXPECT_EQ(rig.numbers.last(), QStringLiteral("dialled 222"));
    // An attempt that ended unchecks its entry.
    EXPECT_FALSE(dial.Checked(0));
    // The far end hangs up on the last entry while the phone asks for a step (event 12).
    rig.order("remote-hangup");
    rig.order("autodial");
    // Both orders reach the panel through the polls that follow.
    rig.poll();
    rig.poll();
    EXPECT_FALSE(dial.TempList()) << "the last attempt ended: no entry is left";
    // A further step request with the list off dials nothing, so the number log keeps its size.
    const int dialledCount = rig.numbers.size();
    rig.order("autodial");
    rig.poll();
    EXPECT_EQ(rig.numbers.size(), dialledCount);
}

TEST(PanelWithThePhone, AnsweringMachineCountsPlaysAndRecordsTheGreeting) {
    Rig rig;
    rig.order("message 4951234567 20");
    rig.order("message 4957654321 35");
    rig.poll();
    // The phone keeps one message of 20 seconds from before.
    const AnsweringMachine& m = rig.state->Machine();
    // Three messages in all, with the earlier one first. The panel shows position 1 of 3 and that
    // message's 20 seconds; the greeting length of 12 is what the phone reports.
    EXPECT_EQ(m.Count(), 3);
    EXPECT_EQ(m.RecordsText(), QStringLiteral("1/3"));
    EXPECT_EQ(m.LengthText(), QStringLiteral("00:20"));
    EXPECT_EQ(m.GreetingLength(), 12);

    // Last moves to the third message, 35 s long, which one pump answers.
    rig.state->Machine().Last();
    rig.pump();
    EXPECT_EQ(m.LengthText(), QStringLiteral("00:35"));
    // Play lights the play button once its reply has been pumped and the next poll has arrived.
    rig.state->Machine().Play();
    rig.pump();
    rig.poll();
    EXPECT_EQ(m.PlaySkin(), Skin::Highlighted);
    rig.poll(500);
    EXPECT_EQ(m.PlaySkin(), Skin::Normal) << "the phone finished playing";

    // The greeting: hands-free first, a second later the key and the recording.
    AnsweringMachine::Line line = rig.state->MachineLine();
    ASSERT_TRUE(rig.state->Machine().StartGreetingRecording(line));
    rig.pump();
    rig.poll();
    // The finish step is given the line as it stands after the pump and poll, not the copy taken
    // at the start.
    rig.state->Machine().FinishGreetingRecording(rig.state->MachineLine());
    rig.pump();
    rig.poll();
    EXPECT_EQ(m.RecordSkin(), Skin::Highlighted);
    EXPECT_EQ(rig.phone().keyedNumber(), QString())
        << "the key that starts the recording dials nothing";
    rig.state->Machine().Stop();
    rig.pump();
    // After Stop, a poll 3000 ms later shows the record button back to normal.
    rig.poll(3000);
    EXPECT_EQ(m.RecordSkin(), Skin::Normal);

    // The information window's figures.
    ASSERT_TRUE(rig.state->Machine().OpenInformation());
    rig.pump();
    EXPECT_EQ(m.InformationLines()[0],
              QStringLiteral("Размер памяти автоответчика, мин/сек: 15:00"));
    EXPECT_EQ(m.InformationLines()[2], QStringLiteral("Количество записанных сообщений: 3"));
    EXPECT_TRUE(m.InformationLines()[3].startsWith(
        QStringLiteral("Приветственное сообщение записано: Да")));
}

} // namespace
} // namespace telmira::phone
