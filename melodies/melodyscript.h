#pragma once

// The scripts zel writes for the melody compiler midi2zavra: the melody form (one melody, its
// compiled form and statistics), the set form (every melody of a set, the set's statistics) and
// the project form (the set form with the set size on its second line, carried in the set
// archive to the ROM export). Paths in a script are relative to the work directory, which is
// the compiler's current directory; the melody sources are saved into the working folder
// Media/Temp/ under their position and extension.

#include "melodies/instrumentregions.h"
#include "melodies/settingsrecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace telmira::melodies {

// The working folder of every compile, relative to the work directory.
inline constexpr char kMelodyTempFolder[] = "Media/Temp/";

enum class ScriptForm { Melody, Set, Project };

// One row of the set as the script needs it.
struct ScriptMelody {
    QString position;   // "001".."159"
    int melodyType = 0; // 1 MIDI, 2 AY module, 3 wave
    QString fileName;   // the source's file name (its extension names the format)
    QByteArray data;    // the source's bytes
    MelodySettings settings;
};

struct ScriptOptions {
    ScriptForm form = ScriptForm::Melody;
    QString dlsLine = QStringLiteral("read_dls zel.dls");
    std::uint32_t setSize = 0;      // the project form's ";MelodySetSize=" line
    int resolution = 25;            // MelodyList.Resolution
    std::optional<int> soloChannel; // 1..16 while one channel is listened to alone
};

struct Script {
    QStringList lines;
    // The sources to save into the working folder: file name in Media/Temp/ and bytes.
    std::vector<std::pair<QString, QByteArray>> sources;
};

// Whether the script takes a row: a MIDI or AY source below position 160.
bool ScriptTakesMelody(const ScriptMelody& melody);
// The extension (with its dot, lower case) a row's source is saved under.
QString ScriptSourceExtension(const ScriptMelody& melody);

// The region remaps of the set's drop flags: for every program with a region left out, each kept
// region whose derived key range differs from its own range is sent there.
QStringList RegionRemapLines(const RegionDropFlags& flags,
                             const std::array<InstrumentProgram, 128>& table);

// The script of `melodies` (the melody form uses the first) under the set's settings.
Script BuildScript(const SetSettings& set, const std::vector<ScriptMelody>& melodies,
                   const ScriptOptions& options,
                   const std::array<InstrumentProgram, 128>& table = instrumentRegionTable());

} // namespace telmira::melodies
