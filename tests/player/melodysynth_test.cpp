// The synthesizer model of compiled melodies on small hand-built files: envelopes, pitch, the two
// wave forms with their terminators, song timing, loop and end, measuring, damaged files.
#include "player/melodysynth.h"
#include "tests/player/melodyfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace telmira::player {
namespace {

using test::Instrument;
using test::melodyFile;
using test::SongBuilder;
using test::Wave;

// Records a failure with the loader's message, but returns the pointer either way.
std::unique_ptr<MelodySynth> synthOf(const std::vector<std::uint8_t>& file) {
    std::string error;
    auto synth = MelodySynth::create(file, &error);
    EXPECT_TRUE(synth) << error;
    return synth;
}

// A synthesizer over one instrument and one wave whose song only ends.
std::unique_ptr<MelodySynth> synthWith(const Instrument& in, const Wave& wave) {
    // The one-tick wait keeps the song from being delay-free; a later test shows such a song ends
    // after its first sample.
    return synthOf(melodyFile({in}, {wave}, SongBuilder().wait(1).end().build(255)));
}

Wave steadyWave(std::size_t length, std::uint8_t value, bool fixedPitch, std::int32_t loop) {
    return Wave{std::vector<std::uint8_t>(length, value), fixedPitch, loop};
}

TEST(MelodyEnvelope, RateIncrementsAndNotePitches) {
    EXPECT_EQ(envelope::rateIncrement(0), 1u);
    EXPECT_EQ(envelope::rateIncrement(0x80), 256u);
    EXPECT_EQ(envelope::rateIncrement(0x8F), 496u);
    EXPECT_EQ(envelope::rateIncrement(255), 63488u);
    const std::pair<int, int> pitches[] = {{0, 256},   {12, 512},  {-12, 128},
                                           {-84, 2},   {35, 1933}, {36, 2047},
                                           {83, 2047}, {-120, 2},  {1000, 2047}};
    for (const auto& [semitones, pitch] : pitches)
        EXPECT_EQ(envelope::notePitch(semitones), pitch) << semitones;
}

// Rate 0x80 adds 256 a step. The note-on's step plus the 254 loop steps make 255, so the
// accumulator sits at 255*256 and the next step ends the attack.
TEST(MelodyEnvelope, FullAttackAtRate128Takes256Steps) {
    Instrument in;
    in.attack = 0x80;
    auto synth = synthWith(in, steadyWave(8, 100, true, -8));
    synth->noteOn(0, 60, 0, 100, 124); // the note-on takes the first step
    auto& v = synth->voiceForTest(0);
    EXPECT_EQ(v.accumulator, 256u);
    for (int step = 2; step < 256; ++step)
        synth->stepEnvelope(v);
    EXPECT_EQ(v.state, MelodySynth::State::Attack);
    EXPECT_EQ(v.accumulator, 255u * 256);
    // The linear attack rises to the volume's gain less one.
    EXPECT_EQ(v.level, 244 + 255 - 256);
    synth->stepEnvelope(v);
    EXPECT_NE(v.state, MelodySynth::State::Attack);
}

TEST(MelodyEnvelope, SustainZeroDiesAwayWithoutNoteOff) {
    Instrument in;
    in.sustain = 0;
    // With sustain 0 the decay runs all the way down, so the voice goes inactive by itself.
    in.decay = 0x70; // 128 per step
    auto synth = synthWith(in, steadyWave(8, 100, true, -8));
    synth->noteOn(0, 60, 0, 0, 124);
    auto& v = synth->voiceForTest(0);
    synth->stepEnvelope(v); // attack at rate 255 ends on its second step
    ASSERT_EQ(v.state, MelodySynth::State::Decay);
    int steps = 0;
    std::uint8_t level = v.level;
    while (v.active && steps < 1000) {
        synth->stepEnvelope(v);
        // The level never rises while decaying.
        EXPECT_LE(v.level, level);
        level = v.level;
        ++steps;
    }
    EXPECT_FALSE(v.active);
    EXPECT_EQ(v.accumulator >> 8, 0u); // silent once the high byte has run down
    EXPECT_EQ(steps, 510);             // 0xFFFF less 128 a step drops below 0x100 on step 510
}

TEST(MelodyEnvelope, NoteOffInAttackStartsReleaseFromTheLevel) {
    Instrument in;
    in.release = 0; // one unit per step: the start position stays visible
    auto synth = synthWith(in, steadyWave(8, 100, true, -8));
    synth->noteOn(0, 60, 0, 0, 124);
    auto& v = synth->voiceForTest(0);
    // The fields are forced by hand so the note-off meets a known attack position, with high byte
    // 0x12 and low byte 0x34.
    v.state = MelodySynth::State::Attack;
    v.level = 100;
    v.volume = 248;
    v.accumulator = 0x1234;
    synth->noteOff(0);
    EXPECT_EQ(v.state, MelodySynth::State::Release);
    // 177 - 248 + 256, the low byte kept, less the first release step.
    EXPECT_EQ(v.accumulator, 185u * 256 + 0x34 - 1);
    // The release continues from about the level the note had.
    EXPECT_NEAR(v.level, 100, 4);
}

TEST(MelodyVoices, NoteOnTakesItsPitchFromTheOriginNote) {
    Instrument in;
    in.originNote = 60;
    auto synth = synthWith(in, steadyWave(64, 100, false, 0));
    // The origin is 60, so key 72 is 12 semitones up (512). Key 96 is 36 up, which would be 2048
    // and is clamped to 2047.
    const std::pair<int, int> keys[] = {{60, 256}, {72, 512}, {48, 128}, {96, 2047}, {127, 2047}};
    for (const auto& [key, pitch] : keys) {
        synth->noteOn(1, static_cast<std::uint8_t>(key), 0, 0, 124);
        EXPECT_EQ(synth->voice(1).pitch, pitch) << key;
    }
}

TEST(MelodyVoices, FixedPitchLoopJumpsBackByTheLoopLength) {
    Instrument in;
    auto synth = synthWith(in, Wave{{65, 66, 67, 68}, true, -2});
    synth->noteOn(0, 60, 0, 0, 124);
    auto& v = synth->voiceForTest(0);
    // Level 255 is set by hand so each mixed value depends only on the sample.
    v.level = 255;
    std::vector<int> got;
    for (int i = 0; i < 9; ++i)
        got.push_back(synth->mixVoices());
    // ((c - 64) * 255 + 128) div 256 for c = 65..68, then 67, 68 again and again.
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 3, 4, 3, 4, 3}));
    EXPECT_TRUE(v.active);
}

TEST(MelodyVoices, FixedPitchWithoutLoopFallsSilentAtItsEnd) {
    // Two samples and no loop: two sounding outputs, then silence and an inactive voice.
    auto synth = synthWith(Instrument{}, Wave{{100, 100}, true, 0});
    synth->noteOn(0, 60, 0, 0, 124);
    synth->voiceForTest(0).level = 255;
    EXPECT_NE(synth->mixVoices(), 0);
    EXPECT_NE(synth->mixVoices(), 0);
    EXPECT_EQ(synth->mixVoices(), 0);
    EXPECT_FALSE(synth->voice(0).active);
}

TEST(MelodyVoices, InterpolatingVoiceStepsAndLoopsThroughTheLongTerminator) {
    // Samples 64, 74, 84, ... 134: each step of one sample adds 10.
    Wave ramp;
    for (int i = 0; i < 8; ++i)
        ramp.bytes.push_back(static_cast<std::uint8_t>(64 + 10 * i));
    ramp.fixedPitch = false;
    // Minus four samples in 8.8, taken from the last sample's neighbour.
    ramp.loop = -4 * 256;
    auto synth = synthWith(Instrument{}, ramp);
    synth->noteOn(0, 60, 0, 0, 124);
    auto& v = synth->voiceForTest(0);
    v.level = 255;
    // Maps an interpolated sample to the output at level 255; 74 gives (10*255+128)/256 = 10.
    const auto value = [](int y) { return ((y - 64) * 255 + 128) / 256; };
    // The first output lies halfway between 64 and 74, which gives 69.
    v.pitch = 128; // half a sample: midpoints
    EXPECT_EQ(synth->mixVoices(), value(69));
    EXPECT_EQ(synth->mixVoices(), value(74));
    // Now at 512, positions run 3 and 5, giving 94 and 114.
    v.pitch = 512; // every second sample
    EXPECT_EQ(synth->mixVoices(), value(94));
    EXPECT_EQ(synth->mixVoices(), value(114));
    // Position 7 is the last sample, whose neighbour is the terminator: back by four samples.
    EXPECT_EQ(synth->mixVoices(), value(94));
    EXPECT_EQ(v.position, 3u * 256);
    EXPECT_EQ(synth->mixVoices(), value(114));
    EXPECT_TRUE(v.active);
}

TEST(MelodyVoices, InterpolatingVoiceWithoutLoopFallsSilent) {
    auto synth = synthWith(Instrument{}, steadyWave(4, 100, false, 0));
    synth->noteOn(0, 72, 0, 0, 124); // pitch 512
    synth->voiceForTest(0).level = 255;
    EXPECT_NE(synth->mixVoices(), 0); // position 2
    EXPECT_EQ(synth->mixVoices(), 0); // position 4: the terminator
    EXPECT_FALSE(synth->voice(0).active);
}

TEST(MelodySong, SetTimCountsTicksInSamples) {
    Instrument in;
    in.release = 0;
    const auto song = SongBuilder()
                          .setTiming(35)
                          .noteOn(60, 0, 0, 100, 124)
                          .wait(10)
                          .noteOff(0)
                          .wait(5)
                          .end()
                          .build(255);
    auto synth = synthOf(melodyFile({in}, {steadyWave(16, 100, true, -16)}, song));
    std::vector<std::uint8_t> out(400);
    // The first sample is rendered before the first event; ten ticks of 35 samples follow.
    ASSERT_EQ(synth->Render(out.data(), 350), 350u);
    EXPECT_TRUE(synth->voice(0).active);
    EXPECT_NE(synth->voice(0).state, MelodySynth::State::Release);
    ASSERT_EQ(synth->Render(out.data(), 1), 1u);
    EXPECT_EQ(synth->voice(0).state, MelodySynth::State::Release);
}

TEST(MelodySong, WithoutLoopTheSongEndsAtItsEndEvent) {
    const auto song = SongBuilder().noteOn(60, 0, 0, 100, 124).wait(5).end().build(255);
    const auto file = melodyFile({Instrument{}}, {steadyWave(16, 100, true, -16)}, song);
    auto once = synthOf(file);
    once->setLoop(false);
    std::vector<std::uint8_t> out(100);
    // Six samples: one before the first event and one per tick of the five-tick wait.
    EXPECT_EQ(once->Render(out.data(), out.size()), 6u);
    EXPECT_TRUE(once->ended());
    EXPECT_EQ(once->Render(out.data(), out.size()), 0u);
    EXPECT_TRUE(once->damage().empty());

    auto looping = synthOf(file); // the preview's set-up loops
    // Looping fills the whole buffer instead of stopping.
    EXPECT_EQ(looping->Render(out.data(), out.size()), out.size());
    EXPECT_FALSE(looping->ended());
    // Every pass restarts with silent voices; the note sounds again after each restart.
    EXPECT_TRUE(looping->voice(0).active);
}

TEST(MelodySong, OutputIsTheMixScaledByTheMasterVolume) {
    const auto song = SongBuilder().noteOn(60, 0, 0, 100, 124).wait(50).end().build(128);
    auto synth = synthOf(melodyFile({Instrument{}}, {steadyWave(16, 127, true, -16)}, song));
    std::vector<std::uint8_t> out(20);
    synth->Render(out.data(), out.size());
    EXPECT_EQ(out[0], 128); // before the first event
    const int level = synth->voice(0).level;
    // The sample 127 sits 63 above the middle, scaled by the voice's level. Then the master volume
    // 128 halves it around 128. At level 255: s is 63 and the output is 32 + 128 = 160.
    const int s = (63 * level + 128) / 256;
    EXPECT_EQ(out[19], (s * 128 + 128) / 256 + 128);
}

TEST(MelodySong, ASongWithoutAnyDelayEndsInsteadOfRestartingForever) {
    const auto song = SongBuilder().noteOn(60, 0, 0, 100, 124).end().build(255);
    auto synth = synthOf(melodyFile({Instrument{}}, {steadyWave(4, 100, true, -4)}, song));
    // Without any delay the song would restart forever without advancing time, so it must end
    // after one sample.
    std::vector<std::uint8_t> out(100);
    EXPECT_EQ(synth->Render(out.data(), out.size()), 1u);
    EXPECT_TRUE(synth->ended());
}

TEST(MelodyMeasure, FactorScalesTheLoudestSumToFullScale) {
    SongBuilder chord;
    chord.noteOn(60, 0, 0, 100, 124).noteOn(60, 1, 0, 100, 124).noteOn(60, 2, 0, 100, 124);
    // Master volume 1 in the song does not matter, since measuring reports the peak of the raw
    // mix.
    const auto song = chord.wait(200).noteOff(0).noteOff(1).noteOff(2).wait(50).end().build(1);
    const auto file = melodyFile({Instrument{}}, {steadyWave(8, 127, true, -8)}, song);

    auto measuring = synthOf(file);
    measuring->setMeasuring(true);
    std::vector<std::uint8_t> scratch(1000);
    // Relies on measuring ending the song rather than looping.
    while (!measuring->ended())
        measuring->Render(scratch.data(), scratch.size());
    const int peak = measuring->peak();
    ASSERT_GT(peak, 128);
    // The factor is 0x7F00 divided by the peak, so a peak of 254 gives 32512/254 = 128.
    EXPECT_EQ(measuring->factor(), 0x7F00 / peak);
    std::string error;
    EXPECT_EQ(MeasureAutoVolume(file, &error), measuring->factor()) << error;

    // Played with that factor, the loudest sample reaches full scale.
    auto playing = synthOf(file);
    playing->setLoop(false);
    playing->setMasterVolume(static_cast<std::uint8_t>(measuring->factor()));
    std::vector<std::uint8_t> out(10000);
    const std::size_t n = playing->Render(out.data(), out.size());
    int loudest = 0;
    for (std::size_t i = 0; i < n; ++i)
        loudest = std::max(loudest, std::abs(out[i] - 128));
    // Rounding allows the loudest output to fall one short of 127.
    EXPECT_GE(loudest, 126);
    EXPECT_LE(loudest, 127);
}

TEST(MelodyMeasure, ALoudestSumOf254GivesFactor128) {
    // Right after the note-ons four voices give 58 each and a quieter one 22: 254 in all.
    SongBuilder song;
    for (std::uint8_t v = 0; v < 4; ++v)
        song.noteOn(60, v, 0, 100, 124);
    // The fifth voice has volume 86 instead of 124, which gives the quieter 22.
    song.noteOn(60, 4, 0, 100, 86).wait(300).end();
    const auto file = melodyFile({Instrument{}}, {steadyWave(8, 127, true, -8)}, song.build(1));
    auto synth = synthOf(file);
    synth->setMeasuring(true);
    std::vector<std::uint8_t> scratch(100);
    while (!synth->ended())
        synth->Render(scratch.data(), scratch.size());
    EXPECT_EQ(synth->peak(), 254);
    EXPECT_EQ(synth->factor(), 128);
}

TEST(MelodyMeasure, SilenceAndQuietSongsGiveTheLargestFactor) {
    const auto silent = SongBuilder().wait(20).end().build(1);
    std::string error;
    // No instruments and no notes means no peak at all, so the factor is the largest byte, 255.
    EXPECT_EQ(MeasureAutoVolume(melodyFile({}, {}, silent), &error), 255) << error;
    const auto quiet = SongBuilder().noteOn(60, 0, 0, 100, 60).wait(20).end().build(1);
    // This quiet song's peak is too small for any factor up to 255 to bring it to full scale, so
    // it also gets 255.
    EXPECT_EQ(
        MeasureAutoVolume(melodyFile({Instrument{}}, {steadyWave(8, 70, true, -8)}, quiet), &error),
        255)
        << error;
}

TEST(MelodyDamage, NoteOfAnInstrumentWithoutWaveEndsTheSong) {
    Instrument none;
    none.wave = -1;
    const auto song = SongBuilder()
                          .noteOn(60, 0, 0, 100, 124)
                          .wait(10)
                          .noteOn(60, 1, 1, 100, 124)
                          .wait(10)
                          .end()
                          .build(255);
    // Instrument 1 has wave offset 0, and the second note-on uses it.
    const auto file = melodyFile({Instrument{}, none}, {steadyWave(8, 100, true, -8)}, song);
    auto synth = synthOf(file);
    std::vector<std::uint8_t> out(100);
    // Eleven samples: the one before the first event and ten ticks, then the bad note ends the
    // song.
    EXPECT_EQ(synth->Render(out.data(), out.size()), 11u);
    EXPECT_TRUE(synth->ended());
    EXPECT_NE(synth->damage().find("instrument 1"), std::string::npos) << synth->damage();
    std::string error;
    // Measuring a damaged song refuses with -1 instead of giving a factor.
    EXPECT_EQ(MeasureAutoVolume(file, &error), -1);
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

TEST(MelodyDamage, AStreamCutShortEndsTheSong) {
    const auto song = SongBuilder().noteOn(60, 0, 0, 100, 124).wait(10).end().build(255);
    auto file = melodyFile({Instrument{}}, {steadyWave(8, 100, true, -8)}, song);
    // Zero bits in place of the stream: the type tree reads nonsense until the stream runs out.
    const std::size_t streamAt = file.size() - song.size() + 35;
    file[streamAt] = 0;
    file[streamAt + 1] = 0;
    auto synth = synthOf(file);
    // Loop is off so that an ending cannot be taken for a restart.
    synth->setLoop(false);
    std::vector<std::uint8_t> out(100000);
    EXPECT_LT(synth->Render(out.data(), out.size()), out.size());
    EXPECT_TRUE(synth->ended());
}

TEST(MelodyFileReader, RefusesWhatDoesNotFitTheFile) {
    const auto song = SongBuilder().wait(1).end().build(255);
    const auto good =
        melodyFile({Instrument{}, Instrument{}}, {steadyWave(8, 100, false, -4 * 256)}, song);
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        const char* error;
    };
    // Entries at 4 and 17; the wave at 30..37, its long terminator at 38..56; the song at 57.
    const Case cases[] = {
        {"song offset past the end", 3, 0x7F, "outside the file"},
        {"song inside the entries", 0, 10, "cuts the first instrument entry"},
        {"song before the samples", 0, 20, "before the sample area"},
        {"area not after whole entries", 13, 18, "whole instrument entries"},
        {"wave outside the area", 17 + 9, 200, "outside the sample area"},
        {"damaged marker", 38 + 9, 0x55, "terminator is damaged"},
        {"loop forward", 38 + 18, 0x01, "loops forward"},
        {"loop before start", 38 + 17, 0x00, "loops back before its start"},
        {"terminator moved", 38, 0x40, "terminator"},
    };
    // Each case changes one byte of a good file and expects a refusal with its message. Byte 3 is
    // the top byte of the little-endian song offset. Value 18 at offset 13 gives a first wave
    // offset 14 bytes after the entries start, which is not a whole number of 13-byte entries. The
    // loop's three bytes sit at 54..56: 0x01 on top makes it positive, and 0x00 in the middle byte
    // moves it far before the wave.
    for (const Case& c : cases) {
        auto bytes = good;
        bytes[c.at] = c.value;
        std::string error;
        EXPECT_FALSE(readMelodyFile(bytes, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    const auto file = readMelodyFile(good, &error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->instruments.size(), 2u);
    EXPECT_EQ(file->instruments[0].length, 8u);
    // The loop keeps its 8.8 form, four samples back.
    EXPECT_EQ(file->instruments[0].loop, -4 * 256);
    EXPECT_FALSE(file->instruments[0].fixedPitch);
}

TEST(MelodyFileReader, EveryCutOfAFileLoadsOrIsRefused) {
    const auto song = SongBuilder()
                          .setTiming(3)
                          .noteOn(60, 0, 0, 100, 124)
                          .wait(300)
                          .setPitch(0, 700)
                          .changePitch(0, -3)
                          .setVolume(0, 90)
                          .noteOff(0)
                          .wait(20)
                          .end()
                          .build(200);
    const auto file = melodyFile({Instrument{}}, {steadyWave(30, 90, false, -10 * 256)}, song);
    std::vector<std::uint8_t> out(4096);
    // Tries every prefix of the file, including the empty one and the whole file. A prefix that
    // loads must reach its end within 100 renders. Any prefix shorter than the file must report
    // damage, while the whole file may end cleanly.
    for (std::size_t size = 0; size <= file.size(); ++size) {
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<long>(size));
        std::string error;
        auto synth = MelodySynth::create(cut, &error);
        if (!synth) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        synth->setLoop(false);
        for (int i = 0; i < 100 && !synth->ended(); ++i)
            synth->Render(out.data(), out.size());
        EXPECT_TRUE(synth->ended()) << size;
        if (size < file.size()) {
            EXPECT_FALSE(synth->damage().empty()) << size;
        }
    }
}

} // namespace
} // namespace telmira::player
