#pragma once

#include "tools/phonesim/phoneframes.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The phone's own reading of a keyboard layout from its firmware image, as it answers the
// layout import (command 9): per scan row the keys it can report, each as the line pair the
// interactive mode sends, the key code of the key table and the calculator key whose row maps
// to that code; then the fixed lines from the function table. The tables are found through the
// image's control structure under the firmware family's built-in key.
namespace telmira::phonesim {

struct RomKey {
    int scanLine = 64; // 0..15, 64 for a line that is never driven
    int returnLine = 0;
    std::uint8_t keyCode = 0xFF;
    std::uint8_t calcCode = 0xFF; // 0x60..0x6B, $FF for none
};

struct RomLayout {
    bool present = false; // the function table marks the layout as written
    std::vector<std::vector<RomKey>> scanRows;
    std::vector<std::pair<int, int>> fixedLines; // (line number, function code)
};

// The ROM image a simulated phone answers layout reads from.
class RomLayouts {
public:
    // No value, with `error` set, when the file is not an image whose keyboard and key tables
    // can be found.
    static std::optional<RomLayouts> FromFile(const QString& path, QString* error);
    static std::optional<RomLayouts> FromBytes(std::vector<std::uint8_t> bytes, QString* error);

    // Layout q (0..7); an absent layout reads as not present.
    RomLayout Layout(unsigned q) const;

    // The reply items of command 9: item 13 per scan row (line pair byte, key code, calculator
    // code per key), item 14 with (line, function) pairs.
    ItemList ReplyItems(unsigned q) const;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t functionTable_ = 0;
    unsigned functionRows_ = 0;
    bool newStyle_ = false;
    std::uint32_t returnMasks_ = 0;
    std::uint32_t offsets_ = 0;
    std::uint32_t drive_ = 0;
    std::uint8_t driveBase_ = 0;
    std::uint32_t keyTables_ = 0;
    std::uint32_t calculator_ = 0;
    unsigned calcRowSize_ = 12;
};

// The line pair byte the phone reports for a key between `a` (the scan line, 64 for none) and
// `b`: high nibble 15 for line 64, a - 1 when a is above b, else a; low nibble b.
std::uint8_t LinePairByte(int a, int b);

} // namespace telmira::phonesim
