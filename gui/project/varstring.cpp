/*
 * Builds and drives one line of the variable page: a caption frame, a one-pixel divider, and a
 * value frame holding the control that the record's kind asks for, plus an optional second widget
 * (a slider's value label or a play button). The line keeps no value of its own. State reads its
 * LineState from the page's model by index. UpdateString writes the control's reading into the
 * model through SetShown and shows back what the model kept. Repaint colours the frames from that
 * state. Focus, key and mouse events reach the line through its event filter and become
 * StringEnter, StringExit, StringChange, StringMouseDown or page moves. filling_ silences change
 * signals while code sets a control. TPhoneString adds the phone side by queueing the model's
 * write, play and stop commands.
 */
#include "gui/project/varstring.h"

#include "gui/project/varlist.h"
#include "link/linkshared.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

namespace telmira {

using pages::LineKind;

namespace {

// The current line's background, and the value area of a changed value.
const QColor kSelectionColor(247, 246, 218);
const QColor kChangedColor(166, 202, 240);
const QColor kInvalidColor(255, 0, 0);

// The description's colours are written $00BBGGRR.
QColor recordColor(int value) {
    // For example, 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void fill(QWidget* widget, const QColor& color) {
    if (!widget)
        return;
    QPalette palette = widget->palette();
    // Both Window and Base are set so frames and edit fields alike take the colour.
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QString shortHint(const QString& hint) {
    // Keeps the text before the first '|': "a|b" gives "a", and a hint without a bar is kept
    // whole.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

// A combo box as wide as its widest item + 25 pixels (and its arrow), at least 100.
void fitToItems(QComboBox* combo) {
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    // Adds 25 pixels of margin and 20 for the arrow, with a minimum of 100. Widest texts of 40 and
    // 90 pixels give 100 and 135.
    combo->setFixedWidth(std::max(100, widest + 25 + 20));
}

// The choices of a melody line: one item per melody of the project's set, its key as data.
void fillMelodies(QComboBox* combo, const QList<pages::MelodyItem>& melodies) {
    combo->clear();
    for (const pages::MelodyItem& item : melodies)
        combo->addItem(item.label, item.key);
    fitToItems(combo);
}

} // namespace

// --- TMyRadioGroup ---

TMyRadioGroup::TMyRadioGroup(const QString& first, const QString& second, QWidget* parent)
    : QWidget(parent), button1_(new QRadioButton(first, this)),
      button2_(new QRadioButton(second, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(button1_);
    layout->addWidget(button2_);
    setFixedHeight(20);
    // Either button's click is forwarded as the group's single clicked signal.
    connect(button1_, &QRadioButton::clicked, this, &TMyRadioGroup::clicked);
    connect(button2_, &QRadioButton::clicked, this, &TMyRadioGroup::clicked);
}

bool TMyRadioGroup::SecondChecked() const {
    return button2_->isChecked();
}

void TMyRadioGroup::SetSecondChecked(bool checked) {
    (checked ? button2_ : button1_)->setChecked(true);
}

void TMyRadioGroup::FocusChecked() {
    (button2_->isChecked() ? button2_ : button1_)->setFocus(Qt::OtherFocusReason);
}

// --- TVarString ---

TVarString::TVarString(TVarList& page, int index, QWidget* parent)
    : TMyControl(parent, false), page_(page), index_(index) {
    // State reads the model by index, so the model must already be built; build calls Build before
    // creating the lines.
    const pages::VarRecord& r = State().record;
    setObjectName(QStringLiteral("VarString") + r.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    line_ = new QFrame(this);
    line_->setFrameShape(QFrame::Box);
    line_->setLineWidth(1);
    auto* captionLayout = new QHBoxLayout(line_);
    captionLayout->setContentsMargins(15, 0, 4, 0);
    caption_ = new QLabel(line_);
    caption_->setText(r.name);
    captionLayout->addWidget(caption_);
    // These filters route clicks on the frames and the caption to StringMouseDown.
    line_->installEventFilter(this);
    caption_->installEventFilter(this);

    line2_ = new QFrame(this);
    line2_->setFrameShape(QFrame::VLine);
    line2_->setFixedWidth(1);

    line1_ = new QFrame(this);
    line1_->setFrameShape(QFrame::Box);
    line1_->setLineWidth(1);
    line1_->installEventFilter(this);
    auto* valueLayout = new QHBoxLayout(line1_);
    valueLayout->setContentsMargins(15, 3, 4, 3);
    valueLayout->setSpacing(10);

    row->addWidget(line_);
    row->addWidget(line2_);
    row->addWidget(line1_, 1);

    // A delimiter with the default record colour takes the palette's button colour; every other
    // colour is decoded from the record.
    const QColor frame = r.kind == LineKind::Delimiter && r.color == pages::kDefaultRecordColor
                             ? palette().color(QPalette::Button)
                             : recordColor(r.color);
    // A delimiter returns before buildControl, so variable_ stays null and the line shows only a
    // bold caption at a fixed 25 pixels.
    if (r.kind == LineKind::Delimiter) {
        QFont bold = caption_->font();
        bold.setBold(true);
        caption_->setFont(bold);
        fill(line_, frame);
        fill(line1_, frame);
        setFixedHeight(25);
        return;
    }
    buildControl();
    // The height is at least 20 or the tallest control, plus 6 for the value frame's 3-pixel top
    // and bottom margins.
    int height = 20;
    if (variable_) {
        valueLayout->addWidget(variable_);
        variable_->setToolTip(shortHint(r.hint));
        height = std::max(height, variable_->sizeHint().height());
        if (variable_->minimumHeight() > 0)
            height = std::max(height, variable_->minimumHeight());
    }
    if (variable1_) {
        valueLayout->addWidget(variable1_);
        height = std::max(height, variable1_->sizeHint().height());
    }
    valueLayout->addStretch(1);
    caption_->setToolTip(shortHint(r.hint));
    setFixedHeight(height + 6);
    fill(line1_, recordColor(r.color));
    // Shows the initial value with filling_ set, so no change handler writes it back.
    if (variable_)
        ShowValue(State().shown);
}

TVarString::~TVarString() = default;

const pages::LineState& TVarString::State() const {
    return page_.Model().Line(index_);
}

void TVarString::buildControl() {
    const pages::VarRecord& r = State().record;
    switch (r.kind) {
    case LineKind::RadioGroup: {
        // A missing item gives an empty string.
        auto* group = new TMyRadioGroup(r.items.value(0), r.items.value(1), line1_);
        // A click counts as entering the line; focus on either button also reaches the filter.
        connect(group, &TMyRadioGroup::clicked, this, [this] { StringEnter(variable_); });
        watch(group->Button1());
        watch(group->Button2());
        variable_ = group;
        break;
    }
    case LineKind::CheckBox: {
        auto* box = new QCheckBox(r.items.value(0), line1_);
        connect(box, &QCheckBox::clicked, this, [this] { StringEnter(variable_); });
        variable_ = box;
        watch(box);
        break;
    }
    case LineKind::Integer:
    case LineKind::String:
    case LineKind::Time:
    case LineKind::MaskEdit: {
        auto* edit = new QLineEdit(line1_);
        edit->setAccessibleName(r.name);
        // The width of a '0', at least 7 pixels, sizes the edit fields.
        const int charWidth = std::max(7, edit->fontMetrics().horizontalAdvance(QLatin1Char('0')));
        if (r.kind == LineKind::Integer) {
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
            edit->setMaxLength(std::max(1, r.maxLength));
            // For example, maxLength 3 with 8-pixel digits gives 8 × 4 + 10 = 42 pixels, never
            // less than 30.
            edit->setFixedWidth(std::max(30, charWidth * (r.maxLength + 1) + 10));
        } else if (r.kind == LineKind::String) {
            edit->setMaxLength(r.maxLength);
            // Long strings are capped at 40 digit widths, but 7 pixels per character can still
            // win. For example, length 60 with charWidth 8 gives max(420, 320) + 10 = 430.
            edit->setFixedWidth(std::max(7 * r.maxLength, charWidth * std::min(r.maxLength, 40)) +
                                10);
            // Digit-string lines get their own context menu, with the phone-book marker command.
            if (r.lineClass == pages::kClassDigits) {
                edit->setContextMenuPolicy(Qt::CustomContextMenu);
                connect(edit, &QLineEdit::customContextMenuRequested, this,
                        &TVarString::markerMenu);
            }
        } else {
            const pages::EditMask mask = pages::ParseEditMask(r.mask);
            edit->setInputMask(mask.qtMask());
            // The width follows the mask's pattern length plus 2 characters, and is at least 50
            // pixels.
            edit->setFixedWidth(
                std::max(50, charWidth * static_cast<int>(mask.pattern.size() + 2) + 10));
        }
        edit->setFixedHeight(std::max(20, edit->sizeHint().height()));
        variable_ = edit;
        watch(edit);
        break;
    }
    case LineKind::SpinEdit: {
        auto* spin = new QSpinBox(line1_);
        spin->setAccessibleName(r.name);
        // min and max keep the range valid even if the record's bounds are swapped.
        spin->setRange(std::min(r.minimum, r.maximum), std::max(r.minimum, r.maximum));
        spin->setMinimumWidth(std::max(50, spin->sizeHint().width()));
        connect(spin, &QSpinBox::valueChanged, this, [this] {
            // filling_ stops values set by ShowValue from counting as user changes.
            if (!filling_)
                StringChange();
        });
        variable_ = spin;
        watch(spin);
        break;
    }
    case LineKind::ComboBox:
    case LineKind::MelodyList: {
        auto* combo = new QComboBox(line1_);
        combo->setAccessibleName(r.name);
        if (r.kind == LineKind::ComboBox) {
            // A ComboBox line's value is the item index (see ReadShown), not the text.
            combo->addItems(r.items);
            fitToItems(combo);
        } else {
            combo->setMaxVisibleItems(20);
            fillMelodies(combo, page_.Model().Melodies());
        }
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            if (!filling_)
                StringChange();
        });
        variable_ = combo;
        watch(combo);
        break;
    }
    case LineKind::TrackBar: {
        auto* bar = new QSlider(Qt::Horizontal, line1_);
        bar->setAccessibleName(r.name);
        bar->setRange(std::min(r.minimum, r.maximum), std::max(r.minimum, r.maximum));
        bar->setPageStep(1);
        bar->setFixedWidth(150);
        auto* label = new QLabel(line1_);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        // The label is wide enough for four digits, so the layout does not jump as the value
        // changes.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
        variable1_ = label;
        connect(bar, &QSlider::valueChanged, this, [this] {
            if (!filling_)
                StringChange();
        });
        variable_ = bar;
        watch(bar);
        break;
    }
    case LineKind::Button:
        break;
    case LineKind::Delimiter:
    case LineKind::None:
        break;
    }
    // A push button is added for Button lines, and for a function button when the kind produced no
    // control.
    if (r.kind == LineKind::Button || (!variable_ && r.funcButton)) {
        auto* button = new QPushButton(r.caption, line1_);
        button->setFixedHeight(r.kind == LineKind::Button ? 23 : 21);
        button->setMinimumWidth(r.kind == LineKind::Button
                                    ? 100
                                    : button->fontMetrics().horizontalAdvance(r.caption) + 15);
        // The tag comes from the line's shown value at build time, or 1 if that is not a whole
        // number. The lambda captures it, so later changes do not alter it.
        const int tag = pages::WholeNumber(State().shown).value_or(1);
        button->setProperty("tag", tag);
        button->setAccessibleName(r.caption);
        // The service-area, alarm and melody-set windows belong to other parts of the program:
        // the page runs what the wiring registered for the tag, or says it is not in this build.
        const bool function = r.kind != LineKind::Button;
        // Entering the line first stores any pending value and makes it current before the handler
        // runs.
        connect(button, &QPushButton::clicked, this, [this, function, tag] {
            StringEnter(variable_);
            page_.RunButton(function, tag, variable_);
        });
        // The button becomes variable_, so focus, painting and entering treat it as the line's
        // control.
        variable_ = button;
        watch(button);
    }
    if (r.playButton) {
        play_ = new QToolButton(line1_);
        play_->setText(QStringLiteral("▶"));
        // The settings pages play in the phone; the preset-variable editor on the computer.
        const QString hint = page_.WritesToPhone()
                                 ? QStringLiteral("Прослушать выбранную мелодию в телефоне")
                                 : QStringLiteral("Прослушать выбранную мелодию на компьютере");
        play_->setAccessibleName(hint);
        play_->setToolTip(hint);
        play_->setFixedHeight(23);
        // The click goes through StringEnter with play_ as the sender: the base class plays on the
        // PC, and TPhoneString queues the phone's play command.
        connect(play_, &QToolButton::clicked, this, [this] { StringEnter(play_); });
        variable1_ = play_;
    }
}

void TVarString::watch(QWidget* widget) {
    widget->installEventFilter(this);
}

int TVarString::CaptionWidth() const {
    return caption_->fontMetrics().horizontalAdvance(caption_->text());
}

int TVarString::ControlWidth() const {
    int width = 0;
    // Uses the larger of the control's minimum width and its size hint, plus 10 pixels of spacing
    // for a second widget.
    if (variable_)
        width += std::max(variable_->minimumWidth(), variable_->sizeHint().width());
    if (variable1_)
        width += 10 + variable1_->sizeHint().width();
    return width;
}

void TVarString::SetColumnWidths(int left, int right) {
    line_->setFixedWidth(left);
    // Only a minimum is set, because the value frame's stretch factor of 1 lets it grow.
    line1_->setMinimumWidth(right);
}

void TVarString::ReloadChoices() {
    if (State().record.kind != LineKind::MelodyList || !variable_)
        return;
    // filling_ covers the clear and refill, so the index changes they cause are not taken as
    // edits.
    filling_ = true;
    fillMelodies(static_cast<QComboBox*>(variable_.data()), page_.Model().Melodies());
    filling_ = false;
    // Reselects the stored key; findData gives -1 when the key is not in the new set, which leaves
    // nothing selected.
    ShowValue(State().shown);
}

void TVarString::ShowValue(const QString& shown) {
    const pages::VarRecord& r = State().record;
    filling_ = true;
    switch (r.kind) {
    case LineKind::RadioGroup:
        static_cast<TMyRadioGroup*>(variable_.data())->SetSecondChecked(pages::ReadsTrue(shown));
        break;
    case LineKind::CheckBox:
        static_cast<QCheckBox*>(variable_.data())->setChecked(pages::ReadsTrue(shown));
        break;
    case LineKind::Integer:
    case LineKind::String: {
        auto* edit = static_cast<QLineEdit*>(variable_.data());
        // A stored value longer than the limit (a digit string with its position) is shown
        // whole rather than cut; the limit holds for typing.
        if (shown.size() > edit->maxLength())
            edit->setMaxLength(static_cast<int>(shown.size()));
        edit->setText(shown);
        break;
    }
    case LineKind::Time:
    case LineKind::MaskEdit: {
        const pages::EditMask mask = pages::ParseEditMask(r.mask);
        // withLiterals puts the mask's literal characters back around the stored value.
        static_cast<QLineEdit*>(variable_.data())->setText(mask.withLiterals(shown));
        break;
    }
    case LineKind::SpinEdit:
        static_cast<QSpinBox*>(variable_.data())->setValue(pages::WholeNumber(shown).value_or(0));
        break;
    case LineKind::ComboBox:
        static_cast<QComboBox*>(variable_.data())
            ->setCurrentIndex(pages::WholeNumber(shown).value_or(-1));
        break;
    case LineKind::MelodyList: {
        auto* combo = static_cast<QComboBox*>(variable_.data());
        // -1 leaves nothing selected when the key is not in the current set.
        combo->setCurrentIndex(combo->findData(shown));
        break;
    }
    case LineKind::TrackBar:
        static_cast<QSlider*>(variable_.data())->setValue(pages::WholeNumber(shown).value_or(0));
        static_cast<QLabel*>(variable1_.data())->setText(shown);
        break;
    default:
        break;
    }
    filling_ = false;
}

QString TVarString::ReadShown() const {
    const pages::VarRecord& r = State().record;
    switch (r.kind) {
    case LineKind::RadioGroup:
        // "1" means the second button is checked, which matches ReadsTrue in ShowValue.
        return static_cast<TMyRadioGroup*>(variable_.data())->SecondChecked() ? QStringLiteral("1")
                                                                              : QStringLiteral("0");
    case LineKind::CheckBox:
        return static_cast<QCheckBox*>(variable_.data())->isChecked() ? QStringLiteral("1")
                                                                      : QStringLiteral("0");
    case LineKind::Integer:
    case LineKind::String:
        return static_cast<QLineEdit*>(variable_.data())->text();
    case LineKind::Time:
    case LineKind::MaskEdit:
        // strip removes the mask's literals from the displayed text, the reverse of withLiterals.
        return pages::ParseEditMask(r.mask).strip(
            static_cast<QLineEdit*>(variable_.data())->displayText());
    case LineKind::SpinEdit:
        return QString::number(static_cast<QSpinBox*>(variable_.data())->value());
    case LineKind::ComboBox:
        return QString::number(static_cast<QComboBox*>(variable_.data())->currentIndex());
    case LineKind::MelodyList:
        return static_cast<QComboBox*>(variable_.data())->currentData().toString();
    case LineKind::TrackBar:
        return QString::number(static_cast<QSlider*>(variable_.data())->value());
    default:
        // Kinds without a readable control return the model's shown value unchanged.
        return State().shown;
    }
}

void TVarString::UpdateString() {
    // Lines without a control or without a value are left alone.
    if (!variable_ || !pages::HasValue(State().record))
        return;
    const QString before = ReadShown();
    // The model may keep a different value than the control's reading; in that case the control is
    // set to the kept value.
    const pages::ValueCheck check = page_.Model().SetShown(index_, before);
    if (State().shown != before)
        ShowValue(State().shown);
    if (State().record.kind == LineKind::TrackBar)
        static_cast<QLabel*>(variable1_.data())->setText(State().shown);
    if (check.invalid && State().record.kind == LineKind::Integer)
        QApplication::beep();
    Repaint(page_.Current() == index_);
}

void TVarString::Repaint(bool current) {
    const pages::VarRecord& r = State().record;
    if (r.kind == LineKind::Delimiter)
        return;
    const QColor window = palette().color(QPalette::Base);
    // The caption frame shows only whether the line is current.
    fill(line_, current ? kSelectionColor : window);
    if (!pages::HasValue(r)) {
        fill(line1_, current ? kSelectionColor : window);
        return;
    }
    const pages::ValueCheck& check = State().check;
    // Colour priority: changed first, then current, then the plain base colour.
    const QColor area = check.changed ? kChangedColor : current ? kSelectionColor : window;
    fill(line1_, area);
    QWidget* control = variable_;
    // On a TrackBar line the value label carries the invalid colour, and the slider takes the area
    // colour.
    if (r.kind == LineKind::TrackBar)
        control = variable1_;
    fill(control, check.invalid ? kInvalidColor : area);
    if (r.kind == LineKind::TrackBar)
        fill(variable_, area);
}

void TVarString::FocusControl() {
    if (!variable_)
        return;
    // In a radio group the checked button gets the focus.
    if (auto* group = qobject_cast<TMyRadioGroup*>(variable_.data()))
        group->FocusChecked();
    else
        variable_->setFocus(Qt::OtherFocusReason);
}

void TVarString::StringEnter(QObject* sender) {
    // The value is stored before the page changes the selection, so it is kept under the line it
    // belongs to.
    UpdateString();
    page_.LineEntered(index_);
    // The preset-variable editor does not talk to the phone: its play button plays the chosen
    // melody on the PC.
    if (sender && sender == play_ && !page_.WritesToPhone())
        page_.PlayMelody(index_);
}

void TVarString::StringChange() {
    UpdateString();
}

void TVarString::StringExit() {
    UpdateString();
}

void TVarString::StringMouseDown() {
    // Any click on a line stops PC playback first.
    if (play_ && !page_.WritesToPhone())
        page_.StopMelody();
    // Clicks on a delimiter or on the current line go no further.
    if (State().record.kind == LineKind::Delimiter || page_.Current() == index_)
        return;
    // Push buttons are made current here, because their FocusIn alone does not always enter the
    // line.
    if (qobject_cast<QPushButton*>(variable_.data()))
        StringEnter(variable_);
    FocusControl();
}

void TVarString::markerMenu(const QPoint& at) {
    auto* edit = qobject_cast<QLineEdit*>(variable_.data());
    if (!edit)
        return;
    // The standard edit menu gets an extra item; the menu is deleted once exec returns.
    QMenu* menu = edit->createStandardContextMenu();
    menu->addSeparator();
    QAction* markers = menu->addAction(QStringLiteral("Вставить метки записной книжки"));
    // Disabled when no marker editor is set.
    markers->setEnabled(static_cast<bool>(page_.markerEditor()));
    connect(markers, &QAction::triggered, this, [this, edit] {
        // nullopt means cancelled. Otherwise the text replaces the field and StringExit stores it;
        // on settings pages it also sends the write.
        if (const std::optional<QString> text = page_.markerEditor()(edit->text(), edit)) {
            edit->setText(*text);
            StringExit();
        }
    });
    menu->exec(edit->mapToGlobal(at));
    delete menu;
}

bool TVarString::eventFilter(QObject* watched, QEvent* event) {
    // While the page is closing, no event reaches the line's logic.
    if (page_.Closing())
        return false;
    // Frames and caption react only to a mouse press, and the event is never consumed.
    if (watched == line_ || watched == line1_ || watched == caption_) {
        if (event->type() == QEvent::MouseButtonPress)
            StringMouseDown();
        return false;
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        // Push buttons other than variable_, such as the play button, do not enter the line on
        // focus; they enter through their click.
        if (!qobject_cast<QPushButton*>(watched) || watched == variable_)
            StringEnter(watched);
        break;
    case QEvent::FocusOut: {
        // Moving between the two buttons of a radio group does not leave the line.
        const auto* focus = static_cast<QFocusEvent*>(event);
        // Focus lost to a popup, such as a combo list or a context menu, is not treated as
        // leaving.
        if (focus->reason() != Qt::PopupFocusReason)
            StringExit();
        break;
    }
    case QEvent::KeyPress:
        // Keys on push buttons are left to the button.
        if (!qobject_cast<QPushButton*>(watched))
            return handleKey(static_cast<QKeyEvent*>(event));
        break;
    default:
        break;
    }
    return false;
}

bool TVarString::handleKey(QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool ctrlOrAlt = mods & (Qt::ControlModifier | Qt::AltModifier);
    const LineKind kind = State().record.kind;
    auto* combo = qobject_cast<QComboBox*>(variable_.data());
    // While a combo list is open, Enter and the arrow keys belong to the list.
    const bool listOpen = combo && combo->view() && combo->view()->isVisible();
    // Before moving, blank non-literal mask positions become '0'. For example, "1 :5 " with a
    // literal ':' becomes "10:50".
    const auto fillBlanks = [this, kind] {
        if (kind != LineKind::Time && kind != LineKind::MaskEdit)
            return;
        auto* edit = static_cast<QLineEdit*>(variable_.data());
        QString text = edit->displayText();
        const pages::EditMask mask = pages::ParseEditMask(State().record.mask);
        for (qsizetype i = 0; i < text.size() && i < mask.literal.size(); ++i)
            if (!mask.literal[i] && text[i] == QLatin1Char(' '))
                text[i] = QLatin1Char('0');
        edit->setText(text);
    };
    const pages::VarListModel& model = page_.Model();
    switch (key->key()) {
    case Qt::Key_Z:
    case Qt::Key_Backspace:
        // A plain Z or Backspace is ordinary typing; only with Ctrl or Alt does it undo.
        if (!ctrlOrAlt)
            return false;
        // The model restores the previous value, the control shows it, and StringExit stores it
        // (and sends it on settings pages).
        page_.Model().Undo(index_);
        ShowValue(State().shown);
        StringExit();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        fillBlanks();
        if (listOpen)
            return false;
        // Ctrl with Down or Enter opens the combo list instead of moving.
        if (combo && (mods & Qt::ControlModifier)) {
            combo->showPopup();
            return true;
        }
        page_.MoveTo(model.Next(index_), false);
        return true;
    case Qt::Key_Up:
        fillBlanks();
        if (listOpen)
            return false;
        page_.MoveTo(model.Previous(index_), true);
        return true;
    case Qt::Key_PageUp:
        // Pages by the number of lines that fit in the viewport.
        page_.MoveTo(model.PageUp(index_, page_.PageLines(index_)), true);
        return true;
    case Qt::Key_PageDown:
        page_.MoveTo(model.PageDown(index_, page_.PageLines(index_)), false);
        return true;
    case Qt::Key_Home:
        // A plain Home or End stays in the control; with Ctrl it jumps to the first or last line.
        if (!(mods & Qt::ControlModifier))
            return false;
        page_.MoveTo(model.First(), true);
        return true;
    case Qt::Key_End:
        if (!(mods & Qt::ControlModifier))
            return false;
        page_.MoveTo(model.Last(), false);
        return true;
    default:
        return false;
    }
}

// --- TPhoneString ---

namespace {

void sendWrites(TVarList& page, int index, pages::VarListModel::Event event) {
    // Sending is allowed only while the link is up and no read is pending. WritesFor is called
    // anyway, with send false.
    const bool send = page.Link() && page.Link()->connected.load() && !page.Busy();
    for (const link::CommandRecord& write : page.Model().WritesFor(index, event, send))
        page.Queue(write);
}

} // namespace

void TPhoneString::StringEnter(QObject* sender) {
    TVarString::StringEnter(sender);
    // For the play button, the phone's play command is queued and no value writes are sent.
    if (sender && sender == Variable1() && State().record.playButton) {
        if (page_.Link() && page_.Link()->connected.load())
            page_.Queue(page_.Model().PlayCommand(Index()));
        return;
    }
    sendWrites(page_, Index(), pages::VarListModel::Event::Enter);
}

void TPhoneString::StringChange() {
    TVarString::StringChange();
    sendWrites(page_, Index(), pages::VarListModel::Event::Change);
}

void TPhoneString::StringExit() {
    TVarString::StringExit();
    sendWrites(page_, Index(), pages::VarListModel::Event::Exit);
}

void TPhoneString::StringMouseDown() {
    if (State().record.playButton && page_.Link() && page_.Link()->connected.load())
        page_.Queue(pages::VarListModel::StopCommand());
    TVarString::StringMouseDown();
}

} // namespace telmira
