/*
 * Maps track-bar positions to mixer values on an exponential curve, and values back to positions
 * with its logarithmic inverse. As a result, equal steps near the loud end change the raw value
 * more than steps near the quiet end.
 */
#include "player/volumecurve.h"

#include <algorithm>
#include <cmath>

namespace telmira::player {

std::vector<long> volumeChannelsFor(int position, long minimum, long maximum,
                                    const std::vector<long>& current) {
    // Example with range 0..100: position 26 gives p = 26, share = 2^0.5 - 1 ≈ 0.414 and target
    // 41. Position 0 gives share 1 and target 100.
    const int p = kVolumePositions - std::clamp(position, 0, kVolumePositions);
    const double share = std::exp2(static_cast<double>(p) / kVolumePositions) - 1.0;
    const long range = maximum - minimum;
    const long target = minimum + std::lround(share * static_cast<double>(range));
    if (current.empty())
        return {target};
    const long loudest = *std::max_element(current.begin(), current.end());
    // The flag is true when any channel differs from the first. Each channel is then scaled by
    // target over the loudest: with minimum 0, values 40 and 20 under target 60 become 60 and 30.
    const bool balanced =
        std::any_of(current.begin(), current.end(), [&](long c) { return c != current.front(); });
    std::vector<long> out;
    for (const long c : current) {
        // When the loudest sits at the minimum there is no ratio to keep, so every channel gets
        // the target.
        if (balanced && loudest > minimum)
            out.push_back(minimum + std::lround(static_cast<double>(target - minimum) *
                                                static_cast<double>(c - minimum) /
                                                static_cast<double>(loudest - minimum)));
        else
            out.push_back(target);
    }
    return out;
}

int volumePositionOf(long minimum, long maximum, const std::vector<long>& channels) {
    if (channels.empty() || maximum <= minimum)
        return kVolumePositions;
    // Clamping keeps the share within 0..1. Example: share 0.414 gives 52·log2(1.414) ≈ 26, so the
    // position is 26.
    const long loudest =
        std::clamp(*std::max_element(channels.begin(), channels.end()), minimum, maximum);
    const double share =
        static_cast<double>(loudest - minimum) / static_cast<double>(maximum - minimum);
    const long p = std::lround(kVolumePositions * std::log2(1.0 + share));
    return kVolumePositions - static_cast<int>(std::clamp<long>(p, 0, kVolumePositions));
}

} // namespace telmira::player
