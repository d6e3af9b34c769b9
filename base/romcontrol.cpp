/*
 * Finds and decodes the enciphered control structure of a ROM image, turns it into a
 * RomDescription, and can also build such a structure and encipher it back into an image.
 * ControlStructureReader deciphers the 8-byte XTEA block that holds a requested byte. FieldCursor
 * walks one record's fields over that reader and keeps a sticky failure flag. readControlStructure
 * walks the records, checks each one against the image and fills the description's tables, free
 * runs, melody areas and checksum placement. encode and encodeControlStructure write the same
 * layout back (big-endian fields behind a length byte and a type byte), writeControlStructure
 * enciphers it into the image, and readPatchLayout is a lighter walk that gathers only what a
 * patch needs.
 */
#include "base/romcontrol.h"

#include "base/firmware.h"

#include <algorithm>

namespace telmira::rom {

namespace {

const char* const kBroken = "ZELSplitToROM: Нарушена структура ПЗУ";
const char* const kBadSize = "ZELSplitToROM: Неверный размер в структуре ПЗУ";

// Reader indices must stay below this bound, so the structure, its header included, spans at most
// 0x10000 bytes, and writeControlStructure refuses a padded structure that is longer.
constexpr std::uint32_t kStructureLimit = 0x10000;
// Byte sizes of the keyboard and calculator tables, checked against the image before their
// addresses are kept; the drive table is smaller in the new-style layout.
constexpr unsigned kReturnMaskSize = 192;
constexpr unsigned kOldDriveSize = 192;
constexpr unsigned kNewDriveSize = 96;
constexpr unsigned kOffsetTableSize = 192;
constexpr unsigned kMaskTableSize = 16;
constexpr unsigned kKeyTableSize = 512;

// Every byte up to and including the space counts as blank, control characters too; the bytes of a
// multibyte UTF-8 character are above it and are never trimmed.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Parses the eight entries starting at `from` as hex digits, most significant first, in either
// case; any multibyte character or non-hex digit gives nullopt. For "0000001F" the value is 0
// until the last two digits make it 0x1 and then 0x1F. The caller must supply at least from + 8
// entries.
std::optional<std::uint32_t> hexGroup(const std::vector<std::string_view>& chars,
                                      std::size_t from) {
    std::uint32_t value = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
        if (chars[i].size() != 1)
            return std::nullopt;
        const char c = chars[i][0];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

// Reads the fields of one record one after another; remembers when a byte was out of reach.
class FieldCursor {
public:
    FieldCursor(const ControlStructureReader& reader, std::uint32_t position)
        : reader_(reader), position_(position) {}
    // An unreadable byte reads as 0 and clears ok_ for good, so a record's fields can all be read
    // in one go and checked once afterwards.
    std::uint8_t byte() {
        const auto value = reader_.byte(position_++);
        ok_ = ok_ && value.has_value();
        return value.value_or(0);
    }
    std::uint16_t word() {
        // The high byte is read in its own statement because the order of two byte() calls inside
        // one expression is unspecified, and so would be which byte lands high.
        const std::uint8_t high = byte();
        return static_cast<std::uint16_t>(high << 8 | byte());
    }
    bool ok() const { return ok_; }
    std::uint32_t position() const { return position_; }

private:
    const ControlStructureReader& reader_;
    std::uint32_t position_;
    bool ok_ = true;
};

// A result with no description, only the numbered error text that the caller passes on to its
// report.
ControlStructureResult failure(int number, const char* text) {
    return {std::nullopt, {number, text}};
}

// Big-endian, the order FieldCursor::word and ControlStructureReader::word read back.
void appendWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

struct EncodedRecord {
    std::uint8_t typeByte = 0;
    std::vector<std::uint8_t> payload;
};

// Record type in the high nibble, bank field in the low one, so bits of the bank field above 15
// are lost: a type value 7 with bank field 1 gives 0x71.
std::uint8_t typeByte(RecordType type, std::uint8_t bankField) {
    return static_cast<std::uint8_t>(type << 4 | (bankField & 0x0F));
}

// Lays out each record's payload in the field order readControlStructure reads it; the length and
// type bytes in front are added by encodeControlStructure.
EncodedRecord encode(const ControlRecord& record) {
    EncodedRecord out;
    std::vector<std::uint8_t>& p = out.payload;
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, UserDataRecord>) {
                out.typeByte = typeByte(kUserDataRecord, r.bankField);
                p.push_back(r.firstBank);
                appendWord(p, r.start);
                appendWord(p, r.end);
            } else if constexpr (std::is_same_v<T, MelodyAreasRecord>) {
                out.typeByte = typeByte(kMelodyAreasRecord, r.bankField);
                for (const MelodyArea& area : r.areas) {
                    appendWord(p, area.start);
                    appendWord(p, area.end);
                }
            } else if constexpr (std::is_same_v<T, SplashRecord>) {
                out.typeByte = typeByte(kSplashRecord, r.bankField);
                // Bank field 0 carries the full set with an optional lead-in, bank field 1 only
                // the byte address, and any other bank field gets an empty payload.
                if (r.bankField == 0) {
                    appendWord(p, r.byteAddress);
                    appendWord(p, r.areaStart);
                    p.push_back(r.areaLength);
                    // The reader takes a lead-in only from a record of length 8: two header bytes,
                    // 2 + 2 + 1 field bytes, then this byte.
                    if (r.leadIn)
                        p.push_back(*r.leadIn);
                } else if (r.bankField == 1) {
                    appendWord(p, r.byteAddress);
                }
            } else if constexpr (std::is_same_v<T, PresetTablesRecord>) {
                out.typeByte = typeByte(kPresetTablesRecord, r.bankField);
                p.push_back(r.revision);
                // bits, valFF and val99 in this order, each as a word address followed by a byte
                // length.
                for (const TableRef& table : {r.bits, r.valFF, r.val99}) {
                    appendWord(p, table.address);
                    p.push_back(table.length);
                }
            } else if constexpr (std::is_same_v<T, SkippedRecord>) {
                out.typeByte = typeByte(kSkippedRecord, r.bankField);
                // Kept verbatim, since the reader skips this record by its length rather than by
                // fields.
                p = r.payload;
            } else if constexpr (std::is_same_v<T, ChecksumRecord>) {
                out.typeByte = typeByte(kChecksumRecord, r.bankField);
                p.push_back(r.kind);
                appendWord(p, r.length);
            } else if constexpr (std::is_same_v<T, CalculatorRecord>) {
                out.typeByte = typeByte(kCalculatorRecord, r.bankField);
                appendWord(p, r.calculatorTable);
                appendWord(p, r.keyTable);
            } else if constexpr (std::is_same_v<T, KeyboardRecord>) {
                out.typeByte = typeByte(kKeyboardRecord, r.bankField);
                appendWord(p, r.functionTable);
                p.push_back(r.format);
                appendWord(p, r.returnMaskTable);
                // The offset table is present only in the new-style format, between the
                // return-mask and drive tables.
                if (r.newStyle())
                    appendWord(p, r.offsetTable);
                appendWord(p, r.driveTable);
                appendWord(p, r.scanMaskAddress);
                appendWord(p, r.outputMaskTable);
            } else {
                out.typeByte = r.typeByte;
                p = r.payload;
            }
        },
        record);
    return out;
}

} // namespace

// Trims blanks at both ends, then splits the text into UTF-8 characters rather than bytes, so a
// non-ASCII letter counts as one entry; only a text of exactly 32 characters yields a key.
std::optional<XteaKey> parseProjectKey(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // One entry per character: a UTF-8 lead byte with its continuation bytes.
    std::vector<std::string_view> chars;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i + 1;
        // A continuation byte has the top bits 10, so j stops at the next lead byte or at the end
        // of the text.
        while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80)
            ++j;
        chars.push_back(text.substr(i, j - i));
        i = j;
        // Gives up as soon as a 33rd character appears, without splitting the rest of a long text.
        if (chars.size() > 32)
            return std::nullopt;
    }
    if (chars.size() != 32)
        return std::nullopt;
    XteaKey key{};
    // The first eight characters fill key[3] and the last eight key[0]: "00000001" followed by 24
    // zeros sets key[3] to 1 and the other words to 0.
    for (std::size_t group = 0; group < 4; ++group)
        key[3 - group] = hexGroup(chars, group * 8).value_or(0);
    return key;
}

DataKey chooseDataKey(std::string_view projectKey) {
    // The project key wins whenever its text parses; fromProject tells the caller to report that
    // it was used.
    if (const auto key = parseProjectKey(projectKey))
        return {*key, true};
    return {firmware::kDefaultDataKey, false};
}

// Deciphers the whole 8-byte block holding structure byte i on every call, with nothing cached.
// The block starts at offset_ plus i rounded down to a multiple of 8, its bytes form two
// little-endian words, and k = i & 7 selects word k / 4 at bit 8 * (k % 4). For i = 13 the block
// is offset_ + 8 and the byte is bits 8-15 of the second word. Indices from 0x10000 up and blocks
// past the image give nullopt.
std::optional<std::uint8_t> ControlStructureReader::byte(std::uint32_t i) const {
    if (i >= kStructureLimit)
        return std::nullopt;
    // Widened to 64 bits so that an offset_ near the top of the 32-bit range cannot wrap around
    // before the image check.
    const std::uint64_t block = std::uint64_t{offset_} + (i & 0xFFF8u);
    if (!image_.contains(block, 8))
        return std::nullopt;
    const auto bytes = image_.bytes().subspan(block, 8);
    const auto word = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
               std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
    };
    const XteaBlock plain = xteaDecipher({word(0), word(4)}, key_);
    const unsigned k = i & 7;
    return static_cast<std::uint8_t>(plain[k / 4] >> (8 * (k % 4)));
}

// Big-endian, byte i being the high half; if either byte is missing, so is the word.
std::optional<std::uint16_t> ControlStructureReader::word(std::uint32_t i) const {
    const auto high = byte(i);
    const auto low = byte(i + 1);
    if (!high || !low)
        return std::nullopt;
    return static_cast<std::uint16_t>(*high << 8 | *low);
}

// Pads the plain bytes with zeros to whole 8-byte blocks, refuses a result over 0x10000 bytes or
// one that does not fit at offset, and enciphers block by block in place with the little-endian
// word layout the reader deciphers. Nothing is written when a check fails; otherwise the image's
// write gives the result.
bool writeControlStructure(RomImage& image, std::uint32_t offset,
                           std::span<const std::uint8_t> plain, const XteaKey& key) {
    std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    // Rounds up to whole blocks: 13 bytes become 16.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    if (bytes.size() > kStructureLimit || !image.contains(offset, bytes.size()))
        return false;
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        const auto word = [&](std::size_t from) {
            return std::uint32_t{bytes[from]} | std::uint32_t{bytes[from + 1]} << 8 |
                   std::uint32_t{bytes[from + 2]} << 16 | std::uint32_t{bytes[from + 3]} << 24;
        };
        const XteaBlock cipher = xteaEncipher({word(at), word(at + 4)}, key);
        for (unsigned k = 0; k < 8; ++k)
            bytes[at + k] = static_cast<std::uint8_t>(cipher[k / 4] >> (8 * (k % 4)));
    }
    return image.write(offset, bytes);
}

// Deciphers the first length bytes of the structure at offset; a single unreadable byte discards
// the whole result.
std::optional<std::vector<std::uint8_t>> readControlStructureBytes(const RomImage& image,
                                                                   std::uint32_t offset,
                                                                   std::uint32_t length,
                                                                   const XteaKey& key) {
    const ControlStructureReader reader(image, offset, key);
    std::vector<std::uint8_t> out;
    out.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        const auto b = reader.byte(i);
        if (!b)
            return std::nullopt;
        out.push_back(*b);
    }
    return out;
}

// Builds the plain structure: a two-byte big-endian total, then for each record a length byte
// counting itself and the type byte, the type byte and the payload. One record with a 4-byte
// payload gets length byte 6 and a total of 8, so the header is 00 08. The error text is set only
// when the caller passes a string.
std::optional<std::vector<std::uint8_t>>
encodeControlStructure(const std::vector<ControlRecord>& records, std::string* error) {
    // Placeholder for the total, filled in once every record has been appended.
    std::vector<std::uint8_t> out = {0, 0};
    for (const ControlRecord& record : records) {
        const EncodedRecord encoded = encode(record);
        const std::size_t n = encoded.payload.size() + 2;
        // The length byte must hold the payload plus its two header bytes, so a payload may have
        // at most 253 bytes.
        if (n > 0xFF) {
            if (error)
                *error = "a record is longer than 255 bytes";
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(encoded.typeByte);
        out.insert(out.end(), encoded.payload.begin(), encoded.payload.end());
    }
    if (out.size() > 0xFFFF) {
        if (error)
            *error = "the control structure is longer than 0xFFFF bytes";
        return std::nullopt;
    }
    out[0] = static_cast<std::uint8_t>(out.size() >> 8);
    out[1] = static_cast<std::uint8_t>(out.size());
    return out;
}

// A zero length means there is no checksum placement. Otherwise kind picks a base offset from the
// table, and kinds from 4 up add nothing: kind 1 with length 0x1234 ends at 0x11234.
std::optional<std::uint32_t> ChecksumPlacement::end() const {
    if (length == 0)
        return std::nullopt;
    static constexpr std::array<std::uint32_t, 4> kBankOffsets = {0, 0x10000, 0x30000, 0x70000};
    return length + (kind < kBankOffsets.size() ? kBankOffsets[kind] : 0);
}

// Sums end - start over used areas only; an area whose end is not above its start adds nothing.
std::uint32_t RomDescription::melodyCapacity() const {
    std::uint32_t sum = 0;
    for (const MelodyArea& area : melodyAreas)
        if (area.used() && area.end > area.start)
            sum += area.end - area.start;
    return sum;
}

// Walks the records after the two-byte total and stops at the first bad one with a fixed error
// number and text. remaining counts the bytes the total still promises, and a record longer than
// what remains fails, so a walk that finishes has used up exactly the total. A later record of the
// same type overwrites the description's field, while both records stay in rom.records.
ControlStructureResult readControlStructure(const RomImage& image, std::uint32_t structureOffset,
                                            const XteaKey& key, unsigned rowsNeeded) {
    const ControlStructureReader reader(image, structureOffset, key);
    const auto total = reader.word(0);
    // A total that cannot be read, or is zero, is rejected before the walk starts.
    if (!total || *total == 0)
        return failure(30, kBroken);
    // The whole structure must be readable: a header shorter than itself or a length that runs
    // past the end of the image is as broken as a zero length.
    if (*total < 2 || !reader.byte(*total - 1u))
        return failure(30, kBroken);

    RomDescription rom;
    rom.structureOffset = structureOffset;
    rom.structureLength = *total;
    // The image's bank count bounds every bank number taken from the records below.
    const unsigned banks = image.bankCount();
    std::uint32_t position = 2;
    // Signed, so that a record running past the total shows up as a negative count.
    int remaining = *total - 2;
    while (remaining > 0) {
        const auto length = reader.byte(position);
        const auto type = reader.byte(position + 1);
        // A record shorter than its own header would never move the walk on.
        if (!length || !type || *length < 2)
            return failure(33, kBroken);
        remaining -= *length;
        if (remaining < 0)
            return failure(33, kBroken);
        // The low nibble is the bank field, and bank keeps only its low three bits, so a bank
        // field of 9 names bank 1.
        const std::uint8_t b = *type & 0x0F;
        const unsigned bank = b & 7;
        // The bank's last byte must lie inside the image: the top bank itself is valid.
        if (!image.contains(romOffset(bank, 0xFFFF)))
            return failure(34, kBadSize);

        // Fields start after the length and type bytes.
        FieldCursor field(reader, position + 2);
        switch (*type >> 4) {
        case kUserDataRecord: {
            // Braced initialization evaluates its elements left to right, so the field() calls
            // read firstBank, start and end in record order; the same holds for the other records
            // built this way.
            UserDataRecord r{b, field.byte(), field.word(), field.word()};
            if (!field.ok())
                return failure(33, kBroken);
            // Only bank field 1 is accepted for this record.
            if (b != 1)
                return failure(342, "ZELSplitToROM: Can't locate ub_FreeSpace table, try latest "
                                    "ROM Verison");
            // Every run, the first included, lies in its own bank, and the write cursor starts
            // in the first one.
            if (r.firstBank >= banks || r.start >= r.end)
                return failure(343, "ZELSplitToROM: Bad ub_FreeSpace table");
            // Clears any runs set by an earlier record of this type. Every bank after the first is
            // free from its start up to the same end address: with firstBank 1, start 0x8000, end
            // 0xF000 and four banks, bank 1 runs from 0x8000 and banks 2 and 3 from 0, each up to
            // 0xF000 within its bank.
            rom.freeRuns = {};
            rom.freeRuns[r.firstBank] = {romOffset(r.firstBank, r.start),
                                         romOffset(r.firstBank, r.end)};
            for (unsigned j = r.firstBank + 1u; j < banks; ++j)
                rom.freeRuns[j] = {romOffset(j, 0), romOffset(j, r.end)};
            rom.writeCursor = romOffset(r.firstBank, r.start);
            rom.records.emplace_back(r);
            break;
        }
        case kMelodyAreasRecord: {
            MelodyAreasRecord r{b, {}};
            // Each area takes two words, start then end; how many are read comes from the areas
            // array, not from the record length.
            for (MelodyArea& area : r.areas)
                area = {field.word(), field.word()};
            if (!field.ok())
                return failure(33, kBroken);
            // Only used areas are checked: the index must name an existing bank, and an end equal
            // to the start is allowed.
            for (unsigned k = 0; k < r.areas.size(); ++k)
                if (r.areas[k].used() && (k >= banks || r.areas[k].end < r.areas[k].start))
                    return failure(34, kBadSize);
            rom.melodyAreas = r.areas;
            rom.records.emplace_back(r);
            break;
        }
        case kSplashRecord: {
            // For bank fields other than 0 and 1 no fields are read and zeros are stored.
            SplashRecord r{b, 0, 0, 0, std::nullopt};
            if (b == 0) {
                r.byteAddress = field.word();
                r.areaStart = field.word();
                r.areaLength = field.byte();
                // A length of 8 leaves room for the lead-in byte after the five field bytes read
                // so far.
                if (*length == 8)
                    r.leadIn = field.byte();
            } else if (b == 1) {
                r.byteAddress = field.word();
            }
            if (!field.ok())
                return failure(33, kBroken);
            // A lead-in reaching below the start of the image has nowhere to go.
            if (r.leadIn.value_or(0) > r.areaStart)
                return failure(34, kBadSize);
            // A missing lead-in is stored as 0.
            rom.splash =
                SplashFields{b, r.byteAddress, r.areaStart, r.areaLength, r.leadIn.value_or(0)};
            rom.records.emplace_back(r);
            break;
        }
        case kPresetTablesRecord: {
            PresetTablesRecord r{b, field.byte(), {}, {}, {}};
            // Each table is a word address followed by a byte length.
            for (TableRef* table : {&r.bits, &r.valFF, &r.val99})
                *table = {field.word(), field.byte()};
            if (!field.ok())
                return failure(33, kBroken);
            if (r.revision != 0)
                return failure(34, "ZELSplitToROM:  Illegal defaults revision, try new version "
                                   "ZELPACK.EXE");
            rom.presetTables = PresetTables{r.bits, r.valFF, r.val99};
            rom.records.emplace_back(r);
            break;
        }
        case kSkippedRecord: {
            SkippedRecord r{b, {}};
            // Reads all length - 2 payload bytes so that an unreadable byte anywhere in the record
            // is still caught.
            for (std::uint32_t i = 2; i < *length; ++i)
                r.payload.push_back(field.byte());
            if (!field.ok())
                return failure(33, kBroken);
            rom.records.emplace_back(r);
            break;
        }
        case kChecksumRecord: {
            ChecksumRecord r{b, field.byte(), field.word()};
            if (!field.ok())
                return failure(33, kBroken);
            const ChecksumPlacement placement{r.kind, r.length};
            // A placement with no end needs no room; otherwise both checksum bytes must lie inside
            // the image.
            if (const auto end = placement.end(); end && !image.contains(*end, 2))
                return failure(34, kBadSize);
            rom.checksum = placement;
            rom.records.emplace_back(r);
            break;
        }
        case kCalculatorRecord: {
            CalculatorRecord r{b, field.word(), field.word()};
            if (!field.ok())
                return failure(33, kBroken);
            if (b != 1)
                return failure(340, "ZELSplitToROM: Невозможно вычислить размер таблицы "
                                    "калькулятора, попробуйте последнюю версию ПЗУ программы "
                                    "Корвел");
            // Both addresses lie in bank 1; the calculator table is kLayouts rows of
            // kCalculatorRowSize bytes and the key table has 512 bytes.
            const CalculatorTables tables{romOffset(1, r.calculatorTable), romOffset(1, r.keyTable),
                                          kCalculatorRowSize};
            if (!image.contains(tables.calculatorTable, kCalculatorRowSize * kLayouts) ||
                !image.contains(tables.keyTable, kKeyTableSize))
                return failure(34, kBadSize);
            rom.calculator = tables;
            rom.records.emplace_back(r);
            break;
        }
        case kKeyboardRecord: {
            KeyboardRecord r;
            r.bankField = b;
            r.functionTable = field.word();
            r.format = field.byte();
            r.returnMaskTable = field.word();
            if (r.newStyle())
                r.offsetTable = field.word();
            r.driveTable = field.word();
            r.scanMaskAddress = field.word();
            r.outputMaskTable = field.word();
            if (!field.ok())
                return failure(33, kBroken);
            // The low nibble of format must be zero; the high nibble is the row count of the
            // function table, 16 bytes per row.
            if ((r.format & 0x0F) != 0)
                return failure(31, kBroken);
            KeyboardTables t;
            t.bank = bank;
            t.newStyle = r.newStyle();
            t.rows = r.format >> 4;
            // At least one row is always required, and at least rowsNeeded: format 0x40 gives four
            // rows, enough for rowsNeeded up to 4.
            if (t.rows < std::max(rowsNeeded, 1u))
                return failure(33, "ZELSplitToROM: Неверный размер таблицы функций");
            t.functionTable = romOffset(bank, r.functionTable);
            t.returnMaskTable = romOffset(bank, r.returnMaskTable);
            t.offsetTable = t.newStyle ? romOffset(bank, r.offsetTable) : 0;
            t.driveTable = romOffset(bank, r.driveTable);
            // In the new-style layout the mask table starts one byte past scanMaskAddress, and the
            // byte at scanMaskAddress itself becomes driveBase below.
            t.scanMaskTable = romOffset(bank, r.scanMaskAddress) + (t.newStyle ? 1u : 0u);
            t.outputMaskTable = romOffset(bank, r.outputMaskTable);
            const bool fits =
                image.contains(t.functionTable, t.rows * 16u) &&
                image.contains(t.returnMaskTable, kReturnMaskSize) &&
                (!t.newStyle || image.contains(t.offsetTable, kOffsetTableSize)) &&
                image.contains(t.driveTable, t.newStyle ? kNewDriveSize : kOldDriveSize) &&
                image.contains(t.scanMaskTable, kMaskTableSize) &&
                image.contains(t.outputMaskTable, kMaskTableSize);
            if (!fits)
                return failure(34, kBadSize);
            // That byte is read only after every table is known to fit in the image.
            if (t.newStyle)
                t.driveBase = *image.byteAt(t.scanMaskTable - 1);
            rom.keyboard = t;
            rom.records.emplace_back(r);
            break;
        }
        default:
            return failure(32, "ZELSplitToROM: Invalid control structure in ROM, try latest ROM "
                               "build");
        }
        // A skipped record moves the walk on by its length byte, every other type by the bytes its
        // fields took.
        position = (*type >> 4) == kSkippedRecord ? position + *length : field.position();
    }
    return {std::move(rom), {}};
}

// The same walk with the key chosen from the project's key text; the use of a project key and any
// failure both go to report.
std::optional<RomDescription> readControlStructure(const RomImage& image,
                                                   std::uint32_t structureOffset,
                                                   std::string_view projectKey, unsigned rowsNeeded,
                                                   ExportReport& report) {
    const DataKey key = chooseDataKey(projectKey);
    if (key.fromProject)
        report.report(0, "Использован индивидуальный ключ проекта для кодирования данных");
    ControlStructureResult result =
        readControlStructure(image, structureOffset, key.words, rowsNeeded);
    if (!result.description)
        report.report(result.error.number, result.error.text);
    return std::move(result.description);
}

// byteSum is filled for every image. The structure is read only for an accepted image size whose
// structure pointer lies inside the image, with a single keyboard row required, and a failed read
// just leaves structureRead false.
RomSummary summarizeRom(const RomImage& image, std::string_view projectKey) {
    RomSummary summary;
    summary.byteSum = image.byteSum();
    const auto offset = controlStructureOffset(image);
    if (!isImageSize(image.size()) || !offset || *offset >= image.size())
        return summary;
    const auto result = readControlStructure(image, *offset, chooseDataKey(projectKey).words, 1);
    if (result.description) {
        summary.structureRead = true;
        summary.melodyCapacity = result.description->melodyCapacity();
    }
    return summary;
}

// Gathers only what a patch needs (melody areas, the patch points in skipped records and the
// checksum position) without checking each record's tables against the image. Records match on the
// full type byte, so only bank field 0 counts. The walk stops at the structure's total or at the
// end of the bank that holds the structure, whichever comes first.
PatchLayoutResult readPatchLayout(const RomImage& image, const XteaKey& key) {
    const auto broken = [](std::string why) { return PatchLayoutResult{std::nullopt, why}; };
    if (!isImageSize(image.size()))
        return broken("the image is neither 256 KB nor 512 KB");
    const auto offset = controlStructureOffset(image);
    if (!offset || *offset >= image.size())
        return broken("the control structure pointer lies outside the image");
    const ControlStructureReader reader(image, *offset, key);
    const auto total = reader.word(0);
    if (!total)
        return broken("the control structure lies outside the image");

    PatchLayout layout;
    layout.structureOffset = *offset;
    layout.structureLength = *total;
    // End of the bank containing the structure's first byte, computed in 64 bits: an offset in the
    // first bank gives kBankSize.
    const std::uint64_t bankEnd = (*offset / kBankSize + 1) * std::uint64_t{kBankSize};
    bool haveAreas = false;
    std::optional<std::uint16_t> checksumLength;
    std::uint32_t position = 2;
    while (position < *total && *offset + std::uint64_t{position} < bankEnd) {
        const auto length = reader.byte(position);
        const auto type = reader.byte(position + 1);
        if (!length || !type)
            return broken("a record lies outside the image");
        // A zero length would leave the walk in place; a length of 1 is allowed and has no
        // payload.
        if (*length == 0)
            return broken("a record has the length 0");
        FieldCursor field(reader, position + 2);
        const unsigned payload = *length >= 2 ? *length - 2u : 0u;
        if (*type == (kMelodyAreasRecord << 4)) {
            haveAreas = true;
            layout.melodyAreas = {};
            // Up to eight areas, as many as whole four-byte pairs fit into the payload.
            for (unsigned k = 0; k < std::min(payload / 4, 8u); ++k)
                layout.melodyAreas[k] = {field.word(), field.word()};
        } else if (*type == (kSkippedRecord << 4)) {
            // Each patch point is three bytes, a type byte and a word; leftover bytes are not
            // read.
            for (unsigned k = 0; k < payload / 3; ++k) {
                const std::uint8_t pointType = field.byte();
                layout.patchPoints.push_back({pointType, field.word()});
            }
        } else if (*type == (kChecksumRecord << 4) && payload >= 3) {
            // The kind byte is skipped; only the length word is kept.
            field.byte();
            checksumLength = field.word();
        }
        if (!field.ok())
            return broken("a record lies outside the image");
        // Unlike readControlStructure, every record type moves on by its length byte.
        position += *length;
    }
    // The records must end exactly at the total and no further than the end of the bank.
    if (position != *total || *offset + std::uint64_t{position} > bankEnd)
        return broken("the records do not end at the structure's length inside its bank");
    if (!checksumLength)
        return broken("no checksum record");
    if (layout.patchPoints.empty())
        return broken("no patch point");
    if (!haveAreas || !layout.melodyAreas[0].used())
        return broken("no melody area in bank 0");
    for (unsigned k = 0; k < layout.melodyAreas.size(); ++k) {
        const MelodyArea& area = layout.melodyAreas[k];
        if (area.used() && (k >= image.bankCount() || area.end < area.start))
            return broken("a melody area lies outside the image");
    }
    // The checksum lies in the image's last bank, checksumLength bytes past that bank's start.
    layout.checksumPosition = image.size() - kBankSize + *checksumLength;
    if (!image.contains(layout.checksumPosition, 2))
        return broken("the checksum position lies outside the image");
    return {std::move(layout), {}};
}

} // namespace telmira::rom
