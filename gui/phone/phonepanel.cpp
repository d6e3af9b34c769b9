/*
 * Shows the phone as a fixed-size window painted from two SVG pictures. The display labels,
 * keypad, line and volume buttons, answering-machine controls and, on the side panel, the
 * speed-dial entries are laid over it. The logic lives in state_, a phone::PhonePanelState: each
 * handler calls into it, and refresh then copies its display, caller, button looks, speed dial and
 * machine state back into the widgets. The owner supplies callbacks in Services; a missing one
 * disables its button or makes the action do nothing. An outline read from PhoneRegions.rgn masks
 * the window, and panelOpen_ chooses the region and shows or hides the side widgets.
 */
#include "gui/phone/phonepanel.h"

#include "frame/settings.h"
#include "frame/windowrules.h"
#include "frame/zelsettings.h"
#include "gui/phone/speedbuttonmy.h"
#include "link/linkshared.h"
#include "phone/phoneregions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace telmira {
namespace {

using Glyph = TSpeedButtonMy::Glyph;

// When a key press asks for it, this long a pause without another key runs Redial.
constexpr int kLastDigitMs = 1500;
// Painted under the pictures while the window is shaped, so edge pixels kept by the outline show
// the rim.
const QColor kRim(0x17, 0x19, 0x1c);
const QString kNoMachineHint = QStringLiteral("Автоответчик отсутствует|");

// The keypad's places: 1 2 3 / 4 5 6 / 7 8 9 / * 0 #.
constexpr int kKeyColumns[3] = {177, 243, 309};
// The y of each keypad row; with kKeyColumns it places grid position i at column i % 3 and row i /
// 3, so the star at position 9 lands at (177, 443).
constexpr int kKeyRows[4] = {251, 315, 379, 443};
// Maps grid positions to key codes; keys_ is indexed by these codes, not by position.
constexpr int kKeyOrder[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, phone::kKeyStar, 0, phone::kKeyHash};
// Letters by digit: 0 shows "+" and 1 shows none. Only codes 0 to 9 index this table.
const char* const kKeyLetters[10] = {"+",   "",    "ABC",  "DEF", "GHI",
                                     "JKL", "MNO", "PQRS", "TUV", "WXYZ"};

// The display labels let mouse events through, so a double click on the display reaches
// mouseDoubleClickEvent of the form.
QLabel* lcdLabel(QWidget* parent, const char* name, const QRect& at, int pixels, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(at);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #1d2a14; background: transparent;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The cover laid over the answering-machine section of a phone without one.
class MachineCover : public QWidget {
public:
    explicit MachineCover(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("AutoCover"));
        setToolTip(shortHint(kNoMachineHint));
        setAccessibleName(shortHint(kNoMachineHint));
    }
    // Empty until buildAnsweringMachine sets it; a double click does nothing without it.
    std::function<void()> doubleClicked;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient face(0, 0, 0, height());
        face.setColorAt(0, QColor(0x3b, 0x41, 0x49));
        face.setColorAt(1, QColor(0x2a, 0x2e, 0x34));
        p.setPen(QPen(QColor(0x5a, 0x62, 0x6c), 1));
        p.setBrush(face);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.setPen(QColor(0x8d, 0x96, 0xa1));
        QFont font = this->font();
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Автоответчик\nотсутствует"));
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (doubleClicked)
            doubleClicked();
    }
};

} // namespace

// state_ is built from a lambda that copies from services_ the link and the callbacks the state
// uses.
TForm10::TForm10(Services services, QWidget* owner)
    : QWidget(owner, Qt::Window), services_(std::move(services)), state_([this] {
          phone::PanelServices panel;
          panel.link = services_.link;
          panel.dial = services_.dial;
          panel.numberFilter = services_.numberFilter;
          panel.phoneSettingsOpen = services_.phoneSettingsOpen;
          panel.autoDial = services_.autoDial;
          panel.autoDialLength = services_.autoDialLength;
          return panel;
      }()),
      body_(std::make_unique<QSvgRenderer>(QStringLiteral(":/phone/phone-body.svg"))),
      side_(std::make_unique<QSvgRenderer>(QStringLiteral(":/phone/phone-side.svg"))) {
    setObjectName(QStringLiteral("TForm10"));
    setWindowTitle(QStringLiteral("Телефон Telmira"));
    setAccessibleName(windowTitle());
    // The fixed size matches the canvas that paintEvent renders both pictures onto.
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);

    // 1. Position, outline, panel state.
    if (services_.ini) {
        // Without a stored position the panel opens at (200, 100).
        move(readPhonePanelPosition(*services_.ini, QPoint(200, 100)));
        panelOpen_ = readPhonePanelOpened(*services_.ini);
    }
    const phone::RegionList list =
        phone::ReadRegionFile(QDir(services_.workDir).filePath(QStringLiteral("PhoneRegions.rgn")));
    regions_ = list.regions;
    regionError_ = list.error;
    // Without its outline the panel is a plain window; the user is told why.
    if (!regionError_.isEmpty())
        QTimer::singleShot(0, this, [this] {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral(" Ошибка"),
                                        regionError_, QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("RegionErrorBox"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
    // Comes before the speed-dial load, which writes into edits_ created here.
    build();
    // 3. Speed dial.
    if (services_.ini) {
        // setText does not emit textEdited, so filling the edits here writes nothing back to the
        // settings.
        state_.Speed().Load(readSpeedDialSection(*services_.ini));
        for (int i = 0; i < phone::SpeedDial::kEntries; ++i)
            edits_[i]->setText(state_.Speed().Entry(i));
    }
    // Runs after build, so sideWidgets_ already exist and are shown or hidden with the panel.
    applyRegion();

    lastDigitTimer_ = new QTimer(this);
    lastDigitTimer_->setSingleShot(true);
    lastDigitTimer_->setInterval(kLastDigitMs);
    connect(lastDigitTimer_, &QTimer::timeout, this, [this] { state_.Redial(); });
    autoTimer_ = new QTimer(this);
    autoTimer_->setInterval(1000);
    // Ticks the answering machine once a second; refresh starts and stops this timer to follow
    // TimerRunning.
    connect(autoTimer_, &QTimer::timeout, this, [this] {
        state_.Machine().Tick();
        refresh();
    });
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(1000);
    connect(blinkTimer_, &QTimer::timeout, this, &TForm10::blink);

    // 5. The volumes and the answering machine's summary.
    if (services_.link) {
        // Reads the volumes and copies the link's answering-machine flag into its refresh flag,
        // only when a link is given.
        state_.ReadVolumes();
        services_.link->answeringMachineRefresh = services_.link->answeringMachine.load();
    }
    refresh();
}

TForm10::~TForm10() = default;

// Button() finds buttons by object name with findChild, which returns one match, so the names
// given here are kept distinct.
TSpeedButtonMy* TForm10::button(const QString& name, const QString& caption, const QRect& at,
                                const QString& hint) {
    auto* b = new TSpeedButtonMy(name, caption, this);
    b->setGeometry(at);
    if (!hint.isEmpty())
        b->SetHint(hint);
    return b;
}

// Returns null for an unknown name; the calls in this file dereference the result, so they only
// pass names created in build.
TSpeedButtonMy* TForm10::Button(const QString& name) const {
    return findChild<TSpeedButtonMy*>(name);
}

void TForm10::build() {
    buildDisplay();
    buildKeypad();
    buildLineButtons();
    buildAnsweringMachine();
    buildSpeedDial();

    // The tool strip.
    struct Tool {
        const char* name;
        Glyph glyph;
        const char* hint;
    };
    const Tool tools[] = {
        {"IncomingButton", Glyph::Incoming, "Архив входящих звонков|"},
        {"OutgoingButton", Glyph::Outgoing, "Архив исходящих звонков|"},
        {"NotebookButton", Glyph::Book, "Записная книжка|"},
        {"ModeButton", Glyph::Phone, "Управление телефоном|"},
        {"SetupButton", Glyph::Setup, "Настройки автоответчика|"},
        {"AlarmButton", Glyph::Alarm, "Будильники|"},
        {"StoreButton", Glyph::Store, "Записать номер в записную книжку|"},
        {"MenuButton", Glyph::Menu, "Меню|"},
        {"OpenPanelButton", Glyph::Panel, "Быстрый набор|"},
        {"TrayButton", Glyph::Tray, "Свернуть в трей|"},
        {"CloseButton", Glyph::Close, "Закрыть|"},
    };
    // The strip starts at x 262 with a 31-pixel step for 28-pixel buttons, so the eleventh tool
    // sits at 262 + 10 * 31 = 572.
    int x = 262;
    for (const Tool& tool : tools) {
        TSpeedButtonMy* b = button(QLatin1String(tool.name), QString(), QRect(x, 192, 28, 28),
                                   QString::fromUtf8(tool.hint));
        b->SetShape(TSpeedButtonMy::Shape::Round);
        b->SetGlyph(tool.glyph);
        b->setAccessibleName(shortHint(QString::fromUtf8(tool.hint)));
        x += 31;
    }
    // For these five buttons the object name doubles as the key openTools receives.
    for (const char* key :
         {"IncomingButton", "OutgoingButton", "NotebookButton", "ModeButton", "SetupButton"}) {
        const QString name = QLatin1String(key);
        connect(Button(name), &QAbstractButton::clicked, this, [this, name] {
            if (services_.openTools)
                services_.openTools(name);
        });
    }
    connect(Button(QStringLiteral("AlarmButton")), &QAbstractButton::clicked, this, [this] {
        if (services_.alarms)
            services_.alarms();
    });
    // Without an alarms callback the button is disabled.
    Button(QStringLiteral("AlarmButton"))->setEnabled(bool(services_.alarms));
    connect(Button(QStringLiteral("StoreButton")), &QAbstractButton::clicked, this, [this] {
        if (services_.newContact)
            services_.newContact(state_.DisplayedNumber());
    });
    connect(Button(QStringLiteral("MenuButton")), &QAbstractButton::clicked, this,
            &TForm10::showPanelMenu);
    connect(Button(QStringLiteral("OpenPanelButton")), &QAbstractButton::clicked, this,
            [this] { SetPanelOpen(!panelOpen_); });
    connect(Button(QStringLiteral("TrayButton")), &QAbstractButton::clicked, this, [this] {
        if (services_.hideToTray)
            services_.hideToTray();
    });
    // Closing goes through closeEvent, which only hides the panel and emits closed.
    connect(Button(QStringLiteral("CloseButton")), &QAbstractButton::clicked, this,
            &QWidget::close);
}

void TForm10::buildDisplay() {
    label1_ = lcdLabel(this, "Label1", QRect(190, 40, 390, 38), 28, true);
    QFont mono = label1_->font();
    // A monospace font keeps the digits of the number in fixed columns.
    mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    label1_->setFont(mono);
    // The display's lines are read as they are shown: what each line is goes into the
    // description, so the text stays the line's accessible name.
    label1_->setAccessibleDescription(QStringLiteral("Номер"));
    label2_ = lcdLabel(this, "Label2", QRect(190, 80, 390, 20), 15, true);
    label2_->setAccessibleDescription(QStringLiteral("Имя"));
    label3_ = lcdLabel(this, "Label3", QRect(190, 101, 390, 17), 12, false);
    label3_->setAccessibleDescription(QStringLiteral("Город"));
    label4_ = lcdLabel(this, "Label4", QRect(190, 118, 390, 17), 12, false);
    label4_->setAccessibleDescription(QStringLiteral("Номер контакта"));
    label6_ = lcdLabel(this, "Label6", QRect(190, 136, 390, 28), 11, false);
    label6_->setAccessibleDescription(QStringLiteral("Примечание"));
    label6_->setWordWrap(true);
    label6_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    photo_ = new QLabel(this);
    photo_->setObjectName(QStringLiteral("MyDBImage1"));
    photo_->setGeometry(500, 80, 82, 86);
    photo_->setAlignment(Qt::AlignCenter);
    // Hidden until refresh sees PhotoShown.
    photo_->hide();
}

void TForm10::buildKeypad() {
    for (int i = 0; i < 12; ++i) {
        const int k = kKeyOrder[i];
        const QString caption = k == phone::kKeyStar   ? QStringLiteral("*")
                                : k == phone::kKeyHash ? QStringLiteral("#")
                                                       : QString::number(k);
        // Example: grid position 10 has code 0, is named Button0 and sits at (243, 443).
        TSpeedButtonMy* b = button(QStringLiteral("Button%1").arg(k), caption,
                                   QRect(kKeyColumns[i % 3], kKeyRows[i / 3], 56, 52));
        b->SetLetters(k <= 9 ? QString::fromLatin1(kKeyLetters[k]) : QStringLiteral(""));
        b->setAccessibleName(QStringLiteral("Кнопка ") + caption);
        keys_[k] = b;
        connect(b, &QAbstractButton::clicked, this, [this, k] { key(k); });
    }
}

void TForm10::buildLineButtons() {
    struct Line {
        const char* name;
        const char* caption;
        QRect at;
    };
    const Line lines[] = {
        {"RedialButton", "Набор", QRect(388, 244, 66, 32)},
        {"HangOnButton", "Отбой", QRect(458, 244, 66, 32)},
        {"ResetButton", "Сброс", QRect(528, 244, 64, 32)},
        {"HFreeButton", "Спикер", QRect(388, 282, 66, 32)},
        {"SoundButton", "Линия", QRect(458, 282, 66, 32)},
        {"MuteButton", "Микр.", QRect(528, 282, 64, 32)},
    };
    for (const Line& line : lines)
        button(QLatin1String(line.name), QString::fromUtf8(line.caption), line.at);
    Button(QStringLiteral("RedialButton"))
        ->SetHint(QStringLiteral("Набрать номер на индикаторе в линию|"));
    connect(Button(QStringLiteral("RedialButton")), &QAbstractButton::clicked, this, [this] {
        // Stops a pending last-digit timer, so the number is not dialled a second time.
        lastDigitTimer_->stop();
        state_.Redial();
        refresh();
    });
    // Wires a button to a member of the state, followed by refresh.
    const auto wire = [this](const char* name, void (phone::PhonePanelState::*action)()) {
        connect(Button(QLatin1String(name)), &QAbstractButton::clicked, this, [this, action] {
            (state_.*action)();
            refresh();
        });
    };
    wire("HangOnButton", &phone::PhonePanelState::HangOn);
    wire("ResetButton", &phone::PhonePanelState::ResetLine);
    wire("HFreeButton", &phone::PhonePanelState::HFreeButton);
    wire("SoundButton", &phone::PhonePanelState::SoundButton);
    wire("MuteButton", &phone::PhonePanelState::MuteButton);

    // Volume: speaker (tag 0) or handset picture at the left, eight bars.
    TSpeedButtonMy* speaker = button(QStringLiteral("Speaker"), QString(), QRect(388, 328, 30, 30),
                                     QStringLiteral("Громкость|"));
    speaker->SetShape(TSpeedButtonMy::Shape::Round);
    speaker->SetGlyph(Glyph::Speaker);
    speaker->setAccessibleName(QStringLiteral("Громкость"));
    connect(speaker, &QAbstractButton::clicked, this, [this] {
        state_.VolumeClick(0);
        refresh();
    });
    TSpeedButtonMy* tube = button(QStringLiteral("TubeButton"), QString(), QRect(388, 328, 30, 30),
                                  QStringLiteral("Громкость трубки|"));
    tube->SetShape(TSpeedButtonMy::Shape::Round);
    tube->SetGlyph(Glyph::Handset);
    tube->setAccessibleName(QStringLiteral("Громкость трубки"));
    connect(tube, &QAbstractButton::clicked, this, [this] {
        state_.VolumeClick(0);
        refresh();
    });
    for (int i = 0; i < 8; ++i) {
        // Bars grow by 3 pixels from 10 to 31 with their bottoms at y 360 and 18 pixels apart, so
        // bar 8 spans y 329 to 360 at x 552.
        const int height = 10 + i * 3;
        TSpeedButtonMy* bar = button(QStringLiteral("Vol%1").arg(i + 1), QString(),
                                     QRect(426 + i * 18, 360 - height, 14, height));
        bar->SetShape(TSpeedButtonMy::Shape::Bar);
        bar->setAccessibleName(QStringLiteral("Громкость %1").arg(i + 1));
        bars_[i] = bar;
        connect(bar, &QAbstractButton::clicked, this, [this, i] {
            // The bars send clicks 1 to 8; 0 comes from the speaker and handset buttons.
            state_.VolumeClick(i + 1);
            refresh();
        });
    }
}

void TForm10::buildAnsweringMachine() {
    const auto led = [this](const char* name, const QRect& at, Qt::Alignment align) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(at);
        QFont font = label->font();
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(20);
        font.setBold(true);
        label->setFont(font);
        label->setAlignment(align | Qt::AlignVCenter);
        label->setStyleSheet(QStringLiteral("color: #ffb32e; background: transparent;"));
        return label;
    };
    recordsLabel_ = led("RecordsLabel", QRect(398, 402, 96, 30), Qt::AlignLeft);
    recordsLabel_->setToolTip(QStringLiteral("Текущее сообщение / всего сообщений"));
    recordsLabel_->setAccessibleDescription(recordsLabel_->toolTip());
    lengthLabel_ = led("LengthLabel", QRect(494, 402, 90, 30), Qt::AlignRight);
    lengthLabel_->setAccessibleDescription(QStringLiteral("Длительность сообщения"));

    struct Control {
        const char* name;
        Glyph glyph;
        const char* hint;
        QRect at;
        std::function<void(phone::AnsweringMachine&)> action;
    };
    // Each control applies its action to state_.Machine() through machineAction, which then
    // refreshes.
    const std::vector<Control> controls = {
        {"PlayButton", Glyph::Play, "Воспроизвести текущее сообщение|", QRect(390, 442, 38, 34),
         [](auto& m) { m.Play(); }},
        {"RecordButton", Glyph::Record, "Записать разговор в линии|", QRect(432, 442, 38, 34),
         [](auto& m) { m.Record(); }},
        {"StopButton", Glyph::Stop, "Остановить воспроизведение / запись|", QRect(474, 442, 38, 34),
         [](auto& m) { m.Stop(); }},
        {"DeleteButton", Glyph::Delete, "Стереть текущее сообщение|", QRect(516, 442, 38, 34),
         [](auto& m) { m.DeleteCurrent(); }},
        {"LeftFFButton", Glyph::First, "Первое сообщение автоответчика|", QRect(390, 484, 49, 34),
         [](auto& m) { m.First(); }},
        {"LeftFButton", Glyph::Previous, "Предыдущее сообщение автоответчика|",
         QRect(442, 484, 49, 34), [](auto& m) { m.Previous(); }},
        {"RightFButton", Glyph::Next, "Следующее сообщение автоответчика|", QRect(494, 484, 49, 34),
         [](auto& m) { m.Next(); }},
        {"RightFFButton", Glyph::Last, "Последнее сообщение автоответчика|",
         QRect(546, 484, 49, 34), [](auto& m) { m.Last(); }},
    };
    for (const Control& control : controls) {
        TSpeedButtonMy* b = button(QLatin1String(control.name), QString(), control.at,
                                   QString::fromUtf8(control.hint));
        b->SetGlyph(control.glyph);
        b->setAccessibleName(shortHint(QString::fromUtf8(control.hint)));
        connect(b, &QAbstractButton::clicked, this,
                [this, action = control.action] { machineAction(action); });
    }
    TSpeedButtonMy* menu = button(QStringLiteral("AutoMenuButton"), QString(),
                                  QRect(558, 442, 38, 34), QStringLiteral("Меню автоответчика|"));
    menu->SetGlyph(Glyph::Menu);
    menu->setAccessibleName(QStringLiteral("Меню автоответчика"));
    connect(menu, &QAbstractButton::clicked, this, &TForm10::showMachineMenu);

    // Covers the machine area; refresh shows it when the link reports no machine and it has not
    // been lifted, and raises it over the controls created before it.
    auto* cover = new MachineCover(this);
    cover->setGeometry(380, 378, 220, 164);
    // A double click lifts the cover or lays it back.
    cover->doubleClicked = [this] {
        coverLifted_ = !coverLifted_;
        refresh();
    };
    autoCover_ = cover;
}

void TForm10::buildSpeedDial() {
    for (int i = 0; i < phone::SpeedDial::kEntries; ++i) {
        // Rows are 38 pixels apart from y 86; each row has a check, an edit and a dial button.
        const int y = 86 + i * 38;
        auto* check = new QCheckBox(this);
        check->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        check->setGeometry(628, y + 5, 18, 18);
        check->setAccessibleName(QStringLiteral("Автодозвон %1").arg(i + 1));
        check->setFocusPolicy(Qt::NoFocus);
        connect(check, &QCheckBox::toggled, this,
                [this, i](bool on) { state_.Speed().SetChecked(i, on); });
        checks_[i] = check;
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setGeometry(650, y, 140, 28);
        edit->setPlaceholderText(QStringLiteral("Номер %1").arg(i + 1));
        edit->setAccessibleName(QStringLiteral("Быстрый набор %1").arg(i + 1));
        edit->setMaxLength(64);
        // textEdited fires only for the user's edits, and each one is saved at once.
        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            state_.Speed().SetEntry(i, text);
            if (services_.ini)
                writeSpeedDialEntry(*services_.ini, i, text);
        });
        edits_[i] = edit;
        TSpeedButtonMy* dial =
            button(QStringLiteral("SpeedButton%1").arg(i + 1), QString(), QRect(796, y, 34, 28),
                   QStringLiteral("Набрать этот номер в линию|"));
        dial->SetGlyph(Glyph::Phone);
        dial->setAccessibleName(QStringLiteral("Набрать номер %1").arg(i + 1));
        connect(dial, &QAbstractButton::clicked, this, [this, i] {
            state_.DialSpeedEntry(i);
            refresh();
        });
        speedButtons_[i] = dial;
        // The side widgets are shown only while the panel is open.
        sideWidgets_.insert(sideWidgets_.end(), {check, edit, dial});
    }
    TSpeedButtonMy* list =
        button(QStringLiteral("AutoListTempButton"), QStringLiteral("Автодозвон по списку"),
               QRect(628, 468, 206, 30), QStringLiteral("Включить временный список автодозвона|"));
    list->setCheckable(true);
    connect(list, &QAbstractButton::toggled, this, [this](bool down) {
        state_.Speed().SetTempList(down);
        refresh();
    });
    sideWidgets_.push_back(list);
}

// --- outline ---

QRegion TForm10::CurrentRegion() const {
    // shaped_ is set only by applyRegion, which checks that the region for the current panel state
    // exists.
    if (!shaped_)
        return {};
    return regions_.at(panelOpen_ ? 1 : 0);
}

void TForm10::applyRegion() {
    const std::size_t index = panelOpen_ ? 1 : 0;
    // Shaped only when the region for the current state is non-empty and the open region (index 1,
    // or the last if there is one) is non-empty too. With one region and the panel closed, both
    // checks look at region 0.
    const bool shaped = regions_.size() > index && !regions_[index].isEmpty() &&
                        !regions_[std::min<std::size_t>(regions_.size() - 1, 1)].isEmpty();
    // setWindowFlags hides a visible widget, so the panel is shown again afterwards.
    if (shaped != shaped_ || !windowFlags().testFlag(Qt::Window)) {
        const bool visible = isVisible();
        // Without an outline the panel is a plain window whose frame moves it.
        setWindowFlags(shaped ? Qt::Window | Qt::FramelessWindowHint
                              : Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                    Qt::WindowMinimizeButtonHint);
        if (visible)
            show();
    }
    shaped_ = shaped;
    if (shaped_)
        setMask(regions_[index]);
    else
        clearMask();
    for (QWidget* widget : sideWidgets_)
        widget->setVisible(panelOpen_);
    // The checks appear only with the panel open and the temporary list on.
    for (QCheckBox* check : checks_)
        check->setVisible(panelOpen_ && state_.Speed().TempList());
    // Repaints because paintEvent draws the side picture only while the panel is open.
    update();
}

void TForm10::SetPanelOpen(bool open) {
    panelOpen_ = open;
    // The open state is saved, so the next start restores it.
    if (services_.ini)
        writePhonePanelOpened(*services_.ini, open);
    applyRegion();
    refresh();
}

// --- what the state holds, shown ---

void TForm10::refresh() {
    using phone::Skin;
    const phone::PhonePanelState& s = state_;
    label1_->setText(s.Display());
    const phone::CallerDisplay& caller = s.Caller();
    label2_->setText(caller.name);
    label2_->setToolTip(caller.name);
    label3_->setText(caller.place);
    label3_->setToolTip(caller.place);
    label4_->setText(caller.numberLine);
    label6_->setText(caller.note);
    label6_->setToolTip(caller.note);
    const bool photo = s.PhotoShown();
    photo_->setVisible(photo);
    // The note narrows to 300 with a photo: 190 + 300 = 490 ends before the photo at x 500, while
    // 390 would reach 580.
    label6_->resize(photo ? 300 : 390, label6_->height());

    for (int k = 0; k < 12; ++k) {
        keys_[k]->SetSkin(s.KeyLook(k).skin);
        keys_[k]->SetHint(s.KeyLook(k).hint);
    }
    const auto look = [this](const char* name, const phone::ButtonLook& l) {
        TSpeedButtonMy* b = Button(QLatin1String(name));
        b->SetSkin(l.skin);
        b->SetHint(l.hint);
    };
    look("HangOnButton", s.HangOnLook());
    look("HFreeButton", s.HFreeLook());
    look("SoundButton", s.SoundLook());
    look("MuteButton", s.MuteLook());
    look("ResetButton", s.ResetLook());
    Button(QStringLiteral("ModeButton"))->SetSkin(s.ModeLook().skin);
    // An empty hint from the state falls back to the button's own one.
    Button(QStringLiteral("ModeButton"))
        ->SetHint(s.ModeLook().hint.isEmpty() ? QStringLiteral("Управление телефоном|")
                                              : s.ModeLook().hint);

    TSpeedButtonMy* speaker = Button(QStringLiteral("Speaker"));
    speaker->setVisible(s.SpeakerShown());
    speaker->SetGlyph(s.SpeakerOn() ? Glyph::Speaker : Glyph::SpeakerOff);
    // The volume controls are enabled only while the link is up.
    speaker->setEnabled(s.LinkUp());
    Button(QStringLiteral("TubeButton"))->setVisible(s.HandsetShown());
    for (int i = 0; i < 8; ++i) {
        // Bar i is lit when i < Bars(): Bars() of 3 lights bars 1 to 3.
        bars_[i]->SetLit(i < s.Bars());
        bars_[i]->setEnabled(s.LinkUp());
    }

    // Speed dial and automatic dialling.
    const phone::SpeedDial& dial = s.Speed();
    TSpeedButtonMy* list = Button(QStringLiteral("AutoListTempButton"));
    if (list->isChecked() != dial.TempList()) {
        // Blocks toggled, so setting the button from the state does not call SetTempList and
        // refresh again.
        const QSignalBlocker block(list);
        list->setChecked(dial.TempList());
    }
    list->SetDown(dial.TempList());
    list->SetSkin(dial.TempList() ? Skin::Highlighted : Skin::Normal);
    list->SetHint(dial.TempList() ? QStringLiteral("Отключить список автодозвона|")
                                  : QStringLiteral("Включить временный список автодозвона|"));
    Button(QStringLiteral("RedialButton"))
        ->SetSkin(dial.TempList() || dial.NamedList() ? Skin::Highlighted : Skin::Normal);
    for (int i = 0; i < phone::SpeedDial::kEntries; ++i) {
        checks_[i]->setVisible(panelOpen_ && dial.TempList());
        if (checks_[i]->isChecked() != dial.Checked(i)) {
            // Same guard: the state's value must not come back through toggled.
            const QSignalBlocker block(checks_[i]);
            checks_[i]->setChecked(dial.Checked(i));
        }
        // Highlighted() is 1-based with 0 for none: a value of 2 marks the second edit yellow.
        edits_[i]->setStyleSheet(dial.Highlighted() == i + 1
                                     ? QStringLiteral("background: #ffff00;")
                                     : QStringLiteral("background: #eef4f3;"));
    }

    // Answering machine.
    const phone::AnsweringMachine& m = s.Machine();
    // With no link the machine counts as absent, so the cover shows unless lifted.
    const bool machine = services_.link && services_.link->answeringMachine.load();
    autoCover_->setVisible(!machine && !coverLifted_);
    autoCover_->raise();
    recordsLabel_->setText(m.RecordsText());
    lengthLabel_->setText(m.LengthText());
    Button(QStringLiteral("PlayButton"))->SetSkin(m.PlaySkin());
    Button(QStringLiteral("RecordButton"))->SetSkin(m.RecordSkin());
    Button(QStringLiteral("RecordButton"))->SetHint(m.RecordHint());
    // The timer follows TimerRunning and is started only when it is not already active.
    if (m.TimerRunning() && !autoTimer_->isActive())
        autoTimer_->start();
    else if (!m.TimerRunning())
        autoTimer_->stop();
    // Sets the busy cursor once; CommandReply restores it when the machine stops being busy or an
    // empty reply arrives.
    if (m.BusyCursor() && !QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::BusyCursor);
    refreshInformation();
}

void TForm10::refreshInformation() {
    // Does nothing while no information window is open.
    if (!infoWindow_)
        return;
    // The four lines fill InfoLine1 to InfoLine4.
    const auto& lines = state_.Machine().InformationLines();
    for (int i = 0; i < 4; ++i)
        if (auto* label = infoWindow_->findChild<QLabel*>(QStringLiteral("InfoLine%1").arg(i + 1)))
            label->setText(lines[i]);
}

void TForm10::SetNewCallMarks(bool incoming, bool outgoing) {
    incoming_ = incoming;
    outgoing_ = outgoing;
    // A mark shows highlighted at once, then each tick toggles it.
    blinkOn_ = true;
    // The blink timer runs only while a mark is set.
    if (incoming_ || outgoing_)
        blinkTimer_->start();
    else
        blinkTimer_->stop();
    showMarks();
}

void TForm10::blink() {
    // Each tick flips the highlight of the set marks.
    blinkOn_ = !blinkOn_;
    showMarks();
}

void TForm10::showMarks() {
    using phone::Skin;
    Button(QStringLiteral("IncomingButton"))
        ->SetSkin(incoming_ && blinkOn_ ? Skin::Highlighted : Skin::Normal);
    Button(QStringLiteral("OutgoingButton"))
        ->SetSkin(outgoing_ && blinkOn_ ? Skin::Highlighted : Skin::Normal);
}

// --- actions ---

void TForm10::key(int k) {
    const phone::PhonePanelState::KeyResult result = state_.Key(k);
    if (result.beep)
        QApplication::beep();
    if (result.cleared && services_.closeBookSearch)
        services_.closeBookSearch();
    // Restarted on each key that asks for it, so each digit pushes the redial 1.5 seconds further;
    // any other key cancels it.
    if (result.lastDigitTimer)
        lastDigitTimer_->start();
    else
        lastDigitTimer_->stop();
    refresh();
}

void TForm10::machineAction(const std::function<void(phone::AnsweringMachine&)>& action) {
    action(state_.Machine());
    refresh();
}

bool TForm10::PlayMessage(int message) {
    // Refreshes before returning what the machine said.
    const bool played = state_.Machine().PlayMessage(message);
    refresh();
    return played;
}

void TForm10::showPanelMenu() {
    QMenu menu(this);
    // An item whose callback is empty is added disabled and left unconnected.
    const auto item = [&](const QString& text, const std::function<void()>& action) {
        QAction* a = menu.addAction(text);
        a->setEnabled(bool(action));
        if (action)
            connect(a, &QAction::triggered, this, action);
        return a;
    };
    item(QStringLiteral("Работа с Telmira"), services_.help)->setShortcut(Qt::Key_F1);
    item(QStringLiteral("О программе"), services_.about);
    item(QStringLiteral("Настройки программы"), services_.settings);
    item(QStringLiteral("Справочник городов"), [this] {
        if (services_.openTools)
            services_.openTools(QStringLiteral("Vocabulary"));
    });
    QAction* mode = item(QStringLiteral("Отображать как набор инструментов"), services_.modeSwitch);
    mode->setShortcut(Qt::Key_F12);
    // Hidden when the owner supplies no mode switch.
    mode->setVisible(bool(services_.modeSwitch));
    menu.addSeparator();
    item(QStringLiteral("Закрыть Telmira"), [this] { close(); });
    // Blocks at the cursor; the menu and its actions go when this returns.
    menu.exec(QCursor::pos());
}

void TForm10::showMachineMenu() {
    phone::AnsweringMachine& m = state_.Machine();
    // There is no menu while the machine is not usable.
    if (!m.Usable())
        return;
    // A snapshot of the machine decides which items are enabled.
    const phone::AnsweringMachine::Menu shown = m.MenuState();
    QMenu menu(this);
    const auto item = [&](const QString& text, bool enabled, const std::function<void()>& act) {
        QAction* a = menu.addAction(text);
        a->setEnabled(enabled);
        // The actions capture m by reference; it belongs to state_, which outlives the menu's
        // exec.
        connect(a, &QAction::triggered, this, [this, act] {
            act();
            refresh();
        });
        return a;
    };
    item(QStringLiteral("Прослушать текущее сообщение"), shown.playCurrent, [&m] { m.Play(); });
    item(QStringLiteral("Прослушать все сообщения"), shown.playAll, [&m] { m.PlayAll(); });
    item(QStringLiteral("Записать разговор в линии"), true, [&m] { m.Record(); });
    item(QStringLiteral("Остановить"), true, [&m] { m.Stop(); });
    menu.addSeparator();
    item(QStringLiteral("Записать приветствие"), true, [this] {
        recordGreeting();
    })->setToolTip(QStringLiteral("Необходимо снять трубку или включить спикерфон"));
    item(shown.playGreetingText, shown.playGreeting, [&m] { m.PlayGreeting(); });
    item(QStringLiteral("Стереть приветствие"), true, [&m] { m.DeleteGreeting(); });
    menu.addSeparator();
    item(QStringLiteral("Стереть текущее сообщение"), shown.deleteCurrent,
         [&m] { m.DeleteCurrent(); });
    item(QStringLiteral("Стереть все сообщения"), shown.deleteAll, [this, &m] {
        if (QMessageBox::question(this, QStringLiteral("Автоответчик"),
                                  QStringLiteral("Стереть все сообщения автооветчика?"),
                                  QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
            m.EraseAll();
    });
    menu.addSeparator();
    item(QStringLiteral("Инициализация автоответчика"), true, [this, &m] {
        if (QMessageBox::question(
                this, QStringLiteral("Автоответчик"),
                QStringLiteral("Сбросить все настройки автооветчика?\r\nСтирается также "
                               "приветственное сообщение\r\nи все сообщения автоответчика."),
                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
            m.Initialise();
    });
    item(QStringLiteral("Информация об автоответчике"), true, [this] { OpenInformation(); });
    menu.exec(QCursor::pos());
}

void TForm10::recordGreeting() {
    phone::AnsweringMachine& m = state_.Machine();
    // When recording cannot start, the finishing step runs at once with no delay.
    if (!m.StartGreetingRecording(state_.MachineLine())) {
        m.FinishGreetingRecording(state_.MachineLine());
        return;
    }
    // Hands-free comes on first; the recording starts a second later.
    QTimer::singleShot(1000, this, [this] {
        state_.Machine().FinishGreetingRecording(state_.MachineLine());
        refresh();
    });
}

void TForm10::OpenInformation() {
    // Only one information window at a time, and only when the machine agrees to open it.
    if (infoWindow_ || !state_.Machine().OpenInformation())
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("InformationWindow"));
    dialog->setWindowTitle(QStringLiteral("Информация об автоответчике телефона"));
    dialog->setFixedSize(328, 236);
    // Freed on close, and finished tells the machine the window is gone.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    for (int i = 0; i < 4; ++i) {
        auto* line = new QLabel(dialog);
        line->setObjectName(QStringLiteral("InfoLine%1").arg(i + 1));
        layout->addWidget(line);
    }
    layout->addStretch();
    auto* close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(dialog, &QDialog::finished, this, [this] { state_.Machine().CloseInformation(); });
    infoWindow_ = dialog;
    // Fills the lines before the first show.
    refreshInformation();
    dialog->open();
}

// --- the phone ---

void TForm10::CommandReply(const QByteArray& buffer) {
    // An empty reply drops every stacked override cursor.
    if (buffer.isEmpty()) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        return;
    }
    // The cursor is restored only when this reply turns the machine from busy to not busy.
    const bool busy = state_.Machine().BusyCursor();
    const bool ramFull = state_.CommandReply(buffer);
    if (busy && !state_.Machine().BusyCursor())
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    refresh();
    // The state reports a full phone memory; the box deletes itself when closed.
    if (ramFull) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Telmira"),
                                    QStringLiteral("Нет свободного места в ОЗУ телефона"),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void TForm10::CheckAutoDialList() {
    state_.CheckListAutoDial();
    refresh();
}

void TForm10::ShowStatus1(std::uint8_t status1) {
    state_.ShowStatus1(status1);
    refresh();
}

void TForm10::ShowStatus0(std::uint8_t previous, std::uint8_t current) {
    state_.ShowStatus0(previous, current);
    refresh();
}

bool TForm10::BeginAnsweringMachineSummary() {
    return state_.Machine().BeginSummary();
}

void TForm10::UpdateVars() {
    state_.UpdateVars();
}

void TForm10::LinkStateChanged(bool connected) {
    state_.LinkChanged(connected);
    refresh();
}

void TForm10::OpenTools(const QString& key) {
    if (services_.openTools)
        services_.openTools(key);
}

// Tags 11 to 14 from the caller window; any other tag returns false without a refresh.
bool TForm10::CallerWindowItem(int tag) {
    switch (tag) {
    case 11:
        state_.CallerWindowHandsFree();
        break;
    case 12:
        state_.ResetLine();
        break;
    case 13:
        state_.Machine().RecordFromCallerWindow();
        break;
    case 14:
        state_.CallerWindowListening();
        break;
    default:
        return false;
    }
    refresh();
    return true;
}

void TForm10::SetCloseHidesToTray(bool hides) {
    const auto say = [this](const char* name, const QString& hint) {
        TSpeedButtonMy* b = Button(QLatin1String(name));
        b->SetHint(hint);
        b->setAccessibleName(shortHint(hint));
    };
    // When closing hides to the tray, both buttons change their hints and accessible names
    // together.
    say("CloseButton",
        hides ? QStringLiteral("Свернуть в трей|") : QStringLiteral("Закрыть Telmira|"));
    say("TrayButton", hides ? QStringLiteral("Свернуть|") : QStringLiteral("Свернуть в трей|"));
}

void TForm10::ShowCaller(const phone::CallerDisplay& caller, bool incoming) {
    state_.ShowCaller(caller, incoming);
    QPixmap picture;
    // Only data that decodes replaces the picture; refresh still decides through PhotoShown
    // whether it is seen.
    if (!caller.photo.isEmpty() && picture.loadFromData(caller.photo))
        photo_->setPixmap(
            picture.scaled(photo_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    refresh();
}

// --- the window ---

void TForm10::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The rim colour under the picture: an edge pixel the outline keeps shows the rim.
    p.fillRect(rect(), shaped_ ? kRim : QColor(0x2b, 0x2f, 0x35));
    const QRectF canvas(0, 0, kWidth, kHeight);
    // The side picture goes first, so the body is drawn over it.
    if (panelOpen_)
        side_->render(&p, canvas);
    body_->render(&p, canvas);
}

void TForm10::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // The offset stays fixed while dragging: a press at (300, 150) with the frame at (200,
        // 100) gives (100, 50), so the cursor at (310, 160) moves the window to (210, 110).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void TForm10::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void TForm10::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void TForm10::keyPressEvent(QKeyEvent* event) {
    const int code = event->key();
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    // Ctrl with left, down or minus lowers the volume, and with right, up or plus raises it, one
    // step each.
    if (ctrl && (code == Qt::Key_Left || code == Qt::Key_Down || code == Qt::Key_Minus)) {
        state_.VolumeStep(-1);
        refresh();
        return;
    }
    if (ctrl && (code == Qt::Key_Right || code == Qt::Key_Up || code == Qt::Key_Plus)) {
        state_.VolumeStep(+1);
        refresh();
        return;
    }
    int k = -1;
    if (code >= Qt::Key_0 && code <= Qt::Key_9)
        k = code - Qt::Key_0;
    else if (code == Qt::Key_Asterisk)
        k = phone::kKeyStar;
    else if (code == Qt::Key_NumberSign)
        k = phone::kKeyHash;
    else if (code == Qt::Key_Backspace)
        k = phone::kKeyBackspace;
    if (k >= 0) {
        // Only codes under 12 index keys_ to show a button down, and only on the first press;
        // other codes go to key() alone.
        if (k < 12 && !event->isAutoRepeat())
            keys_[k]->SetDown(true);
        key(k);
        return;
    }
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
        // Enter shows the redial button down on each repeat but dials only on the first press.
        Button(QStringLiteral("RedialButton"))->SetDown(true);
        if (!event->isAutoRepeat()) {
            lastDigitTimer_->stop();
            state_.Redial();
            refresh();
        }
        return;
    }
    if (code == Qt::Key_Escape) {
        if (services_.hideToTray)
            services_.hideToTray();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm10::keyReleaseEvent(QKeyEvent* event) {
    // A real release lifts every keypad button and the redial button, whichever key was held.
    if (!event->isAutoRepeat()) {
        for (TSpeedButtonMy* b : keys_)
            b->SetDown(false);
        Button(QStringLiteral("RedialButton"))->SetDown(false);
    }
    QWidget::keyReleaseEvent(event);
}

// A double click on the display: a new contact from the number, or the caller's card.
void TForm10::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only double clicks inside the display area, from x 178 to 590 and y 34 to 172, count.
    if (!QRect(178, 34, 412, 138).contains(event->position().toPoint()))
        return;
    const qint64 record = state_.Caller().record;
    // A record below 0 means no contact: a non-empty number offers a new contact, and otherwise
    // the caller's card opens.
    if (record < 0) {
        if (services_.newContact && !state_.DisplayedNumber().isEmpty())
            services_.newContact(state_.DisplayedNumber());
    } else if (services_.openContact) {
        services_.openContact(record);
    }
}

void TForm10::closeEvent(QCloseEvent* event) {
    // The position is saved on each close, before the panel hides.
    if (services_.ini)
        writePhonePanelPosition(*services_.ini, pos());
    // The panel only hides; the main window decides between the tray and the exit.
    event->ignore();
    emit closed();
}

} // namespace telmira
