/*
 * Runs the ROM export from the main window and shows its progress. RunExportCommand refuses while
 * an export is active and without an open project; otherwise it lets the user pick the ROM image
 * and records that choice. It then builds an ExportRunner and a TExportWindow connected to it, and
 * starts the run. The window copies the runner's report lines into a read-only memo, and on the
 * runner's finished signal it swaps Отмена for OK. The file-local runningWindow QPointer becomes
 * null once that window is deleted; while it is set, a repeated command can bring the window
 * forward. MayCloseDuringExport lets closing the program either wait for or cancel the active run.
 */
#include "gui/project/exportwindow.h"
#include "gui/frame/helpbrowser.h"

#include "frame/zelsettings.h"
#include "project/exportdriver.h"
#include "project/exportrunner.h"
#include "project/projectfile.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace telmira {

namespace {
// The progress window of the export that runs, for a second export command to bring forward.
QPointer<TExportWindow> runningWindow;

// The answer is read back by comparing clickedButton with the two kept pointers. Every other
// outcome, including Отмена or Esc, becomes Stay.
ExportCloseChoice askAboutRunningExport(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral(" Внимание"),
                    QStringLiteral("Идёт экспорт проекта в код ПЗУ.\n\n"
                                   "Дождаться его окончания или прервать экспорт? "
                                   "Прерванный экспорт не изменяет файл ПЗУ."),
                    QMessageBox::NoButton, parent);
    QPushButton* wait = box.addButton(QStringLiteral("Дождаться"), QMessageBox::AcceptRole);
    QPushButton* stop = box.addButton(QStringLiteral("Прервать"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(wait);
    box.exec();
    if (box.clickedButton() == wait)
        return ExportCloseChoice::Wait;
    if (box.clickedButton() == stop)
        return ExportCloseChoice::Stop;
    return ExportCloseChoice::Stay;
}
} // namespace

QString ExportRunningText() {
    return QStringLiteral("Экспорт проекта в код ПЗУ уже выполняется. Дождитесь его окончания.");
}

bool MayCloseDuringExport(QWidget* parent, const std::function<ExportCloseChoice()>& ask) {
    ExportRunner* runner = ExportRunner::Active();
    if (!runner || !runner->IsRunning())
        return true;
    // An empty `ask` falls back to the real message box, so a caller can supply the answer without
    // a dialog.
    const ExportCloseChoice choice = ask ? ask() : askAboutRunningExport(parent);
    // The export may have ended while the question was open.
    runner = ExportRunner::Active();
    // Once no runner is active, closing goes ahead whatever was chosen, even Stay.
    if (!runner)
        return true;
    switch (choice) {
    case ExportCloseChoice::Stay:
        return false;
    case ExportCloseChoice::Stop:
        runner->Cancel();
        break;
    case ExportCloseChoice::Wait:
        break;
    }
    // Stop and Wait both end here. Cancel only asks the run to stop, so closing must still block
    // until the runner has ended.
    runner->WaitForEnd();
    return true;
}

TExportWindow::TExportWindow(ExportRunner* runner, QWidget* parent)
    : QDialog(parent), runner_(runner) {
    setWindowTitle(QStringLiteral(" Экспорт проекта в код ПЗУ"));
    installHelpKey(this, QStringLiteral("Export"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // The window deletes itself when closed. runner_ is a QPointer, so it becomes null if the
    // runner goes first.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(451, 240);

    memo_ = new QPlainTextEdit(this);
    memo_->setGeometry(25, 20, 400, 130);
    memo_->setReadOnly(true);
    memo_->setFrameShape(QFrame::NoFrame);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setBackgroundRole(QPalette::Window);
    memo_->viewport()->setAutoFillBackground(false);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(154, 195, 75, 25);
    ok_->setEnabled(false);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setGeometry(250, 195, 75, 25);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &TExportWindow::reject);
    // Subtracting the window's own centre from the parent's frame centre gives the top-left corner
    // that centres the window over the parent.
    if (parent)
        move(parent->frameGeometry().center() - rect().center());
    if (runner) {
        connect(runner, &ExportRunner::reportChanged, this, &TExportWindow::showLines);
        connect(runner, &ExportRunner::finished, this, &TExportWindow::runFinished);
        // Lines already reported before this window existed are shown at once; later ones arrive
        // through reportChanged.
        showLines(runner->Lines());
    }
}

void TExportWindow::reject() {
    // The runner deletes itself after finishing, so once the run is over this cancel is skipped.
    if (runner_)
        runner_->Cancel();
    QDialog::reject();
}

void TExportWindow::showLines(const QStringList& lines) {
    QString text = lines.join(QLatin1Char('\n')) + QStringLiteral("\n");
    // CRLF is replaced before lone CR. Otherwise "a\r\nb" would become "a\n\nb" instead of "a\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), '\n');
    memo_->setPlainText(text);
    // Moving the cursor to the end scrolls the memo to the newest line.
    memo_->moveCursor(QTextCursor::End);
}

void TExportWindow::runFinished() {
    ok_->setEnabled(true);
    // With OK as the default button, Enter closes the window through accept. Отмена is disabled
    // because nothing is left to stop.
    ok_->setDefault(true);
    cancel_->setEnabled(false);
    raise();
    activateWindow();
}

TExportWindow* RunExportCommand(ProjectSession& session, SettingsFile& zelIni,
                                const QString& workDir, QWidget* parent) {
    if (ExportRunner::Active()) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral(" Внимание"),
                                    ExportRunningText(), QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The notice is opened non-modally and deletes itself, so the command returns at once.
        box->open();
        if (runningWindow) {
            runningWindow->raise();
            runningWindow->activateWindow();
        }
        return nullptr;
    }
    if (!session.IsOpen() || !session.Project()) {
        QMessageBox::warning(parent, QStringLiteral(" Внимание"),
                             QStringLiteral("Нет открытого проекта, откройте сначала проект!"));
        return nullptr;
    }
    const RomChoiceStart start =
        RomDialogStart(zelIni, *session.Project(), workDir, session.Description().VersionName());
    QFileDialog dialog(parent, start.title, start.folder, RomFileFilter());
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!start.selectedFile.isEmpty())
        dialog.selectFile(start.selectedFile);
    // A cancelled dialog, or one with no file, starts nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return nullptr;
    const QString romPath = dialog.selectedFiles().first();
    if (!RememberRomChoice(zelIni, *session.Project(), !session.IsUntitled(), romPath)) {
        QMessageBox::warning(parent, QStringLiteral(" Внимание"), unstorablePathMessage(romPath));
        return nullptr;
    }

    auto* runner = new ExportRunner(
        MakeExportJob(*session.Project(), session.Description(), workDir, romPath, false), parent);
    auto* window = new TExportWindow(runner, parent);
    // The runner frees itself once finished. The window's QPointer then reads null, so a later
    // reject does not touch it.
    QObject::connect(runner, &ExportRunner::finished, runner, &QObject::deleteLater);
    window->show();
    runningWindow = window;
    // Start comes last so that the window's connections already exist and no report line or
    // finished signal is missed.
    runner->Start();
    return window;
}

} // namespace telmira
