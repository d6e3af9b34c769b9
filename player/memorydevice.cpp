/*
 * Keeps an output device's data in memory and fakes buffer completion. open records the format
 * unless failOpen has stored an error. write appends the bytes and counts the buffer as finished
 * at once or as unfinished until finish or reset moves it over. wait blocks on changed_ until some
 * buffer has finished or wake was called, then hands out the finished count and zeroes it, so each
 * finished buffer is reported by exactly one wait. One mutex guards every field.
 */
#include "player/memorydevice.h"

#include <chrono>

namespace telmira::player {

std::string MemoryDevice::open(const OutputFormat& format, std::size_t, int) {
    std::lock_guard lock(mutex_);
    // The stored error is not cleared here, so every open after failOpen returns it and leaves
    // open_ as it was.
    if (!openError_.empty())
        return openError_;
    format_ = format;
    open_ = true;
    return {};
}

std::string MemoryDevice::write(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!open_)
        return "the device is not open";
    written_.insert(written_.end(), data, data + bytes);
    ++buffers_;
    if (autoFinish_)
        ++finishedSinceWait_;
    else
        ++unfinished_;
    changed_.notify_all();
    return {};
}

int MemoryDevice::wait(int milliseconds) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [this] { return finishedSinceWait_ > 0 || woken_; });
    woken_ = false;
    const int finished = finishedSinceWait_;
    finishedSinceWait_ = 0;
    return finished;
}

void MemoryDevice::wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

void MemoryDevice::reset() {
    std::lock_guard lock(mutex_);
    finishedSinceWait_ += unfinished_;
    unfinished_ = 0;
    changed_.notify_all();
}

void MemoryDevice::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

void MemoryDevice::finish(int count) {
    std::lock_guard lock(mutex_);
    // The count is capped at what is unfinished: finish(5) with 2 unfinished finishes 2.
    const int n = count < unfinished_ ? count : unfinished_;
    unfinished_ -= n;
    finishedSinceWait_ += n;
    changed_.notify_all();
}

std::vector<std::uint8_t> MemoryDevice::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

int MemoryDevice::buffersWritten() const {
    std::lock_guard lock(mutex_);
    return buffers_;
}

int MemoryDevice::unfinished() const {
    std::lock_guard lock(mutex_);
    return unfinished_;
}

bool MemoryDevice::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

OutputFormat MemoryDevice::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void MemoryDevice::failOpen(std::string error) {
    std::lock_guard lock(mutex_);
    openError_ = std::move(error);
}

} // namespace telmira::player
