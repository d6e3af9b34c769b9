#pragma once

// The channels and instruments of a MIDI melody as the instrument panel of the melody tab edits
// them: built from the player's silent analysis of the source (which channels sound, drum or
// melodic, and each instrument with its loudest level) into the melody settings record, and the
// edits the panel makes there (mute, priority, channel and instrument volume changes, replacing
// an instrument or a drum sound, the regions a set keeps under the manual preset). Every edit
// changes only the record; the compile script reads the record.

#include "melodies/instrumentregions.h"
#include "melodies/settingsrecords.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace telmira::player {
struct TMIDIParams;
}

namespace telmira::melodies {

// The loudest volume + expression + velocity of an instrument, 0..381; 254 shows as 0 and 381 as
// 127 in the panel.
inline constexpr int kMaxInstrumentLevel = 381;
inline constexpr int kLevelShownZero = 254;
// The channel volume change is a signed byte of the record.
inline constexpr int kMinChannelVolume = -128;
inline constexpr int kMaxChannelVolume = 127;
inline constexpr int kMinInstrumentVolume = -128;
inline constexpr int kMaxInstrumentVolume = 127;

// What the analysis says of one MIDI channel.
struct ChannelAnalysis {
    bool used = false;
    bool drum = false;
    int program = 0; // the channel's program after the song (drum channels: the kit)
    int bank = 0;
    struct Instrument {
        int value = 0; // program, or key on a drum channel
        int level = 0; // 0..381
    };
    std::vector<Instrument> instruments; // in the order the song first plays them
};
using MidiAnalysis = std::array<ChannelAnalysis, kMidiChannels>;

MidiAnalysis AnalysisOf(const player::TMIDIParams& params);
// Reads and analyses a MIDI source (its first song); no value with `error` set when the player
// refuses the bytes.
std::optional<MidiAnalysis> AnalyseMidiSource(const QByteArray& bytes, QString* error = nullptr);

// One row of the panel: a channel the file uses, with the analysis levels of its entries (the
// instruments that sound, at most 61).
struct ChannelRow {
    int channel = 0; // 0..15
    bool drum = false;
    std::vector<int> levels;
};

// Loads the analysis into the record: `fresh` zeroes the record first (a melody without stored
// settings); otherwise every channel's "used" byte is cleared and set again from the analysis. A
// used channel whose stored entry count differs from the sounding instruments gets its entries
// rebuilt with targets equal to their sources; a fresh record enables every channel. Returns the
// rows in channel order.
std::vector<ChannelRow> LoadChannels(MelodySettings& record, const MidiAnalysis& analysis,
                                     bool fresh);

// Orders rows by priority, highest first; rows of equal priority keep their order.
void SortByPriority(std::vector<ChannelRow>& rows, const MelodySettings& record);

// The largest value the priority of `channel` may take: one above the highest priority of the
// other rows when that is not below the channel's own, else the channel's own (at most 255).
int PriorityMaximum(const std::vector<ChannelRow>& rows, const MelodySettings& record, int channel);

// The "Громкость / АРУ" figures of the rows (in the rows' order): "46 / 127"; a channel that is
// muted (or not the solo channel while one is listened to alone) reads "0 / 0".
std::vector<QString> LevelFigures(const std::vector<ChannelRow>& rows, const MelodySettings& record,
                                  std::optional<int> soloChannel = std::nullopt);
// The channel volume change that brings `channel` up to the loudest enabled channel.
int LoudestChannelVolume(const std::vector<ChannelRow>& rows, const MelodySettings& record,
                         int channel);

// A volume change as the panel shows it: "+5", " -5", "  0".
QString VolumeFigure(int value);

// Gives the volume change to every entry of every used channel with the same target as entry
// `entry` of `channel` (melodic: the same target program; drums: the same target key). Returns
// the (channel, entry) pairs changed, the given one included.
std::vector<std::pair<int, int>> SetInstrumentVolume(MelodySettings& record, int channel, int entry,
                                                     int value);

// What the instrument editor chose for an entry.
struct Replacement {
    bool drum = false;
    int source = 0;    // the entry's source program or key
    int target = 0;    // melodic: the target program
    int targetKey = 0; // drums: the target key
    int originKey = 0; // drums: the key the sample is played from
};
Replacement ReplacementOf(const InstrumentEntry& entry);
// Puts the choice into one entry.
void ApplyReplacement(InstrumentEntry& entry, const Replacement& choice);
// Every entry of a used channel of the same kind whose source equals the choice's source gets the
// choice; true when the record changed.
bool ApplyReplacementToAll(MelodySettings& record, const Replacement& choice);

// The entry as the panel names it: the target program's name, or the target drum's name.
QString EntryName(const InstrumentEntry& entry);
QString DrumName(int key);
QString ProgramName(int program);
// Whether the entry's button is bold: its target differs from its source.
bool EntryReplaced(const InstrumentEntry& entry);
// The hint of the entry's button (empty when there is nothing to say).
QString EntryHint(const InstrumentEntry& entry, const RegionDropFlags& flags);

// The regions of `program` the set leaves out, as a mask.
RegionMask DroppedRegions(const RegionDropFlags& flags, int program);
// Sets the drop flags of `program` to exactly `dropped` (regions beyond its count stay kept).
void SetDroppedRegions(RegionDropFlags& flags, int program, RegionMask dropped);

// The instrument editor's lines: a dropped region "PIANO63  [Регион 1]", a kept one with the
// keys it plays "PIANO68  [0..44]", a drum "BASSD48  [35]".
QString DroppedRegionLine(const InstrumentProgram& program, int region);
QString KeptRegionLine(const InstrumentProgram& program, int region, const KeyRange& range);
QString DrumRegionLine(int key);

} // namespace telmira::melodies

namespace telmira::melodies {

// A trial compile of a replacement before it is accepted: entry `entry` of channel `channel`
// (0-based) takes the editor's choice, and for a melodic choice the chosen program keeps the
// regions of `keptRegions`.
struct Audition {
    int channel = 0;
    int entry = 0;
    Replacement choice;
    RegionMask keptRegions = 0;
};
// The melody record and drop flags the trial compile writes its script from.
void ApplyAudition(const Audition& audition, MelodySettings& melody, RegionDropFlags& flags);

} // namespace telmira::melodies
