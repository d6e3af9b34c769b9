// Small compiled melody files built by hand: a packed song coded with balanced trees over the
// symbols it uses, and instrument entries with their waves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telmira::player::test {

// The event stream of a packed song, written event by event.
class SongBuilder {
public:
    // Ticks before the next event (0..4095).
    SongBuilder& wait(std::uint32_t ticks);
    SongBuilder& noteOn(std::uint8_t key, std::uint8_t voice, std::uint8_t instrument,
                        std::uint8_t velocity, std::uint8_t volume);
    SongBuilder& noteOff(std::uint8_t voice);
    SongBuilder& setTiming(std::uint16_t samplesPerTick);
    SongBuilder& setPitch(std::uint8_t voice, std::uint16_t pitch);
    SongBuilder& changePitch(std::uint8_t voice, std::int8_t change);
    SongBuilder& setVolume(std::uint8_t voice, std::uint8_t volume);
    SongBuilder& end();
    // The packed song: header, stream and trees.
    std::vector<std::uint8_t> build(std::uint8_t masterVolume) const;

private:
    struct Op {
        int tree = -1; // -1: raw bits
        std::uint32_t value = 0;
        unsigned bits = 0;
    };
    void type(std::uint8_t t);
    void symbol(int tree, std::uint32_t value) { ops_.push_back({tree, value, 0}); }
    void raw(std::uint32_t value, unsigned bits) { ops_.push_back({-1, value, bits}); }

    std::vector<Op> ops_;
    std::uint32_t pending_ = 0;
};

struct Wave {
    std::vector<std::uint8_t> bytes; // stored samples 1..127
    bool fixedPitch = true;
    std::int32_t loop = 0; // fixed: samples back (negative); other: 8.8 distance (negative)
};

struct Instrument {
    std::uint8_t flags = 0; // 0x08 is set from the wave
    std::uint8_t sustain = 255, velocityToAttack = 0, attack = 255, keyToDecay = 0, decay = 0,
                 release = 255, originNote = 60;
    int wave = 0; // index into the waves; -1: no wave (offset 0)
};

// A melody binary file: header, entries, waves with their terminators, song.
std::vector<std::uint8_t> melodyFile(const std::vector<Instrument>& instruments,
                                     const std::vector<Wave>& waves,
                                     const std::vector<std::uint8_t>& song);

} // namespace telmira::player::test
