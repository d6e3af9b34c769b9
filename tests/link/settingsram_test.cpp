// The simulated phone's settings RAM laid out after a description: block sizes from the
// variables the sections name, defaults from their values, reads and writes on those blocks.
#include "base/linkvocabulary.h"
#include "tools/phonesim/phonecore.h"
#include "tools/phonesim/settingsram.h"

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::phonesim;

namespace {

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Each Address has a leading digit that names a block (2, 4 or 8) and a rest that gives an offset.
// These records produce the blocks checked below: 42 at offset 3 of block 2, and 5, 7 and 30 at
// offsets 0, 2 and 3 of block 4. In block 8, the checkbox with Additional=3 and the radio group
// both set bits of byte 1, giving 0x0A.
const QStringList kRecords = {
    "1=Type=delimiter; Name=x; Address=20000009;",
    "2=Type=spinedit; Value=42; Address=20000003;",
    "3=Type=time; Value=0730; Address=40000002; Additional=12;",
    "4=Type=integer; Value=5; Address=40000000;",
    "5=Type=checkbox; Value=1; Address=80000001; Additional=3;",
    "6=Type=radiogroup; Value=1; Address=80000001;", // bit 1 by default
    "7=Type=checkbox; Value=0; Address=80000000; Additional=0;",
    "8=Type=string; Value=12; Address=08000064;",
};

} // namespace

TEST(PhoneSimSettings, BlocksFollowTheDescription) {
    // The delimiter record adds no byte of its own, so block 2 stays four bytes long.
    const SettingsBlocks blocks = SettingsFromRecords(kRecords);
    EXPECT_EQ(blocks.bytes2, bytesOf({0, 0, 0, 42}));
    EXPECT_EQ(blocks.bytes4, bytesOf({5, 0, 7, 30}));
    EXPECT_EQ(blocks.flags8, bytesOf({0, 0x0A}));
}

TEST(PhoneSimSettings, ThePhoneAnswersAndKeepsWritesInThoseBlocks) {
    PhoneOptions options;
    options.settings = SettingsFromRecords(kRecords);
    PhoneCore phone(options);
    // The settings read answers with one item per block, in block order 2, 4, 8.
    Reply reply = phone.handle(link::kReadSettings, {}, 0);
    ASSERT_EQ(reply.items.size(), 3);
    EXPECT_EQ(reply.items[0].data, bytesOf({0, 0, 0, 42}));
    EXPECT_EQ(reply.items[1].data.left(4), bytesOf({5, 0, 7, 30}));
    EXPECT_EQ(reply.items[2].data, bytesOf({0, 0x0A}));

    // 0x83 writes 25 to offset 3 of block 2. The bit writes take byte 1 of block 8 from 0x0A to
    // 0x02, as if ANDed with 0xF7, and byte 0 from 0 to 0x01. Offset 4 lies past the four-byte
    // block, so that write is answered with the error status.
    phone.handle(link::kWriteVariable, bytesOf({0x83, 25}), 0);
    phone.handle(link::kWriteBitVariable, bytesOf({0x01, 0xF7}), 0);
    phone.handle(link::kWriteBitVariable, bytesOf({0x80, 0x01}), 0);
    EXPECT_EQ(phone.settingsBlock(2), bytesOf({0, 0, 0, 25}));
    EXPECT_EQ(phone.settingsBlock(8), bytesOf({0x01, 0x02}));
    // A variable outside the block is refused.
    EXPECT_EQ(phone.handle(link::kWriteVariable, bytesOf({0x84, 1}), 0).status,
              link::kStatusError40);
}
