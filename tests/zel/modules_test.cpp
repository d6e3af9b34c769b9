// The modules this build hands to the start: the city-code directory, the number services and
// the database module, seen through the main window as a normal run sets it up.
#include "contacts/datamodule.h"
#include "frame/tooltable.h"
#include "gui/contacts/voceditor.h"
#include "gui/frame/mainform.h"
#include "gui/link/debugform.h"
#include "gui/melodies/melodylisttab.h"
#include "gui/project/varlist.h"
#include "link/commthread.h"
#include "link/linkevents.h"
#include "link/protocol.h"
#include "tests/common/windowfixture.h"
#include "zel/modules.h"
#include "zel/projectcommands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>

using namespace telmira;
using namespace telmira::test;

namespace {

QString str(const std::filesystem::path& path) {
    return QString::fromStdString(path.string()) + QLatin1Char('/');
}

QByteArray digits(const QString& number) {
    QByteArray bytes;
    for (QChar c : number)
        bytes.append(char(c.digitValue()));
    return bytes;
}

struct NormalRunModules : ::testing::Test {
    void SetUp() override { ensureApplication<QApplication>(); }
    // The window's services as the normal run gets them for the work copy.
    MainWindowServices prepared() {
        MainWindowServices services;
        hooks.prepareWindow(str(work.dir()), services);
        return services;
    }
    WorkCopy work;
    ZelHooks hooks = app::ZelHooksOfThisBuild();
};

} // namespace

TEST_F(NormalRunModules, IncomingNumbersAreSplitAgainstTheHomeArea) {
    MainWindowServices services = prepared();
    ASSERT_TRUE(services.codes);
    EXPECT_TRUE(services.codes->CountryChoiceList(false).lines.contains("Россия (7)"));

    StartState state;
    state.workDir = str(work.dir());
    auto ini = std::make_unique<TMyIniFile>(str(work.dir()) + "zel.ini");
    state.home = readHomeArea(*ini, services.codes->CountryList());
    TMainForm form(state, *ini, services);
    // A fixed port on which no phone answers: the window gets no replies but those posted here.
    form.AttachLink(link::TCommThread::StartLink("/dev/null", &form));
    form.resize(900, 500);
    struct Case {
        const char* number;
        const char* shown;
    };
    const Case cases[] = {
        {"84991234567", "(499) 123-45-67"}, // another Moscow code, dialled with the 8
        {"88121234567", "(812) 123-45-67"}, // the prefix is not shown
        {"1234567", "123-45-67"},
        {"12", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        QCoreApplication::postEvent(&form, new link::ReplyEvent(link::eventBuffer(
                                               link::Item{link::kItemIncoming, digits(c.number)})));
        QCoreApplication::sendPostedEvents(&form);
        EXPECT_EQ(form.findChild<QLabel*>("LastNumberLabel")->text().toStdString(),
                  std::string("Последний номер: ") + c.shown);
    }
}

TEST_F(NormalRunModules, DatabaseOpensInTheWorkDirectoryAndADamagedOneIsReported) {
    prepared();
    StartState state;
    state.workDir = str(work.dir());
    QString error;
    std::unique_ptr<QObject> module = hooks.openDataModule(state, &error);
    ASSERT_TRUE(module) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(std::filesystem::exists(work / "db/zel.sqlite"));
    module.reset();

    // Not a database: nothing opens, the message names the file, and the file stays as it was.
    const QByteArray junk(4096, 'x');
    writeFile(work / "db/zel.sqlite", junk.toStdString());
    module = hooks.openDataModule(state, &error);
    EXPECT_FALSE(module);
    EXPECT_TRUE(
        error.startsWith("База данных " + contacts::TDataModule1::DatabasePath(state.workDir)))
        << error.toStdString();
    EXPECT_EQ(readFile(work / "db/zel.sqlite"), junk.toStdString());
}

TEST_F(NormalRunModules, TheCityCodeEditorEditsTheDirectoryTheWindowReads) {
    MainWindowServices services = prepared();
    ASSERT_TRUE(services.tools.contains("VocEditor"));
    StartState state;
    state.workDir = str(work.dir());
    state.toolMode = true;
    auto ini = std::make_unique<TMyIniFile>(str(work.dir()) + "zel.ini");
    TMainForm form(state, *ini, services);
    ASSERT_TRUE(form.ToolTabs().ToolCommand(kToolVocEditor)->isEnabled());
    form.ToolTabs().ToggleTool(kToolVocEditor, true);
    auto* editor = dynamic_cast<contacts::TVocEditor*>(form.ToolTabs().Tool("VocEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->CountryChooser()->currentText(), "Россия (7)");

    // A city renamed in the grid reaches the one directory once the tab is left.
    QAbstractItemModel* grid = editor->Grid()->model();
    ASSERT_TRUE(grid->setData(grid->index(0, 0), "Тестоград"));
    form.ToolTabs().ToggleTool(kToolVocEditor, false);
    EXPECT_EQ(form.ToolTabs().Tool("VocEditor"), editor); // changed: kept, hidden
    const QStringList cities = services.codes->CityChoiceList("7", false).lines;
    EXPECT_TRUE(std::any_of(cities.begin(), cities.end(),
                            [](const QString& line) { return line.startsWith("Тестоград ("); }));
}

// The project's editors come with the project: opening another one rebuilds them over it, and
// the project records which of them are open.
TEST_F(NormalRunModules, ProjectEditorsFollowTheOpenProject) {
    MainWindowServices services = prepared();
    ASSERT_TRUE(services.tools.contains("VarList"));
    ASSERT_TRUE(services.tools.contains("Matrix"));
    StartState state;
    state.workDir = str(work.dir());
    state.toolMode = true;
    auto ini = std::make_unique<TMyIniFile>(str(work.dir()) + "zel.ini");
    TMainForm form(state, *ini, services);
    auto* commands = form.findChild<app::ProjectCommands*>();
    ASSERT_NE(commands, nullptr);
    const QString demo = str(work.dir()) + "Projects/demo.zel";
    const QString other = str(work.dir()) + "Projects/other.zel";
    std::filesystem::copy_file(work / "Projects/demo.zel", work / "Projects/other.zel");
    TMyIniFile(other).WriteString("DefaultValues", "8", "44");

    ASSERT_TRUE(commands->Session().LoadProjectFile(demo, true));
    auto* variables = dynamic_cast<TVarList*>(form.ToolTabs().Tool(kToolVarList));
    ASSERT_NE(variables, nullptr);
    ASSERT_NE(form.ToolTabs().Tool(kToolMatrix), nullptr);
    // Digit-string lines edit their markers with the phone book's marker editor.
    EXPECT_TRUE(static_cast<bool>(variables->markerEditor()));
    const int flash = variables->Model().IndexOf("8");
    ASSERT_GE(flash, 0);
    variables->Model().SetShown(flash, "50");
    EXPECT_EQ(commands->Session().Project()->ReadString("DefaultValues", "8", ""), "50");

    // The other project: its own values, and nothing written into the one before.
    ASSERT_TRUE(commands->Session().LoadProjectFile(other, true));
    variables = dynamic_cast<TVarList*>(form.ToolTabs().Tool(kToolVarList));
    ASSERT_NE(variables, nullptr);
    EXPECT_EQ(variables->Model().Line(flash).shown, "44");

    form.ToolTabs().ToggleTool(kToolMatrix, false);
    EXPECT_EQ(commands->Session().Project()->ReadString("Project", "Matrix", ""), "0");
    EXPECT_EQ(TMyIniFile(other).ReadString("Project", "Matrix", ""), "0");
    EXPECT_EQ(TMyIniFile(other).ReadString("Project", "VarList", ""), "1");
}

// The variables editor's melody-set button assigns a set through the melody tab: the tab opens,
// asks which set, and the project records it and counts as changed.
TEST_F(NormalRunModules, TheMelodySetButtonAssignsASetThroughTheMelodyTab) {
    MainWindowServices services = prepared();
    StartState state;
    state.workDir = str(work.dir());
    state.toolMode = true;
    auto ini = std::make_unique<TMyIniFile>(str(work.dir()) + "zel.ini");
    TMainForm form(state, *ini, services);
    auto* commands = form.findChild<app::ProjectCommands*>();
    ASSERT_NE(commands, nullptr);
    ASSERT_TRUE(commands->Session().LoadProjectFile(str(work.dir()) + "Projects/demo.zel", true));
    auto* variables = dynamic_cast<TVarList*>(form.ToolTabs().Tool(kToolVarList));
    ASSERT_NE(variables, nullptr);
    commands->Session().Project()->WriteString("MelodySet", "MelodySet", "");
    ASSERT_FALSE(commands->Session().IsModified());

    QString asked;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        asked = dialog->windowTitle();
        dialog->accept(); // the set offered first
    });
    answer.start();
    variables->RunButton(true, 1, &form);
    EXPECT_EQ(asked, " Выберите набор мелодий");
    EXPECT_NE(form.ToolTabs().Tool("MelodyList"), nullptr);
    EXPECT_FALSE(commands->Session().Project()->ReadString("MelodySet", "MelodySet", "").isEmpty());
    EXPECT_TRUE(commands->Session().IsModified());
}

TEST_F(NormalRunModules, TheMelodyTabsTracesReachTheDebugWindow) {
    MainWindowServices services = prepared();
    StartState state;
    state.workDir = str(work.dir());
    state.toolMode = true;
    auto ini = std::make_unique<TMyIniFile>(str(work.dir()) + "zel.ini");
    TMainForm form(state, *ini, services);
    auto* tab = qobject_cast<melodies::TMelodyList*>(
        form.ToolTabs().OpenTool(QStringLiteral("MelodyList")));
    ASSERT_NE(tab, nullptr);
    const QString text = QStringLiteral("Ошибка 2 при компиляции мелодии");
    emit tab->traced(text); // no debug window: nothing to show it in
    form.ShowDebugWindow(true);
    ASSERT_NE(form.DebugForm(), nullptr);
    emit tab->traced(text);
    QListWidget* lines = form.DebugForm()->TraceList();
    ASSERT_GT(lines->count(), 0);
    EXPECT_EQ(lines->item(lines->count() - 1)->text(), text);
    form.ShowDebugWindow(false);
}
