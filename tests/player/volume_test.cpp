// The volume track bar's curve and its inverse.
#include "player/volumecurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace telmira::player {
namespace {

TEST(VolumeCurve, PositionsMapOntoTheControlsRange) {
    struct Case {
        int position;
        long expected;
    };
    // 2^(p/52) - 1 of the range 0..65535 (p = 52 - position): 1, 0 and 0.41421.
    const Case cases[] = {{0, 65535}, {52, 0}, {26, 27145}, {-5, 65535}, {60, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(volumeChannelsFor(c.position, 0, 65535, {1000, 1000}),
                  (std::vector<long>{c.expected, c.expected}))
            << c.position;
    // A range that does not start at 0.
    EXPECT_EQ(volumeChannelsFor(26, -100, 100, {0}), (std::vector<long>{-100 + 83}));
}

TEST(VolumeCurve, UnequalChannelsKeepTheirBalance) {
    // Left at half of right: the loudest channel takes the value, the other keeps its share.
    EXPECT_EQ(volumeChannelsFor(0, 0, 100, {25, 50}), (std::vector<long>{50, 100}));
    EXPECT_EQ(volumeChannelsFor(52, 0, 100, {25, 50}), (std::vector<long>{0, 0}));
    EXPECT_EQ(volumeChannelsFor(0, 10, 110, {10, 60}), (std::vector<long>{10, 110}));
}

TEST(VolumeCurve, TheInverseGivesBackEveryPosition) {
    for (const long maximum : {31L, 100L, 65535L})
        for (int position = 0; position <= kVolumePositions; ++position) {
            const auto channels = volumeChannelsFor(position, 0, maximum, {0, 0});
            // A coarse control (0..31) cannot hold every position; it lands on a neighbour.
            EXPECT_NEAR(volumePositionOf(0, maximum, channels), position, maximum < 100 ? 1 : 0)
                << maximum << " " << position;
        }
    EXPECT_EQ(volumePositionOf(0, 100, {}), kVolumePositions);
    EXPECT_EQ(volumePositionOf(5, 5, {5}), kVolumePositions);
    EXPECT_EQ(volumePositionOf(0, 100, {100, 20}), 0);
}

} // namespace
} // namespace telmira::player
