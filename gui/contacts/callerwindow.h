#pragma once

#include "contacts/findcaller.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

// The caller window: a small borderless window that stays on top and shows who calls (or whom
// the phone dialled) with the number, place, note and photo; its menu controls the line.
namespace telmira::contacts {

// One command record of the caller window's menu (Name, Command, Parameters).
struct CallerCommand {
    int name = 8;
    int command = 0;
    QByteArray parameters;
    bool operator==(const CallerCommand&) const = default;
};

// The menu items by tag.
struct CallerMenuItem {
    int tag;
    QString text;
};
const QList<CallerMenuItem>& CallerMenuItems();

// What the menu depends on: the kind of number (button tag 1 incoming, 2 dialled), the Status1
// byte of the phone, the answering machine and the phone panel.
struct CallerLineState {
    int buttonTag = 1;
    std::uint8_t status1 = 0;
    bool answeringMachine = false;
    bool panelExists = false;
};
bool CallerMenuItemEnabled(int tag, const CallerLineState& state);
// The command record an item queues; none for the items that queue nothing here.
std::optional<CallerCommand> CallerMenuCommand(int tag);

// The window's top-left corner: the stored position moved just enough that the whole window
// lies on the screen that holds most of it (the nearest screen when none holds any of it).
QPoint ClampToScreens(const QPoint& stored, const QSize& size, const QList<QRect>& screens);

// The content height of the rules: 57 (no contact, no place), 81 (no contact, place shown),
// 105 (contact, no note) or 137 (contact with a note or a photo).
int CallerContentHeight(const CallerTexts& texts);

// Raises a desktop notification with the caller's name, number, place and photo where a
// notification server (org.freedesktop.Notifications) runs on the session bus; without one
// nothing happens. The call does not wait for the server.
void NotifyDesktop(const CallerTexts& texts, const QString& shownNumber, bool dialled);

class TForm8 : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::function<bool()> linkUp;
        std::function<CallerLineState()> lineState;
        std::function<void(const CallerCommand&)> queue;
        // Runs an item through the phone panel when one exists (its line switches carry the
        // panel's state; the recording is the panel's answering machine): true when it ran.
        std::function<bool(int tag)> panelItem;
        // Opens the found contact in the card, or a new one for the number (-1: no contact).
        std::function<void(qint64 contactId, const QString& number)> openContact;
        // 30 seconds after the window closed: the last dialled number is forgotten.
        std::function<void()> clearLastDialled;
        // The window moved (its position is written at exit).
        std::function<void(const QPoint&)> moved;
    };

    explicit TForm8(Services services, QWidget* owner = nullptr);

    // Shows the caller: `dialled` for a number dialled on the phone (event 60). The window is
    // placed at `position` on the visible screen and shown without taking the focus.
    void ShowCaller(const CallerTexts& texts, const QString& shownNumber, const QString& number,
                    bool dialled, const QPoint& position);

    int ButtonTag() const { return buttonTag_; }
    QMenu* Menu() const { return menu_; }
    // Refreshes which items are enabled (the menu does it before it shows).
    void UpdateMenu();
    QAction* MenuAction(int tag) const;
    QLabel* NameLabel() const { return name_; }
    QLabel* NumberLabel() const { return number_; }
    QLabel* PlaceLabel() const { return place_; }
    QLabel* NoteLabel() const { return note_; }
    QLabel* ShownNumberLabel() const { return shown_; }
    QLabel* PhotoLabel() const { return photo_; }
    QToolButton* HangUpButton() const { return button_; }
    QTimer* CloseTimer() const { return closeTimer_; }
    QTimer* ForgetTimer() const { return forgetTimer_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void runItem(int tag);
    void layoutContent(const CallerTexts& texts);

    Services services_;
    QLabel* shown_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* place_ = nullptr;
    QLabel* number_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* photo_ = nullptr;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* closeTimer_ = nullptr;
    QTimer* forgetTimer_ = nullptr;
    int buttonTag_ = 1;
    qint64 contactId_ = -1;
    QString numberText_;
};

} // namespace telmira::contacts
