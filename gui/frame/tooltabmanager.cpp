/*
 * Keeps the main window's tool instances: creates them through the open procedures looked up by
 * tool name, shows and hides their tabs in the shared tab widget, and tracks the active one.
 * Control comes in through the Tools menu commands (ToggleTool, then setToolShown), tab picture
 * clicks, OpenTool and OpenStartupTools. Each path ends in syncCurrentTab, so leaveTab and
 * enterTab run in pairs around activeTool_, moving the tool's buttons and menus into the frame and
 * retargeting Save. Signal blockers on the tab widget keep currentChanged from entering tabs the
 * widget picks on the way.
 */
#include "gui/frame/tooltabmanager.h"

#include "frame/startup.h"
#include "frame/tooltable.h"
#include "frame/windowrules.h"
#include "frame/zelsettings.h"
#include "gui/frame/pictures.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>

namespace telmira {
namespace {

// Status tip of each Tools menu command whose tool has no open procedure in this build.
QString notInThisBuild() {
    return QStringLiteral("Недоступно в этой сборке");
}

} // namespace

TToolTabManager::TToolTabManager(TMainForm& form, SettingsFile& ini, StartState& state,
                                 QMap<QString, ToolFactory> tools, Frame frame, QObject* parent)
    : QObject(parent), form_(form), ini_(ini), state_(state), factories_(std::move(tools)),
      frame_(frame) {
    // Every tab switch goes through syncCurrentTab, which leaves and enters only when the current
    // visible tool differs from activeTool_.
    connect(frame_.pages, &QTabWidget::currentChanged, this, [this] { syncCurrentTab(); });
    buildCommands();
    updatePagesVisibility();
    updateSaveCommand();
}

TToolTabManager::~TToolTabManager() {
    destroyAllTools();
}

void TToolTabManager::buildCommands() {
    for (const ToolInfo& tool : toolTable()) {
        if (!tool.menuCommand)
            continue;
        auto* command = new QAction(toolMenuIcon(tool.picture, false),
                                    QString::fromUtf8(tool.menuCommand), frame_.toolsMenu);
        command->setCheckable(true);
        command->setData(tool.index);
        command->setObjectName(QStringLiteral("Menu") + QString::fromLatin1(tool.name));
        // A tool counts as available only when its name maps to a non-empty open procedure.
        const bool available = ToolAvailable(tool.index);
        // The phone settings wait for the link.
        command->setEnabled(available && tool.index != kToolPhoneSetup);
        if (!available)
            command->setStatusTip(notInThisBuild());
        connect(command, &QAction::triggered, this,
                [this, index = tool.index](bool checked) { ToggleTool(index, checked); });
        frame_.toolsMenu->insertAction(frame_.commandsBefore, command);
        // Tools without a menu command keep nullptr here, so ToolCommand returns nullptr for them.
        commands_[tool.index] = command;
    }
}

bool TToolTabManager::ToolAvailable(int toolIndex) const {
    const ToolInfo* tool = toolByIndex(toolIndex);
    if (!tool)
        return false;
    const auto it = factories_.constFind(QString::fromLatin1(tool->name));
    // An entry present under the name but holding an empty procedure counts as unavailable.
    return it != factories_.constEnd() && *it;
}

TMyTabControl* TToolTabManager::Tool(int toolIndex) const {
    // Indices outside 1..kToolCount give nullptr instead of reading past the arrays; slot 0 is
    // never reached.
    if (toolIndex < 1 || toolIndex > kToolCount)
        return nullptr;
    return tools_[toolIndex].get();
}

TMyTabControl* TToolTabManager::Tool(const QString& name) const {
    const ToolInfo* tool = toolByName(name);
    return tool ? Tool(tool->index) : nullptr;
}

QAction* TToolTabManager::ToolCommand(int toolIndex) const {
    if (toolIndex < 1 || toolIndex > kToolCount)
        return nullptr;
    return commands_[toolIndex];
}

TMyTabControl* TToolTabManager::createTool(int toolIndex) {
    const ToolInfo* info = toolByIndex(toolIndex);
    if (!info || !ToolAvailable(toolIndex))
        return nullptr;
    // Emitted before the procedure runs, so listeners can prepare what the new tool needs.
    emit toolOpening(toolIndex);
    ToolContext context{form_, ini_, state_, link_};
    std::unique_ptr<TMyTabControl> tool =
        factories_.value(QString::fromLatin1(info->name))(context);
    // A procedure that makes nothing, or a tool of another index, is dropped here and the slot
    // stays empty.
    if (!tool || tool->ToolIndex() != toolIndex)
        return nullptr;
    tool->SetPageControl(frame_.pages, this);
    tool->SetMenuCommand(commands_[toolIndex]);
    // A new tool learns the current link state at once, since LinkStateChanged reaches only tools
    // that exist at that moment.
    tool->LinkStateChanged(connected_);
    tools_[toolIndex] = std::move(tool);
    return tools_[toolIndex].get();
}

// All tools go at once (close sequence, destruction): no tab is entered in between.
void TToolTabManager::destroyAllTools() {
    // The active tool is left first, so it keeps its scroll position and its buttons and menus
    // leave the frame before it is destroyed.
    leaveTab(activeTool_);
    const QSignalBlocker quiet(frame_.pages);
    for (auto& tool : tools_)
        tool.reset();
    activeTool_ = nullptr;
    updatePagesVisibility();
}

void TToolTabManager::destroyTool(int toolIndex) {
    TMyTabControl* tool = Tool(toolIndex);
    if (!tool)
        return;
    // Only the active tool needs leaving; the others were left when their tabs stopped being
    // current.
    if (activeTool_ == tool)
        leaveTab(tool);
    tools_[toolIndex].reset();
}

TMyTabControl* TToolTabManager::OpenTool(const QString& name) {
    const ToolInfo* info = toolByName(name);
    if (!info)
        return nullptr;
    TMyTabControl* tool = Tool(info->index);
    if (!tool)
        tool = createTool(info->index);
    if (!tool)
        return nullptr;
    tool->SetVisible(true);
    // Recording the tool as open lets OpenStartupTools reopen it at the next start.
    writeToolOpen(ini_, QString::fromLatin1(info->name), true);
    updatePagesVisibility();
    makeCurrent(tool);
    return tool;
}

void TToolTabManager::ToggleTool(int toolIndex, bool checked) {
    setToolShown(toolIndex, checked, nullptr);
}

// The Tools menu command: a checked tool opens and becomes current; an unchecked one hides and
// goes, unless it holds unsaved layout, variables or city-code changes. `next` (when given)
// becomes current afterwards.
void TToolTabManager::setToolShown(int toolIndex, bool checked, TMyTabControl* next) {
    const ToolInfo* info = toolByIndex(toolIndex);
    if (!info)
        return;
    // Leaving before anything changes means the syncCurrentTab at the end enters whichever tab
    // ends up current, and no tool stays active while hidden.
    leaveTab(activeTool_);
    TMyTabControl* tool = Tool(toolIndex);
    {
        // The tab control picks a current tab of its own on the way; the one made current
        // below is the one entered.
        const QSignalBlocker quiet(frame_.pages);
        if (checked) {
            if (!tool)
                tool = createTool(toolIndex);
            if (tool)
                tool->SetVisible(true);
            else if (QAction* command = ToolCommand(toolIndex))
                command->setChecked(false);
        } else if (tool) {
            tool->SetVisible(false);
            // A tool kept here stays hidden but existing, so checking its command again shows the
            // same instance without running the procedure.
            if (destroyedWhenUnchecked(toolIndex, tool->Changed())) {
                destroyTool(toolIndex);
                tool = nullptr;
            }
        }
    }
    // False when creation failed, so the ini records the tool as closed.
    const bool open = checked && tool;
    writeToolOpen(ini_, QString::fromLatin1(info->name), open);
    // Only these two tools' toggles are announced.
    if (toolIndex == kToolMatrix || toolIndex == kToolVarList)
        emit toolToggled(QString::fromLatin1(info->name), open);
    updatePagesVisibility();
    if (open)
        makeCurrent(tool);
    else if (next)
        makeCurrent(next);
    // Runs even after makeCurrent for the case where nothing was made current; the tab the widget
    // chose under the blocker is entered here.
    syncCurrentTab();
}

QList<TMyTabControl*> TToolTabManager::visibleTools() const {
    QList<TMyTabControl*> visible;
    // Order follows tab positions and hidden tabs are skipped, so positions match what the user
    // sees.
    for (int i = 0; i < frame_.pages->count(); ++i) {
        if (!frame_.pages->isTabVisible(i))
            continue;
        for (const auto& tool : tools_)
            if (tool && tool->ScrollBox() == frame_.pages->widget(i))
                visible << tool.get();
    }
    return visible;
}

void TToolTabManager::ToolPictureClicked(TMyTabControl& tool) {
    const QList<TMyTabControl*> visible = visibleTools();
    const int position = static_cast<int>(visible.indexOf(&tool));
    if (position < 0)
        return;
    // The result indexes the list without the closed tool: closing B in [A, B, C] leaves [A, C],
    // so an `after` of 1 picks C; a negative value, or one past the end (value() gives nullptr),
    // makes no tab current on purpose.
    const int after = tabPositionAfterClose(position, static_cast<int>(visible.size()));
    // Positions count the tabs left after the close.
    QList<TMyTabControl*> left = visible;
    left.removeAt(position);
    setToolShown(tool.ToolIndex(), false, after >= 0 ? left.value(after) : nullptr);
}

void TToolTabManager::ToolChanged(TMyTabControl& tool, bool changed) {
    // City-code changes do not mark the project; they reach the title and the Save button through
    // the calls below.
    if (changed && tool.ToolIndex() != kToolVocEditor) {
        projectChanged_ = true;
        emit projectToolChanged();
    }
    RefreshTitle();
    updateSaveCommand();
}

void TToolTabManager::SetProjectChanged(bool changed) {
    projectChanged_ = changed;
    RefreshTitle();
    updateSaveCommand();
}

// The title's "*": the project or the city codes hold unsaved changes.
void TToolTabManager::RefreshTitle() {
    if (!frame_.window)
        return;
    QString title = frame_.window->windowTitle();
    // Every trailing "*" is stripped so marks never stack: "Proj**" becomes "Proj" and gets one
    // back only while changes remain.
    while (title.endsWith(QLatin1Char('*')))
        title.chop(1);
    const TMyTabControl* codes = Tool(kToolVocEditor);
    if (projectChanged_ || (codes && codes->Changed()))
        title += QLatin1Char('*');
    if (title != frame_.window->windowTitle())
        frame_.window->setWindowTitle(title);
}

void TToolTabManager::CloseTools(const QList<int>& toolIndexes) {
    for (int index : toolIndexes) {
        TMyTabControl* tool = Tool(index);
        if (!tool)
            continue;
        // Blocked per tool so the tab the widget picks is not entered while the next tool is still
        // being removed; the final syncCurrentTab enters it.
        const QSignalBlocker quiet(frame_.pages);
        tool->SetVisible(false);
        destroyTool(index);
    }
    updatePagesVisibility();
    syncCurrentTab();
}

bool TToolTabManager::SaveActiveTool() {
    // False tells the caller to save the project instead.
    if (!activeTool_ || activeTool_->ToolIndex() != kToolVocEditor)
        return false;
    activeTool_->SaveChanges();
    updateSaveCommand();
    return true;
}

TMyTabControl* TToolTabManager::currentVisibleTool() const {
    const int index = frame_.pages->currentIndex();
    // A current tab that is hidden counts as no tool.
    if (index < 0 || !frame_.pages->isTabVisible(index))
        return nullptr;
    for (const auto& tool : tools_)
        if (tool && tool->ScrollBox() == frame_.pages->widget(index))
            return tool.get();
    return nullptr;
}

void TToolTabManager::syncCurrentTab() {
    TMyTabControl* current = currentVisibleTool();
    // Repeated signals for the same tool do nothing, so Leaving and Entering are not called twice.
    if (current == activeTool_)
        return;
    leaveTab(activeTool_);
    enterTab(current);
}

void TToolTabManager::makeCurrent(TMyTabControl* tool) {
    // A missing or hidden tool is ignored rather than made current.
    if (!tool || !tool->IsVisible())
        return;
    frame_.pages->setCurrentWidget(tool->ScrollBox());
    syncCurrentTab();
}

// Leaving a tab: the tool keeps its scroll position, gets its picture back and is no longer
// active; its toolbar buttons and menus go.
void TToolTabManager::leaveTab(TMyTabControl* tool) {
    if (!tool)
        return;
    tool->SaveScrollPosition();
    tool->Leaving();
    tool->SetActive(false);
    // activeTool_ is a QPointer, so it also becomes null by itself when the active tool is
    // destroyed.
    if (activeTool_ == tool)
        activeTool_ = nullptr;
    showToolActions(nullptr);
    updateSaveCommand();
}

void TToolTabManager::enterTab(TMyTabControl* tool) {
    // Set even to nullptr, so with no current tab there is no active tool and Save serves the
    // project.
    activeTool_ = tool;
    if (!tool)
        return;
    tool->SetActive(true);
    tool->RestoreScrollPosition();
    tool->Entering();
    showToolActions(tool);
    updateSaveCommand();
}

void TToolTabManager::showToolActions(TMyTabControl* tool) {
    // The QPointers skip actions and menus already destroyed along with their tool.
    for (const QPointer<QAction>& action : std::as_const(shownToolActions_))
        if (action && frame_.toolBar)
            frame_.toolBar->removeAction(action);
    for (const QPointer<QMenu>& menu : std::as_const(shownToolMenus_))
        if (menu && frame_.menuBar)
            frame_.menuBar->removeAction(menu->menuAction());
    shownToolActions_.clear();
    shownToolMenus_.clear();
    if (!tool)
        return;
    for (QAction* action : tool->ToolbarActions()) {
        if (frame_.toolBar)
            frame_.toolBar->insertAction(frame_.buttonsBefore, action);
        shownToolActions_ << action;
    }
    for (QMenu* menu : tool->ToolMenus()) {
        if (frame_.menuBar)
            frame_.menuBar->insertMenu(frame_.menusBefore, menu);
        shownToolMenus_ << menu;
    }
}

// The Save button serves the city codes while their tab is active, else the project.
void TToolTabManager::updateSaveCommand() {
    if (!frame_.saveCommand)
        return;
    const bool cityCodes = activeTool_ && activeTool_->ToolIndex() == kToolVocEditor;
    const QString hint = cityCodes ? QStringLiteral("Сохранить справочник городов|")
                                   : QStringLiteral("Сохранить проект|");
    frame_.saveCommand->setToolTip(shortHint(hint));
    // While the city codes are active the button follows their own Changed flag, otherwise
    // projectChanged_.
    frame_.saveCommand->setEnabled(cityCodes ? activeTool_->Changed() : projectChanged_);
}

void TToolTabManager::updatePagesVisibility() {
    const bool any = !visibleTools().isEmpty();
    // The tab widget and the empty face are always shown opposite each other.
    frame_.pages->setVisible(any);
    if (frame_.emptyFace)
        frame_.emptyFace->setVisible(!any);
}

void TToolTabManager::LinkStateChanged(bool connected) {
    connected_ = connected;
    if (QAction* phoneSetup = ToolCommand(kToolPhoneSetup))
        phoneSetup->setEnabled(connected && ToolAvailable(kToolPhoneSetup));
    for (const auto& tool : tools_)
        if (tool)
            tool->LinkStateChanged(connected);
}

// --- start-up opening and close ---

void TToolTabManager::OpenStartupTools() {
    for (const ToolInfo& info : toolTable()) {
        const QString name = QString::fromLatin1(info.name);
        TMyTabControl* tool = Tool(info.index);
        // Only tools that do not exist yet and whose key says open are created; a failed creation
        // records the tool as closed, so the next start does not try again.
        if (!tool && readToolOpen(ini_, name)) {
            tool = createTool(info.index);
            if (!tool)
                writeToolOpen(ini_, name, false);
        }
        // Existing tools show too, including ones hidden but kept with changes.
        if (tool)
            tool->SetVisible(true);
    }
    updatePagesVisibility();
    // A name with no tool yields nullptr and the current tab stays as the widget left it.
    if (TMyTabControl* last = Tool(readLastTab(ini_)))
        makeCurrent(last);
    // Enters the widget's current tab when no last tab was made current.
    syncCurrentTab();
}

bool TToolTabManager::QueryClose() {
    // Stops at the first tool that refuses; later tools are not asked.
    for (const auto& tool : tools_)
        if (tool && !tool->QueryClose())
            return false;
    return true;
}

void TToolTabManager::KeepChangesWithoutAsking() {
    for (const auto& tool : tools_)
        if (tool)
            tool->KeepChangesWithoutAsking();
}

void TToolTabManager::CloseAll() {
    // The name is written before destroyAllTools clears activeTool_; with no active tool the key
    // keeps its previous value.
    if (activeTool_)
        writeLastTab(ini_, activeTool_->ToolName());
    destroyAllTools();
}

} // namespace telmira
