#pragma once

#include "gui/frame/mycontrol.h"
#include "project/varlistmodel.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QKeyEvent;
class QFrame;
class QLabel;
class QRadioButton;
class QToolButton;

// One line of a variable page: the caption on the left, the value area with the control the
// record's type asks for on the right. The line forwards its control's focus, changes, leaving
// and keys to the page; what a value means is asked of the page's VarListModel.
namespace telmira {

class TVarList;

// The two-choice control of "radiogroup" lines: two radio buttons on a borderless panel.
class TMyRadioGroup : public QWidget {
    Q_OBJECT
public:
    TMyRadioGroup(const QString& first, const QString& second, QWidget* parent = nullptr);
    QRadioButton* Button1() const { return button1_; }
    QRadioButton* Button2() const { return button2_; }
    bool SecondChecked() const;
    void SetSecondChecked(bool checked);
    // Focuses the checked button.
    void FocusChecked();

signals:
    void clicked();

private:
    QRadioButton* button1_;
    QRadioButton* button2_;
};

class TVarString : public TMyControl {
    Q_OBJECT
public:
    TVarString(TVarList& page, int index, QWidget* parent);
    ~TVarString() override;

    int Index() const { return index_; }
    const pages::LineState& State() const;
    QLabel* Caption() const { return caption_; }
    // The line's control (nullptr for delimiters and lines without one) and its second control
    // (the track bar's value label or the play button).
    QWidget* Variable() const { return variable_; }
    QWidget* Variable1() const { return variable1_; }
    QFrame* Line() const { return line_; }
    QFrame* Line1() const { return line1_; }
    int CaptionWidth() const;
    int ControlWidth() const;
    void SetColumnWidths(int left, int right);

    // A melody line: the choices again from the page's melodies, the shown value selected.
    void ReloadChoices();
    // Puts the shown value into the control without raising its handlers.
    void ShowValue(const QString& shown);
    // The control's content in the model's form.
    QString ReadShown() const;
    // The value check on the control's content; marks the line.
    void UpdateString();
    // Colours of the line for its marks and whether it is current.
    void Repaint(bool current);
    // Gives the control the focus.
    void FocusControl();

    virtual void StringEnter(QObject* sender);
    virtual void StringChange();
    virtual void StringExit();
    virtual void StringMouseDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    TVarList& page_;

private:
    void buildControl();
    void watch(QWidget* widget);
    bool handleKey(QKeyEvent* key);
    void markerMenu(const QPoint& at);

    int index_;
    QFrame* line_ = nullptr;
    QFrame* line1_ = nullptr;
    QFrame* line2_ = nullptr;
    QLabel* caption_ = nullptr;
    QPointer<QWidget> variable_;
    QPointer<QWidget> variable1_;
    QToolButton* play_ = nullptr;
    bool filling_ = false;
};

// A line of the settings pages: every change goes straight to the phone.
class TPhoneString : public TVarString {
    Q_OBJECT
public:
    using TVarString::TVarString;
    void StringEnter(QObject* sender) override;
    void StringChange() override;
    void StringExit() override;
    void StringMouseDown() override;
};

} // namespace telmira
