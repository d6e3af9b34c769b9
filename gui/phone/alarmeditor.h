#pragma once

#include "frame/replyaddressee.h"
#include "phone/alarmlist.h"

#include <QDialog>
#include <QPointer>

class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class QComboBox;

// The alarm list window: the phone's alarms 0-99 in a list of nine columns, each cell edited by
// an editor lying over it; every committed change is written into the phone at once. Its second
// mode lists the phone book's service-area cells. The logic is phone::AlarmList; this window
// shows its rows and hands it the user's actions.
namespace telmira {

class SettingsFile;
namespace link {
class LinkShared;
}

class TAlarmEditor : public QDialog, public ReplyAddressee {
    Q_OBJECT
public:
    // `name` is the `Name` of the reads (9 from the phone panel, 3 from the phone settings);
    // `link` may be null (no link in this run). Reminders are read from and added to `ini`.
    TAlarmEditor(int name, SettingsFile& ini, link::LinkShared* link, QWidget* parent = nullptr);
    ~TAlarmEditor() override;

    // The second mode (the phone settings' service-area editor): caption, one row per cell.
    void SetServiceArea(const QString& caption, const QStringList& cellCaptions);
    // Asks the phone for the list when the link is up (the window's opening).
    void Start();

    // Reply items 24, 27 and 31 for this window.
    void CommandReply(const QByteArray& buffer) override;
    // The link came up (the list is read again) or was lost (the alarms go).
    void LinkStateChanged(bool connected);

    const phone::AlarmList& Model() const { return model_; }
    QTreeWidget* List() const { return list_; }
    // The editor lying over a cell while an edit runs, else nullptr.
    QWidget* Editor() const { return editor_; }
    int EditedColumn() const { return editColumn_; }
    // Starts editing `column` of `row` (the user's Enter or double click).
    void StartEdit(int row, int column);
    // Ends the running edit, committing its value.
    void FinishEdit();

    QToolButton* AddButton() const { return add_; }
    QToolButton* DeleteButton() const { return delete_; }
    QToolButton* PlayButton() const { return play_; }
    QToolButton* StopButton() const { return stop_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void done(int result) override;

private:
    bool connected() const;
    int featureLevel() const;
    int currentRow() const;
    void refill(int select = -1);
    void showRow(QTreeWidgetItem* item, int row);
    QWidget* makeEditor(int row, int column);
    QString editorValue() const;
    void commit(int row, int column, const QString& value);
    void queue(const link::CommandRecord& record);
    void addAlarm();
    void deleteAlarm();
    void playMelody();
    void stopMelody();
    void cellDoubleClicked(QTreeWidgetItem* item, int column);
    void restoreCursor();

    SettingsFile& ini_;
    link::LinkShared* link_;
    phone::AlarmList model_;
    QTreeWidget* list_ = nullptr;
    QToolButton* add_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* stop_ = nullptr;
    QPointer<QWidget> editor_;
    int editRow_ = -1;
    int editColumn_ = -1;
    QString editStartText_;
    bool finishing_ = false;
    bool firstActivation_ = true;
    bool busyCursor_ = false;
};

} // namespace telmira
