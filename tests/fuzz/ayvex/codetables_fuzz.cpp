// Fuzz entry point of the PT3 coder's code tables (pdata0.bin..pdata3.bin). The first byte
// chooses which of the four tables the next 1280 bytes replace (the others are the shipped
// ones); whatever follows is a PT3 module (the seed module when nothing follows). A table the
// reader accepts must write back to the same bytes; the module is then coded with the tables,
// and a conversion that succeeds must have coded every symbol it asked for.
#include "ayvex/codetables.h"
#include "ayvex/pt3.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const ayvex::CodeTables& shippedTables() {
    static const ayvex::CodeTables tables = [] {
        ayvex::CodeTables loaded;
        std::string error;
        if (!ayvex::loadCodeTables(AYVEX_TABLE_DIR, loaded, error))
            std::abort();
        return loaded;
    }();
    return tables;
}

const std::vector<std::uint8_t>& seedModule() {
    static const std::vector<std::uint8_t> module =
        readFile(std::string(TELMIRA_SOURCE_DIR) + "/tests/fuzz/ayvex/corpus/ayvex_pt3/basic.pt3");
    return module;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t index = data[0] % ayvex::kTableCount;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::span<const std::uint8_t> tableBytes =
        rest.first(std::min(rest.size(), ayvex::kCodeTableFileSize));

    ayvex::CodeTables tables = shippedTables();
    std::string error;
    if (!ayvex::parseCodeTable(tableBytes, tables[index], error)) {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    const std::vector<std::uint8_t> written = ayvex::serializeCodeTable(tables[index]);
    if (!std::equal(written.begin(), written.end(), tableBytes.begin(), tableBytes.end()))
        std::abort();

    const std::span<const std::uint8_t> module = rest.size() > ayvex::kCodeTableFileSize
                                                     ? rest.subspan(ayvex::kCodeTableFileSize)
                                                     : std::span<const std::uint8_t>(seedModule());
    const ayvex::Pt3Conversion result = ayvex::convertPt3(module, tables);
    if (result.status == ayvex::kPt3Written && result.lines.empty())
        std::abort();
    return 0;
}
