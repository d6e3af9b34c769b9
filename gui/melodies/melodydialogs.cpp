/*
 * Builds the melody tab's modal questions and answers them with windows over `parent_`. Three
 * small QDialog subclasses cover adding a melody, creating a set and picking a set from a list.
 * `MelodyDialogs` implements `MelodyTabUi` by running those dialogs, the Qt file dialogs and
 * message boxes. Each Ask method builds its dialog on the stack, runs `exec()`, and returns
 * `std::nullopt` when the user cancels; otherwise it returns the dialog's `Choice()` or chosen
 * row. All three dialogs get their OK/Cancel pair from one helper and register the "MelodyList"
 * help key.
 */
#include "gui/melodies/melodydialogs.h"
#include "gui/frame/helpbrowser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace telmira::melodies {

namespace {

// Creates a button box owned by `dialog` with a custom-captioned accept button and a
// custom-captioned reject button. Making the accept button the default lets Enter accept the
// dialog. The two connections are what make `exec()` return Accepted or Rejected; without them the
// buttons would do nothing.
QDialogButtonBox* buttons(QDialog* dialog, const QString& ok, const QString& cancel) {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* okButton = box->addButton(ok, QDialogButtonBox::AcceptRole);
    box->addButton(cancel, QDialogButtonBox::RejectRole);
    okButton->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// The dialogs' filters as Qt writes them.
const QString kMelodyFilter = QStringLiteral("Файлы MIDI, AY (*.mid *.kar *.pt3 *.fxm *.wav)");

} // namespace

// Defined here so the interface's virtual destructor has a single out-of-line definition.
MelodyTabUi::~MelodyTabUi() = default;

// Paths longer than 47 characters keep only their tail. A 60-character path becomes ".." plus its
// last 47 characters, 49 in all. A path of exactly 47 characters is shown unchanged.
QString AddMelodyDialog::ShownPath(const QString& path) {
    return path.size() > 47 ? QStringLiteral("..") + path.right(47) : path;
}

// The name field starts empty. The section list always has the melodies entry at index 0, and has
// the patterns entry at index 1 only when `allowPatterns` is set.
AddMelodyDialog::AddMelodyDialog(const QString& path, bool allowPatterns, bool startOnPatterns,
                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral(" Добавить мелодию в набор"));
    installHelpKey(this, QStringLiteral("MelodyList"));
    resize(428, 213);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Имя файла мелодии: ") + ShownPath(path), this));
    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setAccessibleName(QStringLiteral("Имя в наборе:"));
    form->addRow(QStringLiteral("Имя в наборе:"), name_);
    section_ = new QComboBox(this);
    section_->setAccessibleName(QStringLiteral("В раздел:"));
    section_->addItem(QStringLiteral("Мелодии"));
    if (allowPatterns)
        section_->addItem(QStringLiteral("Паттерны (короткие мелодии)"));
    // `startOnPatterns` counts only together with `allowPatterns`, because otherwise index 1 does
    // not exist. With allowPatterns=false and startOnPatterns=true, index 0 is chosen.
    section_->setCurrentIndex(allowPatterns && startOnPatterns ? 1 : 0);
    form->addRow(QStringLiteral("В раздел:"), section_);
    layout->addLayout(form);
    layout->addWidget(buttons(this, QStringLiteral("OK"), QStringLiteral("Отмена")));
}

// The name is returned as typed, possibly empty. The section index is 0 or 1, matching
// `AddMelodyChoice::section`.
AddMelodyChoice AddMelodyDialog::Choice() const {
    return {name_->text(), section_->currentIndex()};
}

// Index 0 of the basis list is the fresh-set entry, and the templates follow it. The template at
// 0-based position i in `templates` therefore has index i+1, which is what `NewSetChoice::basis`
// expects.
NewSetDialog::NewSetDialog(const QStringList& templates, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral(" Создание набора мелодий"));
    installHelpKey(this, QStringLiteral("MelodyList"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setAccessibleName(QStringLiteral("Имя набора:"));
    form->addRow(QStringLiteral("Имя набора:"), name_);
    basis_ = new QComboBox(this);
    basis_->setAccessibleName(QStringLiteral("Создать на базе:"));
    basis_->addItem(QStringLiteral("Новый набор мелодий"));
    basis_->addItems(templates);
    form->addRow(QStringLiteral("Создать на базе:"), basis_);
    layout->addLayout(form);
    layout->addWidget(buttons(this, QStringLiteral("Создать"), QStringLiteral("Отмена")));
}

// The name is not checked here; an empty or blank name reaches the caller, which rejects it.
NewSetChoice NewSetDialog::Choice() const {
    return {name_->text(), basis_->currentIndex()};
}

// List rows follow `sets` in order, so a row number is an index into `sets`. An out-of-range
// `preselected` falls back to row 0; for example, 5 with three sets selects row 0.
SetChoiceDialog::SetChoiceDialog(const QString& title, const QString& label,
                                 const QStringList& sets, int preselected, const QString& okText,
                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    installHelpKey(this, QStringLiteral("MelodyList"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(label, this));
    list_ = new QListWidget(this);
    list_->setAccessibleName(label);
    list_->addItems(sets);
    list_->setCurrentRow(preselected >= 0 && preselected < sets.size() ? preselected : 0);
    // Double-clicking or pressing Enter on an item accepts the dialog directly, without the OK
    // button.
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    layout->addWidget(list_);
    layout->addWidget(buttons(this, okText, QStringLiteral("Отмена")));
}

// This is the list's current row, which is -1 when the list is empty. Callers treat a negative
// value as no answer.
int SetChoiceDialog::Chosen() const {
    return list_->currentRow();
}

// The dialog starts at the previously chosen file when one is known, and otherwise at `folder`. An
// empty path from the file dialog means it was cancelled and becomes `std::nullopt`.
std::optional<QString> MelodyDialogs::ChooseMelodyFile(const QString& folder,
                                                       const QString& preset) {
    const QString start = preset.isEmpty() ? folder : preset;
    const QString path = QFileDialog::getOpenFileName(
        parent_, QStringLiteral("Выберите мелодию для набора"), start, kMelodyFilter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Runs the add dialog modally. A rejected dialog gives `std::nullopt`; an accepted one gives the
// typed name and the section index.
std::optional<AddMelodyChoice> MelodyDialogs::AskAddMelody(const QString& path, bool allowPatterns,
                                                           bool startOnPatterns) {
    AddMelodyDialog dialog(path, allowPatterns, startOnPatterns, parent_);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}

// A question box with Ok and Cancel, whose Cancel caption is replaced. The result is true only for
// Ok, so Escape or closing the window counts as a refusal.
bool MelodyDialogs::Confirm(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent_);
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    return box.exec() == QMessageBox::Ok;
}

// A modal error box with Ok only; the call returns after the user closes it.
void MelodyDialogs::ShowError(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent_);
    box.exec();
}

std::optional<NewSetChoice> MelodyDialogs::AskNewSet(const QStringList& templates) {
    NewSetDialog dialog(templates, parent_);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}

// The first set is always preselected. The answer is a row index into `sets`; a cancel or an empty
// list gives `std::nullopt`.
std::optional<int> MelodyDialogs::AskRestoreTarget(const QStringList& sets) {
    SetChoiceDialog dialog(QStringLiteral(" Восстановление мелодии"),
                           QStringLiteral("Восстановить в набор мелодий:"), sets, 0,
                           QStringLiteral("Восстановить"), parent_);
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen() < 0)
        return std::nullopt;
    return dialog.Chosen();
}

// The constructor's "MelodyList" help key is replaced by a set-choice topic, and the dialog gets a
// fixed size before it is shown. `preselected` is clamped by the dialog as described above.
std::optional<int> MelodyDialogs::AskProjectSet(const QStringList& sets, int preselected) {
    SetChoiceDialog dialog(QStringLiteral(" Выберите набор мелодий"),
                           QStringLiteral("Набор мелодий:"), sets, preselected,
                           QStringLiteral("OK"), parent_);
    installHelpKey(&dialog, QStringLiteral("MelodySetChoice"));
    dialog.resize(245, 130);
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen() < 0)
        return std::nullopt;
    return dialog.Chosen();
}

// The start path is `folder` + "/" + `proposed`, or `proposed` alone when no folder is known. An
// empty result means cancel.
std::optional<QString> MelodyDialogs::ChooseSaveFile(const QString& folder, const QString& proposed,
                                                     const QString& filter) {
    const QString path = QFileDialog::getSaveFileName(
        parent_, QStringLiteral("Сохранить мелодию на диске"),
        folder.isEmpty() ? proposed : folder + QLatin1Char('/') + proposed, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> MelodyDialogs::ChooseRomFile(const QString& folder, const QString& preset) {
    const QString path = QFileDialog::getOpenFileName(
        parent_, QStringLiteral(" Выберите код ПЗУ для подсчета свободного места"),
        preset.isEmpty() ? folder : preset,
        QStringLiteral("Код ПЗУ версии Корвел (*.rom);;Все файлы (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace telmira::melodies
