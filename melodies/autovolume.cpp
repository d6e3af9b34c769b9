#include "melodies/autovolume.h"

#include <algorithm>

namespace telmira::melodies {

std::optional<int> MeasureMelodyVolume(const QByteArray& compiledMelody, QString* error) {
    // The measuring mode of the preview player's synthesizer is what plays the melody here;
    // this build has no preview player, so there is nothing to measure with.
    (void)compiledMelody;
    if (error)
        *error = QStringLiteral("Автоматическая громкость недоступна в этой сборке: нет "
                                "проигрывателя мелодий");
    return std::nullopt;
}

int AutoVolumeSetting(int measured) {
    return std::clamp(measured - 30, 0, 255);
}

} // namespace telmira::melodies
