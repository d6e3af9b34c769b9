// Fuzz entry point of the AY converter's text output (out.m) as midi2zavra reads it after a PT3
// conversion. The first two bytes are the module's size (little-endian), the rest is the text.
// What the reader accepts must fit the song buffer (twice the module), and every relocated word
// must lie inside the song's data.
#include "compiler/ayimport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace telmira::compiler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t moduleSize = std::size_t(data[0]) | std::size_t(data[1]) << 8;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto song = decodePt3Output(text, moduleSize);
    if (!song)
        return 0;
    if (song->data.size() > 2 * moduleSize)
        std::abort();
    for (const std::uint32_t at : song->relocations)
        if (std::size_t(at) + 2 > song->data.size())
            std::abort();
    return 0;
}
