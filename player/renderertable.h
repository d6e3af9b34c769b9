// The set-ups of the file types and the table that makes a renderer for each type. A format
// player plugs in with one add() call.
#pragma once

#include "player/playlistitem.h"
#include "player/renderer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace telmira::player {

// How a type plays: the output format and buffers, loop, and for the AY chip model its clock,
// frame rate and the panning of channels A, B, C.
struct PlaySetup {
    OutputFormat format;
    int bufferCount = 3;
    int bufferMilliseconds = 200;
    bool loop = false;
    bool fullQuality = false;
    double ayFrameRate = 50.0;
    int ayClock = 1773400;
    struct Pan {
        int left = 0;
        int right = 0;
    };
    std::array<Pan, 3> ayPanning{{{255, 13}, {170, 170}, {13, 255}}};
};

// The set-up of `type`: full quality (44100 Hz, 16 bits, stereo, AY at 50 Hz and 1773400 Hz, no
// loop) or the phone's form (31250 Hz, 8 bits, mono, AY at 49.95 Hz and 1777778 Hz, loop); a
// compiled melody always plays as the phone does, at 10416 Hz, 8 bits, mono, looping.
PlaySetup setupFor(std::uint8_t type, bool fullQuality);

// What a renderer is made from: the entry, its bytes and the set-up in force.
struct RenderRequest {
    const TPlayListItem& item;
    const std::vector<std::uint8_t>& bytes;
    const PlaySetup& setup;
};

struct RendererEntry {
    // The renderer, or nothing with the reason (the entry then shows "Bad file structure").
    std::function<std::unique_ptr<Renderer>(const RenderRequest&, std::string* error)> create;
    // Playing time in seconds, or a negative value with the reason; may be empty.
    std::function<double(const RenderRequest&, std::string* error)> duration;
};

class RendererTable {
public:
    void add(std::uint8_t type, RendererEntry entry) { entries_[type] = std::move(entry); }
    const RendererEntry* find(std::uint8_t type) const {
        const auto it = entries_.find(type);
        return it == entries_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::uint8_t, RendererEntry> entries_;
};

// AY modules (15, 18), wave files (31) and compiled melodies (45). The MIDI player (41) is added
// where the build has it.
RendererTable defaultRenderers();

} // namespace telmira::player
