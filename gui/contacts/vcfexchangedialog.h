#pragma once

#include "contacts/codedirectory.h"
#include "contacts/origin.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The exchange of the phone book with vCard files: the export dialog (which contacts, then the
// file, then a progress bar and the count) and the import dialog (a question, the file, the
// progress). The work is done by contacts/contactexchange.h; the dialog keeps the window alive
// while it runs (pending events run after each contact, "Отмена" stops it) and shows the
// counts, the skipped parts and any error.
namespace telmira::contacts {

class TDataModule1;

class TVcfExchangeDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Export, Import };

    // Export of the contacts `ids` (none: the dialog offers only the marked contacts or all).
    TVcfExchangeDialog(TDataModule1& data, const QList<qint64>& ids, QWidget* parent = nullptr);
    // Import, numbers split against the origin and the directory.
    TVcfExchangeDialog(TDataModule1& data, const OriginSettings& origin,
                       const TCodeDirectory& directory, QWidget* parent = nullptr);

    // The file to use; without one, OK asks for it.
    void SetFile(const QString& path) { file_ = path; }
    // Contacts exported or imported so far.
    int Count() const { return count_; }
    bool Running() const { return running_; }

    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* CountLabel() const { return countLabel_; }
    QRadioButton* OnlyMarkedChoice() const { return onlyMarked_; }
    QPlainTextEdit* Warnings() const { return warnings_; }

protected:
    void reject() override;

private:
    void build();
    void accepted();
    void run();
    bool step(int done, int total);

    Mode mode_;
    TDataModule1& data_;
    QList<qint64> ids_;
    const OriginSettings* origin_ = nullptr;
    const TCodeDirectory* directory_ = nullptr;
    QString file_;
    int count_ = 0;
    bool running_ = false;
    bool finished_ = false;
    bool stop_ = false;

    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QLabel* question_ = nullptr;
    QRadioButton* onlyMarked_ = nullptr;
    QRadioButton* all_ = nullptr;
    QWidget* filter_ = nullptr;
    QPlainTextEdit* warnings_ = nullptr;
};

// Entry points for the phone-book tab. Each runs its dialog modally and returns the number of
// contacts exported or imported.
int ExportContactsToVcf(QWidget* parent, TDataModule1& data, const QList<qint64>& ids = {});
int ImportContactsFromVcf(QWidget* parent, TDataModule1& data, const OriginSettings& origin,
                          const TCodeDirectory& directory);

} // namespace telmira::contacts
