// The curve between the volume track bar (positions 0..52, 0 loudest) and the values of a system
// volume control with a minimum and a maximum.
#pragma once

#include <vector>

namespace telmira::player {

inline constexpr int kVolumePositions = 52;

// The channel values for track-bar `position`: with p = 52 - position the control's share of its
// range is 2^(p/52) - 1. Channels that differ keep their balance (the loudest gets the value);
// otherwise every channel gets it. Positions outside 0..52 count as the nearest end.
std::vector<long> volumeChannelsFor(int position, long minimum, long maximum,
                                    const std::vector<long>& current);

// The track-bar position the control's channels stand for: p = 52 * log2(1 + (loudest -
// minimum) / (maximum - minimum)), rounded, position = 52 - p.
int volumePositionOf(long minimum, long maximum, const std::vector<long>& channels);

} // namespace telmira::player
