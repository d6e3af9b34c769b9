// The simulated phone: its answers whose layout the link does not fix (parts and streams of long
// reads, the archive items, the clock setting, the phone-book erase) and its own line coding.
#include "link/catalogue.h"
#include "link/numbercodes.h"
#include "tools/phonesim/control.h"
#include "tools/phonesim/phonecore.h"
#include "tools/phonesim/phoneframes.h"
#include "tools/phonesim/phonewire.h"

#include "tests/link/linkbytes.h"

#include <gtest/gtest.h>

using namespace telmira::link;
using namespace telmira::phonesim;
// The simulator writes its own items.
namespace sim = telmira::phonesim;

namespace {

// Lists the item codes in order, so a reply's shape can be compared in one expectation.
QList<int> codes(const sim::ItemList& items) {
    QList<int> out;
    for (const sim::Item& i : items)
        out << i.code;
    return out;
}

// Keeps only the items below kFirstEventItem. This drops the event items an idle-poll reply can
// carry next to streamed records.
sim::ItemList dataItems(const sim::ItemList& items) {
    sim::ItemList out;
    for (const sim::Item& i : items)
        if (i.code < kFirstEventItem)
            out << i;
    return out;
}

// Erases the book and moves the phone to 10000 ms so the erase has finished. Then it writes
// `count` identical records, each at time 10000, and each must be accepted with kStatusData.
PhoneCore phoneWithContacts(int count) {
    PhoneCore phone(PhoneOptions{});
    phone.handle(kErasePhoneBook, {}, 0);
    phone.advance(10000);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(phone
                      .handle(kWriteBlock,
                              bytes({0xA3, 1, 0, 3, 1, 2, 3}) +
                                  encodeCountedDigits(QStringLiteral("4951234567")),
                              10000)
                      .status,
                  kStatusData);
    return phone;
}

} // namespace

// Parameter 0 asks for the first part. That part starts with item 30 holding the record count, 20.
// Parameter 1 asks for each following part until one comes back empty. The guard of 20 rounds
// stops a phone that never ends the read.
TEST(PhoneSimCore, FeatureLevelZeroReadsInPartsUntilAnEmptyReply) {
    PhoneCore phone = phoneWithContacts(20);
    ASSERT_EQ(phone.phoneBook().size(), 20);
    Reply first = phone.handle(kReadPhoneBook, bytes({0}), 0);
    EXPECT_EQ(first.items.first(), (sim::Item{30, bytes({20})}));
    // The first item is the count, not a record, so one is subtracted.
    int records = static_cast<int>(first.items.size()) - 1;
    for (int guard = 0; guard < 20; ++guard) {
        const Reply next = phone.handle(kReadPhoneBook, bytes({1}), 0);
        if (next.items.isEmpty())
            break;
        EXPECT_EQ(codes(next.items), QList<int>(next.items.size(), kItemPhoneBook));
        records += static_cast<int>(next.items.size());
    }
    EXPECT_EQ(records, 20);
}

// Parameter 2 gets the count and a first chunk. The rest arrives over idle polls, and the final
// chunk is the one whose last record has no spare byte.
TEST(PhoneSimCore, OtherLevelsStreamTheRestOverIdlePollsAndMarkTheEnd) {
    PhoneCore phone = phoneWithContacts(20);
    sim::ItemList all = phone.handle(kReadPhoneBook, bytes({2}), 0).items;
    ASSERT_EQ(all.first().code, 30);
    int chunks = 1;
    for (;;) {
        // The last record of every chunk but the final one carries a spare byte, so the
        // reader knows more is coming.
        const sim::Item& last = all.last();
        qsizetype used = 0;
        // Byte 2 of the record is read as the length of a field starting at byte 3, and a
        // counted-digit number follows it. `used` is how many bytes that number takes. For
        // example, with byte 2 equal to 3 and a six-byte number, a 12-byte record marks the end
        // and a 13-byte one says more follow.
        decodeCountedDigits(last.data.mid(3 + static_cast<std::uint8_t>(last.data[2])), &used);
        const bool more = 3 + static_cast<std::uint8_t>(last.data[2]) + used < last.data.size();
        const sim::ItemList next = dataItems(phone.handle(kIdlePoll, {}, 0).items);
        EXPECT_EQ(more, !next.isEmpty());
        if (next.isEmpty())
            break;
        all += next;
        ++chunks;
    }
    EXPECT_GT(chunks, 1);
    // The 21 items are the count item plus the 20 records.
    EXPECT_EQ(all.size(), 21);
}

TEST(PhoneSimCore, ArchiveRecordsCarryDirectionDateAndDuration) {
    PhoneCore phone(PhoneOptions{});
    phone.addArchive(true, QStringLiteral("4951234567"), 10);
    phone.addArchive(false, QStringLiteral("123"), 300);
    phone.addArchive(true, QStringLiteral("5"), 0);
    EXPECT_TRUE(phone.status0() & FL_ARCHIVE);
    // A single read returns all three new records and clears FL_ARCHIVE. A second read is empty.
    const Reply reply = phone.handle(kReadNewArchive, {}, 0);
    ASSERT_EQ(reply.items.size(), 3);
    const QDate today = phone.clock().date();
    const int day = today.day() | ((today.year() & 1) << 6);
    EXPECT_EQ(reply.items[0].data.left(2), bytes({0x80 | day, today.month()}));
    EXPECT_EQ(reply.items[0].data.mid(4, 2), bytes({0x01, 0xCA}));          // 10 seconds
    EXPECT_EQ(static_cast<std::uint8_t>(reply.items[1].data[0]) & 0x80, 0); // outgoing
    EXPECT_EQ(reply.items[1].data.mid(4, 2), bytes({0x00, 0x05}));          // 5 minutes
    EXPECT_EQ(reply.items[2].data.mid(4, 2), bytes({0x01, 0xC0}));          // missed
    // The number starts at byte 6, in counted-digit form.
    EXPECT_EQ(decodeCountedDigits(reply.items[0].data.mid(6)), "4951234567");
    EXPECT_FALSE(phone.status0() & FL_ARCHIVE);
    EXPECT_TRUE(phone.handle(kReadNewArchive, {}, 0).items.isEmpty());
}

TEST(PhoneSimCore, TheClockSettingSetsThePhoneClock) {
    PhoneCore phone(PhoneOptions{});
    // Eight two-byte steps, each expected to be accepted. The first byte of the steps runs 0, 6,
    // 5, 4, 3, 2, 1, 0. The phone ends on 2030-12-31 23:59 with the seconds from the last step.
    for (const QByteArray& step : {bytes({0, 0}), bytes({6, 30}), bytes({5, 12}), bytes({4, 31}),
                                   bytes({3, 2}), bytes({2, 23}), bytes({1, 59}), bytes({0, 125})})
        EXPECT_EQ(phone.handle(kSetClock, step, 0).status, kStatusData);
    const QDateTime clock = phone.clock();
    EXPECT_EQ(clock.date(), QDate(2030, 12, 31));
    EXPECT_EQ(clock.time().hour(), 23);
    EXPECT_EQ(clock.time().minute(), 59);
    EXPECT_GE(clock.time().second(), 30); // 125 x 24 hundredths
}

// With eraseMs at 300 and the erase issued at 1000 ms, a poll 100 ms later still gets kStatusWait.
// A poll at 1300 ms gets data, and the book is empty by then.
TEST(PhoneSimCore, ThePhoneIsBusyWhileItErasesItsPhoneBook) {
    PhoneOptions options;
    options.eraseMs = 300;
    PhoneCore phone(options);
    EXPECT_EQ(phone.handle(kErasePhoneBook, {}, 1000).status, kStatusData);
    EXPECT_EQ(phone.handle(kIdlePoll, {}, 1100).status, kStatusWait);
    EXPECT_EQ(phone.handle(kIdlePoll, {}, 1300).status, kStatusData);
    EXPECT_TRUE(phone.phoneBook().isEmpty());
}

// With room for one record, the first write is accepted with no items and the second gets item 31.
// Command 21 and a write block cut short after its first two bytes both get kStatusError40.
TEST(PhoneSimCore, AFullPhoneBookAndUnknownCommandsAreRefused) {
    PhoneOptions options;
    options.phoneBookCapacity = 1;
    PhoneCore phone(options);
    phone.handle(kErasePhoneBook, {}, 0);
    const QByteArray record = bytes({0xA3, 0, 0, 0, 1, 0x05});
    EXPECT_TRUE(phone.handle(kWriteBlock, record, 1000).items.isEmpty());
    EXPECT_EQ(codes(phone.handle(kWriteBlock, record, 1000).items), QList<int>{31});
    EXPECT_EQ(phone.handle(21, {}, 1000).status, kStatusError40);
    EXPECT_EQ(phone.handle(kWriteBlock, bytes({0xA3, 0}), 1000).status, kStatusError40);
}

// The orders the phone-book and link-up tests lean on: records keyed on the phone (refused when
// the phone could not store them), the phone book listed as stored, and the frames counted.
TEST(PhoneSimCore, KeyedRecordsTheListedPhoneBookAndTheFrameCount) {
    // Room for four records. The phone starts with two, so two more fit before "book 555" is
    // refused.
    PhoneOptions options;
    options.phoneBookCapacity = 4;
    PhoneCore phone(options);
    PhoneWire wire(phone, WireOptions{});
    // Runs a control order as text through applyControl at time 0 and returns only its answer
    // line.
    auto order = [&](const char* text) { return applyControl(text, phone, wire, 0).answer; };
    EXPECT_EQ(order("book"), "OK 2 4951112233 89031234567");
    EXPECT_EQ(order("book 100 1234"), "OK");
    EXPECT_TRUE(order("book 12a4").startsWith("ERR")) << "a number the phone cannot dial";
    EXPECT_TRUE(order("book 1234567890123456789012345").startsWith("ERR")) << "too long";
    EXPECT_EQ(order("book 8-800-100"), "OK");
    EXPECT_TRUE(order("book 555").startsWith("ERR")) << "the phone book is full";
    // Entries are listed in the order they were stored. The key given in "book 100 1234" is stored
    // on the third entry as the two bytes 0x12 0x34.
    EXPECT_EQ(order("book"), "OK 4 4951112233 89031234567 100 8-800-100");
    EXPECT_EQ(phone.phoneBook().at(2).name, bytes({0x12, 0x34}));

    // The control orders issued so far are not counted as frames, so the list starts empty. After
    // two volume reads and one idle poll, the list shows "18=2 3D=1". "frames reset" sets the
    // counts back to zero.
    EXPECT_EQ(order("frames"), "OK");
    phone.handle(kReadVolume, "1", 0);
    phone.handle(kReadVolume, "2", 0);
    phone.handle(kIdlePoll, {}, 0);
    EXPECT_EQ(phone.frames(kReadVolume), 2);
    EXPECT_EQ(phone.frames(kReadSettings), 0);
    EXPECT_EQ(order("frames"), "OK 18=2 3D=1");
    EXPECT_EQ(order("frames reset"), "OK");
    EXPECT_EQ(phone.frames(kReadVolume), 0);
}

// The simulator reads and writes the line with its own code; these are the protocol's own
// examples, byte for byte, so a fault on either side shows up here and not in both at once.
TEST(PhoneFrames, TheSimulatorReadsAndWritesTheProtocolsExamples) {
    struct Case {
        QByteArray frame;
        // For example, the two-byte frames miss 1 byte after their header, and the 0x3A frame with
        // two parameters misses 3.
        int afterHeader; // bytes still missing once the header arrived
        int command;
        QByteArray parameters;
    };
    const Case cases[] = {
        {bytes({0x3F, 0x5A}), 1, 0x3F, {}},
        {bytes({0x3D, 0xE6}), 1, 0x3D, {}},
        {bytes({0xBA, 0x00, 0x00, 0xC7}), 3, 0x3A, bytes({0, 0})},
        {bytes({0xFB, 0x14}) + QByteArray(20, '\0') + bytes({0x04}), 1, 0x3B, QByteArray(20, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Only the first byte is passed here. For the frame with twenty parameters, the count is
        // 1, because only the byte after the header is known to come next.
        EXPECT_EQ(missingCommandBytes(c.frame.left(1)), c.afterHeader);
        EXPECT_EQ(missingCommandBytes(c.frame), 0);
        const auto read = readCommandFrame(c.frame);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->command, c.command);
        EXPECT_EQ(read->parameters, c.parameters);
        QByteArray spoiled = c.frame;
        spoiled[spoiled.size() - 1] = static_cast<char>(spoiled.back() ^ 1);
        EXPECT_FALSE(readCommandFrame(spoiled).has_value());
        // One byte past the frame's own length makes the read fail. It is not simply ignored.
        EXPECT_FALSE(readCommandFrame(c.frame + bytes({0})).has_value()); // longer than it says
    }
    EXPECT_EQ(writeReplyFrame(kStatusData, {}), bytes({0x00, 0xA5}));
    const auto reply = writeReplyFrame(
        kStatusData, {sim::Item{1, bytes({0x07})}, sim::Item{2, bytes({0x10, 0x20, 0x30})}});
    ASSERT_TRUE(reply.has_value());
    // The first byte, 7, matches the seven payload bytes between it and the check byte.
    EXPECT_EQ(static_cast<std::uint8_t>(reply->at(0)), 7);
    EXPECT_EQ(reply->mid(1, reply->size() - 2), bytes({0x41, 0x07, 0xC2, 0x03, 0x10, 0x20, 0x30}));
    // A 300-byte item cannot be written, so no frame is returned.
    EXPECT_FALSE(writeReplyFrame(kStatusData, {sim::Item{1, QByteArray(300, 'x')}}).has_value());
}

TEST(PhoneFrames, NumbersInTheCountedFormAndOneCodeAByte) {
    // The count byte comes first, then two digits a byte with the earlier digit in the low nibble:
    // 4 and 9 give 0x94, and 5 gives 0x05.
    EXPECT_EQ(writeCountedDigits(QStringLiteral("495")), bytes({3, 0x94, 0x05}));
    EXPECT_EQ(readCountedDigits(bytes({3, 0x94, 0x05})), "495");
    // A count larger than the bytes that follow yields only the digits present.
    EXPECT_EQ(readCountedDigits(bytes({9, 0x94})), "49"); // a count beyond the bytes
    EXPECT_EQ(readCountedDigits({}), "");
    // The codes traced: 8→8, '-'→10, 'p'→12, ' '→11, 't'→14, 'П'→15 and '_'→13. The reader also
    // takes 0x38 and 0x3A for '8' and '-', and gives back P for code 12.
    EXPECT_EQ(writeDigitCodes(QStringLiteral("8-p tП_")), bytes({8, 10, 12, 11, 14, 15, 13}));
    EXPECT_EQ(readDigitCodes(bytes({0x38, 0x3A, 0x0C, 0x0B, 0x0E, 0x0F, 0x0D})), "8-P tП_");
}
