// The file types of the preview player and how a file's type is found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telmira::player {

namespace filetype {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kPt3 = 15;    // ".pt3", the AY chip model
inline constexpr std::uint8_t kFxm = 18;    // ".fxm", the AY chip model
inline constexpr std::uint8_t kWave = 31;   // ".wav"
inline constexpr std::uint8_t kMidi = 41;   // ".mid", ".midi", ".kar"
inline constexpr std::uint8_t kMelody = 45; // ".zmid", a compiled melody
} // namespace filetype

// The type code of a file name by its extension compared in lower case; kNone when no type has
// that extension.
std::uint8_t fileTypeOf(std::string_view name);

// Whether `extension` (with its dot, any case) is one the type owns.
bool isOwnExtension(std::uint8_t type, std::string_view extension);

// A name that ends in ":" and a decimal number names a sub-item (a song or track) of the file.
struct SubItemName {
    std::string path;
    int index = -1; // -1: the name has no sub-item number
};
SubItemName splitSubItem(std::string_view name);

} // namespace telmira::player
