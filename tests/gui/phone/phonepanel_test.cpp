// The phone panel driven through its widgets: the outline file and the panel states, keypad and
// line buttons sending their command records, the caller shown, the volume bars and the
// answering machine following the phone's replies.
#include "gui/phone/phonepanel.h"

#include "frame/settings.h"
#include "gui/phone/speedbuttonmy.h"
#include "link/commandrecord.h"
#include "link/linkshared.h"
#include "phone/phoneregions.h"
#include "tests/common/application.h"
#include "tests/common/testpaths.h"
#include "tests/phone/phonetestlink.h"
#include "tools/phonesim/phonecore.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <functional>

using namespace telmira;

// Drawing text makes Qt load the system font configuration, whose library keeps its caches
// until the process ends; the leak checker is told so, for that library only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

using phone::test::rec;
using phone::test::take;

struct PanelFixture : ::testing::Test {
    void SetUp() override {
        test::ensureApplication<QApplication>();
        ini = std::make_unique<TMyIniFile>(folder() + QStringLiteral("/zel.ini"));
        phone::test::connect(link);
    }
    std::unique_ptr<TForm10> makePanel() {
        TForm10::Services services;
        services.link = &link;
        services.ini = ini.get();
        services.workDir = folder();
        services.dial = [this](const QString& number) {
            dialled << number;
            return true;
        };
        services.numberFilter = phone::test::digitsAndStar;
        auto panel = std::make_unique<TForm10>(std::move(services));
        panel->show();
        take(link); // the volume reads of the creation
        return panel;
    }
    void writeOutline() {
        QFile file(folder() + QStringLiteral("/PhoneRegions.rgn"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(phone::RegionListData(
            {QRegion(8, 8, 604, 547), QRegion(8, 8, 604, 547) + QRegion(560, 40, 294, 484)}));
    }
    QString folder() const { return QString::fromStdString(dir.dir().string()); }
    void click(TSpeedButtonMy* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    test::TempDir dir;
    std::unique_ptr<TMyIniFile> ini;
    link::LinkShared link;
    QStringList dialled;
};

TEST_F(PanelFixture, OutlineFileCutsTheWindowAndTheSidePanelOpens) {
    writeOutline();
    auto panel = makePanel();
    EXPECT_TRUE(panel->Shaped());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(panel->size(), QSize(862, 563));
    EXPECT_EQ(panel->CurrentRegion(), QRegion(8, 8, 604, 547));
    EXPECT_FALSE(panel->SpeedEdit(0)->isVisibleTo(panel.get()));
    click(panel->Button(QStringLiteral("OpenPanelButton")));
    EXPECT_TRUE(panel->PanelOpen());
    EXPECT_TRUE(panel->CurrentRegion().contains(QPoint(800, 300)));
    EXPECT_TRUE(panel->SpeedEdit(0)->isVisibleTo(panel.get()));
    EXPECT_TRUE(ini->ReadBool(QStringLiteral("PhoneModel"), QStringLiteral("PanelOpened"), false));
    // A speed-dial entry is written as it is typed.
    QTest::keyClicks(panel->SpeedEdit(3), QStringLiteral("84951112233"));
    EXPECT_EQ(ini->ReadString(QStringLiteral("SpeedDial"), QStringLiteral("3"), QString()),
              QStringLiteral("84951112233"));
}

TEST_F(PanelFixture, WithoutTheOutlineFileItIsAPlainFramedWindowAndSaysWhy) {
    auto panel = makePanel();
    EXPECT_FALSE(panel->Shaped());
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    const QString expected =
        QStringLiteral("Can't open file to read") + folder() + QStringLiteral("/PhoneRegions.rgn");
    EXPECT_EQ(panel->RegionError(), expected);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        box = panel->findChild<QMessageBox*>(QStringLiteral("RegionErrorBox"));
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->text(), expected);
    box->accept();
    // Only the closed outline: opening the side panel falls back to the plain window too.
    QFile file(folder() + QStringLiteral("/PhoneRegions.rgn"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(phone::RegionListData({QRegion(8, 8, 604, 547)}));
    file.close();
    auto shaped = makePanel();
    EXPECT_TRUE(shaped->Shaped());
    shaped->SetPanelOpen(true);
    EXPECT_FALSE(shaped->Shaped());
}

TEST_F(PanelFixture, KeypadAndLineButtonDialTheNumber) {
    auto panel = makePanel();
    for (int k : {4, 9, 5, 1, 2, 3})
        click(panel->Key(k));
    EXPECT_EQ(panel->NumberLabel()->text(), QStringLiteral("495123"));
    EXPECT_TRUE(take(link).empty()) << "on hook the keypad only composes";
    click(panel->Button(QStringLiteral("RedialButton")));
    EXPECT_EQ(dialled, QStringList{QStringLiteral("495123")});
    // Hands-free on: the phone reports it, and then keys go to the line.
    click(panel->Button(QStringLiteral("HFreeButton")));
    panel->ShowStatus1(0x04 | 0x10);
    click(panel->Key(7));
    click(panel->Key(phone::kKeyHash));
    EXPECT_EQ(take(link), (std::vector{rec(9, 25, QByteArray(1, 3)), rec(9, 57, QByteArray(1, 7)),
                                       rec(9, 57, QByteArray(1, 11))}));
    EXPECT_EQ(panel->Button(QStringLiteral("HFreeButton"))->ButtonSkin(), phone::Skin::Highlighted);
    EXPECT_EQ(panel->Button(QStringLiteral("HangOnButton"))->ButtonSkin(), phone::Skin::Additional);
    click(panel->Button(QStringLiteral("HangOnButton")));
    EXPECT_EQ(take(link), (std::vector{rec(8, 3)}));
    // The keyboard works the keypad too.
    panel->ShowStatus1(0);
    QTest::keyClick(panel.get(), Qt::Key_8);
    QTest::keyClick(panel.get(), Qt::Key_Backspace);
    QTest::keyClick(panel.get(), Qt::Key_5);
    EXPECT_TRUE(panel->NumberLabel()->text().endsWith(QLatin1Char('5')));
}

TEST_F(PanelFixture, RingShowsTheCallerAndLightsTheLine) {
    auto panel = makePanel();
    panel->ShowStatus1(0x40); // FL_LINESTATE: the line rings
    phone::CallerDisplay caller;
    caller.number = QStringLiteral("(495) 123-45-67");
    caller.name = QStringLiteral("Петров Иван");
    caller.place = QStringLiteral("Москва");
    caller.record = 7;
    panel->ShowCaller(caller, true);
    EXPECT_EQ(panel->NameLabel()->text(), QStringLiteral("Петров Иван"));
    EXPECT_EQ(panel->NumberLabel()->text(), QStringLiteral("(495) 123-45-67"));
    TSpeedButtonMy* line = panel->Button(QStringLiteral("HangOnButton"));
    EXPECT_EQ(line->ButtonSkin(), phone::Skin::Highlighted);
    EXPECT_EQ(line->toolTip(), QStringLiteral("Линия занята"));
    EXPECT_EQ(panel->Key(0)->toolTip(), QStringLiteral("Отключить звук звонка"));
    click(panel->Key(0));
    EXPECT_EQ(take(link), (std::vector{rec(9, 57, QByteArray(1, 0))}))
        << "the ring is muted through the phone";
}

// What the panel shows reaches a screen reader: the display's lines as the accessible names
// of their labels, and every drawn button a Russian name (its caption or its hint).
TEST_F(PanelFixture, DisplayAndButtonsAreReadThroughTheAccessibilityInterface) {
    auto panel = makePanel();
    phone::CallerDisplay caller;
    caller.number = QStringLiteral("(495) 123-45-67");
    caller.name = QStringLiteral("Петров Иван");
    caller.place = QStringLiteral("Москва");
    caller.note = QStringLiteral("Перезвонить после обеда");
    panel->ShowCaller(caller, true);
    QStringList texts;
    QStringList englishButtons;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node)
            return;
        texts << node->text(QAccessible::Name);
        if (auto* button = qobject_cast<TSpeedButtonMy*>(node->object()))
            if (node->text(QAccessible::Name) == button->objectName() ||
                node->text(QAccessible::Name).isEmpty())
                englishButtons << button->objectName();
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(panel.get()));
    for (const QString& line : {caller.number, caller.name, caller.place, caller.note})
        EXPECT_TRUE(texts.contains(line)) << line.toStdString();
    EXPECT_TRUE(englishButtons.isEmpty()) << englishButtons.join(", ").toStdString();
}

TEST_F(PanelFixture, VolumeBarsFollowThePhone) {
    auto panel = makePanel();
    panel->CommandReply(QByteArray("\x03\x02"
                                   "1\x05",
                                   4));
    int lit = 0;
    for (int i = 1; i <= 8; ++i)
        lit += panel->Button(QStringLiteral("Vol%1").arg(i))->Lit() ? 1 : 0;
    EXPECT_EQ(lit, 5);
    click(panel->Button(QStringLiteral("Vol2")));
    EXPECT_FALSE(panel->Button(QStringLiteral("Vol3"))->Lit());
    EXPECT_EQ(take(link), (std::vector{rec(9, 49, QByteArray("1\x02", 2))}));
}

TEST_F(PanelFixture, AnsweringMachineCountsAndPlays) {
    auto panel = makePanel();
    EXPECT_FALSE(panel->AutoCover()->isVisibleTo(panel.get()));
    panel->CommandReply(QByteArray("\x0A\x02\x01\x03", 4)); // record code 1, three messages
    EXPECT_EQ(panel->RecordsLabel()->text(), QStringLiteral("1/3"));
    panel->CommandReply(QByteArray("\x09\x03\x00\x00\x2A", 5));
    EXPECT_EQ(panel->LengthLabel()->text(), QStringLiteral("00:42"));
    take(link);
    click(panel->Button(QStringLiteral("PlayButton")));
    EXPECT_EQ(take(link), (std::vector{rec(9, 14, QByteArray(1, 11))}));
    panel->ShowStatus0(0x00, 0x08);
    EXPECT_EQ(panel->Button(QStringLiteral("PlayButton"))->ButtonSkin(), phone::Skin::Highlighted);
    // The archive's message plays through the panel.
    panel->ShowStatus0(0x08, 0x00);
    take(link);
    EXPECT_TRUE(panel->PlayMessage(3));
    EXPECT_EQ(panel->RecordsLabel()->text(), QStringLiteral("3/3"));
    EXPECT_EQ(take(link), (std::vector{rec(9, 14, QByteArray(1, 13))}));

    link.answeringMachine = false;
    auto without = makePanel();
    EXPECT_TRUE(without->AutoCover()->isVisibleTo(without.get()));
    EXPECT_EQ(without->AutoCover()->toolTip(), QStringLiteral("Автоответчик отсутствует"));
}

TEST_F(PanelFixture, CallerWindowItemsRunThroughThePanel) {
    auto panel = makePanel();
    panel->CommandReply(QByteArray("\x0A\x02\x01\x03", 4)); // record code 1, three messages
    take(link);
    // Listening with the microphone off: the line switches carry the panel's state.
    panel->ShowStatus1(0x08 | 0x20);
    take(link);
    EXPECT_TRUE(panel->CallerWindowItem(11));
    EXPECT_TRUE(panel->CallerWindowItem(14));
    EXPECT_EQ(take(link), (std::vector{rec(9, 25, QByteArray(1, 3 + 8 + 32)),
                                       rec(9, 25, QByteArray(1, 12 + 32))}));
    // The answering machine records the call as a new message.
    panel->ShowStatus1(0x10); // the line is taken
    take(link);
    EXPECT_TRUE(panel->CallerWindowItem(13));
    EXPECT_EQ(take(link), (std::vector{rec(9, 15, QByteArray(1, 1))}));
    EXPECT_EQ(panel->RecordsLabel()->text(), QStringLiteral("4/3"));
    EXPECT_EQ(panel->LengthLabel()->text(), QStringLiteral("00:01"));
    // The items of the caller window's own are not the panel's (and the close button's hint
    // follows the close-to-tray setting).
    panel->SetCloseHidesToTray(false);
    EXPECT_EQ(panel->Button(QStringLiteral("CloseButton"))->toolTip(), "Закрыть Telmira");
    panel->SetCloseHidesToTray(true);
    EXPECT_EQ(panel->Button(QStringLiteral("CloseButton"))->toolTip(), "Свернуть в трей");
    EXPECT_EQ(panel->Button(QStringLiteral("TrayButton"))->accessibleName(), "Свернуть");
    EXPECT_FALSE(panel->CallerWindowItem(10));
    EXPECT_FALSE(panel->CallerWindowItem(5));
    EXPECT_TRUE(take(link).empty());
}

} // namespace

namespace {

// With TELMIRA_PHONE_SHOTS set to a folder, the panel in both states is saved there as it
// stands on a white desktop (cut to its outline), at the screen scale the run was started with
// (QT_SCALE_FACTOR=2 for 200 %): a look at the picture without a display.
TEST_F(PanelFixture, Screenshots) {
    const QString out = qEnvironmentVariable("TELMIRA_PHONE_SHOTS");
    if (out.isEmpty())
        GTEST_SKIP() << "TELMIRA_PHONE_SHOTS names no folder";
    QFile::copy(QStringLiteral(TELMIRA_WORK_DIR "/PhoneRegions.rgn"),
                folder() + QStringLiteral("/PhoneRegions.rgn"));
    auto panel = makePanel();
    ASSERT_TRUE(panel->Shaped());
    panel->CommandReply(QByteArray("\x03\x02"
                                   "1\x05",
                                   4));
    panel->CommandReply(QByteArray("\x0A\x02\x01\x03", 4));
    panel->CommandReply(QByteArray("\x09\x03\x00\x00\x2A", 5));
    panel->ShowStatus1(0x40);
    phone::CallerDisplay caller;
    caller.number = QStringLiteral("(495) 123-45-67");
    caller.name = QStringLiteral("Петров Иван Сергеевич");
    caller.place = QStringLiteral("Россия, Москва");
    caller.numberLine = QStringLiteral("+7 (495) 123-45-67");
    caller.note = QStringLiteral("Бухгалтерия, звонить после 10:00");
    panel->ShowCaller(caller, true);
    const qreal scale = panel->devicePixelRatioF();
    for (bool open : {false, true}) {
        panel->SetPanelOpen(open);
        QImage shot(panel->size() * scale, QImage::Format_RGB32);
        shot.setDevicePixelRatio(scale);
        shot.fill(Qt::white);
        panel->render(&shot, QPoint(), panel->CurrentRegion());
        EXPECT_TRUE(shot.save(
            out +
            (open ? QStringLiteral("/phone-panel-open") : QStringLiteral("/phone-panel-closed")) +
            (scale > 1 ? QStringLiteral("-200.png") : QStringLiteral(".png"))));
    }
}

} // namespace

// What the panel sends when it is created and when the link comes up: the three volume reads
// (and, with an answering machine, its summary at link-up), nothing else; the simulated phone
// counts the frames it takes.
TEST_F(PanelFixture, CreationAndLinkUpSendOnlyTheVolumeReads) {
    phonesim::PhoneCore phone{phonesim::PhoneOptions{}};
    auto send = [&] {
        std::vector<link::CommandRecord> sent = take(link);
        for (const link::CommandRecord& r : sent)
            phone.handle(std::uint8_t(r.command), r.parameters, 0);
        return sent;
    };
    TForm10::Services services;
    services.link = &link;
    services.ini = ini.get();
    services.workDir = folder();
    services.phoneSettingsOpen = [] { return false; };
    auto panel = std::make_unique<TForm10>(std::move(services));
    EXPECT_EQ(send(), (std::vector<link::CommandRecord>{rec(9, 24, "1"), rec(9, 24, "2"),
                                                        rec(9, 24, "0")}));
    EXPECT_EQ(phone.frames(link::kReadVolume), 3);
    EXPECT_EQ(phone.frames(link::kReadSettings), 0);

    link.connected = false;
    panel->LinkStateChanged(false);
    EXPECT_TRUE(send().empty());
    link.connected = true;
    panel->LinkStateChanged(true);
    const std::vector<link::CommandRecord> up = send();
    ASSERT_GE(up.size(), 3u);
    EXPECT_EQ(
        std::vector<link::CommandRecord>(up.begin(), up.begin() + 3),
        (std::vector<link::CommandRecord>{rec(9, 24, "1"), rec(9, 24, "2"), rec(9, 24, "0")}));
    for (std::size_t i = 3; i < up.size(); ++i)
        EXPECT_TRUE(up[i].command == link::kSelectMessage ||
                    up[i].command == link::kReportMessageLength)
            << up[i].command;
    EXPECT_EQ(phone.frames(link::kReadVolume), 6);
    EXPECT_EQ(phone.frames(link::kReadSettings), 0);
    // The phone's variables changed: then the settings are read as well.
    panel->UpdateVars();
    send();
    EXPECT_EQ(phone.frames(link::kReadSettings), 1);
}
