// The play list: file types, sub-items, titles, entries that cannot play, and the set-ups.
#include "player/filetypes.h"
#include "player/memorydevice.h"
#include "player/previewplayer.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace telmira::player {
namespace {

namespace fs = std::filesystem;

// A MemoryDevice keeps written sound in memory, so no sound hardware is needed.
std::unique_ptr<PreviewPlayer> memoryPlayer() {
    return std::make_unique<PreviewPlayer>(std::make_unique<MemoryDevice>());
}

// Only the final extension of the last path component counts, compared lower-cased. "dir.pt3/file"
// and "h.pt3.bak" therefore get 0, the value for an unknown type.
TEST(FileTypes, ByLowerCasedExtension) {
    const std::pair<const char*, int> cases[] = {
        {"a.pt3", 15}, {"A.PT3", 15},      {"dir.x/b.Fxm", 18}, {"c.wav", 31},
        {"d.MID", 41}, {"e.midi", 41},     {"f.kar", 41},       {"song.zmid", 45},
        {"g.mp3", 0},  {"noextension", 0}, {"dir.pt3/file", 0}, {"h.pt3.bak", 0},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(fileTypeOf(name), type) << name;
}

TEST(FileTypes, SubItemNumberIsTakenOffThePath) {
    EXPECT_EQ(splitSubItem("song.pt3:2").path, "song.pt3");
    EXPECT_EQ(splitSubItem("song.pt3:2").index, 2);
    // The suffix is taken only when it is all decimal digits and not negative. An empty, signed,
    // mixed or mid-name colon leaves index -1.
    for (const char* plain : {"song.pt3", "song.pt3:", "c:x.pt3", "song.pt3:-1", "song.pt3:2a"})
        EXPECT_EQ(splitSubItem(plain).index, -1) << plain;
}

TEST(PlayList, BytesFromMemoryTakeTheirTypeAndTextsFromTheNominalName) {
    auto player = memoryPlayer();
    // A PT3 module head: the title at 30 and the author at 66, 32 bytes each, blank-padded.
    std::vector<std::uint8_t> pt3(200, ' ');
    const std::string title = "Space Walk";
    const std::string author = "\xC8\xE2\xE0\xED"; // "Иван" in Windows-1251
    std::copy(title.begin(), title.end(), pt3.begin() + 30);
    std::copy(author.begin(), author.end(), pt3.begin() + 66);
    // The extension of "MUSIC.PT3:1" gives type 15, and ":1" becomes track 1 and is stripped from
    // the path.
    const auto added = player->addBytes(pt3, "MUSIC.PT3:1");
    ASSERT_EQ(added.index, 0) << added.error;
    const TPlayListItem& item = player->item(0);
    EXPECT_EQ(item.fileType, 15);
    EXPECT_TRUE(item.fromMemory);
    EXPECT_EQ(item.track, 1);
    EXPECT_EQ(item.path, "MUSIC.PT3");
    EXPECT_EQ(item.size, 200u);
    // The title is shown as "author - title", with the trailing padding gone and the author
    // converted from that code page to UTF-8.
    EXPECT_EQ(player->title(0), "Иван - Space Walk");

    // After "FXSM" come the load address bytes, little-endian: 0x34, 0x12 gives 0x1234.
    std::vector<std::uint8_t> fxm = {'F', 'X', 'S', 'M', 0x34, 0x12, 0, 0};
    const auto fx = player->addBytes(fxm, "tune.fxm");
    ASSERT_EQ(fx.index, 1);
    EXPECT_EQ(player->item(1).loadAddress, 0x1234);
    // With no texts in the file, the title is the name without its extension.
    EXPECT_EQ(player->title(1), "tune");

    // An unknown extension is refused with an error, and the count stays at two.
    const auto unknown = player->addBytes({1, 2, 3}, "notes.txt");
    EXPECT_EQ(unknown.index, -1);
    EXPECT_FALSE(unknown.error.empty());
    EXPECT_EQ(player->count(), 2);
}

TEST(PlayList, MidiEntriesShowTheSongsTexts) {
    auto player = memoryPlayer();
    // One track: author (meta 2, Windows-1251) and title (meta 3), then one note.
    const std::string track = std::string("\x00\xFF\x02\x04\xC8\xE2\xE0\xED", 8) +
                              std::string("\x00\xFF\x03\x0A", 4) + "Space Walk" +
                              std::string("\x00\x90\x3C\x64\x60\x80\x3C\x00\x00\xFF\x2F\x00", 12);
    // The header has length 6, format 0, one track and 0x60 ticks per quarter. The track length
    // fits in its last byte because the track is 34 bytes.
    const std::string file = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk", 18) +
                             std::string("\x00\x00\x00", 3) + char(track.size()) + track;
    ASSERT_EQ(
        player->addBytes(std::vector<std::uint8_t>(file.begin(), file.end()), "tune.mid").index, 0);
    EXPECT_EQ(player->title(0), "Иван - Space Walk");

    test::TempDir dir;
    const fs::path path = dir.dir() / "song.mid";
    test::writeFile(path, file);
    // The same bytes read from disk must yield the same title as from memory.
    ASSERT_EQ(player->addFile(path.string()).index, 1);
    EXPECT_EQ(player->title(1), "Иван - Space Walk");
    // Bytes that are no MIDI file keep their file name.
    ASSERT_EQ(player->addBytes({1, 2, 3}, "broken.mid").index, 2);
    EXPECT_EQ(player->title(2), "broken");
}

TEST(PlayList, Titles) {
    TPlayListItem item;
    item.path = "/music/Tune.ZMID";
    item.fileType = 45;
    // The extension is dropped only when it is the type's own; type 45 matches .zmid.
    EXPECT_EQ(itemTitle(item), "Tune");
    item.fileType = 41; // not the type's own extension: the whole name
    EXPECT_EQ(itemTitle(item), "Tune.ZMID");
    item.title = "Title";
    EXPECT_EQ(itemTitle(item), "Title");
    item.author = "Author";
    EXPECT_EQ(itemTitle(item), "Author - Title");
    item.title.clear();
    EXPECT_EQ(itemTitle(item), "Author");
    // An error code overrides author and title and shows the whole file name with the error text
    // in parentheses.
    const std::pair<int, const char*> errors[] = {{1, "Tune.ZMID (File not found)"},
                                                  {2, "Tune.ZMID (Error reading file)"},
                                                  {6, "Tune.ZMID (Bad file structure)"}};
    for (const auto& [code, title] : errors) {
        item.errorCode = code;
        EXPECT_EQ(itemTitle(item), title);
    }
}

TEST(PlayList, AFileThatVanishedShowsFileNotFoundAndPlaysNothing) {
    test::TempDir dir;
    const fs::path file = dir / "gone.wav";
    test::writeFile(file, "RIFF");
    auto device = std::make_unique<MemoryDevice>();
    MemoryDevice& memory = *device;
    PreviewPlayer player(std::move(device));
    // The file exists when added and is removed before play.
    ASSERT_EQ(player.addFile(file.string()).index, 0);
    fs::remove(file);
    // play returns an error, and the device is never opened or written.
    EXPECT_FALSE(player.play(0, true).empty());
    EXPECT_EQ(player.item(0).errorCode, itemerror::kFileNotFound);
    EXPECT_EQ(player.title(0), "gone.wav (File not found)");
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(memory.isOpen());
    EXPECT_EQ(memory.buffersWritten(), 0);
    // A file that is not there is not added at all.
    EXPECT_EQ(player.addFile(file.string()).index, -1);
}

TEST(PlayList, TypesWithoutAPlayerInThisBuildAreRefusedOnTheEntry) {
    // A build whose renderer table lacks a type refuses that type's entries.
    auto player =
        std::make_unique<PreviewPlayer>(std::make_unique<MemoryDevice>(), RendererTable{});
    for (const char* name : {"a.pt3", "b.fxm", "c.mid"}) {
        // The 128 bytes are never parsed, since the type has no renderer.
        const int index = player->addBytes(std::vector<std::uint8_t>(128, 1), name).index;
        ASSERT_GE(index, 0);
        EXPECT_FALSE(player->play(index, false).empty()) << name;
        EXPECT_EQ(player->item(index).errorCode, itemerror::kNotAvailable) << name;
        EXPECT_NE(player->title(index).find("(Not available in this build)"), std::string::npos);
        EXPECT_FALSE(player->playing());
    }
}

// Each content fails its own parser. Each gets kBadStructure and a detail text, and play's message
// carries the title suffix.
TEST(PlayList, ABrokenFileIsABadStructureAndClearEmptiesTheList) {
    auto player = memoryPlayer();
    ASSERT_EQ(player->addBytes({1, 2, 3, 4, 5}, "song.zmid").index, 0);
    ASSERT_EQ(player->addBytes({'R', 'I', 'F', 'F', 0}, "noise.wav").index, 1);
    ASSERT_EQ(player->addBytes(std::vector<std::uint8_t>(128, 1), "a.pt3").index, 2);
    ASSERT_EQ(player->addBytes(std::vector<std::uint8_t>(128, 1), "b.fxm").index, 3);
    for (int i = 0; i < 4; ++i) {
        const std::string error = player->play(i, false);
        EXPECT_NE(error.find("(Bad file structure)"), std::string::npos) << error;
        EXPECT_EQ(player->item(i).errorCode, itemerror::kBadStructure);
        EXPECT_FALSE(player->item(i).errorDetail.empty());
    }
    player->clear();
    EXPECT_EQ(player->count(), 0);
    // Playing an index on the emptied list returns an error.
    EXPECT_FALSE(player->play(0, false).empty());
}

TEST(PlaySetups, FullQualityPhoneFormAndCompiledMelodies) {
    // Types 15, 18, 31 and 41 share two set-ups. Full quality is 44100 Hz, 16-bit stereo, not
    // looping. The phone set-up is 31250 Hz, 8-bit mono, looping, with its own AY clock, frame
    // rate and panning.
    for (const std::uint8_t type : {15, 18, 31, 41}) {
        const PlaySetup full = setupFor(type, true);
        EXPECT_EQ(full.format.sampleRate, 44100);
        EXPECT_EQ(full.format.bits, 16);
        EXPECT_EQ(full.format.channels, 2);
        EXPECT_FALSE(full.loop);
        EXPECT_EQ(full.ayClock, 1773400);
        EXPECT_DOUBLE_EQ(full.ayFrameRate, 50.0);
        const PlaySetup phone = setupFor(type, false);
        EXPECT_EQ(phone.format.sampleRate, 31250);
        EXPECT_EQ(phone.format.bits, 8);
        EXPECT_EQ(phone.format.channels, 1);
        EXPECT_TRUE(phone.loop);
        EXPECT_EQ(phone.ayClock, 1777778);
        EXPECT_DOUBLE_EQ(phone.ayFrameRate, 49.95);
        EXPECT_EQ(phone.ayPanning[0].left, 255);
        EXPECT_EQ(phone.ayPanning[0].right, 13);
        EXPECT_EQ(phone.ayPanning[1].left, 170);
        EXPECT_EQ(phone.ayPanning[2].right, 255);
    }
    for (const bool full : {true, false}) {
        // Type 45 gets the same set-up whichever flag is passed.
        const PlaySetup melody = setupFor(45, full);
        EXPECT_EQ(melody.format.sampleRate, 10416);
        EXPECT_EQ(melody.format.bits, 8);
        EXPECT_EQ(melody.format.channels, 1);
        EXPECT_EQ(melody.bufferCount, 3);
        EXPECT_EQ(melody.bufferMilliseconds, 200);
        EXPECT_TRUE(melody.loop);
    }
}

} // namespace
} // namespace telmira::player
