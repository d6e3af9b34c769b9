// The instrument panel of the melody tab on the offscreen platform, in a copy of the work
// directory with the shipped sets and the real compiler: selecting a MIDI melody shows its
// channels, muting one and replacing an instrument in the editor land in the stored record, the
// phone's form is compiled and played and its size follows the changes; a channel alone.
#include "gui/melodies/instrumentlist.h"

#include "gui/melodies/melodylisttab.h"

#include "frame/helptopics.h"
#include "player/memorydevice.h"
#include "player/previewplayer.h"

#include "tests/common/application.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Drawing text makes Qt load the system font configuration, whose library keeps its caches
// until the process ends; the leak checker is told so, for that library only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libfluidsynth.so\n";
}

namespace telmira::melodies {
namespace {

class QuietUi : public MelodyDialogs {
public:
    QuietUi() : MelodyDialogs(nullptr) {}
    void ShowError(const QString& text, const QString&) override { errors << text; }
    QStringList errors;
};

class InstrumentPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApplication<QApplication>();
        if (!test::haveTestdata())
            GTEST_SKIP() << "no test data folder";
        workDir_ = QString::fromStdString(work_.dir().string()) + "/";
        contacts::DbError error;
        auto db = contacts::TDataModule1::Open(workDir_, error);
        ASSERT_TRUE(db);
        tab_ = std::make_unique<TMelodyList>(workDir_, nullptr, std::move(db), MelodyProjectHooks{},
                                             std::make_unique<QuietUi>());
        tab_->ScrollBox()->resize(1100, 800);
        tab_->ScrollBox()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab_->ScrollBox()));
        panel_ = tab_->Instruments();
        ASSERT_NE(panel_, nullptr);
        panel_->playerFactory = [this] {
            auto device = std::make_unique<player::MemoryDevice>();
            device_ = device.get();
            return std::make_unique<player::PreviewPlayer>(std::move(device));
        };
    }

    MelodySettings stored(const QString& position) {
        MelodySettings record;
        EXPECT_TRUE(tab_->Compiler().Library().LoadMelodyRecord(1, position, record));
        return record;
    }

    // The size the melody pane shows, 0 while the statistics are stale.
    int paneSize() const {
        const QRegularExpression size(
            QStringLiteral("Размер компилированной мелодии: (\\d+) байт"));
        const auto match = size.match(tab_->MelodyPane()->toPlainText());
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }

    QPushButton* playButton(const QString& name) const {
        for (QPushButton* b : panel_->findChildren<QPushButton*>())
            if (b->accessibleName() == name)
                return b;
        return nullptr;
    }

    test::WorkCopy work_;
    QString workDir_;
    std::unique_ptr<TMelodyList> tab_;
    TInstrumentList* panel_ = nullptr;
    player::MemoryDevice* device_ = nullptr;
};

TEST_F(InstrumentPanelTest, MuteReplaceAndHearThePhonesForm) {
    // The tab opens on melody 001, the two-piano sonatina.
    ASSERT_EQ(tab_->CurrentPosition(), QStringLiteral("001"));
    ASSERT_TRUE(panel_->isVisible());
    EXPECT_EQ(panel_->Channels(), (std::vector<int>{0, 1}));
    ASSERT_NE(panel_->InstrumentButton(0, 0), nullptr);
    EXPECT_EQ(panel_->InstrumentButton(0, 0)->text(), QStringLiteral("Acoustic Grand Piano"));
    EXPECT_FALSE(panel_->InstrumentButton(0, 0)->font().bold());
    EXPECT_TRUE(panel_->LevelFigure(0)->text().contains(" / "));

    // The phone's form: compiled on demand, its size shown, and played.
    QTest::mouseClick(playButton(QStringLiteral("Воспроизведение оптимизированной мелодии")),
                      Qt::LeftButton);
    const int before = paneSize();
    EXPECT_GT(before, 0) << tab_->MelodyPane()->toPlainText().toStdString();
    EXPECT_TRUE(stored("001").statisticsValid);
    EXPECT_TRUE(panel_->Status()->text().startsWith(QStringLiteral("Играет: ")))
        << panel_->Status()->text().toStdString();

    // Mute channel 2: stored at once, the statistics stale.
    QTest::mouseClick(panel_->EnableBox(1), Qt::LeftButton);
    EXPECT_FALSE(panel_->EnableBox(1)->isChecked());
    EXPECT_FALSE(stored("001").channels[1].enabled);
    EXPECT_FALSE(stored("001").statisticsValid);
    EXPECT_EQ(paneSize(), 0);
    EXPECT_EQ(panel_->LevelFigure(1)->text(), QStringLiteral("0 / 0"));

    // Replace the piano of channel 1 by the church organ in the editor.
    bool edited = false;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<InstrumentEditor*>(QApplication::activeModalWidget());
        if (!editor)
            return; // nothing opened: the check below fails
        EXPECT_EQ(editor->windowTitle(), QStringLiteral(" Редактор инструмента канала"));
        // F1 opens the editor's own help (context 51).
        auto* help = editor->findChild<QShortcut*>(QStringLiteral("HelpKey"));
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->key(), QKeySequence(Qt::Key_F1));
        EXPECT_EQ(helpTopic(help->property("helpTopic").toString()).context, 51);
        EXPECT_FALSE(editor->OkButton()->isEnabled());
        // Under "Нормальное" the regions stay as the preset keeps them.
        EXPECT_FALSE(editor->RegionButton(QStringLiteral("<<<"))->isEnabled());
        editor->Chooser()->setCurrentIndex(19);
        EXPECT_TRUE(editor->OkButton()->isEnabled());
        EXPECT_GT(editor->KeptList()->count(), 0);
        QTest::mouseClick(editor->OkButton(), Qt::LeftButton);
        edited = true;
    });
    QTest::mouseClick(panel_->InstrumentButton(0, 0), Qt::LeftButton);
    ASSERT_TRUE(edited);
    EXPECT_EQ(panel_->InstrumentButton(0, 0)->text(), QStringLiteral("Church Organ"));
    EXPECT_TRUE(panel_->InstrumentButton(0, 0)->font().bold());
    EXPECT_EQ(stored("001").channels[0].entries[0].target, 19);
    EXPECT_EQ(stored("001").channels[0].entries[0].source, 0);

    // Compiled again with one channel and the organ: another size.
    QTest::mouseClick(playButton(QStringLiteral("Воспроизведение оптимизированной мелодии")),
                      Qt::LeftButton);
    const int after = paneSize();
    EXPECT_GT(after, 0);
    EXPECT_NE(after, before);
    QTest::mouseClick(playButton(QStringLiteral("Остановить игру мелодии")), Qt::LeftButton);

    // Another melody and back: the choices stay.
    tab_->SelectPosition(QStringLiteral("002"));
    EXPECT_EQ(panel_->Channels().size(), 6u);
    tab_->SelectPosition(QStringLiteral("001"));
    EXPECT_FALSE(panel_->EnableBox(1)->isChecked());
    EXPECT_TRUE(panel_->InstrumentButton(0, 0)->font().bold());
}

TEST_F(InstrumentPanelTest, OneSoundAtATimeBetweenTheListAndThePanel) {
    auto device = std::make_unique<player::MemoryDevice>();
    tab_->SetPlayer(std::make_unique<player::PreviewPlayer>(std::move(device)));
    ASSERT_TRUE(tab_->Play(PlayForm::Source).isEmpty());
    ASSERT_TRUE(tab_->Player().playing());
    QTest::mouseClick(playButton(QStringLiteral("Воспроизведение исходной мелодии")),
                      Qt::LeftButton);
    ASSERT_NE(panel_->Player(), nullptr);
    EXPECT_TRUE(panel_->Player()->playing());
    EXPECT_FALSE(tab_->Player().playing()) << "the panel's playing stopped the list's";
    ASSERT_TRUE(tab_->Play(PlayForm::Source).isEmpty());
    EXPECT_TRUE(tab_->Player().playing());
    EXPECT_FALSE(panel_->Player()->playing()) << "the list's playing stopped the panel's";
}

TEST_F(InstrumentPanelTest, ChannelAloneAndVolumes) {
    tab_->SelectPosition(QStringLiteral("002")); // six channels sound
    ASSERT_EQ(panel_->Channels().size(), 6u);
    const int first = panel_->Channels()[0];

    // The channel volume and its figure; a double click on the figure zeroes it.
    panel_->ChannelVolumeBar(first)->setValue(-20);
    EXPECT_EQ(stored("002").channels[std::size_t(first)].volume, -20);
    // The loudest-channel figure brings the channel up to the loudest.
    panel_->LoudestChannel(first);
    EXPECT_TRUE(panel_->LevelFigure(first)->text().endsWith(QStringLiteral("/ 127")))
        << panel_->LevelFigure(first)->text().toStdString();

    // Priority on the selected row re-sorts the rows.
    const int last = panel_->Channels().back();
    panel_->BarSelect(last);
    panel_->PriorityBox()->setValue(1);
    EXPECT_EQ(panel_->Channels().front(), last);
    EXPECT_EQ(stored("002").channels[std::size_t(last)].priority, 1);
    EXPECT_EQ(panel_->PriorityBox()->maximum(), 1);

    // Alone: the other controls are disabled; the solo form compiles into the working folder.
    QTest::mouseClick(panel_->ChannelButton(first), Qt::LeftButton);
    EXPECT_EQ(panel_->SoloChannel(), first + 1);
    EXPECT_EQ(panel_->ChannelButton(first)->toolTip(),
              QStringLiteral("Щелчок мышью - снять выделение канала"));
    EXPECT_FALSE(panel_->ChannelButton(last)->isEnabled());
    EXPECT_FALSE(panel_->EnableBox(first)->isEnabled());
    EXPECT_FALSE(tab_->MelodyStatTimer().isActive());
    EXPECT_EQ(panel_->LevelFigure(last)->text(), QStringLiteral("0 / 0"));
    const std::uint8_t volumeBefore = tab_->Compiler().melody.masterVolume;
    QTest::mouseClick(playButton(QStringLiteral("Воспроизведение оптимизированной мелодии")),
                      Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(workDir_ + "Media/Temp/song.zmid"))
        << panel_->Status()->text().toStdString();
    EXPECT_FALSE(stored("002").statisticsValid); // the solo form is no melody statistics
    // The automatic volume of the solo form is measured on it and plays with it.
    {
        QFile solo(workDir_ + "Media/Temp/song.zmid");
        ASSERT_TRUE(solo.open(QIODevice::ReadOnly));
        const QByteArray bytes = solo.readAll();
        const auto byte = [&](int i) { return quint32(quint8(bytes[i])); };
        const quint32 song = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        ASSERT_LT(song + 2, quint32(bytes.size()));
        EXPECT_EQ(quint8(bytes[qsizetype(song) + 2]), tab_->Compiler().melody.masterVolume);
    }
    tab_->Compiler().melody.masterVolume = 201;

    // Off: the melody's own master volume comes back, in the record and on the track bar.
    QTest::mouseClick(panel_->ChannelButton(first), Qt::LeftButton);
    EXPECT_EQ(tab_->Compiler().melody.masterVolume, volumeBefore);
    EXPECT_EQ(tab_->VolumeBar()->value(), volumeBefore ? volumeBefore : 150);
    EXPECT_FALSE(panel_->SoloChannel());
    EXPECT_TRUE(panel_->ChannelButton(last)->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(workDir_ + "Media/Temp/song.zmid"));
    EXPECT_TRUE(tab_->MelodyStatTimer().isActive());
}

TEST_F(InstrumentPanelTest, NoPanelForAnAyModule) {
    tab_->SelectPosition(QStringLiteral("100"));
    EXPECT_FALSE(panel_->isVisible());
}

} // namespace
} // namespace telmira::melodies
