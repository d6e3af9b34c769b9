// Preset variables edited on the page machine, saved with the demo project and exported by
// zel -zelpack: the image's defaults tables hold the new values.
#include "base/rompresets.h"
#include "project/descriptions.h"
#include "project/varlistmodel.h"
#include "tests/common/testpaths.h"
#include "tests/common/zelprocess.h"
#include "tests/project/exportfixtures.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::test;
namespace fs = std::filesystem;

namespace {

// Returns the defaults-table value stored for an address in the exported image, or -1 when the
// lookup finds no entry, so a missing entry never passes as zero.
int exportedValue(const rom::RomImage& image, const rom::RomDescription& rom,
                  std::uint32_t address) {
    const rom::DefaultsLookup lookup = rom::lookupDefaultsEntry(image, rom, address);
    return lookup.entry ? lookup.entry->value : -1;
}

} // namespace

TEST(PresetExport, EditedVariablesReachTheImage) {
    WorkCopy work;
    const QString workDir = QString::fromStdString(work.dir().string()) + QLatin1Char('/');
    const QString projectPath = QString::fromStdString((work / "Projects/demo.zel").string());

    TMyMemIniFile project(projectPath);
    PhoneDescription description;
    description.LoadForProject(project, workDir);
    ASSERT_FALSE(description.Variables().isEmpty());

    pages::VarListModel page(pages::PageKind::Presets);
    // Every edit the page accepts is written into the project's DefaultValues section, which is
    // how SetShown results reach the file that UpdateFile saves below.
    page.SetProjectWriter([&project](const QString& id, const QString& value) {
        project.WriteString(QStringLiteral("DefaultValues"), id, value);
    });
    page.Build(description.Variables(), project.ReadSection(QStringLiteral("DefaultValues")), {});

    const int flash = page.IndexOf(QStringLiteral("8"));     // integer, valFF 0, 8..60
    const int early = page.IndexOf(QStringLiteral("4"));     // check box, bit 5 of flags 2
    const int contrast = page.IndexOf(QStringLiteral("15")); // track bar, val99 4
    ASSERT_GE(flash, 0);
    ASSERT_GE(early, 0);
    ASSERT_GE(contrast, 0);
    // The check box must start checked, so setting it to "0" below is a real change that clears
    // bit 0x20 of the flags entry.
    ASSERT_EQ(page.Line(early).shown, "1");

    // A number out of range is refused and leaves no value; a valid one replaces it.
    EXPECT_TRUE(page.SetShown(flash, "61").invalid);
    // The fallback "x" would come back for an absent key, so an empty result means the refused
    // edit left the entry written but empty.
    EXPECT_TRUE(project.ReadString("DefaultValues", "8", "x").isEmpty());
    EXPECT_FALSE(page.SetShown(flash, "33").invalid);
    page.SetShown(early, "0");
    page.SetShown(contrast, "3");
    ASSERT_TRUE(project.UpdateFile());

    TempDir here;
    // zel runs in this folder, so the relative "image.rom" it exports into and the zel.log shown
    // on failure both live here.
    fs::copy_file(work / "RomData/korv28v-256.rom", here / "image.rom");
    ZelEnvironment environment;
    QProcess zel;
    zel.setProcessEnvironment(environment.processEnvironment());
    zel.setWorkingDirectory(QString::fromStdString(here.dir().string()));
    zel.setStandardOutputFile(QProcess::nullDevice());
    zel.start(QString::fromStdString((work / "zel").string()),
              {"-zelpack", "image.rom", projectPath});
    // Waits up to 600000 ms, ten minutes, for the export to finish.
    ASSERT_TRUE(zel.waitForFinished(600000));
    ASSERT_EQ(zel.exitCode(), 0) << readFile(here / "zel.log");

    const rom::RomImage image = readImage(here / "image.rom");
    const rom::RomDescription rom = readDescription(image, 9);
    EXPECT_EQ(exportedValue(image, rom, 0x20000000), 33);
    EXPECT_EQ(exportedValue(image, rom, 0x40000004), 3);
    const int flags = exportedValue(image, rom, 0x80000002);
    // A missing entry gives -1, which would fail the bit check below for the wrong reason, so the
    // entry's presence is required first.
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & 0x20, 0);
}
