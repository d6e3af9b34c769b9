/*
 * Runs one phone-book transfer with the phone in a modal dialog, either an export of contacts or
 * an import of the phone's records, and provides the functions that open it. build lays out the
 * mode's choices; the first OK calls start, which creates PhoneBookExport or PhoneBookImport.
 * After that, replies routed through DeliverPhoneBookReply and the file-wide activeWindow pointer,
 * together with a 200 ms tick that checks the link and how long the phone has been silent, drive
 * the transfer object, and refresh copies its TransferView into the progress bar, label and
 * buttons. stopTransfer ends both timers and closes an export, and runs on cancel, close and
 * destruction.
 */
#include "gui/contacts/transferwindow.h"
#include "gui/frame/helpbrowser.h"

#include "link/linkshared.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace telmira::contacts {
namespace {

// The most recently constructed window; DeliverPhoneBookReply sends replies here.
TTransferWindow* activeWindow = nullptr;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// open() does not block, so start returns right after showing the error; the box frees itself on
// close.
void showError(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral(" Ошибка"), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

TTransferWindow::TTransferWindow(Mode mode, TDataModule1& data, link::LinkShared& link,
                                 const OriginSettings& origin, const TCodeDirectory& directory,
                                 QWidget* parent)
    : QDialog(parent), mode_(mode), data_(data), link_(link), origin_(origin),
      directory_(directory) {
    build();
    // Registered only after build, so any reply routed here finds the widgets in place.
    activeWindow = this;
}

TTransferWindow::~TTransferWindow() {
    stopTransfer();
    // Cleared only if no later window has taken its place.
    if (activeWindow == this)
        activeWindow = nullptr;
}

TTransferWindow* TTransferWindow::Active() {
    return activeWindow;
}

// Null before start and after a failed start; start creates only the object for the dialog's mode,
// so at most one of the two exists.
const TransferView* TTransferWindow::View() const {
    if (export_)
        return &export_->View();
    if (import_)
        return &import_->View();
    return nullptr;
}

void TTransferWindow::build() {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    if (mode_ == Mode::Export) {
        setWindowTitle(QStringLiteral(" Экспорт контактов в телефон"));
        installHelpKey(this, QStringLiteral("Transfer"));
        auto* box = new QWidget(this);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        auto* filter = new QGroupBox(QStringLiteral(" Фильтр передаваемых контактов "), box);
        auto* f = new QVBoxLayout(filter);
        onlyMarked_ = new QRadioButton(QStringLiteral("Передать только отмеченные контакты"));
        onlyMarked_->setToolTip(
            QStringLiteral("В карточке контакта установлен флажок \"Отправлять в телефон\""));
        onlyMarked_->setChecked(true);
        auto* all = new QRadioButton(QStringLiteral("Передать все контакты"));
        f->addWidget(onlyMarked_);
        f->addWidget(all);
        auto* numbers = new QGroupBox(QStringLiteral(" Передача номеров контакта "), box);
        auto* n = new QVBoxLayout(numbers);
        auto* whole = new QRadioButton(QStringLiteral("Не разбивать на отдельные записи"));
        whole->setToolTip(QStringLiteral("Будет создан один контакт в телефоне. В случае Корвел "
                                         "28 передается только один основной номер"));
        whole->setChecked(true);
        split_ = new QRadioButton(QStringLiteral("Разбить на несколько записей"));
        split_->setToolTip(QStringLiteral("Будет создано до пяти отдельных записей в телефоне с "
                                          "именами отличающимися цифрой в конце"));
        n->addWidget(whole);
        n->addWidget(split_);
        boxLayout->addWidget(filter);
        boxLayout->addWidget(numbers);
        // choices_ exists only for an export and question_ and skipDuplicates_ only for an import;
        // start checks each for null.
        choices_ = box;
        layout->addWidget(box);
    } else {
        setWindowTitle(QStringLiteral(" Импорт записной книжки телефона"));
        installHelpKey(this, QStringLiteral("Transfer"));
        question_ = new QLabel(QStringLiteral("Будет произведен импорт записной книжки телефона в "
                                              "записную книжку Telmira. Продолжить?"));
        question_->setWordWrap(true);
        layout->addWidget(question_);
        skipDuplicates_ = new QCheckBox(
            QStringLiteral("Пропускать контакты, которые уже есть в записной книжке"), this);
        skipDuplicates_->setToolTip(
            QStringLiteral("Запись телефона с тем же номером и именем, что у контакта записной "
                           "книжки, не добавляется; число пропущенных показывается"));
        layout->addWidget(skipDuplicates_);
    }
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName(QStringLiteral("Ход передачи"));
    // The progress bar and label stay hidden until a transfer starts.
    progress_->setVisible(false);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setVisible(false);
    layout->addWidget(progress_);
    layout->addWidget(label_);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // OK is not wired to accept directly: okClicked either starts the transfer or closes once the
    // view allows it.
    connect(ok_, &QPushButton::clicked, this, &TTransferWindow::okClicked);
    connect(cancel_, &QPushButton::clicked, this, &TTransferWindow::reject);
    layout->addWidget(buttons);
    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &TTransferWindow::tick);
    // While a transfer runs the link is woken every 10 ms, so that each record goes out as soon
    // as the line is free instead of waiting for the main window's poll timer.
    pace_ = new QTimer(this);
    pace_->setInterval(10);
    connect(pace_, &QTimer::timeout, this, [this] { link_.Wake(); });
}

// The first press starts; later presses close only when the view's okEnabled is set.
void TTransferWindow::okClicked() {
    if (!started_) {
        start();
        return;
    }
    if (View() && View()->okEnabled)
        accept();
}

void TTransferWindow::start() {
    QString error;
    bool ok = false;
    if (mode_ == Mode::Export) {
        export_ = std::make_unique<PhoneBookExport>(data_, link_, origin_);
        ok = export_->Start(onlyMarked_->isChecked(), split_->isChecked(), &error);
    } else {
        import_ = std::make_unique<PhoneBookImport>(data_, link_, origin_, directory_);
        // The lambda reads contactsChanged at each call and skips it when empty.
        import_->contactsChanged = [this] {
            if (contactsChanged)
                contactsChanged();
        };
        ok = import_->Start(&error, skipDuplicates_->isChecked());
    }
    // On failure both objects are dropped, so View returns null again and started_ stays false,
    // leaving OK able to try again.
    if (!ok) {
        export_.reset();
        import_.reset();
        showError(this, error);
        return;
    }
    started_ = true;
    // Raised for the life of the transfer and lowered in refresh when it is done, or in
    // stopTransfer.
    link_.transferProgressShown = true;
    if (choices_)
        choices_->setEnabled(false);
    if (question_)
        question_->setVisible(false);
    if (skipDuplicates_)
        skipDuplicates_->setEnabled(false);
    progress_->setVisible(true);
    label_->setVisible(true);
    // Restarts the silence clock so the quiet timeout counts from the start.
    lastReply_ = nowMs();
    timer_->start();
    pace_->start();
    refresh();
}

void TTransferWindow::refresh() {
    const TransferView* view = View();
    if (!view)
        return;
    // The maximum is at least 1 and the value never exceeds it: a view with maximum 0 and position
    // 0 shows a range of 0 to 1 at 0.
    progress_->setMaximum(std::max(1, view->maximum));
    progress_->setValue(std::min(view->position, std::max(1, view->maximum)));
    label_->setText(view->label);
    ok_->setEnabled(view->okEnabled);
    cancel_->setEnabled(view->cancelEnabled);
    // A finished transfer stops both timers and closes an export, so no more wakes or ticks occur.
    if (view->done) {
        timer_->stop();
        pace_->stop();
        link_.transferProgressShown = false;
        if (export_)
            export_->Close();
    }
}

void TTransferWindow::CommandReply(const QByteArray& buffer) {
    // Replies that arrive before the transfer starts are dropped; every other reply resets the
    // silence clock.
    if (!started_)
        return;
    lastReply_ = nowMs();
    if (export_)
        export_->CommandReply(buffer);
    else if (import_)
        import_->CommandReply(buffer);
    refresh();
}

void TTransferWindow::tick() {
    const TransferView* view = View();
    // A finished transfer needs no more checks. A link that drops is reported as LinkLost; only an
    // import is told Quiet after quietMs_ without a reply.
    if (!view || view->done)
        return;
    if (!link_.connected.load()) {
        if (export_)
            export_->LinkLost();
        else
            import_->LinkLost();
    } else if (import_ && nowMs() - lastReply_ > quietMs_) {
        import_->Quiet();
    }
    refresh();
}

// Can run more than once, as on cancel and then in the destructor; the flag is lowered only if a
// transfer was started.
void TTransferWindow::stopTransfer() {
    timer_->stop();
    pace_->stop();
    if (started_)
        link_.transferProgressShown = false;
    if (export_)
        export_->Close();
}

void TTransferWindow::reject() {
    // A running transfer is cancelled first. When an export's Cancel returns a message, the dialog
    // stays open to show it with only OK enabled; otherwise it closes.
    if (started_ && View() && !View()->done) {
        QString message;
        if (export_)
            message = export_->Cancel();
        else
            import_->Cancel();
        refresh();
        stopTransfer();
        if (!message.isEmpty()) {
            // The phone's phone book was erased: say what it holds now, then close.
            label_->setText(message);
            ok_->setEnabled(true);
            cancel_->setEnabled(false);
            return;
        }
    }
    stopTransfer();
    QDialog::reject();
}

void TTransferWindow::closeEvent(QCloseEvent* event) {
    // Closing by the title bar stops the timers just as Cancel does.
    stopTransfer();
    QDialog::closeEvent(event);
}

int ExportContactsToPhone(QWidget* parent, TDataModule1& data, link::LinkShared& link,
                          const OriginSettings& origin, const TCodeDirectory& directory) {
    // Without the link an error is shown and nothing is opened.
    if (!link.connected.load()) {
        QMessageBox::critical(parent, QStringLiteral(" Ошибка"),
                              QStringLiteral("Отсуствует связь с телефоном"));
        return 0;
    }
    TTransferWindow window(TTransferWindow::Mode::Export, data, link, origin, directory, parent);
    window.exec();
    // The view's position at close, or 0 when no transfer was started.
    return window.View() ? window.View()->position : 0;
}

int ImportContactsFromPhone(QWidget* parent, TDataModule1& data, link::LinkShared& link,
                            const OriginSettings& origin, const TCodeDirectory& directory,
                            const std::function<void()>& contactsChanged) {
    if (!link.connected.load()) {
        QMessageBox::critical(parent, QStringLiteral(" Ошибка"),
                              QStringLiteral("Отсуствует связь с телефоном"));
        return 0;
    }
    TTransferWindow window(TTransferWindow::Mode::Import, data, link, origin, directory, parent);
    window.contactsChanged = contactsChanged;
    window.exec();
    return window.View() ? window.View()->position : 0;
}

bool DeliverPhoneBookReply(const QByteArray& buffer) {
    TTransferWindow* window = TTransferWindow::Active();
    // A window that exists but is hidden, such as after exec has returned, counts as absent.
    if (!window || !window->isVisible())
        return false; // records that arrive after the window closed are ignored
    window->CommandReply(buffer);
    return true;
}

} // namespace telmira::contacts
