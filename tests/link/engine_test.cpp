/*
 * Drives LinkEngine one RunCycle at a time against a FakeEnvironment. Its ScriptedDevice ports
 * record every written frame and answer from a script or a responder, and a RecordingSink keeps
 * every event the engine posts. Rig wires one port to a LinkShared. Each test scripts the replies,
 * runs cycles, then checks the written frames, the shared flags, the engine countdowns and the
 * posted events. Replies must be scripted before the cycle that needs them, because the fake
 * device picks its answer at the moment a frame is written.
 */
#include "link/linkengine.h"
#include "tests/link/fakephone.h"

#include "tests/link/linkbytes.h"

#include <gtest/gtest.h>

using namespace telmira::link;
using namespace telmira::link::test;

namespace {

// Builds the exact bytes the engine should write for a command, so tests compare whole frames. The
// optional returned by encodeCommandFrame is taken as present.
QByteArray frameOf(int command, const QByteArray& parameters = {}) {
    return *encodeCommandFrame(command, parameters);
}

// A connection attempt writes these two frames in this order (see the first probe test). The
// wake-up carries twenty zero parameter bytes.
const QByteArray kWakeUpFrame = frameOf(kWakeUp, QByteArray(20, '\0'));
const QByteArray kProbeFrame = frameOf(kProbe);
const QByteArray kIdleFrame = frameOf(kIdlePoll);

// A link on one port "ttyUSB0" with a scripted phone.
struct Rig {
    // Members initialise in declaration order. link, environment and sink therefore exist before
    // engine is built from them.
    LinkShared link;
    FakeEnvironment environment;
    RecordingSink sink;
    // A reference into the device map owned by environment, valid for the Rig's lifetime.
    ScriptedDevice& phone;
    LinkEngine engine;

    explicit Rig(bool testConnectMode = false)
        : phone(environment.addPort(QStringLiteral("ttyUSB0"))),
          engine((link.testConnectMode = testConnectMode, link), environment, sink) {
        // A false second argument, unlike the true used by the search tests, pins the engine to
        // this one port.
        link.SetPortSetting(QStringLiteral("ttyUSB0"), false);
    }

    // Probes a phone without answering machine (so no refresh flag posts every event).
    void connect(std::uint8_t modelByte = 0x02, std::uint8_t featureLevel = 2) {
        // The wake-up gets a plain data reply and the probe gets probeReply. The default 0x02 has
        // a high nibble other than 8, so no answering machine is reported.
        phone.answerReply(kStatusData);
        phone.answer(probeReply(modelByte, featureLevel));
        engine.RunCycle();
        ASSERT_TRUE(link.connected.load());
        // Clearing the connection traffic leaves each test seeing only what its own cycles write
        // and post.
        phone.written.clear();
        sink.clear();
    }
    // Fails the test at once if the shared queue refuses the record.
    void queue(const CommandRecord& record) { ASSERT_TRUE(link.AppendCommand(record)); }
    // Cycles until the predicate holds (at most `limit` cycles); returns the cycles run.
    int cycleUntil(const std::function<bool()>& done, int limit = 1000) {
        // The predicate is checked before each cycle, so this returns 0 if it already holds; limit
        // stops a test that would never finish.
        int n = 0;
        while (!done() && n < limit) {
            engine.RunCycle();
            ++n;
        }
        return n;
    }
};

} // namespace

TEST(LinkProbe, WakesThePhoneThenProbesAndReadsModel) {
    Rig rig;
    rig.phone.answerReply(kStatusData);
    // 0x85 traces to model code 5 from the low nibble, an answering machine from the high nibble
    // 8, and feature level 3 from the second byte.
    rig.phone.answer(probeReply(0x85, 3));
    rig.engine.RunCycle();
    EXPECT_EQ(rig.phone.written, (QList<QByteArray>{kWakeUpFrame, kProbeFrame}));
    EXPECT_TRUE(rig.link.connected);
    EXPECT_EQ(rig.link.modelCode, 5);
    EXPECT_TRUE(rig.link.answeringMachine);
    EXPECT_EQ(rig.link.featureLevel, 3);
    // The refresh flag is raised only because the probe found an answering machine.
    EXPECT_TRUE(rig.link.answeringMachineRefresh);
    EXPECT_EQ(rig.sink.count(kLinkStateEvent), 1);
}

// Each case scripts a wake-up reply and then the given probe items.
TEST(LinkProbe, ReadsTheProbeItemAsThePhoneSendsIt) {
    struct Case {
        ItemList items;
        int model;
        bool machine;
        int feature; // the level was 7 before
    } cases[] = {
        {{Item{1, bytes({0x82, 0x01})}}, 2, true, 1},
        {{Item{1, bytes({0x93, 0x01})}}, 3, false, 1}, // high nibble not 8
        {{Item{
              1,
              bytes({0x04, 0x01}),
          },
          Item{2, bytes({})}},
         4,
         false,
         7},                                           // not alone
        {{Item{1, bytes({0x04})}}, 4, false, 7},       // no level byte
        {{Item{1, bytes({})}}, 0, false, 7},           // empty item: no byte read
        {{Item{4, bytes({0x82, 0x01})}}, 0, false, 0}, // another item first
        {{}, 0, false, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Presetting 7 tells "left unchanged" (cases keeping 7) apart from "reset" (cases showing
        // 0).
        rig.link.featureLevel = 7;
        rig.phone.answerReply(kStatusData);
        rig.phone.answerReply(kStatusData, c.items);
        rig.engine.RunCycle();
        // The link comes up whatever the probe items hold; only the decoded fields differ.
        EXPECT_TRUE(rig.link.connected);
        EXPECT_EQ(rig.link.modelCode, c.model);
        EXPECT_EQ(rig.link.answeringMachine, c.machine);
        EXPECT_EQ(rig.link.featureLevel, c.feature);
    }
}

TEST(LinkProbe, TenFailedProbesDropTheQueue) {
    Rig rig;
    rig.queue(CommandRecord{kNameArchives, kReadNewArchive, {}, -1, 0});
    rig.link.status0 = 0x41;
    // With no reply scripted, each cycle's reads time out and probeCountdown drops by one.
    for (int i = 1; i < LinkEngine::kProbeCountdown; ++i) {
        rig.engine.RunCycle(); // the phone stays silent: every read times out
        EXPECT_EQ(rig.engine.probeCountdown(), LinkEngine::kProbeCountdown - i);
    }
    // status0 is already cleared while the countdown runs, but the queued record survives until
    // the countdown is used up.
    EXPECT_EQ(rig.link.status0, 0);
    EXPECT_EQ(rig.link.Count(), 1);
    // This cycle uses up the countdown. It drops the queue and resets the countdown, and posts no
    // link-state event because the link was never up.
    rig.engine.RunCycle();
    EXPECT_EQ(rig.link.Count(), 0);
    EXPECT_EQ(rig.engine.probeCountdown(), LinkEngine::kProbeCountdown);
    EXPECT_FALSE(rig.link.connected);
    EXPECT_EQ(rig.sink.count(kLinkStateEvent), 0);
}

TEST(LinkProbe, AutomaticSearchAlternatesUntilAPortAnswers) {
    LinkShared link;
    FakeEnvironment environment;
    RecordingSink sink;
    environment.addPort(QStringLiteral("ttyS0"));
    ScriptedDevice& second = environment.addPort(QStringLiteral("ttyUSB0"));
    // An empty name with true selects automatic search over the listed ports.
    link.SetPortSetting(QString(), true);
    // Opens the trace window so the port list and the connect attempt are reported as trace texts.
    link.traceWindowOpen = true;
    LinkEngine engine(link, environment, sink);

    QStringList tried;
    // The silent ports are tried in list order and wrap around, giving ttyS0, ttyUSB0, ttyS0.
    for (int i = 0; i < 3; ++i) {
        engine.RunCycle();
        tried << link.PortName();
    }
    EXPECT_EQ(tried, (QStringList{"ttyS0", "ttyUSB0", "ttyS0"}));
    // Answers are scripted only now, so the fourth cycle, which moves to ttyUSB0, connects there.
    second.answerReply(kStatusData);
    second.answer(probeReply());
    engine.RunCycle();
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(link.PortName(), "ttyUSB0");
    const auto traces = sink.texts(kTraceEvent);
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        QStringLiteral(
                            "-----------------------------\r\nCOM-порты системы: ttyS0, ttyUSB0")),
              traces.end());
    EXPECT_NE(
        std::find(traces.begin(), traces.end(), QStringLiteral("Соединяемся с портом: ttyUSB0")),
        traces.end());
}

TEST(LinkProbe, WithoutPortsOrWithAMissingPortNothingIsOpened) {
    LinkShared link;
    FakeEnvironment environment;
    RecordingSink sink;
    link.traceWindowOpen = true;
    link.SetPortSetting(QString(), true);
    LinkEngine engine(link, environment, sink);
    engine.RunCycle();
    EXPECT_EQ(sink.texts(kTraceEvent), std::vector<QString>{"В системе нет ни одного COM порта"});
    // -1 shows that no port was chosen from the empty list.
    EXPECT_EQ(engine.searchIndex(), -1);

    // A fixed port that the system does not list is not even tried; one that fails to open
    // tells why.
    environment.ports << QStringLiteral("ttyS1");
    link.SetPortSetting(QStringLiteral("ttyACM0"), false);
    engine.RunCycle();
    // ttyACM0 is neither listed nor has a device; opened staying 0 shows the engine never tried
    // it.
    EXPECT_EQ(environment.opened, 0);
    link.SetPortSetting(QStringLiteral("ttyS1"), false);
    sink.clear();
    engine.RunCycle();
    EXPECT_EQ(sink.texts(kTraceEvent).back(),
              QStringLiteral("Ошибка при открытии порта: \r\nNo such file or directory"));
}

TEST(LinkProbe, APortTheUserMayNotOpenIsReportedOnceWithTheGroupToJoin) {
    LinkShared link;
    FakeEnvironment environment;
    RecordingSink sink;
    environment.ports << QStringLiteral("ttyUSB0") << QStringLiteral("ttyACM0");
    // Both ports are refused, so openPort reports a permission failure for each.
    environment.refused << QStringLiteral("ttyUSB0") << QStringLiteral("ttyACM0");
    link.SetPortSetting(QString(), true);
    LinkEngine engine(link, environment, sink);
    for (int i = 0; i < 40; ++i)
        engine.RunCycle();
    const std::vector<QString> errors = sink.texts(kErrorEvent);
    // Forty cycles of refusals still give exactly one error. It names the first port's device
    // path, the dialout group and the command to join it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains("/dev/ttyUSB0")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("dialout"));
    EXPECT_TRUE(errors[0].contains("sudo usermod -aG dialout $USER"));
    EXPECT_FALSE(link.connected);

    // a port that is merely missing brings no such message
    LinkEngine other(link, environment, sink);
    environment.refused.clear();
    sink.clear();
    for (int i = 0; i < 10; ++i)
        other.RunCycle();
    EXPECT_TRUE(sink.texts(kErrorEvent).empty());
}

TEST(LinkPoll, IdlePollPostsOnlyEventsThatMatter) {
    Rig rig;
    rig.connect();
    // The first report of Status1 $40 (line busy) is news; the same value again is not.
    rig.phone.answer(statusReply(0x00, 0x40));
    rig.phone.answer(statusReply(0x00, 0x40));
    rig.engine.RunCycle();
    EXPECT_EQ(rig.phone.written, QList<QByteArray>{kIdleFrame});
    // The posted buffer holds the status1 item as sent, with raw byte 0xC0, which is 0x40 with its
    // top bit flipped by statusReply.
    EXPECT_EQ(rig.sink.replies(), std::vector<QByteArray>{bytes({0x3E, 1, 0xC0, 0, 0x3E, 8})});
    EXPECT_EQ(rig.link.status1, 0x40);
    rig.sink.clear();
    rig.engine.RunCycle();
    EXPECT_TRUE(rig.sink.replies().empty());

    // FL_ARCHIVE is posted every time it comes; an unchanged FL_AUTO (inside $D8) is not.
    rig.phone.answer(statusReply(0x01, 0x40));
    rig.phone.answer(statusReply(0x01, 0x40));
    rig.phone.answer(statusReply(0x08, 0x40));
    rig.phone.answer(statusReply(0x08, 0x40));
    for (int i = 0; i < 4; ++i)
        rig.engine.RunCycle();
    EXPECT_EQ(rig.sink.replies(), (std::vector<QByteArray>{bytes({0x3F, 1, 0x01, 0, 0x3F, 8}),
                                                           bytes({0x3F, 1, 0x01, 0, 0x3F, 8}),
                                                           bytes({0x3F, 1, 0x08, 0, 0x3F, 8})}));
    EXPECT_EQ(rig.link.status0, 0x08);
}

TEST(LinkPoll, OtherEventsArePostedOneBufferEachAndTheRefreshFlagPostsAll) {
    Rig rig;
    rig.connect();
    // An incoming-call item carried in an idle poll reply is posted as its own event buffer.
    const Item call{kItemIncoming, bytes({4, 9, 5})};
    rig.phone.answer(statusReply(0, 0, {call}));
    rig.engine.RunCycle();
    EXPECT_EQ(rig.sink.replies(), std::vector<QByteArray>{eventBuffer(call)});
    rig.sink.clear();
    // With the refresh flag set, even a reply holding only the two status items gives two buffers.
    rig.link.answeringMachineRefresh = true;
    rig.phone.answer(statusReply(0, 0));
    rig.engine.RunCycle();
    EXPECT_EQ(rig.sink.replies().size(), 2u);
}

TEST(LinkPoll, InteractiveLayoutModePollsWithItsOwnCommandAndPostsToTheLayoutTool) {
    Rig rig;
    rig.connect();
    // Switches the idle poll to kIdlePollInteractive. Item 15 is posted with a trailer that
    // differs from an ordinary status item's.
    rig.link.matrixInteractive = true;
    rig.phone.answerReply(kStatusData, {Item{15, bytes({0x42})}});
    rig.engine.RunCycle();
    EXPECT_EQ(rig.phone.written, QList<QByteArray>{frameOf(kIdlePollInteractive)});
    EXPECT_EQ(rig.sink.replies(), std::vector<QByteArray>{bytes({15, 1, 0x42, 0, 0x3E, 0})});
}

TEST(LinkQueue, FlagsHoldBackARecordAndTheOnesItSkips) {
    struct Case {
        std::uint8_t status1;
        int expectedCommand;
    } cases[] = {{FL_BUSY, 20}, {0, 17}};
    for (const Case& c : cases) {
        Rig rig;
        rig.connect();
        rig.link.status1 = c.status1;
        // Record A carries extra fields (32792 and 1) that the ordinary records leave as -1 and 0.
        rig.queue(CommandRecord{kNamePhonePanel, kSelectMessage, bytes({10}), 32792, 1}); // A
        rig.queue(CommandRecord{kNamePhonePanel, kReportMessageLength, {}, -1, 0});       // B
        rig.queue(CommandRecord{kNamePhonePanel, kLineKey, bytes({5}), -1, 0});           // C
        rig.phone.answerReply(kStatusData);
        rig.engine.RunCycle();
        ASSERT_EQ(rig.phone.written.size(), 1);
        // With FL_BUSY set a later record goes out (command 20) while A and B stay queued. With no
        // flags, A goes first (command 17). In both cases two records remain.
        EXPECT_EQ(decodeCommandFrame(rig.phone.written[0])->command, c.expectedCommand);
        EXPECT_EQ(rig.link.Count(), 2);
    }
}

TEST(LinkQueue, AnsweredCommandsArePostedAndRemovedInOrder) {
    Rig rig;
    rig.connect();
    rig.queue(CommandRecord{kNamePhonePanel, kReadVolume, "1", -1, 0});
    rig.queue(CommandRecord{kNameArchives, kReadArchive, bytes({2}), -1, 0});
    // Stray bytes already waiting on the line must be purged before the write, or they would
    // corrupt the reply that follows.
    rig.phone.inject(bytes({0x55, 0x66})); // stale bytes are purged before the write
    rig.phone.answerReply(kStatusData, {Item{3, bytes({'1', 5})}});
    rig.phone.answerReply(kStatusData);
    rig.engine.RunCycle();
    rig.engine.RunCycle();
    // kReadVolume goes out as command 24 with parameter "1", and kReadArchive as command 19 with
    // byte 2, one per cycle in queue order.
    EXPECT_EQ(rig.phone.written, (QList<QByteArray>{frameOf(24, "1"), frameOf(19, bytes({2}))}));
    EXPECT_EQ(rig.sink.replies(),
              (std::vector<QByteArray>{bytes({3, 2, '1', 5, 0, 24, 9}), bytes({0, 19, 5})}));
    EXPECT_EQ(rig.link.Count(), 0);
}

TEST(LinkQueue, IdlePollDataBelongsToTheLastQueuedCommand) {
    Rig rig;
    rig.connect();
    rig.queue(CommandRecord{kNamePhoneBookTool, kReadPhoneBook, bytes({2}), -1, 0});
    // The first cycle sends the phone-book read. The next two cycles are idle polls.
    rig.phone.answerReply(kStatusData, {Item{30, bytes({2})}});
    rig.phone.answer(statusReply(0, 0, {Item{26, bytes({1, 0, 0, 1, 0x21})}}));
    rig.phone.answer(statusReply(0, 0));
    for (int i = 0; i < 3; ++i)
        rig.engine.RunCycle();
    // The item 26 from the later idle poll carries the same trailer as the phone-book reply, so it
    // is attributed to that command. The third, plain status reply adds nothing.
    EXPECT_EQ(rig.sink.replies(),
              (std::vector<QByteArray>{bytes({30, 1, 2, 0, 10, 1}),
                                       bytes({26, 5, 1, 0, 0, 1, 0x21, 0, 10, 1})}));
}

TEST(LinkQueue, AnIdlePollDuringAPhoneBookEraseReportsTheEraseFinished) {
    Rig rig;
    rig.connect();
    rig.link.phoneBookErasing = true;
    rig.phone.answerReply(kStatusData);
    rig.engine.RunCycle();
    // An idle poll answered while the erase flag is set posts this single buffer.
    EXPECT_EQ(rig.sink.replies(), std::vector<QByteArray>{bytes({0, 1, 1})});
}

TEST(LinkQueue, WaitRepliesKeepTheCommandAndThreeHundredDropTheQueue) {
    Rig rig;
    rig.connect();
    rig.link.transferProgressShown = true;
    rig.queue(
        CommandRecord{kNamePhoneBookTool, kWriteBlock, bytes({kWritePhoneBookRecord, 1}), -1, 0});
    rig.queue(
        CommandRecord{kNamePhoneBookTool, kWriteBlock, bytes({kWritePhoneBookRecord, 2}), -1, 0});
    // Every write is answered with the wait status, including later resends.
    rig.phone.setResponder([](const QByteArray&) { return replyFrame(kStatusWait); });
    rig.engine.RunCycle();
    // A wait reply keeps the record at the head of the queue and counts down waitCountdown.
    EXPECT_TRUE(rig.link.phoneBusy);
    EXPECT_EQ(rig.link.Count(), 2);
    EXPECT_EQ(rig.engine.waitCountdown(), LinkEngine::kWaitCountdown - 1);
    // While a transfer shows its progress every "wait" reaches the phone-book tool.
    EXPECT_EQ(rig.sink.replies(), std::vector<QByteArray>{bytes({0x80, 32, 1})});
    rig.sink.clear();
    rig.link.transferProgressShown = false;
    // Progress is turned off, so the remaining waits post nothing. The queue empties after
    // kWaitCountdown - 1 more cycles, dropping both records.
    EXPECT_EQ(rig.cycleUntil([&] { return rig.link.Count() == 0; }),
              LinkEngine::kWaitCountdown - 1);
    // The phone-book transfer learns that it failed.
    EXPECT_EQ(rig.sink.replies(), std::vector<QByteArray>{bytes({0xC0, 32, 1})});
    EXPECT_EQ(rig.engine.waitCountdown(), LinkEngine::kWaitCountdown);
    // Wait replies are answers, so the link stays up throughout.
    EXPECT_TRUE(rig.link.connected);
}

TEST(LinkQueue, ACommandThatKeepsFailingIsDroppedAfterTenTries) {
    for (bool trace : {false, true}) {
        Rig rig;
        rig.connect();
        rig.link.traceWindowOpen = trace;
        rig.queue(CommandRecord{kNameLayoutTool, kReadKeyMatrix, bytes({1}), -1, 0});
        rig.queue(CommandRecord{kNamePhoneSettingsTool, kReadSettings, {}, -1, 0});
        rig.phone.setResponder([](const QByteArray& frame) {
            // Only command 9, the key-matrix read, is refused; the settings read that follows it
            // succeeds.
            return decodeCommandFrame(frame)->command == 9 ? replyFrame(kStatusError40)
                                                           : replyFrame(kStatusData);
        });
        // One frame per cycle with no idle poll in between: kRetryCountdown - 1 failures leave
        // both records queued.
        for (int i = 0; i < LinkEngine::kRetryCountdown - 1; ++i)
            rig.engine.RunCycle();
        EXPECT_EQ(rig.link.Count(), 2);
        // The kRetryCountdown-th failure drops the head record only and posts one cursor event. An
        // error text appears only when the trace window is open.
        rig.engine.RunCycle();
        EXPECT_EQ(rig.link.Count(), 1);
        EXPECT_EQ(rig.phone.written.size(), LinkEngine::kRetryCountdown);
        EXPECT_EQ(rig.sink.count(kCursorEvent), 1);
        EXPECT_EQ(rig.sink.texts(kErrorEvent),
                  trace ? std::vector<QString>{"Превышен интервал ожидания матрицы из телефона"}
                        : std::vector<QString>{});
        EXPECT_TRUE(rig.link.connected);
        // The second record then goes out and is answered on the next cycle.
        rig.engine.RunCycle();
        EXPECT_EQ(rig.link.Count(), 0);
    }
}

TEST(LinkQueue, ACorruptedReplyIsRetriedOnTheNextCycle) {
    Rig rig;
    rig.connect();
    rig.link.traceWindowOpen = true;
    rig.queue(CommandRecord{kNamePhonePanel, kReadVolume, "2", -1, 0});
    QByteArray spoiled = replyFrame(kStatusData, {Item{3, bytes({'2', 4})}});
    // Flipping bits of the final byte spoils the frame, so the engine's read of it fails.
    spoiled[spoiled.size() - 1] = static_cast<char>(spoiled.back() ^ 0x5A);
    rig.phone.answer(spoiled);
    rig.phone.answerReply(kStatusData, {Item{3, bytes({'2', 4})}});
    // The record stays queued and nothing is posted; the failure is reported as a trace text.
    rig.engine.RunCycle();
    EXPECT_EQ(rig.link.Count(), 1);
    EXPECT_TRUE(rig.sink.replies().empty());
    const auto traces = rig.sink.texts(kTraceEvent);
    EXPECT_NE(std::find(traces.begin(), traces.end(),
                        QStringLiteral("Err: Ошибка при чтении ответа телефона 10h")),
              traces.end());
    // The next cycle resends the same command and gets the good reply, so two frames were written
    // in all.
    rig.engine.RunCycle();
    EXPECT_EQ(rig.link.Count(), 0);
    EXPECT_EQ(rig.phone.written.size(), 2);
    EXPECT_EQ(rig.sink.replies(), std::vector<QByteArray>{bytes({3, 2, '2', 4, 0, 24, 9})});
}

TEST(LinkState, ThreeSilentExchangesLoseTheLinkAndTheNextCycleProbes) {
    Rig rig;
    rig.connect();
    rig.link.clockSynchronize = true;
    // The phone is silent: each cycle's idle poll times out, and so does the first step of the
    // clock setting that follows it.
    for (int i = 0; i < 3; ++i)
        rig.engine.RunCycle();
    // Each silent cycle writes an idle poll and the clock start step, 2 × 3 = 6 frames, and takes
    // linkCountdown from 3 to 0. The link is still marked up.
    EXPECT_EQ(rig.engine.linkCountdown(), 0);
    EXPECT_TRUE(rig.link.connected);
    EXPECT_EQ(rig.phone.written.size(), 6);
    rig.engine.RunCycle(); // declares the link lost; nothing is sent, no clock setting
    EXPECT_FALSE(rig.link.connected);
    EXPECT_EQ(rig.sink.count(kLinkStateEvent), 1);
    EXPECT_EQ(rig.phone.written.size(), 6);
    // Declaring the loss posts one link-state event and restores the countdown to 3.
    EXPECT_EQ(rig.engine.linkCountdown(), 3);
    rig.engine.RunCycle();
    EXPECT_EQ(rig.phone.written.mid(6), (QList<QByteArray>{kWakeUpFrame, kProbeFrame}));
}

TEST(LinkState, PortFailuresCountAsFailedExchanges) {
    Rig rig;
    rig.connect();
    rig.link.traceWindowOpen = true;
    rig.link.pingTrace = PingTrace::Shown;
    // A failing write costs one exchange, the same as a timeout.
    rig.phone.failWrites(true);
    rig.engine.RunCycle();
    EXPECT_EQ(rig.engine.linkCountdown(), 2);
    rig.phone.failWrites(false);
    // A read budget of 0 makes every read fail with an I/O error, costing the second exchange.
    rig.phone.failReadsAfter(0);
    rig.engine.RunCycle();
    EXPECT_EQ(rig.engine.linkCountdown(), 1);
    const auto traces = rig.sink.texts(kTraceEvent);
    EXPECT_EQ(std::count(traces.begin(), traces.end(),
                         QStringLiteral("Input/output error, при чтении порта")),
              2);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), QStringLiteral("ReadStrFromPort_ERROR")), 1);
}

TEST(LinkState, TestConnectModeLosesTheLinkAfterOneFailure) {
    // The true argument sets test-connect mode, in which a single failed exchange loses the link;
    // the second cycle declares the loss.
    Rig rig(true);
    rig.connect();
    rig.engine.RunCycle();
    rig.engine.RunCycle();
    EXPECT_FALSE(rig.link.connected);
}

TEST(LinkState, APortChangeDeclaresTheLinkLost) {
    Rig rig;
    rig.connect();
    // The request makes the cycle declare the link lost first and then probe, all within one
    // RunCycle.
    rig.link.linkDownRequest = true;
    rig.phone.answerReply(kStatusData);
    rig.phone.answer(probeReply());
    rig.engine.RunCycle();
    EXPECT_EQ(rig.sink.count(kLinkStateEvent), 2); // lost, then found again by the probe
    EXPECT_EQ(rig.phone.written.size(), 2);
}

TEST(LinkClock, SetsThePhoneClockAfterTheLinkComesUpAndEveryHalfHour) {
    Rig rig;
    rig.connect();
    rig.link.clockSynchronize = true;
    std::vector<bool> runningAtStep;
    // Records the shared running flag at the moment each clock step is written.
    rig.phone.setResponder([&](const QByteArray& frame) {
        if (decodeCommandFrame(frame)->command == kSetClock)
            runningAtStep.push_back(rig.link.clockSettingRunning);
        return replyFrame(kStatusData);
    });
    // Saturday 2026-03-14 15:09:26.530: fraction (26 * 100 + 53) / 24 = 110.
    rig.engine.RunCycle();
    QList<QByteArray> clock = rig.phone.written.mid(1);
    // After the idle poll come eight kSetClock frames. Each holds an index and a value: a start
    // step, then indices 6 down to 0 carrying year 26, month 3, day 14, weekday 6, hour 15, minute
    // 9 and the fraction 110.
    EXPECT_EQ(clock, (QList<QByteArray>{frameOf(58, bytes({0, 0})), frameOf(58, bytes({6, 26})),
                                        frameOf(58, bytes({5, 3})), frameOf(58, bytes({4, 14})),
                                        frameOf(58, bytes({3, 6})), frameOf(58, bytes({2, 15})),
                                        frameOf(58, bytes({1, 9})), frameOf(58, bytes({0, 110}))}));
    // The flag is already cleared when the last step is written.
    EXPECT_EQ(runningAtStep, (std::vector<bool>{true, true, true, true, true, true, true, false}));
    EXPECT_FALSE(rig.link.clockSettingRunning);

    rig.phone.written.clear();
    rig.engine.RunCycle();
    // Soon after a setting only the idle poll is sent.
    EXPECT_EQ(rig.phone.written.size(), 1);
    rig.environment.clock_.advance(LinkEngine::kClockInterval + 1);
    rig.engine.RunCycle();
    // Once kClockInterval has passed, a full setting follows the idle poll again: 1 earlier frame
    // + 1 idle + 8 steps.
    EXPECT_EQ(rig.phone.written.size(), 1 + 1 + 8);
}

TEST(LinkClock, AFailedStepEndsTheSettingAndTheNextCycleTriesAgain) {
    Rig rig;
    rig.connect();
    rig.link.clockSynchronize = true;
    rig.phone.answerReply(kStatusData);    // idle poll
    rig.phone.answerReply(kStatusData);    // start
    rig.phone.answerReply(kStatusError40); // year
    rig.phone.setResponder([](const QByteArray&) { return replyFrame(kStatusData); });
    rig.engine.RunCycle();
    // The error on the year step ends the setting after three writes: idle, start and year.
    EXPECT_EQ(rig.phone.written.size(), 3);
    EXPECT_FALSE(rig.link.clockSettingRunning);
    rig.engine.RunCycle();
    // The next cycle restarts from the first step, sending idle + 8 frames.
    EXPECT_EQ(rig.phone.written.size(), 3 + 1 + 8);

    // Without clockSynchronize no clock frames are sent at all.
    Rig off;
    off.connect();
    off.phone.setResponder([](const QByteArray&) { return replyFrame(kStatusData); });
    off.engine.RunCycle();
    EXPECT_EQ(off.phone.written.size(), 1);
}

TEST(LinkTrace, IdlePollTraceFollowsThePingsBox) {
    struct Case {
        PingTrace pings;
        int quietPoll;    // trace messages of an idle poll that brings nothing
        int eventfulPoll; // ... and of one that brings an event
    } cases[] = {{PingTrace::Hidden, 0, 0}, {PingTrace::WhenData, 0, 1}, {PingTrace::Shown, 6, 6}};
    for (const Case& c : cases) {
        Rig rig;
        rig.connect();
        rig.link.traceWindowOpen = true;
        rig.link.pingTrace = c.pings;
        rig.phone.answer(statusReply(0, 0));
        rig.engine.RunCycle();
        EXPECT_EQ(rig.sink.count(kTraceEvent) - 2, c.quietPoll); // minus the two status marks
        rig.sink.clear();
        rig.phone.answer(statusReply(0, 0, {Item{kItemIncoming, bytes({1})}}));
        rig.engine.RunCycle();
        const auto traces = rig.sink.texts(kTraceEvent);
        EXPECT_EQ(static_cast<int>(traces.size()) - 2, c.eventfulPoll);
        if (c.pings == PingTrace::WhenData) {
            // The idle poll is command 3D, so its trace begins with that command and its frame
            // bytes.
            EXPECT_TRUE(
                traces.back().startsWith(QStringLiteral("\r\nCommandSend: 3D\r\nTX: 3D E6 ")))
                << traces.back().toStdString();
        }
    }
}

TEST(LinkTrace, StatusMarksAndNoTraceWithoutTheDebugWindow) {
    Rig rig;
    rig.connect();
    rig.link.traceWindowOpen = true;
    rig.phone.answer(statusReply(0, 0));
    rig.engine.RunCycle();
    // The two status marks are single-character texts, QChar 2 then QChar 1.
    EXPECT_EQ(rig.sink.texts(kTraceEvent),
              (std::vector<QString>{QString(QChar(2)), QString(QChar(1))}));

    rig.sink.clear();
    // With the trace window closed, even a queued command posts no trace.
    rig.link.traceWindowOpen = false;
    rig.queue(CommandRecord{kNamePhonePanel, kReadVolume, "0", -1, 0});
    rig.phone.answerReply(kStatusData);
    rig.engine.RunCycle();
    EXPECT_EQ(rig.sink.count(kTraceEvent), 0);
}

TEST(LinkTrace, AQueuedCommandIsTracedLineByLine) {
    Rig rig;
    rig.connect();
    rig.link.testConnectMode = true;
    rig.queue(CommandRecord{kNamePhonePanel, kReadVolume, "0", -1, 0});
    rig.phone.answerReply(kStatusData);
    rig.engine.RunCycle();
    // Command 24 appears as hex 18. The loop-back line repeats the transmitted bytes before the
    // reply is read.
    EXPECT_EQ(rig.sink.texts(kTraceEvent),
              (std::vector<QString>{"\r\nCommandSend: 18", "TX: 58 30 2F \r\nLoopBack:",
                                    "RX: 58 30 2F ", "ReadCommandReply:", "RX: 00 A5 "}));
}

TEST(LinkCycle, MidnightNoticeOncePerMidnight) {
    Rig rig;
    rig.connect();
    rig.phone.setResponder([](const QByteArray&) { return replyFrame(kStatusData); });
    // Thirty seconds past midnight, two cycles post only one midnight notice.
    rig.environment.clock_.setNow(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 30)));
    rig.engine.RunCycle();
    rig.engine.RunCycle();
    EXPECT_EQ(rig.sink.replies(), std::vector<QByteArray>{bytes({0, 0, 6})});
    // Later in the same day no new notice is posted; the next midnight brings the second.
    rig.environment.clock_.setNow(QDateTime(QDate(2026, 3, 15), QTime(0, 1, 40)));
    rig.engine.RunCycle();
    rig.environment.clock_.setNow(QDateTime(QDate(2026, 3, 16), QTime(0, 0, 0)));
    rig.engine.RunCycle();
    EXPECT_EQ(rig.sink.replies().size(), 2u);
}

TEST(LinkCycle, ClearRequestEmptiesTheQueue) {
    Rig rig;
    rig.connect();
    rig.queue(
        CommandRecord{kNamePhoneBookTool, kWriteBlock, bytes({kWritePhoneBookRecord}), -1, 0});
    // The clear is handled before the queue is served, so only the idle poll goes out and the flag
    // is reset.
    rig.link.clearRequest = true;
    rig.phone.answerReply(kStatusData);
    rig.engine.RunCycle();
    EXPECT_EQ(rig.link.Count(), 0);
    EXPECT_FALSE(rig.link.clearRequest);
    EXPECT_EQ(rig.phone.written, QList<QByteArray>{kIdleFrame});
}

TEST(LinkCycle, BrokenRecordsAreDroppedNotSent) {
    Rig rig;
    rig.connect();
    rig.link.traceWindowOpen = true;
    // Both text records are dropped without being written. Only the stop record goes out, as
    // command 3, and the queue ends empty.
    rig.link.AppendRecord(QStringLiteral("Name=x; Command=3[End];"));
    rig.link.AppendRecord(QStringLiteral("Name=1; Command=70[End];"));
    rig.queue(CommandRecord{kNameNoAddressee, kStop, {}, -1, 0});
    rig.phone.answerReply(kStatusData);
    rig.engine.RunCycle();
    EXPECT_EQ(rig.phone.written, QList<QByteArray>{frameOf(3)});
    EXPECT_EQ(rig.link.Count(), 0);
}

TEST(LinkCycle, AStopRequestEndsReadsAtOnce) {
    Rig rig;
    rig.connect();
    // With a stop requested, reads end at once. Nothing is written, yet the cycle still counts as
    // one failed exchange (3 to 2).
    rig.link.RequestStop();
    rig.engine.RunCycle();
    EXPECT_TRUE(rig.phone.written.isEmpty());
    EXPECT_EQ(rig.engine.linkCountdown(), 2);
}
