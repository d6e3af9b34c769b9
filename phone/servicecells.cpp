/*
 * Converts between the raw bytes of a service-cell item and a cell, and builds the parameter bytes
 * of a cell write; the value is encoded and decoded with the counted-digit codec.
 */
#include "phone/servicecells.h"

#include "link/numbercodes.h"

namespace telmira::phone {

std::optional<ServiceCell> serviceCellFromItem(const QByteArray& data) {
    if (data.isEmpty())
        return std::nullopt;
    // The index byte is read unsigned, so 0xFF gives 255, not -1.
    return ServiceCell{static_cast<std::uint8_t>(data[0]), link::decodeCountedDigits(data.mid(1))};
}

std::optional<QByteArray> serviceCellWriteParameters(int index, const QString& value) {
    if (index < 0 || index > 255)
        return std::nullopt;
    QByteArray p;
    for (int b : {0xA4, index, 0x00, 0x00})
        p.append(static_cast<char>(b));
    return p + link::encodeCountedDigits(value);
}

} // namespace telmira::phone
