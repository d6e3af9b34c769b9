/*
 * Decodes a sound file held in memory through libsndfile's virtual I/O and streams it as
 * interleaved PCM in the output format. It resamples by linear interpolation between two decoded
 * frames. create wraps the bytes in a Source, opens them with the five callbacks and records the
 * file's rate, channel count and length. Render then pulls frames through nextFrame, which refills
 * a 4096-frame buffer and, when looping, seeks back to the start at end of file.
 * waveDurationSeconds opens the same kind of bytes only to read the frame count and rate.
 */
#include "player/waverenderer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace telmira::player {

// The callbacks keep `at` within [0, bytes.size()], so a read never starts past the end.
struct WaveRenderer::Source {
    std::vector<std::uint8_t> bytes;
    sf_count_t at = 0;
};

namespace {

using Source = WaveRenderer::Source;

sf_count_t sourceLength(void* user) {
    return static_cast<sf_count_t>(static_cast<Source*>(user)->bytes.size());
}

// SEEK_SET takes offset as the absolute position. A target before the start or past the end
// returns -1 and leaves `at` unchanged: with size 100 and at 40, SEEK_CUR -50 gives -10 and fails.
sf_count_t sourceSeek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<Source*>(user);
    const auto size = static_cast<sf_count_t>(s->bytes.size());
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to = s->at + offset;
    else if (whence == SEEK_END)
        to = size + offset;
    if (to < 0 || to > size)
        return -1;
    s->at = to;
    return s->at;
}

sf_count_t sourceRead(void* out, sf_count_t count, void* user) {
    auto* s = static_cast<Source*>(user);
    const auto size = static_cast<sf_count_t>(s->bytes.size());
    // Clamps the request to the bytes left: with size 100, at 90 and count 32, n is 10 and at
    // becomes 100; at the end n is 0.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - s->at));
    if (n > 0)
        std::memcpy(out, s->bytes.data() + s->at, static_cast<std::size_t>(n));
    s->at += n;
    return n;
}

// Writes are refused by reporting zero bytes, since the source is only opened with SFM_READ.
sf_count_t sourceWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t sourceTell(void* user) {
    return static_cast<Source*>(user)->at;
}

SF_VIRTUAL_IO virtualIo() {
    return SF_VIRTUAL_IO{sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell};
}

SNDFILE* openSource(Source& source, SF_INFO& info, std::string* error) {
    SF_VIRTUAL_IO io = virtualIo();
    // SF_INFO is zeroed first because libsndfile expects a zero format field when opening a
    // non-raw file for reading.
    info = SF_INFO{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &source);
    if (!file) {
        if (error)
            *error = sf_strerror(nullptr);
        return nullptr;
    }
    // Rejecting zero channels or rate keeps the step_ division and chunk sizing in create
    // meaningful.
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        if (error)
            *error = "the sound file has no channels or no sample rate";
        return nullptr;
    }
    return file;
}

constexpr std::size_t kChunkFrames = 4096;

} // namespace

std::unique_ptr<WaveRenderer> WaveRenderer::create(std::vector<std::uint8_t> bytes,
                                                   const OutputFormat& output, bool loop,
                                                   std::string* error) {
    std::unique_ptr<WaveRenderer> r(new WaveRenderer);
    r->source_ = std::make_unique<Source>();
    r->source_->bytes = std::move(bytes);
    SF_INFO info;
    SNDFILE* file = openSource(*r->source_, info, error);
    if (!file)
        return nullptr;
    r->file_ = file;
    r->output_ = output;
    r->loop_ = loop;
    r->rate_ = info.samplerate;
    r->channels_ = info.channels;
    r->frames_ = info.frames;
    // Source frames advanced per output frame: a 22050 Hz file played at 44100 Hz gives 0.5, so
    // each file frame spans two output frames.
    r->step_ = static_cast<double>(info.samplerate) / output.sampleRate;
    r->chunk_.resize(kChunkFrames * static_cast<std::size_t>(info.channels));
    // a_ and b_ hold one file frame each; nextFrame copies into them without resizing.
    r->a_.assign(static_cast<std::size_t>(info.channels), 0.0f);
    r->b_ = r->a_;
    return r;
}

WaveRenderer::~WaveRenderer() {
    // The file is closed in the destructor body, before source_ is destroyed, so libsndfile never
    // reads freed bytes.
    if (file_)
        sf_close(static_cast<SNDFILE*>(file_));
}

bool WaveRenderer::nextFrame(std::vector<float>& frame) {
    // Refills only when the buffered chunk is used up; chunkAt_ counts frames, not samples.
    if (chunkAt_ >= chunkFrames_) {
        auto* file = static_cast<SNDFILE*>(file_);
        sf_count_t got = sf_readf_float(file, chunk_.data(), kChunkFrames);
        // At end of data a looping renderer rewinds and reads again; frames_ > 0 keeps an empty
        // file from rewinding forever.
        if (got <= 0 && loop_ && frames_ > 0) {
            sf_seek(file, 0, SEEK_SET);
            got = sf_readf_float(file, chunk_.data(), kChunkFrames);
        }
        if (got <= 0)
            return false;
        chunkFrames_ = static_cast<std::size_t>(got);
        chunkAt_ = 0;
    }
    const auto c = static_cast<std::size_t>(channels_);
    // Copies one interleaved frame of channels_ floats into the caller's vector, which must
    // already hold that many.
    std::copy_n(chunk_.begin() + static_cast<std::ptrdiff_t>(chunkAt_ * c), c, frame.begin());
    ++chunkAt_;
    return true;
}

// Writes whole output frames only, so it returns fewer than `bytes` at the end and 0 once atEnd_
// is set.
std::size_t WaveRenderer::Render(std::uint8_t* buffer, std::size_t bytes) {
    const std::size_t sampleBytes = static_cast<std::size_t>(output_.bits / 8);
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(output_.channels);
    if (!started_) {
        started_ = true;
        // The first call loads the first two frames; a file with fewer than two frames ends before
        // producing anything.
        if (!nextFrame(a_) || !nextFrame(b_))
            atEnd_ = true;
    }
    std::size_t written = 0;
    while (!atEnd_ && written + frameBytes <= bytes) {
        const float t = static_cast<float>(fraction_);
        float out[2];
        const auto at = [&](std::size_t ch) { return a_[ch] + (b_[ch] - a_[ch]) * t; };
        // Mono output averages the first two file channels; stereo output repeats a mono file on
        // both sides.
        if (output_.channels == 1)
            out[0] = channels_ == 1 ? at(0) : (at(0) + at(1)) / 2;
        else {
            out[0] = at(0);
            out[1] = channels_ == 1 ? at(0) : at(1);
        }
        for (int ch = 0; ch < output_.channels; ++ch) {
            const float v = std::clamp(out[ch], -1.0f, 1.0f);
            if (output_.bits == 8) {
                // 8-bit samples are unsigned around 128: -1.0 gives 1 and 1.0 gives 255. 16-bit
                // samples are signed little-endian.
                buffer[written++] = static_cast<std::uint8_t>(std::lround(v * 127.0f) + 128);
            } else {
                const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0f));
                buffer[written++] = static_cast<std::uint8_t>(s & 0xFF);
                buffer[written++] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
            }
        }
        fraction_ += step_;
        // Each whole step moves one file frame on: with step 2.0 the loop runs twice per output
        // frame and skips every other file frame.
        while (fraction_ >= 1.0 && !atEnd_) {
            fraction_ -= 1.0;
            a_.swap(b_);
            if (!nextFrame(b_))
                atEnd_ = true;
        }
    }
    return written;
}

double waveDurationSeconds(const std::vector<std::uint8_t>& bytes, std::string* error) {
    // Copies the bytes into a local Source, whose read position starts at 0.
    Source source{bytes, 0};
    SF_INFO info;
    SNDFILE* file = openSource(source, info, error);
    if (!file)
        return -1;
    sf_close(file);
    // Frames over rate: 88200 frames at 44100 Hz give 2.0 seconds.
    return static_cast<double>(info.frames) / info.samplerate;
}

} // namespace telmira::player
