/*
 * Reads keyboard layouts out of a firmware image the way the simulated phone answers a layout
 * import. FromFile and FromBytes check the image size, find its control structure, and keep the
 * image bytes with the offsets of the keyboard, key and calculator tables its description names.
 * Layout(q) walks those tables afresh on each call, and any read past the image gives $FF.
 * ReplyItems packs that layout into one item 13 per nonempty scan row plus one item 14, using
 * LinePairByte for each key.
 */
#include "tools/phonesim/romlayout.h"

#include "base/romcontrol.h"
#include "base/romimage.h"

#include <algorithm>

namespace telmira::phonesim {

namespace {

constexpr std::uint8_t kItemMatrixRow = 13;
constexpr std::uint8_t kItemFixedLines = 14;
// Scan line of a row whose drive entry names no line; LinePairByte writes it as nibble 15.
constexpr int kUnwired = 64;
// Line numbers outside 0..15 for fixed lines covering every line: 32 for function 1 on mask $FEFF,
// 33 for functions 3 to 9 on $FFFF.
constexpr int kAllLinesVscl = 32;
constexpr int kAllLines = 33;

// An offset beyond the image reads $FF, which Layout treats as no key code.
std::uint8_t byteAt(const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0xFF;
}

unsigned wordAt(const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
    return static_cast<unsigned>(byteAt(bytes, offset)) << 8 | byteAt(bytes, offset + 1);
}

std::vector<int> linesOf(unsigned mask) {
    std::vector<int> lines;
    for (int line = 0; line < 16; ++line)
        if (mask & (1u << line))
            lines.push_back(line);
    return lines;
}

} // namespace

// Layout never passes a equal to b, so a - 1 stays in 0..14: (5, 3) gives $43, (2, 7) gives $27,
// (64, 3) gives $F3.
std::uint8_t LinePairByte(int a, int b) {
    const int high = a == kUnwired ? 15 : a > b ? a - 1 : a;
    return static_cast<std::uint8_t>((high & 0x0F) << 4 | (b & 0x0F));
}

std::optional<RomLayouts> RomLayouts::FromFile(const QString& path, QString* error) {
    const rom::RomFileContents file = rom::readRomFile(path.toStdString());
    if (file.status != rom::RomFileStatus::Ok) {
        if (error)
            *error = QStringLiteral("cannot read the image ") + path;
        return std::nullopt;
    }
    return FromBytes(file.bytes, error);
}

std::optional<RomLayouts> RomLayouts::FromBytes(std::vector<std::uint8_t> bytes, QString* error) {
    const auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromUtf8(why);
        return std::nullopt;
    };
    if (!rom::isImageSize(bytes.size()))
        return fail("the image is neither 256 KB nor 512 KB");
    const rom::RomImage image(bytes);
    const std::optional<std::uint32_t> offset = rom::controlStructureOffset(image);
    if (!offset)
        return fail("the image has no control structure pointer");
    const rom::ControlStructureResult read =
        rom::readControlStructure(image, *offset, rom::chooseDataKey("").words, 1);
    if (!read.description)
        return fail("the image's control structure cannot be read");
    const rom::RomDescription& d = *read.description;
    if (!d.keyboard || !d.calculator)
        return fail("the image has no keyboard or key tables");
    RomLayouts out;
    out.bytes_ = std::move(bytes);
    out.functionTable_ = d.keyboard->functionTable;
    out.functionRows_ = d.keyboard->rows;
    out.newStyle_ = d.keyboard->newStyle;
    out.returnMasks_ = d.keyboard->returnMaskTable;
    out.offsets_ = d.keyboard->offsetTable;
    out.drive_ = d.keyboard->driveTable;
    out.driveBase_ = d.keyboard->driveBase;
    out.keyTables_ = d.calculator->keyTable;
    out.calculator_ = d.calculator->calculatorTable;
    out.calcRowSize_ = d.calculator->rowSize;
    return out;
}

RomLayout RomLayouts::Layout(unsigned q) const {
    RomLayout layout;
    // Byte 2q of the function table must be $FE for a written layout; byte 2q + 1 holds the flags
    // the fixed lines test.
    if (q >= rom::kLayouts || byteAt(bytes_, functionTable_ + 2 * q) != 0xFE)
        return layout;
    layout.present = true;
    const std::uint8_t flags = byteAt(bytes_, functionTable_ + 2 * q + 1);

    // Scan rows: scan row m lives at slot m, the last possible one at slot 0.
    const int smax = newStyle_ ? 12 : 8;
    // Up to 12 two-byte or 8 three-byte entries, 24 bytes per layout; row smax reads slot 0, and a
    // zero mask ends the rows.
    for (int m = 1; m <= smax; ++m) {
        const unsigned slot = m == smax ? 0u : static_cast<unsigned>(m);
        const unsigned mask = newStyle_ ? wordAt(bytes_, returnMasks_ + 24 * q + 2 * slot)
                                        : wordAt(bytes_, returnMasks_ + 24 * q + 3 * slot);
        if (mask == 0)
            break;
        int scanLine = kUnwired;
        unsigned keyOffset = 0;
        bool last = false;
        if (newStyle_) {
            const int drive = byteAt(bytes_, drive_ + 12 * q + static_cast<unsigned>(m - 1));
            const int position = (drive - driveBase_) / 2;
            scanLine = drive >= driveBase_ && position < 16 ? position : kUnwired;
            // The low 7 bits index the layout's 64-byte key table, and bit 7 marks the last row.
            const std::uint8_t offset = byteAt(bytes_, offsets_ + 24 * q + 2 * slot);
            keyOffset = offset & 0x7F;
            last = (offset & 0x80) != 0;
        } else {
            const std::uint64_t entry = drive_ + 24 * q + 3 * static_cast<unsigned>(m - 1);
            const unsigned bit = wordAt(bytes_, entry) ^ 0xFFFF;
            const std::vector<int> driven = linesOf(bit);
            scanLine = driven.empty() ? kUnwired : driven.front();
            keyOffset = byteAt(bytes_, entry + 2);
        }
        // The key table holds a scan row's keys with KBD8..KBD15 before KBD0..KBD7.
        std::vector<int> returns = linesOf(mask);
        // Mask $0181 orders as 8, 0, 7.
        std::stable_sort(returns.begin(), returns.end(),
                         [](int a, int b) { return (a + 8) % 16 < (b + 8) % 16; });
        std::vector<RomKey> row;
        for (std::size_t i = 0; i < returns.size(); ++i) {
            // i also counts the skipped scan line, so each position keeps its own key table byte.
            if (returns[i] == scanLine || keyOffset + i >= 64)
                continue;
            RomKey key;
            key.scanLine = scanLine;
            key.returnLine = returns[i];
            key.keyCode = byteAt(bytes_, keyTables_ + 64 * q + keyOffset + i);
            if (key.keyCode == 0xFF)
                continue;
            // No break: of several matching slots the last wins, slot 11 giving $6B.
            for (unsigned c = 0; c < 12; ++c)
                if (byteAt(bytes_, calculator_ + calcRowSize_ * q + c) == key.keyCode)
                    key.calcCode = static_cast<std::uint8_t>(0x60 + c);
            row.push_back(key);
        }
        layout.scanRows.push_back(std::move(row));
        if (last)
            break;
    }

    // Fixed lines: row f of the function table holds the mask of the lines of function f; the
    // flag byte tells the variants that share a row.
    for (unsigned f = 1; f < std::min(functionRows_, 16u); ++f) {
        // Each function row is 16 bytes, 2 per layout; row 0 holds the marker and flags, so f
        // starts at 1.
        const unsigned mask = wordAt(bytes_, functionTable_ + 16 * f + 2 * q);
        const bool allLines = mask == 0xFFFF;
        if (mask == 0 || (allLines && !(flags & 0x06)))
            continue;
        const auto add = [&layout, mask](int code) {
            for (int line : linesOf(mask))
                layout.fixedLines.emplace_back(line, code);
        };
        if (f == 1) {
            // Mask $FEFF becomes one pair (32, 1) rather than 15 pairs.
            if (mask == 0xFEFF)
                layout.fixedLines.emplace_back(kAllLinesVscl, 1);
            else
                add(1);
        } else if (f == 2) {
            add(flags & 0x01 ? 0x80 : 2);
        } else if (f == 3) {
            if (allLines && (flags & 0x02))
                layout.fixedLines.emplace_back(kAllLines, 0x81);
            else if (!allLines)
                add(3);
        } else if (f <= 9) {
            // Flag bit 7 turns function 6 into $82; rows above 9 are ignored.
            const int code = f == 6 && (flags & 0x80) ? 0x82 : static_cast<int>(f);
            if (allLines && (flags & 0x04))
                layout.fixedLines.emplace_back(kAllLines, code);
            else if (!allLines)
                add(code);
        }
    }
    return layout;
}

ItemList RomLayouts::ReplyItems(unsigned q) const {
    const RomLayout layout = Layout(q);
    ItemList items;
    // One reply frame holds at most 255 bytes of items; a few stay free for the status items.
    int room = 240;
    const auto fits = [&room](const QByteArray& data) {
        room -= 1 + (data.size() > 2 ? 1 : 0) + static_cast<int>(data.size());
        return room >= 0;
    };
    for (const std::vector<RomKey>& row : layout.scanRows) {
        QByteArray data;
        for (const RomKey& key : row) {
            data.append(static_cast<char>(LinePairByte(key.scanLine, key.returnLine)));
            data.append(static_cast<char>(key.keyCode));
            data.append(static_cast<char>(key.calcCode));
        }
        if (!data.isEmpty() && fits(data))
            items.append(Item{kItemMatrixRow, data});
    }
    QByteArray fixed;
    for (const auto& [line, code] : layout.fixedLines) {
        fixed.append(static_cast<char>(line));
        fixed.append(static_cast<char>(code));
    }
    if (!fixed.isEmpty() && fits(fixed))
        items.append(Item{kItemFixedLines, fixed});
    return items;
}

} // namespace telmira::phonesim
