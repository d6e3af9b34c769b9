// MIDI files: the containers the loader finds a song in, its refusals, the silent analysis
// (playing time, texts, channels and instruments) and the sequencer's output while playing.
#include "player/midifile.h"
#include "tests/player/midifixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace telmira::player {
namespace {

using test::Bytes;
using test::TrackBuilder;
using ::testing::ElementsAre;

// One quarter note on channel 1 at 120 bpm and 480 ticks per quarter: 500 ms.
TrackBuilder quarterNote(int channel = 0, int key = 60) {
    TrackBuilder t;
    t.noteOn(channel, key, 100).wait(480).noteOff(channel, key).end();
    return t;
}

// Records a failure with the loader's message. A null pointer still comes back, so callers ASSERT
// on it.
std::unique_ptr<TMIDIParams> load(const Bytes& bytes, int song = -1) {
    std::string error;
    auto p = loadMidi(bytes, song, &error);
    EXPECT_TRUE(p) << error;
    return p;
}

// Expects a refusal and returns its message for exact comparison.
std::string refusal(const Bytes& bytes, int song = -1) {
    std::string error;
    auto p = loadMidi(bytes, song, &error);
    EXPECT_FALSE(p);
    return error;
}

// The song is found in three containers: a plain file, the same file wrapped as RMID, and eight
// junk bytes before MThd. At the default 500000 µs per quarter, 480 ticks make 500 ms.
TEST(MidiFile, FindsTheSongInEveryContainer) {
    const Bytes plain = test::smf(0, 480, {quarterNote()});
    Bytes leading = {'J', 'U', 'N', 'K', 0, 1, 2, 3};
    leading.insert(leading.end(), plain.begin(), plain.end());
    for (const Bytes& file : {plain, test::rmid(plain), leading}) {
        const auto p = load(file);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->format, 0);
        EXPECT_EQ(p->resolution, 480);
        EXPECT_DOUBLE_EQ(p->duration, 500);
        EXPECT_TRUE(p->channels[0].used);
    }
}

// XMIDI events carry their own note durations. The first song's note lasts 120 ticks (1 s) though
// the track ends after 60, so the duration follows the note. The second song lasts 240 ticks, 2 s.
TEST(MidiFile, XmidiDirectoryOffersEachSongWithItsOwnLengthAndNoteDurations) {
    TrackBuilder first(true), second(true);
    // Ticks of 1/120 s: a note of 120 ticks is one second, whatever comes after it.
    first.program(2, 40).noteOn(2, 60, 100, 120).wait(60).end();
    second.noteOn(3, 64, 90, 240).wait(240).end();
    const Bytes file = test::xmidi({first, second});
    std::string error;
    EXPECT_EQ(countMidiSongs(file, &error), 2) << error;

    const auto one = load(file, 0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->format, -1);
    EXPECT_NEAR(one->duration, 1000, 1); // the note outlasts the track's end
    EXPECT_TRUE(one->channels[2].used);
    EXPECT_FALSE(one->channels[3].used);
    ASSERT_EQ(one->channels[2].instruments.size(), 1u);
    EXPECT_EQ(one->channels[2].instruments[0].value, 40);

    const auto two = load(file, 1);
    ASSERT_TRUE(two);
    EXPECT_NEAR(two->duration, 2000, 1);
    EXPECT_TRUE(two->channels[3].used);
    EXPECT_EQ(refusal(file, 2), "Track out of range");
}

// Format 2 offers each track as its own song: song 1 is 1440 ticks, three quarters or 1500 ms.
// Format 1 plays all tracks as one song, and the longest track sets its length.
TEST(MidiFile, FormatTwoPlaysEachTrackAloneAndFormatOneAllTogether) {
    TrackBuilder longer;
    longer.noteOn(1, 60, 100).wait(1440).noteOff(1, 60).end();
    const std::vector<TrackBuilder> tracks = {quarterNote(0), longer, quarterNote(2)};
    const Bytes asSongs = test::smf(2, 480, tracks);
    EXPECT_EQ(countMidiSongs(asSongs, nullptr), 3);
    const auto second = load(asSongs, 1);
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(second->duration, 1500);
    EXPECT_FALSE(second->channels[0].used);
    EXPECT_TRUE(second->channels[1].used);

    const Bytes together = test::smf(1, 480, tracks);
    EXPECT_EQ(countMidiSongs(together, nullptr), 1);
    const auto all = load(together);
    ASSERT_TRUE(all);
    EXPECT_DOUBLE_EQ(all->duration, 1500);
    EXPECT_TRUE(all->channels[0].used && all->channels[1].used && all->channels[2].used);
}

TEST(MidiFile, RefusesWithItsMessage) {
    // Builds a file from a raw header payload and one good track, so only the header decides the
    // refusal.
    const auto header = [](std::vector<std::uint8_t> h) {
        Bytes out = test::chunk("MThd", h, false);
        const Bytes track = test::chunk("MTrk", quarterNote().bytes(), false);
        out.insert(out.end(), track.begin(), track.end());
        return out;
    };
    // Builds a format-0 file whose only track is the given raw bytes.
    const auto oneTrack = [](const Bytes& events) {
        TrackBuilder t;
        t.raw(events);
        return test::smf(0, 96, {t});
    };
    Bytes notRmid = test::rmid(test::smf(0, 96, {quarterNote()}));
    notRmid[8] = 'W';
    Bytes rmidWithoutSmf = test::rmid(test::smf(0, 96, {quarterNote()}));
    rmidWithoutSmf[20] = 'X';
    Bytes formOfOtherType = test::xmidi({TrackBuilder(true).end()});
    formOfOtherType[8] = 'Y';
    Bytes catMissing = test::xmidi({TrackBuilder(true).end()});
    catMissing[22] = 'D';
    Bytes catOfOtherType = test::xmidi({TrackBuilder(true).end()});
    catOfOtherType[30] = 'Q';
    Bytes directoryWithoutInfo = test::xmidi({TrackBuilder(true).end()});
    directoryWithoutInfo[12] = 'J';
    // 129 nested loop-start controllers exceed the 128 allowed.
    TrackBuilder loops(true);
    for (int i = 0; i < 129; ++i)
        loops.controller(0, 116, 2);

    const struct {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"too short",
         {'M', 'T', 'h', 'd'},
         "Not a MIDI file because it does not begin with \"MThd\""},
        {"no header", Bytes(2000, 'x'), "Not a MIDI file because it does not begin with \"MThd\""},
        {"header length", header({0, 0, 0, 1, 0, 96, 0}), "Unexpected MIDI file header length: 7"},
        {"format", header({0, 3, 0, 1, 0, 96}), "Unknown MIDI file type: 3"},
        {"division 0", header({0, 0, 0, 1, 0, 0}), "PPQN <= 0 (not supported yet)"},
        {"SMPTE division", header({0, 0, 0, 1, 0xE7, 0x28}), "PPQN <= 0 (not supported yet)"},
        {"no tracks", test::smf(0, 96, {}), "No tracks in MIDI file"},
        {"RIFF of another form", notRmid, "Invalid RMID"},
        {"RMID data without SMF", rmidWithoutSmf,
         "Not a MIDI file because it does not begin with \"MThd\""},
        {"FORM of another type", formOfOtherType, "Not a recognised XMID"},
        {"directory without INFO", directoryWithoutInfo, "Not a valid XMID"},
        {"no CAT", catMissing, "Not a recognised XMID (no \"CAT \")"},
        {"CAT of another type", catOfOtherType, "Not a recognised XMID (\"XMID\" not found)"},
        {"data before any status", oneTrack({0x3C, 0x40}), "Broken File (cmd < 128)"},
        {"tempo 0", oneTrack({0xFF, 0x51, 3, 0, 0, 0}), "Set Tempo=0"},
        {"meta past the end", oneTrack({0xFF, 0x01, 20, 'a'}), "Meta-event length error"},
        {"sysex past the end", oneTrack({0xF0, 9, 0x7E}), "Sysex len error"},
        {"note cut off", oneTrack({0x90, 0x3C}), "RdBt: file damaged"},
        {"delta cut off", oneTrack({0xFF, 0x01, 0, 0x81}), "RdVLQ: file damaged"},
        {"delta of five bytes", oneTrack({0xFF, 0x01, 0, 0x81, 0x81, 0x81, 0x81, 0x01}),
         "RdVLQ: file damaged"},
        {"XMIDI loops too deep", test::xmidi({loops}), "Number of XMIDI loops too big (>128)"},
    };
    // The two SMPTE division bytes read as a negative signed value, so they meet the same message
    // as division 0. A variable-length delta longer than four bytes counts as damage.
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.file), c.message) << c.name;
}

TEST(MidiFile, TrackCutShortIsDroppedAndAlienChunksArePassedOver) {
    Bytes file = test::smf(1, 480, {quarterNote(0)});
    // An unknown chunk between tracks is skipped rather than refused.
    const Bytes alien = test::chunk("XFIH", {1, 2, 3, 4}, false);
    file.insert(file.end(), alien.begin(), alien.end());
    TrackBuilder longer;
    longer.noteOn(1, 60, 100).wait(4800).noteOff(1, 60).end();
    const Bytes second = test::chunk("MTrk", longer.bytes(), false);
    file.insert(file.end(), second.begin(), second.end());
    const auto whole = load(file);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->trackCount, 2);
    // The second track's 4800 ticks are ten quarters at 500 ms, which gives 5000 ms.
    EXPECT_DOUBLE_EQ(whole->duration, 5000);

    // Only the cut track is dropped; the rest of the file still loads.
    file.resize(file.size() - 3); // the last track now claims more than the file holds
    const auto cut = load(file);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->trackCount, 1);
    EXPECT_DOUBLE_EQ(cut->duration, 500);
    EXPECT_FALSE(cut->channels[1].used);
}

TEST(MidiFile, PlayingTimeFollowsEveryTempoChangeToTheLastTrackToEnd) {
    // The tempo track ends at once after its tempo; the notes last the whole song.
    TrackBuilder tempo;
    // At 250000 µs per quarter, 960 ticks are two quarters, which gives 500 ms.
    tempo.tempo(250000).end();
    TrackBuilder notes;
    notes.noteOn(0, 60, 100).wait(960).noteOff(0, 60).end();
    const auto fast = load(test::smf(1, 480, {tempo, notes}));
    ASSERT_TRUE(fast);
    EXPECT_NEAR(fast->duration, 500, 1e-6);

    // Doubling the tempo value halfway doubles the remaining wait of the other track.
    TrackBuilder change;
    // The first 480 ticks take 500 ms at the default tempo, and the next 480 take 1000 ms.
    change.wait(480).tempo(1000000).end();
    const auto slower = load(test::smf(1, 480, {change, notes}));
    ASSERT_TRUE(slower);
    EXPECT_NEAR(slower->duration, 500 + 1000, 1e-6);
}

TEST(MidiFile, AnalysisFindsDrumChannelsInstrumentsAndTheirLoudestLevel) {
    TrackBuilder t;
    // GS rhythm part messages: part x = 0 is channel 10, x = 0x0A is channel 11.
    t.sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x00, 0x1B, 0xF7})
        .sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x1B, 0xF7})
        // channel 1: a note before the program change at the same tick plays that program
        .noteOn(0, 60, 10)
        .program(0, 24)
        .controller(0, 7, 80)
        .noteOn(0, 62, 90)
        .wait(10)
        .program(0, 30)
        .noteOn(0, 64, 50)
        .controller(0, 11, 60)
        .program(0, 24)
        .controller(0, 7, 127)
        .noteOn(0, 60, 127)
        // channel 11 plays drum keys; channel 10 is melodic now
        .noteOn(10, 36, 90)
        .noteOn(10, 38, 70)
        .noteOn(10, 36, 100)
        .noteOn(9, 50, 60)
        // channel 3 changes program and never plays
        .program(2, 5)
        .wait(10)
        .end();
    // A level is channel volume plus expression plus the highest velocity. For program 24: volume
    // 80, expression 127 by default, velocity 90; the velocity 10 note came earlier at the same
    // tick. The later note at velocity 127 counts for entry 30, which is the last entry.
    const auto p = load(test::smf(0, 480, {t}));
    ASSERT_TRUE(p);
    const auto& one = p->channels[0];
    EXPECT_TRUE(one.used);
    EXPECT_FALSE(one.drum);
    ASSERT_EQ(one.instruments.size(), 2u);
    EXPECT_EQ(one.instruments[0].value, 24);
    EXPECT_EQ(one.instruments[0].level, 80 + 127 + 90);
    EXPECT_EQ(one.instruments[1].value, 30);
    // Levels go to the last entry, also after a change back to the program of an earlier one.
    EXPECT_EQ(one.instruments[1].level, 127 + 60 + 127);
    EXPECT_GT(one.instruments[1].time, 0);

    const auto& eleven = p->channels[10];
    // The drum levels show an untouched volume counting as 100. Key 36's second note, at velocity
    // 100, is credited to entry 38 because that entry is the last.
    EXPECT_TRUE(eleven.drum);
    ASSERT_EQ(eleven.instruments.size(), 2u);
    EXPECT_EQ(eleven.instruments[0].value, 36);
    EXPECT_EQ(eleven.instruments[0].time, -1);
    EXPECT_EQ(eleven.instruments[0].level, 100 + 127 + 90);
    EXPECT_EQ(eleven.instruments[1].value, 38);
    EXPECT_EQ(eleven.instruments[1].level, 100 + 127 + 100); // key 36 again, the last entry 38

    EXPECT_FALSE(p->channels[9].drum);
    EXPECT_TRUE(p->channels[9].used);
    EXPECT_FALSE(p->channels[2].used);
    // The rhythm part messages mark the song as GS.
    EXPECT_EQ(p->standard, midistandard::kGs);
    EXPECT_TRUE(p->firstNote);
    EXPECT_EQ(p->firstNoteTime, 0);
}

TEST(MidiFile, NoteOnOfVelocityZeroCountsAsANote) {
    TrackBuilder t;
    // Channel 5 has only a note-on of velocity 0, at 480 ticks, which is 500 ms.
    t.wait(480).noteOn(4, 60, 0).wait(480).noteOn(0, 60, 100).wait(480).noteOff(0, 60).end();
    const auto p = load(test::smf(0, 480, {t}));
    ASSERT_TRUE(p);
    const auto& five = p->channels[4];
    EXPECT_TRUE(five.used);
    EXPECT_EQ(five.noteCount, 1);
    ASSERT_EQ(five.instruments.size(), 1u);
    EXPECT_EQ(five.instruments[0].value, 0);
    EXPECT_DOUBLE_EQ(five.instruments[0].time, 500);
    // Velocity 0 adds nothing, which leaves volume 100 plus expression 127.
    EXPECT_EQ(five.instruments[0].level, 100 + 127);
    EXPECT_DOUBLE_EQ(p->firstNoteTime, 500);
}

TEST(MidiFile, TextsAreCollectedByLineInTheirEncodings) {
    TrackBuilder first;
    first.text(3, "  Song title \r\nsecond line")
        .text(2, "\xC8\xE2\xE0\xED") // Windows-1251
        .text(2, "Later author")
        .text(5, "\xD0\x9B\xD0\xB0") // UTF-8 stays as it is
        .text(1, "")
        .end();
    TrackBuilder second;
    second.text(1, "Made for the MT-32").end();
    // The title comes from the type 3 text, trimmed and cut at its line break. The author is the
    // first type 2 text, converted to UTF-8, and a later one is only listed. Each text line is
    // kept with its type number, while the empty text is dropped. The mention of MT-32 in a type 1
    // text sets the standard.
    const auto p = load(test::smf(1, 96, {first, second}));
    ASSERT_TRUE(p);
    const MidiTexts texts = midiTexts(*p);
    EXPECT_EQ(texts.title, "Song title");
    EXPECT_EQ(texts.author, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
    EXPECT_THAT(texts.texts, ElementsAre("3: Song title", "3: second line",
                                         "2: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "2: Later author",
                                         "5: \xD0\x9B\xD0\xB0", "1: Made for the MT-32"));
    EXPECT_EQ(p->standard, midistandard::kMt32);
}

// What the sequencer sends, with the clock at which it was sent.
struct Recorder : MidiOut {
    struct Message {
        double time;
        Bytes bytes;
    };
    double now = 0;
    std::vector<Message> messages;
    void shortMessage(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
        messages.push_back({now, {status, d1, d2}});
    }
    void longMessage(const std::uint8_t* data, std::size_t size) override {
        messages.push_back({now, Bytes(data, data + size)});
    }
    // Runs the song to its end, advancing the clock from event to event.
    void play(MidiSequencer& sequencer, double start) {
        now = start;
        // nextTime is empty once the song has ended. std::max keeps the clock from running
        // backwards, and runUntil returns an empty string on success.
        while (const auto next = sequencer.nextTime()) {
            now = std::max(now, *next);
            EXPECT_EQ(sequencer.runUntil(now), "");
        }
    }
    // Filters by the status byte's high nibble only, so messages from every channel match.
    std::vector<Bytes> withStatus(std::uint8_t high) const {
        std::vector<Bytes> out;
        for (const Message& m : messages)
            if ((m.bytes[0] & 0xF0) == high)
                out.push_back(m.bytes);
        return out;
    }
};

TEST(MidiSequencer, RunningStatusContinuesAfterAMetaEvent) {
    TrackBuilder t;
    // After the meta event, the bare 62 100 still uses status 0x90.
    t.raw({0x90, 60, 100}).wait(10).text(1, "between").raw({62, 100}).wait(10).end();
    auto p = load(test::smf(0, 96, {t}));
    ASSERT_TRUE(p);
    Recorder out;
    MidiSequencer sequencer(*p, &out);
    out.play(sequencer, sequencer.begin());
    EXPECT_THAT(out.withStatus(0x90), ElementsAre(Bytes{0x90, 60, 100}, Bytes{0x90, 62, 100}));
}

TEST(MidiSequencer, SystemExclusiveStatusesBecomeTheRunningStatus) {
    TrackBuilder t;
    // A sysex event stores its length after F0, and the length is dropped on output. Bare data
    // after a sysex reuses it as the running status. F7 messages go out as their data alone.
    t.raw({0xF0, 0x03, 0x7E, 0x01, 0xF7})
        .wait(10)
        .raw({0x02, 0x7F, 0xF7}) // another 0xF0 message of two bytes
        .wait(10)
        .raw({0xF7, 0x01, 0x05})
        .wait(10)
        .raw({0x01, 0x06}) // another 0xF7 message of one byte
        .wait(10)
        .raw({0x90, 60, 100})
        .wait(10)
        .raw({62, 0}) // a note-on of velocity 0 goes out as it stands
        .wait(10)
        .end();
    auto p = load(test::smf(0, 96, {t}));
    ASSERT_TRUE(p);
    Recorder out;
    MidiSequencer sequencer(*p, &out);
    out.play(sequencer, sequencer.begin());
    std::vector<Bytes> sent;
    for (const auto& m : out.messages)
        sent.push_back(m.bytes);
    EXPECT_THAT(sent,
                ElementsAre(Bytes{0xF0, 0x7E, 0x01, 0xF7}, Bytes{0xF0, 0x7F, 0xF7}, Bytes{0x05},
                            Bytes{0x06}, Bytes{0x90, 60, 100}, Bytes{0x90, 62, 0}));
}

TEST(MidiSequencer, LateFirstNoteStartsSoundingShortlyBeforeItWithTheStateSoFar) {
    // Two seconds of set-up without notes: a program and a bend at 1 s.
    TrackBuilder silent;
    silent.controller(0, 7, 90)
        .program(0, 10)
        .wait(960)
        .program(0, 20)
        .raw({0xE0, 0, 0x50})
        .wait(960)
        .noteOn(0, 60, 100)
        .wait(480)
        .noteOff(0, 60)
        .end();
    auto p = load(test::smf(0, 480, {silent}));
    ASSERT_TRUE(p);
    // 1920 ticks at 480 per quarter make four quarters, 2000 ms. The sequencer begins 100 ms
    // earlier.
    EXPECT_DOUBLE_EQ(p->firstNoteTime, 2000);
    Recorder out;
    MidiSequencer sequencer(*p, &out);
    const double start = sequencer.begin();
    EXPECT_DOUBLE_EQ(start, 1900);
    // Seeking sent the controller, then the last program and bend; no old program, no notes.
    EXPECT_THAT(out.withStatus(0xB0), ElementsAre(Bytes{0xB0, 7, 90}));
    EXPECT_THAT(out.withStatus(0xC0), ElementsAre(Bytes{0xC0, 20, 0}));
    EXPECT_THAT(out.withStatus(0xE0), ElementsAre(Bytes{0xE0, 0, 0x50}));
    out.play(sequencer, start);
    ASSERT_EQ(out.withStatus(0x90).size(), 1u);
    // The note-off comes a quarter, 500 ms, after the note at 2000 ms.
    EXPECT_DOUBLE_EQ(out.messages.back().time, 2500);
}

TEST(MidiSequencer, TempoChangeStretchesTheWaitOfEveryTrack) {
    TrackBuilder change;
    // The first 240 ticks take 250 ms. The remaining 240 ticks at 1 s per quarter take 500 ms, so
    // the note-off lands at 750 ms.
    change.wait(240).tempo(1000000).end();
    TrackBuilder notes;
    notes.noteOn(0, 60, 100).wait(480).noteOff(0, 60).end();
    auto p = load(test::smf(1, 480, {change, notes}));
    ASSERT_TRUE(p);
    Recorder out;
    MidiSequencer sequencer(*p, &out);
    out.play(sequencer, sequencer.begin());
    ASSERT_EQ(out.withStatus(0x80).size(), 1u);
    EXPECT_NEAR(out.messages.back().time, 250 + 500, 1e-6);
}

TEST(MidiSequencer, XmidiNotesEndByTheirDurationAndLoopsRepeat) {
    TrackBuilder t(true);
    // Controller 116 starts a loop with count 3 and 117 closes it. The body lasts 120 ticks (1 s)
    // and each note 60 ticks (500 ms), so the note-offs fall at 500 and 3500 ms.
    t.controller(0, 116, 3).noteOn(0, 60, 100, 60).wait(120).controller(0, 117, 127).end();
    auto p = load(test::xmidi({t}));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->duration, 4000, 1); // a count of 3 plays the body four times
    Recorder out;
    MidiSequencer sequencer(*p, &out);
    out.play(sequencer, sequencer.begin());
    const auto ons = out.withStatus(0x90);
    const auto offs = out.withStatus(0x80);
    EXPECT_EQ(ons.size(), 4u);
    ASSERT_EQ(offs.size(), 4u);
    std::vector<double> offTimes;
    for (const auto& m : out.messages)
        if ((m.bytes[0] & 0xF0) == 0x80)
            offTimes.push_back(m.time);
    EXPECT_NEAR(offTimes[0], 500, 1);
    EXPECT_NEAR(offTimes[3], 3500, 1);
}

TEST(MidiSequencer, XmidiLoopControllers) {
    // Each note lasts a quarter and is followed by half a second (60 ticks of 1/120 s).
    const auto note = [](TrackBuilder& t, int key) { t.noteOn(0, key, 100, 30).wait(60); };
    const auto loop = [](TrackBuilder& t, int count) { t.controller(0, 116, count); };
    const auto next = [](TrackBuilder& t, int value) { t.controller(0, 117, value); };
    // Each case gives the keys played and the total length, at 500 ms per played note. In the last
    // case, the outer loop plays twice and the inner loop is cut by value 10 each time, so key 62
    // never sounds.
    const struct {
        const char* name;
        std::function<void(TrackBuilder&)> events;
        std::vector<int> keys;
        double duration;
    } cases[] = {
        {"count 2 plays three times, then the end finds no loop and ends the track",
         [&](TrackBuilder& t) {
             loop(t, 2);
             note(t, 60);
             next(t, 127);
             note(t, 61);
         },
         {60, 60, 60},
         1500},
        {"an end without a loop ends the track",
         [&](TrackBuilder& t) {
             note(t, 60);
             next(t, 127);
             note(t, 61);
         },
         {60},
         500},
        {"count 0 plays once and stays open",
         [&](TrackBuilder& t) {
             loop(t, 0);
             note(t, 60);
             next(t, 127);
             note(t, 61);
             next(t, 127);
             note(t, 62);
         },
         {60, 61, 62},
         1500},
        {"a value below 64 leaves the inner loop and repeats the outer one",
         [&](TrackBuilder& t) {
             loop(t, 1);
             note(t, 60);
             loop(t, 5);
             note(t, 61);
             next(t, 10);
             note(t, 62);
         },
         {60, 61, 60, 61},
         2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackBuilder t(true);
        c.events(t);
        t.end();
        auto p = load(test::xmidi({t}));
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->duration, c.duration, 1);
        Recorder out;
        MidiSequencer sequencer(*p, &out);
        out.play(sequencer, sequencer.begin());
        std::vector<int> keys;
        for (const Bytes& on : out.withStatus(0x90))
            keys.push_back(on[1]);
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(MidiSequencer, GsRhythmPartSendsTheResetsFirstOnce) {
    const Bytes rhythm = {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x01, 0x1A, 0xF7};
    TrackBuilder t;
    // The same rhythm part message is given twice, on purpose.
    t.sysex(rhythm).sysex(rhythm).noteOn(0, 36, 100).wait(10).end();
    auto p = load(test::smf(0, 96, {t}));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->channels[0].drum);
    Recorder out;
    MidiSequencer sequencer(*p, &out);
    out.play(sequencer, sequencer.begin());
    std::vector<Bytes> longs;
    for (const auto& m : out.messages)
        if (m.bytes[0] == 0xF0)
            longs.push_back(m.bytes);
    Bytes withF0 = {0xF0};
    withF0.insert(withF0.end(), rhythm.begin(), rhythm.end());
    // Two reset messages go out once before the first rhythm part message. Both rhythm messages
    // then follow, with F0 put back in front.
    EXPECT_THAT(longs,
                ElementsAre(Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                            Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
                            withF0, withF0));
}

} // namespace
} // namespace telmira::player
