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
    if (factor < 0) {
        if (error)
            *error = QStringLiteral("Не удалось измерить громкость мелодии: ") +
                     QString::fromStdString(reason);
        return std::nullopt;
    }
    return factor;
}

int AutoVolumeSetting(int measured) {
    return std::clamp(measured - 30, 0, 255);
}

} // namespace telmira::melodies
