#pragma once

#include "contacts/contact.h"
#include "contacts/contactmarker.h"
#include "contacts/dberror.h"
#include "contacts/origin.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The modal contact card: creates and edits one phone-book contact (names, five numbers with
// their country and city codes, labels and main number, address, note, photo, the mark
// "Отправлять в телефон" and the marker settings).
namespace telmira::contacts {

class TDataModule1;
class TCodeChooser;
class TCodeDirectory;
class TMarkerControls;

// What the card needs from the running program; every member may be empty.
struct ContactCardContext {
    const TCodeDirectory* codes = nullptr; // names countries and cities, splits numbers
    OriginSettings origin;
    std::function<bool()> linkUp;                    // the melody buttons follow it
    std::function<void(const MelodyCommand&)> queue; // play and stop a melody
    std::function<bool(const QString& number)> dial; // a row's dial button
    std::function<bool()> panelExists; // a dial closes the card only while the panel exists
    QString pictureFolder;             // Common.LastPictureOpenPath
    std::function<void(const QString& folder)> pictureFolderChosen;
};

class TContactCard : public QDialog {
    Q_OBJECT
public:
    // `contact.id` 0 is a new contact.
    TContactCard(const Contact& contact, ContactCardContext context, QWidget* parent = nullptr);

    // The contact as the confirmation stores it (Id kept).
    Contact Result() const;
    // Confirms as "OK" does: a contact without any name shows "Заполните одно из полей ФИО" and
    // the card closes as cancelled.
    void Confirm();
    // Makes row `row` (0..4) the main number (Ctrl+P, double click on its place).
    void SetMainRow(int row);
    int MainRow() const { return mainRow_; }
    // Loads a picture file into the photo; a missing file is reported.
    bool LoadPhoto(const QString& fileName);

    QLineEdit* NameField(int index) const { return names_[size_t(index)]; }
    QLineEdit* CountryField(int row) const { return rows_[size_t(row)].country; }
    QLineEdit* CityField(int row) const { return rows_[size_t(row)].city; }
    QLineEdit* NumberField(int row) const { return rows_[size_t(row)].number; }
    QLineEdit* LabelField(int row) const { return rows_[size_t(row)].label; }
    QLabel* PlaceLabel(int row) const { return rows_[size_t(row)].place; }
    QPushButton* DialButton(int row) const { return rows_[size_t(row)].dial; }
    TMarkerControls* Markers() const { return markers_; }
    // The message the last confirmation showed (tests read it; the user sees a box).
    const QString& LastMessage() const { return lastMessage_; }

    // Opens the drop-down of row `row`'s country or city code (none for a city of a country
    // without a directory); `typed` starts its typed text.
    TCodeChooser* ChooseCode(int row, bool city, const QString& typed = QString());

    // Refreshes row `row`: unknown country dropped, hints, the number's mask and the place.
    void RefreshRow(int row, bool cityTyped = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Row {
        QLineEdit* country = nullptr;
        QLineEdit* city = nullptr;
        QLineEdit* number = nullptr;
        QLineEdit* label = nullptr;
        QLabel* place = nullptr;
        QPushButton* dial = nullptr;
    };
    void build();
    void fill();
    void showPhoto();
    void choosePhoto();
    void splitInto(int row, const QString& text);
    void clearRow(int row);
    void copyRow(int row);
    int rowOf(QObject* field) const;
    void message(const QString& text, const QString& caption);

    Contact contact_;
    ContactCardContext context_;
    std::array<QLineEdit*, 4> names_{};
    std::array<Row, kContactNumbers> rows_{};
    QLineEdit* address_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QCheckBox* importToPhone_ = nullptr;
    QLabel* photo_ = nullptr;
    QByteArray photoBytes_;
    TMarkerControls* markers_ = nullptr;
    int mainRow_ = 0;
    QString lastMessage_;
};

// Opens the card for the contact `contactId` of the phone book (0: a new contact with number 1
// prefilled from `number`, split with the codes kept) and stores it when confirmed. True when a
// contact was saved; `savedId` gets its Id. A contact that cannot be stored is reported.
bool OpenContactCard(QWidget* parent, TDataModule1& db, qint64 contactId, const QString& number,
                     const ContactCardContext& context = {}, qint64* savedId = nullptr);

// Stores a confirmed card's contact: a new one is inserted, an existing one updated.
DbError SaveContact(TDataModule1& db, Contact& contact);

} // namespace telmira::contacts
