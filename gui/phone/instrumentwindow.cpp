/*
 * Opens phone-mode tools in a modal window that borrows the main form's tab area named
 * "ToolPages". The key is looked up in kKeys, its tool is opened in the form's tool tabs, and an
 * archive or phone book gets its filter and search reset. If a window is already running, nothing
 * more happens. Otherwise the tab area moves into a new dialog, exec runs, and the tab area goes
 * back where it was. Closing then clears new-call marks for archive keys and, after the phone
 * settings, refreshes the panel.
 */
#include "gui/phone/instrumentwindow.h"

#include "gui/contacts/archives.h"
#include "gui/contacts/notebook.h"
#include "gui/frame/mainform.h"
#include "gui/frame/mytabcontrol.h"
#include "gui/frame/phonepanelhost.h"

#include <QComboBox>
#include <QDialog>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

namespace telmira {
namespace {

// Each row holds the panel key, the tool name, the archive type filter (-1 for other tools), the
// caption and the starting size.
constexpr InstrumentKey kKeys[] = {
    {"IncomingButton", "Archives", 4, "Архив входящих звонков", 800, 700},
    {"OutgoingButton", "Archives", 1, "Архив исходящих звонков", 800, 700},
    {"IncomingOutgoing", "Archives", 0, "Архивы звонков", 800, 700},
    {"Lost", "Archives", 3, "Архив пропущенных звонков", 800, 700},
    {"NotebookButton", "NoteBook", -1, "Записная книжка", 800, 700},
    {"ModeButton", "PhoneSetup", -1, "Управление телефоном", 900, 700},
    {"SetupButton", "AutoSetup", -1, "Настройки автоответчика", 900, 640},
    {"Vocabulary", "VocEditor", -1, "Справочник городов", 850, 600},
};

// Points to the running window during exec, so a nested call only switches the tool.
QPointer<QDialog> openWindow;

} // namespace

const InstrumentKey* FindInstrumentKey(const QString& key) {
    for (const InstrumentKey& row : kKeys)
        if (key == QLatin1String(row.key))
            return &row;
    return nullptr;
}

bool OpenInstrumentWindow(TMainForm& form, const QString& key, QWidget* panel) {
    const InstrumentKey* row = FindInstrumentKey(key);
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("ToolPages"));
    if (!row || !pages)
        return false;
    TMyTabControl* tool = form.ToolTabs().OpenTool(QLatin1String(row->tool));
    if (!tool)
        return false;
    if (auto* archives = qobject_cast<contacts::TArchives*>(tool)) {
        archives->TypeFilter()->setCurrentIndex(row->archiveFilter);
        archives->SearchBox()->clear();
        archives->ApplyFilters();
    } else if (auto* book = qobject_cast<contacts::TMyNoteBook*>(tool)) {
        book->SearchBox()->clear();
    }
    // A window already open only switches its tool.
    if (openWindow) {
        openWindow->setWindowTitle(QStringLiteral("Инструменты Telmira"));
        return true;
    }

    QWidget* home = pages->parentWidget();
    auto* homeLayout = qobject_cast<QBoxLayout*>(home ? home->layout() : nullptr);
    // Remembered so the tab area returns to the same place; the index is -1 when the area is not
    // in a box layout, and it is then reinserted first.
    const int homeIndex = homeLayout ? homeLayout->indexOf(pages) : -1;

    // A stack dialog: the tab area has to be taken out of it before the function returns, or it
    // would be destroyed with it.
    QDialog window(panel ? panel : static_cast<QWidget*>(&form));
    window.setObjectName(QStringLiteral("InstrumentWindow"));
    window.setWindowTitle(QString::fromUtf8(row->caption));
    window.setSizeGripEnabled(true);
    window.resize(row->width, row->height);
    if (panel)
        window.move(panel->frameGeometry().topLeft());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(2, 2, 2, 2);
    // Adding the tab area reparents it into the dialog.
    layout->addWidget(pages);
    pages->show();
    pages->setFocus();
    openWindow = &window;
    window.exec();
    // Cleared before the tab area moves back, so a later call opens a new window.
    openWindow = nullptr;

    // The tab area goes back into the main window.
    if (homeLayout)
        homeLayout->insertWidget(homeIndex < 0 ? 0 : homeIndex, pages);
    else
        pages->setParent(home);
    // Closing an archive window counts as having seen its calls: the incoming ones, the
    // outgoing ones, or all of them.
    if (key == QLatin1String("IncomingButton"))
        emit form.newCallMarksClearRequested(true, false);
    else if (key == QLatin1String("OutgoingButton"))
        emit form.newCallMarksClearRequested(false, true);
    else if (row->archiveFilter >= 0)
        emit form.newCallMarksClearRequested(true, true);
    // Of the other archive keys, Lost and IncomingOutgoing (filters 3 and 0) cleared both marks
    // above; the tools with filter -1 clear none.
    if (key == QLatin1String("ModeButton") && form.PhonePanel())
        form.PhonePanel()->UpdateVars();
    return true;
}

} // namespace telmira
