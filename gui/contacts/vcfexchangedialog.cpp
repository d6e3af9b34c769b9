/*
 * Runs a vCard export or import synchronously inside the dialog. OK first asks for the file,
 * unless SetFile gave one, and then run() calls the exchange function with step() as its progress
 * callback. step() moves the bar and the count, lets pending events run and returns false once
 * Cancel was pressed. The flags running_, finished_ and stop_ give the buttons their meaning:
 * before the run OK starts it, during the run Cancel only asks it to stop, and after the run OK
 * closes the dialog. Count() then reports the number of contacts done.
 */
#include "gui/contacts/vcfexchangedialog.h"
#include "gui/frame/helpbrowser.h"

#include "contacts/contactexchange.h"
#include "contacts/datamodule.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace telmira::contacts {
namespace {
// Shared by the save and open dialogs; the first entry is the one they start with.
const QString kFilter = QStringLiteral("Файлы vCard (*.vcf *.vcard);;Все файлы (*)");
} // namespace

// Export; an empty `ids` makes build() show the marked/all filter instead of the count label.
TVcfExchangeDialog::TVcfExchangeDialog(TDataModule1& data, const QList<qint64>& ids,
                                       QWidget* parent)
    : QDialog(parent), mode_(Mode::Export), data_(data), ids_(ids) {
    build();
}

// Import keeps pointers to `origin` and `directory`, and run() dereferences them, so both must
// outlive the dialog.
TVcfExchangeDialog::TVcfExchangeDialog(TDataModule1& data, const OriginSettings& origin,
                                       const TCodeDirectory& directory, QWidget* parent)
    : QDialog(parent), mode_(Mode::Import), data_(data), origin_(&origin), directory_(&directory) {
    build();
}

void TVcfExchangeDialog::build() {
    auto* layout = new QVBoxLayout(this);
    if (mode_ == Mode::Export) {
        setWindowTitle(QStringLiteral(" Экспорт записной книжки в файл vCard"));
        installHelpKey(this, QStringLiteral("Exchange"));
        auto* group = new QGroupBox(QStringLiteral(" Фильтр передаваемых контактов "), this);
        auto* box = new QVBoxLayout(group);
        onlyMarked_ = new QRadioButton(QStringLiteral("Передать только отмеченные контакты"));
        onlyMarked_->setToolTip(
            QStringLiteral("В карточке контакта установлен флажок \"Отправлять в телефон\""));
        all_ = new QRadioButton(QStringLiteral("Передать все контакты"));
        all_->setChecked(true);
        box->addWidget(onlyMarked_);
        box->addWidget(all_);
        filter_ = group;
        layout->addWidget(group);
        // Chosen contacts need no filter.
        group->setVisible(ids_.isEmpty());
        // For example, three chosen ids give the label text ending in ": 3".
        if (!ids_.isEmpty()) {
            question_ = new QLabel(
                QStringLiteral("Будут экспортированы выбранные контакты: %1").arg(ids_.size()));
            layout->addWidget(question_);
        }
    } else {
        setWindowTitle(QStringLiteral(" Импорт контактов из файла vCard"));
        installHelpKey(this, QStringLiteral("Exchange"));
        question_ = new QLabel(QStringLiteral("Будет произведен импорт контактов из файла vCard "
                                              "в записную книжку Telmira. Продолжить?"));
        question_->setWordWrap(true);
        layout->addWidget(question_);
    }
    // Progress, count and warnings stay hidden until run() shows them.
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName(QStringLiteral("Ход обмена"));
    progress_->setVisible(false);
    countLabel_ = new QLabel(this);
    countLabel_->setVisible(false);
    countLabel_->setWordWrap(true);
    warnings_ = new QPlainTextEdit(this);
    warnings_->setReadOnly(true);
    warnings_->setAccessibleName(QStringLiteral("Пропущенные данные"));
    warnings_->setVisible(false);
    layout->addWidget(progress_);
    layout->addWidget(countLabel_);
    layout->addWidget(warnings_);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // OK goes to accepted() rather than QDialog::accept, so the first click starts the exchange
    // instead of closing the window.
    connect(ok_, &QPushButton::clicked, this, &TVcfExchangeDialog::accepted);
    connect(cancel_, &QPushButton::clicked, this, &TVcfExchangeDialog::reject);
    layout->addWidget(buttons);
    resize(303, mode_ == Mode::Export ? 181 : 160);
}

// Three phases: after a run OK closes, during a run it does nothing, and before a run it gets a
// file and starts.
void TVcfExchangeDialog::accepted() {
    if (finished_) {
        accept();
        return;
    }
    // step() runs pending events, so a click can arrive during the run; it is ignored here.
    if (running_)
        return;
    // The file is asked for only once; cancelling the file dialog leaves `file_` empty and the
    // dialog open, so the next OK asks again.
    if (file_.isEmpty()) {
        file_ =
            mode_ == Mode::Export
                ? QFileDialog::getSaveFileName(this, windowTitle().trimmed(),
                                               QStringLiteral("contacts.vcf"), kFilter)
                : QFileDialog::getOpenFileName(this, windowTitle().trimmed(), QString(), kFilter);
        if (file_.isEmpty())
            return;
    }
    run();
}

// Blocks until the exchange returns; the window stays responsive only through step().
void TVcfExchangeDialog::run() {
    running_ = true;
    stop_ = false;
    ok_->setEnabled(false);
    cancel_->setEnabled(true);
    // `filter_` exists only in export mode.
    if (filter_)
        filter_->setEnabled(false);
    if (question_ && mode_ == Mode::Import)
        question_->setVisible(false);
    progress_->setVisible(true);
    countLabel_->setVisible(true);
    progress_->setValue(0);
    countLabel_->setText(mode_ == Mode::Export
                             ? QStringLiteral("Контактов передано всего: 0")
                             : QStringLiteral("Контактов импортировано всего: 0"));
    resize(451, 176);
    setCursor(Qt::BusyCursor);

    ExchangeResult result;
    // The callback's return value tells the exchange whether to go on.
    const ExchangeProgress progress = [this](int done, int total) { return step(done, total); };
    if (mode_ == Mode::Export) {
        QList<qint64> ids = ids_;
        QString error;
        // Without chosen ids the selection is made from the radio buttons; if it reports an error,
        // nothing is written and the error is shown instead.
        if (ids.isEmpty())
            ids = ExportSelection(data_, onlyMarked_->isChecked(), &error);
        // At least 1 so that an empty list does not give QProgressBar a 0..0 range, which it draws
        // as a busy indicator.
        progress_->setMaximum(std::max<qsizetype>(1, ids.size()));
        if (!error.isEmpty())
            result.error = error;
        else
            result = ExportContactsToFile(data_, ids, file_, progress);
    } else {
        result = ImportContactsFromFile(data_, file_, *origin_, *directory_, progress);
    }
    unsetCursor();
    count_ = result.done;
    running_ = false;
    // From now on OK closes the dialog, and Count() returns `result.done`.
    finished_ = true;
    QString text = mode_ == Mode::Export ? QStringLiteral("Контактов экспортировано всего: %1")
                                         : QStringLiteral("Контактов импортировано всего: %1");
    text = text.arg(result.done);
    if (result.cancelled)
        text += QStringLiteral(" (прервано)");
    if (!result.ok())
        text += QStringLiteral("\n") + result.error;
    countLabel_->setText(text);
    // The bar is filled only on a complete success; after a cancel or an error it stays at the
    // last step reached.
    if (result.ok() && !result.cancelled)
        progress_->setValue(progress_->maximum());
    if (!result.warnings.isEmpty()) {
        warnings_->setPlainText(result.warnings.join(QLatin1Char('\n')));
        warnings_->setVisible(true);
    }
    ok_->setEnabled(true);
    cancel_->setEnabled(false);
}

// Called by the exchange after each contact; a total of 0 is clamped to 1, as in run().
bool TVcfExchangeDialog::step(int done, int total) {
    progress_->setMaximum(std::max(1, total));
    progress_->setValue(done);
    countLabel_->setText((mode_ == Mode::Export
                              ? QStringLiteral("Контактов экспортировано всего: ")
                              : QStringLiteral("Контактов импортировано всего: ")) +
                         QString::number(done));
    // This is where a Cancel click reaches reject() and sets `stop_`; the exchange sees it on the
    // return value.
    QApplication::processEvents();
    return !stop_;
}

// Escape and the window's close button also land here, so while a run is going on they only
// request the stop.
void TVcfExchangeDialog::reject() {
    if (running_) {
        stop_ = true; // the exchange stops after the contact it is on
        return;
    }
    QDialog::reject();
}

int ExportContactsToVcf(QWidget* parent, TDataModule1& data, const QList<qint64>& ids) {
    TVcfExchangeDialog dialog(data, ids, parent);
    dialog.exec();
    // 0 when the dialog was closed without running.
    return dialog.Count();
}

int ImportContactsFromVcf(QWidget* parent, TDataModule1& data, const OriginSettings& origin,
                          const TCodeDirectory& directory) {
    TVcfExchangeDialog dialog(data, origin, directory, parent);
    dialog.exec();
    return dialog.Count();
}

} // namespace telmira::contacts
