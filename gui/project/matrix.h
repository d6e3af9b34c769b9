#pragma once

#include "gui/frame/mycontrol.h"
#include "gui/frame/mytabcontrol.h"
#include "project/matrixlayout.h"

#include <QLabel>
#include <QList>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QTabWidget;

// The layout editor (tool Matrix, "Редактор раскладок"): the project's eight keyboard layouts as
// inner tabs, each a grid of key buttons with the I/O lines of its columns and rows. Every change
// goes straight into the project in memory; what an edit means is asked of MatrixLayout.
namespace telmira {

class SettingsFile;
class TMyMemIniFile;
class ProjectSession;
struct ToolContext;
class TMatrix;
namespace link {
class LinkShared;
}

// A key button of the grid: the phone key's name, the calculator key's name below it.
class TMyButton : public TMyControl {
    Q_OBJECT
public:
    TMyButton(int x, int y, QWidget* parent);
    int X() const { return x_; }
    int Y() const { return y_; }
    void SetTexts(const QString& caption, const QString& calcCaption);
    const QString& Text() const { return caption_; }
    const QString& CalcText() const { return calcCaption_; }

signals:
    void menuRequested(TMyButton* button, const QPoint& at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int x_;
    int y_;
    QString caption_;
    QString calcCaption_;
};

// A line label on the top row (a column) or the left column (a row).
class TLineLabel : public QLabel {
    Q_OBJECT
public:
    TLineLabel(bool column, int position, QWidget* parent);
    bool IsColumn() const { return column_; }
    int Position() const { return position_; }

signals:
    void menuRequested(TLineLabel* label, const QPoint& at);
    // Another label of the same kind was dropped here.
    void lineDropped(bool column, int from, int to, Qt::KeyboardModifiers modifiers);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool column_;
    int position_;
    QPoint pressedAt_;
};

// One layout tab.
class TMyLayout : public QScrollArea {
    Q_OBJECT
public:
    TMyLayout(TMatrix& editor, int number, layouts::MatrixLayout layout);
    int Number() const { return number_; }
    layouts::MatrixLayout& Layout() { return layout_; }
    // Lays the buttons and labels out after the layout changed.
    void Rebuild();
    TMyButton* Button(int x, int y) const;
    TLineLabel* Label(bool column, int position) const;
    // A line label dragged from `from` onto `to` (Ctrl held: `ctrl`).
    void DropLine(bool column, int from, int to, bool ctrl);

private:
    void keyMenu(TMyButton* button, const QPoint& at);
    void lineMenu(TLineLabel* label, const QPoint& at);

    TMatrix& editor_;
    int number_;
    layouts::MatrixLayout layout_;
    QWidget* grid_ = nullptr;
    QList<TMyButton*> buttons_;
    QList<TLineLabel*> labels_;
};

class TMatrix : public TMyTabControl {
    Q_OBJECT
public:
    TMatrix(TMyMemIniFile& project, layouts::Vocabulary words, link::LinkShared* link,
            QObject* parent = nullptr);
    ~TMatrix() override;

    static std::unique_ptr<TMyTabControl> Open(ToolContext& context, ProjectSession& session);

    // What the editor asks the user; dialogs when not set (the tests answer themselves).
    struct Questions {
        // A key list index from the phone (false) or calculator (true) key chooser.
        std::function<std::optional<int>(bool calculator)> chooseKey;
        // A line list index among the free lines.
        std::function<std::optional<int>(const QList<int>& free)> chooseLine;
        // The properties dialog edits the layout; false on cancel.
        std::function<bool(layouts::MatrixLayout& layout)> editProperties;
        std::function<bool(const QString& text, const QString& title)> confirm;
        // A line dropped farther than the next position: true moves it, false swaps, no value
        // does nothing.
        std::function<std::optional<bool>()> chooseDrop;
        // A message the user only acknowledges.
        std::function<void(const QString& text, const QString& title)> inform;
    };
    void SetQuestions(Questions questions) { questions_ = std::move(questions); }

    QTabWidget* Layouts() const { return tabs_; }
    TMyLayout* Layout(int number) const;
    TMyLayout* ActiveLayout() const;
    const layouts::Vocabulary& Words() const { return words_; }

    // The active layout changed: it goes into the project and the tab is marked changed.
    void Commit(TMyLayout& layout);
    void SetChanged(bool changed) override;

    // The edits the menus offer.
    void ChooseKey(TMyLayout& layout, int x, int y, bool calculator);
    void ChooseLine(TMyLayout& layout, bool column, int position);
    void EditProperties(TMyLayout& layout);
    void Transpose(TMyLayout& layout);
    void ClearMatrix(TMyLayout& layout);
    // The interactive mode: the phone reports pressed keys as line pairs.
    void SetInteractive(bool on);
    bool Interactive() const { return interactive_; }

    // "Импорт раскладки из ПЗУ": asks, ends the interactive mode and asks the phone for the
    // active layout's tables.
    void ImportFromRom();
    // An import reply (command 9) comes next: its tables go into the active layout.
    void PrepareReply(int command) override;
    // Key events of the interactive mode (item 15, one line pair a byte) and the import's
    // tables (items 13 and 14).
    void CommandReply(const QByteArray& buffer) override;
    QList<QAction*> ToolbarActions() const override;
    QList<QMenu*> ToolMenus() const override;
    void LinkStateChanged(bool connected) override;
    void Leaving() override;

private:
    std::optional<int> askKey(bool calculator);
    std::optional<int> askLine(const QList<int>& free);
    bool ask(const QString& text, const QString& title);
    friend class TMyLayout;
    std::optional<bool> askDrop();
    void tell(const QString& text, const QString& title);

    TMyMemIniFile& project_;
    layouts::Vocabulary words_;
    link::LinkShared* link_;
    QTabWidget* tabs_ = nullptr;
    Questions questions_;
    QAction* propertiesAction_ = nullptr;
    QAction* interactiveAction_ = nullptr;
    QAction* importAction_ = nullptr;
    QMenu* menu_ = nullptr;
    bool interactive_ = false;
    bool importing_ = false; // the next item-13/14 blocks are an import's tables
};

} // namespace telmira
