#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Help in the desktop's browser: the page of a help topic (frame/helptopics.h) in the work
// directory's help/ folder, opened with QDesktopServices. Every window's F1 goes through here.
namespace telmira {

// The folder of the help pages, ending with '/'; the main window sets it from the work
// directory (until then: help/ beside the program).
void setHelpDirectory(const QString& directory);
QString helpDirectory();

// What opens a page; tests record the URL in place of starting a browser. An empty opener
// restores the desktop's. Returns the opener that was set before.
using HelpOpener = std::function<bool(const QUrl&)>;
HelpOpener setHelpOpener(HelpOpener opener);

// The URL of a topic's page (with its section as the fragment).
QUrl helpUrl(const QString& topic);

// Opens the topic's page; when the page is missing or no browser opens it, a message near
// `parent` says so. Returns whether the page was handed to the browser.
bool showHelpTopic(QWidget* parent, const QString& topic);

// F1 anywhere in `window` (a dialog or a window of its own) opens the topic's page; called
// again, the key opens the new topic.
void installHelpKey(QWidget* window, const QString& topic);

} // namespace telmira
