// layoutshot: the layout editor on the demo project of a work directory, saved as PNGs: the
// normal layout 0, the packed layout 1 and the layout properties dialog with its devices. The
// screenshot script (shoot.sh) runs it; it needs no display of its own (offscreen when none is
// set).
//   layoutshot WORK_DIR OUT_DIR
#include "frame/settings.h"
#include "gui/project/layoutproperties.h"
#include "gui/project/matrix.h"
#include "project/descriptions.h"
#include "tools/screenshots/shotsupport.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>

using namespace telmira;

namespace {

std::unique_ptr<TMyMemIniFile> readIni(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return TMyMemIniFile::fromBytes(file.readAll(), path);
}

} // namespace

int main(int argc, char** argv) {
    screenshots::UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: layoutshot WORK_DIR OUT_DIR\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    const QString out = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/");
    std::unique_ptr<TMyMemIniFile> project = readIni(work + QStringLiteral("Projects/demo.zel"));
    std::unique_ptr<TMyMemIniFile> def = readIni(work + QStringLiteral("korv28v.def"));
    if (!project || !def) {
        std::fprintf(stderr, "layoutshot: the demo project or korv28v.def is missing in %s\n",
                     qPrintable(work));
        return 1;
    }
    PhoneDescription description;
    description.Adopt(std::move(def), QStringLiteral("korv28v.def"), QStringLiteral("korv28v"));
    TMatrix editor(*project, {description.Keys(), description.Lines(), description.Devices()},
                   nullptr);
    QWidget* page = editor.ScrollBox();
    page->resize(1000, 720);
    page->show();
    bool ok = screenshots::SaveShot(page, out + QStringLiteral("layout-matrix.png"));
    editor.Layouts()->setCurrentIndex(1);
    ok = screenshots::SaveShot(page, out + QStringLiteral("layout-packed.png")) && ok;

    TForm2 dialog(editor.Layout(0)->Layout(), editor.Words());
    dialog.show();
    if (dialog.Devices()->rowCount() > 4)
        dialog.Devices()->setCurrentCell(4, 0);
    ok = screenshots::SaveShot(&dialog, out + QStringLiteral("layout-properties.png")) && ok;
    return ok ? 0 : 1;
}
