/*
 * Reads and writes a little-endian binary list of regions. The list header holds a magic value, a
 * version and a count. Each region then has its own magic, version and byte size, followed by a
 * 32-byte header, its rectangles as four edges with exclusive right and bottom, and kRegionTail
 * trailing bytes. ParseRegionList checks every count and size against the bytes left before
 * reading. It stops at the first error, returning the regions read so far together with an error
 * text. RegionListData writes the same layout.
 */
#include "phone/phoneregions.h"

#include <QFile>
#include <QRect>

#include <cstdint>

namespace telmira::phone {
namespace {

constexpr int kHeaderSize = 32;
constexpr int kRectSize = 16;
constexpr quint32 kRectangles = 1; // the header's type: a list of rectangles

// Reader reads 32-bit little-endian values from a borrowed byte array, so the array must outlive
// it. Read returns false without moving when fewer than 4 bytes are left.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}
    bool Read(quint32& value) {
        if (bytes_.size() - pos_ < 4)
            return false;
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.constData() + pos_);
        value = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        pos_ += 4;
        return true;
    }
    qsizetype Left() const { return bytes_.size() - pos_; }
    QByteArray Take(qsizetype count) {
        QByteArray part = bytes_.mid(pos_, count);
        pos_ += count;
        return part;
    }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

// Writes the value low byte first, matching Reader::Read.
void put(QByteArray& out, quint32 value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

QString versionMessage(quint32 version, const char* what) {
    return QStringLiteral("Detected Version %1 of %2!!! More than current(%3) can't read.")
        .arg(version)
        .arg(QLatin1String(what))
        .arg(kRegionVersion);
}

// One region's data block: the header, then the rectangles.
bool regionFromData(const QByteArray& data, QRegion& region, QString& error) {
    region = QRegion();
    // A size of 0 gives an empty region, as RegionListData writes for one.
    if (data.isEmpty())
        return true;
    Reader reader(data);
    // The size and bounds are read but not checked. The count is checked against the bytes left
    // divided by 16, so the rectangle reads below never run short.
    quint32 headerSize = 0, type = 0, count = 0, size = 0, bounds[4] = {};
    if (!reader.Read(headerSize) || !reader.Read(type) || !reader.Read(count) ||
        !reader.Read(size) || !reader.Read(bounds[0]) || !reader.Read(bounds[1]) ||
        !reader.Read(bounds[2]) || !reader.Read(bounds[3]) || headerSize != kHeaderSize ||
        type != kRectangles || count > quint32(reader.Left() / kRectSize)) {
        error = QStringLiteral("Region data is damaged");
        return false;
    }
    QList<QRect> rects;
    rects.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        quint32 edges[4];
        for (quint32& edge : edges)
            reader.Read(edge);
        const auto left = static_cast<qint32>(edges[0]), top = static_cast<qint32>(edges[1]);
        const auto right = static_cast<qint32>(edges[2]), bottom = static_cast<qint32>(edges[3]);
        // Edges beyond ±100000 or reversed count as damage. A zero-width or zero-height rectangle
        // is accepted but dropped.
        if (right < left || bottom < top || left < -100000 || top < -100000 || right > 100000 ||
            bottom > 100000) {
            error = QStringLiteral("Region data is damaged");
            return false;
        }
        if (right > left && bottom > top)
            rects.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    }
    region.setRects(rects.constData(), int(rects.size()));
    return true;
}

} // namespace

RegionList ParseRegionList(const QByteArray& bytes) {
    RegionList list;
    Reader reader(bytes);
    quint32 magic = 0, version = 0, count = 0;
    if (!reader.Read(magic) || magic != kRegionListMagic) {
        list.error = QStringLiteral("This is not TIARegionListFC!!!");
        return list;
    }
    if (!reader.Read(version)) {
        list.error = QStringLiteral("This is not TIARegionListFC!!!");
        return list;
    }
    if (version > kRegionVersion) {
        list.error = versionMessage(version, "TIARegionListFC");
        return list;
    }
    // A version-0 list is returned empty with no error.
    if (version < 1)
        return list;
    // Every region takes at least its three integers.
    if (!reader.Read(count) || count > quint32(reader.Left() / 12)) {
        list.error = QStringLiteral("Region list is damaged");
        return list;
    }
    for (quint32 i = 0; i < count; ++i) {
        quint32 regionMagic = 0, regionVersion = 0, size = 0;
        if (!reader.Read(regionMagic) || regionMagic != kRegionMagic) {
            list.error = QStringLiteral("This is not TIAregionFC!!!");
            return list;
        }
        if (!reader.Read(regionVersion) || regionVersion > kRegionVersion) {
            list.error = versionMessage(regionVersion, "TIAregionFC");
            return list;
        }
        // A version-0 region is empty, and nothing more is read for it.
        if (regionVersion < 1) {
            list.regions.emplace_back();
            continue;
        }
        // The size must fit the bytes left and, when non-zero, hold at least the header and the
        // tail.
        if (!reader.Read(size) || size > quint32(reader.Left()) ||
            (size != 0 && size < quint32(kHeaderSize + kRegionTail))) {
            list.error = QStringLiteral("Region list is damaged");
            return list;
        }
        const QByteArray data = reader.Take(size);
        QRegion region;
        // The tail is cut off before the header and rectangles are parsed.
        if (!regionFromData(data.left(size == 0 ? 0 : size - kRegionTail), region, list.error))
            return list;
        list.regions.push_back(region);
    }
    return list;
}

RegionList ReadRegionFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RegionList list;
        list.error = QStringLiteral("Can't open file to read") + path;
        return list;
    }
    // An outline is some kilobytes; a file of many megabytes is not one.
    constexpr qint64 kMaxFile = 16 * 1024 * 1024;
    if (file.size() > kMaxFile) {
        RegionList list;
        list.error = QStringLiteral("Region list is damaged");
        return list;
    }
    return ParseRegionList(file.readAll());
}

QByteArray RegionListData(const std::vector<QRegion>& regions) {
    QByteArray out;
    put(out, kRegionListMagic);
    put(out, kRegionVersion);
    put(out, quint32(regions.size()));
    for (const QRegion& region : regions) {
        put(out, kRegionMagic);
        put(out, kRegionVersion);
        if (region.isEmpty()) {
            // An empty region is written as size 0, with no header or tail.
            put(out, 0);
            continue;
        }
        const int count = region.rectCount();
        // The size covers the header, the rectangles and the tail; two rectangles give 32 + 32 +
        // kRegionTail.
        put(out, quint32(kHeaderSize + count * kRectSize + kRegionTail));
        put(out, kHeaderSize);
        put(out, kRectangles);
        put(out, quint32(count));
        put(out, quint32(count * kRectSize));
        const QRect bounds = region.boundingRect();
        // One is added to right and bottom to store exclusive edges, undoing the reader's
        // subtraction.
        for (int edge : {bounds.left(), bounds.top(), bounds.right() + 1, bounds.bottom() + 1})
            put(out, quint32(edge));
        for (const QRect& rect : region)
            for (int edge : {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1})
                put(out, quint32(edge));
        out.append(QByteArray(kRegionTail, '\0'));
    }
    return out;
}

} // namespace telmira::phone
