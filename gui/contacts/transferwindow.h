#pragma once

#include "contacts/codedirectory.h"
#include "contacts/origin.h"
#include "contacts/phonebooktransfer.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

// The phone-book transfer windows: the export dialog " Экспорт контактов в телефон" (which
// contacts, whole or split) and the import question " Импорт записной книжки телефона", each of
// which then becomes the modal progress window of its transfer. The transfer's decisions are in
// contacts/phonebooktransfer.h; the window shows its TransferView, hands it the replies and
// tells it when the link went down or the phone fell silent.
namespace telmira::link {
class LinkShared;
}

namespace telmira::contacts {

class TDataModule1;

class TTransferWindow : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Export, Import };

    TTransferWindow(Mode mode, TDataModule1& data, link::LinkShared& link,
                    const OriginSettings& origin, const TCodeDirectory& directory,
                    QWidget* parent = nullptr);
    ~TTransferWindow() override;

    // The open transfer window (only one can be open), or null.
    static TTransferWindow* Active();

    // A reply buffer for the phone-book tool (name 1).
    void CommandReply(const QByteArray& buffer);
    // Called after the import stored contacts (the phone-book tab re-opens its view).
    std::function<void()> contactsChanged;
    // Milliseconds without a reply after which a waiting import ends with what arrived.
    void SetQuietMs(int ms) { quietMs_ = ms; }

    bool Started() const { return started_; }
    const TransferView* View() const;
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* StateLabel() const { return label_; }
    QRadioButton* OnlyMarkedChoice() const { return onlyMarked_; }
    QRadioButton* SplitChoice() const { return split_; }
    // The import's choice to leave out records the phone book already holds (off by default).
    QCheckBox* SkipDuplicatesChoice() const { return skipDuplicates_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void okClicked();
    void start();
    void refresh();
    void tick();
    void stopTransfer();

    Mode mode_;
    TDataModule1& data_;
    link::LinkShared& link_;
    OriginSettings origin_;
    const TCodeDirectory& directory_;
    std::unique_ptr<PhoneBookExport> export_;
    std::unique_ptr<PhoneBookImport> import_;
    bool started_ = false;
    int quietMs_ = 5000;
    qint64 lastReply_ = 0;

    QWidget* choices_ = nullptr;
    QLabel* question_ = nullptr;
    QRadioButton* onlyMarked_ = nullptr;
    QRadioButton* split_ = nullptr;
    QCheckBox* skipDuplicates_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* pace_ = nullptr; // wakes the link while a transfer runs
};

// Entry points for the main window and the phone-book tab. Each checks the link first (when it
// is down: the message "Отсуствует связь с телефоном" and nothing else), then runs its window
// modally. `contactsChanged` is called after the import stored contacts. Returns the number of
// contacts sent or received.
int ExportContactsToPhone(QWidget* parent, TDataModule1& data, link::LinkShared& link,
                          const OriginSettings& origin, const TCodeDirectory& directory);
int ImportContactsFromPhone(QWidget* parent, TDataModule1& data, link::LinkShared& link,
                            const OriginSettings& origin, const TCodeDirectory& directory,
                            const std::function<void()>& contactsChanged = {});
// The phone-book tool's CommandReply hands every buffer here first: true when a transfer
// window is open and took it.
bool DeliverPhoneBookReply(const QByteArray& buffer);

} // namespace telmira::contacts
