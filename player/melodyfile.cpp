/*
 * Turns a compiled melody file's bytes into a MelodyFile. readMelodyFile checks the song offset
 * and works out where the sample area begins from the instrument entries. It then copies the
 * sample area and the song into vectors of their own and decodes each 13-byte entry. For an entry
 * with a wave offset, locateWave finds the wave's zero terminator inside the copied area and reads
 * its loop, so stored offsets count from the area, not the file. Every error goes through fail,
 * which fills the optional message.
 */
#include "player/melodyfile.h"

#include <algorithm>

namespace telmira::player {

namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 13;
constexpr std::size_t kFirstOffsetAt = 13; // the first entry's wave offset
constexpr std::size_t kShortTerminatorSize = 3;
constexpr std::size_t kLongTerminatorSize = 19;
constexpr std::uint8_t kLongTerminatorFlag = 0x08;
constexpr std::uint8_t kVelocityToAttackSign = 0x10;
constexpr std::uint8_t kKeyToDecaySign = 0x20;

// No bounds check here; each caller first makes sure the four bytes from `at` lie inside the file.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Always returns false, so a check can end with `return fail(...)`.
bool fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Finds the wave's terminator and loop; false when they do not fit the sample area.
bool locateWave(const std::vector<std::uint8_t>& area, MelodyInstrument& in, std::string* error,
                const std::string& name) {
    // The caller has checked that sampleOffset lies inside the area, so the first zero byte from
    // here ends the wave.
    const auto begin = area.begin() + in.sampleOffset;
    const auto zero = std::find(begin, area.end(), std::uint8_t{0});
    if (zero == area.end())
        return fail(error, name + ": its wave has no terminator");
    // For example, a wave at area offset 10 with its zero at 25 has length 15.
    const std::size_t at = static_cast<std::size_t>(zero - area.begin());
    in.length = static_cast<std::uint32_t>(at - in.sampleOffset);
    // The short terminator is the zero, then the loop's high and low bytes (big-endian); only a
    // high byte with bit 7 set means a loop, otherwise loop stays 0.
    if (in.fixedPitch) {
        if (area.size() - at < kShortTerminatorSize)
            return fail(error, name + ": its wave's terminator is cut off");
        const std::uint8_t high = area[at + 1];
        const std::uint8_t low = area[at + 2];
        if (high & 0x80) {
            // For example, high 0xFF and low 0xF6 give 0xFFF6 - 0x10000 = -10, ten samples back; a
            // wave of length 8 would then land before its start and is refused.
            in.loop = (high << 8) + low - 0x10000;
            if (static_cast<std::int64_t>(in.length) + in.loop < 0)
                return fail(error, name + ": its wave loops back before its start");
        }
        return true;
    }
    // The long terminator is the 16-byte marker (its first byte is the zero found), then a 24-bit
    // little-endian loop value in bytes 16 to 18.
    if (area.size() - at < kLongTerminatorSize)
        return fail(error, name + ": its wave's terminator is cut off");
    if (!std::equal(std::begin(kLongTerminatorMarker), std::end(kLongTerminatorMarker),
                    area.begin() + static_cast<std::ptrdiff_t>(at)))
        return fail(error, name + ": its wave's terminator is damaged");
    const std::uint32_t value = area[at + 16] | (area[at + 17] << 8) | (area[at + 18] << 16);
    // A top byte of zero means no loop, whatever the two lower bytes hold.
    if (area[at + 18] != 0) {
        if (!(value & 0x800000))
            return fail(error, name + ": its wave loops forward");
        // Sign-extends the 24 bits: 0xFFFF00 becomes -256, one sample back in 8.8.
        in.loop = static_cast<std::int32_t>(value) - 0x1000000;
        // The jump is taken at the last stored sample at the earliest.
        if ((static_cast<std::int64_t>(in.length) - 1) * 256 + in.loop < 0)
            return fail(error, name + ": its wave loops back before its start");
    }
    return true;
}

} // namespace

std::optional<MelodyFile> readMelodyFile(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.size() < kHeaderSize) {
        fail(error, "the file is shorter than its header");
        return std::nullopt;
    }
    const std::uint32_t songAt = le32(bytes, 0);
    // A song offset equal to the file size is accepted and leaves an empty song.
    if (songAt > bytes.size() || songAt < kHeaderSize) {
        fail(error, "the song offset lies outside the file");
        return std::nullopt;
    }
    // The sample area starts at the first entry's wave. An entry whose wave no song plays has
    // offset 0; then the area starts at the lowest offset an entry before it names.
    std::size_t areaAt = kHeaderSize;
    // A song offset of 4 means there are no entries: the sample area is empty and no instrument is
    // read.
    if (songAt > kHeaderSize) {
        // A whole first entry must fit so that its wave offset at byte 13 can be read.
        if (songAt < kHeaderSize + kEntrySize) {
            fail(error, "the song offset cuts the first instrument entry");
            return std::nullopt;
        }
        areaAt = le32(bytes, kFirstOffsetAt);
        if (areaAt == 0) {
            areaAt = songAt;
            // Only entries before the current area start are scanned, and each smaller offset
            // shrinks that bound. For example, with songAt 100 and the entry at 17 naming 43,
            // areaAt becomes 43 and the scan stops after the entry at 30. If all offsets are 0,
            // the area is empty.
            for (std::size_t at = kHeaderSize; at + kEntrySize <= areaAt; at += kEntrySize) {
                const std::uint32_t offset = le32(bytes, at + 9);
                if (offset != 0 && offset < areaAt)
                    areaAt = offset;
            }
        }
        // An offset taken from the first entry can point past the song.
        if (songAt < areaAt) {
            fail(error, "the song offset lies before the sample area");
            return std::nullopt;
        }
        // The area must start right after whole entries: 43 - 4 = 39 = 3 × 13, so three entries.
        if (areaAt < kHeaderSize + kEntrySize || (areaAt - kHeaderSize) % kEntrySize != 0) {
            fail(error, "the sample area does not follow whole instrument entries");
            return std::nullopt;
        }
    }
    MelodyFile file;
    // Samples are the bytes [areaAt, songAt); the song runs from songAt to the end.
    file.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(areaAt),
                        bytes.begin() + static_cast<std::ptrdiff_t>(songAt));
    file.song.assign(bytes.begin() + static_cast<std::ptrdiff_t>(songAt), bytes.end());
    // The entry count comes from where the area starts, which the check above placed on an entry
    // boundary.
    const std::size_t count = (areaAt - kHeaderSize) / kEntrySize;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderSize + kEntrySize * i;
        MelodyInstrument in;
        const std::uint8_t flags = bytes[at];
        in.fixedPitch = (flags & kLongTerminatorFlag) == 0;
        in.keyToDecayNegative = (flags & kKeyToDecaySign) != 0;
        in.velocityToAttackNegative = (flags & kVelocityToAttackSign) != 0;
        in.sustain = bytes[at + 1];
        in.velocityToAttack = bytes[at + 2];
        in.attack = bytes[at + 3];
        in.keyToDecay = bytes[at + 4];
        in.decay = bytes[at + 5];
        in.release = bytes[at + 6];
        in.originNote = bytes[at + 7];
        const std::uint32_t offset = le32(bytes, at + 9);
        if (offset != 0) {
            const std::string name = "instrument " + std::to_string(i);
            // Offsets in entries are file offsets; the wave must start inside the area.
            if (offset < areaAt || offset >= songAt) {
                fail(error, name + ": its wave lies outside the sample area");
                return std::nullopt;
            }
            // Made relative to the sample area, since locateWave and the synthesizer index
            // file.samples with it.
            in.sampleOffset = static_cast<std::uint32_t>(offset - areaAt);
            if (!locateWave(file.samples, in, error, name))
                return std::nullopt;
            in.usable = true;
        }
        // Unusable entries are kept too, so an instrument's index stays its entry number.
        file.instruments.push_back(in);
    }
    return file;
}

} // namespace telmira::player
