/*
 * Picks a country or city code in a popup from two lists of the same rows, one with the name first
 * and one with the code first. The constructor shows the form that fits the current value.
 * typedChanged switches the form and moves the selection as text is typed. Choose reads the
 * selection or the typed text, closes the popup and hands the code to the callback at most once.
 */
#include "gui/contacts/codechooser.h"

#include "contacts/codedirectory.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace telmira::contacts {

TCodeChooser::TCodeChooser(QStringList nameFirst, QStringList codeFirst, const QString& current,
                           std::function<void(const QString& code)> chosen, QWidget* parent)
    : QFrame(parent, Qt::Popup), nameLines_(std::move(nameFirst)), codeLines_(std::move(codeFirst)),
      chosen_(std::move(chosen)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    typed_ = new QLineEdit;
    typed_->setAccessibleName(QStringLiteral("Код или название"));
    typed_->setPlaceholderText(QStringLiteral("Введите код или название"));
    list_ = new QListWidget;
    list_->setAccessibleName(QStringLiteral("Список кодов"));
    // The list never takes the focus, so keys always reach the typed field and its event filter,
    // which forwards the arrow keys.
    list_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(typed_);
    layout->addWidget(list_);
    typed_->installEventFilter(this);

    int row = -1;
    const QString code = current.trimmed();
    for (qsizetype i = 0; i < nameLines_.size() && !code.isEmpty(); ++i)
        if (CodeOfChoice(nameLines_[i], false) == code) {
            row = int(i);
            break;
        }
    // A value that is not in the list is shown as typed, with the lines code first.
    setForm(row < 0 && !code.isEmpty());
    if (row >= 0) {
        list_->setCurrentRow(row);
    } else if (!code.isEmpty()) {
        typed_->setText(code);
        typed_->selectAll(); // typing replaces it
        list_->setCurrentRow(ChoiceLineStartingWith(codeLines_, code));
    }
    connect(typed_, &QLineEdit::textEdited, this, &TCodeChooser::typedChanged);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        list_->setCurrentItem(item);
        typed_->clear();
        Choose();
    });
    if (list_->currentItem())
        list_->scrollToItem(list_->currentItem(), QAbstractItemView::PositionAtCenter);
}

void TCodeChooser::setForm(bool codeFirst) {
    // Both lists hold the same rows in the same order, so the current row carries over when the
    // form changes. The early return needs a filled list, so the constructor's first call always
    // fills it.
    if (codeFirst == codeFirst_ && list_->count() > 0)
        return;
    const int row = list_->currentRow();
    codeFirst_ = codeFirst;
    list_->clear();
    list_->addItems(codeFirst ? codeLines_ : nameLines_);
    list_->setCurrentRow(row);
}

void TCodeChooser::typedChanged(const QString& text) {
    // Only the last character decides the form: typed "49" shows code-first lines, typed "Ge"
    // name-first ones. Empty text keeps the form.
    if (!text.isEmpty())
        setForm(text.back().isDigit());
    const int row = ChoiceLineStartingWith(codeFirst_ ? codeLines_ : nameLines_, text);
    if (row >= 0) {
        list_->setCurrentRow(row);
        list_->scrollToItem(list_->currentItem(), QAbstractItemView::PositionAtCenter);
    } else if (!text.isEmpty()) {
        // A non-empty text that starts no line clears the selection, so Choose takes the typed
        // text itself.
        list_->setCurrentRow(-1);
    }
}

void TCodeChooser::SetTyped(const QString& text) {
    typed_->setText(text);
    typedChanged(text);
}

void TCodeChooser::Choose() {
    if (done_)
        return;
    done_ = true;
    const QString typed = typed_->text().trimmed();
    QListWidgetItem* item = list_->currentItem();
    // The selected line wins only when nothing is typed or it begins with the typed text, ignoring
    // case. Otherwise the typed text goes to CodeOfChoice as it stands.
    const QString text =
        item && (typed.isEmpty() || item->text().startsWith(typed, Qt::CaseInsensitive))
            ? item->text()
            : typed;
    // The callback and the code are taken before close(), so nothing of the frame is read once it
    // has closed.
    const auto chosen = chosen_;
    const QString code = CodeOfChoice(text, codeFirst_);
    close();
    if (chosen && !text.isEmpty())
        chosen(code);
}

bool TCodeChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched != typed_ || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Choose();
        return true;
    case Qt::Key_Escape:
        done_ = true;
        close();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The arrows walk the list; the typed text gives way to the line walked to.
        QCoreApplication::sendEvent(list_, event);
        typed_->clear();
        return true;
    default:
        return QFrame::eventFilter(watched, event);
    }
}

} // namespace telmira::contacts
