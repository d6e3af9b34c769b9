/*
 * Builds the text script for the melody compiler from a set's settings and rows. BuildScript
 * writes a fixed header and the region remaps from RegionRemapLines. Then, for each row that
 * ScriptTakesMelody accepts, it records a source file to save and adds the row's read line. MIDI
 * rows are wrapped in channel setup lines from channelLines, with undo lines placed after the
 * read. The form in the options decides how many rows are read and which output lines close the
 * script.
 */
#include "melodies/melodyscript.h"

namespace telmira::melodies {

namespace {

QString num(int value) {
    return QString::number(value);
}

bool isMelodic(const InstrumentEntry& e) {
    return !e.IsDrum();
}

bool remapsProgram(const InstrumentEntry& e) {
    return isMelodic(e) && e.target != e.source;
}

bool remapsDrum(const InstrumentEntry& e) {
    // A drum entry counts as remapped when its key moves or its target key differs from its
    // source; a drum entry with neither change emits no remap.
    return e.IsDrum() && (e.originKey != e.targetKey || e.targetKey != e.source);
}

// The numbers are joined without separators: source 35, target 0 and target key 36 give
// "Drum35036". The same name deletes the region in the undo line.
QString drumRegionName(const InstrumentEntry& e) {
    return QStringLiteral("Drum") + num(e.source) + num(e.target) + num(e.targetKey);
}

// A channel's lines before the song reads and the undo lines after it.
void channelLines(int c, const ChannelSettings& channel, QStringList& before, QStringList& after) {
    if (channel.volume != 0)
        before << QStringLiteral("set_chn_volume_adjustment %1 %2").arg(c).arg(channel.volume);
    if (channel.priority != 0)
        before << QStringLiteral("set_channel_prio %1 %2").arg(c).arg(channel.priority);
    // Entries beyond kMaxChannelEntries are ignored even when entryCount is larger.
    const int count = std::min<int>(channel.entryCount, kMaxChannelEntries);
    for (int k = 0; k < count; ++k) {
        const InstrumentEntry& e = channel.entries[static_cast<std::size_t>(k)];
        if (remapsProgram(e)) {
            before << QStringLiteral("remap_program %1 %2 0 %3")
                          .arg(e.bank)
                          .arg(e.source)
                          .arg(e.target);
            after << QStringLiteral("remap_program %1 %2 0 %2").arg(e.bank).arg(e.source);
        } else if (remapsDrum(e)) {
            // The origin key is written only when it differs from the target key; otherwise "*" is
            // written.
            const QString origin =
                e.originKey != e.targetKey ? num(e.originKey) : QStringLiteral("*");
            before << QStringLiteral("remap_region ") + drumRegionName(e) +
                          QStringLiteral(" drum %1 %2 %3 %3 * * 0 0 %4 127 %5")
                              .arg(e.bank)
                              .arg(e.target)
                              .arg(e.source)
                              .arg(e.targetKey)
                              .arg(origin);
            after << QStringLiteral("remap_region ") + drumRegionName(e) +
                         QStringLiteral(" delete");
        }
        if (e.volume != 0) {
            before << QStringLiteral("set_instr_volume_adjustment * %1 * %2")
                          .arg(e.target)
                          .arg(e.volume);
            // The volume adjustment is keyed by the target instrument and set back to 0 after the
            // song.
            after << QStringLiteral("set_instr_volume_adjustment * %1 * 0").arg(e.target);
        }
    }
}

} // namespace

bool ScriptTakesMelody(const ScriptMelody& melody) {
    if (melody.melodyType != 1 && melody.melodyType != 2)
        return false;
    bool ok = false;
    // Positions "001".."159" cover melodies and patterns; rings and signals from 160 on, and
    // positions that are not numbers, are left out.
    const int number = melody.position.toInt(&ok);
    return ok && number < 160;
}

QString ScriptSourceExtension(const ScriptMelody& melody) {
    // A trailing dot counts as no extension: "tune.MID" gives ".mid", while "tune." falls back to
    // ".mid" for a MIDI row and to an empty text otherwise.
    const int dot = melody.fileName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && dot + 1 < melody.fileName.size())
        return melody.fileName.mid(dot).toLower();
    return melody.melodyType == 1 ? QStringLiteral(".mid") : QString();
}

QStringList RegionRemapLines(const RegionDropFlags& flags,
                             const std::array<InstrumentProgram, 128>& table) {
    QStringList lines;
    for (int p = 0; p < 128; ++p) {
        const InstrumentProgram& program = table[static_cast<std::size_t>(p)];
        bool anyDropped = false;
        // Flags are laid out ten per program, so region r of program p sits at p*10 + r. A program
        // with no dropped region emits nothing.
        for (int r = 0; r < kMaxProgramRegions; ++r)
            anyDropped = anyDropped || flags[static_cast<std::size_t>(p * 10 + r)] != 0;
        if (!anyDropped)
            continue;
        const auto ranges = deriveKeyRanges(program, keptRegions(flags, p, program.regionCount));
        for (int r = 0; r < program.regionCount; ++r) {
            const auto& range = ranges[static_cast<std::size_t>(r)];
            const InstrumentRegion& region = program.regions[static_cast<std::size_t>(r)];
            // A region is remapped only when a derived range exists and differs from its own.
            // Example: program 5, first region, derived range 40..60, own low key 36 gives
            // "remap_region instr51 mel * 5 40 60 * * 0 5 36 127".
            if (!range || (range->lowKey == region.lowKey && range->highKey == region.highKey))
                continue;
            lines << QStringLiteral("remap_region instr%1%2 mel * %1 %3 %4 * * 0 %1 %5 127")
                         .arg(p)
                         .arg(r + 1)
                         .arg(range->lowKey)
                         .arg(range->highKey)
                         .arg(region.lowKey);
        }
    }
    return lines;
}

Script BuildScript(const SetSettings& set, const std::vector<ScriptMelody>& melodies,
                   const ScriptOptions& options, const std::array<InstrumentProgram, 128>& table) {
    Script script;
    QStringList& out = script.lines;
    out << options.dlsLine;
    if (options.form == ScriptForm::Project)
        out << QStringLiteral(";MelodySetSize=") + QString::number(options.setSize);
    out << QStringLiteral("precompiled_database pdb.dat") << QStringLiteral("set_egtiming 5.85")
        << QStringLiteral("set_max_drums 2") << QStringLiteral("set_max_melodic 3");
    out << RegionRemapLines(set.dropFlags, table);

    // The melody form reads at most the first row; if that row is not taken, the script has no
    // read line.
    const std::size_t count = options.form == ScriptForm::Melody
                                  ? std::min<std::size_t>(melodies.size(), 1)
                                  : melodies.size();
    for (std::size_t i = 0; i < count; ++i) {
        const ScriptMelody& melody = melodies[i];
        if (!ScriptTakesMelody(melody))
            continue;
        const QString name = melody.position + ScriptSourceExtension(melody);
        const QString path = QLatin1String(kMelodyTempFolder) + name;
        script.sources.emplace_back(name, melody.data);
        // Position "100" opens the patterns, so the bell song type is set just before the first
        // pattern is read.
        if (melody.position == QLatin1String("100"))
            out << QStringLiteral("set_song_type bell");
        if (melody.melodyType == 2) {
            // An AY module is read with a command named after its extension, so ".pt3" gives
            // "read_pt3 Media/Temp/100.pt3". It gets no channel settings.
            out << QStringLiteral("read_") + ScriptSourceExtension(melody).mid(1) +
                       QLatin1Char(' ') + path;
            continue;
        }
        const MelodySettings& record = melody.settings;
        out << QStringLiteral("set_resolution ") + QString::number(options.resolution);
        // A master volume of 0 in the record is written as 150.
        out << QStringLiteral("set_master_volume ") +
                   QString::number(record.masterVolume ? record.masterVolume : 150);
        QStringList undo;
        for (int c = 1; c <= kMidiChannels; ++c) {
            const ChannelSettings& channel = record.channels[static_cast<std::size_t>(c - 1)];
            if (!channel.used)
                continue;
            // While a solo channel is set, it alone is taken whatever the enabled marks say. Every
            // other used channel is muted with a channel mask, and unused channels get no line.
            const bool taken = options.soloChannel ? *options.soloChannel == c : channel.enabled;
            if (taken)
                channelLines(c, channel, out, undo);
            else
                out << QStringLiteral("set_channel_mask %1 0").arg(c);
        }
        out << QStringLiteral("read_midi ") + path;
        // The undo lines follow read_midi, so the remaps and instrument volumes apply only to this
        // melody.
        out << undo;
    }
    out << QStringLiteral("compile");
    if (options.form == ScriptForm::Melody)
        out << QStringLiteral("write_samples_bin 1 Media/Temp/song.zmid")
            << QStringLiteral("write_stat Media/Temp/song.stt");
    else
        out << QStringLiteral("write_stat Media/Temp/set.stt");
    return script;
}

} // namespace telmira::melodies
