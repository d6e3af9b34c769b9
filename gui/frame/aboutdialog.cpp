/*
 * Builds the "О программе" dialog: a title from the version and maker macros, a text browser
 * holding the licence page from the help folder, and an OK button. showAboutDialog opens it
 * window-modal and leaves its deletion to Qt.
 */
#include "gui/frame/aboutdialog.h"

#include "base/version.h"
#include "gui/frame/helpbrowser.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace telmira {

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("О программе"));
    resize(560, 460);
    auto* layout = new QVBoxLayout(this);
    auto* title =
        new QLabel(QStringLiteral("<b>Telmira</b>, версия %1<br>%2<br><br>Программа "
                                  "для телефонов Корвел с определителем номера.")
                       .arg(QStringLiteral(TELMIRA_VERSION), QStringLiteral(TELMIRA_MAKER)));
    title->setObjectName(QStringLiteral("AboutVersion"));
    layout->addWidget(title);
    auto* heading =
        new QLabel(QStringLiteral("Лицензии программы и того, что поставляется с ней:"));
    layout->addWidget(heading);

    auto* licences = new QTextBrowser;
    licences->setObjectName(QStringLiteral("AboutLicences"));
    licences->setAccessibleName(QStringLiteral("Лицензии"));
    // Clicking a link in the licence page does not load another page over the licences.
    licences->setOpenLinks(false);
    const QString file = helpDirectory() + QStringLiteral("licenses.html");
    QFile page(file);
    // A missing or unreadable page does not stop the dialog; the browser shows the path it looked
    // for.
    if (page.open(QIODevice::ReadOnly))
        licences->setHtml(QString::fromUtf8(page.readAll()));
    else
        licences->setPlainText(QStringLiteral("Файл лицензий не найден: ") + file);
    // Stretch 1 gives the browser all the spare height when the dialog is resized.
    layout->addWidget(licences, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    installHelpKey(this, QStringLiteral("About"));
}

void showAboutDialog(QWidget* parent) {
    auto* dialog = new TAboutDialog(parent);
    // open() returns at once, so WA_DeleteOnClose is what frees the dialog when it is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace telmira
