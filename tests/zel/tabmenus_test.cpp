// The tool tabs as a person drives them in the main window this build wires: each tab's menu in
// the menu bar while it is current, its toolbar commands in sight at the window's usual sizes,
// the phone's commands following the link, and the rules of the tool and phone modes.
#include "contacts/contact.h"
#include "contacts/datamodule.h"
#include "frame/settings.h"
#include "frame/singleinstance.h"
#include "frame/tooltable.h"
#include "frame/zelsettings.h"
#include "gui/contacts/contactcard.h"
#include "gui/frame/mainform.h"
#include "gui/frame/normalrun.h"
#include "gui/frame/phonepanelhost.h"
#include "link/commandrecord.h"
#include "link/commthread.h"
#include "link/linkevents.h"
#include "link/linkshared.h"
#include "link/protocol.h"
#include "tests/common/windowfixture.h"
#include "zel/modules.h"
#include "zel/projectcommands.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

using namespace telmira;
using namespace telmira::test;

namespace {

// Answers every message box that opens with `button` (OK by default) and remembers its text.
class Answers {
public:
    explicit Answers(QMessageBox::StandardButton button = QMessageBox::Ok) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

struct TabMenus : ::testing::Test {
    void SetUp() override {
        ensureApplication<QApplication>();
        dir = QString::fromStdString(work.dir().string()) + QLatin1Char('/');
        hooks.prepareWindow(dir, services);
        state.workDir = dir;
        state.toolMode = true;
        ini = std::make_unique<TMyIniFile>(dir + "zel.ini");
        state.home = readHomeArea(*ini, services.codes->CountryList());
        QString error;
        module = hooks.openDataModule(state, &error);
        ASSERT_TRUE(module) << error.toStdString();
        form = std::make_unique<TMainForm>(state, *ini, services);
        // A fixed port on which no phone answers: the link is what the test says it is.
        form->AttachLink(link::TCommThread::StartLink("/dev/null", form.get()));
        commands = form->findChild<app::ProjectCommands*>();
        ASSERT_NE(commands, nullptr);
    }
    void TearDown() override {
        form.reset();
        module.reset();
    }
    void linkUp(bool up) {
        form->Link()->connected = up;
        form->ToolTabs().LinkStateChanged(up);
    }
    // The menus of the menu bar by title.
    QStringList menuTitles() const {
        QStringList titles;
        for (QAction* action : form->menuBar()->actions())
            if (action->menu() && action->isVisible())
                titles << action->menu()->title();
        return titles;
    }
    QMenu* menu(const QString& title) const {
        for (QAction* action : form->menuBar()->actions())
            if (action->menu() && action->menu()->title() == title)
                return action->menu();
        return nullptr;
    }
    // Whether a record (Name `name`, Command `command`) waits in the link's queue.
    bool queued(int name, int command) const {
        for (const QString& text : form->Link()->Records())
            if (auto record = link::parseCommandRecord(text))
                if (record->name == name && record->command == command)
                    return true;
        return false;
    }
    static QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    WorkCopy work;
    QString dir;
    ZelHooks hooks = app::ZelHooksOfThisBuild();
    MainWindowServices services;
    StartState state;
    std::unique_ptr<TMyIniFile> ini;
    std::unique_ptr<QObject> module;
    std::unique_ptr<TMainForm> form;
    app::ProjectCommands* commands = nullptr;
};

} // namespace

// Every tab brings its menu, with the commands it is known by, and takes it away when left;
// the commands that also stand on the toolbar are the same actions there, and at the designed
// size (860 wide) and at 1024 × 768 none of them hides behind the toolbar's overflow arrow.
TEST_F(TabMenus, EachTabShowsItsMenuAndItsButtonsFit) {
    ASSERT_TRUE(commands->Session().LoadProjectFile(dir + "Projects/demo.zel", true));
    for (const char* tool : {"NoteBook", "Archives", "MelodyList"})
        ASSERT_NE(form->ToolTabs().OpenTool(QString::fromLatin1(tool)), nullptr) << tool;
    struct Case {
        const char* tool;
        const char* menu;
        QStringList entries;
    };
    const Case cases[] = {
        {"NoteBook",
         "Записная книжка",
         {"Создать новый контакт", "Изменить", "Удалить контакт", "Набрать основной номер",
          "Экспорт записной книжки в телефон", "Импорт записной книжки из телефона",
          "Экспорт записной книжки в файл vCard...", "Импорт записной книжки из файла vCard..."}},
        {"Archives",
         "Архивы",
         {"Набрать номер в линию", "Копировать номер в буфер", "Создать новый контакт в записной",
          "Удалить текущую запись", "Обновить последние 100 записей", "Обновить весь архив"}},
        {"Matrix",
         "Раскладка",
         {"Свойства раскладки", "Отображение кнопок через связь", "Импорт раскладки из ПЗУ"}},
        {"VarList",
         "Переменные",
         {"Выбрать набор мелодий проекта...", "Сменить версию телефона",
          "Импорт переменных из ПЗУ"}},
        {"MelodyList",
         "Мелодии",
         {"Добавить мелодию в набор", "Создать новый набор мелодий", "Играть оригинальную мелодию",
          "Остановить мелодию"}},
    };
    auto* toolBar = form->findChild<QToolBar*>("MainToolBar");
    ASSERT_NE(toolBar, nullptr);
    form->show();
    for (const QSize size : {QSize(860, 620), QSize(1024, 768)}) {
        form->resize(size);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.tool) + " at " + std::to_string(size.width()));
            TMyTabControl* tool = form->ToolTabs().OpenTool(QString::fromLatin1(c.tool));
            ASSERT_NE(tool, nullptr);
            QApplication::processEvents();
            const QStringList titles = menuTitles();
            for (const Case& other : cases)
                EXPECT_EQ(titles.contains(QString::fromUtf8(other.menu)), &other == &c)
                    << other.menu << " in " << titles.join(", ").toStdString();
            QMenu* shown = menu(QString::fromUtf8(c.menu));
            ASSERT_NE(shown, nullptr);
            for (const QString& text : c.entries)
                EXPECT_NE(entry(shown, text), nullptr) << text.toStdString();
            for (QAction* action : tool->ToolbarActions()) {
                SCOPED_TRACE(action->text().toStdString());
                QWidget* button = toolBar->widgetForAction(action);
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisible()) << "window " << form->width() << ", toolbar "
                                                 << toolBar->width() << ", at " << button->x();
                EXPECT_TRUE(toolBar->rect().contains(button->geometry()));
                EXPECT_FALSE(action->toolTip().isEmpty());
            }
        }
    }
    // No tab current: only the window's own menus.
    form->ToolTabs().CloseTools(
        {kToolNoteBook, kToolArchives, kToolMatrix, kToolVarList, kToolMelodyList});
    EXPECT_EQ(menuTitles(), (QStringList{"Файл", "Инструменты", "Справка"}));
}

// The phone's commands are the menu's: they wait for the link with the hints that say so, run
// from the menu while it is up, and the interactive layout mode ends when it drops.
TEST_F(TabMenus, PhoneCommandsFollowTheLinkFromTheMenus) {
    ASSERT_TRUE(commands->Session().LoadProjectFile(dir + "Projects/demo.zel", true));
    ASSERT_NE(form->ToolTabs().OpenTool("NoteBook"), nullptr);
    link::LinkShared& link = *form->Link();

    form->ToolTabs().OpenTool("Matrix");
    QAction* import = entry(menu("Раскладка"), "Импорт раскладки из ПЗУ");
    QAction* interactive = entry(menu("Раскладка"), "Отображение кнопок через связь");
    ASSERT_TRUE(import && interactive);
    EXPECT_FALSE(import->isEnabled());
    EXPECT_FALSE(interactive->isEnabled());
    EXPECT_EQ(import->toolTip(), "Импорт данных из ПЗУ телефона при наличии соединения");
    linkUp(true);
    EXPECT_TRUE(import->isEnabled());
    EXPECT_EQ(import->toolTip(),
              "Импортировать текущую матрицу из ПЗУ телефона (при наличии соединения)");
    {
        Answers keepLayout(QMessageBox::Cancel);
        interactive->trigger();
    }
    EXPECT_TRUE(link.matrixInteractive.load());
    {
        Answers yes;
        import->trigger();
        EXPECT_EQ(yes.texts, QStringList{"Импортировать текущую матрицу из ПЗУ телефона?"});
    }
    EXPECT_TRUE(queued(0, 9)) << link.Records().join("|").toStdString();
    EXPECT_FALSE(link.matrixInteractive.load()); // the import ended the mode
    {
        Answers keepLayout(QMessageBox::Cancel);
        interactive->trigger();
    }
    ASSERT_TRUE(link.matrixInteractive.load());
    linkUp(false);
    EXPECT_FALSE(interactive->isChecked());
    EXPECT_FALSE(link.matrixInteractive.load());
    EXPECT_FALSE(import->isEnabled());

    form->ToolTabs().OpenTool("VarList");
    QAction* variables = entry(menu("Переменные"), "Импорт переменных из ПЗУ");
    ASSERT_NE(variables, nullptr);
    EXPECT_FALSE(variables->isEnabled());
    EXPECT_EQ(variables->toolTip(), "Импорт данных из ПЗУ телефона при наличии соединения");
    linkUp(true);
    ASSERT_TRUE(variables->isEnabled());
    EXPECT_EQ(variables->toolTip(), "Импортировать предустановленные переменные из ПЗУ телефона "
                                    "(при наличии соединения)");
    {
        Answers yes;
        variables->trigger();
    }
    EXPECT_TRUE(queued(2, 5)) << link.Records().join("|").toStdString();
    EXPECT_TRUE(queued(2, 6));
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();

    form->ToolTabs().OpenTool("NoteBook");
    for (const char* text :
         {"Экспорт записной книжки в телефон", "Импорт записной книжки из телефона"}) {
        QAction* transfer = entry(menu("Записная книжка"), QString::fromUtf8(text));
        ASSERT_NE(transfer, nullptr) << text;
        EXPECT_TRUE(transfer->isEnabled()) << text;
        linkUp(false);
        EXPECT_FALSE(transfer->isEnabled()) << text;
        linkUp(true);
    }
}

// The title's "*" says what is unsaved: the project, the city codes, or both; saving one
// leaves the other's mark.
TEST_F(TabMenus, TitleMarkFollowsTheProjectAndTheCityCodes) {
    ASSERT_TRUE(commands->Session().LoadProjectFile(dir + "Projects/demo.zel", true));
    const QString clean = form->windowTitle();
    ASSERT_FALSE(clean.endsWith('*'));
    TMyTabControl* codes = form->ToolTabs().OpenTool("VocEditor");
    ASSERT_NE(codes, nullptr);
    codes->SetChanged(true);
    EXPECT_EQ(form->windowTitle(), clean + "*");
    form->ToolTabs().Tool(kToolMatrix)->SetChanged(true);
    EXPECT_EQ(form->windowTitle(), clean + "*");
    codes->SetChanged(false); // the city codes saved: the project still is not
    EXPECT_EQ(form->windowTitle(), clean + "*");
    ASSERT_TRUE(commands->Session().SaveProject());
    EXPECT_EQ(form->windowTitle(), clean);
    codes->SetChanged(true);
    ASSERT_TRUE(commands->Session().SaveProject()); // saving the project keeps the codes' mark
    EXPECT_EQ(form->windowTitle(), clean + "*");
}

// Choosing the layouts with no project open and no last project to load asks for one with the
// Open dialog.
TEST_F(TabMenus, LayoutsWithoutAnyProjectAskForOne) {
    ini->WriteString("Common", "LastProject", "");
    state.startupDone = true;
    QString title;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        title = dialog->windowTitle();
        dialog->reject();
    });
    answer.start();
    form->ToolTabs().ToolCommand(kToolMatrix)->trigger();
    for (int i = 0; i < 200 && title.isEmpty(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(title, "Открыть проект");
    EXPECT_EQ(form->ToolTabs().Tool(kToolMatrix), nullptr); // cancelled: nothing opens
}

// The tool window comes back from phone mode without the tools the panel's tools window used;
// a project handed over by another start switches a phone-mode zel to the tool window first.
TEST_F(TabMenus, PhoneModeGivesWayToTheToolWindow) {
    form.reset();
    state.toolMode = false;
    state.modeSwitchable = true;
    form = std::make_unique<TMainForm>(state, *ini, services);
    form->runStartupOpening(QString());
    ASSERT_NE(form->PhonePanel(), nullptr);
    QPointer<TMyTabControl> book = form->ToolTabs().OpenTool("NoteBook");
    ASSERT_NE(book, nullptr);
    form->SwitchMode();
    EXPECT_TRUE(state.toolMode);
    EXPECT_EQ(form->PhonePanel(), nullptr);
    EXPECT_TRUE(book.isNull());

    form->SwitchMode();
    ASSERT_FALSE(state.toolMode);
    QString opened;
    QObject::connect(form.get(), &TMainForm::projectOpenRequested,
                     [&](const QString& path) { opened = path; });
    const QString project = dir + "Projects/demo.zel";
    InstanceMessageEvent handOver(QFile::encodeName(project));
    QCoreApplication::sendEvent(form.get(), &handOver);
    EXPECT_TRUE(state.toolMode);
    EXPECT_EQ(form->PhonePanel(), nullptr);
    EXPECT_EQ(opened, project);
}

namespace {

// Every text the accessibility tree under `node` holds (names and values), depth first.
void accessibleTexts(QAccessibleInterface* node, QStringList& texts, int depth = 0) {
    if (!node || depth > 12)
        return;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value})
        if (const QString text = node->text(kind); !text.isEmpty())
            texts << text;
    for (int i = 0; i < node->childCount(); ++i)
        accessibleTexts(node->child(i), texts, depth + 1);
}

} // namespace

// Started hidden in the tray in phone mode, zel has its panel: a call from a contact shows on it
// with the contact's name, and the panel's accessibility tree holds that name as text.
TEST_F(TabMenus, HiddenPhoneModeStartShowsACallOnThePanel) {
    contacts::Contact petrov;
    petrov.familyName = "Петров";
    petrov.name = "Иван";
    petrov.numbers[0] = {"7", "499", "1234567", "Домашний:"};
    ASSERT_FALSE(
        contacts::SaveContact(static_cast<app::DataModule*>(module.get())->Tables(), petrov));
    form.reset();
    ini->WriteBool("Windows", "Phone", true);
    ini->WriteBool("Common", "MinimizeToTrayAtStartup", true);
    ini->WriteBool("Common", "ShowPopupWindow", true);
    ini->WriteString("Common", "ComPort", "/dev/null");
    ini.reset();

    NormalRun run(dir, {}, services, hooks.openDataModule);
    run.Start(nullptr);
    TMainForm& main = *run.MainForm();
    ASSERT_TRUE(run.State().startHidden);
    ASSERT_NE(main.PhonePanel(), nullptr);
    QWidget* panel = main.PhonePanel()->Window();
    EXPECT_FALSE(panel->isVisible());

    QByteArray number;
    for (const char digit : QByteArray("84991234567"))
        number.append(char(digit - '0'));
    QCoreApplication::postEvent(
        &main, new link::ReplyEvent(link::eventBuffer(link::Item{link::kItemIncoming, number})));
    QCoreApplication::sendPostedEvents(&main);
    EXPECT_TRUE(panel->isVisible());
    auto* name = panel->findChild<QLabel*>("Label2");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Петров Иван");

    QStringList texts;
    accessibleTexts(QAccessible::queryAccessibleInterface(panel), texts);
    EXPECT_TRUE(texts.contains(name->text())) << texts.join(" | ").toStdString();
    main.CloseWithoutQuestions();
}
