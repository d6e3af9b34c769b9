#pragma once

#include <QByteArray>
#include <QRegion>
#include <QString>

#include <vector>

// The outline file of the phone panel, PhoneRegions.rgn: a list of window regions (region 0 the
// panel with its side panel closed, region 1 open). All integers are 32-bit little-endian: the
// list magic $000200F0, version 1, the count, then per region its magic $000200F1, version 1,
// the size of its data and the data, a region-data block (32-byte header, then the rectangles as
// left, top, right, bottom) followed by 36 bytes that are not read.
namespace telmira::phone {

inline constexpr quint32 kRegionListMagic = 0x000200F0;
inline constexpr quint32 kRegionMagic = 0x000200F1;
inline constexpr quint32 kRegionVersion = 1;
// The tail of each region's data that is not part of the region.
inline constexpr int kRegionTail = 36;

struct RegionList {
    std::vector<QRegion> regions;
    // Empty when the file was read; otherwise why it was not (or not wholly) read. Regions read
    // before the fault are kept.
    QString error;
};

// Reads the list from the bytes of a file. A list version below 1 reads nothing more and is no
// error; a version above 1 is refused. A count or a size beyond what the bytes hold, a header
// whose rectangle count does not fit its data, or a rectangle with its right or bottom edge
// before its left or top, stop the reading with an error.
RegionList ParseRegionList(const QByteArray& bytes);
// Reads PhoneRegions.rgn; a file that cannot be opened gives "Can't open file to read" followed
// by the file name.
RegionList ReadRegionFile(const QString& path);

// The file's bytes for `regions` (version 1 throughout).
QByteArray RegionListData(const std::vector<QRegion>& regions);

} // namespace telmira::phone
