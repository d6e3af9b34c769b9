/*
 * Shows a frameless, always-on-top caller window for an incoming or dialled call, with a
 * right-click menu of line commands, and can also post the call as a desktop notification over
 * D-Bus. Free functions hold the rules: which menu item is enabled for a line state, which command
 * each item queues, how tall the content is, and which screen the window lands on. TForm8 builds
 * its labels, menu and timers once. ShowCaller fills the labels, lays them out, refreshes the
 * menu, clamps the position and starts the 15-second close timer. Any hide starts a 30-second
 * timer that calls the clearLastDialled service unless the window is shown again first.
 */
#include "gui/contacts/callerwindow.h"

#include "contacts/numbers.h"
#include "gui/frame/pictures.h"
#include "link/protocol.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace telmira::contacts {
namespace {

// Time the window stays up after ShowCaller; it is also sent as the notification's expiry timeout
// in milliseconds.
constexpr int kCloseAfterMs = 15000;
constexpr int kForgetDialledAfterMs = 30000;
constexpr int kFrameTop = 8;
constexpr int kLeft = 12;
constexpr int kLineHeight = 24;
constexpr int kPhotoHeight = 110;
// The box the photo is scaled into, keeping its aspect ratio.
constexpr int kPhotoWidth = 133;
// Tags beyond the phone's own items: the contact of the call.
constexpr int kTagOpenContact = 100;

// Items that only apply to a ringing incoming call: enabled only when buttonTag is 1, and sent as
// command {8, 57} with the tag itself as the one payload byte.
bool incomingOnly(int tag) {
    return tag == 5 || tag == 0 || tag == 1 || tag == 6 || tag == 7 || tag == 8;
}

} // namespace

// Built once on first call; the list order is the menu order, and the constructor adds the
// open-contact item after a separator.
const QList<CallerMenuItem>& CallerMenuItems() {
    static const QList<CallerMenuItem> items = {
        {10, QStringLiteral("Положить трубку")},
        {12, QStringLiteral("Сброс линии")},
        {14, QStringLiteral("Включить прослушивание линии")},
        {11, QStringLiteral("Включить спикерфон")},
        {13, QStringLiteral("Включить запись на автоответчике")},
        {5, QStringLiteral("Включить режим автоответчика (входящий звонок)")},
        {0, QStringLiteral("Отключить звонок (входящий звонок)")},
        {1, QStringLiteral("Включить звонок снова (входящий звонок)")},
        {6, QStringLiteral("Перезвоните позже")},
        {7, QStringLiteral("Перезвоните завтра")},
        {8, QStringLiteral("Перезвоните через 2 часа")},
    };
    return items;
}

// buttonTag 1 means the window shows an incoming call (ShowCaller sets 2 for dialled). Tags 14, 11
// and any unknown tag fall through to true here; UpdateMenu also requires the link to be up.
bool CallerMenuItemEnabled(int tag, const CallerLineState& state) {
    using namespace telmira::link;
    if (incomingOnly(tag))
        return state.buttonTag == 1;
    switch (tag) {
    case 10:
        return state.buttonTag == 1 || (state.status1 & FL_560);
    case 12:
        return (state.status1 & (FL_TUBE | FL_HFREE)) != 0;
    case 13:
        return state.answeringMachine && state.panelExists;
    default:
        return true;
    }
}

// For example, tag 6 gives {8, 57, one byte 6} and tag 11 gives {9, 25, one byte 3}. Tag 13 and
// the open-contact tag give no command, so only panelItem or the contact service can act on them.
std::optional<CallerCommand> CallerMenuCommand(int tag) {
    if (incomingOnly(tag))
        return CallerCommand{8, 57, QByteArray(1, char(tag))};
    switch (tag) {
    case 10:
        return CallerCommand{8, 3, {}};
    case 12:
        return CallerCommand{9, 20, QByteArray(1, char(0x05))};
    case 14:
        return CallerCommand{9, 25, QByteArray(1, char(12))};
    case 11:
        return CallerCommand{9, 25, QByteArray(1, char(3))};
    default:
        return std::nullopt; // 13: the answering machine's recording lives on the phone panel
    }
}

// Picks the screen the window rectangle overlaps most, then clamps the position so the window lies
// inside that screen. On equal overlap the earlier screen is kept, and ShowCaller lists the
// primary screen first.
QPoint ClampToScreens(const QPoint& stored, const QSize& size, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return stored;
    const QRect wanted(stored, size);
    QRect best = screens.front();
    qint64 bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(wanted);
        // The area is widened to 64 bits before multiplying so large rectangles cannot overflow
        // int.
        const qint64 area = common.isValid() ? qint64(common.width()) * common.height() : 0;
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    // dx and dy measure how far the window's centre lies outside a screen on each axis, and are
    // zero when it is inside. Example: one screen of 1920×1080 at the origin, stored (2500, 100),
    // size 300×200: there is no overlap, so that screen is chosen, and x is clamped to 1920−300 =
    // 1620.
    if (bestArea == 0) {
        // On no screen at all (a monitor was removed): the nearest one takes it.
        qint64 nearest = -1;
        for (const QRect& screen : screens) {
            const qint64 dx = std::max(
                {0, screen.left() - wanted.center().x(), wanted.center().x() - screen.right()});
            const qint64 dy = std::max(
                {0, screen.top() - wanted.center().y(), wanted.center().y() - screen.bottom()});
            if (nearest < 0 || dx * dx + dy * dy < nearest) {
                nearest = dx * dx + dy * dy;
                best = screen;
            }
        }
    }
    // right()+1 is the first pixel past the screen. The max keeps the left or top edge on screen
    // when the window is bigger than the screen.
    const int x =
        std::clamp(stored.x(), best.left(), std::max(best.left(), best.right() + 1 - size.width()));
    const int y =
        std::clamp(stored.y(), best.top(), std::max(best.top(), best.bottom() + 1 - size.height()));
    return {x, y};
}

// A negative contactId means no matching contact. Such a window shows 57 px of content, or 81 px
// when a place line is present. A contact shows 105 px, or 137 px with a note or photo.
int CallerContentHeight(const CallerTexts& texts) {
    if (texts.contactId < 0)
        return IsBlank(texts.place) ? 57 : 81;
    return IsBlank(texts.note) && texts.photo.isEmpty() ? 105 : 137;
}

// Does nothing when the session bus is missing or no notification server is registered, and does
// not wait for a reply. If the photo cannot be written in full, the notification is sent without
// an image.
void NotifyDesktop(const CallerTexts& texts, const QString& shownNumber, bool dialled) {
    static const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(service).value())
        return;
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    if (!texts.photo.isEmpty()) {
        // The server reads the photo from a file of this user's own.
        QFile file(QDir::temp().filePath(
            QStringLiteral("telmira-caller-%1.img").arg(QCoreApplication::applicationPid())));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(texts.photo) == texts.photo.size()) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            hints.insert(QStringLiteral("image-path"),
                         QUrl::fromLocalFile(file.fileName()).toString());
        }
    }
    QStringList body;
    body << (dialled ? QStringLiteral("Исходящий: ") : QStringLiteral("Входящий: ")) + shownNumber;
    if (!IsBlank(texts.number))
        body << texts.number;
    if (!IsBlank(texts.place))
        body << texts.place;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("Notify"));
    // Arguments in the order the notification spec's Notify method takes them: app name,
    // replaces-id 0 (a new notification), icon name, summary, body, no actions, hints, expiry in
    // milliseconds.
    call << QStringLiteral("Telmira") << uint(0) << QStringLiteral("call-start") << texts.name
         << body.join(QLatin1Char('\n')) << QStringList() << hints << int(kCloseAfterMs);
    bus.asyncCall(call);
}

// WA_ShowWithoutActivating keeps the window from taking focus away from what the user is typing.
TForm8::TForm8(Services services, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("LastNumberForm"));
    setWindowTitle(QStringLiteral("Звонок"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    setPalette(pal);

    button_ = new QToolButton(this);
    button_->setToolTip(QStringLiteral("Положить трубку"));
    button_->setAccessibleName(QStringLiteral("Положить трубку"));
    button_->setAutoRaise(true);
    // Queues the same hang-up command as menu tag 10 only when a queue exists and the link is up;
    // the window hides either way.
    connect(button_, &QToolButton::clicked, this, [this] {
        if (services_.queue && services_.linkUp && services_.linkUp())
            services_.queue(CallerCommand{8, 3, {}});
        hide();
    });
    auto label = [this](const char* name, bool bold) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        QFont f = l->font();
        f.setBold(bold);
        l->setFont(f);
        // Clicks pass through the labels to the window itself, so a left click anywhere hides it
        // and a right click opens the menu.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    shown_ = label("Label1", true);
    name_ = label("Label2", true);
    place_ = label("Label3", false);
    number_ = label("Label4", false);
    note_ = label("Label6", false);
    note_->setWordWrap(true);
    photo_ = label("Photo", false);

    menu_ = new QMenu(this);
    for (const CallerMenuItem& item : CallerMenuItems()) {
        QAction* action = menu_->addAction(item.text);
        action->setData(item.tag);
        // The tag stored in the action's data is how MenuAction and UpdateMenu find the action
        // again.
        connect(action, &QAction::triggered, this, [this, tag = item.tag] { runItem(tag); });
    }
    menu_->addSeparator();
    QAction* open = menu_->addAction(QStringLiteral("Открыть контакт"));
    open->setData(kTagOpenContact);
    connect(open, &QAction::triggered, this, [this] { runItem(kTagOpenContact); });

    closeTimer_ = new QTimer(this);
    closeTimer_->setSingleShot(true);
    closeTimer_->setInterval(kCloseAfterMs);
    connect(closeTimer_, &QTimer::timeout, this, &QWidget::hide);
    forgetTimer_ = new QTimer(this);
    forgetTimer_->setSingleShot(true);
    forgetTimer_->setInterval(kForgetDialledAfterMs);
    connect(forgetTimer_, &QTimer::timeout, this, [this] {
        if (services_.clearLastDialled)
            services_.clearLastDialled();
    });
}

// Returns the first action whose data equals the tag, or nullptr when none does.
QAction* TForm8::MenuAction(int tag) const {
    for (QAction* a : menu_->actions())
        if (!a->isSeparator() && a->data().toInt() == tag)
            return a;
    return nullptr;
}

void TForm8::UpdateMenu() {
    // When there is no lineState service a default state is used. buttonTag always comes from this
    // window, not from the service.
    CallerLineState state = services_.lineState ? services_.lineState() : CallerLineState();
    state.buttonTag = buttonTag_;
    const bool up = services_.linkUp && services_.linkUp();
    for (QAction* a : menu_->actions()) {
        if (a->isSeparator())
            continue;
        const int tag = a->data().toInt();
        // The contact item changes its text between opening and creating a contact, and needs the
        // openContact service plus either a contact or a non-blank number. It is the only item
        // that does not depend on the link.
        if (tag == kTagOpenContact) {
            a->setText(contactId_ >= 0 ? QStringLiteral("Открыть контакт")
                                       : QStringLiteral("Создать новый контакт"));
            a->setEnabled(bool(services_.openContact) &&
                          (contactId_ >= 0 || !IsBlank(numberText_)));
        } else {
            a->setEnabled(CallerMenuItemEnabled(tag, state) && up);
        }
    }
}

// Opening the contact works without the link. Otherwise panelItem gets the item first, and a true
// result consumes it. Only then is the command queued.
void TForm8::runItem(int tag) {
    if (tag == kTagOpenContact) {
        hide();
        if (services_.openContact)
            services_.openContact(contactId_, numberText_);
        return;
    }
    if (!services_.linkUp || !services_.linkUp())
        return;
    if (services_.panelItem && services_.panelItem(tag))
        return;
    if (!services_.queue)
        return;
    if (std::optional<CallerCommand> command = CallerMenuCommand(tag))
        services_.queue(*command);
}

void TForm8::layoutContent(const CallerTexts& texts) {
    const QFontMetrics bold(name_->font());
    const QFontMetrics plain(place_->font());
    // The widest line sets the width: the shown number gets 23 extra pixels for the button beside
    // it. A note counts only when it is narrower than 310, because wider notes wrap. The minimum
    // is 120.
    const int lineWidth = [&] {
        int w = bold.horizontalAdvance(shown_->text()) + 23;
        w = std::max(w, bold.horizontalAdvance(name_->text()));
        w = std::max(w, plain.horizontalAdvance(place_->text()));
        w = std::max(w, plain.horizontalAdvance(number_->text()));
        const int noteWidth = plain.horizontalAdvance(note_->text());
        if (noteWidth < 310)
            w = std::max(w, noteWidth);
        return std::max(w, 120);
    }();
    const int contentHeight = CallerContentHeight(texts);
    int contentWidth = lineWidth;
    // The photo is shown only when there were photo bytes and they decoded into a non-null pixmap.
    const bool photo = !photo_->pixmap().isNull() && !texts.photo.isEmpty();
    int y = kFrameTop;
    button_->setGeometry(kLeft, y, 20, 20);
    shown_->setGeometry(kLeft + 23, y, lineWidth, 20);
    y += kLineHeight;
    name_->setGeometry(kLeft, y, lineWidth, 20);
    y += kLineHeight;
    const bool hasPlace = !IsBlank(place_->text());
    place_->setVisible(hasPlace);
    if (hasPlace) {
        place_->setGeometry(kLeft, y, lineWidth, 20);
        y += kLineHeight;
    }
    number_->setVisible(texts.contactId >= 0);
    if (texts.contactId >= 0) {
        number_->setGeometry(kLeft, y, lineWidth, 20);
        y += kLineHeight;
    }
    const bool hasNote = !IsBlank(note_->text());
    note_->setVisible(hasNote);
    // The note gets 298 px beside a photo and 442 without one. Its height fills the rest of the
    // content height, never less than 20.
    note_->setGeometry(kLeft, y, photo ? 298 : 442, std::max(20, kFrameTop + contentHeight - y));
    if (hasNote)
        contentWidth = std::max(contentWidth, std::min(note_->width(), 310));
    photo_->setVisible(photo);
    if (photo) {
        // Example: lineWidth 150, no note, with a photo. photoLeft = 12+150+35 = 197, contentWidth
        // = 197+133−15 = 315, and the window is 12+315+12+10 = 349 wide.
        const int photoLeft = kLeft + contentWidth + 35;
        photo_->setGeometry(photoLeft, kFrameTop, kPhotoWidth, kPhotoHeight);
        contentWidth = photoLeft + kPhotoWidth - 15;
    }
    resize(kLeft + contentWidth + kLeft + 10,
           kFrameTop + std::max(contentHeight, photo ? kPhotoHeight : 0) + 10);
}

// The labels must be filled before layoutContent, which measures their texts, and buttonTag_ must
// be set before UpdateMenu.
void TForm8::ShowCaller(const CallerTexts& texts, const QString& shownNumber, const QString& number,
                        bool dialled, const QPoint& position) {
    buttonTag_ = dialled ? 2 : 1;
    contactId_ = texts.contactId;
    numberText_ = number;
    button_->setIcon(
        buttonIcon(dialled ? ButtonPicture::LastDialled : ButtonPicture::LastIncoming));
    shown_->setText(shownNumber);
    name_->setText(texts.name);
    name_->setToolTip(texts.name);
    place_->setText(texts.place);
    place_->setToolTip(texts.place);
    number_->setText(texts.number);
    note_->setText(texts.note);
    note_->setToolTip(texts.note);
    QPixmap pixmap;
    if (!texts.photo.isEmpty() && pixmap.loadFromData(texts.photo))
        photo_->setPixmap(pixmap.scaled(kPhotoWidth, kPhotoHeight, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation));
    else
        photo_->setPixmap(QPixmap());
    layoutContent(texts);
    UpdateMenu();
    // The primary screen goes first so that ClampToScreens prefers it when the overlap is equal.
    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    move(ClampToScreens(position, size(), screens));
    // Showing again within the forget delay cancels the pending clearLastDialled. Each call
    // restarts the close delay.
    forgetTimer_->stop();
    closeTimer_->start();
    if (!isVisible())
        show();
    raise();
}

void TForm8::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        hide();
}

// The close timer is stopped so the window does not vanish under the open menu; nothing restarts
// it afterwards.
void TForm8::contextMenuEvent(QContextMenuEvent* event) {
    UpdateMenu();
    closeTimer_->stop();
    menu_->popup(event->globalPos());
}

// Every hide (close timer, left click, hang-up button, opening the contact) starts the forget
// timer.
void TForm8::hideEvent(QHideEvent* event) {
    closeTimer_->stop();
    forgetTimer_->start();
    QWidget::hideEvent(event);
}

// Reports each new position, including the move made in ShowCaller, through the moved service.
void TForm8::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (services_.moved)
        services_.moved(pos());
}

} // namespace telmira::contacts
