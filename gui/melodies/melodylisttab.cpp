/*
 * The melody tab shows one set of a melody library as a list, edits the selected melody's and the
 * set's compile settings, and drives background compiles and previews. `compiler_` holds the state
 * that every part shares: current set, current position, the melody record and the set record.
 * These are loaded from `library_` on row or set changes and written back by `storeRecords` before
 * any switch or library change. Editing settings clears `statisticsValid` and restarts the
 * single-shot timers, whose expiry resumes the worker threads; their results return as queued
 * calls and custom events. Most library changes take `busy_` so they do not overlap a compile.
 * Every question goes through `ui_`.
 */
#include "gui/melodies/melodylisttab.h"

#include "gui/melodies/instrumentlist.h"

#include "frame/settings.h"
#include "frame/zelsettings.h"
#include "melodies/autovolume.h"
#include "melodies/factorysets.h"
#include "player/midirenderer.h"
#include "player/previewplayer.h"
#include "player/systemvolume.h"
#include "project/exportdriver.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <optional>

namespace telmira::melodies {

namespace {

// The drag payload is the dragged row's position string in UTF-8. `dropMimeData` reads it back
// with this same type.
const QString kMimeType = QStringLiteral("application/x-telmira-melody-position");

// Processes pending events except user input. Waits can then keep painting and delivering queued
// results, without clicks re-entering the tab.
void pumpMessages() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool isMelodyOrPattern(const MelodyRow& row) {
    return row.type == kRowMelody || row.type == kRowPattern;
}

// Only melody and pattern rows whose source is MIDI or AY can be compiled and saved; rows of other
// sources, such as wave, cannot.
bool compilable(const MelodyRow& row) {
    return isMelodyOrPattern(row) && (row.melodyType == kSourceMidi || row.melodyType == kSourceAy);
}

} // namespace

// The grid's rows: the view of the current set, section headers as open/closed delimiter rows.
class TMelodyList::Model : public QAbstractListModel {
public:
    // The model holds no rows of its own: it reads `tab_.view_` directly, so every change to
    // `view_` must be followed by `Reset`.
    explicit Model(TMelodyList& tab) : QAbstractListModel(&tab), tab_(tab) {}

    // `refreshView` replaces `view_` wholesale, so the model only ever signals a full reset.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    // A flat list: a valid parent has no children.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(tab_.view_.size());
    }
    // Looks up a compile failure for each row. The row at position "00" maps to the empty position
    // that `compileFinished` uses for a set compile. If the set compile fails with code 3, the
    // "00" row shows a warning icon, red text and the message as its tool tip.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(tab_.view_.size()))
            return {};
        const MelodyRow& row = tab_.view_[std::size_t(index.row())];
        const bool section = row.type == kRowSection;
        // A failed compile marks its melody (or, for the set, the melodies' header) until the
        // next compile.
        const QString failure = tab_.CompileFailure(
            row.set, row.position == QLatin1String("00") ? QString() : row.position);
        switch (role) {
        case Qt::DecorationRole:
            if (!failure.isEmpty())
                return tab_.grid_->style()->standardIcon(QStyle::SP_MessageBoxWarning);
            return {};
        case Qt::ToolTipRole:
            return failure.isEmpty() ? QVariant() : QVariant(failure);
        case Qt::ForegroundRole:
            if (!failure.isEmpty())
                return QColor(Qt::red);
            return {};
        // Screen readers get the failure appended in parentheses, for example the row name
        // followed by " (Ошибка 3 при компиляции мелодии)".
        case Qt::AccessibleTextRole:
            if (!failure.isEmpty())
                return data(index, Qt::DisplayRole).toString() + QStringLiteral(" (") + failure +
                       QLatin1Char(')');
            return data(index, Qt::DisplayRole);
        // For section headers, a `fileName` of "0" marks an open section and shows ▾; any other
        // value shows ▸. Ordinary rows get two spaces so their names line up after the arrow.
        case Qt::DisplayRole:
            if (section)
                return (row.fileName == QLatin1String("0") ? QStringLiteral("▾ ")
                                                           : QStringLiteral("▸ ")) +
                       row.DisplayName();
            return QStringLiteral("  ") + row.DisplayName();
        case Qt::FontRole:
            if (section) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::BackgroundRole:
            return section ? QColor(0xE0, 0xE4, 0xF0) : QColor(0xF9, 0xF9, 0xFF);
        default:
            return {};
        }
    }
    // Only melody and pattern rows can be dragged. Drop targets use `MelodyLibrary::AcceptsDrop`,
    // the same test `DropOn` repeats before moving anything.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractListModel::flags(index);
        if (!index.isValid() || index.row() >= int(tab_.view_.size()))
            return flags;
        const MelodyRow& row = tab_.view_[std::size_t(index.row())];
        if (isMelodyOrPattern(row))
            flags |= Qt::ItemIsDragEnabled;
        if (MelodyLibrary::AcceptsDrop(row))
            flags |= Qt::ItemIsDropEnabled;
        return flags;
    }
    QStringList mimeTypes() const override { return {kMimeType}; }
    // Only the first index's position is packed, since the grid allows a single selection.
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (indexes.isEmpty())
            return nullptr;
        auto* mime = new QMimeData;
        mime->setData(kMimeType, tab_.view_[std::size_t(indexes.first().row())].position.toUtf8());
        return mime;
    }
    // Copy only, so the view never removes the dragged row itself after a drop; the move happens
    // in the library, and the rows are then rebuilt.
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    // Takes the row dropped on when the drop lands on an item (overwrite mode), or the insertion
    // row when it lands between items. Returning true only accepts the drop; a failed move is
    // reported later by `changeLibrary`.
    bool dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                      const QModelIndex& parent) override {
        if (!data || !data->hasFormat(kMimeType))
            return false;
        const QString dragged = QString::fromUtf8(data->data(kMimeType));
        const int target = parent.isValid() ? parent.row() : row;
        // The move rebuilds the rows: after the view has finished with the drop.
        QTimer::singleShot(0, &tab_, [this, dragged, target] { tab_.DropOn(dragged, target); });
        return true;
    }

private:
    TMelodyList& tab_;
};

// The order matters here. The library exists before seeding, and the compiler after both. The
// timers and threads are ready before any compile is asked for. `buildCommands` creates the volume
// slider that `attachSystemVolume` uses, and `buildPage` creates the widgets that the initial fill
// needs.
TMelodyList::TMelodyList(QString workDir, SettingsFile* ini,
                         std::unique_ptr<contacts::TDataModule1> db, MelodyProjectHooks project,
                         std::unique_ptr<MelodyTabUi> ui, QWidget* dialogParent, QObject* parent)
    : TMyTabControl(QStringLiteral("MelodyList"), parent), workDir_(std::move(workDir)), ini_(ini),
      db_(std::move(db)), project_(std::move(project)), ui_(std::move(ui)) {
    // Without an injected `ui_`, the questions are answered by real dialogs over `dialogParent`.
    if (!ui_)
        ui_ = std::make_unique<MelodyDialogs>(dialogParent);
    library_ = std::make_unique<MelodyLibrary>(*db_);
    // A database without sets gets the shipped ones.
    const QString seeded = SeedFactorySets(*db_, workDir_ + QStringLiteral("Media/Melodies/"));
    compiler_ = std::make_unique<MelodyCompiler>(workDir_, *library_, busy_);
    compiler_->pump = pumpMessages;
    // Called from the worker threads; it reads the atomic `closing_`, which the destructor sets.
    compiler_->stopRequested = [this] { return closing_.load(); };
    // Traces may come from any thread, so each one is posted to this object's thread before
    // touching widgets.
    compiler_->trace = [this](const QString& text) {
        // Any thread: the trace lands in the window thread.
        QMetaObject::invokeMethod(
            this, [this, text] { addTrace(text); }, Qt::QueuedConnection);
    };
    // Compile results are posted the same way, so `failures_` is changed only on the window
    // thread.
    compiler_->finished = [this](int set, const QString& position, int code) {
        QMetaObject::invokeMethod(
            this, [this, set, position, code] { compileFinished(set, position, code); },
            Qt::QueuedConnection);
    };
    // The set record starts from the defaults; `loadSet` later overlays the stored record.
    compiler_->setRecord = NewSetSettings();
    QDir().mkpath(compiler_->TempFolder());
    // Without a settings file, every tab setting takes its default.
    const MelodyTabSettings settings = ini_ ? readMelodyTabSettings(*ini_) : MelodyTabSettings{};
    compiler_->resolution = settings.resolution;

    // Both timers are single-shot and restarted on every edit, so a compile runs 30 s (melody) or
    // 60 s (set) after the last change, not on each one.
    melodyTimer_.setSingleShot(true);
    melodyTimer_.setInterval(30000);
    setTimer_.setSingleShot(true);
    setTimer_.setInterval(60000);
    connect(&melodyTimer_, &QTimer::timeout, this, &TMelodyList::melodyTimerFired);
    connect(&setTimer_, &QTimer::timeout, this, &TMelodyList::setTimerFired);

    // Both threads work on the same `compiler_`, one for the set and one for the melody. They are
    // started here, and the tab wakes them with `Resume`.
    setThread_ = std::make_unique<TMelodyThread>(TMelodyThread::Kind::Set, *compiler_, this);
    melodyThread_ = std::make_unique<TMelodyThread>(TMelodyThread::Kind::Melody, *compiler_, this);
    for (TMelodyThread* thread : {setThread_.get(), melodyThread_.get()}) {
        connect(thread, &TMelodyThread::traced, this, &TMelodyList::addTrace, Qt::QueuedConnection);
        thread->start();
    }

    buildCommands();
    ScrollBox()->setWidget(buildPage());
    if (!seeded.isEmpty())
        addTrace(seeded);
    attachSystemVolume();

    // `building_` keeps the initial fill from storing records, calling `OptionsChanged` or loading
    // rows via the selection signal.
    building_ = true;
    fillSetChooser(settings.melodySet);
    int index = setChooser_->currentIndex();
    // The index is -1 when the library has no sets; set 0 is then used.
    compiler_->set = index >= 0 ? sets_[std::size_t(index)].set : 0;
    refreshView();
    loadSet();
    checkRom();
    updateCount();
    building_ = false;
    // Two rows past the first: the first melody when the melodies are open.
    if (!settings.position.isEmpty() && library_->Row(compiler_->set, settings.position))
        SelectPosition(settings.position);
    else
        SelectRow(std::min<int>(2, int(view_.size()) - 1));
}

// Records are stored while the library and compiler still exist. The timers stop so they cannot
// resume a thread, and the sound stops. `closing_` makes `stopRequested` return true. Each thread
// is then waited for in 10 ms slices, with non-input events handled between waits.
TMelodyList::~TMelodyList() {
    storeRecords();
    melodyTimer_.stop();
    setTimer_.stop();
    StopPlaying();
    closing_.store(true);
    for (TMelodyThread* thread : {setThread_.get(), melodyThread_.get()}) {
        thread->RequestStop();
        while (!thread->wait(10))
            pumpMessages();
    }
    // Busy cursors may be stacked by `event()`; all of them are removed.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // The menu is created without a parent, so the tab deletes it.
    delete menu_;
}

// Finds a command by its exact caption, returning the first match or nullptr. Every caller must
// use the same text given in `buildCommands` and check for null.
QAction* TMelodyList::Command(const QString& text) const {
    for (QAction* action : actions_)
        if (action->text() == text)
            return action;
    return nullptr;
}

// The toolbar order is fixed by this list, with the volume slider last when it exists.
QList<QAction*> TMelodyList::ToolbarActions() const {
    QList<QAction*> out;
    for (const char* text : {"Добавить мелодию в набор", "Удалить текущую мелодию из набора",
                             "Создать новый набор мелодий", "Удалить текущий набор мелодий",
                             "Присвоить набор мелодий проекту", "Играть оригинальную мелодию",
                             "Играть компилированную мелодию", "Остановить мелодию"})
        if (QAction* action = Command(QString::fromUtf8(text)))
            out << action;
    if (volumeAction_)
        out << volumeAction_;
    return out;
}

QList<QMenu*> TMelodyList::ToolMenus() const {
    return {menu_};
}

void TMelodyList::buildCommands() {
    // Each command is owned by the tab, gets its tool tip only when a hint is given, and is
    // appended to `actions_` in the order the menu shows.
    const auto add = [this](const char* text, auto slot, const char* hint = nullptr) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        if (hint)
            action->setToolTip(QString::fromUtf8(hint));
        connect(action, &QAction::triggered, this, slot);
        actions_ << action;
        return action;
    };
    add("Добавить мелодию в набор", [this] { AddMelody(); });
    add("Сохранить мелодию", [this] { SaveMelody(); });
    add(
        "Удалить текущую мелодию из набора", [this] { DeleteMelody(); },
        " Удалить эту мелодию из списка (помещается в Корзину)");
    add("Восстановить из корзины", [this] { RestoreMelody(); });
    add("Компилировать мелодию", [this] { CompileMelodyCommand(); });
    add("Компилировать набор мелодий", [this] { CompileSetCommand(); });
    add("Создать новый набор мелодий", [this] { NewSet(); });
    add("Удалить текущий набор мелодий", [this] { DeleteSet(); });
    add(
        "Присвоить набор мелодий проекту", [this] { AssignToProject(); },
        "Выбрать набор мелодий для проекта");
    add(
        "Играть оригинальную мелодию", [this] { Play(PlayForm::Source); },
        "Воспроизведение исходной мелодии");
    add(
        "Играть компилированную мелодию", [this] { Play(PlayForm::Compiled); },
        "Воспроизведение оптимизированной мелодии");
    add(
        "Остановить мелодию", [this] { StopPlaying(); }, "Остановить игру мелодии");
    menu_ = new QMenu(QStringLiteral("Мелодии"));
    menu_->setObjectName(QStringLiteral("MelodyListMenu"));
    menu_->addActions(actions_);
    // The toolbar's short captions, and the player's own pictures: the tab's commands fit
    // beside the others.
    struct Face {
        const char* caption;
        const char* shortCaption;
        std::optional<QStyle::StandardPixmap> picture;
    };
    const Face faces[] = {
        {"Добавить мелодию в набор", "Добавить", std::nullopt},
        {"Удалить текущую мелодию из набора", "Удалить", std::nullopt},
        {"Создать новый набор мелодий", "Новый набор", std::nullopt},
        {"Удалить текущий набор мелодий", "Удалить набор", std::nullopt},
        {"Присвоить набор мелодий проекту", "В проект", std::nullopt},
        {"Играть оригинальную мелодию", "Оригинал", QStyle::SP_MediaPlay},
        {"Играть компилированную мелодию", "Компилир.", QStyle::SP_MediaSeekForward},
        {"Остановить мелодию", "Стоп", QStyle::SP_MediaStop}};
    // `trimmed()` drops the leading space of the delete hint. Setting the tool tip before the icon
    // text keeps the full caption instead of the short one.
    for (const Face& face : faces)
        if (QAction* action = Command(QString::fromUtf8(face.caption))) {
            // The tool tip keeps the whole text (it would follow the short caption).
            action->setToolTip(action->toolTip().trimmed());
            action->setIconText(QString::fromUtf8(face.shortCaption));
            if (face.picture)
                action->setIcon(QApplication::style()->standardIcon(*face.picture));
        }

    // The volume control of the toolbar: position 0 is the loudest, as the player counts it.
    volumeAction_ = new QWidgetAction(this);
    // The slider runs from 0 to `player::kVolumePositions`. Inverted appearance and controls put
    // 0, the loudest, at the right, and make keys and the wheel move it that way too.
    systemVolumeBar_ = new QSlider(Qt::Horizontal);
    systemVolumeBar_->setObjectName(QStringLiteral("SystemVolume"));
    systemVolumeBar_->setRange(0, player::kVolumePositions);
    systemVolumeBar_->setInvertedAppearance(true); // louder to the right
    systemVolumeBar_->setInvertedControls(true);
    systemVolumeBar_->setPageStep(4);
    systemVolumeBar_->setFixedWidth(100);
    systemVolumeBar_->setToolTip(QStringLiteral("Громкость воспроизведения"));
    systemVolumeBar_->setAccessibleName(QStringLiteral("Громкость воспроизведения"));
    connect(systemVolumeBar_, &QSlider::valueChanged, this, &TMelodyList::systemVolumeMoved);
    // Dragging with the mouse beeps once on release, so the user hears the new level;
    // `systemVolumeMoved` handles keys and the wheel.
    connect(systemVolumeBar_, &QSlider::sliderReleased, this, [] { QApplication::beep(); });
    volumeAction_->setDefaultWidget(systemVolumeBar_);
    volumeAction_->setText(QStringLiteral("Громкость воспроизведения"));
}

// `open()` returns an empty string on success. On any problem the tab traces a notice and still
// installs the object; `SetSystemVolume` then disables the slider if the control reports it is
// unavailable.
void TMelodyList::attachSystemVolume() {
    auto volume = std::make_unique<player::SystemVolume>();
    const std::string problem = volume->open();
    if (!problem.empty())
        addTrace(QStringLiteral("Регулятор громкости системы недоступен: громкость "
                                "воспроизведения меняется средствами системы"));
    SetSystemVolume(std::move(volume));
}

// Also used to replace the control. A null control, or one that is not available, disables the
// slider. The signal blockers keep `setValue` from reaching `systemVolumeMoved`, which would write
// the value back and beep.
void TMelodyList::SetSystemVolume(std::unique_ptr<player::SystemVolume> volume) {
    systemVolume_ = std::move(volume);
    const bool available = systemVolume_ && systemVolume_->available();
    systemVolumeBar_->setEnabled(available);
    if (!systemVolume_)
        return;
    // Changes made by other programs move the control.
    connect(systemVolume_.get(), &player::SystemVolume::positionChanged, this, [this](int at) {
        const QSignalBlocker block(systemVolumeBar_);
        systemVolumeBar_->setValue(at);
    });
    const QSignalBlocker block(systemVolumeBar_);
    systemVolumeBar_->setValue(systemVolume_->position());
}

// Forwards the slider position unchanged; the slider and the control count positions the same way.
void TMelodyList::systemVolumeMoved(int position) {
    if (systemVolume_)
        systemVolume_->setPosition(position);
    // Keys and the wheel beep at once, the mouse when it lets go.
    if (!systemVolumeBar_->isSliderDown())
        QApplication::beep();
}

// Builds two columns: the list with the count and set chooser on the left, and the settings,
// instruments and statistics on the right.
QWidget* TMelodyList::buildPage() {
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);

    auto* left = new QVBoxLayout;
    grid_ = new QListView(page);
    grid_->setObjectName(QStringLiteral("MelodyGrid"));
    grid_->setAccessibleName(QStringLiteral("Мелодии набора"));
    grid_->setFixedWidth(300);
    grid_->setIconSize(QSize(14, 14)); // the mark of a failed compile keeps the row's height
    model_ = new Model(*this);
    grid_->setModel(model_);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setDragEnabled(true);
    grid_->setAcceptDrops(true);
    grid_->setDropIndicatorShown(true);
    grid_->setDragDropMode(QAbstractItemView::DragDrop);
    grid_->setDragDropOverwriteMode(true);
    grid_->setDefaultDropAction(Qt::CopyAction);
    grid_->setStyleSheet(QStringLiteral("QListView::item:selected { background: #E7E9EA; "
                                        "color: black; }"));
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport gets the mouse presses used to toggle sections, and the view gets the key
    // presses used for Ctrl+Delete.
    grid_->viewport()->installEventFilter(this);
    grid_->installEventFilter(this);
    connect(grid_, &QWidget::customContextMenuRequested, this, &TMelodyList::contextMenu);
    // Selection changes made while `building_` is set, such as those from `refreshView`, do not
    // load or store records.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&) {
                if (!building_)
                    loadCurrentRow();
            });
    left->addWidget(grid_, 1);
    auto* box = new QGroupBox(page);
    auto* boxLayout = new QVBoxLayout(box);
    countLabel_ = new QLabel(box);
    boxLayout->addWidget(countLabel_);
    auto* chooserRow = new QHBoxLayout;
    auto* chooserLabel = new QLabel(QStringLiteral("Набор мелодий: "), box);
    setChooser_ = new QComboBox(box);
    setChooser_->setAccessibleName(QStringLiteral("Набор мелодий: "));
    chooserLabel->setBuddy(setChooser_);
    chooserRow->addWidget(chooserLabel);
    chooserRow->addWidget(setChooser_, 1);
    boxLayout->addLayout(chooserRow);
    // `activated` fires only for user choices, so setting the index in code never switches sets.
    connect(setChooser_, &QComboBox::activated, this, &TMelodyList::ChooseSet);
    left->addWidget(box);
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    qualityBox_ = new QGroupBox(page);
    auto* qualityRow = new QHBoxLayout(qualityBox_);
    qualityRow->addWidget(new QLabel(QStringLiteral("Качество:"), qualityBox_));
    quality_ = new QComboBox(qualityBox_);
    quality_->setAccessibleName(QStringLiteral("Качество:"));
    // A preset's number is its index in this list; `loadSet` clamps stored values to
    // `kQualityManual`.
    for (std::string_view caption : kQualityPresetCaptions)
        quality_->addItem(QString::fromUtf8(caption.data(), qsizetype(caption.size())));
    connect(quality_, &QComboBox::activated, this, &TMelodyList::ChooseQuality);
    qualityRow->addWidget(quality_);
    auto* romButton = new QPushButton(QStringLiteral("ПЗУ..."), qualityBox_);
    romButton->setToolTip(
        QStringLiteral("Выбор ПЗУ для оценки свободного места для мелодий набора"));
    romButton->setAccessibleName(romButton->toolTip());
    connect(romButton, &QPushButton::clicked, this, &TMelodyList::ChooseRom);
    qualityRow->addWidget(romButton);
    romField_ = new QLineEdit(qualityBox_);
    romField_->setReadOnly(true);
    romField_->setAccessibleName(QStringLiteral("ПЗУ для оценки свободного места"));
    qualityRow->addWidget(romField_, 1);
    right->addWidget(qualityBox_);

    melodyBox_ = new QGroupBox(page);
    auto* melodyLayout = new QVBoxLayout(melodyBox_);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Название мелодии:"), melodyBox_));
    nameField_ = new QLineEdit(melodyBox_);
    nameField_->setAccessibleName(QStringLiteral("Название мелодии:"));
    nameField_->setMaxLength(100);
    // Enter renames the current row directly in the library, without taking `busy_`. The view is
    // rebuilt on that position even after an error, so the shown name comes from the library.
    connect(nameField_, &QLineEdit::returnPressed, this, [this] {
        const std::optional<MelodyRow> row = currentRow();
        if (!row)
            return;
        const LibraryResult r = library_->Rename(row->set, row->position, nameField_->text());
        if (!r.ok())
            ui_->ShowError(r.error, QStringLiteral(" Ошибка"));
        refreshView(row->position);
    });
    nameRow->addWidget(nameField_, 1);
    melodyLayout->addLayout(nameRow);
    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(new QLabel(QStringLiteral("Громкость мелодии:"), melodyBox_));
    volumeBar_ = new QSlider(Qt::Horizontal, melodyBox_);
    // The range 0–255 matches the 8-bit `masterVolume`.
    volumeBar_->setRange(0, 255);
    volumeBar_->setPageStep(10);
    volumeBar_->setTickInterval(26);
    volumeBar_->setTickPosition(QSlider::TicksBelow);
    volumeBar_->setAccessibleName(QStringLiteral("Громкость мелодии:"));
    volumeLabel_ = new QLabel(melodyBox_);
    volumeLabel_->setMinimumWidth(30);
    // The value reaches `compiler_` even while building, but only user changes mark the statistics
    // stale.
    connect(volumeBar_, &QSlider::valueChanged, this, [this](int value) {
        volumeLabel_->setNum(value);
        compiler_->melody.masterVolume = static_cast<std::uint8_t>(value);
        if (!building_)
            OptionsChanged();
    });
    autoVolume_ = new QCheckBox(QStringLiteral(" - Авто"), melodyBox_);
    // `clicked` fires only for user clicks, so `setChecked` in code never calls `SetAutoVolume`.
    connect(autoVolume_, &QCheckBox::clicked, this, &TMelodyList::SetAutoVolume);
    volumeRow->addWidget(volumeBar_, 1);
    volumeRow->addWidget(volumeLabel_);
    volumeRow->addWidget(autoVolume_);
    melodyLayout->addLayout(volumeRow);
    right->addWidget(melodyBox_);
    // The channels and instruments of a MIDI melody.
    instruments_ = new TInstrumentList(*compiler_, page);
    right->addWidget(instruments_);
    connect(instruments_, &TInstrumentList::optionsChanged, this, &TMelodyList::OptionsChanged);
    // One sound at a time: the panel's playing stops the list's, and the other way round.
    connect(instruments_, &TInstrumentList::playbackStarted, this, &TMelodyList::StopPlaying);
    // New statistics from the panel are stored, shown and used to restart the timers if anything
    // is still stale.
    connect(instruments_, &TInstrumentList::statisticsChanged, this, [this] {
        storeRecords();
        showVolume();
        refreshPanes();
        startTimers();
    });
    // While a channel plays solo, no background compile starts; turning solo off restarts the
    // timers.
    connect(instruments_, &TInstrumentList::soloChanged, this, [this](bool on) {
        showVolume();
        on ? stopTimers() : startTimers();
    });

    right->addWidget(new QLabel(QStringLiteral("Статистика по мелодии:"), page));
    melodyPane_ = new QPlainTextEdit(page);
    melodyPane_->setReadOnly(true);
    melodyPane_->setAccessibleName(QStringLiteral("Статистика по мелодии:"));
    right->addWidget(melodyPane_, 1);
    right->addWidget(new QLabel(QStringLiteral("Статистика по набору мелодий:"), page));
    setPane_ = new QPlainTextEdit(page);
    setPane_->setReadOnly(true);
    setPane_->setAccessibleName(QStringLiteral("Статистика по набору мелодий:"));
    right->addWidget(setPane_, 1);
    statusLabel_ = new QLabel(page);
    statusLabel_->setWordWrap(true);
    right->addWidget(statusLabel_);
    columns->addLayout(right, 1);
    return page;
}

// Set 0 is the set `RestoreMelody` restores from. Leaving it out keeps these names in the same
// order as the target lists that `RestoreMelody` and `AssignToProject` build from `sets_`, so a
// dialog index maps straight into them.
QStringList TMelodyList::setNames(bool withTrash) const {
    QStringList names;
    for (const SetHeader& header : sets_)
        if (withTrash || header.set != 0)
            names << header.name;
    return names;
}

// Reloads `sets_` from the library. An unknown `selectSet` selects the first entry, and an empty
// library leaves no entry selected (-1).
void TMelodyList::fillSetChooser(int selectSet) {
    sets_ = library_->Sets();
    const QSignalBlocker block(setChooser_);
    setChooser_->clear();
    int index = 0;
    for (std::size_t i = 0; i < sets_.size(); ++i) {
        setChooser_->addItem(sets_[i].name);
        if (sets_[i].set == selectSet)
            index = int(i);
    }
    setChooser_->setCurrentIndex(sets_.empty() ? -1 : index);
}

// Keeps the given position, or the current one, selected across the rebuild. `building_` is saved
// and restored rather than cleared, so a call made inside a building section stays silent. If the
// kept position is gone, no row is made current.
void TMelodyList::refreshView(const QString& position) {
    const QString keep = position.isEmpty() ? CurrentPosition() : position;
    const bool wasBuilding = building_;
    building_ = true;
    view_ = library_->View(compiler_->set);
    model_->Reset();
    int row = -1;
    for (std::size_t i = 0; i < view_.size(); ++i)
        if (view_[i].position == keep)
            row = int(i);
    if (row >= 0)
        grid_->setCurrentIndex(model_->index(row));
    building_ = wasBuilding;
    updateCommandState();
}

QString TMelodyList::CurrentPosition() const {
    const std::optional<MelodyRow> row = currentRow();
    return row ? row->position : QString();
}

// Returns a copy of the current row, or nothing before the grid exists or when no valid row is
// current.
std::optional<MelodyRow> TMelodyList::currentRow() const {
    const QModelIndex index = grid_ ? grid_->currentIndex() : QModelIndex();
    if (!index.isValid() || index.row() >= int(view_.size()))
        return std::nullopt;
    return view_[std::size_t(index.row())];
}

void TMelodyList::updateCount() {
    countLabel_->setText(QStringLiteral("Мелодий в наборе: ") +
                         QString::number(library_->MelodyCount(compiler_->set)));
}

// Enables the commands for the current row. Delete and restore need a melody or pattern, restore
// also needs set 0, and deleting a set is refused for set 0. Assigning needs a project hook, and
// Stop needs a sound that is playing.
void TMelodyList::updateCommandState() {
    const std::optional<MelodyRow> row = currentRow();
    const bool melody = row && isMelodyOrPattern(*row);
    if (QAction* a = Command(QStringLiteral("Удалить текущую мелодию из набора")))
        a->setEnabled(melody);
    if (QAction* a = Command(QStringLiteral("Сохранить мелодию")))
        a->setEnabled(melody && compilable(*row));
    if (QAction* a = Command(QStringLiteral("Восстановить из корзины")))
        a->setEnabled(melody && compiler_->set == 0);
    if (QAction* a = Command(QStringLiteral("Компилировать мелодию")))
        a->setEnabled(row && compilable(*row));
    if (QAction* a = Command(QStringLiteral("Удалить текущий набор мелодий")))
        a->setEnabled(compiler_->set != 0);
    if (QAction* a = Command(QStringLiteral("Присвоить набор мелодий проекту")))
        a->setEnabled(bool(project_.project));
    // Rows with a sound to play; a wave or module whose file has gone says so when played.
    const bool playable = row && (isMelodyOrPattern(*row) || row->melodyType == kSourceAy ||
                                  row->melodyType == kSourceWave);
    if (QAction* a = Command(QStringLiteral("Играть оригинальную мелодию")))
        a->setEnabled(playable);
    if (QAction* a = Command(QStringLiteral("Играть компилированную мелодию")))
        a->setEnabled(playable);
    if (QAction* a = Command(QStringLiteral("Остановить мелодию")))
        a->setEnabled(player_ && player_->playing());
}

// Ignores rows out of range. It loads explicitly because the selection signal is silent while
// building, or when the row is already current.
void TMelodyList::SelectRow(int viewRow) {
    if (viewRow < 0 || viewRow >= int(view_.size()))
        return;
    grid_->setCurrentIndex(model_->index(viewRow));
    loadCurrentRow();
}

void TMelodyList::SelectPosition(const QString& position) {
    for (std::size_t i = 0; i < view_.size(); ++i)
        if (view_[i].position == position) {
            SelectRow(int(i));
            return;
        }
}

// Loads the current row into the editors. Without a row, the panels hide. A row whose position is
// already loaded is skipped unless `force` is set. Switching to another position first stores the
// previous record.
void TMelodyList::loadCurrentRow(bool force) {
    const std::optional<MelodyRow> row = currentRow();
    updateCommandState();
    if (!row) {
        melodyBox_->setVisible(false);
        instruments_->setVisible(false);
        refreshPanes();
        return;
    }
    if (!force && row->position == compiler_->position && !compiler_->position.isEmpty())
        return;
    if (!compiler_->position.isEmpty() && compiler_->position != row->position)
        storeRecords();
    building_ = true;
    compiler_->position = row->position;
    MelodySettings record;
    QString error;
    // A record that fails to load leaves defaults and a trace, and counts as not stored.
    const bool fresh = !library_->LoadMelodyRecord(row->set, row->position, record, &error);
    if (fresh)
        addTrace(QStringLiteral("Настройки мелодии ") + row->position +
                 QStringLiteral(" повреждены: ") + error);
    const std::optional<contacts::Record> full = library_->ReadRecord(row->key);
    // Stored settings need saved TclData and a successful load. A MIDI melody without them starts
    // with automatic volume on.
    const bool stored =
        full && !full->value(QStringLiteral("TclData")).toByteArray().isEmpty() && !fresh;
    if (!stored && row->melodyType == kSourceMidi)
        record.autoVolume = true; // a fresh record of a MIDI melody
    compiler_->melody = record;
    nameField_->setText(row->name);
    const bool midi = row->melodyType == kSourceMidi;
    melodyBox_->setVisible(row->type < kRowSignal);
    qualityBox_->setVisible(midi);
    volumeBar_->setVisible(midi);
    volumeLabel_->setVisible(midi);
    autoVolume_->setVisible(midi);
    // A stored volume of 0 shows as 150. The slider's handler writes 150 into `compiler_`, so 0 is
    // put back on the next line. For a stored 0, the slider and label show 150 while the record
    // keeps 0.
    volumeBar_->setValue(record.masterVolume ? record.masterVolume : 150);
    volumeLabel_->setNum(volumeBar_->value());
    compiler_->melody.masterVolume = record.masterVolume;
    autoVolume_->setChecked(record.autoVolume);
    volumeBar_->setEnabled(!record.autoVolume);
    volumeLabel_->setEnabled(!record.autoVolume);
    // The second argument tells the panel the record is fresh.
    instruments_->ReadVars(*row, !stored);
    building_ = false;
    if (ini_)
        writeMelodyPosition(*ini_, row->position);
    refreshPanes();
    startTimers();
}

// Works on a copy of the set record with the figures marked stale. If a stored record loads, it
// replaces the copy; if none exists, the settings in force stay and the statistics are recomputed.
void TMelodyList::loadSet() {
    // A set without a stored record keeps the settings in force; its figures are computed anew.
    SetSettings record = compiler_->setRecord;
    record.statisticsValid = false;
    QString error;
    if (!library_->LoadSetRecord(compiler_->set, record, &error))
        addTrace(QStringLiteral("Настройки набора повреждены: ") + error);
    compiler_->setRecord = record;
    const QSignalBlocker block(quality_);
    // Signals are blocked so the programmatic index change cannot reach the quality handler.
    quality_->setCurrentIndex(std::min<int>(record.preset, kQualityManual));
}

// Clears the ROM figures first, so the panes show none unless the stored ROM path still names a
// file. A path that no longer exists is cleared and the set record is stored without it.
void TMelodyList::checkRom() {
    SetSettings& record = compiler_->setRecord;
    rom_ = RomFigure{};
    if (!record.romPath.empty()) {
        const QString path = QString::fromStdString(record.romPath);
        if (QFileInfo(path).isFile()) {
            rom_ = SummarizeRomFile(path);
        } else {
            record.romPath.clear();
            library_->StoreSetRecord(compiler_->set, record);
        }
    }
    romField_->setText(QString::fromStdString(record.romPath));
}

// Can run before or during teardown, hence the null checks. The melody record is stored only if
// its position still exists in the set as a melody or pattern, since a delete or move may have
// removed it. The set record is always stored.
void TMelodyList::storeRecords() {
    if (!library_ || !compiler_)
        return;
    if (!compiler_->position.isEmpty()) {
        const std::optional<MelodyRow> row = library_->Row(compiler_->set, compiler_->position);
        if (row && isMelodyOrPattern(*row))
            library_->StoreMelodyRecord(compiler_->set, compiler_->position, compiler_->melody);
    }
    library_->StoreSetRecord(compiler_->set, compiler_->setRecord);
}

// Melody statistics appear only for compilable rows below `kRowSignal`. The set pane always shows,
// with zero ROM figures when no ROM is chosen.
void TMelodyList::refreshPanes() {
    const std::optional<MelodyRow> row = currentRow();
    QStringList melody;
    if (row && row->type < kRowSignal && compilable(*row))
        melody = MelodyStatisticsPane(compiler_->melody, row->melodyType == kSourceMidi);
    melodyPane_->setPlainText(melody.join(QLatin1Char('\n')));
    setPane_->setPlainText(SetStatisticsPane(compiler_->setRecord, rom_.capacity, rom_.byteSum)
                               .join(QLatin1Char('\n')));
}

// Each timer runs only while its statistics are stale. Calling `start` again restarts the
// countdown.
void TMelodyList::startTimers() {
    const std::optional<MelodyRow> row = currentRow();
    if (row && compilable(*row) && !compiler_->melody.statisticsValid)
        melodyTimer_.start();
    if (!compiler_->setRecord.statisticsValid)
        setTimer_.start();
}

void TMelodyList::stopTimers() {
    melodyTimer_.stop();
    setTimer_.stop();
}

// Statistics are checked again because they may have become valid since the timer started, for
// example through a compile done for playing.
void TMelodyList::melodyTimerFired() {
    melodyTimer_.stop();
    // The compile measures the automatic volume on its own result.
    if (!compiler_->melody.statisticsValid)
        melodyThread_->Resume();
}

void TMelodyList::setTimerFired() {
    setTimer_.stop();
    setThread_->Resume();
}

bool TMelodyList::Compiling() const {
    return busy_.IsSet() || setThread_->Working() || melodyThread_->Working();
}

// Failures are keyed by set and position; an empty position stands for the set compile.
QString TMelodyList::CompileFailure(int set, const QString& position) const {
    const auto found = failures_.find({set, position});
    return found == failures_.end() ? QString() : found->second;
}

// Code 0 clears the entry. A failed start gets a fixed message, and any other code its number:
// melody code 2 gives "Ошибка 2 при компиляции мелодии". Every row is repainted because the model
// reads `failures_` for each one.
void TMelodyList::compileFinished(int set, const QString& position, int code) {
    const std::pair<int, QString> key{set, position};
    if (code == 0) {
        failures_.erase(key);
    } else {
        const QString what = position.isEmpty() ? QStringLiteral(" при компиляции набора мелодий")
                                                : QStringLiteral(" при компиляции мелодии");
        failures_[key] = code == kCompileNotStarted
                             ? (position.isEmpty()
                                    ? QStringLiteral("Ошибка создания процесса компиляции набора "
                                                     "мелодий")
                                    : QStringLiteral("Ошибка создания процесса компиляции мелодии"))
                             : QStringLiteral("Ошибка ") + QString::number(code) + what;
        // A process that did not start is already in the trace.
        if (code != kCompileNotStarted)
            addTrace(failures_[key]);
    }
    if (!view_.empty())
        emit model_->dataChanged(model_->index(0), model_->index(int(view_.size()) - 1));
}

// The trace keeps every message, the status label shows the latest, and `traced` passes it on.
void TMelodyList::addTrace(const QString& text) {
    trace_ << text;
    statusLabel_->setText(text);
    emit traced(text);
}

// Waits for the compile lock while handling non-input events. If the lock cannot be had, the
// status says so and the caller must abort its change.
bool TMelodyList::takeBusy() {
    if (busy_.Take(pumpMessages))
        return true;
    statusLabel_->setText(QStringLiteral("Набор мелодий занят компиляцией, повторите позже"));
    return false;
}

void TMelodyList::releaseBusy() {
    busy_.Release();
}

// Runs one library change under the lock, with the records stored before it. On success,
// `position` is cleared so the forced reload below does not store the old melody record under a
// position the change may have moved. The view then follows the position the change reports.
bool TMelodyList::changeLibrary(const std::function<LibraryResult()>& change) {
    if (!takeBusy())
        return false;
    storeRecords();
    const LibraryResult r = change();
    releaseBusy();
    if (!r.ok()) {
        ui_->ShowError(r.error, QStringLiteral(" Ошибка"));
        return false;
    }
    compiler_->position.clear();
    refreshView(r.position);
    updateCount();
    loadCurrentRow(true);
    return true;
}

// Handles the tab's custom events. A cursor message with parameter 5 shows a busy cursor and
// disables the grid. Any other parameter removes one busy cursor and enables the grid.
bool TMelodyList::event(QEvent* event) {
    if (event->type() == MelodyMessage::TypeOf(kMsgMelodyCursor)) {
        const int cursor = static_cast<MelodyMessage*>(event)->Param();
        if (cursor == 5) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            grid_->setEnabled(false);
        } else {
            if (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
            grid_->setEnabled(true);
        }
        return true;
    }
    // The player's end-of-sound event only updates the status and the Stop command.
    if (event->type() == player::WaveOutEngine::kEndEvent) {
        statusLabel_->setText(QStringLiteral("Мелодия доиграна"));
        updateCommandState();
        return true;
    }
    if (event->type() == MelodyMessage::TypeOf(kMsgMelodyStatistics)) {
        // The melody thread may have measured a new automatic volume.
        showVolume();
        refreshPanes();
        startTimers();
        return true;
    }
    return TMyTabControl::event(event);
}

// A left click within 16 px of a section header's left edge, where the arrow is drawn, toggles the
// section and is swallowed so the selection stays. Ctrl+Delete, with no other modifier, deletes
// the current melody.
bool TMelodyList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = grid_->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid() &&
            view_[std::size_t(index.row())].type == kRowSection &&
            mouse->position().x() - grid_->visualRect(index).left() <= 16) {
            ToggleSection(index.row());
            return true;
        }
    }
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            DeleteMelody();
            return true;
        }
    }
    return TMyTabControl::eventFilter(watched, event);
}

// A right click first selects the row under the pointer, so the menu's commands act on it; a click
// on empty space keeps the current row. `popup_` points at the menu only while it is open.
void TMelodyList::contextMenu(const QPoint& at) {
    if (view_.empty())
        return;
    const QModelIndex index = grid_->indexAt(at);
    if (index.isValid())
        SelectRow(index.row());
    const std::optional<MelodyRow> row = currentRow();
    const bool melody = row && isMelodyOrPattern(*row);
    QMenu popup(grid_);
    popup.addAction(QStringLiteral("Добавить мелодию"), this, [this] { AddMelody(); });
    popup.addAction(QStringLiteral("Сохранить мелодию"), this, [this] { SaveMelody(); })
        ->setEnabled(melody && compilable(*row));
    QAction* remove =
        popup.addAction(QStringLiteral("Удалить мелодию"), this, [this] { DeleteMelody(); });
    remove->setToolTip(QStringLiteral(" Удалить эту мелодию из списка (помещается в Корзину)"));
    remove->setEnabled(melody);
    if (melody && compiler_->set == 0)
        popup.addAction(QStringLiteral("Восстановить из корзины"), this,
                        [this] { RestoreMelody(); });
    if (melody)
        popup.addAction(QStringLiteral("Компилировать мелодию"), this,
                        [this] { CompileMelodyCommand(); });
    popup.addAction(QStringLiteral("Компилировать набор"), this, [this] { CompileSetCommand(); });
    popup_ = &popup;
    popup.exec(grid_->viewport()->mapToGlobal(at));
    popup_ = nullptr;
}

// The timers stop before the switch so no compile starts partway through. The old set's records
// are stored before `set` changes. `position` is cleared so loading the new row stores nothing
// under the new set. The chooser index is set silently for calls from `NewSet` and `DeleteSet`.
void TMelodyList::ChooseSet(int chooserIndex) {
    if (chooserIndex < 0 || chooserIndex >= int(sets_.size()))
        return;
    stopTimers();
    if (!takeBusy())
        return;
    storeRecords();
    compiler_->set = sets_[std::size_t(chooserIndex)].set;
    compiler_->position.clear();
    if (ini_)
        writeMelodySet(*ini_, compiler_->set);
    {
        const QSignalBlocker block(setChooser_);
        setChooser_->setCurrentIndex(chooserIndex);
    }
    refreshView();
    updateCount();
    loadSet();
    checkRom();
    releaseBusy();
    // Past the headers to the first melody.
    int row = 0;
    for (std::size_t i = 0; i < view_.size(); ++i)
        if (view_[i].type != kRowSection && view_[i].type != kRowAutoChoice) {
            row = int(i);
            break;
        }
    SelectRow(row);
}

// The header's position names the section to open or close. The same header stays selected after
// the rebuild.
void TMelodyList::ToggleSection(int viewRow) {
    if (viewRow < 0 || viewRow >= int(view_.size()))
        return;
    const MelodyRow header = view_[std::size_t(viewRow)];
    const LibraryResult r = library_->ToggleSection(header.set, header.position);
    if (!r.ok()) {
        ui_->ShowError(r.error, QStringLiteral(" Ошибка"));
        return;
    }
    refreshView(header.position);
    SelectPosition(header.position);
}

// The chosen file is remembered even if the next dialog is cancelled. Patterns are offered only
// outside set 0. They are preselected when the current position's number exceeds 99.
void TMelodyList::AddMelody() {
    const MelodyTabSettings settings = ini_ ? readMelodyTabSettings(*ini_) : MelodyTabSettings{};
    const std::optional<QString> path = ui_->ChooseMelodyFile(
        settings.lastMelodyFolder.isEmpty() ? workDir_ : settings.lastMelodyFolder,
        settings.lastMelody);
    if (!path)
        return;
    if (ini_)
        writeLastMelody(*ini_, QFileInfo(*path).absolutePath(), *path);
    const QString current = CurrentPosition();
    const std::optional<AddMelodyChoice> choice =
        ui_->AskAddMelody(*path, compiler_->set != 0, PositionNumber(current) > 99);
    if (!choice)
        return;
    // The file is checked after both dialogs, just before the library is touched.
    if (!QFileInfo(*path).isFile()) {
        ui_->ShowError(QStringLiteral("Не найден файл ") + *path, QStringLiteral(" Ошибка"));
        return;
    }
    QString warning;
    // The warning is captured inside the change and shown only when the melody was added.
    const bool added = changeLibrary([&] {
        LibraryResult r =
            library_->AddMelody(compiler_->set, current, choice->section + 1, *path, choice->name);
        warning = r.warning;
        return r;
    });
    if (added)
        OptionsChanged();
    if (added && !warning.isEmpty()) {
        addTrace(warning);
        ui_->ShowError(warning, QStringLiteral(" Внимание"));
    }
}

// Writes the stored source to disk. The extension comes from the stored file name, or from the
// source type. The filter is set only for the four known extensions. A MIDI melody named "Song"
// with no file name proposes "Song.mid", and its settings also go to "Song.mid.bcl".
void TMelodyList::SaveMelody() {
    const std::optional<MelodyRow> row = currentRow();
    if (!row || !compilable(*row))
        return;
    const std::optional<contacts::Record> full = library_->ReadRecord(row->key);
    if (!full)
        return;
    QString extension = QFileInfo(row->fileName).suffix().toLower();
    if (extension.isEmpty())
        extension = row->melodyType == kSourceMidi ? QStringLiteral("mid") : QStringLiteral("pt3");
    QString filter;
    if (extension == QLatin1String("mid"))
        filter = QStringLiteral("Файлы MIDI (*.mid)");
    else if (extension == QLatin1String("kar"))
        filter = QStringLiteral("Файлы караоке (*.kar)");
    else if (extension == QLatin1String("pt3"))
        filter = QStringLiteral("Файлы AY (*.pt3)");
    else if (extension == QLatin1String("fxm"))
        filter = QStringLiteral("Файлы AY (*.fxm)");
    QString proposed = row->fileName.trimmed().isEmpty() ? row->name : row->fileName;
    if (QFileInfo(proposed).suffix().isEmpty())
        proposed += QLatin1Char('.') + extension;
    const MelodyTabSettings settings = ini_ ? readMelodyTabSettings(*ini_) : MelodyTabSettings{};
    const std::optional<QString> path =
        ui_->ChooseSaveFile(settings.lastMelodyFolder, proposed, filter);
    if (!path)
        return;
    if (ini_)
        writeLastMelody(*ini_, QFileInfo(*path).absolutePath(), *path);
    // Reports its own failure, so a failed .bcl write shows an error but the saved melody stays.
    const auto write = [this](const QString& target, const QByteArray& bytes) {
        QFile file(target);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(bytes) == bytes.size() && file.flush())
            return true;
        ui_->ShowError(QStringLiteral("Не удается записать файл ") + target,
                       QStringLiteral(" Ошибка"));
        return false;
    };
    if (!write(*path, full->value(QStringLiteral("Data")).toByteArray()))
        return;
    if (row->melodyType == kSourceMidi) {
        const std::vector<std::uint8_t> bytes = MelodySettingsBytes(compiler_->melody);
        write(*path + QStringLiteral(".bcl"),
              QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
}

// After confirmation, the melody is deleted under the lock. On success the set's statistics become
// stale and are stored at once. The set timer stops; the forced reload in `changeLibrary` starts
// it again.
void TMelodyList::DeleteMelody() {
    const std::optional<MelodyRow> row = currentRow();
    if (!row || !isMelodyOrPattern(*row))
        return;
    if (!ui_->Confirm(QStringLiteral("Удалить ") + row->name + QStringLiteral("?"),
                      QStringLiteral("Удаление")))
        return;
    changeLibrary([&] {
        const LibraryResult r = library_->DeleteMelody(row->set, row->position);
        if (r.ok()) {
            setTimer_.stop();
            compiler_->setRecord.statisticsValid = false;
            library_->StoreSetRecord(compiler_->set, compiler_->setRecord);
        }
        return r;
    });
}

// Only a melody or pattern in set 0 can be restored. The targets are built in the same order as
// `setNames(false)`, so the dialog's index selects from them directly. The target set's statistics
// are marked stale before the melody arrives.
void TMelodyList::RestoreMelody() {
    const std::optional<MelodyRow> row = currentRow();
    if (compiler_->set != 0 || !row || !isMelodyOrPattern(*row))
        return;
    std::vector<SetHeader> targets;
    for (const SetHeader& header : sets_)
        if (header.set != 0)
            targets.push_back(header);
    if (targets.empty())
        return;
    const std::optional<int> choice = ui_->AskRestoreTarget(setNames(false));
    if (!choice || *choice < 0 || *choice >= int(targets.size()))
        return;
    const int target = targets[std::size_t(*choice)].set;
    changeLibrary([&] {
        SetSettings targetRecord = NewSetSettings();
        library_->LoadSetRecord(target, targetRecord);
        targetRecord.statisticsValid = false;
        library_->StoreSetRecord(target, targetRecord);
        return library_->RestoreMelody(row->position, target);
    });
}

// Returns false for a row out of range, a row that accepts no drop, or a drop onto the dragged row
// itself. A completed move marks the statistics stale.
bool TMelodyList::DropOn(const QString& dragged, int targetViewRow) {
    if (targetViewRow < 0 || targetViewRow >= int(view_.size()))
        return false;
    const MelodyRow target = view_[std::size_t(targetViewRow)];
    if (!MelodyLibrary::AcceptsDrop(target) || dragged == target.position)
        return false;
    if (!changeLibrary(
            [&] { return library_->MoveMelody(compiler_->set, dragged, target.position); }))
        return false;
    OptionsChanged();
    return true;
}

// Template sets come from the template table, in the order the dialog lists them. The template
// library is passed along so the chosen basis can be read from it. A blank name is refused before
// the lock is taken. The new set is selected in the chooser, its position saved, and `ChooseSet`
// switches to it.
void TMelodyList::NewSet() {
    MelodyLibrary templates(*db_, contacts::Table::Template);
    const std::vector<SetHeader> templateSets = templates.Sets();
    QStringList names;
    for (const SetHeader& header : templateSets)
        names << header.name;
    const std::optional<NewSetChoice> choice = ui_->AskNewSet(names);
    if (!choice)
        return;
    if (choice->name.trimmed().isEmpty()) {
        ui_->ShowError(QStringLiteral(" Не введено имя набора мелодий!"),
                       QStringLiteral(" Ошибка"));
        return;
    }
    if (!takeBusy())
        return;
    storeRecords();
    const LibraryResult r = library_->NewSet(choice->name, choice->basis, &templates);
    releaseBusy();
    if (!r.ok()) {
        ui_->ShowError(r.error, QStringLiteral(" Ошибка"));
        return;
    }
    compiler_->position.clear();
    fillSetChooser(r.set);
    if (ini_)
        writeMelodyPosition(*ini_, r.position);
    ChooseSet(setChooser_->currentIndex());
}

// Set 0 cannot be deleted. After deletion, the set the library reports is selected and the saved
// position is reset to "001".
void TMelodyList::DeleteSet() {
    if (compiler_->set == 0)
        return;
    QString name;
    for (const SetHeader& header : sets_)
        if (header.set == compiler_->set)
            name = header.name;
    if (!ui_->Confirm(QStringLiteral("Удалить набор ") + name + QStringLiteral("?"),
                      QStringLiteral("Удаление")))
        return;
    stopTimers();
    if (!takeBusy())
        return;
    const LibraryResult r = library_->DeleteSet(compiler_->set);
    releaseBusy();
    if (!r.ok()) {
        ui_->ShowError(r.error, QStringLiteral(" Ошибка"));
        return;
    }
    compiler_->position.clear();
    fillSetChooser(r.set);
    if (ini_)
        writeMelodyPosition(*ini_, QStringLiteral("001"));
    ChooseSet(setChooser_->currentIndex());
}

// Needs a project from the hook and the archiver. The set whose name matches the project's stored
// set is preselected, otherwise the first one.
void TMelodyList::AssignToProject() {
    TMyMemIniFile* project = project_.project ? project_.project() : nullptr;
    if (!project) {
        ui_->ShowError(QStringLiteral("Нет открытого проекта: откройте или создайте проект"),
                       QStringLiteral(" Ошибка"));
        return;
    }
    if (FindArchiver(workDir_).isEmpty()) {
        ui_->ShowError(QStringLiteral("Не найден архиватор 7za.exe в каталоге ZEL"),
                       QStringLiteral(" Ошибка"));
        return;
    }
    std::vector<SetHeader> choices;
    int preselected = 0;
    const QString current =
        project->ReadString(QStringLiteral("MelodySet"), QStringLiteral("MelodySet"), QString());
    for (const SetHeader& header : sets_)
        if (header.set != 0) {
            if (header.name == current)
                preselected = int(choices.size());
            choices.push_back(header);
        }
    if (choices.empty())
        return;
    const std::optional<int> choice = ui_->AskProjectSet(setNames(false), preselected);
    if (!choice || *choice < 0 || *choice >= int(choices.size()))
        return;
    // The assignment runs synchronously with a busy cursor and the tab disabled. The set record is
    // then reloaded, and the statistics refreshed, from the library.
    stopTimers();
    storeRecords();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ScrollBox()->setEnabled(false);
    const QString error = compiler_->AssignToProject(*project, choices[std::size_t(*choice)].set,
                                                     choices[std::size_t(*choice)].name);
    ScrollBox()->setEnabled(true);
    QApplication::restoreOverrideCursor();
    loadSet();
    showVolume();
    refreshPanes();
    if (!error.isEmpty()) {
        ui_->ShowError(error, QStringLiteral(" Ошибка"));
        return;
    }
    statusLabel_->setText(QStringLiteral("Набор мелодий \"") + choices[std::size_t(*choice)].name +
                          QStringLiteral("\" присвоен проекту: ") +
                          project->ReadString(QStringLiteral("MelodySet"),
                                              QStringLiteral("MelodySetSize"), QString()) +
                          QStringLiteral(" байт"));
    if (project_.changed)
        project_.changed();
}

// Stops the melody timer and marks the melody stale, so its pane empties until the thread
// finishes; the thread is then woken.
void TMelodyList::CompileMelodyCommand() {
    const std::optional<MelodyRow> row = currentRow();
    if (!row || !compilable(*row))
        return;
    melodyTimer_.stop();
    compiler_->melody.statisticsValid = false;
    refreshPanes();
    // The compile measures the automatic volume on its own result.
    melodyThread_->Resume();
}

void TMelodyList::CompileSetCommand() {
    setTimer_.stop();
    compiler_->setRecord.statisticsValid = false;
    refreshPanes();
    setThread_->Resume();
}

// A preset other than manual needs the lock. It marks every MIDI melody and pattern in the set
// stale on disk, skipping records that fail to load. It then applies the preset to the set's
// `dropFlags`. The manual preset only stores its number.
void TMelodyList::ChooseQuality(int preset) {
    if (preset < 0 || preset > kQualityManual)
        return;
    if (preset != kQualityManual) {
        if (!takeBusy())
            return;
        storeRecords();
        for (const MelodyRow& row : library_->Rows(compiler_->set, {kRowMelody, kRowPattern})) {
            if (row.melodyType != kSourceMidi)
                continue;
            MelodySettings record;
            if (!library_->LoadMelodyRecord(row.set, row.position, record))
                continue;
            record.statisticsValid = false;
            library_->StoreMelodyRecord(row.set, row.position, record);
        }
        compiler_->melody.statisticsValid = false;
        releaseBusy();
        applyQualityPreset(preset, compiler_->setRecord.dropFlags);
    }
    compiler_->setRecord.preset = static_cast<std::uint8_t>(preset);
    if (preset == kQualityManual) {
        // The manual preset keeps the regions as they are: nothing is stale, nothing recompiles.
        library_->StoreSetRecord(compiler_->set, compiler_->setRecord);
        return;
    }
    OptionsChanged();
}

// A ROM whose summary has zero capacity is rejected: its path is cleared and the error shown.
// Otherwise the path is stored, cut to `kRomPathChars` characters. The set record is stored either
// way, and the folder is remembered for the next choice.
void TMelodyList::ChooseRom() {
    const QString folder =
        ini_ ? readLastFolder(*ini_, LastFolder::RomImage, workDir_ + QStringLiteral("RomData"))
             : workDir_ + QStringLiteral("RomData");
    const std::optional<QString> path =
        ui_->ChooseRomFile(folder, QString::fromStdString(compiler_->setRecord.romPath));
    if (!path)
        return;
    rom_ = SummarizeRomFile(*path);
    if (rom_.capacity == 0) {
        compiler_->setRecord.romPath.clear();
        romField_->clear();
        ui_->ShowError(QStringLiteral("Ошибка при подсчете свободного места для мелодий:\r") +
                           rom_.error,
                       QStringLiteral(" Ошибка"));
    } else {
        compiler_->setRecord.romPath = path->left(kRomPathChars).toStdString();
        romField_->setText(*path);
    }
    library_->StoreSetRecord(compiler_->set, compiler_->setRecord);
    refreshPanes();
    if (ini_)
        writeLastFolder(*ini_, LastFolder::RomImage, QFileInfo(*path).absolutePath());
}

// The checkbox is synced silently, and the manual slider is disabled while automatic volume is on.
// Turning it on by hand measures at once when valid statistics exist; otherwise the melody thread
// compiles and measures. The record is stored whenever a row is current.
void TMelodyList::SetAutoVolume(bool on) {
    compiler_->melody.autoVolume = on;
    {
        const QSignalBlocker block(autoVolume_);
        autoVolume_->setChecked(on);
    }
    volumeBar_->setEnabled(!on);
    volumeLabel_->setEnabled(!on);
    if (on && !building_) {
        // A compiled form of the present settings is measured now; otherwise the compile that
        // makes it measures it.
        if (compiler_->melody.statisticsValid)
            measureVolume();
        else
            melodyThread_->Resume();
    }
    if (!building_ && currentRow())
        library_->StoreMelodyRecord(compiler_->set, compiler_->position, compiler_->melody);
}

// Measures the stored compiled form. Without one it returns, and the first compile measures it
// instead. `measuring` is set only for the time of the measurement. The compiled bytes are
// rewritten and stored only if the volume could be patched into them; the record is always stored.
void TMelodyList::measureVolume() {
    const std::optional<MelodyRow> row = currentRow();
    QByteArray compiled;
    if (row)
        if (const auto full = library_->ReadRecord(row->key))
            compiled = full->value(QStringLiteral("CompiledData")).toByteArray();
    if (compiled.isEmpty())
        return; // nothing compiled yet: measured after the first compile
    QString error;
    compiler_->measuring = true;
    const std::optional<int> measured = MeasureMelodyVolume(compiled, &error);
    compiler_->measuring = false;
    if (!measured) {
        addTrace(error);
        return;
    }
    // The volume goes into the record and into the compiled form that plays.
    compiler_->melody.masterVolume = static_cast<std::uint8_t>(AutoVolumeSetting(*measured));
    if (SetCompiledMasterVolume(compiled, compiler_->melody.masterVolume))
        library_->StoreCompiled(row->set, row->position, compiled);
    library_->StoreMelodyRecord(row->set, row->position, compiler_->melody);
    showVolume();
}

// A volume of 0 shows as 150, as in `loadCurrentRow`. Blocking the slider keeps this display from
// marking the statistics stale.
void TMelodyList::showVolume() {
    const int value = compiler_->melody.masterVolume ? compiler_->melody.masterVolume : 150;
    const QSignalBlocker block(volumeBar_);
    volumeBar_->setValue(value);
    volumeLabel_->setNum(value);
}

// Created on first use. The default renderers are extended with a MIDI player from the settings
// when a settings file exists. End-of-sound events are sent to the tab.
player::PreviewPlayer& TMelodyList::Player() {
    if (!player_) {
        // The MIDI player on the device the settings name (the embedded synthesizer by
        // default); the sound goes to the system's default output.
        player::RendererTable renderers = player::defaultRenderers();
        if (ini_)
            player::addMidiPlayer(
                renderers, player::midiDeviceSettingsFrom(readMidiOutSetting(*ini_).toStdString()));
        player_ = std::make_unique<player::PreviewPlayer>(nullptr, std::move(renderers));
        player_->setEndReceiver(this);
    }
    return *player_;
}

// Stops the old player before replacing it; a null player is allowed and is created again on the
// next `Player()` call.
void TMelodyList::SetPlayer(std::unique_ptr<player::PreviewPlayer> player) {
    StopPlaying();
    player_ = std::move(player);
    if (player_)
        player_->setEndReceiver(this);
}

void TMelodyList::StopPlaying() {
    if (player_)
        player_->stop();
    updateCommandState();
}

// Returns an empty string on success, or the message shown to the user. For the compiled form of a
// compilable row, the melody is compiled synchronously when its statistics are stale or the needed
// compiled data is missing. The record is stored after that compile, even when it failed.
QString TMelodyList::Play(PlayForm form) {
    const std::optional<MelodyRow> row = currentRow();
    if (!row)
        return QStringLiteral("Не выбрана мелодия");
    StopPlaying();
    if (instruments_)
        instruments_->Stop();
    const bool compiledForm = PlaysCompiledMelody(*row, form);
    // The phone's form of a melody or pattern goes through its compile when its statistics
    // are stale: what plays is what the phone gets.
    if (form == PlayForm::Compiled && compilable(*row)) {
        melodyTimer_.stop();
        QByteArray compiled;
        if (const auto full = library_->ReadRecord(row->key))
            compiled = full->value(QStringLiteral("CompiledData")).toByteArray();
        if (!compiler_->melody.statisticsValid || (compiledForm && compiled.isEmpty())) {
            // Compile, then measure the automatic volume on that compile, then store.
            statusLabel_->setText(QStringLiteral("Компиляция мелодии..."));
            QApplication::setOverrideCursor(Qt::BusyCursor);
            const int code = compiler_->CompileMelody(false);
            QApplication::restoreOverrideCursor();
            library_->StoreMelodyRecord(compiler_->set, compiler_->position, compiler_->melody);
            showVolume();
            refreshPanes();
            if (code != 0) {
                const QString error =
                    code == kCompileBusy
                        ? QStringLiteral("Набор мелодий занят компиляцией, повторите позже")
                    : code == kCompileNotStarted
                        ? QStringLiteral("Ошибка создания процесса компиляции мелодии")
                        : QStringLiteral("Ошибка ") + QString::number(code) +
                              QStringLiteral(" при компиляции мелодии");
                ui_->ShowError(error, QStringLiteral(" Ошибка"));
                startTimers();
                return error;
            }
        }
    }
    // The record is read again here, so a compile done just above is the one that plays.
    QByteArray data;
    QByteArray compiled;
    if (const auto full = library_->ReadRecord(row->key)) {
        data = full->value(QStringLiteral("Data")).toByteArray();
        compiled = full->value(QStringLiteral("CompiledData")).toByteArray();
    }
    const PlaybackItem item = PreparePlayback(*row, data, compiled, form, workDir_);
    // A row that is not playable and has no error text returns quietly with a fixed message,
    // without an error box.
    if (!item.playable()) {
        if (item.error.isEmpty())
            return QStringLiteral("Эта строка не воспроизводится");
        QApplication::beep();
        ui_->ShowError(item.error, QStringLiteral(" Ошибка"));
        statusLabel_->setText(item.error);
        return item.error;
    }
    player::PreviewPlayer& player = Player();
    player.clear();
    const player::PreviewPlayer::Added added =
        item.path.isEmpty()
            ? player.addBytes(std::vector<std::uint8_t>(item.bytes.begin(), item.bytes.end()),
                              item.nominalName.toStdString())
            : player.addFile(item.path.toStdString());
    // A failed add leaves a negative index and its own reason; otherwise the reason comes from
    // `play`, where an empty string means the sound started.
    std::string reason = added.error;
    if (added.index >= 0)
        reason = player.play(added.index, item.fullQuality);
    if (!reason.empty()) {
        const QString error =
            QStringLiteral("Не удается воспроизвести мелодию: ") + QString::fromStdString(reason);
        ui_->ShowError(error, QStringLiteral(" Ошибка"));
        statusLabel_->setText(error);
        updateCommandState();
        return error;
    }
    statusLabel_->setText((form == PlayForm::Compiled ? QStringLiteral("Играет в форме телефона: ")
                                                      : QStringLiteral("Играет: ")) +
                          QString::fromStdString(player.title(added.index)));
    updateCommandState();
    return QString();
}

// Ignored while building. Otherwise both records become stale and are stored, the panes refresh,
// and the timers restart, so compiles run only after the quiet period.
void TMelodyList::OptionsChanged() {
    if (building_)
        return;
    stopTimers();
    compiler_->melody.statisticsValid = false;
    compiler_->setRecord.statisticsValid = false;
    storeRecords();
    refreshPanes();
    startTimers();
}

} // namespace telmira::melodies
