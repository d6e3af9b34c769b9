// The melody tab itself on the offscreen platform: what it shows on opening, the section toggle
// by a click on a header's mark, adding and deleting through its commands, dropping a melody on
// another row, a new set in the chooser, the quality list, and playing through the preview
// player on a memory device (as written, in the phone's form, its end, a missing sound device).
#include "gui/melodies/melodylisttab.h"

#include "frame/settings.h"
#include "gui/melodies/instrumentlist.h"
#include "gui/melodies/melodydialogs.h"
#include "melodies/autovolume.h"
#include "player/filetypes.h"
#include "player/memorydevice.h"
#include "player/previewplayer.h"
#include "player/systemvolume.h"

#include "tests/common/application.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

// Drawing text makes Qt load the system font configuration, whose library keeps its caches
// until the process ends; the leak checker is told so, for that library only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace telmira::melodies {
namespace {

// Answers the tab's questions the way a test wants them, and records them.
class ScriptedUi : public MelodyTabUi {
public:
    std::optional<QString> ChooseMelodyFile(const QString&, const QString&) override {
        return file;
    }
    std::optional<AddMelodyChoice> AskAddMelody(const QString&, bool allowPatterns,
                                                bool startOnPatterns) override {
        asked << QStringLiteral("add %1 %2").arg(allowPatterns).arg(startOnPatterns);
        return add;
    }
    bool Confirm(const QString& text, const QString& caption) override {
        asked << caption + ": " + text;
        return confirm;
    }
    void ShowError(const QString& text, const QString& caption) override {
        errors << caption + ": " + text;
    }
    std::optional<NewSetChoice> AskNewSet(const QStringList& templates) override {
        asked << QStringLiteral("new set, %1 templates").arg(templates.size());
        return newSet;
    }
    std::optional<int> AskRestoreTarget(const QStringList&) override { return 0; }
    std::optional<int> AskProjectSet(const QStringList&, int) override { return 0; }
    std::optional<QString> ChooseSaveFile(const QString&, const QString& proposed,
                                          const QString&) override {
        asked << "save " + proposed;
        return saveAs;
    }
    std::optional<QString> ChooseRomFile(const QString&, const QString&) override {
        return std::nullopt;
    }

    std::optional<QString> file;
    std::optional<AddMelodyChoice> add;
    std::optional<NewSetChoice> newSet;
    std::optional<QString> saveAs;
    bool confirm = true;
    QStringList asked;
    QStringList errors;
};

class MelodyTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication<QApplication>();
        workDir_ = QString::fromStdString(dir_.dir().string()) + "/";
        ini_ = TMyMemIniFile::fromBytes(QByteArray(), workDir_ + "zel.ini");
        contacts::DbError error;
        auto db = contacts::TDataModule1::Open(workDir_, error);
        ASSERT_TRUE(db);
        {
            MelodyLibrary library(*db);
            ASSERT_TRUE(library.EnsureTrash().ok());
            ASSERT_EQ(library.NewSet(QStringLiteral("Первый"), 0, nullptr).set, 1);
            for (const char* name : {"c.mid", "b.mid", "a.mid"})
                ASSERT_TRUE(library.AddMelody(1, "", kRowMelody, file(name), "").ok());
        }
        auto ui = std::make_unique<ScriptedUi>();
        ui_ = ui.get();
        tab_ = std::make_unique<TMelodyList>(workDir_, ini_.get(), std::move(db),
                                             MelodyProjectHooks{}, std::move(ui));
        tab_->ScrollBox()->resize(900, 600);
        tab_->ScrollBox()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab_->ScrollBox()));
    }

    QString file(const char* name, const QByteArray& bytes = "MThd") {
        QFile f(workDir_ + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QStringList gridTexts() const {
        QStringList out;
        const QAbstractItemModel* model = tab_->Grid()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString().trimmed();
        return out;
    }

    void clickRow(int row, int x) {
        const QRect rect = tab_->Grid()->visualRect(tab_->Grid()->model()->index(row, 0));
        QTest::mouseClick(tab_->Grid()->viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + x, rect.center().y()));
    }

    test::TempDir dir_;
    QString workDir_;
    std::unique_ptr<TMyMemIniFile> ini_;
    ScriptedUi* ui_ = nullptr;
    std::unique_ptr<TMelodyList> tab_;
};

TEST_F(MelodyTabTest, OpensOnTheFirstMelodyOfTheStoredSet) {
    EXPECT_EQ(gridTexts(),
              (QStringList{"▾ Мелодии", "000 - Автовыбор мелодии", "001 - a.mid", "002 - b.mid",
                           "003 - c.mid", "▾ Паттерны (короткие мелодии)",
                           "▸ Двух- и трехтональные звонки", "▸ Специальные сигналы"}));
    EXPECT_EQ(tab_->CurrentPosition(), QStringLiteral("001"));
    EXPECT_EQ(tab_->NameField()->text(), QStringLiteral("a.mid"));
    EXPECT_EQ(tab_->CountLabel()->text(), QStringLiteral("Мелодий в наборе: 3"));
    EXPECT_EQ(tab_->SetChooser()->count(), 2);
    EXPECT_EQ(tab_->SetChooser()->currentText(), QStringLiteral("Первый"));
    EXPECT_EQ(tab_->QualityList()->currentText(), QStringLiteral("Нормальное"));
    // A fresh MIDI melody starts with the automatic volume on; the statistics are stale, so
    // both timers run and the panes are empty.
    EXPECT_TRUE(tab_->AutoVolumeBox()->isChecked());
    EXPECT_FALSE(tab_->VolumeBar()->isEnabled());
    EXPECT_TRUE(tab_->MelodyStatTimer().isActive());
    EXPECT_TRUE(tab_->SetStatTimer().isActive());
    EXPECT_TRUE(tab_->SetPane()->toPlainText().isEmpty());
    // A melody plays; nothing plays yet, so there is nothing to stop.
    for (const char* text : {"Играть оригинальную мелодию", "Играть компилированную мелодию"}) {
        QAction* play = tab_->Command(QString::fromUtf8(text));
        ASSERT_TRUE(play);
        EXPECT_TRUE(play->isEnabled()) << text;
        EXPECT_FALSE(play->toolTip().isEmpty());
    }
    EXPECT_FALSE(tab_->Command(QStringLiteral("Остановить мелодию"))->isEnabled());
    tab_->SelectRow(0); // a section header has no sound
    EXPECT_FALSE(tab_->Command(QStringLiteral("Играть оригинальную мелодию"))->isEnabled());
}

TEST_F(MelodyTabTest, ClickOnAHeadersMarkTogglesTheSection) {
    clickRow(7, 5); // "Специальные сигналы", on its mark
    EXPECT_EQ(gridTexts().size(), 8 + 12);
    EXPECT_EQ(gridTexts()[8], QStringLiteral("200 - Сигнал подтверждения операции"));
    clickRow(0, 200); // a click away from the mark only selects the header
    EXPECT_EQ(gridTexts().size(), 8 + 12);
    clickRow(0, 5);
    EXPECT_EQ(gridTexts().first(), QStringLiteral("▸ Мелодии"));
    EXPECT_EQ(gridTexts().size(), 4 + 12);
}

TEST_F(MelodyTabTest, AddAndDeleteThroughTheCommands) {
    tab_->SelectPosition("002");
    ui_->file = file("new.mid");
    ui_->add = AddMelodyChoice{QStringLiteral("Новая"), 0};
    tab_->Command(QStringLiteral("Добавить мелодию в набор"))->trigger();
    EXPECT_EQ(ui_->asked.last(), QStringLiteral("add 1 0"));
    EXPECT_EQ(gridTexts()[3], QStringLiteral("002 - Новая"));
    EXPECT_EQ(gridTexts()[4], QStringLiteral("003 - b.mid"));
    EXPECT_EQ(tab_->CurrentPosition(), QStringLiteral("002"));
    EXPECT_EQ(tab_->CountLabel()->text(), QStringLiteral("Мелодий в наборе: 4"));

    // Ctrl+Delete in the grid asks, then moves the melody into the trash.
    tab_->Grid()->setFocus();
    QTest::keyClick(tab_->Grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ui_->asked.last(), QStringLiteral("Удаление: Удалить Новая?"));
    EXPECT_EQ(gridTexts()[3], QStringLiteral("002 - b.mid"));
    EXPECT_EQ(tab_->CountLabel()->text(), QStringLiteral("Мелодий в наборе: 3"));
    tab_->ChooseSet(0);
    EXPECT_EQ(tab_->CurrentSet(), 0);
    EXPECT_TRUE(gridTexts().contains(QStringLiteral("001 - Новая")));

    // A missing file is reported and nothing is added.
    ui_->file = workDir_ + "gone.mid";
    tab_->Command(QStringLiteral("Добавить мелодию в набор"))->trigger();
    EXPECT_EQ(ui_->asked.last(), QStringLiteral("add 0 0")); // no patterns in the trash
    EXPECT_EQ(ui_->errors.last(),
              QStringLiteral(" Ошибка: Не найден файл ") + workDir_ + "gone.mid");
}

TEST_F(MelodyTabTest, DropMovesAMelodyAndRefusesRings) {
    QAbstractItemModel* model = tab_->Grid()->model();
    EXPECT_FALSE(model->flags(model->index(6, 0)) & Qt::ItemIsDropEnabled); // rings' header
    EXPECT_TRUE(model->flags(model->index(4, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(tab_->DropOn("003", 2)); // c.mid onto a.mid
    EXPECT_EQ(gridTexts().mid(2, 3), (QStringList{"001 - c.mid", "002 - a.mid", "003 - b.mid"}));
    EXPECT_EQ(tab_->CurrentPosition(), QStringLiteral("001"));
    EXPECT_FALSE(tab_->DropOn("001", 6));
    EXPECT_TRUE(tab_->DropOn("001", 5)); // the patterns' header: it becomes pattern 100
    EXPECT_EQ(gridTexts()[5], QStringLiteral("100 - c.mid"));
}

TEST_F(MelodyTabTest, NewSetAppearsInTheChooserAndBecomesCurrent) {
    ui_->newSet = NewSetChoice{QStringLiteral("  "), 0};
    tab_->Command(QStringLiteral("Создать новый набор мелодий"))->trigger();
    EXPECT_EQ(ui_->errors.last(), QStringLiteral(" Ошибка:  Не введено имя набора мелодий!"));
    ui_->newSet = NewSetChoice{QStringLiteral("Второй"), 0};
    tab_->Command(QStringLiteral("Создать новый набор мелодий"))->trigger();
    EXPECT_EQ(tab_->SetChooser()->currentText(), QStringLiteral("Второй"));
    EXPECT_EQ(tab_->CurrentSet(), 2);
    EXPECT_EQ(tab_->CountLabel()->text(), QStringLiteral("Мелодий в наборе: 0"));
    EXPECT_EQ(ini_->ReadString("MelodyList", "MelodySet", ""), QStringLiteral("2"));

    // Deleting it asks and makes the set before it current.
    tab_->Command(QStringLiteral("Удалить текущий набор мелодий"))->trigger();
    EXPECT_EQ(ui_->asked.last(), QStringLiteral("Удаление: Удалить набор Второй?"));
    EXPECT_EQ(tab_->CurrentSet(), 1);
    EXPECT_EQ(tab_->SetChooser()->count(), 2);
}

TEST_F(MelodyTabTest, QualityChoiceMakesStatisticsStaleAndSavesTheBcl) {
    tab_->Compiler().setRecord.statisticsValid = true;
    tab_->QualityList()->setCurrentIndex(kQualityMaximum);
    tab_->ChooseQuality(kQualityMaximum);
    EXPECT_FALSE(tab_->Compiler().setRecord.statisticsValid);
    EXPECT_EQ(tab_->Compiler().setRecord.preset, kQualityMaximum);
    for (std::uint8_t flag : tab_->Compiler().setRecord.dropFlags)
        ASSERT_EQ(flag, 0);

    tab_->AutoVolumeBox()->click(); // off: the track bar sets the master volume
    EXPECT_TRUE(tab_->VolumeBar()->isEnabled());
    tab_->VolumeBar()->setValue(99);
    ui_->saveAs = workDir_ + "saved.mid";
    tab_->Command(QStringLiteral("Сохранить мелодию"))->trigger();
    EXPECT_EQ(ui_->asked.last(), QStringLiteral("save a.mid"));
    const std::string bcl = test::readFile(dir_ / "saved.mid.bcl");
    ASSERT_EQ(bcl.size(), 10536u);
    EXPECT_EQ(static_cast<unsigned char>(bcl[7904]), 99);
    EXPECT_EQ(test::readFile(dir_ / "saved.mid"), "MThd");
}

// A system volume control that records what it is told.
class RecordingVolume : public player::SystemVolume {
public:
    bool available() const override { return true; }
    bool setPosition(int position) override {
        told << position;
        at = position;
        return true;
    }
    int position() const override { return at; }
    QList<int> told;
    int at = 20;
};

TEST_F(MelodyTabTest, VolumeControlDrivesTheSystemVolumeAndFollowsIt) {
    // Made with the tab; without a mixer on this machine the control stays disabled.
    ASSERT_NE(tab_->SystemVolume(), nullptr);
    QSlider* control = tab_->VolumeControl();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->minimum(), 0);
    EXPECT_EQ(control->maximum(), 52);
    EXPECT_EQ(control->isEnabled(), tab_->SystemVolume()->available());
    // It stands in the main window's toolbar with the tab's buttons.
    bool inToolbar = false;
    for (QAction* action : tab_->ToolbarActions())
        if (auto* widget = qobject_cast<QWidgetAction*>(action))
            inToolbar = inToolbar || widget->defaultWidget() == control;
    EXPECT_TRUE(inToolbar);

    auto recording = std::make_unique<RecordingVolume>();
    RecordingVolume* volume = recording.get();
    tab_->SetSystemVolume(std::move(recording));
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(control->value(), 20); // the control's present position, told nothing
    EXPECT_TRUE(volume->told.isEmpty());
    control->setValue(0);
    control->setValue(52);
    EXPECT_EQ(volume->told, (QList<int>{0, 52}));
    // Another program turns the volume: the control follows without sending it back.
    emit volume->positionChanged(30);
    EXPECT_EQ(control->value(), 30);
    EXPECT_EQ(volume->told.size(), 2);
}

TEST_F(MelodyTabTest, ManualPresetAndAnEmptySetRecordChangeNothingElse) {
    // Fresh figures and quiet timers, as after a compile.
    tab_->Compiler().melody.statisticsValid = true;
    tab_->Compiler().setRecord.statisticsValid = true;
    const_cast<QTimer&>(tab_->MelodyStatTimer()).stop();
    const_cast<QTimer&>(tab_->SetStatTimer()).stop();
    tab_->Compiler().setRecord.dropFlags[5] = 1; // a region the user left out by hand
    const RegionDropFlags flags = tab_->Compiler().setRecord.dropFlags;
    tab_->ChooseQuality(kQualityManual);
    EXPECT_TRUE(tab_->Compiler().melody.statisticsValid);
    EXPECT_TRUE(tab_->Compiler().setRecord.statisticsValid);
    EXPECT_FALSE(tab_->MelodyStatTimer().isActive());
    EXPECT_FALSE(tab_->SetStatTimer().isActive());
    EXPECT_EQ(tab_->Compiler().setRecord.dropFlags, flags);
    SetSettings stored;
    ASSERT_TRUE(tab_->Compiler().Library().LoadSetRecord(1, stored));
    EXPECT_EQ(stored.preset, kQualityManual);
    EXPECT_EQ(stored.dropFlags, flags);

    // A set whose record is empty keeps the settings in force; its figures are made anew.
    ui_->newSet = NewSetChoice{QStringLiteral("Без настроек"), 0};
    tab_->Command(QStringLiteral("Создать новый набор мелодий"))->trigger();
    const int empty = tab_->CurrentSet();
    EXPECT_EQ(tab_->QualityList()->currentIndex(), kQualityNormal); // a new set's own record
    tab_->ChooseSet(1);
    EXPECT_EQ(tab_->QualityList()->currentIndex(), kQualityManual);
    MelodyLibrary& library = tab_->Compiler().Library();
    ASSERT_FALSE(library.Database().Update(contacts::Table::MelodyList,
                                           library.Row(empty, "00")->key,
                                           {{QStringLiteral("TclData"), QByteArray()}}));
    tab_->Compiler().setRecord.statisticsValid = true;
    tab_->ChooseSet(2);
    ASSERT_EQ(tab_->CurrentSet(), empty);
    EXPECT_EQ(tab_->QualityList()->currentIndex(), kQualityManual);
    EXPECT_EQ(tab_->Compiler().setRecord.dropFlags, flags);
    EXPECT_FALSE(tab_->Compiler().setRecord.statisticsValid);
}

TEST(MelodyDialogsTest, AddDialogShortensThePathAndOffersPatternsOutsideTheTrash) {
    test::ensureApplication<QApplication>();
    const QString longPath = "/home/user/music/" + QString(60, 'x') + ".mid";
    AddMelodyDialog dialog(longPath, true, true);
    EXPECT_EQ(AddMelodyDialog::ShownPath(longPath), ".." + longPath.right(47));
    EXPECT_EQ(AddMelodyDialog::ShownPath("/a.mid"), QStringLiteral("/a.mid"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Добавить мелодию в набор"));
    ASSERT_EQ(dialog.SectionList()->count(), 2);
    EXPECT_EQ(dialog.SectionList()->currentText(), QStringLiteral("Паттерны (короткие мелодии)"));
    dialog.NameField()->insert(QStringLiteral("Звонок"));
    EXPECT_EQ(dialog.Choice().name, QStringLiteral("Звонок"));
    EXPECT_EQ(dialog.Choice().section, 1);

    AddMelodyDialog trash("/a.mid", false, true);
    EXPECT_EQ(trash.SectionList()->count(), 1);
    EXPECT_EQ(trash.Choice().section, 0);

    NewSetDialog newSet({QStringLiteral("Стандартный набор")});
    EXPECT_EQ(newSet.BasisList()->itemText(0), QStringLiteral("Новый набор мелодий"));
    EXPECT_EQ(newSet.BasisList()->itemText(1), QStringLiteral("Стандартный набор"));
}

// With the real compiler: the set compile runs in its thread while the window goes on, and
// closing the tab in the middle of it ends the compile and both threads.
TEST(MelodyTabCompile, ClosingTheTabStopsARunningCompile) {
    test::ensureApplication<QApplication>();
    if (!test::haveTestdata())
        GTEST_SKIP() << "no test data folder";
    test::WorkCopy work;
    const QString workDir = QString::fromStdString(work.dir().string()) + "/";
    contacts::DbError error;
    auto db = contacts::TDataModule1::Open(workDir, error);
    ASSERT_TRUE(db);
    auto tab = std::make_unique<TMelodyList>(workDir, nullptr, std::move(db), MelodyProjectHooks{},
                                             std::make_unique<ScriptedUi>());
    // The shipped sets were loaded into the empty database.
    EXPECT_EQ(tab->SetChooser()->count(), 3);
    EXPECT_EQ(tab->CountLabel()->text(), QStringLiteral("Мелодий в наборе: 6"));

    tab->CompileSetCommand();
    // The compile has ended when the grid takes input again; the pane may be filled before.
    for (int i = 0;
         i < 60000 && (tab->SetPane()->toPlainText().isEmpty() || !tab->Grid()->isEnabled()); ++i)
        QTest::qWait(1);
    EXPECT_TRUE(
        tab->SetPane()->toPlainText().startsWith(QStringLiteral("Мелодии занимают всего: ")))
        << tab->SetPane()->toPlainText().toStdString();
    EXPECT_TRUE(tab->Grid()->isEnabled());

    tab->CompileSetCommand();
    for (int i = 0; i < 5000 && !tab->Compiling(); ++i)
        QTest::qWait(1);
    tab.reset(); // returns once both threads have ended
    SUCCEED();
}

// The shipped sets in a copy of the work directory, played on a memory device in place of the
// sound card.
class MelodyTabPlay : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication<QApplication>();
        workDir_ = QString::fromStdString(work_.dir().string()) + "/";
        contacts::DbError error;
        auto db = contacts::TDataModule1::Open(workDir_, error);
        ASSERT_TRUE(db);
        auto ui = std::make_unique<ScriptedUi>();
        ui_ = ui.get();
        tab_ = std::make_unique<TMelodyList>(workDir_, nullptr, std::move(db), MelodyProjectHooks{},
                                             std::move(ui));
        useDevice(false);
    }

    // A player on a memory device; `autoFinish` lets every buffer play at once.
    void useDevice(bool autoFinish) {
        auto device = std::make_unique<player::MemoryDevice>(autoFinish);
        device_ = device.get();
        tab_->SetPlayer(std::make_unique<player::PreviewPlayer>(std::move(device)));
    }

    void selectIn(int chooserIndex, const QString& position) {
        tab_->ChooseSet(chooserIndex);
        tab_->SelectPosition(position);
        ASSERT_EQ(tab_->CurrentPosition(), position);
    }

    // Opens the special signals' section and stands on `position`.
    void selectSignal(const QString& position) {
        tab_->ChooseSet(1);
        const std::vector<MelodyRow>& rows = tab_->ViewRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].position == QLatin1String("19999"))
                tab_->ToggleSection(int(i));
        tab_->SelectPosition(position);
        ASSERT_EQ(tab_->CurrentPosition(), position);
    }

    void waitForBuffers(int count) {
        for (int i = 0; i < 5000 && device_->buffersWritten() < count; ++i)
            QTest::qWait(1);
        ASSERT_GE(device_->buffersWritten(), count);
    }

    QString status() const { return tab_->StatusLabel()->text(); }

    test::WorkCopy work_;
    QString workDir_;
    ScriptedUi* ui_ = nullptr;
    player::MemoryDevice* device_ = nullptr;
    std::unique_ptr<TMelodyList> tab_;
};

TEST_F(MelodyTabPlay, AnAyModulePlaysAsWrittenAndAtThePhonesClock) {
    selectIn(1, "100"); // "Спуск (AY)"
    tab_->Command(QStringLiteral("Играть оригинальную мелодию"))->trigger();
    ASSERT_TRUE(ui_->errors.isEmpty()) << ui_->errors.join("\n").toStdString();
    waitForBuffers(3);
    EXPECT_TRUE(tab_->Player().playing());
    EXPECT_EQ(device_->format().sampleRate, 44100);
    EXPECT_EQ(device_->format().channels, 2);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Играет: "))) << status().toStdString();
    QAction* stop = tab_->Command(QStringLiteral("Остановить мелодию"));
    EXPECT_TRUE(stop->isEnabled());
    stop->trigger();
    EXPECT_FALSE(tab_->Player().playing());
    EXPECT_FALSE(stop->isEnabled());

    tab_->Command(QStringLiteral("Играть компилированную мелодию"))->trigger();
    waitForBuffers(3);
    EXPECT_EQ(device_->format().sampleRate, 31250);
    EXPECT_EQ(device_->format().bits, 8);
    EXPECT_EQ(tab_->Player().item(tab_->Player().current()).fileType, player::filetype::kPt3);
}

// The phone's form of a MIDI melody is the compiler's output of that one melody: playing it
// compiles it first, so its statistics are then fresh.
TEST_F(MelodyTabPlay, AMidiMelodyInThePhonesFormIsCompiledThenPlayedBySynthesizer) {
    if (!test::haveTestdata())
        GTEST_SKIP() << "no test data folder";
    selectIn(2, "002"); // "Ритм"
    EXPECT_FALSE(tab_->Compiler().melody.statisticsValid);
    EXPECT_EQ(tab_->Play(PlayForm::Compiled), QString());
    EXPECT_TRUE(tab_->Compiler().melody.statisticsValid);
    EXPECT_FALSE(tab_->MelodyPane()->toPlainText().isEmpty());
    waitForBuffers(3);
    const player::TPlayListItem& item = tab_->Player().item(tab_->Player().current());
    EXPECT_EQ(item.fileType, player::filetype::kMelody);
    EXPECT_EQ(device_->format().sampleRate, 10416);
    tab_->StopPlaying();

    // The automatic volume is measured on the compile that plays: after a change that makes
    // the melody quieter, the next play compiles, measures and shows the new volume.
    selectIn(1, "001"); // the sonatina for two pianos
    const auto measuredOnCompiled = [&] {
        MelodyLibrary& library = tab_->Compiler().Library();
        const QByteArray compiled =
            library.ReadRecord(library.Row(1, "001")->key)->value("CompiledData").toByteArray();
        QString error;
        const std::optional<int> measured = MeasureMelodyVolume(compiled, &error);
        return measured ? AutoVolumeSetting(*measured) : -1;
    };
    EXPECT_EQ(tab_->Play(PlayForm::Compiled), QString());
    tab_->StopPlaying();
    const int loud = measuredOnCompiled();
    EXPECT_EQ(tab_->VolumeBar()->value(), loud);
    tab_->Instruments()->SetEnabled(1, false); // the second piano muted
    EXPECT_FALSE(tab_->Compiler().melody.statisticsValid);
    EXPECT_EQ(tab_->Play(PlayForm::Compiled), QString());
    tab_->StopPlaying();
    const int quiet = measuredOnCompiled();
    EXPECT_GT(quiet, loud);
    EXPECT_EQ(tab_->VolumeBar()->value(), quiet);
    EXPECT_EQ(tab_->Compiler().melody.masterVolume, quiet);
}

// A compile that fails says why in the trace (the debug window's text) and marks its row until
// the next compile.
TEST_F(MelodyTabPlay, AFailedCompileIsTracedAndMarksItsRow) {
    if (!test::haveTestdata())
        GTEST_SKIP() << "no test data folder";
    selectIn(2, "002");
    ASSERT_TRUE(QFile::rename(workDir_ + "zel.dls", workDir_ + "zel.dls.away"));
    const QString error = tab_->Play(PlayForm::Compiled);
    QTest::qWait(1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Ошибка "))) << error.toStdString();
    EXPECT_TRUE(tab_->Trace().contains(QStringLiteral("Отсутствует zel.dls в каталоге ZEL")))
        << tab_->Trace().join("\n").toStdString();
    EXPECT_TRUE(tab_->Trace().contains(error)) << tab_->Trace().join("\n").toStdString();
    EXPECT_EQ(tab_->CompileFailure(tab_->CurrentSet(), "002"), error);
    const QModelIndex row = tab_->Grid()->currentIndex();
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), error);
    EXPECT_FALSE(row.data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(row.data(Qt::AccessibleTextRole).toString().contains(error));

    // Another row shows no mark; the next compile of the row takes its mark away.
    EXPECT_TRUE(tab_->Grid()->model()->index(row.row() - 1, 0).data(Qt::ToolTipRole).isNull());
    ASSERT_TRUE(QFile::rename(workDir_ + "zel.dls.away", workDir_ + "zel.dls"));
    EXPECT_EQ(tab_->Play(PlayForm::Compiled), QString());
    tab_->StopPlaying();
    QTest::qWait(1);
    EXPECT_EQ(tab_->CompileFailure(tab_->CurrentSet(), "002"), QString());
    EXPECT_TRUE(tab_->Grid()->currentIndex().data(Qt::DecorationRole).isNull());
}

TEST_F(MelodyTabPlay, TheEndOfAWaveSignalIsReported) {
    useDevice(true);
    selectSignal("206"); // "O-oh!", Media/ALMessage.wav
    EXPECT_EQ(tab_->Play(PlayForm::Source), QString());
    for (int i = 0; i < 5000 && status() != QStringLiteral("Мелодия доиграна"); ++i)
        QTest::qWait(1);
    EXPECT_EQ(status(), QStringLiteral("Мелодия доиграна"));
    EXPECT_FALSE(tab_->Command(QStringLiteral("Остановить мелодию"))->isEnabled());
}

TEST_F(MelodyTabPlay, AMissingFileOrSoundDeviceIsOneClearMessage) {
    QFile::remove(workDir_ + "Media/start.pt3");
    selectSignal("203");
    tab_->Command(QStringLiteral("Играть оригинальную мелодию"))->trigger();
    ASSERT_EQ(ui_->errors.size(), 1);
    EXPECT_EQ(ui_->errors.last(), QStringLiteral(" Ошибка: Файл не найден: \"Media/start.pt3\""));

    device_->failOpen("No sound output device (ALSA \"default\"): No such file or directory");
    selectIn(1, "100");
    tab_->Command(QStringLiteral("Играть оригинальную мелодию"))->trigger();
    ASSERT_EQ(ui_->errors.size(), 2);
    EXPECT_EQ(ui_->errors.last(),
              QStringLiteral(" Ошибка: Не удается воспроизвести мелодию: No sound output device "
                             "(ALSA \"default\"): No such file or directory"));
    EXPECT_FALSE(tab_->Player().playing());
    EXPECT_FALSE(tab_->Command(QStringLiteral("Остановить мелодию"))->isEnabled());
}

} // namespace
} // namespace telmira::melodies
