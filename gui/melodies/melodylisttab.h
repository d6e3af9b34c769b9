#pragma once

#include "gui/frame/mytabcontrol.h"
#include "gui/melodies/melodydialogs.h"
#include "melodies/melodycompiler.h"
#include "melodies/melodyplayback.h"
#include "melodies/melodythread.h"

#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QSlider;
class QToolButton;
class QWidget;
class QWidgetAction;

namespace telmira {
class SettingsFile;
class TMyMemIniFile;
namespace player {
class PreviewPlayer;
class SystemVolume;
} // namespace player
} // namespace telmira

// The tool tab "Наборы мелодий": the melody grid of the current set with its sections, the count
// label and the set chooser on the left; the quality box, the melody's name and volume and the
// two statistics panes on the right. Its commands change the library through MelodyLibrary,
// compile through MelodyCompiler (the set and melody compiles run on the two TMelodyThreads),
// and assign a set to the open project.
namespace telmira::melodies {

class TInstrumentList;

// What the tab needs of the project module.
struct MelodyProjectHooks {
    // The open project (null while none is).
    std::function<TMyMemIniFile*()> project;
    // The assignment changed the project.
    std::function<void()> changed;
};

class TMelodyList : public TMyTabControl {
    Q_OBJECT
public:
    // `workDir` ends with '/'. `db` is the tab's own connection to the database; `templates`
    // (may be null) holds the factory template sets. `ui` null: dialogs over `dialogParent`.
    TMelodyList(QString workDir, SettingsFile* ini, std::unique_ptr<contacts::TDataModule1> db,
                MelodyProjectHooks project, std::unique_ptr<MelodyTabUi> ui = nullptr,
                QWidget* dialogParent = nullptr, QObject* parent = nullptr);
    ~TMelodyList() override;

    QList<QAction*> ToolbarActions() const override;
    QList<QMenu*> ToolMenus() const override;

    // ---- what the window shows (tests and the accessibility bus read it)
    int CurrentSet() const { return compiler_->set; }
    QString CurrentPosition() const;
    QListView* Grid() const { return grid_; }
    QLabel* CountLabel() const { return countLabel_; }
    QComboBox* SetChooser() const { return setChooser_; }
    QComboBox* QualityList() const { return quality_; }
    QLineEdit* NameField() const { return nameField_; }
    QSlider* VolumeBar() const { return volumeBar_; }
    QCheckBox* AutoVolumeBox() const { return autoVolume_; }
    QPlainTextEdit* MelodyPane() const { return melodyPane_; }
    QPlainTextEdit* SetPane() const { return setPane_; }
    QLineEdit* RomField() const { return romField_; }
    // The line under the panes: what plays, what failed, what the compiles report.
    QLabel* StatusLabel() const { return statusLabel_; }
    TInstrumentList* Instruments() const { return instruments_; }
    QAction* Command(const QString& text) const;
    const std::vector<MelodyRow>& ViewRows() const { return view_; }
    MelodyCompiler& Compiler() { return *compiler_; }
    const QTimer& MelodyStatTimer() const { return melodyTimer_; }
    const QTimer& SetStatTimer() const { return setTimer_; }
    // Whether a background compile runs.
    bool Compiling() const;

    // ---- commands (what the buttons, menus and pop-up entries do)
    void SelectRow(int viewRow);
    void SelectPosition(const QString& position);
    void ChooseSet(int chooserIndex);
    void AddMelody();
    void SaveMelody();
    void DeleteMelody();
    void RestoreMelody();
    void NewSet();
    void DeleteSet();
    void AssignToProject();
    void CompileMelodyCommand();
    void CompileSetCommand();
    void ToggleSection(int viewRow);
    bool DropOn(const QString& dragged, int targetViewRow);
    void ChooseQuality(int preset);
    void ChooseRom();
    void SetAutoVolume(bool on);
    // Plays the current row as written or as the phone sounds it (compiling it when its
    // statistics are stale); the reason when nothing plays, empty when it plays.
    QString Play(PlayForm form);
    void StopPlaying();
    // The preview player (made on first use on the sound device; tests hand in their own).
    player::PreviewPlayer& Player();
    void SetPlayer(std::unique_ptr<player::PreviewPlayer> player);
    // Any edit in the panels: both statistics stale and stored, panes refreshed, timers run.
    void OptionsChanged();
    // The debug trace of the tab (the compile threads' failures too).
    const QStringList& Trace() const { return trace_; }
    // Why the last compile of the melody at `position` (empty: of the set) failed; empty when
    // it did not. The grid marks such rows until they compile again.
    QString CompileFailure(int set, const QString& position) const;

    // The volume control of the main window's toolbar (positions 0..52, 0 loudest) over the
    // system's volume control.
    QSlider* VolumeControl() const { return systemVolumeBar_; }
    player::SystemVolume* SystemVolume() const { return systemVolume_.get(); }
    // Drives `volume` instead of the one the tab opened (tests hand in their own).
    void SetSystemVolume(std::unique_ptr<player::SystemVolume> volume);

signals:
    void traced(const QString& text);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Model;

    QWidget* buildPage();
    void buildCommands();
    void fillSetChooser(int selectSet);
    void refreshView(const QString& position = QString());
    void updateCount();
    void loadCurrentRow(bool force = false);
    void loadSet();
    void checkRom();
    void storeRecords();
    void refreshPanes();
    void startTimers();
    void stopTimers();
    void melodyTimerFired();
    void setTimerFired();
    void addTrace(const QString& text);
    bool takeBusy();
    void releaseBusy();
    // A change of the library under the busy flag, then the grid on the changed row; false
    // (and the message shown) when it was refused.
    bool changeLibrary(const std::function<LibraryResult()>& change);
    void measureVolume();
    // The volume track bar shows the master volume in memory (without counting as an edit).
    void showVolume();
    void compileFinished(int set, const QString& position, int code);
    void attachSystemVolume();
    void systemVolumeMoved(int position);
    std::optional<MelodyRow> currentRow() const;
    void contextMenu(const QPoint& at);
    void updateCommandState();
    QStringList setNames(bool withTrash) const;

    QString workDir_;
    SettingsFile* ini_;
    std::unique_ptr<contacts::TDataModule1> db_;
    std::unique_ptr<MelodyLibrary> library_;
    MelodyBusyFlag busy_;
    std::unique_ptr<MelodyCompiler> compiler_;
    MelodyProjectHooks project_;
    std::unique_ptr<MelodyTabUi> ui_;
    std::unique_ptr<TMelodyThread> setThread_;
    std::unique_ptr<TMelodyThread> melodyThread_;
    std::unique_ptr<player::PreviewPlayer> player_;
    std::unique_ptr<player::SystemVolume> systemVolume_;
    std::map<std::pair<int, QString>, QString> failures_;
    std::atomic<bool> closing_{false};
    std::vector<MelodyRow> view_;
    std::vector<SetHeader> sets_;
    QStringList trace_;
    RomFigure rom_;
    bool building_ = false;

    Model* model_ = nullptr;
    QListView* grid_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QComboBox* setChooser_ = nullptr;
    QWidget* qualityBox_ = nullptr;
    QComboBox* quality_ = nullptr;
    QLineEdit* romField_ = nullptr;
    QWidget* melodyBox_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QSlider* volumeBar_ = nullptr;
    QLabel* volumeLabel_ = nullptr;
    QCheckBox* autoVolume_ = nullptr;
    QPlainTextEdit* melodyPane_ = nullptr;
    QPlainTextEdit* setPane_ = nullptr;
    TInstrumentList* instruments_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QTimer melodyTimer_;
    QTimer setTimer_;
    QList<QAction*> actions_;
    QWidgetAction* volumeAction_ = nullptr;
    QSlider* systemVolumeBar_ = nullptr;
    QMenu* menu_ = nullptr;
    QMenu* popup_ = nullptr;
};

} // namespace telmira::melodies
