/*
 * Drives AnsweringMachine over a connected LinkShared and checks the command records it queues for
 * the phone's answering machine. Replies come in through CountReply and TimeReply, changes of the
 * activity bits through Status0Changed with the old and new value, and take returns the records
 * queued since the last take. Selecting a message carries 10 plus its number, so message 1 is 0x0B
 * and message 3 is 13, while the greeting records carry 0x0A. A length request waits for the
 * answer to the one before, so a press that needs one meanwhile leaves it owed until that answer
 * comes.
 */
#include "phone/answeringmachine.h"
#include "tests/phone/phonetestlink.h"

#include <gtest/gtest.h>

namespace telmira::phone {
namespace {

using test::bytes;
using test::rec;
using test::take;
using Records = std::vector<link::CommandRecord>;
// The fourth field of the length request that follows a count and of the greeting length request.
constexpr int kDeferred = 32792;

struct Machine {
    // Connecting lets records reach the queue; with connected false nothing is queued.
    Machine() { test::connect(link); }
    // The phone's machine changes its activity bits (event 63).
    void status0(std::uint8_t value) {
        // The old value is read before the new one is stored, so the machine sees the change
        // between them.
        const std::uint8_t previous = link.status0.load();
        link.status0 = value;
        machine.Status0Changed(previous, value);
    }
    link::LinkShared link;
    AnsweringMachine machine{&link};
};

TEST(AnsweringMachineTime, ReadsMinutesOverTwoBytes) {
    // Minutes are two bytes, low first, then the seconds: 2 + 1 × 256 = 258 minutes, and 258 × 60
    // + 5 = 15485 seconds.
    EXPECT_EQ(ItemTime(bytes({2, 1, 5})), 15485);
    EXPECT_EQ(MinutesSeconds(15485), QStringLiteral("258:05"));
    EXPECT_EQ(MinutesSeconds(61), QStringLiteral("01:01"));
    // Fewer than three bytes give -1.
    EXPECT_EQ(ItemTime(bytes({2, 1})), -1);
}

TEST(AnsweringMachineCount, FirstCountSelectsMessageOneAndAsksItsLength) {
    Machine m;
    // A count reply is the record code followed by the number of messages.
    m.machine.CountReply(bytes({0x21, 3}));
    EXPECT_EQ(m.machine.RecordsText(), QStringLiteral("1/3"));
    EXPECT_EQ(m.machine.RecordCode(), 0x21);
    // Message 1 is selected with command 17 and 0x0B, followed by command 7.
    EXPECT_EQ(take(m.link), (Records{rec(9, 17, bytes({0x0B}), kDeferred, 1), rec(9, 7)}));
    // A second length request waits for the first answer, then goes out.
    m.machine.Next();
    EXPECT_TRUE(take(m.link).empty());
    EXPECT_TRUE(m.machine.LengthPending());
    // The first length answer releases the owed request for message 2.
    m.machine.TimeReply(bytes({0, 0, 42}));
    EXPECT_EQ(take(m.link), (Records{rec(9, 17, bytes({12})), rec(9, 7)}));
    m.machine.TimeReply(bytes({0, 0, 7}));
    EXPECT_EQ(m.machine.LengthText(), QStringLiteral("00:07"));
    // InfoStep stays 0 because the information window was never opened.
    EXPECT_EQ(m.machine.InfoStep(), 0);
    // The next one asks at once.
    m.machine.Next();
    EXPECT_EQ(m.machine.RecordsText(), QStringLiteral("3/3"));
    EXPECT_EQ(take(m.link), (Records{rec(9, 17, bytes({13})), rec(9, 7)}));
    // An item 9 nobody asked for is dropped.
    m.machine.TimeReply(bytes({0, 0, 9}));
    m.machine.TimeReply(bytes({0, 0, 11}));
    // The unasked 11 is dropped, so the length stays 9.
    EXPECT_EQ(m.machine.MessageLength(), 9);
}

TEST(AnsweringMachineButtons, PlayRecordStopAndDeleteSendTheirRecords) {
    Machine m;
    m.machine.CountReply(bytes({0x21, 2}));
    m.machine.TimeReply(bytes({0, 0, 5}));
    take(m.link);
    // Play sends 14 with the current message, Stop sends 3, Record sends 15 with the record code,
    // and the second Record stops with 3 and asks the length of message 3.
    m.machine.Play();
    m.machine.Stop();
    m.machine.Record();
    m.machine.Record();
    EXPECT_EQ(take(m.link), (Records{rec(9, 14, bytes({11})), rec(9, 3), rec(9, 15, bytes({0x21})),
                                     rec(9, 3), rec(9, 17, bytes({13})), rec(9, 7)}));
    m.machine.TimeReply(bytes({0, 0, 5})); // the owed request after Stop goes out
    m.machine.TimeReply(bytes({0, 0, 5}));
    m.machine.Last();
    m.machine.TimeReply(bytes({0, 0, 5}));
    take(m.link);
    // Deleting the last message while it is current steps back.
    m.machine.DeleteCurrent();
    EXPECT_EQ(m.machine.RecordsText(), QStringLiteral("1/1"));
    // Deleting sends 16 with the message, then 18 with 7, then selects message 1 and asks its
    // length.
    EXPECT_EQ(take(m.link), (Records{rec(9, 16, bytes({12})), rec(9, 18, bytes({7})),
                                     rec(9, 17, bytes({11})), rec(9, 7)}));
    m.machine.TimeReply(bytes({0, 0, 5}));
    m.machine.DeleteCurrent();
    EXPECT_EQ(m.machine.RecordsText(), QStringLiteral("0/0"));
    EXPECT_EQ(take(m.link), (Records{rec(9, 16, bytes({11})), rec(9, 18, bytes({7}))}))
        << "no length request without messages";
    // Without a record code nothing starts, and the next press does not stop anything.
    Machine none;
    none.machine.CountReply(bytes({0, 1}));
    take(none.link);
    none.machine.Record();
    EXPECT_TRUE(take(none.link).empty());
}

TEST(AnsweringMachineButtons, PlayAllRunsThroughTheMessagesUntilStopped) {
    Machine m;
    m.machine.CountReply(bytes({1, 3}));
    m.machine.TimeReply(bytes({0, 0, 5}));
    take(m.link);
    m.machine.PlayAll();
    // Bit 0x08 shows playback: the play button lights and the timer runs, and when the bit falls
    // the next message starts.
    m.status0(0x08);
    EXPECT_EQ(m.machine.PlaySkin(), Skin::Highlighted);
    EXPECT_TRUE(m.machine.TimerRunning());
    m.machine.Tick();
    EXPECT_EQ(m.machine.LengthText(), QStringLiteral("00:02"));
    m.status0(0x00);
    EXPECT_EQ(m.machine.Current(), 2);
    m.status0(0x08);
    // Stop during play-all sends 3, and the fall after it ends play-all rather than moving on; the
    // length of message 2 is then asked.
    m.machine.Stop();
    m.status0(0x00);
    EXPECT_FALSE(m.machine.PlayingAll());
    EXPECT_EQ(m.machine.PlaySkin(), Skin::Normal);
    EXPECT_EQ(take(m.link), (Records{rec(9, 14, bytes({11})), rec(9, 14, bytes({12})), rec(9, 3),
                                     rec(9, 17, bytes({12})), rec(9, 7)}));
}

TEST(AnsweringMachineInformation, ReadsMemoryFreeSpaceAndGreetingInTurn) {
    Machine m;
    m.machine.CountReply(bytes({1, 2}));
    m.machine.TimeReply(bytes({0, 0, 5}));
    take(m.link);
    // Opening the window starts its reads, and each line shows --:-- until its answer comes.
    ASSERT_TRUE(m.machine.OpenInformation());
    EXPECT_EQ(m.machine.InformationLines()[0],
              QStringLiteral("Размер памяти автоответчика, мин/сек: --:--"));
    m.machine.Next(); // owed until the window's reads are done
    // Answers come in request order: memory size 30:00, free space 12:30, greeting length 00:17;
    // the message count comes from the count reply.
    m.machine.TimeReply(bytes({30, 0, 0}));
    m.machine.TimeReply(bytes({12, 0, 30}));
    m.machine.TimeReply(bytes({0, 0, 17}));
    const auto& lines = m.machine.InformationLines();
    EXPECT_EQ(lines[0], QStringLiteral("Размер памяти автоответчика, мин/сек: 30:00"));
    EXPECT_EQ(lines[1], QStringLiteral("Свободного места, мин/сек: 12:30"));
    EXPECT_EQ(lines[2], QStringLiteral("Количество записанных сообщений: 2"));
    EXPECT_EQ(lines[3], QStringLiteral("Приветственное сообщение записано: Да (00:17)"));
    // The window's requests go out first and the owed request for message 2 after them.
    EXPECT_EQ(take(m.link), (Records{rec(9, 18, bytes({9})), rec(9, 18, bytes({8})), rec(9, 7),
                                     rec(9, 17, bytes({0x0A}), kDeferred, 1), rec(9, 7),
                                     rec(9, 17, bytes({12})), rec(9, 7)}));
    EXPECT_EQ(m.machine.InfoStep(), 4);
    // The greeting length also reaches the menu's play text.
    EXPECT_EQ(m.machine.MenuState().playGreetingText,
              QStringLiteral("Прослушать приветствие (00:17)"));
}

TEST(AnsweringMachineMenu, GreetingAndServiceRecords) {
    Machine m;
    AnsweringMachine::Line line;
    // A default line lets greeting recording start; with selector0 at 4 and the handset up it is
    // refused.
    EXPECT_TRUE(m.machine.StartGreetingRecording(line));
    m.machine.FinishGreetingRecording(line);
    line.selector0 = 4;
    line.handsetUp = true;
    EXPECT_FALSE(m.machine.StartGreetingRecording(line));
    m.machine.FinishGreetingRecording(line);
    m.machine.DeleteGreeting();
    m.machine.EraseAll();
    m.machine.Initialise();
    // The seven calls together queue these nine records, those for the greeting carrying 0x0A.
    EXPECT_EQ(
        take(m.link),
        (Records{rec(9, 25, bytes({3})), rec(9, 20, bytes({129})), rec(9, 15, bytes({0x0A})),
                 rec(9, 20, bytes({132})), rec(9, 15, bytes({0x0A})), rec(9, 16, bytes({0x0A})),
                 rec(9, 18, bytes({7})), rec(9, 18, bytes({5})), rec(9, 18, bytes({6}))}));
    // Once the link is down, presses queue nothing.
    m.link.connected = false;
    m.machine.Play();
    m.machine.EraseAll();
    EXPECT_TRUE(take(m.link).empty());
}

} // namespace
} // namespace telmira::phone
