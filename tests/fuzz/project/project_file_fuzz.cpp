// Fuzz entry point: a project file as someone may send it, through what opening and exporting it
// reads: the conversion of an old project and the upgrade of its defaults against the demo
// description, the layout parser, the SetData text form of the melody set archive, the preset
// variables (joined with the description, digit strings split) and their writing into the demo
// image.
#include "base/cp1251.h"
#include "base/firmware.h"
#include "base/romcontrol.h"
#include "project/descriptions.h"
#include "project/layouttables.h"
#include "project/presetvars.h"
#include "project/projectfile.h"
#include "project/setarchive.h"
#include "tools/mkrom/rombuilder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

using namespace telmira;

namespace {

// Reads a whole file under the source tree in binary; a missing file yields an empty string, since
// the failed stream gives an empty iterator range.
std::string readSourceFile(const char* relative) {
    std::ifstream in(std::string(TELMIRA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const PhoneDescription& description() {
    // Loaded once per process and shared by every run: the UTF-8 description text is converted to
    // Windows-1251 before it is parsed and adopted.
    static const PhoneDescription loaded = [] {
        const std::string text = utf8ToCp1251(readSourceFile("data/firmware/korv28v.def.txt"));
        PhoneDescription d;
        d.Adopt(TMyMemIniFile::fromBytes(QByteArray(text.data(), qsizetype(text.size()))),
                QStringLiteral("korv28v.def"), QStringLiteral("korv28v"));
        return d;
    }();
    return loaded;
}

struct Image {
    rom::RomImage image;
    std::optional<rom::RomDescription> rom;
};

const Image& demoImage() {
    // Built once from the demo ROM source with the default data key; if parsing, building or
    // reading the control structure fails, rom stays empty and the preset writing below is skipped
    // on every run.
    static const Image loaded = [] {
        Image out;
        const auto source = mkrom::parseRomSource(std::filesystem::path(TELMIRA_SOURCE_DIR) /
                                                  "tools/mkrom/demo/korv28v-256.txt");
        if (!source.source)
            return out;
        auto built = mkrom::buildRom(*source.source, firmware::kDefaultDataKey);
        if (!built.image)
            return out;
        out.image = *built.image;
        const auto offset = rom::controlStructureOffset(out.image);
        // With no control-structure offset found, the read starts at offset 0.
        auto read =
            rom::readControlStructure(out.image, offset.value_or(0), firmware::kDefaultDataKey, 15);
        if (read.description)
            out.rom = *read.description;
        return out;
    }();
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PhoneDescription& phone = description();
    const auto project = TMyMemIniFile::fromBytes(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // Runs first and changes the project in place, so every reader below sees the converted,
    // upgraded sections.
    ConvertAndUpgrade(*project, phone);

    rom::ExportReport report;
    layout::ParsedLayouts parsed;
    // Tables are built only from layouts that parsed; the same report gathers problems from both
    // steps.
    if (layout::ParseLayouts(*project, phone.Keys(), phone.Lines(), parsed, report)) {
        layout::KeyboardStaging staging(true, 0x40);
        layout::BuildTables(parsed, staging, report);
    }

    DecodeSetData(project->ReadSection(QStringLiteral("SetData")));

    const QStringList defaults = project->ReadSection(QStringLiteral("DefaultValues"));
    for (const QString& line : defaults) {
        // Each default line is joined with the description's variables, its digit string is split,
        // and every digit is coded; the results are discarded, so only the parsing runs.
        const presets::PresetVariable variable = presets::JoinVariable(line, phone.Variables());
        const presets::DigitString digits = presets::SplitDigitString(variable.rawValue);
        for (const QChar c : digits.digits)
            presets::DigitCode(c);
    }
    const Image& demo = demoImage();
    // Written only when the demo image gave a control description.
    if (demo.rom) {
        rom::RomImage image = demo.image;
        rom::ExportReport written;
        presets::WritePresetVariables(defaults, phone.Variables(), image, *demo.rom, written);
    }
    return 0;
}
