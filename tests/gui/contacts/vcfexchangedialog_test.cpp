// The vCard export and import dialogs driven through their buttons on a small phone book.
#include "gui/contacts/vcfexchangedialog.h"

#include "contacts/datamodule.h"
#include "tests/common/application.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace telmira::contacts;
using telmira::test::TempDir;

namespace {

class VcfDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { telmira::test::ensureApplication<QApplication>(); }
    void SetUp() override {
        DbError error;
        data_ = TDataModule1::Open(QString::fromStdString(dir_.dir().string()), error);
        // The database error's message is printed if opening fails.
        ASSERT_TRUE(data_) << error.message.toStdString();
        // Five contacts, of which only the one with i == 2 is marked, so a marked-only export
        // writes exactly one card.
        for (int i = 0; i < 5; ++i)
            ASSERT_FALSE(
                data_->Insert(Table::NoteBook, {{"Name", QStringLiteral("Контакт %1").arg(i)},
                                                {"Phone1", "1234567"},
                                                {"ImportToPhone", i == 2}}));
        directory_ = TCodeDirectory::fromBytes("[CountryCodes]\r\n1=Code=7; RusName=R;\r\n");
    }
    QString file(const char* name) { return QString::fromStdString((dir_ / name).string()); }

    TempDir dir_;
    std::unique_ptr<TDataModule1> data_;
    std::unique_ptr<TCodeDirectory> directory_;
    OriginSettings origin_;
};

} // namespace

TEST_F(VcfDialog, ExportsTheMarkedContactsAndImportsThemBack) {
    // The form taking a list of ids builds the export dialog; the form taking origin and directory
    // builds the import dialog.
    TVcfExchangeDialog exportDialog(*data_, QList<qint64>{});
    exportDialog.SetFile(file("marked.vcf"));
    EXPECT_EQ(exportDialog.windowTitle(), " Экспорт записной книжки в файл vCard");
    QTest::mouseClick(exportDialog.OnlyMarkedChoice(), Qt::LeftButton);
    // The click returns only after the whole export has run, so the count, label and file can be
    // checked at once.
    QTest::mouseClick(exportDialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(exportDialog.Count(), 1);
    EXPECT_EQ(exportDialog.CountLabel()->text(), "Контактов экспортировано всего: 1");
    EXPECT_TRUE(exportDialog.OkButton()->isEnabled());
    EXPECT_FALSE(exportDialog.CancelButton()->isEnabled());
    QFile written(file("marked.vcf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().count("BEGIN:VCARD"), 1);

    TVcfExchangeDialog importDialog(*data_, origin_, *directory_);
    importDialog.SetFile(file("marked.vcf"));
    QTest::mouseClick(importDialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(importDialog.Count(), 1);
    EXPECT_EQ(importDialog.CountLabel()->text(), "Контактов импортировано всего: 1");
    // Importing the card adds it as a new row: 5 + 1 = 6.
    EXPECT_EQ(data_->Rows(Table::NoteBook).RecordCount(), 6);
}

TEST_F(VcfDialog, CancelStopsTheImportAndAMissingFileIsReported) {
    // Fifty minimal cards give the import enough steps for a cancel to land in the middle.
    QByteArray cards;
    for (int i = 0; i < 50; ++i)
        cards += "BEGIN:VCARD\r\nFN:N" + QByteArray::number(i) + "\r\nEND:VCARD\r\n";
    QFile out(file("many.vcf"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(cards);
    out.close();

    TVcfExchangeDialog dialog(*data_, origin_, *directory_);
    dialog.SetFile(file("many.vcf"));
    // "Отмена" pressed while the import runs: it stops after the contact it is on.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(dialog.Running());
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_GE(dialog.Count(), 1);
    EXPECT_LT(dialog.Count(), 50);
    EXPECT_TRUE(dialog.CountLabel()->text().contains("прервано"));
    // The book grows by exactly the reported count, so each counted card was stored and none after
    // the cancel.
    EXPECT_EQ(data_->Rows(Table::NoteBook).RecordCount(), 5 + dialog.Count());

    TVcfExchangeDialog missing(*data_, origin_, *directory_);
    // This path is never written, so the import stores nothing and reports that the file cannot be
    // opened.
    missing.SetFile(file("absent.vcf"));
    QTest::mouseClick(missing.OkButton(), Qt::LeftButton);
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_TRUE(missing.CountLabel()->text().contains("Невозможно открыть файл"));
}
