/*
 * Turns a MIDI file's analysis into the instrument list of a melody's settings and derives the
 * figures shown for it. AnalysisOf and AnalyseMidiSource condense the player's per-channel state.
 * LoadChannels rebuilds each used channel's entries in the record and returns one row of analysis
 * levels per channel. The level, priority and volume helpers combine those rows with the record,
 * naming channels by number and entries by position. Replacement functions swap an entry's program
 * or drum key, singly or for every entry of one source, and region-drop flags mark left-out
 * regions of a program; ApplyAudition combines both.
 */
#include "melodies/instrumentlist.h"

#include "melodies/qualitypresets.h"
#include "player/midifile.h"

#include <algorithm>

namespace telmira::melodies {

namespace {

// Shifts a level so that kLevelShownZero shows as 0, then keeps the result in 0..127.
int clampShown(int level) {
    return std::clamp(level - kLevelShownZero, 0, 127);
}

// The loudest entry of a channel: analysis level + instrument volume change (0 without entries).
int loudestEntry(const ChannelRow& row, const ChannelSettings& channel) {
    int loudest = 0;
    bool any = false;
    // Only entries present in both the analysis row and the record are compared, and at most
    // kMaxChannelEntries of them.
    const int count =
        std::min<int>({int(row.levels.size()), channel.entryCount, kMaxChannelEntries});
    for (int k = 0; k < count; ++k) {
        const int level = row.levels[std::size_t(k)] + channel.entries[std::size_t(k)].volume;
        // The first entry seeds the maximum, so all-negative sums are kept rather than lost to the
        // starting 0.
        loudest = any ? std::max(loudest, level) : level;
        any = true;
    }
    return loudest;
}

int channelLevel(const ChannelRow& row, const ChannelSettings& channel) {
    return channel.volume + loudestEntry(row, channel);
}

const ChannelSettings& channelOf(const MelodySettings& record, int channel) {
    // An out-of-range channel number is clamped to the nearest valid channel rather than indexing
    // past the array.
    return record.channels[std::size_t(std::clamp(channel, 0, kMidiChannels - 1))];
}

std::string_view sampleOf(const DrumSound& drum) {
    // A drum without a sample is shown as "-".
    return drum.sample.empty() ? std::string_view("-") : drum.sample;
}

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

MidiAnalysis AnalysisOf(const player::TMIDIParams& params) {
    MidiAnalysis out;
    for (int c = 0; c < kMidiChannels; ++c) {
        const player::Channel_State_T& ch = params.channels[std::size_t(c)];
        ChannelAnalysis& a = out[std::size_t(c)];
        a.used = ch.used;
        a.drum = ch.drum;
        a.bank = std::clamp(ch.bank, 0, 0xFFFF);
        // The last program change wins; a melodic channel without one falls back to its first
        // instrument, else the analysis default stays, clamped to 0..127 in every case.
        if (ch.lastProgram >= 0)
            a.program = ch.lastProgram;
        else if (!ch.drum && !ch.instruments.empty())
            a.program = ch.instruments.front().value;
        a.program = std::clamp(a.program, 0, 127);
        for (const player::MidiInstrument& i : ch.instruments)
            a.instruments.push_back(
                {std::clamp(i.value, 0, 127), std::clamp(i.level, 0, kMaxInstrumentLevel)});
    }
    return out;
}

std::optional<MidiAnalysis> AnalyseMidiSource(const QByteArray& bytes, QString* error) {
    std::string message;
    const auto params =
        player::loadMidi(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0, &message);
    if (!params) {
        if (error)
            *error = QString::fromStdString(message);
        return std::nullopt;
    }
    return AnalysisOf(*params);
}

std::vector<ChannelRow> LoadChannels(MelodySettings& record, const MidiAnalysis& analysis,
                                     bool fresh) {
    // A fresh load starts from default settings with automatic volume on. A reload keeps the
    // settings but marks every channel unused, so channels absent from the new file drop out.
    if (fresh) {
        record = MelodySettings{};
        record.autoVolume = true;
    } else {
        for (ChannelSettings& channel : record.channels)
            channel.used = false;
    }
    std::vector<ChannelRow> rows;
    for (int c = 0; c < kMidiChannels; ++c) {
        const ChannelAnalysis& a = analysis[std::size_t(c)];
        if (!a.used)
            continue;
        ChannelSettings& channel = record.channels[std::size_t(c)];
        ChannelRow row;
        row.channel = c;
        row.drum = a.drum;
        std::vector<ChannelAnalysis::Instrument> sounding;
        // Only instruments with a positive level count, in analysis order, at most
        // kMaxChannelEntries of them.
        for (const ChannelAnalysis::Instrument& i : a.instruments)
            if (i.level > 0 && int(sounding.size()) < kMaxChannelEntries)
                sounding.push_back(i);
        const int n = int(sounding.size());
        channel.used = true;
        // A fresh load enables every used channel; a reload keeps each channel's own switch.
        channel.enabled = channel.enabled || fresh;
        // Entries stored for the other kind of channel (the file was changed) are rebuilt too.
        bool rebuild = channel.entryCount != n;
        // A changed entry count, or any entry of the wrong drum kind, rebuilds every entry of the
        // channel and drops its replacements and volumes.
        for (int k = 0; k < n && !rebuild; ++k)
            rebuild = channel.entries[std::size_t(k)].IsDrum() != a.drum;
        for (int k = 0; k < n; ++k) {
            InstrumentEntry& e = channel.entries[std::size_t(k)];
            const auto value = static_cast<std::uint8_t>(sounding[std::size_t(k)].value);
            if (rebuild) {
                e = InstrumentEntry{};
                // On a drum channel the analysis value is a key: it becomes the target key, the
                // origin key is raised to at least kLastMelodicOriginKey + 1, and the target holds
                // the channel's program. On a melodic channel the value is the program itself.
                if (a.drum) {
                    e.targetKey = value;
                    e.originKey = std::max<std::uint8_t>(value, kLastMelodicOriginKey + 1);
                    e.target = static_cast<std::uint8_t>(a.program);
                } else {
                    e.target = value;
                }
            }
            // Melodic entries never keep keys, even when they are not rebuilt.
            if (!a.drum) {
                e.targetKey = 0;
                e.originKey = 0;
            }
            // Bank and source are refreshed from the file on every load, so a kept replacement
            // still refers to the current source.
            e.bank = static_cast<std::uint16_t>(a.bank);
            e.source = value;
            row.levels.push_back(sounding[std::size_t(k)].level);
        }
        // Slots past the new count are reset, so stale entries cannot reappear if the count grows
        // later.
        for (int k = n; k < kMaxChannelEntries; ++k)
            channel.entries[std::size_t(k)] = InstrumentEntry{};
        channel.entryCount = static_cast<std::uint8_t>(n);
        rows.push_back(std::move(row));
    }
    return rows;
}

void SortByPriority(std::vector<ChannelRow>& rows, const MelodySettings& record) {
    // Highest priority first; the stable sort keeps rows of equal priority in their earlier order.
    std::stable_sort(rows.begin(), rows.end(), [&](const ChannelRow& a, const ChannelRow& b) {
        return channelOf(record, a.channel).priority > channelOf(record, b.channel).priority;
    });
}

int PriorityMaximum(const std::vector<ChannelRow>& rows, const MelodySettings& record,
                    int channel) {
    const int own = channelOf(record, channel).priority;
    int highest = 0;
    for (const ChannelRow& row : rows)
        if (row.channel != channel)
            highest = std::max<int>(highest, channelOf(record, row.channel).priority);
    // Example: other channels at 3 and 5 with own priority 4 give 6; with own priority 7 the
    // result stays 7; the cap is 255.
    return std::min(255, highest >= own ? highest + 1 : own);
}

std::vector<QString> LevelFigures(const std::vector<ChannelRow>& rows, const MelodySettings& record,
                                  std::optional<int> soloChannel) {
    const auto taken = [&](const ChannelRow& row) {
        // A solo channel number is one-based, so a solo of 1 takes only channel 0; without a solo
        // every enabled channel is taken.
        return soloChannel ? *soloChannel == row.channel + 1
                           : channelOf(record, row.channel).enabled;
    };
    int loudest = 0;
    bool any = false;
    for (const ChannelRow& row : rows)
        if (taken(row)) {
            const int level = channelLevel(row, channelOf(record, row.channel));
            loudest = any ? std::max(loudest, level) : level;
            any = true;
        }
    // The gain lifts the loudest taken channel to kMaxInstrumentLevel. Each figure shows a
    // channel's level before and after that gain in shown units, and channels not taken show 0 /
    // 0.
    const int gain = kMaxInstrumentLevel - std::clamp(loudest, 0, kMaxInstrumentLevel);
    std::vector<QString> figures;
    for (const ChannelRow& row : rows) {
        if (!taken(row)) {
            figures.push_back(QStringLiteral("0 / 0"));
            continue;
        }
        const int level = channelLevel(row, channelOf(record, row.channel));
        figures.push_back(QString::number(clampShown(level)) + QStringLiteral(" / ") +
                          QString::number(clampShown(level + gain)));
    }
    return figures;
}

int LoudestChannelVolume(const std::vector<ChannelRow>& rows, const MelodySettings& record,
                         int channel) {
    // Starting at kLevelShownZero keeps the loudest enabled level from counting below the shown
    // zero.
    int loudest = kLevelShownZero;
    const ChannelRow* own = nullptr;
    for (const ChannelRow& row : rows) {
        if (row.channel == channel)
            own = &row;
        if (channelOf(record, row.channel).enabled)
            loudest = std::max(loudest, channelLevel(row, channelOf(record, row.channel)));
    }
    if (!own)
        return channelOf(record, channel).volume;
    // The channel volume that would lift this channel's loudest entry to the loudest enabled
    // channel, in shown units, clamped to the channel volume range; a channel without a row keeps
    // its stored volume.
    const int value =
        clampShown(loudest) - clampShown(loudestEntry(*own, channelOf(record, channel)));
    return std::clamp(value, kMinChannelVolume, kMaxChannelVolume);
}

QString VolumeFigure(int value) {
    // Positive values get a '+', negative ones a leading blank, and zero is two blanks and 0.
    if (value > 0)
        return QStringLiteral("+") + QString::number(value);
    if (value < 0)
        return QStringLiteral(" ") + QString::number(value);
    return QStringLiteral("  0");
}

std::vector<std::pair<int, int>> SetInstrumentVolume(MelodySettings& record, int channel, int entry,
                                                     int value) {
    std::vector<std::pair<int, int>> changed;
    // An out-of-range channel or entry changes nothing and yields an empty list.
    if (channel < 0 || channel >= kMidiChannels)
        return changed;
    const ChannelSettings& own = record.channels[std::size_t(channel)];
    if (entry < 0 || entry >= own.entryCount)
        return changed;
    const InstrumentEntry model = own.entries[std::size_t(entry)];
    const auto volume =
        static_cast<std::int8_t>(std::clamp(value, kMinInstrumentVolume, kMaxInstrumentVolume));
    // Every entry of the model's kind with the same target program, or for drums the same target
    // key, gets the volume, in the chosen channel and in every used channel; the list names each
    // changed channel and entry.
    for (int c = 0; c < kMidiChannels; ++c) {
        ChannelSettings& ch = record.channels[std::size_t(c)];
        if (!ch.used && c != channel)
            continue;
        for (int k = 0; k < std::min<int>(ch.entryCount, kMaxChannelEntries); ++k) {
            InstrumentEntry& e = ch.entries[std::size_t(k)];
            if (e.IsDrum() != model.IsDrum())
                continue;
            if (model.IsDrum() ? e.targetKey != model.targetKey : e.target != model.target)
                continue;
            e.volume = volume;
            changed.emplace_back(c, k);
        }
    }
    return changed;
}

Replacement ReplacementOf(const InstrumentEntry& entry) {
    Replacement r;
    r.drum = entry.IsDrum();
    r.source = entry.source;
    r.target = entry.target;
    r.targetKey = entry.targetKey;
    r.originKey = entry.originKey;
    return r;
}

void ApplyReplacement(InstrumentEntry& entry, const Replacement& choice) {
    if (choice.drum) {
        // A drum choice changes only the keys, the origin key kept above kLastMelodicOriginKey; a
        // melodic choice changes only the target program.
        entry.targetKey = static_cast<std::uint8_t>(std::clamp(choice.targetKey, 0, 127));
        entry.originKey =
            static_cast<std::uint8_t>(std::clamp(choice.originKey, kLastMelodicOriginKey + 1, 127));
    } else {
        entry.target = static_cast<std::uint8_t>(std::clamp(choice.target, 0, 127));
    }
}

bool ApplyReplacementToAll(MelodySettings& record, const Replacement& choice) {
    bool changed = false;
    for (ChannelSettings& ch : record.channels) {
        if (!ch.used)
            continue;
        for (int k = 0; k < std::min<int>(ch.entryCount, kMaxChannelEntries); ++k) {
            InstrumentEntry& e = ch.entries[std::size_t(k)];
            // Matching by kind and source gives every entry that plays the same original
            // instrument the same replacement; the result tells whether any entry actually
            // changed.
            if (e.IsDrum() != choice.drum || e.source != choice.source)
                continue;
            const InstrumentEntry before = e;
            ApplyReplacement(e, choice);
            changed = changed || !(before == e);
        }
    }
    return changed;
}

QString ProgramName(int program) {
    // Outside 0..127 a generic name with the number is returned instead of indexing the table.
    if (program < 0 || program > 127)
        return QStringLiteral("Program ") + QString::number(program);
    return text(instrumentRegionTable()[std::size_t(program)].name);
}

QString DrumName(int key) {
    if (key < kFirstDrumKey || key > kLastDrumKey)
        return QStringLiteral("Drum ") + QString::number(key);
    return text(drumSoundTable()[std::size_t(key - kFirstDrumKey)].name);
}

QString EntryName(const InstrumentEntry& entry) {
    return entry.IsDrum() ? DrumName(entry.targetKey) : ProgramName(entry.target);
}

bool EntryReplaced(const InstrumentEntry& entry) {
    // An entry counts as replaced when its target, or for drums its target key, differs from the
    // file's source.
    return entry.IsDrum() ? entry.targetKey != entry.source : entry.target != entry.source;
}

QString EntryHint(const InstrumentEntry& entry, const RegionDropFlags& flags) {
    if (entry.IsDrum())
        return entry.targetKey != entry.originKey
                   ? QStringLiteral("Образец звука ударного инструмента ресемплирован на другую "
                                    "базовую ноту")
                   : QString();
    return DroppedRegions(flags, entry.target) != 0
               ? QStringLiteral("Инструмент имеет переназначенные регионы")
               : QString();
}

RegionMask DroppedRegions(const RegionDropFlags& flags, int program) {
    if (program < 0 || program > 127)
        return 0;
    // The flags hold kMaxProgramRegions slots per program. Bit r of the mask is set when slot r
    // among the program's first regionCount slots is non-zero.
    const int count = instrumentRegionTable()[std::size_t(program)].regionCount;
    RegionMask mask = 0;
    for (int r = 0; r < count; ++r)
        if (flags[std::size_t(program * kMaxProgramRegions + r)] != 0)
            mask = RegionMask(mask | (1u << r));
    return mask;
}

void SetDroppedRegions(RegionDropFlags& flags, int program, RegionMask dropped) {
    if (program < 0 || program > 127)
        return;
    const int count = instrumentRegionTable()[std::size_t(program)].regionCount;
    // Slots beyond the program's region count are always cleared, whatever the mask says.
    for (int r = 0; r < kMaxProgramRegions; ++r)
        flags[std::size_t(program * kMaxProgramRegions + r)] =
            r < count && (dropped & (1u << r)) ? 1 : 0;
}

QString DroppedRegionLine(const InstrumentProgram& program, int region) {
    // Regions are shown numbered from 1.
    return text(program.regions[std::size_t(region)].sample) + QStringLiteral("  [Регион ") +
           QString::number(region + 1) + QStringLiteral("]");
}

QString KeptRegionLine(const InstrumentProgram& program, int region, const KeyRange& range) {
    return text(program.regions[std::size_t(region)].sample) + QStringLiteral("  [") +
           QString::number(range.lowKey) + QStringLiteral("..") + QString::number(range.highKey) +
           QStringLiteral("]");
}

QString DrumRegionLine(int key) {
    if (key < kFirstDrumKey || key > kLastDrumKey)
        return QStringLiteral("-  [") + QString::number(key) + QStringLiteral("]");
    return text(sampleOf(drumSoundTable()[std::size_t(key - kFirstDrumKey)])) +
           QStringLiteral("  [") + QString::number(key) + QStringLiteral("]");
}

} // namespace telmira::melodies

namespace telmira::melodies {

void ApplyAudition(const Audition& audition, MelodySettings& melody, RegionDropFlags& flags) {
    // An audition naming a missing channel or entry is ignored.
    if (audition.channel < 0 || audition.channel >= kMidiChannels)
        return;
    ChannelSettings& channel = melody.channels[std::size_t(audition.channel)];
    if (audition.entry < 0 || audition.entry >= channel.entryCount)
        return;
    ApplyReplacement(channel.entries[std::size_t(audition.entry)], audition.choice);
    // A drum audition leaves the region flags untouched.
    if (!audition.choice.drum) {
        const int program = std::clamp(audition.choice.target, 0, 127);
        const int count = instrumentRegionTable()[std::size_t(program)].regionCount;
        // Every region of the chosen program that is not kept becomes dropped: with 3 regions, all
        // is 0b111, and keeping 0b101 drops region 1 only.
        const RegionMask all = RegionMask((1u << count) - 1);
        SetDroppedRegions(flags, program, RegionMask(all & ~audition.keptRegions));
    }
}

} // namespace telmira::melodies
