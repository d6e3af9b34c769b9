#pragma once

// The automatic volume of a compiled melody: the preview player plays it in its measuring mode
// and reports 32512 divided by the largest absolute sample value, at most 255. The melody's
// master volume becomes that value minus 30.

#include <QByteArray>
#include <QString>

#include <optional>

namespace telmira::melodies {

// The measured volume of a compiled melody (its song.zmid bytes); no value with `error` set
// when it cannot be measured.
std::optional<int> MeasureMelodyVolume(const QByteArray& compiledMelody, QString* error);

// The master volume the automatic volume sets from a measurement: value - 30, kept in 0..255.
int AutoVolumeSetting(int measured);

// Writes `volume` as the master volume of a compiled melody (the byte the compiler writes from
// "set_master_volume", two bytes into the song); false when the file has no song there.
bool SetCompiledMasterVolume(QByteArray& compiledMelody, int volume);

} // namespace telmira::melodies
