/*
 * Checks a phone-book record laid out byte by byte, as the phone receives it, and returns the
 * reason for a refusal, or an empty string. PhoneCore applies it to records written over the link
 * and to records added with the book order.
 */
#include "tools/phonesim/phonebookcheck.h"

namespace telmira::phonesim {

// Only the low nibble counts, so model 17 also gets 9.
int phoneBookNameCapacity(int model) {
    return (model & 0x0F) == 1 ? 9 : 32;
}

// Layout: byte 0 kind, bytes 1-2 markers, byte 3 name count, the name, a digit count, then the
// digits two per byte, low nibble first. A 2-code name with 3 digits puts the count at 6, needs 2
// digit bytes, and must be exactly 9 bytes long. Digit code 11 is refused, and with an odd count
// the unused high nibble must be 0.
QString phoneBookRecordProblem(const QByteArray& p, int model) {
    auto byte = [&](qsizetype i) { return static_cast<unsigned char>(p[i]); };
    if (p.size() < 5)
        return QStringLiteral("record too short");
    const int nameCodes = byte(3);
    if (nameCodes > phoneBookNameCapacity(model))
        return QStringLiteral("name of %1 codes does not fit").arg(nameCodes);
    const qsizetype numberAt = 4 + nameCodes;
    if (p.size() <= numberAt)
        return QStringLiteral("name runs past the record");
    const int digits = byte(numberAt);
    if (digits == 0)
        return QStringLiteral("no number");
    if (digits > kPhoneBookNumberCapacity)
        return QStringLiteral("number of %1 digits does not fit").arg(digits);
    const qsizetype bytes = (digits + 1) / 2;
    if (p.size() != numberAt + 1 + bytes)
        return QStringLiteral("number length and record length disagree");
    for (int i = 0; i < digits; ++i) {
        const unsigned char b = byte(numberAt + 1 + i / 2);
        const int code = i % 2 == 0 ? (b & 0x0F) : (b >> 4);
        if (code == 11)
            return QStringLiteral("number holds a character the phone cannot dial");
    }
    if (digits % 2 == 1 && (byte(p.size() - 1) >> 4) != 0)
        return QStringLiteral("odd number with a filled last nibble");
    return {};
}

} // namespace telmira::phonesim
