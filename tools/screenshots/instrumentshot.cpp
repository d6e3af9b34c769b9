// instrumentshot: the melody tab with the instrument panel of a shipped MIDI melody and the
// instrument editor of its first instrument, saved as PNGs. The shipped sets are read from the
// work directory's Media/Melodies into a scratch database. The screenshot script (shoot.sh) runs
// it; it needs no display of its own (offscreen when none is set).
//   instrumentshot WORK_DIR OUT_DIR
#include "gui/melodies/instrumentlist.h"
#include "gui/melodies/melodylisttab.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdio>

using namespace telmira;
using namespace telmira::melodies;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: instrumentshot WORK_DIR OUT_DIR\n");
        return 1;
    }
    QTemporaryDir scratch;
    const QString work = scratch.path() + "/";
    const QString melodies = arguments[0] + "/Media/Melodies/";
    QDir().mkpath(work + "Media/Melodies");
    for (const QString& name : QDir(melodies).entryList(QDir::Files))
        QFile::copy(melodies + name, work + "Media/Melodies/" + name);
    contacts::DbError error;
    auto db = contacts::TDataModule1::Open(work, error);
    if (!db) {
        std::fprintf(stderr, "instrumentshot: %s\n", qPrintable(error.message));
        return 1;
    }
    TMelodyList tab(work, nullptr, std::move(db), MelodyProjectHooks{});
    tab.ScrollBox()->resize(1180, 860);
    tab.ScrollBox()->show();
    tab.SelectPosition(QStringLiteral("002"));
    QApplication::processEvents();
    const QString out = arguments[1] + "/";
    bool ok = tab.ScrollBox()->grab().save(out + "melody-instruments.png");
    TInstrumentList* panel = tab.Instruments();
    if (panel->Channels().empty()) {
        std::fprintf(stderr, "instrumentshot: the melody shows no channels\n");
        return 1;
    }
    InstrumentEditor editor(tab.Compiler(), panel->Channels().front(), 0);
    editor.show();
    QApplication::processEvents();
    ok = editor.grab().save(out + "instrument-editor.png") && ok;
    return ok ? 0 : 1;
}
