/*
 * Plays PT3 and FXM modules for the preview player and reports on them. AySong puts either playing
 * routine behind one interface. AyRenderer writes each register frame the routine produces into
 * the AY chip model, then runs the chip for one frame of ticks. The free functions load a song
 * only to read its texts and timing, or to dump its register frames as text. A song must load
 * successfully before it is restarted, played or timed.
 */
#include "player/aymodule.h"

#include "player/aychip.h"
#include "player/fxmplayer.h"
#include "player/pt3player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace telmira::player {

namespace {

// Either playing routine behind one face.
class AySong {
public:
    // A PT3 module sees at most its first 64 KiB, while an FXM module gets every byte. Success
    // initialises the routine, so frame() starts at the song's first frame.
    bool load(std::span<const std::uint8_t> bytes, int fileType, std::string* error) {
        type_ = fileType;
        if (fileType == kFileTypePt3) {
            pt3_ = std::make_unique<Pt3Module>();
            if (!pt3Load(*pt3_, bytes.first(std::min<std::size_t>(bytes.size(), 0x10000)), error))
                return false;
        } else if (fileType == kFileTypeFxm) {
            fxm_ = std::make_unique<FxmModule>();
            if (!fxmLoad(*fxm_, bytes, error))
                return false;
        } else {
            if (error)
                *error = "not an AY module type: " + std::to_string(fileType);
            return false;
        }
        restart();
        return true;
    }
    void restart() {
        if (pt3_)
            pt3Init(*pt3_, pt3State_);
        else
            fxmInit(*fxm_, fxmState_);
    }
    bool frame(AyRegisterFrame& registers) {
        return pt3_ ? pt3Frame(*pt3_, pt3State_, registers) : fxmFrame(*fxm_, fxmState_, registers);
    }
    AyTiming timing() const { return pt3_ ? pt3Timing(*pt3_) : fxmTiming(*fxm_); }
    std::uint16_t loadAddress() const { return fxm_ ? fxm_->loadAddress : 0; }

private:
    int type_ = 0;
    std::unique_ptr<Pt3Module> pt3_;
    Pt3State pt3State_;
    std::unique_ptr<FxmModule> fxm_;
    FxmState fxmState_;
};

bool checkSetup(const AySetup& s, std::string* error) {
    const auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    // The frame-rate test is negated so that a NaN rate, which fails both comparisons, is refused
    // too.
    if (s.format.sampleRate < 8000 || s.format.sampleRate > 299999)
        return fail("the sample rate is outside 8000..299999 Hz");
    if (s.format.bits != 8 && s.format.bits != 16)
        return fail("the sample size is neither 8 nor 16 bits");
    if (s.format.channels != 1 && s.format.channels != 2)
        return fail("the output is neither mono nor stereo");
    if (s.clock < 100000 || s.clock > 10000000)
        return fail("the AY clock is outside 100 kHz..10 MHz");
    if (!(s.frameRate >= 1 && s.frameRate <= 1000))
        return fail("the frame rate is outside 1..1000 per second");
    return true;
}

class AyRenderer final : public Renderer {
public:
    // Panning is clamped and stored before ayConfigure, which builds the level tables from it.
    // Chip ticks run at clock / 8 per second, so 1773400 Hz at 50 frames gives 4433.5 ticks per
    // frame, rounded to 4434.
    AyRenderer(AySong song, const AySetup& setup)
        : song_(std::move(song)), loop_(setup.loop), duration_(song_.timing().frames) {
        for (int ch = 0; ch < 3; ++ch) {
            chip_.pan[ch] = {std::clamp(setup.pan[ch][0], 0, 255),
                             std::clamp(setup.pan[ch][1], 0, 255)};
        }
        ayConfigure(chip_, setup.clock, setup.format.sampleRate, setup.format.bits,
                    setup.format.channels);
        ticksPerFrame_ = std::uint32_t(std::lround(setup.clock / (8.0 * setup.frameRate)));
    }

    // The end is rounded down to whole sample frames. ayRun may stop inside a player frame when
    // the buffer is full, and ticksLeft_ carries the rest to the next call. Once the song has
    // ended, every call returns 0.
    std::size_t Render(std::uint8_t* buffer, std::size_t bytes) override {
        const std::size_t frameBytes = ayFrameBytes(chip_);
        std::uint8_t* out = buffer;
        const std::uint8_t* end = buffer + (bytes - bytes % frameBytes);
        while (!ended_ && std::size_t(end - out) >= frameBytes) {
            if (ticksLeft_ == 0 && !nextFrame()) {
                ended_ = true;
                break;
            }
            ticksLeft_ -= ayRun(chip_, ticksLeft_, out, end);
        }
        return std::size_t(out - buffer);
    }

private:
    bool nextFrame() {
        // Without looping, playback stops after one pass as the routine timed it, even if the
        // routine would play on.
        if (!loop_ && frame_ >= duration_)
            return false;
        AyRegisterFrame registers;
        if (!song_.frame(registers)) {
            // The module ran out of data: the song ends there, or starts again.
            if (!loop_ || frame_ == 0)
                return false;
            song_.restart();
            frame_ = 0;
            if (!song_.frame(registers))
                return false;
        }
        for (int reg = 0; reg < 13; ++reg)
            ayWriteRegister(chip_, reg, registers.r[reg]);
        // R13 is written only when the routine wrote it, since setting the shape restarts the
        // envelope.
        if (registers.shapeWritten)
            ayWriteRegister(chip_, 13, registers.r[13]);
        // While looping, the count holds at duration_, so it cannot overflow; a restart resets it.
        if (frame_ < duration_ || !loop_)
            ++frame_;
        ticksLeft_ = ticksPerFrame_;
        return true;
    }

    AySong song_;
    AyChip chip_;
    bool loop_;
    std::uint32_t duration_;
    std::uint32_t frame_ = 0;
    std::uint32_t ticksPerFrame_ = 0;
    std::uint32_t ticksLeft_ = 0;
    bool ended_ = false;
};

} // namespace

AySetup ayFullQualitySetup() {
    return AySetup{};
}

AySetup ayPhoneSetup() {
    AySetup s;
    s.format = OutputFormat{31250, 8, 1};
    s.clock = 1777778;
    s.frameRate = 49.95;
    s.loop = true;
    return s;
}

// Only PT3 modules have texts, and they are read from the raw bytes. PT3 songs report load address
// 0.
bool readAyModuleInfo(std::span<const std::uint8_t> module, int fileType, AyModuleInfo& info,
                      std::string* error) {
    AySong song;
    if (!song.load(module, fileType, error))
        return false;
    info = AyModuleInfo{};
    info.fileType = fileType;
    if (fileType == kFileTypePt3) {
        info.title = pt3Title(module);
        info.author = pt3Author(module);
    }
    info.loadAddress = song.loadAddress();
    const AyTiming timing = song.timing();
    info.durationFrames = timing.frames;
    info.loopFrame = timing.loopFrame;
    return true;
}

std::unique_ptr<Renderer> makeAyRenderer(std::vector<std::uint8_t> module, int fileType,
                                         const AySetup& setup, std::string* error) {
    if (!checkSetup(setup, error))
        return nullptr;
    AySong song;
    if (!song.load(module, fileType, error))
        return nullptr;
    return std::make_unique<AyRenderer>(std::move(song), setup);
}

// ok is false, with error set, only when loading fails. A routine that runs out of data ends the
// dump early with ok still true.
AyRegisterDump ayRegisterDump(std::span<const std::uint8_t> module, int fileType, long frames) {
    AyRegisterDump dump;
    AySong song;
    if (!song.load(module, fileType, &dump.error))
        return dump;
    if (frames < 0)
        frames = long(song.timing().frames);
    AyRegisterFrame registers;
    for (long n = 0; n < frames && song.frame(registers); ++n) {
        std::string line;
        // Room for two hex digits, the blank and the terminating zero.
        char hex[4];
        for (int reg = 0; reg < 13; ++reg) {
            std::snprintf(hex, sizeof hex, "%02X ", registers.r[reg]);
            line += hex;
        }
        if (registers.shapeWritten) {
            std::snprintf(hex, sizeof hex, "%02X", registers.r[13]);
            line += hex;
        } else {
            line += "--";
        }
        dump.lines.push_back(std::move(line));
    }
    dump.ok = true;
    return dump;
}

} // namespace telmira::player
