/*
 * Builds the editor for a contact's marker settings: a group box of combo boxes, a spin and
 * play/stop buttons, and a dialog that parses a stored marker text into them and composes the text
 * back. TMarkerControls keeps the widgets consistent with the chosen marker type. typeChanged
 * shows either the second-marker spin or the action list, forces pick-up and volume when the type
 * disables them, and restores the user's last choices when it enables them again.
 * TMarkerEditor::Edit runs the dialog modally and writes the text only on OK. Play and stop send
 * commands through callbacks given to SetLink, and only while the link callback returns true.
 */
#include "gui/contacts/markereditor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace telmira::contacts {
namespace {

// The second marker's spin: melody numbers in upper-case hexadecimal, cells with two digits.
class MarkerSpin : public QSpinBox {
public:
    void setLook(const MarkerLook& look) {
        look_ = look;
        // The base and prefix are set before the range so the spin's text follows the new look at
        // once.
        setDisplayIntegerBase(look.hexadecimal ? 16 : 10);
        setPrefix(look.hexadecimal ? QStringLiteral("$") : QString());
        setRange(look.minimum, look.maximum);
    }

protected:
    // QSpinBox adds the prefix itself, so the leading characters the prefix occupies are dropped
    // from the composed text. In decimal the prefix is empty and the text stays whole.
    QString textFromValue(int value) const override {
        return SecondMarkerText(look_, value).mid(prefix().size());
    }

private:
    // Holds a default look until setLook is called, and textFromValue reads it.
    MarkerLook look_;
};

} // namespace

TMarkerControls::TMarkerControls(QWidget* parent)
    : QGroupBox(QStringLiteral(" Настройки меток контакта записной книжки  "), parent) {
    auto* grid = new QGridLayout(this);
    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("MarkType"));
    type_->addItems(MarkTypeEntries());
    type_->setAccessibleName(QStringLiteral("Тип метки"));
    pickUp_ = new QComboBox;
    pickUp_->setObjectName(QStringLiteral("PickUp"));
    pickUp_->addItems(PickUpEntries());
    pickUp_->setAccessibleName(QStringLiteral("Автоподнятие"));
    volume_ = new QComboBox;
    volume_->setObjectName(QStringLiteral("Volume"));
    // Eight volume levels, 0 to 7. typeChanged rewrites the text of item 0 when the type disables
    // volume.
    for (int i = 0; i < 8; ++i)
        volume_->addItem(VolumeText(i));
    volume_->setAccessibleName(QStringLiteral("Громкость звонка"));
    action_ = new QComboBox;
    action_->setObjectName(QStringLiteral("Action"));
    action_->addItems(MarkActionEntries());
    action_->setAccessibleName(QStringLiteral("Действие"));
    spin_ = new MarkerSpin;
    spin_->setObjectName(QStringLiteral("SecondMarker"));
    secondLabel_ = new QLabel;
    systemMelody_ = new QLabel(QStringLiteral("Системная"));
    play_ = new QPushButton(QStringLiteral("Играть"));
    play_->setToolTip(QStringLiteral("Играть выбранную мелодию в телефоне"));
    stop_ = new QPushButton(QStringLiteral("Стоп"));
    stop_->setToolTip(QStringLiteral("Остановить мелодию"));

    grid->addWidget(new QLabel(QStringLiteral("Метка:")), 0, 0);
    grid->addWidget(type_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Автоподнятие:")), 1, 0);
    grid->addWidget(pickUp_, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Громкость:")), 2, 0);
    grid->addWidget(volume_, 2, 1);
    grid->addWidget(secondLabel_, 3, 0);
    grid->addWidget(spin_, 3, 1);
    grid->addWidget(systemMelody_, 3, 2);
    grid->addWidget(action_, 4, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(play_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    grid->addLayout(buttons, 5, 0, 1, 4);

    connect(type_, &QComboBox::currentIndexChanged, this, &TMarkerControls::typeChanged);
    connect(spin_, &QSpinBox::valueChanged, this, &TMarkerControls::spinChanged);
    // activated fires only on a user's choice, not on setCurrentIndex, so the forced values
    // typeChanged sets never overwrite the remembered ones.
    connect(pickUp_, &QComboBox::activated, this, [this](int i) { lastPickUp_ = i; });
    connect(volume_, &QComboBox::activated, this, [this](int i) { lastVolume_ = i; });
    connect(play_, &QPushButton::clicked, this, [this] {
        // The link is asked at each click, and nothing is sent while either callback is empty or
        // the link is down.
        if (queue_ && linkUp_ && linkUp_())
            queue_(PlayMelodyCommand(spin_->value()));
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (queue_ && linkUp_ && linkUp_())
            queue_(StopMelodyCommand());
    });
    // Sets visibility and enablement for the initial type before any stored controls arrive.
    typeChanged();
}

void TMarkerControls::SetLink(std::function<bool()> linkUp,
                              std::function<void(const MelodyCommand&)> queue) {
    linkUp_ = std::move(linkUp);
    queue_ = std::move(queue);
    RefreshLink();
}

void TMarkerControls::RefreshLink() {
    // Empty callbacks disable both buttons.
    const bool up = linkUp_ && queue_ && linkUp_();
    play_->setEnabled(up);
    stop_->setEnabled(up);
}

void TMarkerControls::SetControls(const MarkerControls& controls) {
    MarkerControls c = controls;
    c.ApplyTypeRules();
    // These are stored before typeChanged so that a type enabling pick-up or volume restores these
    // values rather than older ones.
    lastPickUp_ = c.pickUp;
    lastVolume_ = c.volume;
    // Blocks currentIndexChanged so typeChanged runs once, explicitly, after the index is set.
    const QSignalBlocker block(type_);
    type_->setCurrentIndex(c.type);
    typeChanged();
    // Set after typeChanged, so the stored values win over what typeChanged forced.
    pickUp_->setCurrentIndex(c.pickUp);
    volume_->setCurrentIndex(c.volume);
    action_->setCurrentIndex(c.action);
    // Set after typeChanged installed the new type's range, so the value is clamped to that range.
    spin_->setValue(c.spin);
    // Called explicitly because valueChanged does not fire when the value is unchanged.
    spinChanged();
}

MarkerControls TMarkerControls::Controls() const {
    MarkerControls c;
    c.type = type_->currentIndex();
    c.pickUp = pickUp_->currentIndex();
    c.volume = volume_->currentIndex();
    c.spin = spin_->value();
    c.action = action_->currentIndex();
    // Applies the type's rules again, so the result obeys the type whatever the widgets hold.
    c.ApplyTypeRules();
    return c;
}

void TMarkerControls::typeChanged() {
    // An empty combo reports -1, which is read as type 0.
    const int type = std::max(0, type_->currentIndex());
    const MarkerLook look = LookOfMarkType(type);
    const bool hasSpin =
        look.second != SecondMarkerKind::None && look.second != SecondMarkerKind::Action;
    secondLabel_->setText(look.secondLabel);
    secondLabel_->setVisible(hasSpin);
    spin_->setVisible(hasSpin);
    if (hasSpin) {
        // The value is kept across the change of look and clamped into the new range. For example,
        // 300 with a range of 0 to 255 becomes 255.
        const int value = spin_->value();
        // spin_ is always created as a MarkerSpin in the constructor, so the cast holds.
        static_cast<MarkerSpin*>(spin_)->setLook(look);
        spin_->setValue(std::clamp(value, look.minimum, look.maximum));
    }
    action_->setVisible(look.second == SecondMarkerKind::Action);
    play_->setVisible(look.playVisible);
    stop_->setVisible(look.playVisible);
    pickUp_->setEnabled(look.pickUpEnabled);
    // A disabled pick-up shows entry 1, and an enabled one returns to the user's last choice.
    pickUp_->setCurrentIndex(look.pickUpEnabled ? lastPickUp_ : 1);
    volume_->setEnabled(look.volumeEnabled);
    // With volume disabled, item 0 reads "0" and is selected.
    volume_->setItemText(0, look.volumeEnabled ? VolumeText(0) : QStringLiteral("0"));
    volume_->setCurrentIndex(look.volumeEnabled ? lastVolume_ : 0);
    spinChanged();
}

void TMarkerControls::spinChanged() {
    const MarkerLook look = LookOfMarkType(std::max(0, type_->currentIndex()));
    // The "Системная" label appears only for a melody marker whose number is 0.
    systemMelody_->setVisible(look.second == SecondMarkerKind::Melody && spin_->value() == 0);
}

TMarkerEditor::TMarkerEditor(const QString& text, QWidget* parent) : QDialog(parent), text_(text) {
    setWindowTitle(QStringLiteral("Редактор меток записной книжки"));
    auto* layout = new QVBoxLayout(this);
    controls_ = new TMarkerControls;
    layout->addWidget(controls_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The stored text is split into its two markers, which FromStored turns into control values.
    const MarkerText parsed = ParseMarkerText(text);
    controls_->SetControls(MarkerControls::FromStored(parsed.primary, parsed.second));
}

QString TMarkerEditor::ResultText() const {
    const MarkerControls c = controls_->Controls();
    // The result is built from the text the dialog opened with and the two markers read back from
    // the controls.
    return ComposeMarkerText(text_, c.PrimaryMarker(), c.SecondMarker());
}

bool TMarkerEditor::Edit(QWidget* parent, QString& text, std::function<bool()> linkUp,
                         std::function<void(const MelodyCommand&)> queue) {
    TMarkerEditor editor(text, parent);
    // The link is set before exec, so play and stop are enabled according to the link state when
    // the dialog shows.
    editor.controls_->SetLink(std::move(linkUp), std::move(queue));
    // On cancel the caller's text is left unchanged.
    if (editor.exec() != QDialog::Accepted)
        return false;
    text = editor.ResultText();
    return true;
}

} // namespace telmira::contacts
