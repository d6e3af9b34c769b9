// The sound device the wave-out engine hands its buffers to.
#pragma once

#include "player/renderer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace telmira::player {

// Buffers finish in the order they were handed over. write() and wait() are called on the
// engine's buffer thread, wake() from any thread, the others while no buffer thread runs.
class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // Opens the device for `format` with `bufferCount` buffers of `bufferBytes` each; the error
    // text, empty on success.
    virtual std::string open(const OutputFormat& format, std::size_t bufferBytes,
                             int bufferCount) = 0;
    // Hands a filled buffer over (the device copies it); the error text, empty on success.
    virtual std::string write(const std::uint8_t* data, std::size_t bytes) = 0;
    // Waits up to `milliseconds` for handed-over buffers to finish playing, returning early when
    // one does or wake() is called; returns how many finished since the last call.
    virtual int wait(int milliseconds) = 0;
    virtual void wake() = 0;
    // Drops every buffer not yet played; they count as finished.
    virtual void reset() = 0;
    virtual void close() = 0;
};

} // namespace telmira::player
