#pragma once

#include "contacts/queries.h"
#include "gui/contacts/contactcard.h"
#include "gui/frame/mytabcontrol.h"

#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;

// The tool tab "Записная книжка": the phone book in a record grid with the search "Искать: ",
// the filter "Фильтр: " and the count "Всего записей: ", creating, editing and deleting
// contacts through the contact card, dialling their numbers, and the transfers to and from the
// phone and vCard files that other modules lend it.
namespace telmira::contacts {

class TDataModule1;
class TDBCtrlGrid;
class TRecordGridModel;

// What the tab borrows. An empty transfer leaves its action disabled; after an import the tab
// re-reads the phone book.
struct NoteBookServices {
    ContactCardContext card;
    std::function<void(QWidget* parent)> exportToPhone;
    std::function<void(QWidget* parent)> importFromPhone;
    std::function<void(QWidget* parent)> exportToVCard;
    std::function<void(QWidget* parent)> importFromVCard;
    // The contact that was current when the tab last closed (NoteBook.Id), and where to keep it.
    qint64 startContactId = 0;
    std::function<void(qint64 id)> currentContactChanged;
};

// The grid's layout strings: the name line, the nickname line and one line per number.
QStringList NoteBookLayoutStrings();

class TMyNoteBook : public TMyTabControl {
    Q_OBJECT
public:
    TMyNoteBook(TDataModule1& db, NoteBookServices services, QObject* parent = nullptr);
    ~TMyNoteBook() override;

    // The search box's text (as typed) applied.
    void Search(const QString& text);
    // false: all contacts; true: only those marked "Отправлять в телефон".
    void SetFilter(bool markedOnly);
    // Re-opens the query and goes back to the contact `keepId` (or the same row).
    void Reopen(qint64 keepId);

    void NewContact(const QString& number = QString());
    void EditContact();
    void DeleteContact();
    // Dials number `index` (0..4) of the current contact; -1: its main number.
    bool DialNumber(int index);

    // Replies to the phone-book tool go to a running transfer.
    void CommandReply(const QByteArray& buffer) override;

    qint64 CurrentId() const;
    int Count() const;
    NoteBookSearchForm SearchForm() const { return form_; }
    const QString& SearchPattern() const { return pattern_; }

    TDBCtrlGrid* Grid() const { return grid_; }
    QLineEdit* SearchBox() const { return search_; }
    QComboBox* FilterBox() const { return filter_; }
    QLabel* CountLabel() const { return count_; }
    QAction* Action(const QString& text) const;
    // The grid's popup menu for the current record (empty when there are no records).
    QMenu* BuildPopupMenu();

    // The menu "Записная книжка" holds every command; the toolbar the contact and phone ones.
    QList<QAction*> ToolbarActions() const override;
    QList<QMenu*> ToolMenus() const override;
    // Dialling and the transfers to and from the phone follow the link.
    void LinkStateChanged(bool connected) override;
    void Entering() override;
    void Leaving() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPage();
    void updateCount();
    void updateActions();
    void runTransfer(const std::function<void(QWidget*)>& transfer, bool refresh);

    TDataModule1& db_;
    NoteBookServices services_;
    TDBCtrlGrid* grid_ = nullptr;
    TRecordGridModel* model_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QList<QAction*> actions_;
    QList<QAction*> toolbar_;
    QMenu* menu_ = nullptr;
    bool connected_ = false;
    QString pattern_ = QStringLiteral("%");
    NoteBookSearchForm form_ = NoteBookSearchForm::Start;
    bool markedOnly_ = false;
    qint64 shownGeneration_ = -1; // the phone book's state the grid shows
};

} // namespace telmira::contacts
