/*
 * Renders a compiled melody. create reads the file and start turns its song into a StreamDecoder.
 * Each pass of Render then makes one sample: it mixes the six voices, counts song ticks so a
 * pending delay runs down, decodes stream events while no delay is pending, and steps every
 * envelope each time a 16-bit clock wraps. Note events reach noteOn and noteOff, which set a
 * voice's rates and state. stepEnvelope moves the voice through attack, decay, sustain and release
 * and sets its level, which voiceSample applies to the instrument's wave. measured runs the same
 * loop silently for MeasureAutoVolume and melodyDurationSamples.
 */
#include "player/melodysynth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace telmira::player {

namespace {

// Gain of an envelope index 0..63.
constexpr std::uint8_t kLevels[64] = {
    0,   0,   0,   0,   1,   1,   2,   2,   3,   4,   4,   5,   6,   8,   9,   10,
    12,  13,  15,  17,  18,  20,  22,  25,  27,  29,  32,  35,  37,  40,  43,  47,
    50,  53,  57,  61,  65,  69,  73,  78,  82,  87,  92,  97,  103, 108, 114, 120,
    126, 133, 140, 147, 154, 161, 169, 177, 186, 195, 204, 213, 223, 233, 244, 255};

// The envelope position a release starts from, by level / 4: the inverse of the level table.
constexpr std::uint8_t kReleaseStart[64] = {
    0,   38,  54,  66,  76,  85,  92,  99,  106, 112, 118, 123, 128, 133, 137, 142,
    146, 150, 154, 157, 161, 164, 168, 171, 174, 177, 180, 183, 186, 188, 191, 194,
    196, 199, 201, 204, 206, 208, 210, 213, 215, 217, 219, 221, 223, 225, 227, 229,
    231, 232, 234, 236, 238, 239, 241, 243, 244, 246, 247, 249, 251, 252, 254, 255};

constexpr int kLowestSemitone = -84;
constexpr int kHighestSemitone = 83;
constexpr std::uint16_t kHighestPitch = 2047;
constexpr std::uint32_t kEnvelopeClockStep = 1074; // per output sample: a step every ~5.86 ms
// The mix peak that the measured factor scales up to.
constexpr int kFullScale = 0x7F00;
constexpr int kLargestFactor = 255;
constexpr std::size_t kVoices = 6;
constexpr std::uint64_t kLongestMeasure = 3600ull * 10416; // an hour of playing time

// A sensitivity applied to a rate byte: ((((s * x) >> 8) & 0xFF) + 1) & 0xFF) >> 1 added or
// taken away, limited to 0..255.
std::uint8_t scaledRate(std::uint8_t rate, std::uint8_t sensitivity, std::uint8_t by, bool add) {
    // For example, sensitivity 128 and value 100: 12800 >> 8 = 50, +1 = 51, >> 1 = 25; added to a
    // rate of 200 this gives 225, and taken from 10 it is clamped to 0.
    const int d = (((((sensitivity * by) >> 8) & 0xFF) + 1) & 0xFF) >> 1;
    return static_cast<std::uint8_t>(std::clamp(add ? rate + d : rate - d, 0, 255));
}

} // namespace

namespace envelope {

// The low nibble sets a mantissa of 256..496 and the high nibble a shift of (rate >> 4) - 8. For
// example, 0x9A gives 416 shifted left by 1, which is 832.
std::uint32_t rateIncrement(std::uint8_t rate) {
    const std::uint32_t m = 256 + 16 * (rate & 15);
    const int s = (rate >> 4) - 8;
    return s > 0 ? m << s : m >> -s;
}

std::uint16_t notePitch(int semitones) {
    // Built once on first use as 256 · 2^(k/12): k = 0 gives 256, k = 12 gives 512 (one octave up,
    // two stored samples per output sample), k = 36 would give 2048 and is capped at 2047.
    static const auto table = [] {
        std::array<std::uint16_t, kHighestSemitone - kLowestSemitone + 1> t{};
        for (int k = kLowestSemitone; k <= kHighestSemitone; ++k) {
            const long p = std::lround(256.0 * std::exp2(k / 12.0));
            t[static_cast<std::size_t>(k - kLowestSemitone)] =
                static_cast<std::uint16_t>(std::min<long>(p, kHighestPitch));
        }
        return t;
    }();
    const int k = std::clamp(semitones, kLowestSemitone, kHighestSemitone);
    return table[static_cast<std::size_t>(k - kLowestSemitone)];
}

} // namespace envelope

MelodySynth::MelodySynth(MelodyFile file) : file_(std::move(file)) {}

std::unique_ptr<MelodySynth> MelodySynth::create(std::span<const std::uint8_t> bytes,
                                                 std::string* error) {
    auto file = readMelodyFile(bytes, error);
    if (!file)
        return nullptr;
    std::unique_ptr<MelodySynth> synth(new MelodySynth(std::move(*file)));
    // A song that cannot be decoded drops the synthesizer, so create returns either a ready one or
    // nothing.
    if (!synth->start(error))
        return nullptr;
    return synth;
}

bool MelodySynth::start(std::string* error) {
    auto read = zavra::readPackedSong(file_.song);
    if (!read.song) {
        if (error)
            *error = "the song is damaged: " + read.error;
        return false;
    }
    song_ = std::make_unique<zavra::PackedSong>(std::move(*read.song));
    decoder_ = std::make_unique<zavra::StreamDecoder>(*song_);
    // The song's own master volume is the starting value; setMasterVolume can replace it.
    master_ = song_->masterVolume;
    return true;
}

void MelodySynth::setMeasuring(bool measuring) {
    measuring_ = measuring;
    // Clears the peak so each measuring run starts from silence.
    peak_ = 0;
}

void MelodySynth::endSong(std::string why) {
    ended_ = true;
    measuring_ = false;
    // Only the first reason is kept. Measuring is switched off, so the factor is not set for a
    // damaged song.
    if (damage_.empty())
        damage_ = std::move(why);
    for (Voice& v : voices_)
        v.active = false;
}

void MelodySynth::noteOn(std::size_t index, std::uint8_t key, std::uint8_t instrument,
                         std::uint8_t velocity, std::uint8_t volume) {
    if (index >= kVoices)
        return endSong("a note-on names voice " + std::to_string(index));
    if (instrument >= file_.instruments.size() || !file_.instruments[instrument].usable)
        return endSong("a note-on names instrument " + std::to_string(instrument) +
                       ", which the file does not hold");
    const MelodyInstrument& in = file_.instruments[instrument];
    Voice& v = voices_[index];
    v.instrument = instrument;
    // Doubles the volume and clears the two low bits: 63 gives 124. Later, volume / 4 picks an
    // entry of the level table.
    v.volume = static_cast<std::uint8_t>((2 * volume) & 0xFC);
    v.increment = envelope::rateIncrement(
        scaledRate(in.attack, in.velocityToAttack, velocity, in.velocityToAttackNegative));
    v.accumulator = 0;
    v.key = key;
    v.level = 0;
    v.position = 0;
    v.state = State::Attack;
    v.fixedPitch = in.fixedPitch;
    // Fixed-pitch voices step one stored sample at a time and never read pitch. For example, key
    // 72 on origin 60 gives notePitch(12) = 512.
    if (!v.fixedPitch)
        v.pitch = envelope::notePitch(key - in.originNote);
    v.active = true;
    // Takes the first envelope step at once, so the level is set before the next sample.
    stepEnvelope(v);
}

void MelodySynth::noteOff(std::size_t index) {
    Voice& v = voices_[index];
    if (!v.active) // nothing sounds; the next note-on sets every field again
        return;
    const MelodyInstrument& in = file_.instruments[v.instrument];
    v.increment = envelope::rateIncrement(in.release);
    if (v.state == State::Attack) {
        // Seeds the release from the current attack level. If the table byte is at least the
        // volume, the top byte becomes 255; otherwise it becomes their difference modulo 256. For
        // example, level 100 gives index 25 and byte 177, which with volume 124 gives 255. The low
        // byte is kept.
        const std::uint8_t b = kReleaseStart[v.level / 4];
        const std::uint32_t high = b >= v.volume ? 255 : static_cast<std::uint8_t>(b - v.volume);
        v.accumulator = (high << 8) | (v.accumulator & 0xFF);
    }
    v.state = State::Release;
    stepEnvelope(v);
}

void MelodySynth::stepEnvelope(Voice& v) {
    if (!v.active || v.state == State::Sustain)
        return;
    const MelodyInstrument& in = file_.instruments[v.instrument];
    // Attack adds the increment; decay and release subtract it by adding its complement. So in
    // those states, carry means the accumulator did not go below zero.
    const std::uint32_t x = v.state == State::Attack ? v.accumulator + v.increment
                                                     : v.accumulator + 0x10000 - v.increment;
    const bool carry = x > 0xFFFF;
    v.accumulator = x & 0xFFFF;
    if (v.state == State::Attack && carry) {
        v.increment = envelope::rateIncrement(
            scaledRate(in.decay, in.keyToDecay, v.key, in.keyToDecayNegative));
        v.accumulator = 0xFFFF;
        v.state = State::Decay;
    }
    // A release that would go below zero ends the voice.
    if (v.state == State::Release && !carry) {
        v.active = false;
        return;
    }
    // On the step that ends the attack, carry is still set and the top byte is 255. Decay
    // therefore goes on unless sustain is 255, and otherwise moves to sustain once a step borrows
    // or the top byte falls to the sustain level.
    if (v.state == State::Decay && !(carry && (v.accumulator >> 8) > in.sustain)) {
        if (in.sustain == 0) {
            v.accumulator &= 0xFF;
            v.active = false;
            return;
        }
        // The sustain byte becomes the top byte, with 128 below it; the voice then stays until
        // noteOff.
        v.accumulator = in.sustain * 256u + 128;
        v.state = State::Sustain;
    }
    if (v.state == State::Attack) {
        // The attack rises linearly up to the gain of the voice's volume.
        const std::uint32_t sum = kLevels[v.volume / 4] + (v.accumulator >> 8);
        // For example, volume 124 gives kLevels[31] = 47; with a top byte of 230 the sum is 277,
        // so the level is 21.
        v.level = static_cast<std::uint8_t>(sum >= 256 ? sum - 256 : 0);
    } else {
        // Decay, sustain and release follow the level table: the release-start table is the
        // inverse of this form, so a release continues from the level the voice had.
        const std::uint32_t sum = (v.accumulator >> 8) + v.volume;
        // For example, a top byte of 200 and volume 124 give 324, then (324 - 256) / 4 = 17, so
        // the level is kLevels[17] = 13.
        v.level = sum >= 256 ? kLevels[(sum - 256) / 4] : kLevels[0];
    }
}

int MelodySynth::voiceSample(Voice& v) {
    const MelodyInstrument& in = file_.instruments[v.instrument];
    const std::uint8_t* wave = file_.samples.data() + in.sampleOffset;
    if (v.fixedPitch) {
        // Fixed-pitch waves play one stored byte per output sample. Past the end the loop jumps
        // back once, and the position goes on from there.
        std::uint32_t p = v.position;
        if (p >= in.length) {
            if (in.loop == 0) {
                v.active = false;
                return 0;
            }
            p = static_cast<std::uint32_t>(static_cast<std::int64_t>(p) + in.loop);
        }
        v.position = p + 1;
        // Wave bytes centre on 64 and are scaled by level / 256, rounded: byte 100 at level 128
        // gives (36 × 128 + 128) / 256 = 18.
        return ((wave[p] - 64) * v.level + 128) / 256;
    }
    // Position is 24.8 and advances by pitch. For example, position 512 plus pitch 384 gives 896:
    // j = 3, f = 128, so y lies halfway between wave[3] and wave[4].
    std::uint32_t p = v.position + v.pitch;
    std::uint32_t j = p >> 8;
    if (j + 1 >= in.length) {
        // At the terminator: jump back by the loop, or fall silent.
        const std::int64_t back = static_cast<std::int64_t>(p) + in.loop;
        // The jumped-back position must still leave a stored sample and its neighbour to read.
        if (in.loop == 0 || back < 0 || ((back >> 8) + 1) > in.length) {
            v.active = false;
            return 0;
        }
        p = static_cast<std::uint32_t>(back);
        j = p >> 8;
    }
    v.position = p;
    const int f = static_cast<int>(p & 0xFF);
    const int a = wave[j];
    const int b = wave[j + 1]; // at most the terminator's first byte
    const int y = a + ((b - a) * f + 128) / 256;
    return ((y - 64) * v.level + 128) / 256;
}

int MelodySynth::mixVoices() {
    int sum = 0;
    for (Voice& v : voices_)
        if (v.active)
            sum += voiceSample(v);
    // Adds the signed samples of the sounding voices; the caller scales the sum and offsets it by
    // 128.
    return sum;
}

void MelodySynth::decodeStep() {
    const auto step = decoder_->next();
    // An empty step means the stream failed, so the decoder's error becomes the damage.
    if (!step)
        return endSong(decoder_->error());
    if (step->isDelay) {
        // Render calls this again as long as delay_ is 0, so a zero delay lets the next event
        // decode at once.
        delay_ = step->delay;
        if (delay_ != 0)
            delaySincePass_ = true;
        return;
    }
    const zavra::StreamEvent& e = step->event;
    // A voice number that is out of range ends the song and returns null, so the event changes
    // nothing.
    const auto voiceOf = [this](std::uint8_t v) -> Voice* {
        if (v < kVoices)
            return &voices_[v];
        endSong("an event names voice " + std::to_string(v));
        return nullptr;
    };
    switch (e.type) {
    case zavra::type::kDeltaP:
        if (Voice* v = voiceOf(e.voice))
            v->pitch = static_cast<std::uint16_t>(v->pitch + e.pitchChange);
        return;
    case zavra::type::kSetPch:
        if (Voice* v = voiceOf(e.voice))
            v->pitch = e.pitch;
        return;
    case zavra::type::kSetVol:
        if (Voice* v = voiceOf(e.voice))
            v->volume = static_cast<std::uint8_t>((2 * e.volume) & 0xFC);
        return;
    case zavra::type::kEnd:
        if (measuring_) {
            // For example, a peak of 500 gives 32512 / 500 = 65, and a peak of 100 gives 325,
            // which is capped at 255.
            factor_ = peak_ == 0 ? kLargestFactor : std::min(kFullScale / peak_, kLargestFactor);
            ended_ = true;
            measuring_ = false;
        } else if (loop_ && delaySincePass_) {
            decoder_->restart();
            delaySincePass_ = false;
            for (Voice& v : voices_)
                v.active = false;
        } else {
            // Without loop, and a song without any delay would restart forever.
            ended_ = true;
        }
        return;
    case zavra::type::kSetTim:
        samplesPerTick_ = e.timing;
        return;
    default:
        break;
    }
    // Event types from kNoteOff up are note-offs for voice type - kNoteOff; the remaining types
    // are note-ons whose type is the key.
    if (e.type >= zavra::type::kNoteOff)
        return noteOff(e.type - zavra::type::kNoteOff);
    noteOn(e.voice, e.type, e.instrument, e.velocity, e.volume);
}

std::size_t MelodySynth::Render(std::uint8_t* buffer, std::size_t bytes) {
    std::size_t n = 0;
    while (n < bytes && !ended_) {
        const int s = mixVoices();
        if (measuring_)
            peak_ = std::max(peak_, std::abs(s));
        else
            buffer[n] = static_cast<std::uint8_t>((s * master_ + 128) / 256 + 128);
        ++n;
        ++samples_;
        // Until a set-timing event arrives, samplesPerTick_ is 0, so every sample counts as a
        // tick.
        if (++samplesInTick_ >= samplesPerTick_) {
            samplesInTick_ = 0;
            if (delay_ > 0)
                --delay_;
        }
        envelopeClock_ += kEnvelopeClockStep;
        // The tick is counted before decoding, so events that fall due now take effect from the
        // next sample.
        while (delay_ == 0 && !ended_)
            decodeStep();
        // The clock wraps about every 61 samples (65536 / 1074), and then every voice takes one
        // envelope step.
        if (envelopeClock_ > 0xFFFF) {
            envelopeClock_ -= 0x10000;
            for (Voice& v : voices_)
                stepEnvelope(v);
        }
    }
    return n;
}

namespace {

// Plays the file once in measuring mode to its end.
std::unique_ptr<MelodySynth> measured(std::span<const std::uint8_t> file, std::string* error) {
    auto synth = MelodySynth::create(file, error);
    if (!synth)
        return nullptr;
    // Loop off and measuring on: the song plays once, writes nothing, and sets the factor at its
    // end event.
    synth->setLoop(false);
    synth->setMeasuring(true);
    std::vector<std::uint8_t> scratch(1 << 16);
    while (!synth->ended()) {
        synth->Render(scratch.data(), scratch.size());
        // Checked between 64 KiB chunks, so the count may run past the limit by up to one chunk
        // before it stops.
        if (synth->samplesRendered() > kLongestMeasure) {
            if (error)
                *error = "the song does not end within an hour";
            return nullptr;
        }
    }
    // A damaged stream also ends the song, so damage is what tells it apart from a real end.
    if (!synth->damage().empty()) {
        if (error)
            *error = "the song is damaged: " + synth->damage();
        return nullptr;
    }
    return synth;
}

} // namespace

int MeasureAutoVolume(const std::vector<std::uint8_t>& melodyFile, std::string* error) {
    const auto synth = measured(melodyFile, error);
    // -1 here means measured failed and has put the reason in `error`.
    return synth ? synth->factor() : -1;
}

std::int64_t melodyDurationSamples(std::span<const std::uint8_t> melodyFile, std::string* error) {
    const auto synth = measured(melodyFile, error);
    return synth ? static_cast<std::int64_t>(synth->samplesRendered()) : -1;
}

} // namespace telmira::player
