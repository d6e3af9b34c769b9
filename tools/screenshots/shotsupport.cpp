/*
 * Helpers shared by the screenshot programs: choosing the offscreen Qt platform, a sample code
 * directory and home area, scratch tables, and saving a widget's picture. A program calls
 * UseOffscreenWithoutDisplay before creating QApplication. It then opens the tables in a temporary
 * directory that must outlive them, and calls SaveShot for each window.
 */
#include "tools/screenshots/shotsupport.h"

#include "base/cp1251.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace telmira::screenshots {

void UseOffscreenWithoutDisplay() {
    // Only when neither variable is set, so a display or an explicitly chosen platform always
    // wins.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

std::shared_ptr<const contacts::TCodeDirectory> SampleCodes() {
    const char* voc =
        "[CountryCodes]\r\n"
        "1=Code=7; RusName=Россия; Length=10; LongDistance=8; International=810;\r\n"
        "2=Code=380; RusName=Украина; Length=9; LongDistance=8; International=810;\r\n"
        "[Country7]\r\n"
        "1=Name=Москва;Code=495;\r\n"
        "2=Name=Санкт-Петербург;Code=812;\r\n"
        "3=Name=МТС;Code=916;\r\n"
        "[Country380]\r\n"
        "1=Name=Киев;Code=44;\r\n";
    // The UTF-8 literal is converted to CP1251 before fromBytes parses it.
    return contacts::TCodeDirectory::fromBytes(QByteArray::fromStdString(utf8ToCp1251(voc)));
}

contacts::OriginSettings SampleHome() {
    contacts::OriginSettings home;
    home.longDistance = "8";
    home.international = "810";
    home.length = 10;
    return home;
}

std::unique_ptr<contacts::TDataModule1> OpenScratchTables(const QTemporaryDir& dir) {
    contacts::DbError error;
    auto tables = contacts::TDataModule1::Open(dir.path(), error);
    if (!tables)
        std::fprintf(stderr, "%s\n", qPrintable(error.message));
    return tables;
}

bool SaveShot(QWidget* widget, const QString& file) {
    widget->show();
    // Pending layout and paint events run first, so the grab shows the finished window.
    QApplication::processEvents();
    if (!widget->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

} // namespace telmira::screenshots
