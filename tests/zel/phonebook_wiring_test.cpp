// The phone book as this build wires it into the main window: the tool opens on the database
// module, and a number from the phone is looked up, shown in the caller window (tool mode) and
// named on the last-number button.
#include "contacts/contact.h"
#include "contacts/datamodule.h"
#include "frame/settings.h"
#include "frame/tooltable.h"
#include "frame/zelsettings.h"
#include "gui/contacts/callerwindow.h"
#include "gui/contacts/contactcard.h"
#include "gui/contacts/notebook.h"
#include "gui/frame/mainform.h"
#include "link/commthread.h"
#include "link/linkevents.h"
#include "link/protocol.h"
#include "tests/common/windowfixture.h"
#include "zel/modules.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

using namespace telmira;
using namespace telmira::test;

namespace {

// Each character becomes its digit value, not its character code, so "849" gives the bytes 8, 4,
// 9; this is the form the incoming-number item carries.
QByteArray digits(const QString& number) {
    QByteArray bytes;
    for (QChar c : number)
        bytes.append(char(c.digitValue()));
    return bytes;
}

TEST(PhoneBookWiring, ToolOpensOnTheDatabaseAndCallsAreLookedUp) {
    ensureApplication<QApplication>();
    WorkCopy work;
    ZelHooks hooks = app::ZelHooksOfThisBuild();
    // The trailing slash lets file names be appended directly, as in dir + "zel.ini".
    const QString dir = QString::fromStdString(work.dir().string()) + QLatin1Char('/');
    MainWindowServices services;
    hooks.prepareWindow(dir, services);
    ASSERT_TRUE(services.tools.contains("NoteBook"));

    StartState state;
    state.workDir = dir;
    state.toolMode = true;
    state.showPopupWindow = true;
    // The popup is placed far off screen on purpose; the check on the popup's geometry below
    // expects the window to end up inside the primary screen's available area anyway.
    state.popupLeft = 100000; // beyond every screen
    state.popupTop = 100000;
    auto ini = std::make_unique<TMyIniFile>(dir + "zel.ini");
    // The home area comes from the ini and the directory's country list, and is what the window
    // splits incoming numbers against.
    state.home = readHomeArea(*ini, services.codes->CountryList());
    QString error;
    std::unique_ptr<QObject> module = hooks.openDataModule(state, &error);
    ASSERT_TRUE(module) << error.toStdString();
    contacts::TDataModule1& tables = static_cast<app::DataModule*>(module.get())->Tables();
    contacts::Contact petrov;
    petrov.familyName = "Петров";
    petrov.name = "Иван";
    // The parts are country, area, local number and label; the call posted below, 8 then 499 then
    // 1234567, is meant to match them.
    petrov.numbers[0] = {"7", "499", "1234567", "Домашний:"};
    {
        // A small JPEG is encoded into the contact's photo bytes; the inner scope ends the buffer
        // before the contact is saved.
        QImage face(40, 30, QImage::Format_RGB32);
        face.fill(Qt::darkCyan);
        QBuffer buffer(&petrov.photo);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(face.save(&buffer, "JPEG"));
    }
    // The test goes on only when SaveContact returns false.
    ASSERT_FALSE(contacts::SaveContact(tables, petrov));

    {
        // The form lives in its own scope so it is destroyed while the ini, services and data
        // module it was built on still exist.
        TMainForm form(state, *ini, services);
        form.AttachLink(link::TCommThread::StartLink("/dev/null", &form));
        ASSERT_TRUE(form.ToolTabs().ToolCommand(kToolNoteBook)->isEnabled());
        form.ToolTabs().ToggleTool(kToolNoteBook, true);
        auto* tab = dynamic_cast<contacts::TMyNoteBook*>(form.ToolTabs().Tool("NoteBook"));
        ASSERT_NE(tab, nullptr);
        // Exactly the one contact saved above.
        EXPECT_EQ(tab->Count(), 1);

        QCoreApplication::postEvent(&form, new link::ReplyEvent(link::eventBuffer(link::Item{
                                               link::kItemIncoming, digits("84991234567")})));
        // Delivers the posted reply at once, so the popup and button can be checked right after.
        QCoreApplication::sendPostedEvents(&form);
        auto* popup = form.findChild<contacts::TForm8*>();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->NameLabel()->text(), "Петров Иван");
        EXPECT_TRUE(popup->PhotoLabel()->isVisible());
        EXPECT_FALSE(popup->PhotoLabel()->pixmap().isNull());
        EXPECT_EQ(popup->ButtonTag(), 1);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(popup->geometry()));
        const auto* button = form.findChild<QToolButton*>("LastNumberButton");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->toolTip().contains("Петров Иван")) << button->toolTip().toStdString();

        // An unknown number: the window says so.
        QCoreApplication::postEvent(&form, new link::ReplyEvent(link::eventBuffer(link::Item{
                                               link::kItemIncoming, digits("84997654321")})));
        QCoreApplication::sendPostedEvents(&form);
        // No contact matches, yet the place label is still filled from the city-code directory for
        // area 499, and the photo is hidden.
        EXPECT_EQ(popup->NameLabel()->text(), "(Неизвестный номер)");
        EXPECT_TRUE(popup->PlaceLabel()->text().contains("Москва"))
            << popup->PlaceLabel()->text().toStdString();
        EXPECT_FALSE(popup->PhotoLabel()->isVisible());
    }
}

} // namespace
