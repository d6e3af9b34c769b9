// Fuzz entry point for the precompiled filter database. The first byte chooses the form:
//   even: the rest is the plain content after the magic (record count and records); the entry
//         point puts the magic before it, appends the digest, pads and enciphers it as the
//         compiler writes the file, so the records reader is reached past the integrity check;
//   odd:  the rest is read as the file's bytes as they are.
// What the reader accepts must be a usable cache, and it must survive a write and a read back.
#include "compiler/pdb.h"

#include <cstdint>
#include <string_view>

using namespace telmira::compiler;

namespace {

std::vector<std::uint8_t> encipheredFile(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view magic = "PCDB0101";
    std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
    bytes.insert(bytes.end(), data, data + size);
    const auto digest = md5(bytes);
    if (!digest)
        return {};
    bytes.insert(bytes.end(), digest->begin(), digest->end());
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    if (!tripleDesEcb(std::span(bytes).subspan(8), true))
        return {};
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const bool plainForm = (data[0] & 1) == 0;
    std::vector<std::uint8_t> file = plainForm ? encipheredFile(data + 1, size - 1)
                                               : std::vector<std::uint8_t>(data + 1, data + size);
    const auto read = decodeDatabase(std::move(file));
    if (!read.filters)
        return 0;
    if (read.filters->size() > kMaxDatabaseRecords)
        __builtin_trap();
    for (const auto& filter : *read.filters)
        if (filter.taps.empty() || !(filter.sourceRate > 0) || !(filter.targetRate > 0))
            __builtin_trap(); // only usable filters are trusted
    const auto written = encodeDatabase(*read.filters);
    if (!written)
        return 0;
    const auto again = decodeDatabase(*written);
    if (!again.filters || again.filters->size() != read.filters->size())
        __builtin_trap(); // what was accepted is written so that it reads back
    return 0;
}
