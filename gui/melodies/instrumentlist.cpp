/*
 * Provides the melody editor's MIDI channel panel and its instrument dialog, both working directly
 * on a shared MelodyCompiler: its melody settings, set record, solo channel and audition fields.
 * TInstrumentList::ReadVars loads a library row, analyses the MIDI source only when its bytes
 * change, and builds one RowFrame per channel row. After that, each control writes its value
 * straight into compiler_.melody and emits optionsChanged, while the building_ flag keeps
 * programmatic updates from counting as edits. InstrumentEditor replaces one channel entry and,
 * under the manual quality preset, chooses which regions of the target program are dropped; its
 * Compile button runs a trial compile whose result AcceptReplacement may store as statistics. The
 * play buttons hand source or compiled bytes to a preview player that is created on first use.
 */
#include "gui/melodies/instrumentlist.h"

#include "gui/frame/helpbrowser.h"

#include "player/midirenderer.h"
#include "player/previewplayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace telmira::melodies {

namespace {

// Column widths shared by the header and the rows.
constexpr int kEnableWidth = 22;
constexpr int kChannelWidth = 34;
constexpr int kInstrumentWidth = 160;
constexpr int kPriorityWidth = 40;
constexpr int kBarWidth = 110;
constexpr int kFigureWidth = 38;
constexpr int kLevelWidth = 76;
// Bars, figures and buttons are all fixed to this height, so a row's stacked instrument lines stay
// level with their volume bars.
constexpr int kLineHeight = 24;

const QString kSoloHint = QStringLiteral("Щелчок мышью - соло канал");
const QString kSoloOffHint = QStringLiteral("Щелчок мышью - снять выделение канала");
const QString kZeroHint = QStringLiteral("Двойной щелчок мышью - обнулить");
const QString kLevelHint =
    QStringLiteral("Двойной щелчок - вычислить максимальную громкость канала");

// A label that reports a double click.
class ClickLabel : public QLabel {
public:
    explicit ClickLabel(QWidget* parent) : QLabel(parent) {}
    std::function<void()> onDoubleClick;

protected:
    // The event is accepted, so the double click stops at the label and does not reach the row
    // frame.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (onDoubleClick)
            onDoubleClick();
        event->accept();
    }
};

// A channel row's frame: a press anywhere selects the row.
class RowFrame : public QFrame {
public:
    explicit RowFrame(QWidget* parent) : QFrame(parent) {}
    std::function<void()> onPress;
    // Repaints only when the state really changes.
    void setSelected(bool on) {
        if (on != selected_) {
            selected_ = on;
            update();
        }
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (onPress)
            onPress();
        // The press is passed on to QFrame after selecting, so the frame's own handling still
        // runs.
        QFrame::mousePressEvent(event);
    }
    // The selected row is drawn with a dotted frame.
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        if (!selected_)
            return;
        QPainter painter(this);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // Shrunk by one pixel so the right and bottom edges of the dotted frame fall inside the
        // widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    bool selected_ = false;
};

// Bars run from the given minimum to 127 with a tick every `tick` units; instrument bars use 26
// and channel bars use 33.
QSlider* volumeBar(QWidget* parent, int minimum, int tick) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setRange(minimum, 127);
    bar->setPageStep(10);
    bar->setTickInterval(tick);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setFixedWidth(kBarWidth);
    bar->setFixedHeight(kLineHeight);
    return bar;
}

ClickLabel* figure(QWidget* parent, int width, const QString& hint) {
    auto* label = new ClickLabel(parent);
    label->setFixedWidth(width);
    label->setFixedHeight(kLineHeight);
    label->setToolTip(hint);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* headerLabel(const QString& text, int width, QWidget* parent, const QString& hint = {}) {
    auto* label = new QLabel(text, parent);
    label->setFixedWidth(width);
    label->setToolTip(hint);
    label->setWordWrap(true);
    return label;
}

QString channelText(int channel) {
    // Channels are shown counting from 1, so index 0 reads as channel 1.
    return QStringLiteral("Канал ") + QString::number(channel + 1);
}

// Sorted as plain text, so lines are ordered by their characters and not by any numbers inside
// them.
QStringList sortedSampleLines(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines)
        out << QString::fromStdString(line);
    out.sort();
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The instrument editor

InstrumentEditor::InstrumentEditor(MelodyCompiler& compiler, int channel, int entry,
                                   QWidget* parent)
    : QDialog(parent), compiler_(compiler), channel_(channel), entry_(entry) {
    // The entry is held in source_, so the original instrument stays at hand for the revert
    // button.
    const ChannelSettings& ch = compiler_.melody.channels[std::size_t(channel)];
    source_ = ch.entries[std::size_t(entry)];
    drum_ = source_.IsDrum();
    setWindowTitle(QStringLiteral(" Редактор инструмента канала"));
    resize(565, 450);
    installHelpKey(this, QStringLiteral("Instrument"));
    auto* layout = new QVBoxLayout(this);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(new QLabel(QStringLiteral("Оригинальный инструмент канала:"), this));
    auto* sourceName = new QPushButton(drum_ ? DrumName(source_.source) + QStringLiteral("  (Drum)")
                                             : ProgramName(source_.source),
                                       this);
    sourceName->setFlat(true);
    sourceName->setToolTip(QStringLiteral("Вернуть оригинальный инструмент"));
    sourceName->setAccessibleName(QStringLiteral("Оригинальный инструмент канала:"));
    connect(sourceName, &QPushButton::clicked, this, [this] {
        // The drum chooser lists keys starting at kFirstDrumKey, so key k sits at index k -
        // kFirstDrumKey; the program chooser is indexed by program number directly.
        chooser_->setCurrentIndex(drum_ ? source_.source - kFirstDrumKey : source_.source);
        if (drum_)
            origin_->setValue(source_.source);
    });
    sourceRow->addWidget(sourceName, 1);
    layout->addLayout(sourceRow);

    auto* chooserRow = new QHBoxLayout;
    chooserRow->addWidget(new QLabel(QStringLiteral("Заменить инструментом:"), this));
    chooser_ = new QComboBox(this);
    chooser_->setAccessibleName(QStringLiteral("Заменить инструментом:"));
    chooser_->setMaxVisibleItems(20);
    // A drum entry chooses among drum keys, and a melodic entry among all 128 programs.
    if (drum_)
        for (int key = kFirstDrumKey; key <= kLastDrumKey; ++key)
            chooser_->addItem(DrumName(key));
    else
        for (int p = 0; p < 128; ++p)
            chooser_->addItem(ProgramName(p));
    const int initial = drum_ ? source_.targetKey - kFirstDrumKey : source_.target;
    // Clamped so that a stored target outside the list still selects a valid item.
    chooser_->setCurrentIndex(std::clamp(initial, 0, chooser_->count() - 1));
    chooserRow->addWidget(chooser_, 1);
    chooserRow->addWidget(new QLabel(QStringLiteral("Базовая нота:"), this));
    origin_ = new QSpinBox(this);
    // Origin notes stay above kLastMelodicOriginKey, so a smaller stored key is raised to that
    // bound; the box can be edited only for drums.
    origin_->setRange(kLastMelodicOriginKey + 1, 127);
    origin_->setValue(std::max<int>(source_.originKey, kLastMelodicOriginKey + 1));
    origin_->setAccessibleName(QStringLiteral("Базовая нота:"));
    origin_->setEnabled(drum_);
    chooserRow->addWidget(origin_);
    layout->addLayout(chooserRow);

    all_ = new QCheckBox(QStringLiteral("Применить ко всем мелодиям набора"), this);
    layout->addWidget(all_);

    auto* group = new QGroupBox(QStringLiteral("  Регионы инструмента  "), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Удалить эти образцы звуков:"), group), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Использовать образцы звуков в инструменте:"), group),
                    0, 2);
    auto* samplesLabel =
        new QLabel(QStringLiteral("Все образцы звуков компилированной мелодии:"), group);
    samplesLabel->setWordWrap(true);
    grid->addWidget(samplesLabel, 0, 3);
    dropped_ = new QListWidget(group);
    dropped_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dropped_->setAccessibleName(QStringLiteral("Удалить эти образцы звуков:"));
    kept_ = new QListWidget(group);
    kept_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    kept_->setAccessibleName(QStringLiteral("Использовать образцы звуков в инструменте:"));
    samples_ = new QListWidget(group);
    samples_->setAccessibleName(QStringLiteral("Все образцы звуков компилированной мелодии:"));
    grid->addWidget(dropped_, 1, 0);
    grid->addWidget(kept_, 1, 2);
    grid->addWidget(samples_, 1, 3);
    auto* buttons = new QVBoxLayout;
    // Each button moves items between the kept and dropped lists: toDropped picks the direction,
    // and all moves every item instead of only the selection.
    const auto regionButton = [&](const char* text, const char* hint, bool toDropped, bool all) {
        auto* b = new QPushButton(QString::fromUtf8(text), group);
        b->setToolTip(QString::fromUtf8(hint));
        b->setAccessibleName(b->toolTip());
        b->setFixedWidth(44);
        connect(b, &QPushButton::clicked, this,
                [this, toDropped, all] { moveRegions(toDropped, all); });
        buttons->addWidget(b);
        regionButtons_ << b;
    };
    regionButton("<", "Удалить выделенные", true, false);
    regionButton(">", "Добавить выделенные", false, false);
    regionButton("<<<", "Удалить все (не использовать инструмент в наборе мелодий)", true, true);
    regionButton(">>>", "Использовать все образцы инструмента", false, true);
    buttons->addStretch(1);
    auto* compile = new QPushButton(QStringLiteral("Компилировать"), group);
    compile->setToolTip(QStringLiteral("Компилировать мелодию"));
    compile->setAccessibleName(compile->toolTip());
    connect(compile, &QPushButton::clicked, this, &InstrumentEditor::TryChoice);
    buttons->addWidget(compile);
    grid->addLayout(buttons, 1, 1);
    layout->addWidget(group, 1);

    auto* box = new QDialogButtonBox(this);
    ok_ = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // OK stays disabled until something changes, so an untouched dialog can only be cancelled.
    ok_->setEnabled(false);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // The full sample list is shown only while the melody's statistics are valid.
    if (compiler_.melody.statisticsValid)
        samples_->addItems(sortedSampleLines(compiler_.melody.sampleLines));
    // A drum entry uses program 0 for the region mask; fillRegions shows drums in their own way.
    program_ = drum_ ? 0 : chooser_->currentIndex();
    droppedMask_ = DroppedRegions(compiler_.setRecord.dropFlags, program_);
    fillRegions();
    // These signals are connected after the first fill, so setting up the controls does not enable
    // OK.
    connect(chooser_, &QComboBox::currentIndexChanged, this, &InstrumentEditor::chooserChanged);
    connect(origin_, &QSpinBox::valueChanged, this, [this] { changed(); });
    connect(all_, &QCheckBox::toggled, this, [this] { changed(); });
}

// Looks up a region button by its caption (<, >, <<< or >>>) and returns null when none matches.
QPushButton* InstrumentEditor::RegionButton(const QString& text) const {
    for (QPushButton* b : regionButtons_)
        if (b->text() == text)
            return b;
    return nullptr;
}

void InstrumentEditor::changed() {
    ok_->setEnabled(true);
}

// For drums, the new key also becomes the origin note, with the spin box's signal blocked so that
// it does not report a second change. For programs, the dropped mask is reloaded from the set's
// flags for the new program. Any earlier trial compile no longer matches the choice and is
// discarded.
void InstrumentEditor::chooserChanged(int index) {
    if (drum_) {
        const QSignalBlocker block(origin_);
        origin_->setValue(index + kFirstDrumKey);
    } else {
        program_ = index;
        droppedMask_ = DroppedRegions(compiler_.setRecord.dropFlags, program_);
    }
    audition_.reset();
    fillRegions();
    changed();
}

void InstrumentEditor::fillRegions() {
    dropped_->clear();
    kept_->clear();
    // Regions can be moved only under the manual quality preset, and never for drums.
    const bool manual = compiler_.setRecord.preset == kQualityManual;
    for (QPushButton* b : regionButtons_)
        b->setEnabled(manual && !drum_);
    if (drum_) {
        // A drum shows its one key as a single kept line.
        kept_->addItem(DrumRegionLine(chooser_->currentIndex() + kFirstDrumKey));
        return;
    }
    const InstrumentProgram& program = instrumentRegionTable()[std::size_t(program_)];
    // A bit for every region of the program; 5 regions give (1<<5)-1 = 31, which is binary 11111.
    const RegionMask all = RegionMask((1u << program.regionCount) - 1);
    // Kept regions are those not in droppedMask_; with 31 and a dropped mask of 5, regions 1, 3
    // and 4 are kept.
    const RegionMask kept = RegionMask(all & ~droppedMask_);
    // A region is listed as kept only when deriveKeyRanges returns a range for it; otherwise it
    // goes to the dropped list.
    const auto ranges = deriveKeyRanges(program, kept);
    for (int r = 0; r < program.regionCount; ++r) {
        auto* item = new QListWidgetItem(ranges[std::size_t(r)]
                                             ? KeptRegionLine(program, r, *ranges[std::size_t(r)])
                                             : DroppedRegionLine(program, r));
        // The region index travels with the item, so moveRegions can set or clear its bit.
        item->setData(Qt::UserRole, r);
        (ranges[std::size_t(r)] ? kept_ : dropped_)->addItem(item);
    }
}

void InstrumentEditor::moveRegions(bool toDropped, bool all) {
    // The same rule that disables the buttons in fillRegions, applied again for direct calls.
    if (drum_ || compiler_.setRecord.preset != kQualityManual)
        return;
    QListWidget* from = toDropped ? kept_ : dropped_;
    RegionMask mask = droppedMask_;
    for (int i = 0; i < from->count(); ++i) {
        QListWidgetItem* item = from->item(i);
        if (!all && !item->isSelected())
            continue;
        const int r = item->data(Qt::UserRole).toInt();
        // Setting bit r drops region r and clearing it keeps it; dropping region 2 from mask 1
        // gives 5.
        mask = toDropped ? RegionMask(mask | (1u << r)) : RegionMask(mask & ~(1u << r));
    }
    // An unchanged mask means no refill and no enabling of OK.
    if (mask == droppedMask_)
        return;
    droppedMask_ = mask;
    // A trial compile belongs to the old mask, so it is discarded.
    audition_.reset();
    fillRegions();
    changed();
}

// Starts from ReplacementOf(source_) and overwrites what the dialog edits: the target key and
// origin note for drums, or the target program and dropped regions otherwise. The last trial
// compile, if any, travels with the result.
InstrumentEditor::Result InstrumentEditor::Chosen() const {
    Result result;
    result.choice = ReplacementOf(source_);
    if (drum_) {
        result.choice.targetKey = chooser_->currentIndex() + kFirstDrumKey;
        result.choice.originKey = origin_->value();
    } else {
        result.choice.target = chooser_->currentIndex();
        result.dropped = droppedMask_;
    }
    result.allMelodies = all_->isChecked();
    result.audition = audition_;
    return result;
}

// Compiles once with the current choice placed in compiler_.audition, then clears that field so
// later compiles are ordinary ones. On success the compiler's audition result is kept, and its
// size and sorted sample lines replace the sample list. On a non-zero code the error is listed and
// no audition is kept.
void InstrumentEditor::TryChoice() {
    const Result chosen = Chosen();
    Audition audition;
    audition.channel = channel_;
    audition.entry = entry_;
    audition.choice = chosen.choice;
    if (!drum_) {
        const int count = instrumentRegionTable()[std::size_t(program_)].regionCount;
        // The kept regions are the complement of droppedMask_ within the program's region count.
        audition.keptRegions = RegionMask(((1u << count) - 1) & ~droppedMask_);
    }
    // CompileMelody is a synchronous call, and the busy cursor covers it.
    setCursor(Qt::BusyCursor);
    compiler_.audition = audition;
    const int code = compiler_.CompileMelody(false);
    compiler_.audition.reset();
    unsetCursor();
    samples_->clear();
    if (code != 0) {
        samples_->addItem(QStringLiteral("Ошибка ") + QString::number(code) +
                          QStringLiteral(" при компиляции мелодии"));
        audition_.reset();
        return;
    }
    audition_ = compiler_.auditionResult;
    QStringList lines = audition_->sampleLines;
    lines.sort();
    samples_->addItem(QStringLiteral("Размер компилированной мелодии: ") +
                      QString::number(audition_->melodySize) + QStringLiteral(" байт"));
    samples_->addItems(lines);
    // A successful trial enables OK even when no other control has changed.
    changed();
}

// ---------------------------------------------------------------------------------------------
// The panel

struct TInstrumentList::RowWidgets {
    // The 0-based MIDI channel this row shows; callbacks find rows by this value.
    int channel = 0;
    RowFrame* frame = nullptr;
    QCheckBox* enable = nullptr;
    QPushButton* button = nullptr;
    // One button, bar and figure per instrument entry, in entry order; buildRows fills the three
    // vectors together, so they have the same length.
    std::vector<QPushButton*> instruments;
    QLabel* priority = nullptr;
    QSlider* channelVolume = nullptr;
    ClickLabel* channelFigure = nullptr;
    std::vector<QSlider*> instrumentVolumes;
    std::vector<ClickLabel*> instrumentFigures;
    ClickLabel* level = nullptr;
};

TInstrumentList::TInstrumentList(MelodyCompiler& compiler, QWidget* parent)
    : QWidget(parent), compiler_(compiler) {
    setObjectName(QStringLiteral("TInstrumentList"));
    setAccessibleName(QStringLiteral("Инструменты в каналах MIDI"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* playRow = new QHBoxLayout;
    // slot is connected to clicked, and each button is kept in playButtons_ so refreshSolo can
    // reach it.
    const auto playButton = [&](const QString& text, const QString& name, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setAccessibleName(name);
        b->setToolTip(name);
        connect(b, &QPushButton::clicked, this, slot);
        playRow->addWidget(b);
        playButtons_ << b;
        return b;
    };
    playButton(QStringLiteral("▶ Исходная"), QStringLiteral("Воспроизведение исходной мелодии"),
               [this] { PlaySource(); });
    playButton(QStringLiteral("▶ Как на телефоне"),
               QStringLiteral("Воспроизведение оптимизированной мелодии"),
               [this] { PlayPhoneForm(); });
    playButton(QStringLiteral("■ Стоп"), QStringLiteral("Остановить игру мелодии"),
               [this] { Stop(); });
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    playRow->addWidget(status_, 1);
    layout->addLayout(playRow);

    header_ = new QWidget(this);
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(4, 0, 4, 0);
    h->addWidget(headerLabel(QStringLiteral("Канал"), kEnableWidth + kChannelWidth + 6, header_));
    h->addWidget(
        headerLabel(QStringLiteral("Инструменты в канале MIDI"), kInstrumentWidth, header_));
    priority_ = new QSpinBox(header_);
    // The range is set for the selected channel in BarSelect; it stays 0..0 until a row is chosen.
    priority_->setRange(0, 0);
    priority_->setFixedWidth(kPriorityWidth + 10);
    priority_->setToolTip(QStringLiteral("Приоритет канала"));
    priority_->setAccessibleName(priority_->toolTip());
    // Ignored while building_, so range and value changes made by code are not edits.
    connect(priority_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!building_)
            SetPriority(v);
    });
    h->addWidget(priority_);
    h->addWidget(headerLabel(QStringLiteral("+- Гр.канала"), kBarWidth + kFigureWidth, header_,
                             QStringLiteral("Изменить громкость канала на величину")));
    h->addWidget(headerLabel(QStringLiteral("+- Гр.инструмента"), kBarWidth + kFigureWidth, header_,
                             QStringLiteral("Изменить громкость инструмента на величину")));
    h->addWidget(headerLabel(QStringLiteral("Громкость / АРУ"), kLevelWidth, header_,
                             QStringLiteral("Исходная громкость канала / громкость после АРУ")));
    h->addStretch(1);
    layout->addWidget(header_);

    rowsBox_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(1);
    layout->addWidget(rowsBox_);
    // Hidden until ReadVars finds a MIDI row.
    setVisible(false);
    // The synthesizer's SoundFont loads in the background: the first source played starts at
    // once.
    player::preloadSoundFont();
}

TInstrumentList::~TInstrumentList() = default;

// Reads the library record for the current row's key; the result is empty when no record is
// returned.
std::optional<contacts::Record> TInstrumentList::currentRecord() const {
    return compiler_.Library().ReadRecord(row_.key);
}

// Rebuilds the panel for a new row. The panel is hidden and building_ is set during the rebuild,
// so no control change reaches the melody, and playback is stopped first. Only MIDI melodies and
// patterns get rows; any other row leaves the panel empty and hidden. fresh is passed on to
// LoadChannels.
void TInstrumentList::ReadVars(const MelodyRow& row, bool fresh) {
    setVisible(false);
    building_ = true;
    Stop();
    row_ = row;
    midi_ = row.melodyType == kSourceMidi && (row.type == kRowMelody || row.type == kRowPattern);
    rows_.clear();
    status_->clear();
    if (midi_) {
        const std::optional<contacts::Record> full = currentRecord();
        const QByteArray source =
            full ? full->value(QStringLiteral("Data")).toByteArray() : QByteArray();
        // The analysis is reused when the bytes equal the last analysed source. An empty source is
        // analysed every time, and a failed analysis clears the cached bytes so that the next read
        // tries again.
        if (source != analysedSource_ || source.isEmpty()) {
            QString error;
            const std::optional<MidiAnalysis> analysed = AnalyseMidiSource(source, &error);
            // On failure an empty MidiAnalysis is used, and the reason is shown in the status
            // line.
            analysis_ = analysed.value_or(MidiAnalysis{});
            analysedSource_ = analysed ? source : QByteArray();
            if (!analysed)
                status_->setText(QStringLiteral("Файл MIDI не читается: ") + error);
        }
        rows_ = LoadChannels(compiler_.melody, analysis_, fresh);
        SortByPriority(rows_, compiler_.melody);
    }
    buildRows();
    header_->setVisible(midi_);
    // The first row is selected, so the priority box refers to a real channel.
    if (!rows_.empty())
        BarSelect(rows_.front().channel);
    refreshSolo();
    building_ = false;
    setVisible(midi_);
}

void TInstrumentList::buildRows() {
    // The old rows go at once: the new ones take their place in the layout.
    for (auto& w : widgets_)
        delete w->frame;
    widgets_.clear();
    // No row counts as selected until BarSelect runs.
    selected_ = -1;
    for (const ChannelRow& row : rows_) {
        const int c = row.channel;
        const ChannelSettings& ch = compiler_.melody.channels[std::size_t(c)];
        auto w = std::make_unique<RowWidgets>();
        w->channel = c;
        w->frame = new RowFrame(rowsBox_);
        w->frame->setObjectName(QStringLiteral("channelRow"));
        // Callbacks capture the channel and not the row position, because sorting reorders the
        // rows.
        w->frame->onPress = [this, c] { BarSelect(c); };
        auto* line = new QHBoxLayout(w->frame);
        line->setContentsMargins(4, 1, 4, 1);
        line->setSpacing(6);

        w->enable = new QCheckBox(w->frame);
        w->enable->setFixedWidth(kEnableWidth);
        w->enable->setChecked(ch.enabled);
        w->enable->setToolTip(QStringLiteral("Включить/выключить канал"));
        w->enable->setAccessibleName(channelText(c) + QStringLiteral(": включить"));
        connect(w->enable, &QCheckBox::toggled, this, [this, c](bool on) { SetEnabled(c, on); });
        line->addWidget(w->enable, 0, Qt::AlignTop);

        w->button = new QPushButton(QString::number(c + 1), w->frame);
        w->button->setFixedSize(kChannelWidth, kLineHeight);
        w->button->setToolTip(kSoloHint);
        w->button->setAccessibleName(channelText(c));
        connect(w->button, &QPushButton::clicked, this, [this, c] { ToggleSolo(c); });
        line->addWidget(w->button, 0, Qt::AlignTop);

        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        auto* figures = new QVBoxLayout;
        figures->setSpacing(1);
        // row.levels decides how many instrument lines this row gets.
        for (std::size_t k = 0; k < row.levels.size(); ++k) {
            auto* b = new QPushButton(w->frame);
            b->setFixedSize(kInstrumentWidth, kLineHeight);
            b->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;"));
            const int entry = int(k);
            // Clicking an instrument selects its row before the editor opens.
            connect(b, &QPushButton::clicked, this, [this, c, entry] {
                BarSelect(c);
                EditInstrument(c, entry);
            });
            names->addWidget(b);
            w->instruments.push_back(b);

            auto* pair = new QHBoxLayout;
            auto* bar = volumeBar(w->frame, kMinInstrumentVolume, 26);
            bar->setValue(ch.entries[k].volume);
            auto* fig = figure(w->frame, kFigureWidth, kZeroHint);
            fig->setText(VolumeFigure(ch.entries[k].volume));
            // Connected after the initial setValue, and guarded by building_ against later value
            // changes made by code.
            connect(bar, &QSlider::valueChanged, this, [this, c, entry](int v) {
                if (!building_)
                    SetInstrumentVolume(c, entry, v);
            });
            // Double-clicking the figure sets its bar to 0, which then goes through the same
            // valueChanged path as a drag.
            fig->onDoubleClick = [bar] { bar->setValue(0); };
            pair->addWidget(bar);
            pair->addWidget(fig);
            figures->addLayout(pair);
            w->instrumentVolumes.push_back(bar);
            w->instrumentFigures.push_back(fig);
        }
        line->addLayout(names);

        w->priority = new QLabel(QString::number(ch.priority), w->frame);
        w->priority->setFixedSize(kPriorityWidth, kLineHeight);
        w->priority->setAlignment(Qt::AlignCenter);
        w->priority->setAccessibleDescription(channelText(c) + QStringLiteral(": приоритет"));
        line->addWidget(w->priority, 0, Qt::AlignTop);

        auto* channelPair = new QHBoxLayout;
        w->channelVolume = volumeBar(w->frame, kMinChannelVolume, 33);
        w->channelVolume->setValue(ch.volume);
        w->channelVolume->setAccessibleName(channelText(c) + QStringLiteral(": громкость канала"));
        w->channelFigure = figure(w->frame, kFigureWidth, kZeroHint);
        w->channelFigure->setText(VolumeFigure(ch.volume));
        QSlider* channelBar = w->channelVolume;
        connect(channelBar, &QSlider::valueChanged, this, [this, c](int v) {
            if (!building_)
                SetChannelVolume(c, v);
        });
        w->channelFigure->onDoubleClick = [channelBar] { channelBar->setValue(0); };
        channelPair->addWidget(w->channelVolume);
        channelPair->addWidget(w->channelFigure);
        line->addLayout(channelPair);
        line->setAlignment(channelPair, Qt::AlignTop);
        line->addLayout(figures);

        w->level = figure(w->frame, kLevelWidth, kLevelHint);
        w->level->setAccessibleDescription(channelText(c) + QStringLiteral(": громкость / АРУ"));
        // Double-clicking the level sets the channel bar to the volume LoudestChannelVolume
        // computes, which goes through the bar's normal valueChanged path.
        w->level->onDoubleClick = [this, c] { LoudestChannel(c); };
        line->addWidget(w->level, 0, Qt::AlignTop);
        line->addStretch(1);
        rowsLayout_->addWidget(w->frame);
        widgets_.push_back(std::move(w));
    }
    // UpdateVars fills in the names, priorities and levels that the loop above leaves blank, and
    // fixes the order.
    UpdateVars();
}

// A linear search by channel; it returns null when the channel has no row, and the accessors below
// pass that null on.
TInstrumentList::RowWidgets* TInstrumentList::rowOf(int channel) const {
    for (const auto& w : widgets_)
        if (w->channel == channel)
            return w.get();
    return nullptr;
}

// Channels in the displayed order.
std::vector<int> TInstrumentList::Channels() const {
    std::vector<int> out;
    for (const ChannelRow& row : rows_)
        out.push_back(row.channel);
    return out;
}

QCheckBox* TInstrumentList::EnableBox(int channel) const {
    const RowWidgets* w = rowOf(channel);
    return w ? w->enable : nullptr;
}
QPushButton* TInstrumentList::ChannelButton(int channel) const {
    const RowWidgets* w = rowOf(channel);
    return w ? w->button : nullptr;
}
QPushButton* TInstrumentList::InstrumentButton(int channel, int entry) const {
    const RowWidgets* w = rowOf(channel);
    // An out-of-range entry gives null instead of indexing past the vector.
    return w && entry >= 0 && entry < int(w->instruments.size())
               ? w->instruments[std::size_t(entry)]
               : nullptr;
}
QSlider* TInstrumentList::ChannelVolumeBar(int channel) const {
    const RowWidgets* w = rowOf(channel);
    return w ? w->channelVolume : nullptr;
}
QSlider* TInstrumentList::InstrumentVolumeBar(int channel, int entry) const {
    const RowWidgets* w = rowOf(channel);
    return w && entry >= 0 && entry < int(w->instrumentVolumes.size())
               ? w->instrumentVolumes[std::size_t(entry)]
               : nullptr;
}
QLabel* TInstrumentList::LevelFigure(int channel) const {
    const RowWidgets* w = rowOf(channel);
    return w ? w->level : nullptr;
}

void TInstrumentList::UpdateVars() {
    // Rows in the order of rows_.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        RowWidgets* w = rowOf(rows_[i].channel);
        if (!w)
            continue;
        // Removing and reinserting at i puts each frame at its place in rows_, so after a sort the
        // layout matches the new order.
        rowsLayout_->removeWidget(w->frame);
        rowsLayout_->insertWidget(int(i), w->frame);
        const ChannelSettings& ch = compiler_.melody.channels[std::size_t(w->channel)];
        w->priority->setText(QString::number(ch.priority));
        for (std::size_t k = 0; k < w->instruments.size(); ++k) {
            // Entry k of the channel settings belongs to instrument button k; a bold name marks an
            // entry for which EntryReplaced is true.
            const InstrumentEntry& e = ch.entries[k];
            QPushButton* b = w->instruments[k];
            const QString name = EntryName(e);
            b->setText(name);
            b->setAccessibleName(channelText(w->channel) + QStringLiteral(": ") + name);
            QFont font = b->font();
            font.setBold(EntryReplaced(e));
            b->setFont(font);
            // The hint depends on the set's drop flags, so it changes when regions are dropped.
            b->setToolTip(EntryHint(e, compiler_.setRecord.dropFlags));
            w->instrumentVolumes[k]->setAccessibleName(
                channelText(w->channel) + QStringLiteral(": громкость инструмента ") + name);
        }
    }
    refreshLevels();
}

void TInstrumentList::SortList() {
    SortByPriority(rows_, compiler_.melody);
    UpdateVars();
}

// Marks the row's frame as selected and loads its priority into the header box. building_ is
// forced on around the range and value change so the spin box does not write back, and its earlier
// value is restored afterwards, because BarSelect also runs during a rebuild.
void TInstrumentList::BarSelect(int channel) {
    RowWidgets* w = rowOf(channel);
    if (!w)
        return;
    selected_ = channel;
    for (const auto& other : widgets_)
        other->frame->setSelected(other->channel == channel);
    const bool wasBuilding = building_;
    building_ = true;
    // The range is set before the value, because setValue clamps to whatever range is current.
    priority_->setRange(0, PriorityMaximum(rows_, compiler_.melody, channel));
    priority_->setValue(compiler_.melody.channels[std::size_t(channel)].priority);
    building_ = wasBuilding;
}

void TInstrumentList::refreshLevels() {
    // LevelFigures returns one text per entry of rows_, in the same order, which index i relies
    // on; the solo channel is passed along.
    const std::vector<QString> figures =
        LevelFigures(rows_, compiler_.melody, compiler_.soloChannel);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (RowWidgets* w = rowOf(rows_[i].channel)) {
            w->level->setText(figures[i]);
            // The row as a screen reader reads it: channel, instruments, priority, level.
            const ChannelSettings& ch = compiler_.melody.channels[std::size_t(w->channel)];
            QStringList parts{channelText(w->channel)};
            if (!ch.enabled)
                parts << QStringLiteral("выключен");
            for (const QPushButton* instrument : w->instruments)
                parts << instrument->text();
            parts << QStringLiteral("приоритет ") + w->priority->text()
                  << QStringLiteral("громкость ") + figures[i];
            w->frame->setAccessibleName(parts.join(QStringLiteral(", ")));
        }
}

// An edit counts only outside building_; optionsChanged tells the owner that the melody settings
// differ.
void TInstrumentList::changed() {
    if (building_)
        return;
    emit optionsChanged();
}

void TInstrumentList::SetEnabled(int channel, bool enabled) {
    // Channels outside 0..kMidiChannels-1 are ignored.
    if (channel < 0 || channel >= kMidiChannels)
        return;
    BarSelect(channel);
    compiler_.melody.channels[std::size_t(channel)].enabled = enabled;
    if (RowWidgets* w = rowOf(channel)) {
        // The box is set with its signals blocked, so a call made from outside does not re-enter
        // SetEnabled.
        const QSignalBlocker block(w->enable);
        w->enable->setChecked(enabled);
    }
    changed();
    refreshLevels();
}

void TInstrumentList::SetPriority(int value) {
    // Needs a selected row, which BarSelect provides.
    if (selected_ < 0)
        return;
    const int channel = selected_;
    value = std::clamp(value, 0, PriorityMaximum(rows_, compiler_.melody, channel));
    compiler_.melody.channels[std::size_t(channel)].priority = static_cast<std::uint8_t>(value);
    // Sorting by the new priority may move the row, so BarSelect runs again to reload the range
    // that PriorityMaximum works out from the rows.
    SortList();
    BarSelect(channel);
    changed();
}

void TInstrumentList::SetChannelVolume(int channel, int value) {
    RowWidgets* w = rowOf(channel);
    if (!w)
        return;
    // Clamped to kMinChannelVolume..kMaxChannelVolume before the int8 store. The bar is then moved
    // to the clamped value with its signals blocked, so it shows what was stored without calling
    // back.
    value = std::clamp(value, kMinChannelVolume, kMaxChannelVolume);
    compiler_.melody.channels[std::size_t(channel)].volume = static_cast<std::int8_t>(value);
    {
        const QSignalBlocker block(w->channelVolume);
        w->channelVolume->setValue(value);
    }
    w->channelFigure->setText(VolumeFigure(value));
    changed();
    refreshLevels();
}

void TInstrumentList::SetInstrumentVolume(int channel, int entry, int value) {
    // Each returned (channel, entry) pair gets its bar and figure set from the stored volume,
    // which may differ from the value requested.
    for (const auto& [c, k] :
         melodies::SetInstrumentVolume(compiler_.melody, channel, entry, value))
        if (RowWidgets* w = rowOf(c); w && k < int(w->instrumentVolumes.size())) {
            const int stored =
                compiler_.melody.channels[std::size_t(c)].entries[std::size_t(k)].volume;
            const QSignalBlocker block(w->instrumentVolumes[std::size_t(k)]);
            w->instrumentVolumes[std::size_t(k)]->setValue(stored);
            w->instrumentFigures[std::size_t(k)]->setText(VolumeFigure(stored));
        }
    changed();
    refreshLevels();
}

void TInstrumentList::LoudestChannel(int channel) {
    if (RowWidgets* w = rowOf(channel))
        w->channelVolume->setValue(LoudestChannelVolume(rows_, compiler_.melody, channel));
}

// While a channel is solo, the priority box and every row's controls are disabled, and only the
// solo row's channel button stays usable so that it can switch solo off. The solo row's figures
// are enabled again and drawn in red. soloChannel counts from 1, hence the +1 when comparing.
void TInstrumentList::refreshSolo() {
    const std::optional<int> solo = compiler_.soloChannel;
    priority_->setEnabled(!solo);
    for (QPushButton* b : playButtons_)
        b->setEnabled(true);
    for (const auto& w : widgets_) {
        const bool isSolo = solo && *solo == w->channel + 1;
        const QString colour = isSolo ? QStringLiteral("color: red;") : QString();
        const auto enableAll = [&](bool on) {
            w->enable->setEnabled(on);
            w->channelVolume->setEnabled(on);
            w->channelFigure->setEnabled(on);
            for (QPushButton* b : w->instruments)
                b->setEnabled(on);
            for (QSlider* s : w->instrumentVolumes)
                s->setEnabled(on);
            for (QLabel* l : w->instrumentFigures)
                l->setEnabled(on);
            w->level->setEnabled(on);
        };
        enableAll(!solo);
        w->button->setEnabled(!solo || isSolo);
        w->button->setStyleSheet(colour);
        w->button->setToolTip(isSolo ? kSoloOffHint : kSoloHint);
        for (QPushButton* b : w->instruments)
            b->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;") + colour);
        w->channelFigure->setStyleSheet(colour);
        for (QLabel* l : w->instrumentFigures)
            l->setStyleSheet(colour);
        w->level->setStyleSheet(colour);
        if (isSolo) { // the solo channel's figures stay readable in red
            w->channelFigure->setEnabled(true);
            w->level->setEnabled(true);
            for (QLabel* l : w->instrumentFigures)
                l->setEnabled(true);
        }
    }
    refreshLevels();
}

void TInstrumentList::ToggleSolo(int channel) {
    if (channel < 0 || channel >= kMidiChannels)
        return;
    Stop();
    // When a solo channel is already set, this call turns solo off, whichever channel was pressed.
    const bool on = !compiler_.soloChannel;
    // The solo compiles may set the volume for the one channel; the melody keeps its own.
    if (on) {
        soloMasterVolume_ = compiler_.melody.masterVolume;
        // Stored counting from 1, so channel index 2 is stored as 3.
        compiler_.soloChannel = channel + 1;
    } else {
        compiler_.soloChannel.reset();
        compiler_.melody.masterVolume = soloMasterVolume_;
        // Solo compiles leave their output in the temp folder, where PlayPhoneForm reads
        // song.zmid; the folder is emptied when solo ends.
        compiler_.EmptyTempFolder();
    }
    refreshSolo();
    emit soloChanged(on);
}

void TInstrumentList::EditInstrument(int channel, int entry) {
    const ChannelSettings& ch = compiler_.melody.channels[std::size_t(channel)];
    // Editing is refused during solo and for entries at or beyond entryCount.
    if (entry < 0 || entry >= ch.entryCount || compiler_.soloChannel)
        return;
    InstrumentEditor editor(compiler_, channel, entry, this);
    if (editor.exec() != QDialog::Accepted)
        return;
    AcceptReplacement(channel, entry, editor.Chosen());
}

void TInstrumentList::AcceptReplacement(int channel, int entry,
                                        const InstrumentEditor::Result& result) {
    if (channel < 0 || channel >= kMidiChannels)
        return;
    ChannelSettings& ch = compiler_.melody.channels[std::size_t(channel)];
    if (entry < 0 || entry >= ch.entryCount)
        return;
    MelodyLibrary& library = compiler_.Library();
    // The edited entry is changed, and the melody is stored at once.
    ApplyReplacement(ch.entries[std::size_t(entry)], result.choice);
    library.StoreMelodyRecord(compiler_.set, compiler_.position, compiler_.melody);
    bool optionsDone = false;
    // With allMelodies, the choice is applied across this melody and then to every other MIDI
    // melody or pattern of the set. Records the choice does not change are skipped, and changed
    // records lose their statistics.
    if (result.allMelodies) {
        ApplyReplacementToAll(compiler_.melody, result.choice);
        // The other records are updated only when the busy hold is obtained; otherwise only the
        // current melody changes.
        BusyHold hold(compiler_.Busy(), compiler_.pump);
        if (hold.Held()) {
            for (const MelodyRow& other : library.Rows(compiler_.set, {kRowMelody, kRowPattern})) {
                if (other.melodyType != kSourceMidi || other.position == compiler_.position)
                    continue;
                MelodySettings record;
                if (!library.LoadMelodyRecord(other.set, other.position, record))
                    continue;
                if (!ApplyReplacementToAll(record, result.choice))
                    continue;
                record.statisticsValid = false;
                library.StoreMelodyRecord(other.set, other.position, record);
            }
        }
        changed();
        optionsDone = true;
    }
    if (!result.choice.drum) {
        const RegionMask before =
            DroppedRegions(compiler_.setRecord.dropFlags, result.choice.target);
        // Dropped regions are kept per target program in the set record. They are written only
        // when they differ, and then the set's statistics are marked invalid.
        if (before != result.dropped) {
            SetDroppedRegions(compiler_.setRecord.dropFlags, result.choice.target, result.dropped);
            compiler_.setRecord.statisticsValid = false;
        }
    }
    UpdateVars();
    // A trial compile of at least one byte becomes the melody's statistics, which count as valid
    // only when samples were listed. Otherwise optionsChanged is emitted here, unless the
    // all-melodies branch has already emitted it.
    if (result.audition && result.audition->melodySize >= 1) {
        StoreMelodyStatistics(*result.audition, compiler_.melody);
        compiler_.melody.statisticsValid = !result.audition->sampleLines.isEmpty();
        emit statisticsChanged();
    } else if (!optionsDone) {
        changed();
    }
}

void TInstrumentList::play(const QByteArray& bytes, const QString& nominalName) {
    // The player is created on first use, from playerFactory when one is set.
    if (!player_)
        player_ = playerFactory ? playerFactory() : std::make_unique<player::PreviewPlayer>();
    emit playbackStarted();
    // Whatever was loaded before is cleared, so one piece at a time is loaded.
    player_->clear();
    const player::PreviewPlayer::Added added = player_->addBytes(
        std::vector<std::uint8_t>(bytes.begin(), bytes.end()), nominalName.toStdString());
    // A negative index means the bytes were refused, and the player's error text goes to the
    // status line.
    if (added.index < 0) {
        status_->setText(QString::fromStdString(added.error));
        return;
    }
    const std::string error = player_->play(added.index, true);
    // An empty error string from play means playback started.
    status_->setText(error.empty() ? QStringLiteral("Играет: ") + row_.name
                                   : QString::fromStdString(error));
}

void TInstrumentList::PlaySource() {
    const std::optional<contacts::Record> full = currentRecord();
    if (!full)
        return;
    QString name = row_.fileName;
    // A name without a suffix is replaced by song.mid before it reaches the player.
    if (QFileInfo(name).suffix().isEmpty())
        name = QStringLiteral("song.mid");
    play(full->value(QStringLiteral("Data")).toByteArray(), name);
}

void TInstrumentList::PlayPhoneForm() {
    Stop();
    QByteArray compiled;
    if (compiler_.soloChannel) {
        // The solo form stays in the working folder and is played from there.
        const int code = compiler_.CompileMelody(false);
        if (code != 0) {
            status_->setText(QStringLiteral("Ошибка ") + QString::number(code) +
                             QStringLiteral(" при компиляции мелодии"));
            return;
        }
        QFile file(compiler_.TempFolder() + QStringLiteral("song.zmid"));
        // If the file cannot be opened, compiled stays empty and the no-melody message below is
        // shown.
        if (file.open(QIODevice::ReadOnly))
            compiled = file.readAll();
    } else {
        std::optional<contacts::Record> full = currentRecord();
        if (full)
            compiled = full->value(QStringLiteral("CompiledData")).toByteArray();
        // The stored compiled data is used only while the statistics are valid; otherwise the
        // melody is compiled again and the record is read once more for its compiled data.
        if (!compiler_.melody.statisticsValid || compiled.isEmpty()) {
            const int code = compiler_.CompileMelody(false);
            if (code != 0) {
                status_->setText(QStringLiteral("Ошибка ") + QString::number(code) +
                                 QStringLiteral(" при компиляции мелодии"));
                return;
            }
            emit statisticsChanged();
            full = currentRecord();
            compiled =
                full ? full->value(QStringLiteral("CompiledData")).toByteArray() : QByteArray();
        }
    }
    if (compiled.isEmpty()) {
        status_->setText(QStringLiteral("Нет компилированной мелодии"));
        return;
    }
    play(compiled, QStringLiteral("song.zmid"));
}

void TInstrumentList::Stop() {
    // With no player yet there is nothing to stop.
    if (player_)
        player_->stop();
}

} // namespace telmira::melodies
