/*
 * Keeps the play list and plays one entry at a time. addFile and addBytes fill an entry's type,
 * size, author and title from a little of its bytes. play() reads the bytes whole, asks the
 * renderer table for a renderer of the entry's type and starts the wave-out engine on it. play()
 * first stops the engine and drops the previous renderer, so at most one renderer exists and
 * current_ names its entry. A fault of the entry is stored on the entry, so its title then shows
 * the error.
 */
#include "player/previewplayer.h"

#include "base/cp1251.h"
#include "player/alsadevice.h"
#include "player/filetypes.h"
#include "player/midifile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace telmira::player {

namespace {

// PT3 author and title and the FXM load address lie within this many leading bytes, so addFile
// reads no further for those types.
constexpr std::size_t kModuleHeadBytes = 64 * 1024;
// Entries are read whole into memory; a file beyond this is no melody and is not read.
constexpr std::uintmax_t kLargestFile = 512ull * 1024 * 1024;

// A fixed text field of a module, trimmed of blanks and NULs.
std::string textField(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    // A field cut short by the end of the bytes gives an empty text, not a partial one.
    if (bytes.size() < at + size)
        return {};
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    const auto blank = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    return cp1251ToUtf8(text.substr(first));
}

// Author, title and load address from the first bytes of a PT3 or FXM module.
void readModuleHead(TPlayListItem& item, const std::vector<std::uint8_t>& head) {
    if (item.fileType == filetype::kPt3) {
        item.title = textField(head, 30, 32);
        item.author = textField(head, 66, 32);
    } else if (item.fileType == filetype::kFxm && head.size() >= 6) {
        // Little-endian: bytes 0x00 and 0x80 at offsets 4 and 5 give 0x8000.
        item.loadAddress = static_cast<std::uint16_t>(head[4] | (head[5] << 8));
    }
}

// Author, title and text lines of a MIDI file's song for the play list; an unreadable file
// keeps its file name (playing it reports why).
void readMidiTexts(TPlayListItem& item, std::vector<std::uint8_t> bytes) {
    if (item.fileType != filetype::kMidi)
        return;
    std::string error;
    // With no track given (-1), song 0 is read.
    const auto song = loadMidi(std::move(bytes), std::max(item.track, 0), &error);
    if (!song)
        return;
    MidiTexts texts = midiTexts(*song);
    item.author = std::move(texts.author);
    item.title = std::move(texts.title);
    item.texts = std::move(texts.texts);
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult readBytes(const std::string& path, std::vector<std::uint8_t>& bytes,
                     std::size_t limit = SIZE_MAX) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return ReadResult::Missing;
    // Only whole-file reads are limited by size. A failing file_size returns the largest value, so
    // it also counts as failed.
    if (limit == SIZE_MAX && std::filesystem::file_size(path, ec) > kLargestFile)
        return ReadResult::Failed;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ReadResult::Failed;
    bytes.clear();
    char chunk[65536];
    // Reads 64 KB chunks up to the limit. The final short read still appends its gcount() bytes,
    // and only bad(), not end of file, is a failure.
    while (bytes.size() < limit && in) {
        in.read(chunk, static_cast<std::streamsize>(
                           std::min<std::size_t>(sizeof chunk, limit - bytes.size())));
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    if (in.bad())
        return ReadResult::Failed;
    return ReadResult::Ok;
}

} // namespace

PreviewPlayer::PreviewPlayer(std::unique_ptr<OutputDevice> device, RendererTable renderers)
    : device_(device ? std::move(device) : std::make_unique<AlsaDevice>()),
      renderers_(std::move(renderers)), engine_(*device_) {}

PreviewPlayer::~PreviewPlayer() {
    stop();
}

PreviewPlayer::Added PreviewPlayer::addBytes(std::vector<std::uint8_t> bytes,
                                             const std::string& nominalName) {
    const SubItemName name = splitSubItem(nominalName);
    TPlayListItem item;
    item.fileType = fileTypeOf(name.path);
    if (item.fileType == filetype::kNone)
        return {-1, "\"" + name.path + "\" is not a file type the player knows"};
    item.path = name.path;
    item.track = name.index;
    item.fromMemory = true;
    item.size = static_cast<std::uint32_t>(bytes.size());
    // Each reader acts only on its own types. readMidiTexts takes a copy, so the bytes can still
    // be moved into the entry below.
    readModuleHead(item, bytes);
    readMidiTexts(item, bytes);
    item.bytes = std::move(bytes);
    items_.push_back(std::move(item));
    return {count() - 1, {}};
}

PreviewPlayer::Added PreviewPlayer::addFile(const std::string& fileName) {
    const SubItemName name = splitSubItem(fileName);
    TPlayListItem item;
    item.fileType = fileTypeOf(name.path);
    if (item.fileType == filetype::kNone)
        return {-1, "\"" + name.path + "\" is not a file type the player knows"};
    item.path = name.path;
    item.track = name.index;
    std::error_code ec;
    const auto size = std::filesystem::file_size(name.path, ec);
    // A path that is missing, or not a regular file, is rejected before anything is read, and no
    // entry is added.
    if (ec || !std::filesystem::is_regular_file(name.path, ec))
        return {-1, name.path + ": " + itemErrorText(itemerror::kFileNotFound)};
    item.size = static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, UINT32_MAX));
    if (item.fileType == filetype::kPt3 || item.fileType == filetype::kFxm) {
        std::vector<std::uint8_t> head;
        if (readBytes(name.path, head, kModuleHeadBytes) != ReadResult::Ok)
            return {-1, name.path + ": " + itemErrorText(itemerror::kReadError)};
        readModuleHead(item, head);
    }
    if (item.fileType == filetype::kMidi) {
        std::vector<std::uint8_t> bytes;
        // An unreadable MIDI file is still added under its file name; play() then reports the read
        // error.
        if (readBytes(name.path, bytes) == ReadResult::Ok)
            readMidiTexts(item, std::move(bytes));
    }
    items_.push_back(std::move(item));
    return {count() - 1, {}};
}

std::string PreviewPlayer::play(int index, bool fullQuality) {
    stop();
    renderer_.reset();
    // current_ stays -1 on every early return, so a failed play marks nothing as playing.
    current_ = -1;
    if (index < 0 || index >= count())
        return "the play list has no entry " + std::to_string(index);
    TPlayListItem& item = items_[static_cast<std::size_t>(index)];
    item.errorCode = itemerror::kNone;
    item.errorDetail.clear();
    // Stores the code on the entry and returns its new title, which holds the error text, with the
    // detail appended when there is one.
    const auto failWith = [&item](int code, std::string detail) {
        item.errorCode = code;
        item.errorDetail = std::move(detail);
        return itemTitle(item) + (item.errorDetail.empty() ? "" : ": " + item.errorDetail);
    };

    std::vector<std::uint8_t> fileBytes;
    if (!item.fromMemory) {
        switch (readBytes(item.path, fileBytes)) {
        case ReadResult::Missing:
            return failWith(itemerror::kFileNotFound, {});
        case ReadResult::Failed:
            return failWith(itemerror::kReadError, {});
        case ReadResult::Ok:
            break;
        }
    }
    // Files are read again on every play; entries from memory use their stored bytes.
    const std::vector<std::uint8_t>& bytes = item.fromMemory ? item.bytes : fileBytes;
    const RendererEntry* entry = renderers_.find(item.fileType);
    if (!entry)
        return failWith(itemerror::kNotAvailable, {});

    setup_ = setupFor(item.fileType, fullQuality);
    const RenderRequest request{item, bytes, setup_};
    std::string error;
    renderer_ = entry->create(request, &error);
    if (!renderer_)
        return failWith(itemerror::kBadStructure, error);
    // The duration is computed once and kept. A result of 0 or less leaves it 0, so the next play
    // tries again.
    if (item.duration == 0 && entry->duration) {
        std::string ignored; // a song that cannot be timed still plays
        const double seconds = entry->duration(request, &ignored);
        if (seconds > 0)
            item.duration = seconds;
    }
    engine_.setFormat(setup_.format);
    engine_.setBuffers(setup_.bufferCount, setup_.bufferMilliseconds);
    // A device error is not stored on the entry, which is not at fault. The renderer is dropped so
    // renderer() returns null.
    if (std::string deviceError = engine_.start(*renderer_); !deviceError.empty()) {
        renderer_.reset();
        return deviceError;
    }
    current_ = index;
    return {};
}

void PreviewPlayer::stop() {
    engine_.stop();
}

void PreviewPlayer::clear() {
    stop();
    renderer_.reset();
    current_ = -1;
    items_.clear();
}

} // namespace telmira::player
