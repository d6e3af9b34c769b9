/*
 * Turns help topics into local page URLs and opens them. Two settings for the whole process live
 * in function-local statics: the folder override and the opener hook. helpUrl joins the folder
 * with the topic's page file and section. showHelpTopic checks that the file exists before it
 * hands the URL to the hook or to the desktop. installHelpKey binds each window's F1 to
 * showHelpTopic.
 */
#include "gui/frame/helpbrowser.h"

#include "frame/helptopics.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QWidget>

namespace telmira {
namespace {

QString& directoryOverride() {
    static QString directory;
    return directory;
}

HelpOpener& opener() {
    static HelpOpener open;
    return open;
}

} // namespace

void setHelpDirectory(const QString& directory) {
    QString folder = directory;
    // Adds the missing slash so that helpDirectory() + file stays a path: "/w/help" becomes
    // "/w/help/". An empty string stays empty, which brings back the folder beside the program.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    directoryOverride() = folder;
}

QString helpDirectory() {
    if (!directoryOverride().isEmpty())
        return directoryOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help/");
}

HelpOpener setHelpOpener(HelpOpener open) {
    // The old opener is moved out before it is replaced, so a caller can hand it back later to
    // restore it.
    HelpOpener before = std::move(opener());
    opener() = std::move(open);
    return before;
}

QUrl helpUrl(const QString& topic) {
    const HelpTopic& entry = helpTopic(topic);
    QUrl url = QUrl::fromLocalFile(helpDirectory() + helpPageFile(entry));
    const QString section = helpPageSection(entry);
    if (!section.isEmpty())
        url.setFragment(section);
    return url;
}

bool showHelpTopic(QWidget* parent, const QString& topic) {
    const QUrl url = helpUrl(topic);
    const QString file = url.toLocalFile();
    bool opened = false;
    // A missing file never reaches the opener; the message then names the missing path rather than
    // a browser failure.
    if (QFileInfo(file).isFile())
        opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (!opened) {
        const QString text = QFileInfo(file).isFile()
                                 ? QStringLiteral("Не удалось открыть справку в браузере: ") + file
                                 : QStringLiteral("Справка не найдена: ") + file;
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral(" Справка"), text,
                                    QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return opened;
}

void installHelpKey(QWidget* window, const QString& topic) {
    // One key per window: a second call names another topic for it.
    auto* key =
        window->findChild<QShortcut*>(QStringLiteral("HelpKey"), Qt::FindDirectChildrenOnly);
    if (!key) {
        key = new QShortcut(QKeySequence(Qt::Key_F1), window);
        key->setObjectName(QStringLiteral("HelpKey"));
        // F1 fires while focus is anywhere in this window, and not in other windows.
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, window, [window, key] {
            // The topic is read from the property at each press, not captured, so a later
            // installHelpKey call changes what this one shortcut opens.
            showHelpTopic(window, key->property("helpTopic").toString());
        });
    }
    key->setProperty("helpTopic", topic);
}

} // namespace telmira
