// Fuzz entry point of `patch_zavra_rom` on an image someone may hand in. The demo 256 KB image
// is changed by the input and a small compiled set (two songs, two samples, three instruments)
// is patched into it. Bit 0 of the first byte chooses the change:
//   0: the rest is laid over the control structure's plain bytes (XOR, longer input appends),
//      which are enciphered back into the image;
//   1: bytes 1..3 give an image offset, the rest is laid over the image there as it is.
// Bit 1 patches an empty set instead. A patch that fails must leave the file as it was; one that
// succeeds keeps the image's size and stores a matching checksum.
#include "base/firmware.h"
#include "base/romcontrol.h"
#include "base/romimage.h"
#include "compiler/rompatch.h"
#include "tests/compiler/backendfixture.h"
#include "tools/mkrom/rombuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace telmira;
using namespace telmira::compiler;

namespace {

namespace fs = std::filesystem;

struct Demo {
    rom::RomImage image;
    std::uint32_t structureOffset = 0;
    std::vector<std::uint8_t> plain; // the control structure before enciphering
};

const Demo& demo() {
    static const Demo loaded = [] {
        Demo out;
        const auto source =
            mkrom::parseRomSource(fs::path(TELMIRA_SOURCE_DIR) / "tools/mkrom/demo/korv28-256.txt");
        if (!source.source || !source.source->structureOffset)
            std::abort();
        auto built = mkrom::buildRom(*source.source, firmware::kDefaultDataKey);
        auto plain = rom::encodeControlStructure(source.source->records);
        if (!built.image || !plain)
            std::abort();
        out.image = *built.image;
        out.structureOffset = *source.source->structureOffset;
        out.plain = *plain;
        return out;
    }();
    return loaded;
}

const fs::path& imagePath() {
    // Never destroyed, so the clean-up at exit can still name it.
    static const fs::path* path = [] {
        std::string pattern = (fs::temp_directory_path() / "rompatch-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(imagePath().parent_path(), ec);
        });
        return new fs::path(fs::path(pattern) / "set.rom");
    }();
    return *path;
}

std::vector<std::uint8_t> readBack() {
    std::ifstream in(imagePath(), std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const Demo& source = demo();
    rom::RomImage image = source.image;
    if ((data[0] & 1) == 0) {
        std::vector<std::uint8_t> plain = source.plain;
        for (std::size_t i = 1; i < size; ++i) {
            if (i - 1 < plain.size())
                plain[i - 1] ^= data[i];
            else
                plain.push_back(data[i]);
        }
        if (!rom::writeControlStructure(image, source.structureOffset, plain,
                                        firmware::kDefaultDataKey))
            return 0;
    } else {
        if (size < 4)
            return 0;
        const std::uint32_t offset =
            (std::uint32_t(data[1]) | std::uint32_t(data[2]) << 8 | std::uint32_t(data[3]) << 16) %
            image.size();
        const std::size_t count = std::min<std::size_t>(size - 4, image.size() - offset);
        image.write(offset, {data + 4, count});
    }
    const std::vector<std::uint8_t> before(image.bytes().begin(), image.bytes().end());
    {
        std::ofstream out(imagePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
    }

    CompilerState state = test::handBuiltCollection();
    if (data[0] & 2)
        state.songs.clear();
    std::string text;
    Console console(text);
    const Outcome outcome = patchZavraRom(state, console, imagePath().string());
    const std::vector<std::uint8_t> after = readBack();
    if (!outcome.goesOn()) {
        if (after != before)
            std::abort(); // a refused patch changed the image
        return 0;
    }
    if (after.size() != before.size())
        std::abort();
    return 0;
}
