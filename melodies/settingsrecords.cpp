/*
 * Converts the melody and set settings records between their structs and fixed-size byte blobs. A
 * Writer fills a zeroed buffer at fixed offsets, and a Reader decodes the same offsets from raw
 * bytes. The static_asserts tie each offset chain to the limits in the header, so the layout
 * cannot drift silently. Each load function decodes into a local record and assigns it only on
 * success.
 */
#include "melodies/settingsrecords.h"

#include "base/cp1251.h"

#include <algorithm>

namespace telmira::melodies {

namespace {

// Melody record offsets.
constexpr std::size_t kMasterVolumeAt = 7904;
constexpr std::size_t kMelodyValidAt = 7905;
// compiledSize is 16 bits, so it takes bytes 7906 and 7907 and the sample count follows at 7908.
constexpr std::size_t kCompiledSizeAt = 7906;
constexpr std::size_t kMelodySampleCountAt = 7908;
constexpr std::size_t kMelodySamplesAt = 7909;
constexpr std::size_t kAutoVolumeAt = 10535;
// Channel record offsets.
constexpr std::size_t kEntryCountAt = 3;
constexpr std::size_t kEntriesAt = 4;
constexpr std::size_t kEntryBytes = 8;
constexpr std::size_t kChannelVolumeAt = 492;
// Set record offsets.
constexpr std::size_t kDropFlagsAt = 1;
constexpr std::size_t kSetValidAt = 1281;
constexpr std::size_t kMelodiesSizeAt = 1284;
constexpr std::size_t kSamplesSizeAt = 1288;
constexpr std::size_t kTableSizeAt = 1292;
constexpr std::size_t kInstrumentCountAt = 1294;
constexpr std::size_t kSetSampleCountAt = 1296;
constexpr std::size_t kSetSamplesAt = 1298;
constexpr std::size_t kRomPathAt = 14324;
constexpr std::size_t kMelodyCountAt = 14580;
// Each sample line slot is a length byte plus 25 character bytes: 26 bytes.
constexpr std::size_t kSampleLineBytes = 1 + kSampleLineChars;

// 7909 + 101 × 26 = 10535, the auto-volume byte, which is the last byte of the 10536-byte record.
// Changing a limit without moving the offsets after it stops compilation.
static_assert(kMelodySamplesAt + kMaxMelodySampleLines * kSampleLineBytes == kAutoVolumeAt);
// 16 channels × 494 bytes = 7904, so the melody-wide fields start right after the channel records.
static_assert(kMidiChannels * kChannelRecordBytes == kMasterVolumeAt);
// 4 + 61 × 8 = 492, the channel volume byte; the channel record then ends at 493.
static_assert(kEntriesAt + kMaxChannelEntries * kEntryBytes == kChannelVolumeAt);
static_assert(kSetSamplesAt + kMaxSetSampleLines * kSampleLineBytes == kRomPathAt);
// 14324 + 1 + 255 = 14580; the 16-bit melody count then ends at 14581 inside the 14584-byte set
// record.
static_assert(kRomPathAt + 1 + kRomPathChars == kMelodyCountAt);

class Writer {
public:
    // Zero-filled, so unused entry slots, unused sample slots and the unwritten eighth byte of
    // each entry stay 0.
    explicit Writer(std::size_t size) : bytes_(size, 0) {}
    // The byte index is not checked against the buffer. Bits above the low 8 of `value` are
    // dropped.
    void u8(std::size_t at, unsigned value) { bytes_[at] = static_cast<std::uint8_t>(value); }
    void u16(std::size_t at, unsigned value) {
        u8(at, value & 0xFF);
        u8(at + 1, (value >> 8) & 0xFF);
    }
    // Little-endian: 0x00012345 is stored as 45 23 01 00.
    void u32(std::size_t at, std::uint32_t value) {
        u16(at, value & 0xFFFF);
        u16(at + 2, value >> 16);
    }
    // A length byte and up to `chars` Windows-1251 characters.
    void text(std::size_t at, const std::string& utf8, std::size_t chars) {
        // The cut comes after conversion, so the limit counts Windows-1251 bytes, one per
        // character.
        std::string bytes = utf8ToCp1251(utf8);
        bytes.resize(std::min(bytes.size(), chars));
        u8(at, static_cast<unsigned>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<long>(at) + 1);
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

class Reader {
public:
    // Holds only a pointer and checks no bounds; the load functions compare `size` with the record
    // size before any read.
    explicit Reader(const std::uint8_t* data) : data_(data) {}
    unsigned u8(std::size_t at) const { return data_[at]; }
    // Volume changes are stored as two's complement: byte 0xFB reads as -5.
    std::int8_t s8(std::size_t at) const { return static_cast<std::int8_t>(data_[at]); }
    bool flag(std::size_t at) const { return data_[at] != 0; }
    unsigned u16(std::size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    std::uint32_t u32(std::size_t at) const {
        return u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
    std::string text(std::size_t at, std::size_t chars) const {
        // Clamping the length byte keeps a corrupt length inside its field: a stored 200 in a
        // sample line reads 25 characters.
        const std::size_t length = std::min<std::size_t>(u8(at), chars);
        return cp1251ToUtf8(
            std::string_view(reinterpret_cast<const char*>(data_ + at + 1), length));
    }

private:
    const std::uint8_t* data_;
};

// `error` may be null when the caller wants no message.
void fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

} // namespace

std::vector<std::uint8_t> MelodySettingsBytes(const MelodySettings& record) {
    Writer out(kMelodyRecordBytes);
    for (int c = 0; c < kMidiChannels; ++c) {
        const ChannelSettings& channel = record.channels[static_cast<std::size_t>(c)];
        const std::size_t base = static_cast<std::size_t>(c) * kChannelRecordBytes;
        // Entries beyond 61 are not stored, and the count byte matches what is actually written.
        const int count = std::min<int>(channel.entryCount, kMaxChannelEntries);
        out.u8(base, channel.enabled ? 1 : 0);
        out.u8(base + 1, channel.used ? 1 : 0);
        out.u8(base + 2, channel.priority);
        out.u8(base + kEntryCountAt, static_cast<unsigned>(count));
        for (int k = 0; k < count; ++k) {
            const InstrumentEntry& e = channel.entries[static_cast<std::size_t>(k)];
            const std::size_t at = base + kEntriesAt + static_cast<std::size_t>(k) * kEntryBytes;
            out.u8(at, e.source);
            out.u8(at + 1, e.target);
            out.u16(at + 2, e.bank);
            out.u8(at + 4, e.targetKey);
            out.u8(at + 5, e.originKey);
            // Written as its byte pattern, so -5 becomes 0xFB and reads back as -5 through s8.
            out.u8(at + 6, static_cast<std::uint8_t>(e.volume));
        }
        out.u8(base + kChannelVolumeAt, static_cast<std::uint8_t>(channel.volume));
    }
    out.u8(kMasterVolumeAt, record.masterVolume);
    out.u8(kMelodyValidAt, record.statisticsValid ? 1 : 0);
    out.u16(kCompiledSizeAt, record.compiledSize);
    const std::size_t lines =
        std::min<std::size_t>(record.sampleLines.size(), kMaxMelodySampleLines);
    out.u8(kMelodySampleCountAt, static_cast<unsigned>(lines));
    for (std::size_t i = 0; i < lines; ++i)
        out.text(kMelodySamplesAt + i * kSampleLineBytes, record.sampleLines[i], kSampleLineChars);
    out.u8(kAutoVolumeAt, record.autoVolume ? 1 : 0);
    return out.take();
}

RecordLoad LoadMelodySettings(const std::uint8_t* data, std::size_t size, MelodySettings& record,
                              std::string* error) {
    if (size == 0)
        return RecordLoad::Empty;
    if (size < static_cast<std::size_t>(kMelodyRecordBytes)) {
        fail(error, "в настройках мелодии " + std::to_string(size) + " байт вместо " +
                        std::to_string(kMelodyRecordBytes));
        return RecordLoad::Malformed;
    }
    const Reader in(data);
    // Decoded into a local record, so a Malformed return from a later channel leaves the caller's
    // record untouched even though earlier channels were already read.
    MelodySettings read;
    for (int c = 0; c < kMidiChannels; ++c) {
        ChannelSettings& channel = read.channels[static_cast<std::size_t>(c)];
        const std::size_t base = static_cast<std::size_t>(c) * kChannelRecordBytes;
        const unsigned count = in.u8(base + kEntryCountAt);
        // Checked before any entry is read, because a larger count would index past the 61-element
        // entries array.
        if (count > static_cast<unsigned>(kMaxChannelEntries)) {
            fail(error, "в канале " + std::to_string(c + 1) + " настроек мелодии " +
                            std::to_string(count) + " инструментов (не более 61)");
            return RecordLoad::Malformed;
        }
        channel.enabled = in.flag(base);
        channel.used = in.flag(base + 1);
        channel.priority = static_cast<std::uint8_t>(in.u8(base + 2));
        channel.entryCount = static_cast<std::uint8_t>(count);
        for (unsigned k = 0; k < count; ++k) {
            InstrumentEntry& e = channel.entries[k];
            const std::size_t at = base + kEntriesAt + k * kEntryBytes;
            e.source = static_cast<std::uint8_t>(in.u8(at));
            e.target = static_cast<std::uint8_t>(in.u8(at + 1));
            e.bank = static_cast<std::uint16_t>(in.u16(at + 2));
            e.targetKey = static_cast<std::uint8_t>(in.u8(at + 4));
            e.originKey = static_cast<std::uint8_t>(in.u8(at + 5));
            e.volume = in.s8(at + 6);
        }
        channel.volume = in.s8(base + kChannelVolumeAt);
    }
    read.masterVolume = static_cast<std::uint8_t>(in.u8(kMasterVolumeAt));
    read.statisticsValid = in.flag(kMelodyValidAt);
    read.compiledSize = static_cast<std::uint16_t>(in.u16(kCompiledSizeAt));
    const unsigned lines = in.u8(kMelodySampleCountAt);
    // An oversized count only invalidates the statistics. The channels, volumes and auto-volume
    // flag still load.
    if (lines > static_cast<unsigned>(kMaxMelodySampleLines)) {
        read.statisticsValid = false;
    } else {
        for (unsigned i = 0; i < lines; ++i)
            read.sampleLines.push_back(
                in.text(kMelodySamplesAt + i * kSampleLineBytes, kSampleLineChars));
    }
    read.autoVolume = in.flag(kAutoVolumeAt);
    record = std::move(read);
    return RecordLoad::Loaded;
}

std::vector<std::uint8_t> SetSettingsBytes(const SetSettings& record) {
    Writer out(kSetRecordBytes);
    out.u8(0, record.preset);
    // One byte per region flag from offset 1, in the order of dropFlags.
    for (std::size_t i = 0; i < record.dropFlags.size(); ++i)
        out.u8(kDropFlagsAt + i, record.dropFlags[i] ? 1 : 0);
    out.u8(kSetValidAt, record.statisticsValid ? 1 : 0);
    out.u32(kMelodiesSizeAt, record.melodiesSize);
    out.u32(kSamplesSizeAt, record.samplesSize);
    out.u16(kTableSizeAt, record.instrumentTableSize);
    out.u16(kInstrumentCountAt, record.instrumentCount);
    const std::size_t lines = std::min<std::size_t>(record.sampleLines.size(), kMaxSetSampleLines);
    // A 16-bit count, since the limit of 501 does not fit in a byte.
    out.u16(kSetSampleCountAt, static_cast<unsigned>(lines));
    for (std::size_t i = 0; i < lines; ++i)
        out.text(kSetSamplesAt + i * kSampleLineBytes, record.sampleLines[i], kSampleLineChars);
    out.text(kRomPathAt, record.romPath, kRomPathChars);
    out.u16(kMelodyCountAt, record.melodyCount);
    return out.take();
}

RecordLoad LoadSetSettings(const std::uint8_t* data, std::size_t size, SetSettings& record,
                           std::string* error) {
    if (size == 0)
        return RecordLoad::Empty;
    if (size < static_cast<std::size_t>(kSetRecordBytes)) {
        fail(error, "в настройках набора " + std::to_string(size) + " байт вместо " +
                        std::to_string(kSetRecordBytes));
        return RecordLoad::Malformed;
    }
    const Reader in(data);
    SetSettings read;
    read.preset = static_cast<std::uint8_t>(in.u8(0));
    for (std::size_t i = 0; i < read.dropFlags.size(); ++i)
        read.dropFlags[i] = in.flag(kDropFlagsAt + i) ? 1 : 0;
    read.statisticsValid = in.flag(kSetValidAt);
    read.melodiesSize = in.u32(kMelodiesSizeAt);
    read.samplesSize = in.u32(kSamplesSizeAt);
    read.instrumentTableSize = static_cast<std::uint16_t>(in.u16(kTableSizeAt));
    read.instrumentCount = static_cast<std::uint16_t>(in.u16(kInstrumentCountAt));
    const unsigned lines = in.u16(kSetSampleCountAt);
    if (lines > static_cast<unsigned>(kMaxSetSampleLines)) {
        read.statisticsValid = false;
    } else {
        for (unsigned i = 0; i < lines; ++i)
            read.sampleLines.push_back(
                in.text(kSetSamplesAt + i * kSampleLineBytes, kSampleLineChars));
    }
    read.romPath = in.text(kRomPathAt, kRomPathChars);
    read.melodyCount = static_cast<std::uint16_t>(in.u16(kMelodyCountAt));
    // Runs after the stored flags are read, so the preset decides the final flags wherever
    // applyQualityPreset sets them.
    applyQualityPreset(read.preset, read.dropFlags);
    record = std::move(read);
    return RecordLoad::Loaded;
}

SetSettings NewSetSettings() {
    SetSettings record;
    // The preset byte and the flags it implies are set together, so a new record is consistent
    // with what LoadSetSettings would produce.
    record.preset = kQualityNormal;
    applyQualityPreset(kQualityNormal, record.dropFlags);
    return record;
}

} // namespace telmira::melodies
