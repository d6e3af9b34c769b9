// An output device that keeps what it is given in memory: rendering without a sound card, for
// the tests and for writing sound into files.
#pragma once

#include "player/outputdevice.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace telmira::player {

class MemoryDevice final : public OutputDevice {
public:
    // With `autoFinish` every buffer finishes as soon as it is written; otherwise finish() lets
    // buffers finish, as a sound card playing them would.
    explicit MemoryDevice(bool autoFinish = true) : autoFinish_(autoFinish) {}

    std::string open(const OutputFormat& format, std::size_t bufferBytes, int bufferCount) override;
    std::string write(const std::uint8_t* data, std::size_t bytes) override;
    int wait(int milliseconds) override;
    void wake() override;
    void reset() override;
    void close() override;

    // Lets the `count` oldest unfinished buffers finish.
    void finish(int count);
    // Everything written so far, in order.
    std::vector<std::uint8_t> written() const;
    int buffersWritten() const;
    int unfinished() const;
    bool isOpen() const;
    OutputFormat format() const;
    // Makes the next open() fail with `error` (a machine without a sound card).
    void failOpen(std::string error);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool autoFinish_;
    bool open_ = false;
    bool woken_ = false;
    OutputFormat format_;
    std::string openError_;
    std::vector<std::uint8_t> written_;
    int buffers_ = 0;
    int unfinished_ = 0;
    int finishedSinceWait_ = 0;
};

} // namespace telmira::player
