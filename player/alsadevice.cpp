/*
 * Plays PCM through a non-blocking ALSA playback handle. write queues a copy of each buffer and
 * pumps as much as ALSA accepts. wait keeps pumping and reports how many written buffers have
 * finished, judged by the queue length plus the ring's remaining delay in buffer units. reset and
 * close drop everything queued. open must succeed first, or write fails and wait returns 0. pump
 * only ever writes from the front of pending_, so bytes reach ALSA in order.
 */
#include "player/alsadevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace telmira::player {

namespace {

snd_pcm_t* pcmOf(void* p) {
    return static_cast<snd_pcm_t*>(p);
}

std::string alsaError(const std::string& what, int code) {
    return what + ": " + snd_strerror(code);
}

} // namespace

std::string AlsaDevice::open(const OutputFormat& format, std::size_t bufferBytes, int bufferCount) {
    close();
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0)
        return alsaError("No sound output device (ALSA \"" + name_ + "\")", rc);
    frameBytes_ = static_cast<std::size_t>(format.channels * format.bits / 8);
    // One buffer in frames, at least 1; e.g. 4096 bytes of 16-bit stereo (4-byte frames) give 1024
    // frames.
    bufferFrames_ = std::max<std::size_t>(1, bufferBytes / frameBytes_);
    // The requested latency covers all bufferCount buffers; e.g. 1024 frames × 4 at 44100 Hz give
    // 92879 µs.
    const unsigned latency = static_cast<unsigned>(
        1000000ull * bufferFrames_ * static_cast<unsigned>(bufferCount) / format.sampleRate);
    // Any format other than 8 bits is sent as signed 16-bit little-endian; the 1 allows ALSA to
    // resample in software.
    rc = snd_pcm_set_params(pcm, format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                            SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(format.channels),
                            static_cast<unsigned>(format.sampleRate), 1, latency);
    if (rc < 0) {
        snd_pcm_close(pcm);
        return alsaError("The sound output device refuses the format", rc);
    }
    pcm_ = pcm;
    pending_.clear();
    unfinished_ = 0;
    woken_ = false;
    return {};
}

std::string AlsaDevice::pump() {
    snd_pcm_t* pcm = pcmOf(pcm_);
    while (!pending_.empty()) {
        Pending& p = pending_.front();
        const auto frames = static_cast<snd_pcm_uframes_t>((p.bytes.size() - p.at) / frameBytes_);
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, p.bytes.data() + p.at, frames);
        // The ring is full; the rest stays queued for the next pump.
        if (n == -EAGAIN)
            return {};
        if (n < 0) {
            // An underrun or a suspended device: recover and go on.
            if (const int rc = snd_pcm_recover(pcm, static_cast<int>(n), 1); rc < 0)
                return alsaError("Sound output failed", rc);
            continue;
        }
        p.at += static_cast<std::size_t>(n) * frameBytes_;
        // A buffer is dropped once less than one whole frame is left, so a trailing partial frame
        // is never written.
        if (p.at + frameBytes_ > p.bytes.size())
            pending_.pop_front();
    }
    return {};
}

int AlsaDevice::buffersInRing() {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcmOf(pcm_), &delay) < 0 || delay <= 0)
        return 0;
    // Rounds up; e.g. a delay of 1025 frames with 1024-frame buffers counts as 2 buffers.
    return static_cast<int>((static_cast<std::size_t>(delay) + bufferFrames_ - 1) / bufferFrames_);
}

std::string AlsaDevice::write(const std::uint8_t* data, std::size_t bytes) {
    if (!pcm_)
        return "the sound output device is not open";
    pending_.push_back({std::vector<std::uint8_t>(data, data + bytes), 0});
    ++unfinished_;
    return pump();
}

int AlsaDevice::wait(int milliseconds) {
    if (!pcm_)
        return 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pump();
        const int held = static_cast<int>(pending_.size()) + buffersInRing();
        // Buffers neither queued nor in the ring count as finished; e.g. 5 written, 1 queued and 2
        // in the ring give 2.
        const int finished = std::max(0, unfinished_ - held);
        // A song shorter than the ring never reaches ALSA's start threshold on its own.
        if (pending_.empty() && held > 0 && snd_pcm_state(pcmOf(pcm_)) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcmOf(pcm_));
        // A wake or the deadline also returns, possibly with 0 finished; only the returned count
        // is taken off unfinished_.
        if (finished > 0 || woken_.exchange(false) || std::chrono::steady_clock::now() >= until) {
            unfinished_ -= finished;
            return finished;
        }
        // While bytes wait, snd_pcm_wait blocks up to 5 ms for room in the ring; otherwise a plain
        // 5 ms sleep.
        if (!pending_.empty())
            snd_pcm_wait(pcmOf(pcm_), 5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void AlsaDevice::reset() {
    if (pcm_) {
        snd_pcm_drop(pcmOf(pcm_));
        snd_pcm_prepare(pcmOf(pcm_));
    }
    pending_.clear();
    unfinished_ = 0;
}

void AlsaDevice::close() {
    if (pcm_) {
        snd_pcm_drop(pcmOf(pcm_));
        snd_pcm_close(pcmOf(pcm_));
        pcm_ = nullptr;
    }
    pending_.clear();
    unfinished_ = 0;
}

} // namespace telmira::player
