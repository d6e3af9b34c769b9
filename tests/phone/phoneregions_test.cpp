/*
 * Tests reading region lists in four ways. A list written by RegionListData reads back region for
 * region. A hand-built file reads as its rectangles, with the region's tail ignored. Each damaged
 * or unknown input gives its exact error text along with the regions read before it, and a missing
 * file's error names its path. le writes the 32-bit little-endian words the hand-built files are
 * made of.
 */
#include "phone/phoneregions.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telmira::phone {
namespace {

// Each value becomes four bytes, lowest first, so le({1}) is 01 00 00 00.
QByteArray le(std::initializer_list<quint32> values) {
    QByteArray out;
    for (quint32 v : values)
        for (int shift = 0; shift < 32; shift += 8)
            out.append(static_cast<char>((v >> shift) & 0xFF));
    return out;
}

TEST(PhoneRegions, WrittenListReadsBackRegionForRegion) {
    QRegion closed = QRegion(10, 0, 200, 100) + QRegion(0, 20, 220, 40);
    // The second region adds an ellipse to the first, and the third is empty; all three must come
    // back equal.
    QRegion open = closed + QRegion(220, 10, 80, 60, QRegion::Ellipse);
    const RegionList list = ParseRegionList(RegionListData({closed, open, QRegion()}));
    ASSERT_TRUE(list.error.isEmpty()) << list.error.toStdString();
    ASSERT_EQ(list.regions.size(), 3u);
    EXPECT_EQ(list.regions[0], closed);
    EXPECT_EQ(list.regions[1], open);
    EXPECT_TRUE(list.regions[2].isEmpty());
}

TEST(PhoneRegions, RegionIsBuiltFromTheDataWithoutItsTail) {
    // One rectangle 2,3 - 12,8; the 36 tail bytes hold garbage that must not count.
    QByteArray data = le({32, 1, 1, 16, 2, 3, 12, 8}) + le({2, 3, 12, 8});
    data += QByteArray(36, '\x7F');
    // The header words are list magic, version 1, count 1, region magic, version 1 and the
    // region's byte size, which counts the 36-byte tail.
    const QByteArray file =
        le({kRegionListMagic, 1, 1, kRegionMagic, 1, quint32(data.size())}) + data;
    const RegionList list = ParseRegionList(file);
    ASSERT_TRUE(list.error.isEmpty());
    ASSERT_EQ(list.regions.size(), 1u);
    // Rectangle edges from 2,3 to 12,8 give a width of 12 - 2 = 10 and a height of 8 - 3 = 5.
    EXPECT_EQ(list.regions[0], QRegion(2, 3, 10, 5));
}

TEST(PhoneRegions, RefusesWhatItCannotRead) {
    const QByteArray good = RegionListData({QRegion(0, 0, 10, 10), QRegion(0, 0, 20, 20)});
    struct Case {
        const char* what;
        QByteArray bytes;
        QString error;
        std::size_t regions;
    };
    // Dropping the last 40 bytes breaks the second region, so one region survives the error.
    QByteArray truncated = good.left(good.size() - 40);
    QByteArray lyingCount = good;
    // Bytes 8 to 11 hold the count, as in the hand-built headers, and here it points far past the
    // end of the file.
    lyingCount.replace(8, 4, le({1000000}));
    QByteArray badRect = RegionListData({QRegion(0, 0, 10, 10)});
    badRect.replace(24 + 32, 4, le({50})); // left beyond right
    // A list of version 0 reads as no error text and no regions.
    const std::vector<Case> cases = {
        {"not a list", le({1, 2, 3}), QStringLiteral("This is not TIARegionListFC!!!"), 0},
        {"list version 2", le({kRegionListMagic, 2, 1}),
         QStringLiteral(
             "Detected Version 2 of TIARegionListFC!!! More than current(1) can't read."),
         0},
        {"list version 0", le({kRegionListMagic, 0, 5}), QString(), 0},
        {"region version 3", le({kRegionListMagic, 1, 1, kRegionMagic, 3, 0}),
         QStringLiteral("Detected Version 3 of TIAregionFC!!! More than current(1) can't read."),
         0},
        {"bad region magic", le({kRegionListMagic, 1, 1, 5, 1, 0}),
         QStringLiteral("This is not TIAregionFC!!!"), 0},
        {"cut short", truncated, QStringLiteral("Region list is damaged"), 1},
        {"count beyond the file", lyingCount, QStringLiteral("Region list is damaged"), 0},
        {"rectangle turned inside out", badRect, QStringLiteral("Region data is damaged"), 0},
    };
    for (const Case& c : cases) {
        const RegionList list = ParseRegionList(c.bytes);
        EXPECT_EQ(list.error, c.error) << c.what;
        EXPECT_EQ(list.regions.size(), c.regions) << c.what;
    }
}

TEST(PhoneRegions, MissingFileIsSaid) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PhoneRegions.rgn"));
    // The error is the message with the path joined directly after it.
    EXPECT_EQ(ReadRegionFile(path).error, QStringLiteral("Can't open file to read") + path);
}

} // namespace
} // namespace telmira::phone
