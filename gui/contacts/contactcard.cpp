/*
 * Edits one contact in a modal dialog: four name fields, a fixed number of phone rows (label,
 * country code, city code, local number, dial button and place text), address, note, phone-import
 * flag, photo and markers. build lays out and wires the widgets. fill copies contact_ into them,
 * and Result reads them back into a copy of contact_. RefreshRow keeps each row's place text and
 * number format in step with its codes. The event filter turns clicks and keys on the rows into
 * the code chooser, row commands and main-number changes. OpenContactCard loads or prefills a
 * contact, runs the card and saves the result through SaveContact.
 */
#include "gui/contacts/contactcard.h"
#include "gui/frame/helpbrowser.h"

#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/numbers.h"
#include "contacts/splitnumber.h"
#include "gui/contacts/codechooser.h"
#include "gui/contacts/markereditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace telmira::contacts {
namespace {

constexpr int kPhotoWidth = 230;
constexpr int kPhotoHeight = 190;

const char* const kNameCaptions[] = {"Фамилия:", "Имя:", "Отчество:", "Ник:"};

// Picks the mask from the length after NumberFilter with '_': more than three characters get the
// long mask, three or fewer the four-place one.
QString shownLocal(const QString& local) {
    const QString digits = NumberFilter(local, QLatin1Char('_'));
    return FormatByMask(digits.size() > 3 ? QStringLiteral("000000-00-00") : QStringLiteral("0000"),
                        digits);
}

} // namespace

TContactCard::TContactCard(const Contact& contact, ContactCardContext context, QWidget* parent)
    : QDialog(parent), contact_(contact), context_(std::move(context)) {
    // A contact id of 0 marks a contact not yet stored, which SaveContact inserts rather than
    // updates.
    setWindowTitle(contact.id == 0 ? QStringLiteral("  Новая запись")
                                   : QStringLiteral(" Анкетные данные абонента"));
    installHelpKey(this, QStringLiteral("ContactCard"));
    // build must run before fill, which writes into the widgets build creates.
    build();
    fill();
}

void TContactCard::build() {
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    top->addLayout(left, 1);

    auto* namesGrid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromUtf8(kNameCaptions[i]));
        names_[size_t(i)] = new QLineEdit;
        names_[size_t(i)]->setMaxLength(32);
        names_[size_t(i)]->setAccessibleName(label->text());
        // The filter swallows Enter and Escape in these fields (see eventFilter).
        names_[size_t(i)]->installEventFilter(this);
        label->setBuddy(names_[size_t(i)]);
        namesGrid->addWidget(label, i, 0);
        namesGrid->addWidget(names_[size_t(i)], i, 1);
    }
    left->addLayout(namesGrid);

    auto* numbers = new QGridLayout;
    numbers->addWidget(new QLabel(QStringLiteral("Страна")), 0, 1);
    numbers->addWidget(new QLabel(QStringLiteral("Код")), 0, 2);
    numbers->addWidget(new QLabel(QStringLiteral("Номер")), 0, 3);
    for (int i = 0; i < kContactNumbers; ++i) {
        Row& row = rows_[size_t(i)];
        row.label = new QLineEdit;
        row.label->setMaxLength(14);
        row.label->setFixedWidth(95);
        row.country = new QLineEdit;
        row.country->setMaxLength(4);
        row.country->setFixedWidth(45);
        row.city = new QLineEdit;
        row.city->setMaxLength(8);
        row.city->setFixedWidth(60);
        row.number = new QLineEdit;
        row.number->setMaxLength(32);
        row.number->setMinimumWidth(110);
        row.place = new QLabel;
        row.place->setMinimumWidth(150);
        row.dial = new QPushButton(QStringLiteral("Набрать"));
        row.dial->setToolTip(QStringLiteral("Набрать этот номер через связь с телефоном"));
        const QString n = QString::number(i + 1);
        row.country->setAccessibleName(QStringLiteral("Код страны ") + n);
        row.city->setAccessibleName(QStringLiteral("Код города ") + n);
        row.number->setAccessibleName(QStringLiteral("Номер ") + n);
        row.label->setAccessibleName(QStringLiteral("Метка номера ") + n);
        row.dial->setAccessibleName(QStringLiteral("Набрать номер ") + n);
        // The label and the dial button get no filter, so rowOf finds a row only from its country,
        // city, number and place widgets.
        for (QWidget* w : {static_cast<QWidget*>(row.country), static_cast<QWidget*>(row.city),
                           static_cast<QWidget*>(row.number), static_cast<QWidget*>(row.place)})
            w->installEventFilter(this);
        numbers->addWidget(row.label, i + 1, 0);
        numbers->addWidget(row.country, i + 1, 1);
        numbers->addWidget(row.city, i + 1, 2);
        numbers->addWidget(row.number, i + 1, 3);
        numbers->addWidget(row.dial, i + 1, 4);
        numbers->addWidget(row.place, i + 1, 5);
        // The city refreshes on every edit with cityTyped set, so a half-typed code is not marked
        // unknown. The number and country refresh only when editing ends, which is also when the
        // number is reformatted.
        connect(row.city, &QLineEdit::textEdited, this, [this, i] { RefreshRow(i, true); });
        connect(row.number, &QLineEdit::editingFinished, this, [this, i] { RefreshRow(i); });
        connect(row.country, &QLineEdit::editingFinished, this, [this, i] { RefreshRow(i); });
        connect(row.dial, &QPushButton::clicked, this, [this, i] {
            const Row& r = rows_[size_t(i)];
            // NumberFilter with '*' gives the local part to dial. An empty result, or no dial
            // service, dials nothing.
            const QString local = NumberFilter(r.number->text(), QLatin1Char('*'));
            if (!context_.dial || IsBlank(local))
                return;
            // With the phone panel the card, and the panel's tools window that opened it, make
            // way for the call; otherwise the card stays for the next number.
            if (!context_.dial(r.country->text() + r.city->text() + local) ||
                !(context_.panelExists && context_.panelExists()))
                return;
            // The opener is taken before reject(), and it is only closed when it is a dialog other
            // than the card itself.
            QWidget* opener = parentWidget() ? parentWidget()->window() : nullptr;
            reject();
            if (auto* tools = qobject_cast<QDialog*>(opener); tools && tools != this)
                tools->reject();
        });
    }
    left->addLayout(numbers);

    auto* addressRow = new QHBoxLayout;
    auto* addressLabel = new QLabel(QStringLiteral("Адрес:"));
    address_ = new QLineEdit;
    address_->setMaxLength(240);
    address_->setAccessibleName(QStringLiteral("Адрес"));
    addressLabel->setBuddy(address_);
    addressRow->addWidget(addressLabel);
    addressRow->addWidget(address_);
    left->addLayout(addressRow);
    left->addWidget(new QLabel(QStringLiteral("Примечание:")));
    memo_ = new QPlainTextEdit;
    memo_->setAccessibleName(QStringLiteral("Примечание"));
    memo_->setFixedHeight(70);
    left->addWidget(memo_);
    importToPhone_ = new QCheckBox(QStringLiteral("Отправлять в телефон"));
    left->addWidget(importToPhone_);

    auto* right = new QVBoxLayout;
    top->addLayout(right);
    photo_ = new QLabel;
    photo_->setObjectName(QStringLiteral("Photo"));
    photo_->setFixedSize(kPhotoWidth, kPhotoHeight);
    photo_->setAlignment(Qt::AlignCenter);
    photo_->setFrameShape(QFrame::StyledPanel);
    photo_->installEventFilter(this);
    right->addWidget(photo_);
    auto* photoButton = new QPushButton(QStringLiteral("Вставить фотографию"));
    photoButton->setToolTip(QStringLiteral("Вставить фотографию"));
    connect(photoButton, &QPushButton::clicked, this, &TContactCard::choosePhoto);
    right->addWidget(photoButton);
    markers_ = new TMarkerControls;
    markers_->SetLink(context_.linkUp, context_.queue);
    right->addWidget(markers_);
    right->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    // Neither button is an auto-default, so Enter does not press OK directly. keyPressEvent
    // decides from the focused widget whether Enter confirms.
    buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    // OK goes through Confirm, which refuses a card whose four name fields are all blank.
    connect(buttons, &QDialogButtonBox::accepted, this, &TContactCard::Confirm);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    right->addWidget(buttons);
}

void TContactCard::fill() {
    const QString values[] = {contact_.familyName, contact_.name, contact_.surName, contact_.nick};
    for (int i = 0; i < 4; ++i)
        names_[size_t(i)]->setText(values[i]);
    address_->setText(contact_.address);
    memo_->setPlainText(contact_.memo);
    importToPhone_->setChecked(contact_.importToPhone);
    markers_->SetControls(
        MarkerControls::FromStored(contact_.primaryMarker, contact_.secondMarker));
    photoBytes_ = contact_.photo;
    showPhoto();
    for (int i = 0; i < kContactNumbers; ++i) {
        ContactNumber n = contact_.numbers[size_t(i)];
        // Old entries with only a local part gain their codes.
        if ((IsBlank(n.country) || IsBlank(n.city)) && !IsBlank(n.local) && context_.codes) {
            QString text = n.country.isEmpty() ? QString() : QStringLiteral("+") + n.country;
            text += n.city + n.local;
            const SplitResult parts = SplitNumber(text, true, context_.origin, *context_.codes);
            n.country = parts.country;
            n.city = parts.city;
            n.local = parts.local;
        }
        Row& row = rows_[size_t(i)];
        row.country->setText(n.country);
        row.city->setText(n.city);
        row.number->setText(n.local);
        row.label->setText(ShownPhoneLabel(n, i));
    }
    // RefreshRow runs only after every row's text is set. This clears country codes the directory
    // does not know and reformats the numbers.
    SetMainRow(contact_.MainIndex());
    for (int i = 0; i < kContactNumbers; ++i)
        RefreshRow(i);
}

void TContactCard::RefreshRow(int index, bool cityTyped) {
    Row& row = rows_[size_t(index)];
    const TCodeDirectory* codes = context_.codes;
    QString country = row.country->text().trimmed();
    // A country code the directory has no name for is cleared from the field, and the row
    // continues as if no country were given.
    if (codes && !country.isEmpty() && codes->CountryName(country).isEmpty()) {
        country.clear();
        row.country->clear();
    }
    const bool directory = codes && !country.isEmpty() && codes->HasCityDirectory(country);
    if (country.isEmpty())
        row.city->setToolTip(QStringLiteral("Введите код города или оператора цифрами"));
    else if (directory)
        row.city->setToolTip(QStringLiteral("Выберите город из списка или введите код цифрами"));
    else
        row.city->setToolTip(
            QStringLiteral("Нет справочника городов для этой страны, введите код цифрами"));
    // The number is rewritten only when its formatted text differs from what the field already
    // holds.
    const QString shown = IsBlank(row.number->text()) ? QString() : shownLocal(row.number->text());
    if (shown != row.number->text())
        row.number->setText(shown);
    QString place;
    if (codes && !country.isEmpty()) {
        place = codes->CountryName(country);
        const QString city = row.city->text().trimmed();
        // CityName gets the digits of the local number along with the country and city codes. When
        // a name comes back, the place reads the country name, a comma and the city name.
        const QString cityName =
            codes->CityName(country, city, NumberFilter(row.number->text(), QChar()));
        if (!cityName.isEmpty())
            place += QStringLiteral(", ") + cityName;
        else if (directory && !city.isEmpty() && !cityTyped)
            place += QStringLiteral(" (Неизвестный код города)");
    }
    row.place->setText(place);
    row.place->setToolTip(place);
}

void TContactCard::SetMainRow(int index) {
    // An index out of range is ignored and leaves the current main row as it is.
    if (index < 0 || index >= kContactNumbers)
        return;
    mainRow_ = index;
    // Only the main row's code, number and label fields are bold, and every other row is set back
    // to normal weight.
    for (int i = 0; i < kContactNumbers; ++i) {
        for (QWidget* w : {static_cast<QWidget*>(rows_[size_t(i)].country),
                           static_cast<QWidget*>(rows_[size_t(i)].city),
                           static_cast<QWidget*>(rows_[size_t(i)].number),
                           static_cast<QWidget*>(rows_[size_t(i)].label)}) {
            QFont font = w->font();
            font.setBold(i == index);
            w->setFont(font);
        }
    }
}

Contact TContactCard::Result() const {
    // Starting from contact_ keeps its id and every field the card does not edit.
    Contact c = contact_;
    c.familyName = NormalizeNameField(names_[0]->text());
    c.name = NormalizeNameField(names_[1]->text());
    c.surName = NormalizeNameField(names_[2]->text());
    c.nick = NormalizeNameField(names_[3]->text());
    c.address = address_->text();
    c.memo = memo_->toPlainText();
    c.importToPhone = importToPhone_->isChecked();
    for (int i = 0; i < kContactNumbers; ++i) {
        const Row& row = rows_[size_t(i)];
        // Codes are trimmed, and the number passes through NumberFilter with '_' before it is
        // stored, as shownLocal does before masking.
        c.numbers[size_t(i)] = {row.country->text().trimmed(), row.city->text().trimmed(),
                                NumberFilter(row.number->text(), QLatin1Char('_')),
                                row.label->text()};
    }
    c.mainPhone = ChooseMainPhone(c.numbers, mainRow_);
    const MarkerControls m = markers_->Controls();
    c.primaryMarker = m.PrimaryMarker();
    c.secondMarker = m.SecondMarker();
    c.photo = photoBytes_;
    return c;
}

void TContactCard::Confirm() {
    // A card whose four name fields are all blank is refused: the warning shows, then the card is
    // rejected, so OpenContactCard saves nothing.
    const bool blank = IsBlank(names_[0]->text()) && IsBlank(names_[1]->text()) &&
                       IsBlank(names_[2]->text()) && IsBlank(names_[3]->text());
    if (blank) {
        message(QStringLiteral("Заполните одно из полей ФИО"), QStringLiteral(" Ошибка"));
        reject();
        return;
    }
    accept();
}

void TContactCard::message(const QString& text, const QString& caption) {
    // The text is kept in lastMessage_ before the modal warning box shows.
    lastMessage_ = text;
    QMessageBox::warning(this, caption, text);
}

void TContactCard::showPhoto() {
    QPixmap pixmap;
    // An empty or undecodable photo shows the placeholder text. A decoded one is scaled to fit the
    // 230 by 190 frame with its aspect ratio kept.
    if (!photoBytes_.isEmpty() && pixmap.loadFromData(photoBytes_)) {
        photo_->setPixmap(
            pixmap.scaled(photo_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        photo_->setPixmap(QPixmap());
        photo_->setText(QStringLiteral("Вставьте фото (230х190)"));
    }
}

bool TContactCard::LoadPhoto(const QString& fileName) {
    QString error;
    const QByteArray bytes = LoadPhotoFile(fileName, error);
    // Empty bytes mean the file could not be used: the error text from LoadPhotoFile is shown and
    // the previous photo stays.
    if (bytes.isEmpty()) {
        message(error, QStringLiteral(" Ошибка"));
        return false;
    }
    photoBytes_ = bytes;
    showPhoto();
    return true;
}

void TContactCard::choosePhoto() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Выберите изображение для контакта"), context_.pictureFolder,
        QStringLiteral("Изображения (*.jpg *.jpeg *.gif *.bmp *.png);;Все файлы (*)"));
    if (file.isEmpty())
        return;
    // The picture folder is remembered and reported only after a successful load, so a failed file
    // does not move the next dialog's start folder.
    if (LoadPhoto(file)) {
        context_.pictureFolder = QFileInfo(file).absolutePath();
        if (context_.pictureFolderChosen)
            context_.pictureFolderChosen(context_.pictureFolder);
    }
}

void TContactCard::splitInto(int index, const QString& text) {
    Row& row = rows_[size_t(index)];
    // Without a code directory, Enter leaves the row untouched.
    if (!context_.codes)
        return;
    const SplitResult parts = SplitNumber(text, true, context_.origin, *context_.codes);
    // A blank country or city part keeps the field's current code, while the local part always
    // replaces the number.
    if (!IsBlank(parts.country))
        row.country->setText(parts.country);
    if (!IsBlank(parts.city))
        row.city->setText(parts.city);
    row.number->setText(parts.local);
    RefreshRow(index);
    // The focus returns to the number with its text selected, so typing replaces it.
    row.number->setFocus();
    row.number->selectAll();
}

void TContactCard::clearRow(int index) {
    Row& row = rows_[size_t(index)];
    row.country->clear();
    row.city->clear();
    row.number->clear();
    // A cleared row gets back the default label of its position.
    row.label->setText(DefaultPhoneLabel(index));
    RefreshRow(index);
}

void TContactCard::copyRow(int index) {
    const Row& row = rows_[size_t(index)];
    QString text = row.country->text();
    // The copied text is the country, then the city in parentheses, then the number as shown. For
    // example, country 7, city 495 and number 1234567 copy as 7(495)1234567, and a blank city
    // leaves out the parentheses.
    if (!IsBlank(row.city->text()))
        text += QLatin1Char('(') + row.city->text() + QLatin1Char(')');
    QApplication::clipboard()->setText(text + row.number->text());
}

// Maps a watched widget to its row. Labels, dial buttons, name fields and any other widget give
// -1.
int TContactCard::rowOf(QObject* field) const {
    for (int i = 0; i < kContactNumbers; ++i) {
        const Row& r = rows_[size_t(i)];
        if (field == r.country || field == r.city || field == r.number || field == r.place)
            return i;
    }
    return -1;
}

TCodeChooser* TContactCard::ChooseCode(int index, bool city, const QString& typed) {
    const TCodeDirectory* codes = context_.codes;
    // No chooser opens without a code directory or for an index out of range. None opens for a
    // city code either when the row has no country or its country has no city directory. On null,
    // callers fall back to normal key handling.
    if (!codes || index < 0 || index >= kContactNumbers)
        return nullptr;
    Row& row = rows_[size_t(index)];
    const QString country = row.country->text().trimmed();
    if (city && (country.isEmpty() || !codes->HasCityDirectory(country)))
        return nullptr;
    QLineEdit* field = city ? row.city : row.country;
    // An empty country field starts the list on the home country code from context_.origin. A city
    // field starts on its own text.
    const QString current =
        field->text().trimmed().isEmpty() && !city ? context_.origin.countryCode : field->text();
    auto* chooser = new TCodeChooser(
        city ? codes->CityChoiceList(country, false).lines : codes->CountryChoiceList(false).lines,
        city ? codes->CityChoiceList(country, true).lines : codes->CountryChoiceList(true).lines,
        current,
        [this, field, index](const QString& code) {
            // The field is rewritten and the row refreshed only when the chosen code differs from
            // the text already there.
            if (code != field->text()) {
                field->setText(code);
                RefreshRow(index);
            }
        },
        this);
    chooser->setAccessibleName(city ? QStringLiteral("Выбор города")
                                    : QStringLiteral("Выбор страны"));
    // The popup is at least 280 pixels wide and opens just below the field.
    chooser->resize(std::max(field->width(), 280), 260);
    chooser->move(field->mapToGlobal(QPoint(0, field->height())));
    chooser->show();
    chooser->Typed()->setFocus();
    if (!typed.isEmpty()) {
        // The key that opened the list is its first typed character.
        chooser->SetTyped(typed);
    }
    return chooser;
}

bool TContactCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == photo_ && event->type() == QEvent::MouseButtonDblClick) {
        choosePhoto();
        return true;
    }
    const int index = rowOf(watched);
    // A double click on a row's place text makes that row the main number.
    if (index >= 0 && watched == rows_[size_t(index)].place &&
        event->type() == QEvent::MouseButtonDblClick) {
        SetMainRow(index);
        return true;
    }
    if (index >= 0 && event->type() == QEvent::MouseButtonPress &&
        (watched == rows_[size_t(index)].country || watched == rows_[size_t(index)].city)) {
        ChooseCode(index, watched == rows_[size_t(index)].city);
        // Returning false lets the click still reach the field after the chooser has opened.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Swallowing Enter and Escape here means neither one confirms nor closes the card from a name
    // field.
    for (QLineEdit* name : names_)
        if (watched == name && (enter || key->key() == Qt::Key_Escape))
            return true; // swallowed in the name fields
    if (index < 0)
        return QDialog::eventFilter(watched, event);
    if (watched == rows_[size_t(index)].country) {
        // The country field is a drop-down: typing opens its list with what was typed (a digit
        // looks the code up, a letter the name), Alt+Down and F4 open it as they stand, and
        // Enter takes the field as it stands and moves on to the city code.
        const QString text = key->text();
        const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                               !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const bool opens = printable || key->key() == Qt::Key_F4 ||
                           (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier));
        // When no chooser opens, for lack of a directory, the key falls through to the handling
        // below.
        if (opens && ChooseCode(index, false, printable ? text : QString()))
            return true;
        if (enter) {
            RefreshRow(index);
            rows_[size_t(index)].city->setFocus();
            rows_[size_t(index)].city->selectAll();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    // In the city and number fields, Ctrl+C copies the row, Ctrl+P makes it the main row and
    // Ctrl+Y clears it. Enter splits the field's text into the row's codes and number.
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (ctrl && key->key() == Qt::Key_C) {
        copyRow(index);
        return true;
    }
    if (ctrl && key->key() == Qt::Key_P) {
        SetMainRow(index);
        return true;
    }
    if (ctrl && key->key() == Qt::Key_Y) {
        clearRow(index);
        return true;
    }
    if (enter) {
        splitInto(index, static_cast<QLineEdit*>(watched)->text());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TContactCard::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        QWidget* focus = focusWidget();
        // Enter never confirms while a number field or the note has the focus. In a number field
        // the event filter has already used it for splitting.
        for (const Row& row : rows_)
            if (focus == row.number)
                return;
        if (focus == memo_)
            return;
        Confirm();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Escape closes without saving, so OpenContactCard never reads Result.
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

DbError SaveContact(TDataModule1& db, Contact& contact) {
    // A zero id inserts a new record and takes the id the database returns, but only on success.
    // Any other id updates that record in place.
    if (contact.id == 0) {
        qint64 id = 0;
        DbError error = db.Insert(Table::NoteBook, contact.ToRecord(), &id);
        if (!error)
            contact.id = id;
        return error;
    }
    return db.Update(Table::NoteBook, contact.id, contact.ToRecord());
}

bool OpenContactCard(QWidget* parent, TDataModule1& db, qint64 contactId, const QString& number,
                     const ContactCardContext& context, qint64* savedId) {
    Contact contact;
    // A non-zero id loads the stored contact. A failed read shows the database error, or a
    // not-found message when there is none, and opens no card.
    if (contactId != 0) {
        DbError error;
        std::optional<Record> record = db.Read(Table::NoteBook, contactId, &error);
        if (!record) {
            QMessageBox::warning(parent, QStringLiteral(" Ошибка"),
                                 error ? error.message
                                       : QStringLiteral("Контакт %1 не найден").arg(contactId));
            return false;
        }
        contact = Contact::FromRecord(*record);
    } else if (!IsBlank(number)) {
        // A new contact given a number starts with it in the first row. The number is split into
        // codes when a directory is present, otherwise trimmed into the local part.
        if (context.codes) {
            const SplitResult parts = SplitNumber(number, true, context.origin, *context.codes);
            contact.numbers[0] = {parts.country, parts.city, parts.local, QString()};
        } else {
            contact.numbers[0].local = number.trimmed();
        }
    }
    TContactCard card(contact, context, parent);
    // Anything but OK returns false and writes nothing.
    if (card.exec() != QDialog::Accepted)
        return false;
    Contact result = card.Result();
    if (DbError error = SaveContact(db, result)) {
        QMessageBox::warning(parent, QStringLiteral(" Ошибка"), error.message);
        return false;
    }
    // savedId receives the id only after a successful save, including the new id of an inserted
    // contact.
    if (savedId)
        *savedId = result.id;
    return true;
}

} // namespace telmira::contacts
