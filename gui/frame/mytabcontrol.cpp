/*
 * Implements the base of every tool: a scroll area that becomes the tool's tab page, and a 16x16
 * picture button set as that tab's left-side button. SetPageControl adds the page to a QTabWidget
 * and records the TabHost. The visible, changed and active flags feed back into the Tools menu
 * command's check and icon, or into the picture through refreshPicture. A click on the picture
 * selects an inactive tab; on the active tab it is handed to the host through ToolPictureClicked.
 */
#include "gui/frame/mytabcontrol.h"

#include "frame/tooltable.h"
#include "gui/frame/helpbrowser.h"
#include "gui/frame/pictures.h"

#include <QAbstractButton>
#include <QAction>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

namespace telmira {

// The tab's picture: pressed on the active tab it shows the pressed mark; a click closes the
// tool when its tab is active and selects the tab otherwise.
class TMyTabControl::TabPicture : public QAbstractButton {
public:
    explicit TabPicture(TMyTabControl& owner) : owner_(owner) {
        // The fixed size matches the tab pictures; NoFocus keeps a click on it from taking the
        // keyboard focus away from the tool's widgets.
        setFixedSize(16, 16);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setImage(int image) {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The pressed picture appears only on the active tab, because a press on an inactive tab
        // just selects it. It is the same list entry shifted by kTabImagePressed.
        const bool pressed = isDown() && owner_.Active();
        painter.drawPixmap(0, 0, tabPicture(image_ + (pressed ? kTabImagePressed : 0)));
    }

private:
    TMyTabControl& owner_;
    // Shown only until the constructor's refreshPicture puts in the picture TabImage chooses.
    int image_ = kTabImageSaved;
};

TabHost::~TabHost() = default;

TMyTabControl::TMyTabControl(const QString& toolName, QObject* parent)
    : QObject(parent), toolName_(toolName) {
    const ToolInfo* tool = toolByName(toolName);
    // A name missing from the tool table keeps index 0 and the given spelling. A known one takes
    // the table's spelling of the name.
    toolIndex_ = tool ? tool->index : 0;
    if (tool)
        toolName_ = QString::fromLatin1(tool->name);
    scrollBox_ = new QScrollArea;
    scrollBox_->setObjectName(toolName_);
    scrollBox_->setWidgetResizable(true);
    scrollBox_->setFrameShape(QFrame::NoFrame);
    picture_ = new TabPicture(*this);
    connect(picture_.data(), &QAbstractButton::clicked, this, &TMyTabControl::pictureClicked);
    // The tab's text is the table's menu-command text when the tool has one, else the tool name.
    caption_ = tool && tool->menuCommand ? QString::fromUtf8(tool->menuCommand) : toolName_;
    refreshPicture();
}

TMyTabControl::~TMyTabControl() {
    // QPointer is null when the action is already gone. Otherwise the command is unchecked and
    // given the closed picture, so the Tools menu no longer shows the tool as open.
    if (menuCommand_) {
        menuCommand_->setChecked(false);
        if (const ToolInfo* tool = toolByIndex(toolIndex_))
            menuCommand_->setIcon(toolMenuIcon(tool->picture, false));
    }
    // The scroll box takes the tab, its picture and the tool's widgets with it.
    delete scrollBox_.data();
    // QPointer is null when the picture went with the tab. One never placed on a tab bar has no
    // parent and is deleted here.
    if (picture_ && !picture_->parent())
        delete picture_.data();
}

void TMyTabControl::SetPageControl(QTabWidget* pages, TabHost* host) {
    pages_ = pages;
    host_ = host;
    // Without a tab control only the host is recorded, and nothing is placed.
    if (!pages_)
        return;
    // The page is added hidden unless SetVisible(true) came earlier, because setTabVisible takes
    // visible_ as it stands.
    const int index = pages_->addTab(scrollBox_, caption_);
    pages_->tabBar()->setTabButton(index, QTabBar::LeftSide, picture_.data());
    pages_->setTabVisible(index, visible_);
}

void TMyTabControl::SetMenuCommand(QAction* command) {
    menuCommand_ = command;
    if (menuCommand_) {
        menuCommand_->setChecked(visible_);
        if (const ToolInfo* tool = toolByIndex(toolIndex_))
            menuCommand_->setIcon(toolMenuIcon(tool->picture, visible_));
    }
}

void TMyTabControl::SetCaption(const QString& caption) {
    caption_ = caption;
    // A caption set before the page is placed is kept and used by SetPageControl's addTab.
    if (pages_ && PageIndex() >= 0)
        pages_->setTabText(PageIndex(), caption);
}

void TMyTabControl::SetPageIndex(int index) {
    const int from = PageIndex();
    // Nothing moves when the page is not placed or the target lies outside 0..count-1. With 4
    // tabs, for example, index 4 is ignored.
    if (from < 0 || index < 0 || index >= pages_->count())
        return;
    pages_->tabBar()->moveTab(from, index);
}

int TMyTabControl::PageIndex() const {
    return pages_ ? pages_->indexOf(scrollBox_) : -1;
}

void TMyTabControl::SetVisible(bool visible) {
    visible_ = visible;
    // Reuses SetMenuCommand to bring the command's check and icon in line with the new flag.
    SetMenuCommand(menuCommand_);
    if (pages_ && PageIndex() >= 0)
        pages_->setTabVisible(PageIndex(), visible);
}

void TMyTabControl::SetChanged(bool changed) {
    changed_ = changed;
    refreshPicture();
    // The host hears of every call, even one that does not change the flag.
    if (host_)
        host_->ToolChanged(*this, changed);
}

void TMyTabControl::SetActive(bool active) {
    active_ = active;
    refreshPicture();
}

void TMyTabControl::CommandReply(const QByteArray&) {}

void TMyTabControl::SaveScrollPosition() {
    // Kept in scrollPosition_ so RestoreScrollPosition can give it back; with the scroll area gone
    // it does nothing.
    if (scrollBox_)
        scrollPosition_ = scrollBox_->verticalScrollBar()->value();
}

void TMyTabControl::RestoreScrollPosition() {
    if (scrollBox_)
        scrollBox_->verticalScrollBar()->setValue(scrollPosition_);
}

QAbstractButton* TMyTabControl::PictureButton() const {
    return picture_.data();
}

int TMyTabControl::TabImage() const {
    // The picture index comes from the tool's table index and the active and changed flags.
    return tabImage(toolIndex_, active_, changed_, false);
}

void TMyTabControl::pictureClicked() {
    // On an inactive tab the click only makes the page current, and the tool does not close.
    if (!active_) {
        if (pages_)
            pages_->setCurrentWidget(scrollBox_);
        return;
    }
    if (host_)
        host_->ToolPictureClicked(*this);
}

void TMyTabControl::refreshPicture() {
    if (picture_)
        picture_->setImage(TabImage());
}

void TMyTabControl::ShowHelp() {
    // The help opens over the window holding the page, or with no parent once the scroll area is
    // gone.
    showHelpTopic(scrollBox_ ? scrollBox_->window() : nullptr, HelpTopicName());
}

} // namespace telmira
