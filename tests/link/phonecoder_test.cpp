// The simulator's coder against the link's: both are written from the protocol on their own,
// so every frame and number one writes the other must read back unchanged, byte for byte.
#include "link/numbercodes.h"
#include "link/protocol.h"
#include "tools/phonesim/phoneframes.h"

#include "tests/link/linkbytes.h"

#include <gtest/gtest.h>

using namespace telmira;
namespace sim = telmira::phonesim;

namespace {

// One command number with its parameter bytes. Each case is fed unchanged to the link's coder and
// to the simulator's.
struct CommandCase {
    int command;
    QByteArray parameters;
};

// Builds the cases: fixed commands, and a dial command made of 0xA2 followed by the link's own
// number codes. It adds a 255-byte run under command 0 and its first three bytes under 63. Finally
// it adds 256 single-byte cases whose command is b % 64, so every command stays in 0..63. For
// example, b = 200 gives command 8 with parameter 200.
std::vector<CommandCase> commandTable() {
    QByteArray dial = bytes({0xA2});
    dial += link::numberCodes(QStringLiteral("t8495123-45-67t12"));
    QByteArray many;
    for (int i = 0; i < 255; ++i)
        many.append(static_cast<char>(i));
    std::vector<CommandCase> table = {
        {0x3F, {}},
        {0x3D, {}},
        {0x3A, bytes({0, 0})},
        {0x3B, QByteArray(20, '\0')},
        {12, bytes({2})},
        {32, bytes({0xA4, 5, 2, 5, 6, 45, 10, 12, 0x83}) +
                 link::encodeCountedDigits(QStringLiteral("4951234567"))},
        {32, dial},
        {49, bytes({0x83, 25})},
        {0, many},
        {63, many.left(3)},
    };
    // Every byte value once as a single parameter: the two check bytes agree on all of them.
    for (int b = 0; b < 256; ++b)
        table.push_back({b % 64, bytes({b})});
    return table;
}

} // namespace

// The three frames checked first are exact bytes. Then, for each table case, both coders must
// produce the same frame and agree on how many bytes are still missing after the first two. Each
// side must also decode the other's frame to the same command and parameters.
TEST(PhoneCoders, CommandFramesReadTheSameOnBothSides) {
    // The frames quoted for the line.
    EXPECT_EQ(sim::writeCommandFrame(0x3F, {}), bytes({0x3F, 0x5A}));
    EXPECT_EQ(sim::writeCommandFrame(0x3D, {}), bytes({0x3D, 0xE6}));
    EXPECT_EQ(sim::writeCommandFrame(0x3A, bytes({0, 0})), bytes({0xBA, 0x00, 0x00, 0xC7}));
    // Both traces name the failing case, because the loop runs over more than 260 of them.
    for (const CommandCase& c : commandTable()) {
        SCOPED_TRACE(c.command);
        SCOPED_TRACE(c.parameters.toHex().toStdString());
        const std::optional<QByteArray> fromLink =
            link::encodeCommandFrame(c.command, c.parameters);
        const std::optional<QByteArray> fromSim = sim::writeCommandFrame(c.command, c.parameters);
        ASSERT_TRUE(fromLink && fromSim);
        EXPECT_EQ(*fromLink, *fromSim);
        // Only the first two bytes are passed. The missing-bytes answers are compared, not the
        // frames.
        EXPECT_EQ(sim::missingCommandBytes(fromLink->left(2)),
                  link::commandFrameMissing(fromLink->left(2)));
        const std::optional<sim::ReceivedCommand> read = sim::readCommandFrame(*fromLink);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->command, c.command);
        EXPECT_EQ(read->parameters, c.parameters);
        const std::optional<link::CommandFrame> back = link::decodeCommandFrame(*fromSim);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->command, c.command);
        EXPECT_EQ(back->parameters, c.parameters);
    }
    // Command numbers from 64 up, and parameter runs of 256 bytes, make the simulator's writer
    // return no frame.
    EXPECT_FALSE(sim::writeCommandFrame(64, {}).has_value());
    EXPECT_FALSE(sim::writeCommandFrame(1, QByteArray(256, 'x')).has_value());
}

// Each item list is written by the simulator under status 0x00 and 0x80. The link must rebuild the
// same payload and the same frame, decode the status and the payload, and split the payload into
// the same items. The simulator must read its own frame back as valid.
TEST(PhoneCoders, ReplyFramesReadTheSameOnBothSides) {
    const std::vector<sim::ItemList> table = {
        {},
        {sim::Item{1, bytes({0x07})}},
        {sim::Item{1, bytes({0x07})}, sim::Item{2, bytes({0x10, 0x20, 0x30})}},
        {sim::Item{3, {}}, sim::Item{0x3E, bytes({0x80})}, sim::Item{0x3F, bytes({0x01})}},
        {sim::Item{27, bytes({6, 45, 10, 12, 0x83, 5, 10, 0x94, 0x15, 0x32, 0x54, 0x76})}},
        // Payloads of 62, 63 and 64 bytes: the last short form and the extended one.
        {sim::Item{25, QByteArray(60, 'a')}},
        {sim::Item{25, QByteArray(61, 'b')}},
        {sim::Item{25, QByteArray(62, 'c')}},
        {sim::Item{26, QByteArray(200, 'd')}, sim::Item{30, bytes({20, 1})}},
    };
    for (std::uint8_t status : {std::uint8_t{0x00}, std::uint8_t{0x80}}) {
        for (const sim::ItemList& items : table) {
            SCOPED_TRACE(items.size());
            const std::optional<QByteArray> fromSim = sim::writeReplyFrame(status, items);
            ASSERT_TRUE(fromSim.has_value());
            const QByteArray payload = sim::writeItems(items);
            // Splitting the payload and encoding it again must give the same bytes. This means the
            // link's item parser and writer invert each other on what the simulator writes.
            EXPECT_EQ(link::encodeItems(link::splitItems(payload)), payload);
            EXPECT_EQ(link::encodeReplyFrame(status, payload), *fromSim);

            const link::ReplyFrame read = link::decodeReplyFrame(*fromSim);
            EXPECT_EQ(read.status, status);
            EXPECT_EQ(read.payload, payload);
            const link::ItemList linkItems = link::splitItems(read.payload);
            ASSERT_EQ(linkItems.size(), items.size());
            // The item list is compared one item at a time. Code and data are checked separately,
            // so a failure shows which field differs.
            for (qsizetype i = 0; i < items.size(); ++i) {
                EXPECT_EQ(linkItems[i].code, items[i].code);
                EXPECT_EQ(linkItems[i].data, items[i].data);
            }

            const sim::ReadReply back = sim::readReplyFrame(*fromSim);
            EXPECT_TRUE(back.valid);
            EXPECT_EQ(back.status, status);
            EXPECT_EQ(back.items, items);
        }
    }
    // An empty data reply, and a spoiled check byte that both sides notice.
    EXPECT_EQ(sim::writeReplyFrame(0, {}), bytes({0x00, 0xA5}));
    // Flipping the lowest bit of the last byte spoils only the check byte. The link reports
    // kStatusBadCheck and the simulator marks the reply invalid.
    QByteArray spoiled = *sim::writeReplyFrame(0, {sim::Item{1, bytes({7})}});
    spoiled[spoiled.size() - 1] = static_cast<char>(spoiled.back() ^ 0x01);
    EXPECT_EQ(link::decodeReplyFrame(spoiled).status, link::kStatusBadCheck);
    EXPECT_FALSE(sim::readReplyFrame(spoiled).valid);
}

TEST(PhoneCoders, NumbersReadTheSameOnBothSides) {
    // A 300-digit number cycling 0..9. It is longer than the 255 characters the counted form
    // keeps.
    QString longest;
    for (int i = 0; i < 300; ++i)
        longest += QChar(u'0' + i % 10);
    const QStringList numbers = {"",     "0",    "4951234567",           "8-495-123 45 67",
                                 "P_tП", "__07", "t810441234567890t123", longest};
    for (const QString& number : numbers) {
        SCOPED_TRACE(number.toStdString());
        // Counted digit form: same bytes, each side reads the other's.
        const QByteArray counted = link::encodeCountedDigits(number);
        EXPECT_EQ(sim::writeCountedDigits(number), counted);
        // The counted form keeps at most 255 characters, so a read gives back number.left(255).
        // For `longest`, the last 45 digits are lost. Shorter numbers come back whole.
        EXPECT_EQ(sim::readCountedDigits(counted), number.left(255));
        EXPECT_EQ(link::decodeCountedDigits(sim::writeCountedDigits(number)), number.left(255));
        // One code a byte (dial commands, number events).
        const QByteArray codes = link::numberCodes(number);
        // The one-code-a-byte form has no such cut. All 300 digits must come back.
        EXPECT_EQ(sim::writeDigitCodes(number), codes);
        EXPECT_EQ(sim::readDigitCodes(codes), number);
        EXPECT_EQ(link::decodeEventNumber(sim::writeDigitCodes(number)), number);
    }
    // Characters the dial string spells in other ways travel as the same codes.
    EXPECT_EQ(sim::writeDigitCodes("pT"), link::numberCodes("pT"));
    EXPECT_EQ(sim::readDigitCodes(link::numberCodes("pT")), "Pt");
}
