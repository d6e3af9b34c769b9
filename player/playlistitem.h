// One entry of the preview player's play list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telmira::player {

// Error codes of an entry; the title shows the text of a code that is not 0.
namespace itemerror {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 1;
inline constexpr int kReadError = 2;
inline constexpr int kAudioLibrary = 5;
inline constexpr int kBadStructure = 6;
// The type is known but this build has no player for it.
inline constexpr int kNotAvailable = 7;
} // namespace itemerror

// "File not found", "Error reading file", ...; empty for 0 and unknown codes.
std::string itemErrorText(int code);

struct TPlayListItem {
    std::string path; // the file, or the nominal file name of bytes from memory
    std::string author;
    std::string title;
    std::vector<std::string> texts; // further descriptive texts of the format
    std::uint8_t fileType = 0;
    bool fromMemory = false;
    std::vector<std::uint8_t> bytes; // the entry's bytes when they come from memory
    double duration = 0;             // seconds; 0: not yet computed
    int loopPosition = -1;           // -1: none given
    std::uint32_t offset = 0;        // start of the module inside its file
    std::uint16_t loadAddress = 0;   // FXM: the word at module offset 4
    std::uint32_t size = 0;          // module bytes
    int track = -1;                  // song or track index of a sub-item, -1 none
    int errorCode = itemerror::kNone;
    std::string errorDetail; // what went wrong, for the caller's message (not in the title)
};

// The text the play list shows for an entry: with an error code the file name, " (", the error
// text and ")"; else author " - " title, or whichever of them exists, else the file name without
// its extension when that extension is the type's own.
std::string itemTitle(const TPlayListItem& item);

} // namespace telmira::player
