// Sound output through ALSA: the PCM playback device "default" (or another ALSA device name).
#pragma once

#include "player/outputdevice.h"

#include <atomic>
#include <deque>
#include <string>
#include <vector>

namespace telmira::player {

class AlsaDevice final : public OutputDevice {
public:
    explicit AlsaDevice(std::string name = "default") : name_(std::move(name)) {}
    ~AlsaDevice() override { close(); }

    std::string open(const OutputFormat& format, std::size_t bufferBytes, int bufferCount) override;
    std::string write(const std::uint8_t* data, std::size_t bytes) override;
    int wait(int milliseconds) override;
    void wake() override { woken_ = true; }
    void reset() override;
    void close() override;

private:
    // Moves queued bytes into ALSA's ring as far as it has room; the error text, empty when fine.
    std::string pump();
    // Buffers the ring still holds, by the frames it has not yet played.
    int buffersInRing();

    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::size_t at = 0;
    };

    std::string name_;
    void* pcm_ = nullptr; // snd_pcm_t*
    std::size_t frameBytes_ = 0;
    std::size_t bufferFrames_ = 0;
    std::deque<Pending> pending_;
    int unfinished_ = 0; // buffers written and not yet counted as finished
    std::atomic<bool> woken_{false};
};

} // namespace telmira::player
