// melodyrender FILE -o OUT.wav [--phone] [--seconds N]
// melodyrender --measure FILE.zmid
// melodyrender --info FILE
// melodyrender --ay-registers FILE [--frames N]
// MIDI files (.mid, .midi, .kar; "FILE:N" for song N of a multi-song file) render through the
// embedded synthesizer; --info adds their texts and channels.
#include "player/aymodule.h"
#include "player/filetypes.h"
#include "player/melodysynth.h"
#include "player/memorydevice.h"
#include "player/midifile.h"
#include "player/previewplayer.h"
#include "player/renderertable.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace telmira::player;

// Printed to standard error when the arguments fit none of the forms.
constexpr char kUsage[] = "usage: melodyrender FILE -o OUT.wav [--phone] [--seconds N]\n"
                          "       melodyrender --measure FILE.zmid\n"
                          "       melodyrender --info FILE\n"
                          "       melodyrender --ay-registers FILE [--frames N]\n";
// Without --seconds a looping set-up plays the song once; a song whose length is unknown stops
// after this many seconds.
constexpr double kDefaultSeconds = 60.0;

// Returns 1 so that callers can write `return fail(...)` and hand it on as the exit code.
int fail(const std::string& message) {
    std::fprintf(stderr, "melodyrender: %s\n", message.c_str());
    return 1;
}

// Names a file type for the "not available in this build" message; any other type shows as its
// number, for example "files of type 7".
std::string typeName(std::uint8_t type) {
    switch (type) {
    case filetype::kPt3:
        return "PT3 modules";
    case filetype::kFxm:
        return "FXM modules";
    case filetype::kMidi:
        return "MIDI files";
    default:
        return "files of type " + std::to_string(type);
    }
}

// Gives nullopt when the file cannot be opened or the read fails; an empty file gives an empty
// vector, not nullopt.
std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // istreambuf_iterator reads every byte unformatted, whitespace included.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// The file as a play-list entry, or the reason it is none.
std::optional<TPlayListItem> entryOf(PreviewPlayer& player, const std::string& path,
                                     std::string& error) {
    // A negative index means the player refused the file, and its error text becomes the message.
    const auto added = player.addFile(path);
    if (added.index < 0) {
        error = added.error;
        return std::nullopt;
    }
    return player.item(added.index);
}

// The analysis of a MIDI file: its texts and, per used channel, whether it is a drum channel and
// the instruments it plays with their loudest level.
int midiInfo(const std::string& path, const TPlayListItem& item, double seconds) {
    // Reads item.path as stored by the player, while messages keep the argument as given;
    // item.track picks the song passed to loadMidi.
    auto bytes = readWhole(item.path);
    if (!bytes)
        return fail(path + ": Error reading file");
    std::string error;
    const auto song = loadMidi(std::move(*bytes), item.track, &error);
    if (!song)
        return fail(path + ": " + error);
    const MidiTexts texts = midiTexts(*song);
    // A copy carrying the file's own title and author; an empty title falls back to itemTitle.
    TPlayListItem named = item;
    named.title = texts.title;
    named.author = texts.author;
    std::printf("type: %u\ntitle: %s\nauthor: %s\nduration: %.3f\n", item.fileType,
                (named.title.empty() ? itemTitle(named) : named.title).c_str(),
                named.author.c_str(), seconds);
    std::printf("format: %d\ntracks: %d\n", song->format, song->trackCount);
    for (const std::string& line : texts.texts)
        std::printf("text: %s\n", line.c_str());
    // All 16 channels are scanned and printed numbered from 1; unused ones are skipped.
    for (int c = 0; c < 16; ++c) {
        const Channel_State_T& channel = song->channels[static_cast<std::size_t>(c)];
        if (!channel.used)
            continue;
        std::string instruments;
        for (const MidiInstrument& i : channel.instruments)
            instruments += (instruments.empty() ? "" : ", ") + std::to_string(i.value) +
                           " (level " + std::to_string(i.level) + ")";
        std::printf("channel %d: drum %s; instruments %s\n", c + 1, channel.drum ? "yes" : "no",
                    instruments.c_str());
    }
    return 0;
}

int info(const std::string& path) {
    PreviewPlayer player(std::make_unique<MemoryDevice>());
    std::string error;
    const auto item = entryOf(player, path, error);
    if (!item)
        return fail(error);
    // Stays 0 when the type has no renderer or the renderer has no duration function.
    double seconds = 0;
    if (const RendererEntry* entry = player.renderers().find(item->fileType);
        entry && entry->duration) {
        const auto bytes = readWhole(item->path);
        if (!bytes)
            return fail(path + ": Error reading file");
        // Uses the same set-up as a render without --phone, which passes !phone, that is true.
        const PlaySetup setup = setupFor(item->fileType, true);
        seconds = entry->duration(RenderRequest{*item, *bytes, setup}, &error);
        // A negative duration signals failure, with the reason in error.
        if (seconds < 0)
            return fail(path + ": " + error);
    }
    // MIDI files print the same four lines in midiInfo, followed by their texts and channels.
    if (item->fileType == filetype::kMidi)
        return midiInfo(path, *item, seconds);
    std::printf("type: %u\ntitle: %s\nauthor: %s\nduration: %.3f\n", item->fileType,
                (item->title.empty() ? itemTitle(*item) : item->title).c_str(),
                item->author.c_str(), seconds);
    return 0;
}

int measure(const std::string& path) {
    // The type is judged from the path before anything is read.
    if (fileTypeOf(path) != filetype::kMelody)
        return fail(path + ": only compiled melodies (.zmid) are measured");
    const auto bytes = readWhole(path);
    if (!bytes)
        return fail(path + ": File not found");
    std::string error;
    // A negative factor means failure; otherwise the factor alone is printed.
    const int factor = MeasureAutoVolume(*bytes, &error);
    if (factor < 0)
        return fail(path + ": " + error);
    std::printf("%d\n", factor);
    return 0;
}

// The chip registers the playing routine writes, frame by frame.
int ayRegisters(const std::string& path, long frames) {
    // frames is -1 when main got no --frames.
    const std::uint8_t type = fileTypeOf(path);
    if (type != filetype::kPt3 && type != filetype::kFxm)
        return fail(path + ": only PT3 and FXM modules drive the AY chip");
    const auto bytes = readWhole(path);
    if (!bytes)
        return fail(path + ": File not found");
    const AyRegisterDump dump = ayRegisterDump(*bytes, type, frames);
    if (!dump.ok)
        return fail(path + ": Bad file structure: " + dump.error);
    for (const std::string& line : dump.lines)
        std::printf("%s\n", line.c_str());
    return 0;
}

// The file becomes a play-list entry, then a renderer from its type's table entry. Its length is
// settled next, and the sound is rendered in blocks into a WAV file in the set-up's format.
int render(const std::string& path, const std::string& out, bool phone,
           std::optional<double> seconds) {
    PreviewPlayer player(std::make_unique<MemoryDevice>());
    std::string error;
    const auto item = entryOf(player, path, error);
    if (!item)
        return fail(error);
    const RendererEntry* entry = player.renderers().find(item->fileType);
    if (!entry)
        return fail(path + ": " + typeName(item->fileType) + " are not available in this build");
    const auto bytes = readWhole(item->path);
    if (!bytes)
        return fail(path + ": Error reading file");
    // --phone turns off the argument that info always passes as true.
    const PlaySetup setup = setupFor(item->fileType, !phone);
    const RenderRequest request{*item, *bytes, setup};
    auto renderer = entry->create(request, &error);
    if (!renderer)
        return fail(path + ": Bad file structure: " + error);
    // Only when no --seconds was given, the set-up does not loop and the file is MIDI. For
    // example, a 90.5 s song renders 93.5 s; if the duration fails, the default below applies.
    if (!seconds && !setup.loop && item->fileType == filetype::kMidi && entry->duration) {
        // a MIDI song ends by itself: its whole length and the time its last notes die away
        const double once = entry->duration(request, &error);
        if (once >= 0)
            seconds = once + 3.0;
    }
    // The fallback is 60 s. A looping set-up with a positive duration plays one pass instead, and
    // a duration of 0 or a failure keeps 60.
    if (!seconds) {
        seconds = kDefaultSeconds;
        if (setup.loop && entry->duration) {
            const double once = entry->duration(request, &error);
            if (once > 0)
                seconds = once;
        }
    }
    const OutputFormat& format = setup.format;
    // For example, 2 channels of 16 bits give 4 bytes a frame.
    const std::size_t frameBytes = static_cast<std::size_t>(format.channels * format.bits / 8);
    // For example, 93.5 s at 44100 Hz rounds to 4123350 frames.
    const auto frames = static_cast<std::size_t>(std::llround(*seconds * format.sampleRate));

    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    // 8-bit output is written as unsigned PCM, everything else as 16-bit PCM.
    info.format = SF_FORMAT_WAV | (format.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(out.c_str(), SFM_WRITE, &info);
    // With a null handle, libsndfile reports the error of the failed sf_open.
    if (!file)
        return fail(out + ": " + sf_strerror(nullptr));
    // The buffer holds 4096 frames; each call asks for at most that many bytes, or for what is
    // left.
    std::vector<std::uint8_t> buffer(4096 * frameBytes);
    std::size_t left = frames * frameBytes;
    bool ok = true;
    while (left > 0 && ok) {
        const std::size_t n = renderer->Render(buffer.data(), std::min(left, buffer.size()));
        // A renderer that returns nothing ends the loop early, so the file can be shorter than
        // requested.
        if (n == 0)
            break;
        // The bytes are written as they are; a short write stops the loop.
        ok = sf_write_raw(file, buffer.data(), static_cast<sf_count_t>(n)) ==
             static_cast<sf_count_t>(n);
        left -= n;
    }
    // The file is closed before a write failure is reported, and the partial file is left in
    // place.
    sf_close(file);
    if (!ok)
        return fail(out + ": cannot write the sound file");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The arguments without the program name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--measure")
        return measure(args[1]);
    if (args.size() == 2 && args[0] == "--info")
        return info(args[1]);
    // Only the two- and four-argument forms are accepted; with four, the third must be --frames.
    if ((args.size() == 2 || args.size() == 4) && args[0] == "--ay-registers") {
        long frames = -1;
        if (args.size() == 4) {
            char* end = nullptr;
            frames = std::strtol(args[3].c_str(), &end, 10);
            // end must reach the end of the text, so "12x" is rejected, as are negative counts and
            // counts above 10000000.
            if (args[2] != "--frames" || args[3].empty() || *end != '\0' || frames < 0 ||
                frames > 10'000'000)
                return fail("--frames needs a number of frames from 0 to 10000000");
        }
        return ayRegisters(args[1], frames);
    }
    std::string in, out;
    bool phone = false;
    std::optional<double> seconds;
    // -o and --seconds take the next argument only if one remains; otherwise they fall to the last
    // branch and print usage. The first argument not starting with "-" is the input, and a second
    // one is a usage error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" && i + 1 < args.size()) {
            out = args[++i];
        } else if (a == "--phone") {
            phone = true;
        } else if (a == "--seconds" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // isfinite rejects "inf" and "nan"; the accepted range is 0 to 86400 seconds.
            if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 ||
                value > 24 * 3600)
                return fail("--seconds needs a number of seconds from 0 to 86400, not \"" + text +
                            "\"");
            seconds = value;
        } else if (in.empty() && !a.empty() && a[0] != '-') {
            in = a;
        } else {
            std::fputs(kUsage, stderr);
            return 1;
        }
    }
    // Both an input and -o are required.
    if (in.empty() || out.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    return render(in, out, phone, seconds);
}
