#pragma once

#include <QDialog>

// "О программе": the version, the maker and the licences of everything the installation ships,
// read from help/licenses.html (the same page the help links to).
namespace telmira {

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* parent = nullptr);
};

// Shows the dialog, modal to `parent`, and deletes it when closed.
void showAboutDialog(QWidget* parent);

} // namespace telmira
