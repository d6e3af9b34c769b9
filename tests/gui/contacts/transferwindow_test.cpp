// The phone-book transfer windows driven through their buttons, with replies handed in as the
// phone-book tool hands them.
#include "gui/contacts/transferwindow.h"

#include "base/displaycodec.h"
#include "contacts/datamodule.h"
#include "link/linkshared.h"
#include "link/numbercodes.h"
#include "link/protocol.h"
#include "tests/common/application.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace telmira;
using namespace telmira::contacts;
using telmira::test::TempDir;

namespace {

// Wraps items in a reply buffer marked as coming from the phone-book tool, with status and command
// each cut to one byte; the tests hand in commands 1, 32 and 10 this way.
QByteArray reply(const link::ItemList& items, int status, int command) {
    return link::replyBuffer(items, std::uint8_t(status), std::uint8_t(command),
                             link::kNamePhoneBookTool);
}

class TransferWindow : public ::testing::Test {
protected:
    // One QApplication serves the whole suite, since every window in these tests needs it before
    // any widget is built.
    static void SetUpTestSuite() { telmira::test::ensureApplication<QApplication>(); }
    void SetUp() override {
        DbError error;
        // Each test opens a fresh data module in its own temporary directory, so it starts from
        // exactly the one contact inserted below.
        data_ = TDataModule1::Open(QString::fromStdString(dir_.dir().string()), error);
        ASSERT_TRUE(data_);
        // Insert returns a value that is false on success. This single contact, marked for the
        // phone and carrying two numbers, is what export later reports as 1 contact and 2 numbers.
        ASSERT_FALSE(data_->Insert(Table::NoteBook, {{"Name", "Иван"},
                                                     {"Phone1", "1234567"},
                                                     {"Phone2", "7654321"},
                                                     {"ImportToPhone", true}}));
        // The link starts connected; the import test later clears this flag to lose the link.
        link_.connected = true;
        link_.featureLevel = 2;
        // A directory holding one country is enough for the windows to be built.
        directory_ = TCodeDirectory::fromBytes("[CountryCodes]\r\n1=Code=7; RusName=R;\r\n");
        origin_.length = 10;
    }
    // Item 26 of the phone: `name` and `number`, with a spare byte when more is to come.
    static link::Item phoneRecord(const char* name, const QString& number, bool more) {
        const std::vector<std::uint8_t> codes = display::encodeDisplayText(name);
        QByteArray data("\x00\x00", 2);
        data += QByteArray(reinterpret_cast<const char*>(codes.data()), qsizetype(codes.size()));
        data += link::encodeCountedDigits(number);
        if (more)
            data += '\0';
        return link::Item{link::kItemPhoneBook, data};
    }
    // Members are destroyed in reverse order, so the temporary directory outlives the data module
    // stored inside it.
    TempDir dir_;
    std::unique_ptr<TDataModule1> data_;
    link::LinkShared link_;
    std::unique_ptr<TCodeDirectory> directory_;
    OriginSettings origin_;
};

} // namespace

TEST_F(TransferWindow, ExportRunsFromTheChoicesToTheFinalCount) {
    TTransferWindow window(TTransferWindow::Mode::Export, *data_, link_, origin_, *directory_);
    window.show();
    EXPECT_EQ(window.windowTitle(), " Экспорт контактов в телефон");
    EXPECT_TRUE(window.OnlyMarkedChoice()->isChecked());
    // A reply before OK must not start anything: the expression is false whether the reply is
    // refused or taken while the window is idle.
    EXPECT_FALSE(DeliverPhoneBookReply(reply({}, 0, 1)) && window.Started());
    QTest::mouseClick(window.SplitChoice(), Qt::LeftButton);
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    // OK starts with clearing the phone's book, shown in the state label, and OK stays disabled
    // until the run ends.
    ASSERT_TRUE(window.Started());
    EXPECT_TRUE(link_.transferProgressShown.load());
    EXPECT_EQ(window.StateLabel()->text(), "Очистка записной книжки телефона...");
    EXPECT_FALSE(window.OkButton()->isEnabled());
    // Emptying the link's queue first makes Count below measure only what the erase reply caused,
    // which is one request.
    link_.ClearQueue();
    EXPECT_TRUE(DeliverPhoneBookReply(reply({}, 0, 1)));
    EXPECT_EQ(link_.Count(), 1);
    link_.ClearQueue();
    DeliverPhoneBookReply(reply({}, 0, 32));
    link_.ClearQueue();
    // After the second command-32 reply the run ends. The final label counts 1 contact and 2
    // numbers, taken from Phone1 and Phone2 of the row inserted in SetUp.
    DeliverPhoneBookReply(reply({}, 0, 32));
    EXPECT_EQ(window.StateLabel()->text(), "Контактов передано всего: 1, номеров: 2");
    EXPECT_TRUE(window.OkButton()->isEnabled());
    EXPECT_FALSE(window.CancelButton()->isEnabled());
    EXPECT_EQ(window.Progress()->value(), window.Progress()->maximum());
    // At the end the progress bar is full and the link's progress flag is cleared again.
    EXPECT_FALSE(link_.transferProgressShown.load());
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    // Once OK hides the window, DeliverPhoneBookReply returns false, so replies reach only an open
    // window.
    EXPECT_FALSE(DeliverPhoneBookReply(reply({}, 0, 32))) << "a closed window takes nothing";
}

TEST_F(TransferWindow, CancelAfterTheEraseSaysWhatThePhoneHolds) {
    TTransferWindow window(TTransferWindow::Mode::Export, *data_, link_, origin_, *directory_);
    window.show();
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    link_.ClearQueue();
    DeliverPhoneBookReply(reply({}, 0, 1));
    // After the erase reply the link marks the phone book as being erased.
    EXPECT_TRUE(link_.phoneBookErasing.load());
    // Cancel at this point clears the erasing flag and raises clearRequest on the link.
    QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(window.isVisible()) << "the window stays to say the phone book was erased";
    EXPECT_TRUE(window.StateLabel()->text().contains("стерта"));
    EXPECT_FALSE(link_.phoneBookErasing.load());
    EXPECT_TRUE(link_.clearRequest.load());
}

TEST_F(TransferWindow, ImportKeepsWhatArrivedWhenTheLinkIsLost) {
    int changed = 0;
    TTransferWindow window(TTransferWindow::Mode::Import, *data_, link_, origin_, *directory_);
    // The callback counts each time the window reports new contacts; one received record gives one
    // call.
    window.contactsChanged = [&] { ++changed; };
    window.show();
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    ASSERT_TRUE(window.Started());
    const std::vector<std::uint8_t> codes = display::encodeDisplayText("Петр");
    QByteArray data("\x00\x00", 2);
    data += QByteArray(reinterpret_cast<const char*>(codes.data()), qsizetype(codes.size()));
    data += link::encodeCountedDigits(QStringLiteral("5550001"));
    data += '\0'; // more to come
    // The record is sent under command 10 with its trailing byte, so the window keeps waiting for
    // more.
    DeliverPhoneBookReply(reply({link::Item{link::kItemPhoneBook, data}}, 0, 10));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(window.StateLabel()->text(), "Контактов принято всего: 1");
    link_.connected = false;
    // With the connected flag cleared and no further reply, waiting 400 ms lets the window notice
    // the loss on its own and enable OK again.
    QTest::qWait(400);
    EXPECT_TRUE(window.StateLabel()->text().contains("Связь с телефоном потеряна"));
    EXPECT_TRUE(window.OkButton()->isEnabled());
    // The received contact is kept: the book holds the SetUp row plus the one that arrived, 2
    // rows.
    EXPECT_EQ(data_->Rows(Table::NoteBook).RecordCount(), 2);
}

// Leaving out records the phone book already holds is the user's choice, off until chosen, and
// the window counts what it left out; without an end from the phone the window says it stopped
// waiting.
TEST_F(TransferWindow, ImportLeavesOutKnownRecordsOnlyWhenAskedAndSaysWhenThePhoneFellSilent) {
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        TTransferWindow window(TTransferWindow::Mode::Import, *data_, link_, origin_, *directory_);
        // A 200 ms quiet time lets the silence path end well inside the 3 s wait below.
        window.SetQuietMs(200);
        window.show();
        QCheckBox* choice = window.SkipDuplicatesChoice();
        ASSERT_NE(choice, nullptr);
        EXPECT_TRUE(choice->isVisible());
        EXPECT_FALSE(choice->isChecked()) << "every record is stored unless the user asks";
        if (skip)
            QTest::mouseClick(choice, Qt::LeftButton);
        QTest::mouseClick(window.OkButton(), Qt::LeftButton);
        ASSERT_TRUE(window.Started());
        // The choice is locked once the import has started.
        EXPECT_FALSE(choice->isEnabled());
        const int before = data_->Rows(Table::NoteBook).RecordCount();
        // Only the first record matches the SetUp row. The second record's number differs between
        // passes, so the contact stored in the first pass is not known in the second.
        DeliverPhoneBookReply(
            reply({phoneRecord("Иван", QStringLiteral("1234567"), false),
                   phoneRecord("Анна", skip ? QStringLiteral("5550003") : QStringLiteral("5550002"),
                               true)},
                  0, 10));
        // Without the skip choice both records are stored (+2). With it the known record is left
        // out (+1), and the label adds a count of 1 left out.
        EXPECT_EQ(data_->Rows(Table::NoteBook).RecordCount(), before + (skip ? 1 : 2));
        EXPECT_EQ(window.StateLabel()->text(),
                  skip ? "Контактов принято всего: 2 (уже были в записной книжке и "
                         "пропущены: 1)"
                       : "Контактов принято всего: 2");
        // No end ever comes from the phone, so after the quiet time OK is enabled and the label
        // says the phone went silent after 2 contacts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.OkButton()->isEnabled(); }, 3000));
        EXPECT_TRUE(window.StateLabel()->text().startsWith(
            "Телефон перестал отвечать, не сообщив о конце записной книжки. Принято 2 "
            "контактов"))
            << window.StateLabel()->text().toStdString();
        window.close();
    }
    // Only the import window has the skip choice; an export window returns null for it.
    EXPECT_EQ(TTransferWindow(TTransferWindow::Mode::Export, *data_, link_, origin_, *directory_)
                  .SkipDuplicatesChoice(),
              nullptr);
}
