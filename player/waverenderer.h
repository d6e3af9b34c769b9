// Wave files decoded by libsndfile and converted to the output format in force (rate, channels,
// sample size), looping or ending at the file's end.
#pragma once

#include "player/renderer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace telmira::player {

class WaveRenderer final : public Renderer {
public:
    // Nothing (and libsndfile's reason) when the bytes are not a sound file it reads.
    static std::unique_ptr<WaveRenderer> create(std::vector<std::uint8_t> bytes,
                                                const OutputFormat& output, bool loop,
                                                std::string* error);
    ~WaveRenderer() override;
    WaveRenderer(const WaveRenderer&) = delete;
    WaveRenderer& operator=(const WaveRenderer&) = delete;

    std::size_t Render(std::uint8_t* buffer, std::size_t bytes) override;

    int fileRate() const { return rate_; }
    int fileChannels() const { return channels_; }
    std::int64_t fileFrames() const { return frames_; }

    struct Source; // the bytes libsndfile reads through its virtual I/O

private:
    WaveRenderer() = default;
    bool nextFrame(std::vector<float>& frame);

    std::unique_ptr<Source> source_;
    void* file_ = nullptr; // SNDFILE*
    OutputFormat output_;
    bool loop_ = false;
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::vector<float> chunk_;
    std::size_t chunkFrames_ = 0;
    std::size_t chunkAt_ = 0;
    std::vector<float> a_, b_; // the frames the output lies between
    double fraction_ = 0;
    double step_ = 1;
    bool atEnd_ = false;
    bool started_ = false;
};

// Playing time of a sound file libsndfile reads, in seconds; -1 with the reason when it is not one.
double waveDurationSeconds(const std::vector<std::uint8_t>& bytes, std::string* error);

} // namespace telmira::player
