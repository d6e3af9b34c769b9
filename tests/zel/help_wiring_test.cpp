// F1 on the main window as this build wires it: each tool tab asks for its own help page, the
// window without a tab for the contents, and "О программе" shows the version and the licences.
#include "frame/tooltable.h"
#include "gui/frame/aboutdialog.h"
#include "gui/frame/helpbrowser.h"
#include "gui/frame/mainform.h"
#include "tests/common/windowfixture.h"
#include "zel/modules.h"
#include "zel/projectcommands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>

#include "base/version.h"

using namespace telmira;
using namespace telmira::test;

namespace {

struct HelpOnTheWindow : ::testing::Test {
    void SetUp() override {
        ensureApplication<QApplication>();
        before = setHelpOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override { setHelpOpener(std::move(before)); }
    // The page F1 asks for, relative to the work directory.
    QString pressF1(QWidget& window) {
        opened.clear();
        QTest::keyClick(&window, Qt::Key_F1);
        if (opened.size() != 1)
            return QStringLiteral("%1 pages opened").arg(opened.size());
        const QString prefix = QUrl::fromLocalFile(dir).toString();
        return opened[0].toString().mid(prefix.size());
    }

    WorkCopy work;
    QString dir = QString::fromStdString(work.dir().string()) + QLatin1Char('/');
    QList<QUrl> opened;
    HelpOpener before;
};

} // namespace

TEST_F(HelpOnTheWindow, F1OnEachToolTabOpensItsPage) {
    ZelHooks hooks = app::ZelHooksOfThisBuild();
    MainWindowServices services;
    hooks.prepareWindow(dir, services);
    StartState state;
    state.workDir = dir;
    state.toolMode = true;
    auto ini = std::make_unique<TMyIniFile>(dir + "zel.ini");
    QString error;
    std::unique_ptr<QObject> module = hooks.openDataModule(state, &error);
    ASSERT_TRUE(module) << error.toStdString();
    TMainForm form(state, *ini, services);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(pressF1(form), "help/About.html"); // no tool open: the contents

    auto* commands = form.findChild<app::ProjectCommands*>();
    ASSERT_NE(commands, nullptr);
    ASSERT_TRUE(commands->Session().LoadProjectFile(dir + "Projects/demo.zel", true));

    const struct {
        int tool;
        const char* page;
    } cases[] = {
        {kToolArchives, "help/archives.html"},   {kToolNoteBook, "help/notebook.html"},
        {kToolMatrix, "help/layouts.html"},      {kToolVarList, "help/variables.html"},
        {kToolMelodyList, "help/melodies.html"}, {kToolVocEditor, "help/codes.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        form.ToolTabs().ToggleTool(c.tool, true);
        TMyTabControl* tool = form.ToolTabs().Tool(c.tool);
        ASSERT_NE(tool, nullptr);
        ASSERT_EQ(form.ToolTabs().ActiveTool(), tool);
        EXPECT_EQ(pressF1(form), c.page);
        // The tab's own widgets have the focus: F1 still reaches the window's key.
        tool->ScrollBox()->setFocus();
        EXPECT_EQ(pressF1(*tool->ScrollBox()), c.page);
    }
    // The phone's settings pages open only with a phone on the line; the page they would ask
    // for is the phone settings' one.
    EXPECT_EQ(helpUrl("PhoneSetup"), QUrl::fromLocalFile(dir + "help/phonesetup.html"));
    QUrl answering = QUrl::fromLocalFile(dir + "help/phonesetup.html");
    answering.setFragment("answering");
    EXPECT_EQ(helpUrl("AutoSetup"), answering);

    // The menu command always opens the contents.
    opened.clear();
    form.findChild<QAction*>("HelpCommand")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toString().endsWith("help/About.html"));
}

TEST_F(HelpOnTheWindow, AboutShowsTheVersionAndTheShippedLicences) {
    setHelpDirectory(dir + "help/");
    TAboutDialog dialog;
    const QString version = dialog.findChild<QLabel*>("AboutVersion")->text();
    EXPECT_TRUE(version.contains(TELMIRA_VERSION)) << version.toStdString();
    const QString licences = dialog.findChild<QTextBrowser*>("AboutLicences")->toPlainText();
    for (const char* name : {"Qt", "SQLite", "FluidSynth", "libsndfile", "pxlib", "TimGM6mb",
                             "GPL-2", "LGPL-3", "public domain"})
        EXPECT_TRUE(licences.contains(QString::fromUtf8(name))) << name;
    // F1 in the dialog: the contents.
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(pressF1(dialog), "help/About.html");

    // Without the page the dialog says where it looked.
    setHelpDirectory(dir + "nohelp/");
    TAboutDialog bare;
    EXPECT_TRUE(bare.findChild<QTextBrowser*>("AboutLicences")
                    ->toPlainText()
                    .startsWith("Файл лицензий не найден: " + dir + "nohelp/licenses.html"));
}
