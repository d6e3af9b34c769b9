/*
 * Pins the link's byte formats against fixed examples. It covers command frames whose header byte
 * packs the command with its parameter count, reply frames whose header carries a status and a
 * length, the item lists inside reply payloads and phone buffers, the text form of stored command
 * records, and the number codes. Encoders and decoders are checked against each other as round
 * trips. For malformed input it checks either that the input is refused or how much of it is kept.
 */
#include "link/commandrecord.h"
#include "link/numbercodes.h"
#include "link/protocol.h"

#include "tests/link/linkbytes.h"

#include <gtest/gtest.h>

using namespace telmira::link;

// The header keeps the command in its low six bits and the parameter count in its top two. For
// example, 0x3A with two parameters becomes 0xBA (top bits 10), 24 = 0x18 with one becomes 0x58
// (top bits 01), and with no parameters 0x3F stays as it is. The last byte of each frame is a
// check byte.
TEST(Frames, CommandFramesAreByteExact) {
    EXPECT_EQ(*encodeCommandFrame(0x3F, {}), bytes({0x3F, 0x5A}));
    EXPECT_EQ(*encodeCommandFrame(0x3D, {}), bytes({0x3D, 0xE6}));
    EXPECT_EQ(*encodeCommandFrame(0x3A, bytes({0, 0})), bytes({0xBA, 0x00, 0x00, 0xC7}));
    // Above two parameters the top bits are 11 and a count byte follows: 0x3B becomes 0xFB, then
    // 0x14 for the twenty zero bytes, then the check byte.
    QByteArray wake = bytes({0xFB, 0x14}) + QByteArray(20, '\0') + bytes({0x04});
    EXPECT_EQ(*encodeCommandFrame(0x3B, QByteArray(20, '\0')), wake);
    // One parameter keeps the count in the header.
    EXPECT_EQ(encodeCommandFrame(24, "1")->left(2), bytes({0x58, '1'}));
}

// A command must fit the six header bits (0..63) and the parameters must fit the single count byte
// (at most 255). The largest frame is header, count, 255 parameters and check byte, 258 bytes.
TEST(Frames, CommandFramesThatCannotBeBuiltAreRefused) {
    EXPECT_FALSE(encodeCommandFrame(64, {}));
    EXPECT_FALSE(encodeCommandFrame(-1, {}));
    EXPECT_FALSE(encodeCommandFrame(32, QByteArray(256, 'x')));
    EXPECT_EQ(encodeCommandFrame(32, QByteArray(255, 'x'))->size(), 1 + 1 + 255 + 1);
}

// Each size class must round-trip: zero to two parameters with the count in the header, and three
// or 255 with the separate count byte.
TEST(Frames, CommandFramesDecodeAsThePhoneReadsThem) {
    for (const QByteArray& parameters :
         {QByteArray(), bytes({1}), bytes({1, 2}), bytes({1, 2, 3}), QByteArray(255, '\x7F')}) {
        const QByteArray frame = *encodeCommandFrame(32, parameters);
        // From the header alone the decoder knows a short frame's whole size, so it reports all
        // the rest as missing. For the extended form it can only ask for the one count byte it
        // needs next.
        EXPECT_EQ(commandFrameMissing(frame.left(1)),
                  parameters.size() <= 2 ? frame.size() - 1 : 1);
        EXPECT_EQ(commandFrameMissing(frame), 0);
        const std::optional<CommandFrame> decoded = decodeCommandFrame(frame);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->command, 32);
        EXPECT_EQ(decoded->parameters, parameters);
        // Flipping the lowest bit of the check byte must make the frame refused.
        QByteArray spoiled = frame;
        spoiled[spoiled.size() - 1] = static_cast<char>(spoiled.back() ^ 1);
        EXPECT_FALSE(decodeCommandFrame(spoiled));
    }
}

// The top two header bits give the status (00 data, 01 and 11 the two errors, 10 wait) and the low
// six bits give the payload length. Only data replies are checked, so 0x40 and 0xC0 yield their
// error status whatever follows.
TEST(Frames, RepliesDecodeWithTheirStatus) {
    struct Case {
        QByteArray frame;
        int status;
        QByteArray payload;
    } cases[] = {
        {bytes({0x00, 0xA5}), kStatusData, {}},     // empty reply
        {bytes({0x00, 0xA6}), kStatusBadCheck, {}}, // any other check byte
        {bytes({0x00, 0x00}), kStatusBadCheck, {}},
        {bytes({0x40, 0x12}), kStatusError40, {}}, // error replies are not checked
        {bytes({0xC0, 0x12}), kStatusErrorC0, {}},
        {bytes({0x80, 0x00}), kStatusWait, {}},
        {bytes({0x03, 0x81, 0x82, 0x02, 0x80}), kStatusData, bytes({0x81, 0x82, 0x02})},
        {bytes({0x03, 0x81, 0x82}), kStatusIncomplete, {}}, // shorter than its header says
    };
    for (const Case& c : cases) {
        const ReplyFrame reply = decodeReplyFrame(c.frame);
        EXPECT_EQ(reply.status, c.status) << c.frame.toHex().constData();
        if (c.status == kStatusData) {
            EXPECT_EQ(reply.payload, c.payload);
        }
    }
}

// A longer payload is sent with 0x3F in the header and its length in the next byte. After those
// two bytes come the 100 payload bytes and the check byte, hence 101. A 256-byte payload no longer
// fits the length byte and is refused.
TEST(Frames, ExtendedRepliesCarryTheirLengthInTheSecondByte) {
    const QByteArray payload(100, '\x00');
    const QByteArray frame = *encodeReplyFrame(kStatusData, payload);
    EXPECT_EQ(static_cast<std::uint8_t>(frame[0]), 0x3F);
    EXPECT_EQ(static_cast<std::uint8_t>(frame[1]), 100);
    EXPECT_EQ(replyBytesAfterFirstTwo(0x3F, 100), 101);
    EXPECT_EQ(decodeReplyFrame(frame).payload, payload);
    EXPECT_FALSE(encodeReplyFrame(kStatusData, QByteArray(256, '\0')));
    // Status $80 with the extended length is taken whatever its check byte says.
    const QByteArray wait = bytes({0xBF, 2, 0x41, 0x07, 0x00});
    EXPECT_EQ(decodeReplyFrame(wait).status, kStatusWait);
}

// In a payload a 0x00 byte is filler and is skipped. Each item header holds the item number in its
// low six bits and the size form in its top two: 0x41 is item 1 with one data byte, and 0xC2 is
// item 2 with a count byte (3) before its data. Re-encoding drops the filler, so the output is one
// byte shorter.
TEST(Frames, PayloadSplitsIntoItems) {
    bool truncated = true;
    const ItemList items =
        splitItems(bytes({0x00, 0x41, 0x07, 0xC2, 0x03, 0x10, 0x20, 0x30}), &truncated);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], (Item{1, bytes({0x07})}));
    EXPECT_EQ(items[1], (Item{2, bytes({0x10, 0x20, 0x30})}));
    EXPECT_FALSE(truncated);
    EXPECT_EQ(encodeItems(items), bytes({0x41, 0x07, 0xC2, 0x03, 0x10, 0x20, 0x30}));
}

// A fault stops the split after the last whole item and sets truncated. 0x82 is the two-byte form,
// so 0x82 0x01 is one byte short. A payload of filler only gives no items but is not truncated.
TEST(Frames, MalformedPayloadsKeepTheWholeItemsBeforeTheFault) {
    struct Case {
        QByteArray payload;
        qsizetype items;
    } cases[] = {
        {bytes({0x41}), 0},                   // data byte missing
        {bytes({0x41, 0x07, 0x82, 0x01}), 1}, // second item one byte short
        {bytes({0xC2}), 0},                   // count byte missing
        {bytes({0xC2, 0xFF, 0x01}), 0},       // count beyond the end
        {bytes({0x00, 0x00, 0x00}), 0},       // filler only
    };
    for (const Case& c : cases) {
        bool truncated = false;
        EXPECT_EQ(splitItems(c.payload, &truncated).size(), c.items)
            << c.payload.toHex().constData();
        EXPECT_EQ(truncated, c.payload != bytes({0x00, 0x00, 0x00}));
    }
}

// Buffers hold items as number, length and data, followed by three trailing bytes. replyBuffer
// appends the three it is given. eventBuffer appends 0, the item number 0x3D and 8 for this item.
TEST(Frames, ReplyBuffersCarryItemsAndTheThreeTrailingBytes) {
    const ItemList items = {Item{1, bytes({7})}, Item{2, bytes({})}};
    EXPECT_EQ(replyBuffer(items, 0x80, 19, 5), bytes({1, 1, 7, 2, 0, 0x80, 19, 5}));
    EXPECT_EQ(eventBuffer(Item{0x3D, bytes({4, 9})}), bytes({0x3D, 2, 4, 9, 0, 0x3D, 8}));
    EXPECT_EQ(bufferItems(bytes({1, 1, 7, 2, 0})), items);
    // An item running past the end is cut, never read beyond the buffer.
    EXPECT_EQ(bufferItems(bytes({3, 9, 1})), (ItemList{Item{3, bytes({1})}}));
    // A lone number byte with no length yields an item with empty data.
    EXPECT_EQ(bufferItems(bytes({3})), (ItemList{Item{3, {}}}));
}

// Every byte, the last included, is followed by a blank.
TEST(Frames, HexDumpsUseTwoUpperCaseDigitsAndABlank) {
    EXPECT_EQ(hexBytes(bytes({0x3F, 0x5a, 0x00})), "3F 5A 00 ");
    EXPECT_EQ(hexByte(0x10), "10");
}

// The text writes Name, Parameters and Command in that order, with Parameters and Command each
// closed by [End]. Flags and Skip are written only when they differ from -1 and 0. Parameter bytes
// go in as characters, so byte 10 appears as a line break.
TEST(CommandRecords, AreWrittenAndReadAsTheApplicationDoes) {
    const CommandRecord volume{9, 24, "1", -1, 0};
    EXPECT_EQ(*commandRecordText(volume), "Name=9; Parameters=1[End]; Command=24[End];");
    const CommandRecord select{9, 17, bytes({10}), 32792, 1};
    const QString text = *commandRecordText(select);
    EXPECT_EQ(text,
              QStringLiteral("Name=9; Parameters=\n[End]; Command=17[End]; Flags=32792; Skip=1;"));
    EXPECT_EQ(*parseCommandRecord(text), select);
    // Raw bytes of every value travel unchanged, ';' and '=' included.
    QByteArray all;
    for (int b = 0; b < 255; ++b)
        all.append(static_cast<char>(b));
    const CommandRecord raw{1, 32, all, -1, 0};
    EXPECT_EQ(parseCommandRecord(*commandRecordText(raw))->parameters, all);
    // Parameters holding the other fields' texts do not stand in for them.
    for (const char* text : {"Command=3; Flags=2; Skip=1; Name=4;", "x Command=3[En", "Flags=7"}) {
        SCOPED_TRACE(text);
        const CommandRecord tricky{9, 24, QByteArray(text), -1, 0};
        EXPECT_EQ(parseCommandRecord(*commandRecordText(tricky)), tricky);
    }
}

// Parsing accepts the fields in another order, fills a missing Flags with -1 and a missing Skip
// with 0, and reads an empty Command as 0.
TEST(CommandRecords, DefaultsAndBrokenRecords) {
    // The layout editor's field order, and the debug window's empty command.
    const auto matrix =
        parseCommandRecord(QStringLiteral("Name=0; Command=9[End]; Parameters=\x02[End];"));
    ASSERT_TRUE(matrix);
    EXPECT_EQ(matrix->command, 9);
    EXPECT_EQ(matrix->parameters, bytes({2}));
    EXPECT_EQ(matrix->flags, -1);
    EXPECT_EQ(matrix->skip, 0);
    const auto empty =
        parseCommandRecord(QStringLiteral("Name=8; Parameters=[End]; Command=[End];"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->command, 0);
    EXPECT_TRUE(empty->parameters.isEmpty());

    // On failure the parser names the field it could not read in problem: a non-numeric Name, or a
    // Command of 64 that no header can carry.
    QString problem;
    EXPECT_FALSE(parseCommandRecord(QStringLiteral("Name=x; Command=1[End];"), &problem));
    EXPECT_EQ(problem, "Name");
    EXPECT_FALSE(parseCommandRecord(QStringLiteral("Name=1; Command=64[End];"), &problem));
    EXPECT_EQ(problem, "Command");
    // Writing refuses records it could not read back: parameters holding [End] would end the field
    // early, 256 bytes exceed the count byte, and 64 exceeds the command range.
    EXPECT_FALSE(commandRecordText(CommandRecord{1, 32, "a[End]b", -1, 0}));
    EXPECT_FALSE(commandRecordText(CommandRecord{1, 32, QByteArray(256, 'a'), -1, 0}));
    EXPECT_FALSE(commandRecordText(CommandRecord{1, 64, {}, -1, 0}));
}

// Codes 0..9 are the digits, 10 '-', 11 blank, 12 'P', 13 '_', 14 't' and 15 'П', and the byte
// 0x37 still decodes as 7. Going back, Latin and Cyrillic look-alikes of either case share one
// code, and a character with no code becomes 11, the blank.
TEST(NumberCodes, CharactersAndCodesBothWays) {
    EXPECT_EQ(decodeEventNumber(bytes({0, 1, 9, 10, 11, 12, 13, 14, 15, 0x37})),
              QStringLiteral("019- P_tП7"));
    struct Case {
        char16_t c;
        int code;
    } cases[] = {{u'0', 0},  {u'9', 9},    {u'-', 10},   {u'P', 12}, {u'p', 12}, {u'Р', 12},
                 {u'р', 12}, {0x0452, 12}, {u'T', 14},   {u't', 14}, {u'Т', 14}, {u'_', 13},
                 {u'П', 15}, {u'п', 15},   {0x040F, 15}, {u' ', 11}, {u'*', 11}, {u'X', 11}};
    for (const Case& c : cases)
        EXPECT_EQ(charToNumberCode(QChar(c.c)), c.code) << int(c.c);
}

// Only the first fourteen characters are kept, and each is replaced by the character its code
// decodes to: '*' becomes a blank, 'p' becomes 'P' and 'T' becomes 't'.
TEST(NumberCodes, BroadcastCarriesFourteenCharactersAsTheirCodesReadBack) {
    EXPECT_EQ(broadcastNumberText(QStringLiteral("1234567890123456")), "12345678901234");
    EXPECT_EQ(broadcastNumberText(QStringLiteral("*8p-T")), " 8P-t");
}

// A count byte comes first, then the codes packed two per byte with the first in the low nibble.
// So 4 and 9 make 0x94, and the odd 5 leaves 0x05 with an empty high nibble. Long input is cut to
// 128 packed bytes.
TEST(NumberCodes, CountedDigitForm) {
    EXPECT_EQ(encodeCountedDigits(QStringLiteral("495")), bytes({3, 0x94, 0x05}));
    EXPECT_EQ(encodeCountedDigits(QStringLiteral("X-Pt")), bytes({4, 0xAA, 0xEC}));
    EXPECT_EQ(encodeCountedDigits(QString()), bytes({0}));
    EXPECT_EQ(encodeCountedDigits(QString(300, u'1')).size(), 1 + 128);
    // used counts the bytes consumed, count byte included, so the trailing 0x77 is not counted.
    qsizetype used = 0;
    EXPECT_EQ(decodeCountedDigits(bytes({3, 0x94, 0x05, 0x77}), &used), "495");
    EXPECT_EQ(used, 3);
    // A count beyond the bytes yields what is there.
    EXPECT_EQ(decodeCountedDigits(bytes({9, 0x21}), &used), "12");
    EXPECT_EQ(decodeCountedDigits({}, &used), "");
}
