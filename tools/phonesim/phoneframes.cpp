/*
 * Frames the serial link to the phone, in both directions. Command frames carry a 6-bit command
 * code, with the parameter count either in the header's top two bits or in a count byte. Reply
 * frames carry a status in the top two bits and the payload length in the low six, or 63 followed
 * by a length byte. The payload is a run of items, each with its own length encoding. Every frame
 * ends with checkByte() over all bytes before it; phone numbers travel as 4-bit digit codes
 * indexing kDigitChars.
 */
#include "tools/phonesim/phoneframes.h"

#include <QStringList>

#include <algorithm>

namespace telmira::phonesim {
namespace {

constexpr std::uint8_t kCheckStart = 0x5A;
constexpr int kExtendedLength = 63;
const QString kDigitChars = QStringLiteral("0123456789- P_tП");

std::uint8_t at(const QByteArray& bytes, qsizetype i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

// Header byte, count byte when the length code is 3, then the parameters and the check byte.
std::optional<qsizetype> commandFrameSize(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    // The top two bits give the parameter count 0 to 2; 3 means a count byte follows the header,
    // which must arrive before the size is known.
    const int lengthCode = at(bytes, 0) >> 6;
    if (lengthCode < 3)
        return 1 + lengthCode + 1;
    if (bytes.size() < 2)
        return std::nullopt;
    return 2 + at(bytes, 1) + 1;
}

} // namespace

std::uint8_t checkByte(const QByteArray& bytes) {
    // A bitwise CRC-8 that shifts right and folds in 0x8C on each set low bit, starting from 0x5A
    // rather than zero.
    std::uint8_t crc = kCheckStart;
    for (char b : bytes) {
        crc ^= static_cast<std::uint8_t>(b);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8C)
                            : static_cast<std::uint8_t>(crc >> 1);
    }
    return crc;
}

int missingCommandBytes(const QByteArray& bytes) {
    const std::optional<qsizetype> size = commandFrameSize(bytes);
    if (!size)
        return bytes.isEmpty() ? 2 : 1;
    return static_cast<int>(std::max<qsizetype>(0, *size - bytes.size()));
}

std::optional<ReceivedCommand> readCommandFrame(const QByteArray& frame) {
    const std::optional<qsizetype> size = commandFrameSize(frame);
    // The frame must be exactly its declared size and end in the matching check byte.
    if (!size || *size != frame.size() ||
        checkByte(frame.left(frame.size() - 1)) != at(frame, frame.size() - 1))
        return std::nullopt;
    const qsizetype start = (at(frame, 0) >> 6) < 3 ? 1 : 2;
    return ReceivedCommand{static_cast<std::uint8_t>(at(frame, 0) & 0x3F),
                           frame.mid(start, frame.size() - 1 - start)};
}

std::optional<QByteArray> writeCommandFrame(int command, const QByteArray& parameters) {
    if (command < 0 || command > 63 || parameters.size() > 255)
        return std::nullopt;
    QByteArray frame;
    const qsizetype n = parameters.size();
    // For example, command 0x18 with two parameters gets the header 0x98, and three or more
    // parameters switch to 0xC0 plus a count byte.
    if (n <= 2) {
        frame.append(static_cast<char>((n << 6) | command));
    } else {
        frame.append(static_cast<char>(0xC0 | command));
        frame.append(static_cast<char>(n));
    }
    frame.append(parameters);
    frame.append(static_cast<char>(checkByte(frame)));
    return frame;
}

QByteArray writeItems(const ItemList& items) {
    QByteArray payload;
    for (const Item& item : items) {
        const qsizetype n = item.data.size();
        if (n <= 2) {
            payload.append(static_cast<char>((n << 6) | (item.code & 0x3F)));
        } else {
            payload.append(static_cast<char>(0xC0 | (item.code & 0x3F)));
            payload.append(static_cast<char>(n));
        }
        payload.append(item.data);
    }
    return payload;
}

std::optional<QByteArray> writeReplyFrame(std::uint8_t status, const ItemList& items) {
    const QByteArray payload = writeItems(items);
    if (payload.size() > 255)
        return std::nullopt;
    QByteArray frame;
    // For example, a 70-byte payload is sent as status|0x3F and then 0x46, so 63 itself is always
    // sent in the extended form.
    if (payload.size() < kExtendedLength) {
        frame.append(static_cast<char>((status & 0xC0) | payload.size()));
    } else {
        frame.append(static_cast<char>((status & 0xC0) | kExtendedLength));
        frame.append(static_cast<char>(payload.size()));
    }
    frame.append(payload);
    frame.append(static_cast<char>(checkByte(frame)));
    return frame;
}

ReadReply readReplyFrame(const QByteArray& frame) {
    ReadReply reply;
    if (frame.size() < 2)
        return reply;
    // Status and items are filled in even when the check byte fails, so callers must look at
    // valid.
    reply.status = at(frame, 0) & 0xC0;
    const int declared = at(frame, 0) & 0x3F;
    const qsizetype start = declared == kExtendedLength ? 2 : 1;
    const qsizetype length = declared == kExtendedLength ? at(frame, 1) : declared;
    if (frame.size() != start + length + 1)
        return reply;
    reply.valid = checkByte(frame.left(frame.size() - 1)) == at(frame, frame.size() - 1);
    const QByteArray payload = frame.mid(start, length);
    for (qsizetype i = 0; i < payload.size();) {
        const std::uint8_t header = at(payload, i++);
        // A zero header byte is an empty item and is skipped without adding anything.
        if (header == 0)
            continue;
        qsizetype n = header >> 6;
        if (n == 3) {
            if (i >= payload.size())
                break;
            n = at(payload, i++);
        }
        // An item running past the payload makes the whole reply invalid and drops the rest.
        if (i + n > payload.size()) {
            reply.valid = false;
            break;
        }
        reply.items.append(Item{static_cast<std::uint8_t>(header & 0x3F), payload.mid(i, n)});
        i += n;
    }
    return reply;
}

int digitCode(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    // Lowercase p and uppercase T are folded into the table's P and t, and any other character
    // becomes 11, the space.
    const qsizetype code = kDigitChars.indexOf(c == u'p' ? u'P' : c == u'T' ? u't' : c);
    return code < 0 ? 11 : static_cast<int>(code);
}

QString readDigitCodes(const QByteArray& codes) {
    QString out;
    // Only the low nibble is used, so every byte maps to one of the 16 table characters.
    for (char b : codes)
        out += kDigitChars[static_cast<std::uint8_t>(b) & 0x0F];
    return out;
}

QByteArray writeDigitCodes(const QString& number) {
    QByteArray out;
    for (QChar c : number)
        out.append(static_cast<char>(digitCode(c)));
    return out;
}

QByteArray writeCountedDigits(const QString& number) {
    const qsizetype count = std::min<qsizetype>(number.size(), 255);
    QByteArray out(1, static_cast<char>(count));
    // Two digits are packed per byte, the first in the low nibble. For example, "123" becomes 03
    // 21 03.
    for (qsizetype i = 0; i < count; i += 2) {
        const int low = digitCode(number[i]);
        const int high = i + 1 < count ? digitCode(number[i + 1]) : 0;
        out.append(static_cast<char>(low | (high << 4)));
    }
    return out;
}

QString readCountedDigits(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    // The count is capped by the bytes actually present, so a count byte claiming too much cannot
    // read past the end.
    const qsizetype count = std::min<qsizetype>(at(bytes, 0), (bytes.size() - 1) * 2);
    QString out;
    for (qsizetype i = 0; i < count; ++i) {
        const std::uint8_t b = at(bytes, 1 + i / 2);
        out += kDigitChars[i % 2 == 0 ? b & 0x0F : b >> 4];
    }
    return out;
}

QString hexText(const QByteArray& bytes) {
    QStringList parts;
    // Each byte becomes two uppercase hex digits, joined by spaces, as in "0A FF".
    for (char b : bytes)
        parts << QStringLiteral("%1")
                     .arg(static_cast<std::uint8_t>(b), 2, 16, QLatin1Char('0'))
                     .toUpper();
    return parts.join(u' ');
}

} // namespace telmira::phonesim
