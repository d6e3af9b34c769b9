// Fuzz entry point of the AY module players: module info and duration, the register dump and a
// few buffers of sound in the phone set-up. The first byte picks the type (even: PT3, odd: FXM).
#include "player/aymodule.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace telmira::player;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int type = (data[0] & 1) ? kFileTypeFxm : kFileTypePt3;
    const std::vector<std::uint8_t> module(data + 1, data + size);
    AyModuleInfo info;
    readAyModuleInfo(module, type, info, nullptr);
    ayRegisterDump(module, type, 500);
    if (auto r = makeAyRenderer(module, type, ayPhoneSetup(), nullptr)) {
        std::vector<std::uint8_t> buffer(4096);
        for (int i = 0; i < 4; ++i)
            r->Render(buffer.data(), buffer.size());
    }
    return 0;
}
