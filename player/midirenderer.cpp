/*
 * Renders a loaded MIDI song into PCM through FluidSynth. create takes a synthesizer from a pool
 * or builds one, makes it the sequencer's MidiOut and begins a pass. Render then alternates
 * between running the sequencer up to the clock of the current frame and synthesizing only as many
 * frames as reach the next event, so each event lands on its own sample. After the song ends it
 * renders a tail of at most two seconds, cut short by near-silence, or restarts the pass when
 * looping. Destruction resets the synthesizer and hands it back to a pool of at most two, which
 * preloadSoundFont can also fill from a detached thread.
 */
#include "player/midirenderer.h"

#include "player/alsaseqplayer.h"
#include "player/filetypes.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace telmira::player {

namespace {

// The synthesizer after the song's last event: at most this long while its notes die away.
constexpr double kLongestTailSeconds = 2.0;

// Drops every message it is given.
void quietLog(int, const char*, void*) {}

// FluidSynth's own messages would go to standard error; the player reports its errors itself.
void silenceFluidLog() {
    static std::once_flag once;
    // call_once keeps preload threads and renderers that start together from installing the
    // handlers more than once.
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, quietLog, nullptr);
    });
}

} // namespace

// Translates the sequencer's messages into FluidSynth calls and owns the settings and synthesizer
// it made.
struct SynthMidiRenderer::Synth final : MidiOut {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::string soundFont;
    int sampleRate = 0;

    // The synthesizer is deleted before the settings it was built from; members left null by a
    // failed makeSynth are skipped.
    ~Synth() override {
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
    }

    void shortMessage(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
        const int channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth, channel, d1);
            break;
        case 0x90:
            // A note-on with velocity 0 counts as a note-off, as MIDI defines.
            if (d2 == 0)
                fluid_synth_noteoff(synth, channel, d1);
            else
                fluid_synth_noteon(synth, channel, d1, d2);
            break;
        case 0xA0:
            fluid_synth_key_pressure(synth, channel, d1, d2);
            break;
        case 0xB0:
            fluid_synth_cc(synth, channel, d1, d2);
            break;
        case 0xC0:
            fluid_synth_program_change(synth, channel, d1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(synth, channel, d1);
            break;
        case 0xE0:
            // The two 7-bit data bytes form the 14-bit bend, low byte first: d1 0, d2 0x40 gives
            // 8192, the centre.
            fluid_synth_pitch_bend(synth, channel, d1 | (d2 << 7));
            break;
        default:
            break;
        }
    }

    void longMessage(const std::uint8_t* data, std::size_t size) override {
        // FluidSynth takes the message without its framing bytes.
        std::size_t from = 0;
        std::size_t to = size;
        // Either framing byte may be absent; both are stripped only when present, and an empty
        // body is dropped.
        if (from < to && data[from] == 0xF0)
            ++from;
        if (from < to && data[to - 1] == 0xF7)
            --to;
        if (to <= from)
            return;
        // A GS rhythm-part message switches the part between melodic and drum sounds.
        const std::uint8_t* d = data + from;
        const std::size_t n = to - from;
        // Matches a Roland GS data-set message to address 40 1x 15, with any device number in
        // d[1]; at least 8 bytes are needed to reach the value in d[7].
        if (n >= 8 && d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12 && d[4] == 0x40 &&
            (d[5] & 0xF0) == 0x10 && d[6] == 0x15) {
            const int x = d[5] & 0x0F;
            // The part number in the low nibble maps to a channel: x 0 gives channel 9, x 1 gives
            // 0, x 9 gives 8, and x 10 to 15 keep their own number.
            const int channel = x == 0 ? 9 : x <= 9 ? x - 1 : x;
            fluid_synth_set_channel_type(synth, channel,
                                         d[7] != 0 ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
            // A drum part also moves to bank 128 so its programs select percussion presets.
            if (d[7] != 0)
                fluid_synth_bank_select(synth, channel, 128);
            // Handled here alone; FluidSynth does not also receive the message.
            return;
        }
        // No response buffer is passed, so any reply is discarded.
        fluid_synth_sysex(synth, reinterpret_cast<const char*>(d), static_cast<int>(n), nullptr,
                          nullptr, nullptr, 0);
    }
};

namespace {

using Synth = SynthMidiRenderer::Synth;

// A synthesizer with its SoundFont loaded for one sample rate, or the reason it could not be
// made.
std::unique_ptr<Synth> makeSynth(const std::string& soundFont, int sampleRate, std::string& why) {
    silenceFluidLog();
    auto s = std::make_unique<Synth>();
    s->soundFont = soundFont;
    s->sampleRate = sampleRate;
    // On each failure below, returning null destroys the half-built Synth, whose destructor frees
    // whatever was already created.
    s->settings = new_fluid_settings();
    if (!s->settings) {
        why = "the synthesizer cannot be set up";
        return nullptr;
    }
    fluid_settings_setnum(s->settings, "synth.sample-rate", sampleRate);
    // FluidSynth's internal locking is off; a unique_ptr hands each synthesizer to one owner at a
    // time: its preload thread, the pool or one renderer.
    fluid_settings_setint(s->settings, "synth.threadsafe-api", 0);
    fluid_settings_setnum(s->settings, "synth.gain", 0.5);
    s->synth = new_fluid_synth(s->settings);
    if (!s->synth) {
        why = "the synthesizer cannot be set up";
        return nullptr;
    }
    // The final 1 resets presets to the new font; a missing or unreadable file gives the message
    // naming the path.
    if (fluid_synth_sfload(s->synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        why = "the SoundFont " + soundFont + " cannot be read";
        return nullptr;
    }
    return s;
}

// Synthesizers whose songs have ended, kept with their SoundFont loaded so that the next song
// starts without loading it again; a preload fills it off the window thread.
class SynthPool {
public:
    // A kept synthesizer for the SoundFont and rate (waiting for a preload under way), or null.
    std::unique_ptr<Synth> take(const std::string& soundFont, int sampleRate) {
        std::unique_lock lock(mutex_);
        // Waits only while a preload of this same font and rate runs, so a create just after
        // preloadSoundFont reuses it instead of loading a second copy.
        changed_.wait(lock, [&] { return !loading(soundFont, sampleRate); });
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if ((*it)->soundFont == soundFont && (*it)->sampleRate == sampleRate) {
                std::unique_ptr<Synth> s = std::move(*it);
                kept_.erase(it);
                return s;
            }
        return nullptr;
    }
    void give(std::unique_ptr<Synth> s) {
        // Back to the state of a new synthesizer: no voices, controllers reset, and a second of
        // silence so that no reverb or chorus tail reaches the next song.
        fluid_synth_system_reset(s->synth);
        // The silence is rendered in blocks of 4096 frames, rounding up: at 44100 Hz that is 11
        // blocks, 45056 frames, into one interleaved scratch buffer.
        std::vector<std::int16_t> scratch(2 * 4096);
        for (int done = 0; done < s->sampleRate; done += 4096)
            fluid_synth_write_s16(s->synth, 4096, scratch.data(), 0, 2, scratch.data(), 1, 2);
        // The reset and rendering above need no lock because `s` is owned here alone.
        const std::lock_guard lock(mutex_);
        // With two already kept, `s` is destroyed on return.
        if (kept_.size() < kMaxKept)
            kept_.push_back(std::move(s));
    }
    void preload(const std::string& soundFont, int sampleRate) {
        {
            const std::lock_guard lock(mutex_);
            // A preload already under way or a matching kept synthesizer makes this a no-op.
            if (loading(soundFont, sampleRate))
                return;
            for (const auto& s : kept_)
                if (s->soundFont == soundFont && s->sampleRate == sampleRate)
                    return;
            // Marked as loading under the lock before the thread starts, so a take arriving
            // meanwhile waits for it.
            loading_.emplace_back(soundFont, sampleRate);
        }
        // The thread captures copies of the key; `this` stays valid because the pool is never
        // destroyed.
        std::thread([this, soundFont, sampleRate] {
            std::string why;
            std::unique_ptr<Synth> s = makeSynth(soundFont, sampleRate, why);
            const std::lock_guard lock(mutex_);
            // Failure or a full pool drops the result, yet the loading entry is still removed and
            // waiters woken, so take returns null and create builds and reports its own.
            if (s && kept_.size() < kMaxKept)
                kept_.push_back(std::move(s));
            loading_.erase(
                std::find(loading_.begin(), loading_.end(), std::pair(soundFont, sampleRate)));
            changed_.notify_all();
        }).detach();
    }

private:
    static constexpr std::size_t kMaxKept = 2;
    bool loading(const std::string& soundFont, int sampleRate) const {
        return std::find(loading_.begin(), loading_.end(), std::pair(soundFont, sampleRate)) !=
               loading_.end();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Synth>> kept_;
    std::vector<std::pair<std::string, int>> loading_;
};

// Never destroyed: a preload may still run while the program ends.
SynthPool& synthPool() {
    static auto* pool = new SynthPool;
    return *pool;
}

} // namespace

// A path that is no regular file preloads nothing; create reports it as missing later.
void preloadSoundFont(const std::string& soundFont, int sampleRate) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(soundFont, ec))
        synthPool().preload(soundFont, sampleRate);
}

std::unique_ptr<SynthMidiRenderer> SynthMidiRenderer::create(std::unique_ptr<TMIDIParams> song,
                                                             const OutputFormat& format, bool loop,
                                                             const std::string& soundFont,
                                                             std::string* error) {
    // Builds messages like "Unable to open MIDI-out device: the SoundFont X is missing" and yields
    // null.
    const auto failed = [error](const std::string& why) {
        if (error)
            *error = std::string(kMidiOutError) + ": " + why;
        return nullptr;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(soundFont, ec))
        return failed("the SoundFont " + soundFont + " is missing");
    std::unique_ptr<SynthMidiRenderer> r(new SynthMidiRenderer);
    r->synth_ = synthPool().take(soundFont, format.sampleRate);
    if (!r->synth_) {
        std::string why;
        r->synth_ = makeSynth(soundFont, format.sampleRate, why);
        if (!r->synth_)
            return failed(why);
    }
    r->song_ = std::move(song);
    r->format_ = format;
    // A song of zero duration never loops, so it cannot restart endlessly.
    r->loop_ = loop && r->song_->duration > 0;
    r->sequencer_ = std::make_unique<MidiSequencer>(*r->song_, r->synth_.get());
    // begin may return a clock after zero when the first note comes late, so the first frame plays
    // from there.
    r->passStart_ = r->sequencer_->begin();
    return r;
}

SynthMidiRenderer::~SynthMidiRenderer() {
    // The sequencer holds a raw pointer to the synthesizer and must go before the synthesizer
    // moves to the pool.
    sequencer_.reset();
    if (synth_ && synth_->synth)
        synthPool().give(std::move(synth_));
}

// FluidSynth renders interleaved 16-bit stereo; 16-bit output is little-endian, 8-bit output is
// the high byte plus 128: -32768 gives 0, 0 gives 128, 32767 gives 255.
void SynthMidiRenderer::synthesize(std::uint8_t* out, std::size_t frames) {
    stereo_.resize(frames * 2);
    fluid_synth_write_s16(synth_->synth, static_cast<int>(frames), stereo_.data(), 0, 2,
                          stereo_.data(), 1, 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const int left = stereo_[2 * i];
        const int right = stereo_[2 * i + 1];
        if (format_.channels == 2) {
            if (format_.bits == 16) {
                out[4 * i] = static_cast<std::uint8_t>(left & 0xFF);
                out[4 * i + 1] = static_cast<std::uint8_t>((left >> 8) & 0xFF);
                out[4 * i + 2] = static_cast<std::uint8_t>(right & 0xFF);
                out[4 * i + 3] = static_cast<std::uint8_t>((right >> 8) & 0xFF);
            } else {
                out[2 * i] = static_cast<std::uint8_t>((left >> 8) + 128);
                out[2 * i + 1] = static_cast<std::uint8_t>((right >> 8) + 128);
            }
        } else {
            // Mono averages the two sides: 1000 and -200 give 400.
            const int mono = (left + right) / 2;
            if (format_.bits == 16) {
                out[2 * i] = static_cast<std::uint8_t>(mono & 0xFF);
                out[2 * i + 1] = static_cast<std::uint8_t>((mono >> 8) & 0xFF);
            } else {
                out[i] = static_cast<std::uint8_t>((mono >> 8) + 128);
            }
        }
    }
}

std::size_t SynthMidiRenderer::Render(std::uint8_t* buffer, std::size_t bytes) {
    const auto frameBytes = static_cast<std::size_t>(format_.channels * format_.bits / 8);
    // Bytes beyond a whole frame are neither written nor counted.
    const std::size_t frames = bytes / frameBytes;
    const double rate = format_.sampleRate;
    std::size_t written = 0;
    bool restarted = false;
    while (written < frames && !finished_) {
        std::size_t n = frames - written;
        if (!songEnded_) {
            // The clock of the next frame: 22050 frames into a pass at 44100 Hz is passStart_ plus
            // 500 ms.
            const double now = passStart_ + static_cast<double>(passFrames_) * 1000.0 / rate;
            if (std::string error = sequencer_->runUntil(now); !error.empty())
                playError_ = std::move(error);
            const auto next = sequencer_->nextTime();
            if (!next) {
                // A restart within this call that produced no frames before the song ended again
                // ends it instead of looping forever.
                if (loop_ && playError_.empty() && !(restarted && written == 0)) {
                    sequencer_->silence();
                    passStart_ = sequencer_->begin();
                    passFrames_ = 0;
                    restarted = true;
                    continue;
                }
                songEnded_ = true;
                continue;
            }
            // Frames up to the next event, rounded up and at least one: 10 ms ahead at 44100 Hz
            // gives 441, so the next runUntil falls on that event's sample.
            const double gap = std::ceil((*next - now) * rate / 1000.0);
            n = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1.0, gap)));
            // Advanced before rendering, so the next clock reading is that of the block's end.
            passFrames_ += static_cast<std::int64_t>(n);
        } else {
            const auto longest = static_cast<std::int64_t>(kLongestTailSeconds * rate);
            // The tail is capped at kLongestTailSeconds: 88200 frames at 44100 Hz.
            n = std::min<std::size_t>(n, static_cast<std::size_t>(longest - tailFrames_));
            if (n == 0) {
                finished_ = true;
                break;
            }
            tailFrames_ += static_cast<std::int64_t>(n);
        }
        synthesize(buffer + written * frameBytes, n);
        written += n;
        // After at least 1/20 s of tail (2205 frames at 44100 Hz), a block whose samples all lie
        // within ±7 ends the sound; stereo_ holds only the last block.
        if (songEnded_ && tailFrames_ >= static_cast<std::int64_t>(rate / 20) &&
            std::all_of(stereo_.begin(), stereo_.end(),
                        [](std::int16_t s) { return std::abs(s) < 8; }))
            finished_ = true; // the notes have died away
    }
    // Shorter than asked only when the song has finished; 0 on every later call.
    return written * frameBytes;
}

MidiDeviceSettings midiDeviceSettingsFrom(const std::string& stored) {
    MidiDeviceSettings settings;
    // "seq" and "seq:" both give an empty port, meaning the first port that accepts MIDI; any
    // other text keeps the synthesizer and default SoundFont.
    if (stored == "seq" || stored.rfind("seq:", 0) == 0) {
        settings.kind = MidiDeviceSettings::Kind::AlsaSequencer;
        settings.port = stored.size() > 4 ? stored.substr(4) : std::string();
    }
    return settings;
}

void addMidiPlayer(RendererTable& table, const MidiDeviceSettings& settings) {
    table.add(filetype::kMidi,
              {[settings](const RenderRequest& r, std::string* error) -> std::unique_ptr<Renderer> {
                   // r.item.track selects the song for format 2 and XMIDI files.
                   auto song = loadMidi(r.bytes, r.item.track, error);
                   if (!song)
                       return nullptr;
                   if (settings.kind == MidiDeviceSettings::Kind::AlsaSequencer)
                       return AlsaSeqMidiRenderer::create(std::move(song), r.setup.format,
                                                          r.setup.loop, settings.port, error);
                   std::string synthError;
                   if (auto synth =
                           SynthMidiRenderer::create(std::move(song), r.setup.format, r.setup.loop,
                                                     settings.soundFont, &synthError))
                       return synth;
                   // No synthesizer here: a sequencer port, when the machine has one.
                   auto again = loadMidi(r.bytes, r.item.track, error);
                   if (!again)
                       return nullptr;
                   std::string seqError;
                   if (auto seq = AlsaSeqMidiRenderer::create(std::move(again), r.setup.format,
                                                              r.setup.loop, {}, &seqError))
                       return seq;
                   // The second message loses its first kMidiOutError.size() + 2 characters, the
                   // prefix and its ": ", so the prefix appears once; min keeps substr in range
                   // for a shorter text.
                   if (error) // one message for both: "Unable to open MIDI-out device: a; b"
                       *error = synthError + "; " +
                                seqError.substr(std::min(seqError.size(),
                                                         std::string(kMidiOutError).size() + 2));
                   return nullptr;
               },
               [](const RenderRequest& r, std::string* error) {
                   auto song = loadMidi(r.bytes, r.item.track, error);
                   // The duration in seconds, or -1 when the file cannot be loaded.
                   return song ? song->duration / 1000.0 : -1.0;
               }});
}

} // namespace telmira::player
