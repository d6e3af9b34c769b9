// Draws the dialog "О программе" (version and licences, read from WORK_DIR/help/) into a PNG.
//   aboutshot OUT.png WORK_DIR
#include "gui/frame/aboutdialog.h"
#include "gui/frame/helpbrowser.h"

#include <QApplication>

#include <cstdio>

using namespace telmira;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: aboutshot OUT.png WORK_DIR\n");
        return 1;
    }
    setHelpDirectory(arguments[1] + QStringLiteral("/help/"));
    TAboutDialog dialog;
    dialog.show();
    QCoreApplication::processEvents();
    if (!dialog.grab().save(arguments[0])) {
        std::fprintf(stderr, "aboutshot: cannot write %s\n", qPrintable(arguments[0]));
        return 1;
    }
    return 0;
}
