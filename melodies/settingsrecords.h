#pragma once

// The two settings records of the melody sets, kept as blobs in MelodyList.TclData: the
// settings of one melody (channels, instrument choices, master volume, last compile results;
// also the ".bcl" file beside a saved MIDI file) and the settings of one set (quality preset,
// the regions it keeps, last compile results, the ROM image for the free-space figure). Both
// have fixed sizes and a little-endian layout; text is Windows-1251 in the bytes and UTF-8 here.

#include "melodies/qualitypresets.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace telmira::melodies {

inline constexpr int kMidiChannels = 16;
inline constexpr int kMaxChannelEntries = 61;
inline constexpr int kChannelRecordBytes = 494;
inline constexpr int kMelodyRecordBytes = 10536;
inline constexpr int kSetRecordBytes = 14584;
inline constexpr int kMaxMelodySampleLines = 101;
inline constexpr int kMaxSetSampleLines = 501;
inline constexpr int kSampleLineChars = 25;
inline constexpr int kRomPathChars = 255;
// A drum entry's origin key is 27..127; 26 or less marks a melodic entry.
inline constexpr int kLastMelodicOriginKey = 26;

// One instrument that sounds on a channel.
struct InstrumentEntry {
    std::uint8_t source = 0;    // source program (melodic) or source drum key (drums)
    std::uint8_t target = 0;    // target program (melodic) or drum kit program (drums)
    std::uint16_t bank = 0;     // bank of the channel
    std::uint8_t targetKey = 0; // target drum key; 0 for melodic entries
    std::uint8_t originKey = 0; // key the drum's sample is played from; <= 26 on melodic entries
    std::int8_t volume = 0;     // instrument volume change
    bool IsDrum() const { return originKey > kLastMelodicOriginKey; }
    friend bool operator==(const InstrumentEntry&, const InstrumentEntry&) = default;
};

struct ChannelSettings {
    bool enabled = false;
    bool used = false;         // the MIDI file plays on this channel
    std::uint8_t priority = 0; // 0 = none
    std::uint8_t entryCount = 0;
    std::array<InstrumentEntry, kMaxChannelEntries> entries{};
    std::int8_t volume = 0; // channel volume change
    friend bool operator==(const ChannelSettings&, const ChannelSettings&) = default;
};

struct MelodySettings {
    std::array<ChannelSettings, kMidiChannels> channels{}; // MIDI channels 1..16
    std::uint8_t masterVolume = 0;                         // 0: not set (the scripts use 150)
    bool statisticsValid = false;
    std::uint16_t compiledSize = 0;
    std::vector<std::string> sampleLines; // at most 101 of at most 25 characters
    bool autoVolume = false;
    friend bool operator==(const MelodySettings&, const MelodySettings&) = default;
};

struct SetSettings {
    std::uint8_t preset = kQualityNormal;
    RegionDropFlags dropFlags{}; // 1: region left out
    bool statisticsValid = false;
    std::uint32_t melodiesSize = 0;
    std::uint32_t samplesSize = 0;
    std::uint16_t instrumentTableSize = 0; // 11 x regions + 3 x melodies
    std::uint16_t instrumentCount = 0;
    std::vector<std::string> sampleLines; // at most 501 of at most 25 characters
    std::string romPath;                  // at most 255 characters
    std::uint16_t melodyCount = 0;        // melodies and patterns of the set
    // What the set takes in the image: samples + melodies + instrument table.
    std::uint32_t SetSize() const { return samplesSize + melodiesSize + instrumentTableSize; }
    friend bool operator==(const SetSettings&, const SetSettings&) = default;
};

// The record's bytes (kMelodyRecordBytes / kSetRecordBytes). Text that Windows-1251 cannot hold
// is stored with '?', longer text cut; entries beyond 61 and sample lines beyond the limit are
// not stored.
std::vector<std::uint8_t> MelodySettingsBytes(const MelodySettings& record);
std::vector<std::uint8_t> SetSettingsBytes(const SetSettings& record);

enum class RecordLoad {
    Loaded,    // the record holds the bytes' settings
    Empty,     // no bytes: the record is unchanged
    Malformed, // too short or impossible values: the record is unchanged, `error` says why
};

// Reads a record from a blob or a ".bcl" file; bytes beyond the record's size are ignored.
// A sample count above the limit reads as statistics not valid (and no sample lines), a text
// length byte above its field is cut to the field; an entry count above 61 makes the bytes
// malformed. Flag bytes read as set when they are not 0.
RecordLoad LoadMelodySettings(const std::uint8_t* data, std::size_t size, MelodySettings& record,
                              std::string* error = nullptr);
// As above; afterwards the stored preset is applied to the drop flags (a manual or unknown preset
// keeps the stored flags).
RecordLoad LoadSetSettings(const std::uint8_t* data, std::size_t size, SetSettings& record,
                           std::string* error = nullptr);

// A zeroed set record with the preset "Нормальное" applied: what a new set starts with.
SetSettings NewSetSettings();

} // namespace telmira::melodies
