#pragma once

#include "gui/frame/phonepanelhost.h"
#include "phone/phonepanelstate.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QSvgRenderer;
class QTimer;

// The phone panel (`TForm10`): the application's face in phone mode, a borderless window in the
// shape of the desk phone. It shows what the panel state holds (number display, caller, line
// buttons, volume bars, answering machine, speed dial) and forwards the user's clicks and keys
// to it; the tools open in a modal tools window.
namespace telmira {

class SettingsFile;
class TMainForm;
class TSpeedButtonMy;

class TForm10 : public QWidget, public PhonePanelHost {
    Q_OBJECT
public:
    static constexpr int kWidth = 862;
    static constexpr int kHeight = 563;

    // What the panel borrows from the rest of the application; every member may be empty.
    struct Services {
        link::LinkShared* link = nullptr;
        SettingsFile* ini = nullptr;
        // The work directory (PhoneRegions.rgn is read from it).
        QString workDir;
        // `DialNumber` with Name 9 and the home area.
        std::function<bool(const QString& number)> dial;
        std::function<QString(const QString& text)> numberFilter;
        bool autoDial = false;
        int autoDialLength = -1;
        // The tools window with a key ("IncomingButton", "NotebookButton", "Vocabulary", ...).
        std::function<void(const QString& key)> openTools;
        // A new contact from a number; the contact with this Id.
        std::function<void(const QString& number)> newContact;
        std::function<void(qint64 id)> openContact;
        // The phone book's caller search is closed (the display was cleared).
        std::function<void()> closeBookSearch;
        std::function<bool()> phoneSettingsOpen;
        // Panel menu and window buttons.
        std::function<void()> hideToTray;
        std::function<void()> closeApplication;
        std::function<void()> settings;
        std::function<void()> about;
        std::function<void()> help;
        std::function<void()> modeSwitch; // empty: the mode may not be switched
        std::function<void()> alarms;
    };

    explicit TForm10(Services services, QWidget* owner = nullptr);
    ~TForm10() override;

    phone::PhonePanelState& State() { return state_; }
    // True when PhoneRegions.rgn gave the outline (otherwise a framed rectangular window).
    bool Shaped() const { return shaped_; }
    bool PanelOpen() const { return panelOpen_; }
    void SetPanelOpen(bool open);
    // The region the window is cut to (empty when not shaped).
    QRegion CurrentRegion() const;
    // Why PhoneRegions.rgn gave no outline (empty when it did).
    const QString& RegionError() const { return regionError_; }

    // Events 60 and 61: the caller display.
    void ShowCaller(const phone::CallerDisplay& caller, bool incoming);
    // The archive's "Прослушать сообщение автоответчика": plays message `message` of the
    // phone's answering machine.
    bool PlayMessage(int message);

    // PhonePanelHost
    QWidget* Window() override { return this; }
    void CommandReply(const QByteArray& buffer) override;
    void CheckAutoDialList() override;
    void ShowStatus1(std::uint8_t status1) override;
    void ShowStatus0(std::uint8_t previous, std::uint8_t current) override;
    bool BeginAnsweringMachineSummary() override;
    void UpdateVars() override;
    void LinkStateChanged(bool connected) override;
    void OpenTools(const QString& key) override;
    bool CallerWindowItem(int tag) override;
    void SetCloseHidesToTray(bool hides) override;
    // `Incoming` and `Outgoing`: the archive's new-call marks; each blinks its archive button.
    void SetNewCallMarks(bool incoming, bool outgoing) override;
    bool Incoming() const { return incoming_; }
    bool Outgoing() const { return outgoing_; }

    // The widgets by role (for the tests and the screenshots).
    TSpeedButtonMy* Key(int key) const { return keys_.at(key); }
    TSpeedButtonMy* Button(const QString& name) const;
    QLabel* NumberLabel() const { return label1_; }
    QLabel* NameLabel() const { return label2_; }
    QLabel* RecordsLabel() const { return recordsLabel_; }
    QLabel* LengthLabel() const { return lengthLabel_; }
    QLineEdit* SpeedEdit(int index) const { return edits_.at(index); }
    QWidget* AutoCover() const { return autoCover_; }
    // The answering machine's information window while open.
    QDialog* InformationWindow() const { return infoWindow_; }
    void OpenInformation();

signals:
    // The panel closed (any way): the main window decides between tray and exit.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void build();
    TSpeedButtonMy* button(const QString& name, const QString& caption, const QRect& at,
                           const QString& hint = {});
    void buildDisplay();
    void buildKeypad();
    void buildLineButtons();
    void buildAnsweringMachine();
    void buildSpeedDial();
    void applyRegion();
    void refresh();
    void refreshInformation();
    void key(int key);
    void showPanelMenu();
    void showMachineMenu();
    void recordGreeting();
    void machineAction(const std::function<void(phone::AnsweringMachine&)>& action);
    void blink();
    void showMarks();

    Services services_;
    phone::PhonePanelState state_;
    std::unique_ptr<QSvgRenderer> body_;
    std::unique_ptr<QSvgRenderer> side_;
    std::vector<QRegion> regions_;
    QString regionError_;
    bool shaped_ = false;
    bool panelOpen_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;

    std::array<TSpeedButtonMy*, 12> keys_{};
    std::array<TSpeedButtonMy*, 8> bars_{};
    std::array<QLineEdit*, 10> edits_{};
    std::array<TSpeedButtonMy*, 10> speedButtons_{};
    std::array<QCheckBox*, 10> checks_{};
    std::vector<QWidget*> sideWidgets_;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label3_ = nullptr;
    QLabel* label4_ = nullptr;
    QLabel* label6_ = nullptr;
    QLabel* photo_ = nullptr;
    QLabel* recordsLabel_ = nullptr;
    QLabel* lengthLabel_ = nullptr;
    QWidget* autoCover_ = nullptr;
    QPointer<QDialog> infoWindow_;
    QTimer* lastDigitTimer_ = nullptr;
    QTimer* autoTimer_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
    bool blinkOn_ = false;
    bool incoming_ = false;
    bool outgoing_ = false;
    bool coverLifted_ = false;
};

} // namespace telmira
