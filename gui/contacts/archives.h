#pragma once

#include "contacts/archive.h"
#include "contacts/queries.h"
#include "frame/replyaddressee.h"
#include "gui/frame/mytabcontrol.h"

#include <QDate>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

// The call archives: the tool tab "Архивы звонков" over the Archives table in the record grid,
// with its search, type and period filters and the actions on a call, and the archive reply
// handler that stores what the phone sends whether the tab is open or not.
namespace telmira {
class SettingsFile;
class TMainForm;
struct StartState;
namespace link {
class LinkShared;
}
} // namespace telmira

namespace telmira::contacts {

class TCodeDirectory;
class TDataModule1;
class TDBCtrlGrid;
class TRecordGridModel;

// What the archive borrows from the rest of the program.
struct ArchiveServices {
    // The database module; null while there is none (the tab then shows no records and the
    // handler reports that calls cannot be stored).
    std::function<TDataModule1*()> tables;
    // The process-wide answering-machine list and new-call marks.
    std::shared_ptr<ArchiveState> state;
    // The city-code directory (splitting, place names); may be null.
    std::shared_ptr<const TCodeDirectory> codes;
    // Opens the contact card: `contactId` 0 makes a new contact whose number 1 is `number`
    // (city code and local part, split by the card with keep-codes on); otherwise that contact
    // is edited. True when the contact was saved. Empty: this build has no contact card, and
    // the actions that need it are disabled.
    std::function<bool(QWidget* parent, qint64 contactId, const QString& number)> openContactCard;
    // The phone panel plays answering-machine message `message` (Auto − 10). Empty, or false
    // returned (no panel at the moment): the message is asked of the phone directly when the
    // link is up.
    std::function<bool(int message)> playMessage;
};

// The caption of the archive's own window for a type filter index.
QString ArchiveWindowCaption(int filterType);
// The row of the archive's CSV export: date, time, type word, number, length, matched name.
QString ArchiveCsvHeader();
QString ArchiveCsvRow(const Record& record);

class TArchives : public TMyTabControl {
    Q_OBJECT
public:
    // `ini`, `state`, `link` and `form` may be null (tests, or a run without them).
    TArchives(ArchiveServices services, SettingsFile* ini, StartState* state,
              link::LinkShared* link, TMainForm* form = nullptr, QObject* parent = nullptr);
    ~TArchives() override;

    // ---- what the user works with (tests drive these)
    QLineEdit* SearchBox() const { return search_; }
    QComboBox* TypeFilter() const { return typeFilter_; }
    QComboBox* PeriodFilter() const { return periodFilter_; }
    QDateEdit* DateFrom() const { return date1_; }
    QDateEdit* DateTo() const { return date2_; }
    QLabel* CountLabel() const { return count_; }
    TDBCtrlGrid* Grid() const { return grid_; }
    TRecordGridModel* Model() const { return model_; }
    const ArchiveFilter& Filter() const { return filter_; }
    // The popup menu the right mouse button opens for the current record (rebuilt each time).
    QMenu* BuildPopupMenu();

    // ---- operations
    // Re-opens the query with the current filter, keeping the current record when it is still
    // there, and updates the count.
    void Reopen();
    // The search box's text as a search ("%" + pattern + "%").
    void ApplySearch();
    // The type or period filter chosen.
    void ApplyFilters();
    // Caller matching from `bound`, then re-open; errors are shown.
    void RefreshMatching(qint64 bound);
    // The refresh button and "Обновить последние 100 записей"; with Ctrl the whole archive.
    void RefreshLastHundred(bool wholeArchive);
    // Actions on the current record.
    void DialCurrent();
    void PlayCurrentMessage();
    void CopyCurrentNumber();
    void NewContactFromCurrent();
    void EditCandidate(int n);
    void DeleteCurrent();
    void ShowStatistics();
    // Writes the records of the current view as CSV (UTF-8); false with `error` on failure.
    bool SaveCsv(const QString& path, QString* error);
    // A database error shown to the user (and printed on standard error).
    void ShowError(const QString& text);
    QString LastError() const { return lastError_; }

    // TMyTabControl
    QList<QAction*> ToolbarActions() const override;
    QList<QMenu*> ToolMenus() const override;
    void LinkStateChanged(bool connected) override;
    void Entering() override;
    void Leaving() override;
    void DayChanged() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPage();
    void buildActions();
    void updateCount();
    void updateDatePickers();
    void showPopup(Qt::MouseButton button, const QPoint& pos, int row);
    void closeToolsWindow();
    Record currentRecord() const;
    QString currentNumber() const;
    TDataModule1* tables() const;

    ArchiveServices services_;
    SettingsFile* ini_;
    StartState* startState_;
    link::LinkShared* link_;
    QPointer<TMainForm> form_;
    ArchiveFilter filter_;
    QString lastError_;

    QLineEdit* search_ = nullptr;
    QComboBox* typeFilter_ = nullptr;
    QComboBox* periodFilter_ = nullptr;
    QDateEdit* date1_ = nullptr;
    QDateEdit* date2_ = nullptr;
    QLabel* count_ = nullptr;
    TDBCtrlGrid* grid_ = nullptr;
    TRecordGridModel* model_ = nullptr;
    QPointer<QMenu> popup_;

    QAction* newContactAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* dialAction_ = nullptr;
    QAction* refreshAction_ = nullptr;
    QAction* infoAction_ = nullptr;
    QAction* lastHundredAction_ = nullptr;
    QAction* wholeArchiveAction_ = nullptr;
    QAction* csvAction_ = nullptr;
    QMenu* menu_ = nullptr;
};

// The archive reply handler: every reply buffer with name 5. Stores the buffer, then matches,
// re-opens the open tab, flashes the tray icon while the window is hidden; a buffer that
// cannot be stored is reported to the user.
class TArchiveReplyHandler : public QObject, public ReplyAddressee {
    Q_OBJECT
public:
    TArchiveReplyHandler(ArchiveServices services, StartState* state, TMainForm* form);
    void CommandReply(const QByteArray& buffer) override;
    // The date the records are dated against (today by default; tests fix it).
    std::function<QDate()> today = [] { return QDate::currentDate(); };

private:
    TArchives* openTab() const;

    ArchiveServices services_;
    StartState* state_;
    QPointer<TMainForm> form_;
};

// Connects the archive to the main window once it exists: the clearing of the new-call marks
// (tray menu, hiding to the tray, the phone's FL_DOT) and the emptying of the answering-machine
// list before every re-read.
void InstallArchives(TMainForm& form, const ArchiveServices& services);

} // namespace telmira::contacts
