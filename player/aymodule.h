// AY modules (PT3, FXM) as the preview player uses them: their texts and duration, a renderer
// that plays them through the chip model, and a frame-by-frame dump of the chip registers the
// playing routine writes.
#pragma once

#include "player/renderer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace telmira::player {

// File type codes of the play list.
inline constexpr int kFileTypePt3 = 15;
inline constexpr int kFileTypeFxm = 18;

struct AySetup {
    OutputFormat format;
    std::uint32_t clock = 1773400; // Hz
    double frameRate = 50;         // player frames per second
    bool loop = false;             // play on past the end of the song
    // Panning weights 0..255 of channels A, B, C: left, right.
    int pan[3][2] = {{255, 13}, {170, 170}, {13, 255}};
};

// 44100 Hz 16-bit stereo, clock 1773400 Hz, 50 frames per second, loop off.
AySetup ayFullQualitySetup();
// 31250 Hz 8-bit mono, clock 1777778 Hz, 49.95 frames per second, loop on.
AySetup ayPhoneSetup();

struct AyModuleInfo {
    int fileType = 0;
    std::string title;                // PT3: the 32-byte text at offset 30, trimmed, as UTF-8
    std::string author;               // PT3: the 32-byte text at offset 66
    std::uint16_t loadAddress = 0;    // FXM: the word at offset 4
    std::uint32_t durationFrames = 0; // one pass
    std::int32_t loopFrame = -1;      // frames before the part that repeats; -1 none
    double durationSeconds(double frameRate) const {
        return frameRate > 0 ? durationFrames / frameRate : 0;
    }
};

// Reads the texts and walks the song for its duration. False, with a reason, for a module the
// players cannot take (unknown type, too short, no positions, no "FXSM").
bool readAyModuleInfo(std::span<const std::uint8_t> module, int fileType, AyModuleInfo& info,
                      std::string* error);

// A renderer playing the module with the set-up's format, clock, frame rate and loop flag;
// nullptr, with a reason, when the module or the set-up cannot be played.
std::unique_ptr<Renderer> makeAyRenderer(std::vector<std::uint8_t> module, int fileType,
                                         const AySetup& setup, std::string* error);

struct AyRegisterDump {
    bool ok = false;
    std::string error;
    // One line per player frame from the first: R0..R13 as two upper-case hex digits each,
    // separated by one blank; R13 is "--" on frames that did not write the envelope shape.
    std::vector<std::string> lines;
};

// `frames` < 0: one pass through the song.
AyRegisterDump ayRegisterDump(std::span<const std::uint8_t> module, int fileType, long frames = -1);

} // namespace telmira::player
