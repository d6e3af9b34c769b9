/*
 * Turns a row of the melody grid into what the preview player is handed. IsPlayableRow decides
 * whether a row plays at all, and PlaysCompiledMelody whether the compiled bytes replace the
 * source. PreparePlayback combines both: it takes bytes from the caller's source or compiled
 * buffer, or a file path resolved by fileOf against the work directory, and sets a nominal name
 * whose extension tells the player the format.
 */
#include "melodies/melodyplayback.h"

#include <QFileInfo>

namespace telmira::melodies {

namespace {

bool melodyOrPattern(const MelodyRow& row) {
    return row.type == kRowMelody || row.type == kRowPattern;
}

// FileName of a wave row or a signal, relative to the work directory (stored with either
// separator) or absolute.
QString fileOf(const MelodyRow& row, const QString& workDir) {
    // Backslashes become slashes, so a name stored as "Media\ring.wav" resolves to workDir +
    // "Media/ring.wav"; an absolute name is kept as it is.
    QString name = row.fileName.trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty())
        return {};
    return QFileInfo(name).isAbsolute() ? name : workDir + name;
}

} // namespace

bool IsPlayableRow(const MelodyRow& row, const QString& workDir) {
    if (melodyOrPattern(row) && (row.melodyType == kSourceMidi || row.melodyType == kSourceAy))
        return true;
    const QString file = fileOf(row, workDir);
    if (row.melodyType == kSourceWave)
        return !file.isEmpty() && QFileInfo(file).isFile();
    if (row.type == kRowSignal && row.melodyType == kSourceAy)
        return !file.isEmpty() && QFileInfo(file).isFile();
    return false;
}

bool PlaysCompiledMelody(const MelodyRow& row, PlayForm form) {
    return form == PlayForm::Compiled && melodyOrPattern(row) && row.melodyType == kSourceMidi;
}

PlaybackItem PreparePlayback(const MelodyRow& row, const QByteArray& data,
                             const QByteArray& compiled, PlayForm form, const QString& workDir) {
    PlaybackItem item;
    item.fullQuality = form == PlayForm::Source;
    // Only AY and wave rows that have a file name get a message; any other row that does not play
    // returns an item with no bytes and no error.
    if (!IsPlayableRow(row, workDir)) {
        if ((row.melodyType == kSourceAy || row.melodyType == kSourceWave) &&
            !row.fileName.trimmed().isEmpty())
            item.error = QStringLiteral("Файл не найден: \"") + row.fileName + QLatin1Char('"');
        return item;
    }
    if (PlaysCompiledMelody(row, form)) {
        item.bytes = compiled;
        if (compiled.isEmpty())
            item.error = QStringLiteral("Мелодия не откомпилирована");
        item.nominalName = workDir + QStringLiteral("Media/Temp/song.zmid");
        return item;
    }
    if (melodyOrPattern(row) && row.melodyType != kSourceWave) {
        item.bytes = data;
        QString name = row.fileName.trimmed();
        // Without an extension the player learns the format from the name: a MIDI row is called
        // "song.mid", an AY row whose bytes start with "FXSM" gets ".fxm", and any other AY row
        // gets ".pt3".
        if (QFileInfo(name).suffix().isEmpty())
            name = row.melodyType == kSourceMidi ? QStringLiteral("song.mid")
                   : data.startsWith("FXSM")     ? name + QStringLiteral(".fxm")
                                                 : name + QStringLiteral(".pt3");
        item.nominalName = name;
        return item;
    }
    // Wave rows and AY signals play from their file, and the path doubles as the nominal name.
    item.path = fileOf(row, workDir);
    item.nominalName = item.path;
    return item;
}

} // namespace telmira::melodies
