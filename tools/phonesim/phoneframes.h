#pragma once

#include "base/linkvocabulary.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The phone's own reading and writing of the line: command frames in, reply frames out, the
// items of a payload, the check byte and the coding of numbers. Written here from the protocol,
// apart from the link's encoder and decoder (only the vocabulary of command and item codes is
// shared), so that a mistake on the PC's side shows up as a phone that does not understand it.
namespace telmira::phonesim {

// One item of a reply payload as the phone writes it.
struct Item {
    std::uint8_t code = 0;
    QByteArray data;
    friend bool operator==(const Item&, const Item&) = default;
};
using ItemList = QList<Item>;

// The check byte over `bytes`: CRC-8 with the reflected polynomial $8C started at $5A, computed
// bit by bit (the link uses a table; the two must agree).
std::uint8_t checkByte(const QByteArray& bytes);

// Bytes a command frame still needs given what has arrived; 0 once the frame is complete.
int missingCommandBytes(const QByteArray& bytes);

struct ReceivedCommand {
    std::uint8_t command = 0;
    QByteArray parameters;
};
// A complete command frame; no value when its check byte or its length is wrong.
std::optional<ReceivedCommand> readCommandFrame(const QByteArray& frame);
// A command frame as the PC writes it (for the tests that hold the two sides against each
// other); no value for a command above 63 or more than 255 parameter bytes.
std::optional<QByteArray> writeCommandFrame(int command, const QByteArray& parameters);

// The payload of items: header byte (length code 0-2 or 3 with a length byte), then the data.
QByteArray writeItems(const ItemList& items);
// A reply frame with the items as its payload; no value when the payload exceeds 255 bytes.
std::optional<QByteArray> writeReplyFrame(std::uint8_t status, const ItemList& items);

// A reply frame read back (the simulator's trace, the tests): its status (bits 7-6), its items
// (zero bytes skipped), and whether the frame was whole with a right check byte.
struct ReadReply {
    std::uint8_t status = 0;
    ItemList items;
    bool valid = false;
};
ReadReply readReplyFrame(const QByteArray& frame);

// Counted digit form: a count byte, then two codes a byte, the first in the low nibble.
QByteArray writeCountedDigits(const QString& number);
QString readCountedDigits(const QByteArray& bytes);

// One code 0-15 per number character: 0-9, "-" 10, blank 11, "P" 12, "_" 13, "t" 14, "П" 15.
int digitCode(QChar c);
// One code a byte (its low four bits), as dial commands and number events carry numbers.
QString readDigitCodes(const QByteArray& codes);
QByteArray writeDigitCodes(const QString& number);

// "3F 5A" style: two upper-case hexadecimal digits per byte, separated by blanks.
QString hexText(const QByteArray& bytes);

} // namespace telmira::phonesim
