// tabmenushot: the main window as this build wires it, on a copy of a work directory with its
// demo project open, once per tool tab (phone book, archives, layouts, preset variables, melody
// sets, phone settings) with that tab current and its menu dropped down under the menu bar;
// each saved as OUT_DIR/menu-<tab>.png at the window's designed size, and the phone book also
// at 1024 × 768. The screenshot script (shoot.sh) runs it; it needs no display of its own
// (offscreen when none is set).
//   tabmenushot WORK_DIR OUT_DIR
#include "frame/settings.h"
#include "frame/startup.h"
#include "frame/zelsettings.h"
#include "gui/frame/mainform.h"
#include "gui/frame/zelstart.h"
#include "tools/screenshots/shotsupport.h"
#include "zel/modules.h"
#include "zel/projectcommands.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace telmira;

namespace {

// The window with the menu titled `title` drawn open under its entry of the menu bar.
bool saveWithMenu(TMainForm& form, const QString& title, const QString& file) {
    form.show();
    QApplication::processEvents();
    QPixmap picture = form.grab();
    for (QAction* entry : form.menuBar()->actions()) {
        QMenu* menu = entry->menu();
        if (!menu || menu->title() != title)
            continue;
        form.menuBar()->setActiveAction(nullptr);
        menu->ensurePolished();
        menu->adjustSize();
        const QRect at = form.menuBar()->actionGeometry(entry);
        const QPoint corner = form.menuBar()->mapTo(&form, at.bottomLeft());
        QPainter painter(&picture);
        painter.drawPixmap(corner, menu->grab());
        painter.setPen(QColor(0x30, 0x60, 0xa0));
        painter.drawRect(
            QRect(form.menuBar()->mapTo(&form, at.topLeft()), at.size()).adjusted(0, 0, -1, -1));
    }
    if (!picture.save(file)) {
        std::fprintf(stderr, "tabmenushot: cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tabmenushot WORK_DIR OUT_DIR\n");
        return 2;
    }
    screenshots::UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    installQtTranslations();
    QTemporaryDir scratch;
    const QString work = scratch.path() + QStringLiteral("/work/");
    // A copy: the run writes zel.ini and the database.
    if (QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-r"), QString::fromLocal8Bit(argv[1]),
                           scratch.path() + QStringLiteral("/work")}) != 0) {
        std::fprintf(stderr, "tabmenushot: cannot copy %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
    QDir().mkpath(out);

    ZelHooks hooks = app::ZelHooksOfThisBuild();
    MainWindowServices services;
    hooks.prepareWindow(work, services);
    StartState state;
    state.workDir = work;
    state.toolMode = true;
    TMyIniFile ini(work + QStringLiteral("zel.ini"));
    // The phone settings of the demo phone's model (no phone answers here).
    ini.WriteInteger(QStringLiteral("PhoneSetup"), QStringLiteral("LastPhoneType"), 2);
    state.home = readHomeArea(ini, services.codes->CountryList());
    QString error;
    std::unique_ptr<QObject> tables = hooks.openDataModule(state, &error);
    if (!tables)
        std::fprintf(stderr, "tabmenushot: %s\n", qPrintable(error));
    TMainForm form(state, ini, services);
    form.resize(860, 620);
    auto* commands = form.findChild<app::ProjectCommands*>();
    if (commands)
        commands->Session().LoadProjectFile(work + QStringLiteral("Projects/demo.zel"), true);

    struct Tab {
        const char* tool;
        const char* menu;
        const char* file;
    };
    const Tab tabs[] = {
        {"NoteBook", "Записная книжка", "menu-notebook.png"},
        {"Archives", "Архивы", "menu-archives.png"},
        {"Matrix", "Раскладка", "menu-layouts.png"},
        {"VarList", "Переменные", "menu-variables.png"},
        {"MelodyList", "Мелодии", "menu-melodies.png"},
        {"PhoneSetup", "Телефон", "menu-phone-settings.png"},
    };
    int failed = 0;
    for (const Tab& tab : tabs) {
        if (!form.ToolTabs().OpenTool(QString::fromLatin1(tab.tool))) {
            std::fprintf(stderr, "tabmenushot: %s does not open here\n", tab.tool);
            continue;
        }
        failed += !saveWithMenu(form, QString::fromUtf8(tab.menu), out + QLatin1String(tab.file));
    }
    form.resize(1024, 768);
    form.ToolTabs().OpenTool(QStringLiteral("NoteBook"));
    failed += !saveWithMenu(form, QStringLiteral("Записная книжка"),
                            out + QStringLiteral("menu-notebook-1024.png"));
    form.CloseWithoutQuestions();
    return failed == 0 ? 0 : 1;
}
