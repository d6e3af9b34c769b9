// The layout editor against the phone simulator: the import reads the layout tables of the
// phone's firmware image through the link, and the interactive mode places the keys pressed on
// the phone. The image is the demo firmware with the demo project exported into it, so what
// comes back is what the export wrote.
#include "base/cp1251.h"
#include "frame/settings.h"
#include "gui/frame/mainform.h"
#include "gui/frame/normalrun.h"
#include "gui/frame/tooltabmanager.h"
#include "gui/project/matrix.h"
#include "project/descriptions.h"
#include "project/projectfile.h"
#include "project/zelpack.h"
#include "tests/common/simprocess.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTest>

namespace fs = std::filesystem;
using namespace telmira;
using namespace telmira::test;
using telmira::link::test::Simulator;

namespace {

QString str(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Every key as its two line addresses (ascending) and its key and calculator codes, sorted.
QStringList keyPairs(const layouts::MatrixLayout& layout) {
    QStringList out;
    for (int x = 1; x <= layout.columns; ++x)
        for (int y = 1; y <= layout.rows; ++y) {
            const layouts::KeyCell& key = layout.Key(x, y);
            if (!layout.HasCell(x, y) || (key.keyCode.isEmpty() && key.calcCode.isEmpty()))
                continue;
            QStringList lines{layout.columnLines[static_cast<std::size_t>(x)].address,
                              layout.type == 1
                                  ? layout.columnLines[static_cast<std::size_t>(y + 1)].address
                                  : layout.rowLines[static_cast<std::size_t>(y)].address};
            lines.sort();
            out << lines.join(" - ") + ": " + key.keyCode + " / " + key.calcCode;
        }
    out.sort();
    return out;
}

} // namespace

TEST(LayoutEditorWithSimulator, ImportsTheExportedLayoutAndPlacesPressedKeys) {
    ensureApplication<QApplication>();
    WorkCopy work;
    // The demo project exported into the demo image: the phone's ROM.
    const QByteArray text = QByteArray::fromStdString(
        utf8ToCp1251(readFile(fs::path(TELMIRA_SOURCE_DIR) / "data/demo/demo.zel.txt")));
    std::unique_ptr<TMyMemIniFile> project = TMyMemIniFile::fromBytes(text);
    PhoneDescription description;
    description.Adopt(
        TMyMemIniFile::fromBytes(QByteArray::fromStdString(readFile(work / "korv28v.def"))),
        "korv28v.def", "korv28v");
    ASSERT_FALSE(description.Lines().isEmpty());
    const fs::path rom = work / "phone.rom";
    fs::copy_file(work / "RomData/korv28v-256.rom", rom);
    rom::ExportReport report;
    ASSERT_TRUE(ZelPack(*project, "demo.zel", description, str(rom), report).ok);
    const layouts::Vocabulary words{description.Keys(), description.Lines(), description.Devices()};
    bool repaired = false;
    const QStringList exported =
        keyPairs(layouts::MatrixLayout::Load(*project, 0, words, &repaired));

    Simulator phone{{"--model", "2", "--rom", str(rom)}};
    ASSERT_TRUE(phone.started());
    {
        TMyIniFile ini(str(work / "zel.ini"));
        ini.WriteString("Common", "ComPort", phone.path());
        ini.WriteBool("Windows", "Phone", false);
        ini.WriteBool("Common", "MinimizeToTrayOnClose", false);
    }
    // The editor works on an empty project of its own.
    std::unique_ptr<TMyMemIniFile> target = TMyMemIniFile::fromBytes(QByteArray());
    MainWindowServices services;
    services.tools.insert(QStringLiteral("Matrix"),
                          [&](ToolContext& tool) -> std::unique_ptr<TMyTabControl> {
                              return std::make_unique<TMatrix>(*target, words, tool.link);
                          });
    NormalRun run(str(work.dir()) + "/", {}, services);
    run.Start(nullptr);
    TMainForm& form = *run.MainForm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.LinkBridge().LinkHint().contains(phone.path()); },
                                20000));
    auto* editor = qobject_cast<TMatrix*>(form.ToolTabs().OpenTool(QStringLiteral("Matrix")));
    ASSERT_NE(editor, nullptr);
    TMatrix::Questions questions;
    questions.confirm = [](const QString&, const QString&) { return true; };
    editor->SetQuestions(questions);

    editor->ImportFromRom();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return keyPairs(editor->Layout(0)->Layout()).size() == exported.size(); }, 20000))
        << phone.commands().join("\n").toStdString();
    EXPECT_EQ(keyPairs(editor->Layout(0)->Layout()), exported);
    EXPECT_TRUE(phone.commands().contains("CMD 09 00"));
    EXPECT_FALSE(target->ReadSection("Layout0.FixedLines").isEmpty());

    // The interactive mode on a cleared layout 2: a key between KBD4 and KBD1 pressed on the
    // phone appears in the matrix.
    editor->Layouts()->setCurrentIndex(2);
    editor->SetInteractive(true);
    EXPECT_TRUE(phone.order("key 31").startsWith("OK"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TMyButton* button = editor->Layout(2)->Button(1, 1);
            return button && button->Text() == "KBD4 - KBD1";
        },
        20000));
    EXPECT_EQ(target->ReadString("Layout2", "17", ""), "ID=4;");
    editor->SetInteractive(false);

    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    form.CloseApplication();
}
