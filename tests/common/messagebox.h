#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace telmira::test {

// The text of the message box a window shows (closed after reading), empty when none shows.
inline QString messageShown(QWidget& window) {
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible()) {
            const QString text = box->text();
            box->close();
            return text;
        }
    return QString();
}

} // namespace telmira::test
