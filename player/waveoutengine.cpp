/*
 * Runs the buffer ring. start() opens the device and launches run() on its own thread. run()
 * renders into free buffers while holding mutex_, writes them to the device and moves them to
 * inFlight_. It then waits without the lock and returns as many buffers to free_ as the device
 * reports finished. lock() takes the same mutex from another thread to pause rendering, and the
 * last unlock() wakes the device wait.
 */
#include "player/waveoutengine.h"

#include <QCoreApplication>

#include <cmath>

namespace telmira::player {

bool WaveOutEngine::setFormat(const OutputFormat& format) {
    if (format.sampleRate < 8000 || format.sampleRate > 299999 ||
        (format.bits != 8 && format.bits != 16) || (format.channels != 1 && format.channels != 2))
        return false;
    format_ = format;
    return true;
}

bool WaveOutEngine::setBuffers(int count, int milliseconds) {
    if (count < 2 || count > 10 || milliseconds < 5 || milliseconds > 2000)
        return false;
    bufferCount_ = count;
    bufferMs_ = milliseconds;
    return true;
}

std::size_t WaveOutEngine::bufferBytes() const {
    // Example: 200 ms at 44100 Hz is 8820 samples, and 16-bit stereo makes 4 bytes a frame, so one
    // buffer is 35280 bytes.
    const auto samples = static_cast<std::size_t>(
        std::lround(static_cast<double>(bufferMs_) * format_.sampleRate / 1000.0));
    return samples * static_cast<std::size_t>(format_.channels * format_.bits / 8);
}

std::string WaveOutEngine::start(Renderer& renderer) {
    // Any running playback is stopped first, so the new thread never shares buffers with the old
    // one.
    stop();
    const std::size_t bytes = bufferBytes();
    if (std::string error = device_.open(format_, bytes, bufferCount_); !error.empty())
        return error;
    renderer_ = &renderer;
    buffers_.assign(static_cast<std::size_t>(bufferCount_), std::vector<std::uint8_t>(bytes));
    free_.clear();
    inFlight_.clear();
    for (std::size_t i = 0; i < buffers_.size(); ++i)
        free_.push_back(i);
    {
        std::lock_guard lock(errorMutex_);
        deviceError_.clear();
    }
    songEnded_ = false;
    finished_ = false;
    playing_ = true;
    thread_ = std::thread([this] { run(); });
    return {};
}

void WaveOutEngine::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Fills free buffers until none is left, a lock is held or playback stops. A zero from
        // Render marks the song's end and writes nothing.
        while (!songEnded_ && !free_.empty() && lockCount_ == 0 && playing_) {
            const std::size_t i = free_.front();
            std::vector<std::uint8_t>& buffer = buffers_[i];
            const std::size_t n = renderer_->Render(buffer.data(), buffer.size());
            if (n == 0) {
                songEnded_ = true;
                break;
            }
            // On a device error the buffers in flight are forgotten, so the exit test below ends
            // the thread at once instead of waiting for them.
            if (std::string error = device_.write(buffer.data(), n); !error.empty()) {
                std::lock_guard errorLock(errorMutex_);
                deviceError_ = std::move(error);
                songEnded_ = true;
                inFlight_.clear();
                break;
            }
            free_.pop_front();
            inFlight_.push_back(i);
        }
        // Leaves when stopped, or when the song has ended and the device has returned every
        // buffer.
        if (!playing_ || (songEnded_ && inFlight_.empty()))
            break;
        lock.unlock();
        // The mutex is released during the wait, so lock() on another thread is not held up by the
        // device. The returned count moves that many of the oldest in-flight buffers back to
        // free_.
        int finished = device_.wait(bufferMs_);
        lock.lock();
        for (; finished > 0 && !inFlight_.empty(); --finished) {
            free_.push_back(inFlight_.front());
            inFlight_.pop_front();
        }
    }
    lock.unlock();
    // Set after the lock is dropped. A stop() in progress removes the posted end event after it
    // joins the thread.
    finished_ = true;
    if (QObject* receiver = receiver_.data())
        QCoreApplication::postEvent(receiver, new QEvent(kEndEvent));
}

void WaveOutEngine::lock() {
    // The count rises before the mutex is taken, so run() stops rendering after its current
    // buffer. Only the outermost call takes the mutex.
    if (lockCount_++ == 0)
        mutex_.lock();
}

void WaveOutEngine::unlock() {
    // An unlock without a matching lock is ignored. The last one frees the mutex and wakes the
    // device, so rendering resumes without waiting out a buffer.
    if (lockCount_ == 0)
        return;
    if (--lockCount_ == 0) {
        mutex_.unlock();
        device_.wake();
    }
}

void WaveOutEngine::stop() {
    if (!thread_.joinable())
        return;
    playing_ = false;
    // Releases every nesting level, so run() can take the mutex and see that playing_ is false.
    while (lockCount_ > 0)
        unlock();
    device_.wake();
    thread_.join();
    // A stopped playback is not an ended one: its end message never reaches the receiver.
    if (QObject* receiver = receiver_.data())
        QCoreApplication::removePostedEvents(receiver, kEndEvent);
    // What the device still holds is dropped before it is closed.
    device_.reset();
    device_.close();
    buffers_.clear();
    free_.clear();
    inFlight_.clear();
    renderer_ = nullptr;
}

std::string WaveOutEngine::deviceError() const {
    std::lock_guard lock(errorMutex_);
    return deviceError_;
}

} // namespace telmira::player
