#pragma once

// What the preview player is handed for a row of the melody grid: the source as written (full
// quality) or the form the phone plays (the compiled melody of a MIDI row, an AY module at the
// phone's clock), from the row's bytes or from the file its FileName names.

#include "melodies/melodylibrary.h"

#include <QByteArray>
#include <QString>

namespace telmira::melodies {

enum class PlayForm { Source, Compiled };

struct PlaybackItem {
    QByteArray bytes;    // the entry's bytes when they come from the row
    QString path;        // the file to play when they do not (absolute)
    QString nominalName; // its extension tells the player the format
    bool fullQuality = false;
    // Why nothing can be played ("Файл не найден: ..."); empty when the item is playable.
    QString error;
    bool playable() const { return error.isEmpty() && (!bytes.isEmpty() || !path.isEmpty()); }
};

// Whether the row plays at all: melodies and patterns of MIDI or AY sources, wave rows whose
// file exists, signals of an AY module whose file exists.
bool IsPlayableRow(const MelodyRow& row, const QString& workDir);
// Whether the compiled form of the row is the compiler's melody file (a MIDI source).
bool PlaysCompiledMelody(const MelodyRow& row, PlayForm form);

// The entry for the row. `data` is its source bytes, `compiled` its last compiled melody;
// `workDir` ends with '/'. A row that does not play gives an item with an empty error and no
// bytes (nothing to say), a missing file the message "Файл не найден: "name"", a MIDI row
// without a compiled melody "Мелодия не откомпилирована".
PlaybackItem PreparePlayback(const MelodyRow& row, const QByteArray& data,
                             const QByteArray& compiled, PlayForm form, const QString& workDir);

} // namespace telmira::melodies
