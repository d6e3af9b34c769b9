/*
 * Tests the archive's pure helpers without a database: decoding the duration word and the call and
 * message items with their year parity, the new-call marks and answering-machine lookup in
 * ArchiveState, picking, ranking and shifting caller candidates, and counting call seconds, costs
 * and totals. Each test feeds fixed bytes or values, most of them in case tables, and compares the
 * outcome with results traced by hand.
 */
#include "contacts/archive.h"
#include "contacts/callcost.h"

#include "tests/common/qtprint.h"

#include <gtest/gtest.h>

using namespace telmira::contacts;

namespace {

// Each value is cut to one byte, so items are written as plain numbers.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// "4951234567" in the counted digit form: count, then two codes a byte, the first low.
const QByteArray kNumber = bytes({10, 0x94, 0x15, 0x32, 0x54, 0x76});

} // namespace

TEST(ArchiveDecoding, DurationWordGivesMinutesOrSecondsAndTheStoredLength) {
    struct Case {
        int high, low;
        CallDuration duration;
        std::optional<QTime> length;
    } cases[] = {
        {0x00, 0x05, {5, 0}, QTime(0, 5, 0)}, {0x01, 0xCA, {0, 10}, QTime(0, 0, 10)},
        {0x01, 0xC0, {0, 0}, QTime(0, 0, 0)}, {0x01, 0x2C, {300, 0}, QTime(5, 0, 0)},
        {0x01, 0xFF, {0, 63}, std::nullopt}, // 60 seconds or more: no length
    };
    for (const Case& c : cases) {
        // The word is built high byte first; in these cases 0x1C0 plus n gives n seconds and other
        // words count minutes, so 0x12C is 300 minutes, stored as a length of 5 hours.
        const CallDuration d = DecodeDuration(c.high << 8 | c.low);
        EXPECT_EQ(d, c.duration) << c.high << " " << c.low;
        EXPECT_EQ(LengthOf(d), c.length) << c.high << " " << c.low;
    }
}

TEST(ArchiveDecoding, CallItemFieldsAndYearParity) {
    const QDate today(2025, 1, 3); // 2025 is odd
    // Incoming, parity 0 (differs from 2025): 2 January of the year before.
    QByteArray data = bytes({0x80 | 2, 1, 14, 35, 0x00, 0x05}) + kNumber;
    std::optional<DecodedCall> call = DecodeCallItem(data, today);
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->incoming);
    EXPECT_EQ(call->date, QDate(2024, 1, 2));
    EXPECT_EQ(call->time, QTime(14, 35));
    EXPECT_EQ(call->duration, (CallDuration{5, 0}));
    EXPECT_EQ(call->number, "4951234567");
    // Outgoing, parity 1: this year.
    data[0] = char(0x40 | 2);
    call = DecodeCallItem(data, today);
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->incoming);
    EXPECT_EQ(call->date, QDate(2025, 1, 2));

    // Impossible dates and times, and items cut short, are refused.
    const QByteArray bad[] = {
        bytes({0x40 | 30, 2, 10, 10, 0, 1}), // 30 February
        bytes({0x40 | 0, 2, 10, 10, 0, 1}),  // day 0
        bytes({0x40 | 5, 13, 10, 10, 0, 1}), // month 13
        bytes({0x40 | 5, 3, 24, 10, 0, 1}),  // hour 24
        bytes({0x40 | 5, 3, 10, 60, 0, 1}),  // minute 60
        bytes({0x40 | 5, 3, 10, 10, 0}),     // no room for the duration
    };
    // Each item either fails a range check or has fewer than the six fixed bytes.
    for (const QByteArray& item : bad)
        EXPECT_FALSE(DecodeCallItem(item, today)) << item.toHex().toStdString();

    // A record without digits decodes to an empty number.
    call = DecodeCallItem(bytes({0x40 | 5, 3, 10, 10, 0, 1, 0}), today);
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->number.isEmpty());
}

TEST(ArchiveDecoding, MessageItemFields) {
    // The message number leads, then comes the call layout: 7 May with parity 1, 9:30, and 0x1D0,
    // which is 0x1C0 plus 16, for 16 seconds.
    const QByteArray data = bytes({12, 0x40 | 7, 5, 9, 30, 0x01, 0xD0}) + kNumber;
    const std::optional<DecodedMessage> message = DecodeMessageItem(data, QDate(2025, 6, 1));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, 12);
    EXPECT_EQ(message->date, QDate(2025, 5, 7));
    EXPECT_EQ(message->time, QTime(9, 30));
    EXPECT_EQ(message->duration, (CallDuration{0, 16}));
    EXPECT_EQ(message->number, "4951234567");
    // After the message number only five bytes follow, leaving the duration word incomplete.
    EXPECT_FALSE(DecodeMessageItem(bytes({1, 0x40 | 7, 5, 9, 30, 0}), QDate(2025, 6, 1)));
}

TEST(ArchiveMarks, NewCallsFollowTheLostCallsOption) {
    // With the option off, the first answered incoming and the first outgoing set the marks; with
    // it on, only the missed call marks anything and outgoing stays unmarked.
    for (bool lostOnly : {false, true}) {
        ArchiveState state;
        state.lostCallsOnly = [lostOnly] { return lostOnly; };
        state.MarkStored(10, 1); // answered incoming
        state.MarkStored(11, 0); // outgoing
        state.MarkStored(12, 2); // missed
        if (!lostOnly) {
            EXPECT_EQ(state.firstNewIncoming, 10);
            EXPECT_EQ(state.firstNewOutgoing, 11);
            EXPECT_TRUE(state.IsNew(10, 1));
            EXPECT_TRUE(state.IsNew(11, 0));
            // Id 9 comes before the first new incoming id 10, so it is not new.
            EXPECT_FALSE(state.IsNew(9, 1));
        } else {
            EXPECT_EQ(state.firstNewIncoming, 12);
            EXPECT_EQ(state.firstNewOutgoing, -1);
            EXPECT_FALSE(state.outgoingNew);
            EXPECT_FALSE(state.IsNew(13, 1)); // answered: not new with the option on
            EXPECT_FALSE(state.IsNew(13, 0));
        }
        EXPECT_TRUE(state.incomingNew);
        EXPECT_TRUE(state.IsNew(12, 2));
        // Clearing incoming ends the missed call's newness but leaves the outgoing flag as it was.
        state.ClearIncoming();
        EXPECT_FALSE(state.incomingNew);
        EXPECT_FALSE(state.IsNew(12, 2));
        EXPECT_EQ(state.outgoingNew, !lostOnly);
    }
}

TEST(ArchiveMarks, AnsweringMachineEntryMatchesNumberDateTimeAndLength) {
    ArchiveState state;
    // The entry holds the full number, date, time, length and message number 12.
    state.messages.append({"74951234567", QDate(2025, 5, 7), QTime(9, 30), QTime(0, 0, 16), 12});
    EXPECT_EQ(state.MessageNumber("74951234567", QDate(2025, 5, 7), QTime(9, 30), QTime(0, 0, 16)),
              12);
    // A length that is one second off finds nothing, and -1 means no entry.
    EXPECT_EQ(state.MessageNumber("74951234567", QDate(2025, 5, 7), QTime(9, 30), QTime(0, 0, 17)),
              -1);
    // The number must match as stored, including its country digit.
    EXPECT_EQ(state.MessageNumber("4951234567", QDate(2025, 5, 7), QTime(9, 30), QTime(0, 0, 16)),
              -1);
}

namespace {

// Builds a candidate from its id, shown text "shown <id>", local part, joined country and city, an
// empty fifth field and the main flag.
CallerCandidate candidate(qint64 id, const QString& countryCity, const QString& local, bool main) {
    return {id, QStringLiteral("shown %1").arg(id), local, countryCity, QString(), main};
}

// Ids in list order, to compare the order left by ranking.
std::vector<qint64> ids(const std::vector<CallerCandidate>& list) {
    std::vector<qint64> out;
    for (const CallerCandidate& c : list)
        out.push_back(c.contactId);
    return out;
}

} // namespace

TEST(CallerMatching, PickMatchingPhonePrefersTenThenSevenDigitTailsThenALocalPart) {
    struct Case {
        const char* n;
        std::array<ContactNumber, kContactNumbers> numbers;
        std::optional<int> expected; // the matched number, 0..4
    } cases[] = {
        // The full number holds the last 10 characters: taken at once.
        {"74951234567", {{{"7", "495", "1234567", ""}, {"", "", "1234567", ""}, {}, {}, {}}}, 0},
        // Only the last 7: a later number with 7 still replaces an earlier one.
        {"74951234567", {{{"", "", "1234567", ""}, {"", "812", "1234567", ""}, {}, {}, {}}}, 1},
        // The 10-character tail ends the search even after a 7-character match.
        {"74951234567",
         {{{"", "", "1234567", ""}, {"7", "495", "1234567", ""}, {"", "", "1234567", ""}, {}, {}}},
         1},
        // A local part inside N counts only while nothing was chosen.
        {"74951234567", {{{}, {"", "", "234", ""}, {"", "", "456", ""}, {}, {}}}, 1},
        {"74951234567", {{{"", "", "999", ""}, {}, {}, {}, {}}}, std::nullopt},
        {"1234", {{{"", "", "5551234", ""}, {}, {}, {}, {}}}, 0},
    };
    // The call "74951234567" is checked against 10- and 7-character tails; in the last case "1234"
    // is the end of the contact's "5551234", which selects number 0.
    for (const Case& c : cases)
        EXPECT_EQ(PickMatchingPhone(c.n, c.numbers), c.expected) << c.n;
}

TEST(CallerMatching, RankingPutsTheFullMatchAndMainNumbersFirst) {
    const QString n = "74951234567";
    struct Case {
        const char* what;
        std::vector<CallerCandidate> list;
        std::vector<qint64> expected;
    } cases[] = {
        {"A (7,495,1234567, main) before B (1234567)",
         {candidate(2, "", "1234567", false), candidate(1, "7495", "1234567", true)},
         {1, 2}},
        {"the same, already in order",
         {candidate(1, "7495", "1234567", true), candidate(2, "", "1234567", false)},
         {1, 2}},
        {"the same full number: the main one first",
         {candidate(1, "7495", "1234567", false), candidate(2, "7495", "1234567", true)},
         {2, 1}},
        {"a longer local part first",
         {candidate(1, "", "4567", false), candidate(2, "", "1234567", false)},
         {2, 1}},
        {"a full number equal to the last 10 characters first",
         {candidate(1, "7", "1234567", false), candidate(2, "495", "1234567", false)},
         {2, 1}},
        {"a candidate without a matched number goes last",
         {candidate(1, "", "", false), candidate(2, "", "234567", false)},
         {2, 1}},
    };
    // Ranking reorders the list in place for the call "74951234567", and the ids show the
    // resulting order.
    for (Case& c : cases) {
        RankCandidates(c.list, n);
        EXPECT_EQ(ids(c.list), c.expected) << c.what;
    }
    // Two main numbers with the same full number claim the first place in turn: the ranking
    // still ends.
    std::vector<CallerCandidate> tie = {candidate(1, "7495", "1234567", true),
                                        candidate(2, "7495", "1234567", true),
                                        candidate(3, "7495", "1234567", true)};
    // With three equal main candidates the ranking must still return; only the size is checked.
    RankCandidates(tie, n);
    EXPECT_EQ(tie.size(), 3u);
}

// DoubtfulShift gives 1 when the best candidate's match is doubtful, which keeps the first slot
// empty, and 0 for a full match or an empty list.
TEST(CallerMatching, DoubtfulBestLeavesTheFirstSlotEmpty) {
    // A four-digit call and a contact with seven digits.
    EXPECT_EQ(DoubtfulShift({candidate(1, "", "5551234", false)}, "1234"), 1);
    // A full call and a contact whose number is short.
    EXPECT_EQ(DoubtfulShift({candidate(1, "", "4567", false)}, "74951234567"), 1);
    EXPECT_EQ(DoubtfulShift({candidate(1, "7495", "1234567", true)}, "74951234567"), 0);
    EXPECT_EQ(DoubtfulShift({}, "1234"), 0);
}

TEST(CallCost, SecondsRoundUpToTheStepOrCountExactly) {
    struct Case {
        QTime length;
        bool round;
        int step;
        qint64 counted;
    } cases[] = {
        {QTime(0, 2, 10), true, 30, 150},  {QTime(0, 2, 31), true, 30, 180},
        {QTime(0, 2, 10), false, 30, 130}, {QTime(0, 2, 31), false, 30, 151},
        {QTime(0, 3, 0), true, 30, 180},   {QTime(0, 3, 0), false, 30, 180},
        {QTime(1, 0, 1), true, 60, 3660},  {QTime(0, 0, 7), true, 0, 7}, // step 0: exact
        {QTime(0, 0, 7), true, -5, 7},     {QTime(), true, 30, 0},
    };
    // Lengths are rounded up to a multiple of the step: 2:10 is 130 s and becomes 150 with step
    // 30, 2:31 is 151 s and becomes 180, and 1:00:01 is 3601 s and becomes 3660 with step 60; a
    // step of 0 or less counts exactly, and an invalid time counts 0.
    for (const Case& c : cases)
        EXPECT_EQ(CountedSeconds(c.length, c.round, c.step), c.counted)
            << c.length.toString().toStdString() << " step " << c.step;
}

TEST(CallCost, CostWithFreeMinutes) {
    // 630 seconds is 10.5 minutes, which at 0.18 a minute costs 1.89.
    EXPECT_DOUBLE_EQ(CallCost(630, 0.18, 0), 1.89);
    // Ten free minutes leave half a minute, 0.09, and eleven leave nothing.
    EXPECT_DOUBLE_EQ(CallCost(630, 0.18, 10), 0.09);
    EXPECT_DOUBLE_EQ(CallCost(630, 0.18, 11), 0.0);
    EXPECT_DOUBLE_EQ(CallCost(0, 0.18, 0), 0.0);
    EXPECT_DOUBLE_EQ(CallCost(630, -1.0, 0), 0.0); // never below 0
    // Cost text uses the given separator and drops trailing zeros.
    EXPECT_EQ(CostText(1.89, QLatin1Char(',')), "1,89");
    EXPECT_EQ(CostText(2.5, QLatin1Char(',')), "2,5");
    EXPECT_EQ(CostText(0, QLatin1Char(',')), "0");
    EXPECT_EQ(TalkTimeText(630), "Общее время разговоров: 10 мин., 30 сек.");
    // Text that fails to parse gives 0 rather than an error.
    EXPECT_DOUBLE_EQ(ParsePrice("0,18"), 0.18);
    EXPECT_DOUBLE_EQ(ParsePrice("abc"), 0.0);
    EXPECT_EQ(ParseWhole("x"), 0);
}

TEST(CallCost, OnlyLocalOutgoingCallsAreCharged) {
    telmira::HomeArea origin; // 7 / 495
    origin.localCodes = "499, 498";
    origin.length = 7;
    const Tariff tariff;
    // Only outgoing calls to a local number add to outgoingLocal, while incoming calls add their
    // length wherever they come from.
    CallTotals totals;
    AddCall(totals, 0, QTime(0, 1, 0), "7", "495", "1234567", tariff, origin); // home city
    AddCall(totals, 0, QTime(0, 1, 0), "", "498", "1234567", tariff, origin);  // local code
    AddCall(totals, 0, QTime(0, 1, 0), "", "", "1234567", tariff, origin);     // blank code
    AddCall(totals, 0, QTime(0, 9, 0), "44", "20", "1234567", tariff, origin); // abroad
    AddCall(totals, 0, QTime(0, 9, 0), "7", "812", "1234567", tariff, origin); // other city
    AddCall(totals, 0, QTime(0, 9, 0), "", "", "12345678", tariff, origin);    // too long
    AddCall(totals, 1, QTime(0, 2, 0), "44", "20", "1234567", tariff, origin); // incoming
    AddCall(totals, 2, QTime(0, 5, 0), "7", "495", "1234567", tariff, origin); // missed
    // Three one-minute local calls give 180 seconds; the calls abroad and to another city and the
    // eight-digit number are left out.
    EXPECT_EQ(totals.outgoingLocal, 180);
    // Only the two-minute incoming call counts here; the missed call counts in neither total.
    EXPECT_EQ(totals.incoming, 120);
    origin.length1 = 8; // a variable national length: up to 8 digits
    EXPECT_TRUE(IsLocalCall("", "", "12345678", origin));
}
