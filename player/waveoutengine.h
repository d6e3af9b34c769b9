// The wave-out buffer engine: a thread of its own pulls sound from the current renderer into a
// ring of buffers and hands them to the output device. When the song has ended and the device
// has played every buffer (or playback is stopped) it posts the end message to its receiver.
#pragma once

#include "player/outputdevice.h"
#include "player/renderer.h"

#include <QEvent>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace telmira::player {

class WaveOutEngine {
public:
    // The end of playback, posted as a custom event of this type.
    static constexpr QEvent::Type kEndEvent = static_cast<QEvent::Type>(1029);

    explicit WaveOutEngine(OutputDevice& device) : device_(device) {}
    ~WaveOutEngine() { stop(); }
    WaveOutEngine(const WaveOutEngine&) = delete;
    WaveOutEngine& operator=(const WaveOutEngine&) = delete;

    // Where the end message goes (the main window); none when null.
    void setEndReceiver(QObject* receiver) { receiver_ = receiver; }

    // The output format and buffers in force for the next start. Values outside 8000..299999 Hz,
    // 8 or 16 bits, 1 or 2 channels, 2..10 buffers of 5..2000 ms are ignored (false).
    bool setFormat(const OutputFormat& format);
    bool setBuffers(int count, int milliseconds);
    const OutputFormat& format() const { return format_; }
    int bufferCount() const { return bufferCount_; }
    int bufferMilliseconds() const { return bufferMs_; }
    // Bytes of one buffer: the buffer length in samples (rounded) of whole frames.
    std::size_t bufferBytes() const;

    // Opens the device and starts the buffer thread on `renderer`, which must live until stop().
    // The device's error text when it cannot be opened (nothing runs then).
    std::string start(Renderer& renderer);
    // Stops the thread, removes its pending end message, drops what the device still holds and
    // closes it. Harmless when nothing runs.
    void stop();
    // While locked the buffer thread renders nothing: changes of the renderer's parameters are
    // made between lock() and unlock(). Locks nest.
    void lock();
    void unlock();

    // The buffer thread runs (it may have finished playing and posted the end message).
    bool running() const { return thread_.joinable(); }
    // The buffer thread has left: the song ended and every buffer was played, or a device error.
    bool finished() const { return finished_; }
    // The device's error that ended playback, empty when none.
    std::string deviceError() const;

private:
    void run();

    OutputDevice& device_;
    QPointer<QObject> receiver_;
    OutputFormat format_{10416, 8, 1};
    int bufferCount_ = 3;
    int bufferMs_ = 200;

    Renderer* renderer_ = nullptr;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::deque<std::size_t> free_;     // done buffers in the order they finished
    std::deque<std::size_t> inFlight_; // handed to the device, oldest first
    std::mutex mutex_;                 // held while rendering and while locked
    mutable std::mutex errorMutex_;
    std::string deviceError_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> lockCount_{0};
    bool songEnded_ = false;
    std::thread thread_;
};

} // namespace telmira::player
