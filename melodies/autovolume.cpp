/*
 * Computes and applies a compiled melody's automatic master volume. A measuring playback yields a
 * factor, AutoVolumeSetting turns it into a setting, and SetCompiledMasterVolume patches that
 * setting into the compiled bytes.
 */
#include "melodies/autovolume.h"

#include "player/melodysynth.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace telmira::melodies {

std::optional<int> MeasureMelodyVolume(const QByteArray& compiledMelody, QString* error) {
    // The preview player's synthesizer plays the melody in its measuring mode.
    const std::vector<std::uint8_t> bytes(compiledMelody.begin(), compiledMelody.end());
    std::string reason;
    const int factor = player::MeasureAutoVolume(bytes, &reason);
    // A negative factor is the synthesizer's failure signal; its reason text goes into the error.
    if (factor < 0) {
        if (error)
            *error = QStringLiteral("Не удалось измерить громкость мелодии: ") +
                     QString::fromStdString(reason);
        return std::nullopt;
    }
    return factor;
}

int AutoVolumeSetting(int measured) {
    // Example: a measurement of 100 gives 70, 20 gives 0 and 300 gives 255.
    return std::clamp(measured - 30, 0, 255);
}

bool SetCompiledMasterVolume(QByteArray& compiledMelody, int volume) {
    if (compiledMelody.size() < 4)
        return false;
    const auto byte = [&](int i) { return std::uint32_t(std::uint8_t(compiledMelody[i])); };
    // The first four bytes are the little-endian offset of the song. The volume byte lies two
    // bytes past it, so the offset may be at most size - 3; the size check above keeps that
    // subtraction from wrapping.
    const std::uint32_t song = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    if (song > std::uint32_t(compiledMelody.size()) - 3)
        return false;
    compiledMelody[qsizetype(song) + 2] = char(std::clamp(volume, 0, 255));
    return true;
}

} // namespace telmira::melodies
