// Fuzz entry point: a ".bcl" file or a TclData blob read as a melody and as a set settings
// record; what was read is written and read again and must give the same record.
#include "melodies/settingsrecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace telmira::melodies;
    MelodySettings melody;
    if (LoadMelodySettings(data, size, melody) == RecordLoad::Loaded) {
        const std::vector<std::uint8_t> bytes = MelodySettingsBytes(melody);
        MelodySettings again;
        if (LoadMelodySettings(bytes.data(), bytes.size(), again) != RecordLoad::Loaded ||
            MelodySettingsBytes(again) != bytes)
            std::abort();
    }
    SetSettings set;
    if (LoadSetSettings(data, size, set) == RecordLoad::Loaded) {
        const std::vector<std::uint8_t> bytes = SetSettingsBytes(set);
        SetSettings again;
        if (LoadSetSettings(bytes.data(), bytes.size(), again) != RecordLoad::Loaded ||
            SetSettingsBytes(again) != bytes)
            std::abort();
    }
    return 0;
}
