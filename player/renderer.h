// A sound source the wave-out engine pulls from on its buffer thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace telmira::player {

// The sample format a renderer writes: 8-bit unsigned or 16-bit signed little-endian, channels
// interleaved.
struct OutputFormat {
    int sampleRate = 44100;
    int bits = 16;
    int channels = 2;
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // Fills at most `bytes` bytes of `buffer` (whole sample frames) and returns how many it wrote.
    // 0 means the song has ended; a looping renderer restarts at its end instead.
    virtual std::size_t Render(std::uint8_t* buffer, std::size_t bytes) = 0;
};

} // namespace telmira::player
