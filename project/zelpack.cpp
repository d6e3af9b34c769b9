/*
 * Writes a project's keyboard layouts, preset variables and checksum into a ROM image file.
 * ZelPack loads the image, parses the layouts to learn how many function rows they need, reads the
 * control structure with the project's key, and builds the keyboard tables into a staging object
 * whose style and drive base come from that structure. writeKeyboard then copies the staged tables
 * to the addresses the structure gives, through writeTable, which turns any refused write into
 * report entry 34. Every step returns early on failure, and the image is saved only by the last
 * step, so a failed export leaves the file as it was.
 */
#include "project/zelpack.h"

#include "base/romcontrol.h"
#include "project/layouttables.h"
#include "project/presetvars.h"

#include <QFile>

namespace telmira {

namespace {

// A refused write, such as one whose bytes reach past the end of the image, adds error 34 and
// returns false so the caller can stop at the first failure.
bool writeTable(rom::RomImage& image, std::uint32_t offset, std::span<const std::uint8_t> bytes,
                rom::ExportReport& report) {
    if (image.write(offset, bytes))
        return true;
    report.report(34, "ZELSplitToROM: Неверный размер в структуре ПЗУ");
    return false;
}

// The keyboard tables, the key tables and the calculator rows, in the firmware's order.
bool writeKeyboard(rom::RomImage& image, const rom::RomDescription& rom,
                   const layout::ParsedLayouts& parsed, const layout::KeyboardStaging& staging,
                   unsigned rowsNeeded, rom::ExportReport& report) {
    // Dereferenced without a check: ZelPack reports a missing keyboard record before it calls
    // this.
    const rom::KeyboardTables& k = *rom.keyboard;
    const std::span<const std::uint8_t> functions(staging.functionTable);
    // Only the first rowsNeeded rows of 16 bytes go out (10 rows write 160 bytes), and first()
    // needs the staged table to hold that many. The chain stops at the first failed write, and the
    // offset table is written only for the new-style keyboard.
    if (!writeTable(image, k.functionTable, functions.first(rowsNeeded * 16u), report) ||
        !writeTable(image, k.outputMaskTable, staging.outputMasks, report) ||
        !writeTable(image, k.scanMaskTable, staging.scanMasks, report) ||
        !writeTable(image, k.returnMaskTable, staging.returnMasks, report) ||
        !writeTable(image, k.driveTable, staging.drive, report) ||
        (k.newStyle && !writeTable(image, k.offsetTable, staging.offsets, report)))
        return false;
    const char* const illegalCalc = "ZELSplitToROM:  Illegal Calc_Tab Size, используйте "
                                    "последнюю версию ПЗУ программы Корвел";
    // The key tables' address comes from the calculator record; without that record neither
    // the key tables nor the calculator rows have a place.
    if (!rom.calculator) {
        report.report(341, illegalCalc);
        return false;
    }
    // The key tables are written even when no layout uses the calculator; only the rows below
    // depend on calculatorUsed.
    if (!writeTable(image, rom.calculator->keyTable, staging.keyTables, report))
        return false;
    if (!parsed.calculatorUsed)
        return true;
    const unsigned rowSize = rom.calculator->rowSize;
    // A stride below 12 could not hold the 12-byte row, so it is refused with the same error as a
    // missing calculator record.
    if (rowSize < 12 || rowSize > 255) {
        report.report(341, illegalCalc);
        return false;
    }
    for (unsigned q = 0; q < layout::kLayouts; ++q) {
        if (!parsed.layouts[q].usesCalculator)
            continue;
        // Each using layout contributes bytes 0x60 to 0x6B of its parsed calculator buffer, placed
        // at calculatorTable + rowSize * q; with rowSize 12, layout 2 lands at calculatorTable +
        // 24. Rows of layouts that do not use the calculator keep the image's bytes.
        const auto row = std::span<const std::uint8_t>(parsed.calculator[q]).subspan(0x60, 12);
        if (!writeTable(image, rom.calculator->calculatorTable + rowSize * q, row, report))
            return false;
    }
    return true;
}

} // namespace

ZelPackResult ZelPack(const SettingsFile& project, const QString& projectFileName,
                      const PhoneDescription& description, const QString& romPath,
                      rom::ExportReport& report, const QString& outputPath) {
    // Cleared first so failed() and the lines describe this export alone; entry 0 then names the
    // project and the image file.
    report.clear();
    ZelPackResult result;
    report.report(0, (QStringLiteral("Проект \"") + projectFileName +
                      QStringLiteral("\"\r\n  файл ПЗУ \"") + romPath + QStringLiteral("\""))
                         .toStdString());
    // encodeName gives the local 8-bit form of the name, which std::filesystem takes on this path.
    const std::filesystem::path path(QFile::encodeName(romPath).toStdString());
    std::optional<rom::LoadedRom> loaded = rom::readRomImage(path, report);
    if (!loaded)
        return result;

    layout::ParsedLayouts parsed;
    if (!layout::ParseLayouts(project, description.Keys(), description.Lines(), parsed, report))
        return result;
    // Needed before the structure is read, because the reader refuses a function table with fewer
    // rows than this.
    const unsigned rowsNeeded = layout::RowsNeeded(parsed);

    // An empty or malformed key text is not a project key, so the reader falls back to the
    // built-in data key.
    const QString key = project.ReadString(QStringLiteral("Project"), QStringLiteral("Key"), {});
    const auto rom = rom::readControlStructure(loaded->image, loaded->structureOffset,
                                               key.toStdString(), rowsNeeded, report);
    if (!rom)
        return result;
    if (!rom->keyboard) {
        report.report(38, "ZELSplitToROM: В структуре ПЗУ нет таблиц клавиатуры");
        return result;
    }
    // Set as soon as the structure is read, so the result carries the capacity even when a later
    // step fails.
    result.melodyCapacity = rom->melodyCapacity();

    layout::KeyboardStaging staging(rom->keyboard->newStyle, rom->keyboard->driveBase);
    if (!layout::BuildTables(parsed, staging, report))
        return result;

    rom::RomImage& image = loaded->image;
    if (!writeKeyboard(image, *rom, parsed, staging, rowsNeeded, report))
        return result;
    if (!presets::WritePresetVariables(project.ReadSection(QStringLiteral("DefaultValues")),
                                       description.Variables(), image, *rom, report))
        return result;
    // The checksum comes last so that it covers every table and preset written above; a placement
    // whose end() is empty stores nothing.
    if (rom->checksum) {
        if (const auto end = rom->checksum->end(); end && !rom::storeChecksum(image, *end)) {
            report.report(34, "ZELSplitToROM: Неверный размер в структуре ПЗУ");
            return result;
        }
    }
    // Without an output path the source image file is overwritten.
    const std::filesystem::path output =
        outputPath.isEmpty() ? path
                             : std::filesystem::path(QFile::encodeName(outputPath).toStdString());
    // ok is true only when the final write succeeds; every early return leaves it false.
    result.ok = rom::writeRomImage(output, image, report);
    return result;
}

} // namespace telmira
