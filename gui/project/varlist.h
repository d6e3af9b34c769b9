#pragma once

#include "gui/frame/mytabcontrol.h"
#include "project/varlistmodel.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace telmira {
class SettingsFile;
class TMyMemIniFile;
class TVarString;
class ProjectSession;
struct ToolContext;
namespace link {
class LinkShared;
}

// The variable page: one line per variable description record, each with the control its type
// asks for. As such it is the preset-variable editor (tool VarList): it edits the open
// project's DefaultValues in place, marks its tab changed and can import the values from the
// phone's ROM. The settings pages (phonesetup.h) derive from it.
class TVarList : public TMyTabControl {
    Q_OBJECT
public:
    // `ini` keeps the current line and the scroll position; `link` may be null (no phone).
    TVarList(SettingsFile& ini, link::LinkShared* link, QObject* parent = nullptr);
    ~TVarList() override;

    // The preset-variable editor's project: checked values are written into its DefaultValues.
    // `melodyList` is the project's MelodyList section.
    void SetProject(TMyMemIniFile* project);

    // The phone book's marker editor for digit-string lines: gets the line's text and returns
    // the edited text (no value when cancelled). Without it the menu command is disabled.
    using MarkerEditor =
        std::function<std::optional<QString>(const QString& text, QWidget* parent)>;
    void SetMarkerEditor(MarkerEditor editor) { markerEditor_ = std::move(editor); }
    const MarkerEditor& markerEditor() const { return markerEditor_; }
    // The windows push buttons of lines open belong to other parts of the program; the wiring
    // registers them by tag. "button" lines: tag 1 the phone's service-area editor, tag 2 its
    // alarm editor; function buttons: tag 1 the project's melody-set chooser. A button whose tag
    // has nothing registered says that the window is not in this build.
    using ButtonHandler = std::function<void(TVarList& page, QWidget* parent)>;
    void SetLineEditor(int tag, ButtonHandler handler) { lineEditors_[tag] = std::move(handler); }
    void SetFunctionButton(int tag, ButtonHandler handler) {
        functionButtons_[tag] = std::move(handler);
    }
    // A "button" line (function button when `function`) with tag `tag` was clicked.
    void RunButton(bool function, int tag, QWidget* parent);

    // Plays the project's melody on the PC for the play button of a melody line of the
    // preset-variable editor: `play` gets the melody's key and returns why nothing plays (empty
    // when it plays); `stop` ends it. Without it the button says playing is not in this build.
    struct MelodyPreview {
        std::function<QString(const QString& key)> play;
        std::function<void()> stop;
    };
    void SetMelodyPreview(MelodyPreview preview) { preview_ = std::move(preview); }
    // The play button of line `index`.
    void PlayMelody(int index);
    void StopMelody();

    // Messages the user only acknowledges (title, text); a message box when not set.
    void SetInformer(std::function<void(const QString& title, const QString& text)> inform) {
        inform_ = std::move(inform);
    }
    void Inform(const QString& title, const QString& text);

    // Asks before the import from the phone's ROM; a message box when not set.
    void SetImportConfirmation(std::function<bool()> confirm) {
        confirmImport_ = std::move(confirm);
    }

    // The open procedure of the preset-variable editor: the open project's DefaultValues over
    // the description's variable list; none without an open project.
    static std::unique_ptr<TMyTabControl> Open(ToolContext& context, ProjectSession& session);

    // The project's melody set was assigned anew: the set's caption on the delimiter lines that
    // show it, the new melodies as the choices of the melody lines.
    void MelodySetChanged();

    // Builds the page from the records ("identifier=record") and the values
    // ("identifier=value"; empty: the records' defaults).
    virtual void ReadVars(const QStringList& records, const QStringList& values);

    pages::VarListModel& Model() { return model_; }
    const pages::VarListModel& Model() const { return model_; }
    int LineCount() const { return static_cast<int>(lines_.size()); }
    TVarString* String(int index) const;
    int Current() const { return model_.Current(); }
    bool Entered() const { return entered_; }
    bool Busy() const { return busy_; }
    // The page is going: its lines take no more events.
    bool Closing() const { return closing_; }
    link::LinkShared* Link() const { return link_; }
    SettingsFile& Ini() { return ini_; }
    QWidget* Content() const { return content_; }

    // The changed state; false (after a save) makes every line's value its stored value.
    void SetChanged(bool changed) override;
    // A reply buffer from the phone fills the lines.
    void CommandReply(const QByteArray& buffer) override;
    // Asks the phone for the page's values.
    void UpdateVars();
    // "Импорт переменных из ПЗУ": asks, then reads the preset variables from the phone.
    void ImportFromPhone();

    // Makes the line current (BarSelect) and focuses its control.
    void SelectLine(int index);
    // A line's control was focused or clicked while the line is not current.
    void LineEntered(int index);
    // Moves to a line by key and scrolls it into view.
    void MoveTo(int index, bool towardsTop);
    int PageLines(int index) const;
    void AlignTop();
    void AlignBottom();

    void Entering() override;
    void Leaving() override;
    // The page's menu and toolbar: the commands added, then the phone's (import or update).
    QList<QAction*> ToolbarActions() const override;
    QList<QMenu*> ToolMenus() const override;
    void LinkStateChanged(bool connected) override;
    // A command of the page's menu (and, with `onToolbar`, its toolbar) that another part of
    // the program lends (the melody set's choice, the change of phone version); the action
    // stays the lender's.
    void AddCommand(QAction* command, bool onToolbar = true);

    // Settings pages write to the phone; the preset-variable editor does not.
    virtual bool WritesToPhone() const { return false; }
    // Queues a command while the link is up (the busy flag is the caller's matter).
    bool Queue(const link::CommandRecord& record);

protected:
    TVarList(SettingsFile& ini, link::LinkShared* link, pages::PageKind kind,
             const QString& toolName, QObject* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Creates the line object of the page's class.
    virtual TVarString* MakeString(int index, QWidget* parent);
    virtual void RememberCurrent(int index);
    void build(const QStringList& records, const QStringList& values);
    // The page's menu with the phone's command.
    void buildMenu(const QString& title);
    // After the reply: the settings pages enable their Update button again.
    virtual void ReplyHandled() {}

    pages::VarListModel model_;
    QList<TVarString*> lines_;
    QAction* phoneAction_ = nullptr; // import (presets) or update (settings pages)
    QMenu* menu_ = nullptr;
    QList<QAction*> commands_;

private:
    void clearLines();
    void fitColumns();
    QString captionFor(const pages::VarRecord& record) const;

    SettingsFile& ini_;
    link::LinkShared* link_;
    TMyMemIniFile* project_ = nullptr;
    QWidget* content_ = nullptr;
    MarkerEditor markerEditor_;
    QMap<int, ButtonHandler> lineEditors_;
    QMap<int, ButtonHandler> functionButtons_;
    MelodyPreview preview_;
    std::function<void(const QString& title, const QString& text)> inform_;
    std::function<bool()> confirmImport_;
    bool entered_ = false;
    bool busy_ = false;
    bool closing_ = false;
    int savedScroll_ = 0;
};

} // namespace telmira
