// alarmshot draws the alarm list window (with the phone's alarms, and with the weekday editor
// open over a cell) and the alarm window with two alarms that went off into PNGs (shoot.sh runs
// it).
#include "frame/settings.h"
#include "gui/phone/alarmeditor.h"
#include "gui/phone/alarmform.h"
#include "link/linkshared.h"
#include "link/numbercodes.h"
#include "phone/alarm.h"
#include "tools/screenshots/shotsupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

using namespace telmira;

namespace {

// Item 27: its code, a length byte counting the data, then the five given bytes, the alarm number
// and the text in counted digit form.
QByteArray alarmItem(int number, std::initializer_list<int> d0to4, const QString& text = {}) {
    QByteArray data;
    for (int b : d0to4)
        data.append(static_cast<char>(b));
    data.append(static_cast<char>(number));
    data += link::encodeCountedDigits(text);
    return QByteArray(1, char(27)) + QByteArray(1, static_cast<char>(data.size())) + data;
}

// Item 59 with one code per character: "__00" gives 59, 4 and four codes.
QByteArray event59(const QString& text) {
    const QByteArray codes = link::numberCodes(text);
    return QByteArray(1, char(59)) + QByteArray(1, static_cast<char>(codes.size())) + codes;
}

} // namespace

int main(int argc, char** argv) {
    screenshots::UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: alarmshot OUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir dir;
    // A scratch settings file in the temporary directory, with two reminder texts written before
    // the editor and the form are built on it.
    TMyIniFile ini(dir.filePath(QStringLiteral("zel.ini")));
    ini.WriteString(QStringLiteral("AlarmReminders"), QStringLiteral("0"),
                    QStringLiteral("Принять лекарство"));
    ini.WriteString(QStringLiteral("AlarmReminders"), QStringLiteral("1"),
                    QStringLiteral("Позвонить маме"));
    // The link state the editor receives: marked connected, feature level 2.
    link::LinkShared link;
    link.connected = true;
    link.featureLevel = 2;

    TAlarmEditor editor(9, ini, &link);
    // One reply buffer with six alarms, numbered 0, 1, 2, 4, 7 and 9.
    editor.CommandReply(alarmItem(0, {7, 0, 2, 5, 0x06}) +
                        alarmItem(1, {8, 30, 2 + 16, 17, 0x06 | 1}, QStringLiteral("__00")) +
                        alarmItem(2, {13, 15, 1, 40, 0x00}, QStringLiteral("89161234567")) +
                        alarmItem(4, {6, 45, 2 + 8, 12, 0x83}, QStringLiteral("4951234567")) +
                        alarmItem(7, {21, 0, 3, 120, 0x7C | 1}, QStringLiteral("__01")) +
                        alarmItem(9, {23, 30, 0, 3, 0x00}));
    editor.List()->setCurrentItem(editor.List()->topLevelItem(3));
    // Each SaveShot runs before && ok, so a failed shot does not stop the later ones; the exit
    // code reports whether all were saved.
    bool ok = screenshots::SaveShot(&editor, out.filePath(QStringLiteral("alarm-list.png")));
    editor.StartEdit(3, phone::kColumnDays);
    ok = screenshots::SaveShot(&editor, out.filePath(QStringLiteral("alarm-list-days.png"))) && ok;
    editor.StartEdit(1, phone::kColumnNumber);
    ok = screenshots::SaveShot(&editor, out.filePath(QStringLiteral("alarm-list-reminder.png"))) &&
         ok;
    // The open cell editor is closed and the list hidden before the alarm window is drawn.
    editor.FinishEdit();
    editor.hide();

    TAlarmForm form(ini);
    form.ShowAlarm(event59(QStringLiteral("__00")), QStringLiteral("08:30:00"));
    form.ShowAlarm(event59(QStringLiteral("4951234567")), QStringLiteral("08:31:00"));
    ok = screenshots::SaveShot(&form, out.filePath(QStringLiteral("alarm-window.png"))) && ok;
    // QApplication keeps override cursors as a stack, so restoring until none is left undoes every
    // one set during the run.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    return ok ? 0 : 1;
}
