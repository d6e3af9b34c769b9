#pragma once

#include "tools/mkrom/rombuilder.h"

#include "base/firmware.h"

#include <gtest/gtest.h>

#include <string>

// The demo firmware sources and images the build makes, for the ROM tests.
namespace telmira::test {

inline const char* const kDemoImages[] = {"korv28-256", "korv28-512", "korv28v-256", "korv28v-512"};

inline std::filesystem::path demoSourcePath(const std::string& name) {
    return std::filesystem::path(TELMIRA_SOURCE_DIR) / "tools/mkrom/demo" / (name + ".txt");
}

inline std::filesystem::path demoImagePath(const std::string& name) {
    return std::filesystem::path(TELMIRA_WORK_DIR) / "RomData" / (name + ".rom");
}

inline mkrom::RomSource demoSource(const std::string& name) {
    auto parsed = mkrom::parseRomSource(demoSourcePath(name));
    EXPECT_TRUE(parsed.source) << parsed.error;
    return parsed.source.value_or(mkrom::RomSource{});
}

inline rom::RomImage buildDemo(const mkrom::RomSource& source,
                               const XteaKey& key = firmware::kDefaultDataKey) {
    auto built = mkrom::buildRom(source, key);
    EXPECT_TRUE(built.image) << built.error;
    return built.image.value_or(rom::RomImage{});
}

// The demo source with its keyboard tables moved into the image's last bank (bank 3 of a
// 256 KB image, bank 7 of a 512 KB one), 0x2000 above where they lie in bank 1; the top bank's
// melody area starts at 0xB000 to make room for them.
inline mkrom::RomSource withKeyboardInTopBank(mkrom::RomSource source) {
    const unsigned top = source.sizeKb / 64 - 1;
    for (rom::ControlRecord& record : source.records) {
        if (auto* k = std::get_if<rom::KeyboardRecord>(&record)) {
            k->bankField = static_cast<std::uint8_t>((k->bankField & 8) | top);
            for (std::uint16_t* address :
                 {&k->functionTable, &k->returnMaskTable, &k->offsetTable, &k->driveTable,
                  &k->scanMaskAddress, &k->outputMaskTable})
                if (*address)
                    *address = static_cast<std::uint16_t>(*address + 0x2000);
        } else if (auto* m = std::get_if<rom::MelodyAreasRecord>(&record)) {
            m->areas[top].start = 0xB000;
        }
    }
    return source;
}

} // namespace telmira::test
