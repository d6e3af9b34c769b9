// The phone-book tab, the contact card, the marker editor and the caller window driven through
// their widgets on a small database in a temporary folder.
#include "gui/contacts/callerwindow.h"
#include "gui/contacts/codechooser.h"
#include "gui/contacts/contactcard.h"
#include "gui/contacts/dbctrlgrid.h"
#include "gui/contacts/markereditor.h"
#include "gui/contacts/notebook.h"

#include "base/cp1251.h"
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/sqlitedb.h"
#include "tests/common/application.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace telmira;
using namespace telmira::contacts;
using telmira::test::TempDir;

namespace {

// A code directory in the section-and-key layout that SetUp converts to cp1251 and passes to
// TCodeDirectory::fromBytes. It has one country, code 7 with length 10, and one city, Москва with
// code 495. The tests expect numbers such as 84951234567 to split into 7, 495 and 1234567 against
// it.
const char* kVoc = "[CountryCodes]\r\n"
                   "1=Code=7; RusName=Россия; Length=10; LongDistance=8; International=810;\r\n"
                   "[Country7]\r\n"
                   "1=Name=Москва;Code=495;\r\n";

// Runs `act` on the first modal dialog that opens (a card or a message box), once.
class ModalHandler {
public:
    // Polls every 5 ms for the active modal widget. A modal exec() blocks the test's own call, so
    // only the event loop running inside that dialog can reach it. Message boxes are accepted on
    // every tick and their texts kept. act_ runs once, for the first other modal that is visible.
    // The timer is a member, so polling stops when the handler leaves scope.
    explicit ModalHandler(std::function<void(QWidget*)> act) : act_(std::move(act)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A tick with no modal, or with one not yet shown, does nothing. act_ therefore never
            // sees a dialog that is still being set up.
            if (!modal || !modal->isVisible())
                return;
            // Message boxes are handled before done_ is checked. Warnings that come after act_ has
            // run, such as those raised by Confirm, are still dismissed.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                texts << box->text();
                box->accept();
                return;
            }
            // done_ limits act_ to one call. A second dialog of another kind that opens later is
            // left to the test.
            if (done_)
                return;
            done_ = true;
            act_(modal);
        });
        timer_.start();
    }
    // The text of each dismissed message box, in the order the boxes appeared.
    QStringList texts;

private:
    std::function<void(QWidget*)> act_;
    QTimer timer_;
    bool done_ = false;
};

// Sends only a press, with no release, directly to the widget through sendEvent. The event
// bypasses focus routing and is handled before the call returns. With key 0 or Qt::Key_unknown,
// only `text` carries the character, which is how the tests type Cyrillic.
void sendKey(QWidget* widget, int key, const QString& text = QString(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
}

// Text outside ASCII, which QTest's key clicks cannot type: one key press per character.
void typeText(QWidget* widget, const QString& text) {
    // Each character is its own press with key 0, so the widget sees nothing but the text.
    for (const QChar c : text)
        sendKey(widget, 0, QString(c));
}

class PhoneBookGui : public ::testing::Test {
protected:
    // Each test gets a fresh database in its own TempDir. A failed ASSERT here makes gtest skip
    // the test body. The origin settings are long-distance prefix 8, international prefix 810 and
    // length 10, which match country 7 in kVoc. NewContact relies on them to read 84951112233 as
    // 7, 495 and 1112233.
    void SetUp() override {
        test::ensureApplication<QApplication>();
        DbError error;
        db = TDataModule1::Open(QString::fromStdString(dir.dir().string()), error);
        ASSERT_TRUE(db) << error.message.toStdString();
        // context.codes only borrows the directory, which stays owned by `codes`. The fixture must
        // therefore keep `codes` alive while anything holds the context.
        codes = TCodeDirectory::fromBytes(QByteArray::fromStdString(utf8ToCp1251(kVoc)));
        context.codes = codes.get();
        context.origin.longDistance = "8";
        context.origin.international = "810";
        context.origin.length = 10;
    }

    // Saves a contact with at most one number, in row 0, as 7 / 495 / local with the label
    // "Домашний:". The contact gets no number when `local` is empty. SaveContact returns a falsy
    // value on success. The id is read back from c after the save. `marked` sets importToPhone,
    // which the filter in the first test keeps.
    qint64 add(const QString& family, const QString& name, const QString& local,
               bool marked = false) {
        Contact c;
        c.familyName = family;
        c.name = name;
        c.importToPhone = marked;
        if (!local.isEmpty())
            c.numbers[0] = {"7", "495", local, "Домашний:"};
        EXPECT_FALSE(SaveContact(*db, c));
        return c.id;
    }

    TempDir dir;
    std::unique_ptr<TDataModule1> db;
    std::unique_ptr<TCodeDirectory> codes;
    ContactCardContext context;
};

// Three contacts, and the tab starts on Иванов. Typing "петр" matches only Петров, because
// Иванов's name is spelled with ё, so the count drops to 1. The highlighted text is held
// upper-cased as "ПЕТР".
TEST_F(PhoneBookGui, TabSearchesFiltersAndDeletesFromTheKeyboard) {
    add("Петров", "Иван", "1234567");
    const qint64 ivanov = add("Иванов", "Пётр", "7654321", true);
    add("Сидоров", "Олег", "");
    NoteBookServices services;
    services.card = context;
    services.startContactId = ivanov;
    TMyNoteBook tab(*db, services);
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 3");
    EXPECT_EQ(tab.CurrentId(), ivanov);

    // Letters typed into the grid feed the search box.
    for (QChar c : QStringLiteral("петр"))
        sendKey(tab.Grid(), Qt::Key_unknown, QString(c));
    EXPECT_EQ(tab.SearchBox()->text(), "петр");
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 1");
    EXPECT_EQ(tab.Grid()->Layout().lines[0].select, "ПЕТР");
    EXPECT_TRUE(tab.Grid()->Layout().lines[2].select.isEmpty());

    // Two words switch to SeveralWords. Each word is upper-cased and followed by %, which gives
    // "ИВАН%ПЕТР%" for one match.
    tab.SearchBox()->setText("иван петр");
    EXPECT_EQ(tab.SearchForm(), NoteBookSearchForm::SeveralWords);
    EXPECT_EQ(tab.SearchPattern(), "ИВАН%ПЕТР%");
    EXPECT_EQ(tab.Count(), 1);

    // With digits, the dash is dropped and the text wrapped in %, giving "%49576%". That matches
    // only 495 7654321 (Иванов), not 495 1234567. The highlight keeps the text as typed, "495-76".
    tab.SearchBox()->setText("495-76");
    EXPECT_EQ(tab.SearchPattern(), "%49576%");
    EXPECT_EQ(tab.Count(), 1);
    EXPECT_EQ(tab.Grid()->Layout().lines[6].select, "495-76");

    // Keys sent to the grid edit the search box. Backspace drops the last character, and Escape
    // clears the search, which brings back all three contacts.
    sendKey(tab.Grid(), Qt::Key_Backspace);
    EXPECT_EQ(tab.SearchBox()->text(), "495-7");
    sendKey(tab.Grid(), Qt::Key_Escape);
    EXPECT_TRUE(tab.SearchBox()->text().isEmpty());
    EXPECT_EQ(tab.Count(), 3);

    // setCurrentIndex does not emit QComboBox::activated, so the test emits it by hand. The one
    // contact left is the only one saved with importToPhone set.
    tab.FilterBox()->setCurrentIndex(1);
    emit tab.FilterBox()->activated(1);
    EXPECT_EQ(tab.Count(), 1);
    tab.SetFilter(false);
    EXPECT_EQ(tab.Count(), 3);

    // Delete: no question, the count follows, an empty grid does nothing.
    const int before = tab.Count();
    // Delete asks no question. Two more DeleteContact calls empty the tab. The third call, on an
    // empty grid, changes nothing and must not fail.
    sendKey(tab.Grid(), Qt::Key_Delete);
    EXPECT_EQ(tab.Count(), before - 1);
    tab.DeleteContact();
    tab.DeleteContact();
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 0");
    tab.DeleteContact();
    EXPECT_EQ(tab.Count(), 0);
}

TEST_F(PhoneBookGui, TransfersAreDisabledWithoutAModuleAndAnImportRefreshes) {
    add("Петров", "Иван", "1234567");
    {
        // A tab with no services keeps the transfer commands disabled even with the link up, while
        // creating a contact stays enabled. The block destroys `bare` before the next tab opens on
        // the same database.
        TMyNoteBook bare(*db, NoteBookServices{});
        bare.LinkStateChanged(true);
        EXPECT_FALSE(bare.Action("Импорт записной книжки из файла vCard...")->isEnabled());
        EXPECT_FALSE(bare.Action("Экспорт записной книжки в телефон")->isEnabled());
        EXPECT_TRUE(bare.Action("Создать новый контакт")->isEnabled());
    }
    NoteBookServices services;
    // The stub writes straight to the database. The count of 2 shows that the tab reloads after
    // the import action returns.
    services.importFromVCard = [this](QWidget*) { add("Новый", "Контакт", "5555555"); };
    TMyNoteBook tab(*db, services);
    QAction* import = tab.Action("Импорт записной книжки из файла vCard...");
    ASSERT_TRUE(import->isEnabled());
    import->trigger();
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 2");

    // The popup lists the numbers with their labels.
    std::unique_ptr<QMenu> menu(tab.BuildPopupMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    EXPECT_TRUE(texts.contains("Домашний: +7(495) 123-45-67") ||
                texts.contains("Домашний: +7(495) 555-55-55"))
        << texts.join('|').toStdString();
    EXPECT_EQ(texts.first(), "Изменить");
}

// A contact another program writes into the file shows in the open tab without a click, and
// the grid stays on the contact it was on.
TEST_F(PhoneBookGui, ContactsWrittenByAnotherProgramShowWithoutAClick) {
    const qint64 petrov = add("Петров", "Иван", "1234567");
    NoteBookServices services;
    services.startContactId = petrov;
    TMyNoteBook tab(*db, services);
    ASSERT_EQ(tab.Count(), 1);
    DbError error;
    // A second connection to the same database file stands in for the other program.
    auto other = SqliteConnection::open(
        TDataModule1::DatabasePath(QString::fromStdString(dir.dir().string())), "other", false,
        error);
    ASSERT_TRUE(other) << error.message.toStdString();
    // exec returns a falsy value when the row was written.
    ASSERT_FALSE(other->exec("INSERT INTO NoteBook (FamilyName) VALUES ('Абрамов')"));
    // The tab notices the outside write asynchronously, so the test waits up to 5 s in 50 ms
    // steps. After the reload, the current row must still be Petrov.
    for (int waited = 0; waited < 5000 && tab.Count() != 2; waited += 50)
        QTest::qWait(50);
    EXPECT_EQ(tab.Count(), 2);
    EXPECT_EQ(tab.CountLabel()->text(), "Всего записей: 2");
    EXPECT_EQ(tab.CurrentId(), petrov);
}

// The commands as the menu and the toolbar show them: the menu's caption, the hint as tool tip,
// one action for both; the phone's commands work only while the link is up.
TEST_F(PhoneBookGui, CommandsCarryTheirTextsAndThePhoneOnesFollowTheLink) {
    add("Петров", "Иван", "1234567");
    NoteBookServices services;
    // The phone commands are built only when their services are given, so stubs are supplied for
    // export, import and dial.
    services.exportToPhone = [](QWidget*) {};
    services.importFromPhone = [](QWidget*) {};
    services.card.dial = [](const QString&) { return true; };
    TMyNoteBook tab(*db, services);
    struct Case {
        const char* caption;
        const char* tip;
        bool phone;
    };
    const Case cases[] = {
        {"Экспорт записной книжки в телефон", "Экспортировать контакты в телефон", true},
        {"Импорт записной книжки из телефона", "Импортировать контакты из телефона", true},
        {"Набрать основной номер",
         "Набрать текущий основной номер контакта через связь с телефоном в линию", true},
        {"Создать новый контакт", "Создать новый контакт", false},
    };
    ASSERT_EQ(tab.ToolMenus().size(), 1);
    const QMenu* menu = tab.ToolMenus().first();
    EXPECT_EQ(menu->title(), "Записная книжка");
    // Each command is one QAction shared by the menu and the toolbar, with the hint as its tool
    // tip. Phone commands are enabled only between LinkStateChanged(true) and
    // LinkStateChanged(false). The other commands stay enabled throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QAction* action = tab.Action(QString::fromUtf8(c.caption));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(c.tip));
        EXPECT_TRUE(menu->actions().contains(action));
        EXPECT_TRUE(tab.ToolbarActions().contains(action));
        EXPECT_EQ(action->isEnabled(), !c.phone);
        tab.LinkStateChanged(true);
        EXPECT_TRUE(action->isEnabled());
        tab.LinkStateChanged(false);
        EXPECT_EQ(action->isEnabled(), !c.phone);
    }
    EXPECT_NE(tab.Action("Экспорт записной книжки в файл vCard..."), nullptr);
    EXPECT_TRUE(menu->actions().contains(tab.Action("Импорт записной книжки из файла vCard...")));
}

TEST_F(PhoneBookGui, NewContactFromTheTabIsSavedAndFound) {
    NoteBookServices services;
    services.card = context;
    TMyNoteBook tab(*db, services);
    // The handler fills a padded lower-case family name and confirms. The card is expected to trim
    // it and capitalise it to "Смирнова". The title begins with two spaces.
    ModalHandler handler([](QWidget* modal) {
        auto* card = qobject_cast<TContactCard*>(modal);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->windowTitle(), "  Новая запись");
        card->NameField(0)->setText("  смирнова ");
        card->Confirm();
    });
    // The number passed in is split by the long-distance prefix 8 into country 7, city 495 and
    // local 1112233. The only filled row becomes the main phone, Phone1.
    tab.NewContact("84951112233");
    ASSERT_EQ(tab.Count(), 1);
    const std::optional<Record> r = db->Read(Table::NoteBook, tab.CurrentId());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value("FamilyName").toString(), "Смирнова");
    EXPECT_EQ(r->value("Phone1Country").toString(), "7");
    EXPECT_EQ(r->value("Phone1City").toString(), "495");
    EXPECT_EQ(r->value("Phone1").toString(), "1112233");
    EXPECT_EQ(r->value("MainPhone").toString(), "Phone1");
}

TEST_F(PhoneBookGui, CardSplitsOldNumbersAndStoresWhatTheRulesSay) {
    Contact old;
    old.id = 7;
    old.nick = "Старый";
    // Row 0 holds an unsplit number with no label, and row 3 holds a local number labelled
    // "Дача:". mainPhone names Phone2, that is row 1, which is empty.
    old.numbers[0] = {"", "", "84951234567", ""};
    old.numbers[3] = {"", "", "2223344", "Дача:"};
    old.mainPhone = "Phone2";
    // Opening the card splits row 0 into 7, 495 and "123-45-67", shown with dashes. The place
    // label reads "Россия, Москва". The empty row 1 takes the label "Мобильный:". Phone2 maps to
    // row 1, which is drawn bold.
    TContactCard card(old, context);
    EXPECT_EQ(card.windowTitle(), " Анкетные данные абонента");
    EXPECT_EQ(card.CountryField(0)->text(), "7");
    EXPECT_EQ(card.CityField(0)->text(), "495");
    EXPECT_EQ(card.NumberField(0)->text(), "123-45-67");
    EXPECT_EQ(card.PlaceLabel(0)->text(), "Россия, Москва");
    EXPECT_EQ(card.LabelField(1)->text(), "Мобильный:");
    EXPECT_EQ(card.MainRow(), 1);
    EXPECT_TRUE(card.NumberField(1)->font().bold());

    // The bold row 2 is empty: the first filled row becomes the main number.
    card.Markers()->TypeBox()->setCurrentIndex(3);
    card.Markers()->ActionBox()->setCurrentIndex(5);
    Contact saved = card.Result();
    // Result falls back from the empty main row 1 to the first filled row, Phone1. The stored
    // local number has no dashes.
    EXPECT_EQ(saved.mainPhone, "Phone1");
    EXPECT_EQ(saved.numbers[0].local, "1234567");
    EXPECT_EQ(saved.numbers[1].label, "Мобильный:");
    EXPECT_EQ(saved.secondMarker, 5);
    EXPECT_EQ(saved.primaryMarker, 3 + 16);
    EXPECT_FALSE(card.Markers()->PlayButton()->isVisible());

    // Ctrl+Y empties a row; Ctrl+P on another makes it the main one.
    sendKey(card.NumberField(0), Qt::Key_Y, QString(), Qt::ControlModifier);
    EXPECT_TRUE(card.NumberField(0)->text().isEmpty());
    EXPECT_EQ(card.LabelField(0)->text(), "Домашний:");
    sendKey(card.NumberField(3), Qt::Key_P, QString(), Qt::ControlModifier);
    EXPECT_EQ(card.MainRow(), 3);
    EXPECT_EQ(card.Result().mainPhone, "Phone4");

    // Enter in a number field splits what was typed there.
    card.NumberField(2)->setText("+74957654321");
    sendKey(card.NumberField(2), Qt::Key_Return);
    EXPECT_EQ(card.CountryField(2)->text(), "7");
    EXPECT_EQ(card.CityField(2)->text(), "495");
    EXPECT_EQ(card.NumberField(2)->text(), "765-43-21");
    EXPECT_EQ(card.Result().numbers[2].local, "7654321");
    EXPECT_EQ(card.result(), 0); // Enter in a number field does not confirm

    // An unknown country code is dropped.
    card.CountryField(4)->setText("999");
    // RefreshRow drops a country code that the directory does not hold. The city field then shows
    // its typing hint as a tool tip.
    card.RefreshRow(4);
    EXPECT_TRUE(card.CountryField(4)->text().isEmpty());
    EXPECT_EQ(card.CityField(4)->toolTip(), "Введите код города или оператора цифрами");
}

// The country and city drop-downs: digits look a code up in code-first lines, letters a name
// in name-first lines; Enter takes the line, Escape leaves the field; Enter in the country
// field moves on to the city code without confirming the card.
// Dialling from the card: only with the phone panel do the card and the tools window that
// opened it make way for the call; in the tool window the card stays for the next number.
TEST_F(PhoneBookGui, CardClosesAfterDiallingOnlyWithThePanel) {
    Contact c;
    c.familyName = "Петров";
    c.numbers[0] = {"7", "495", "1234567", "Домашний:"};
    QStringList dialled;
    // `dialled` keeps its entries across both passes, so it holds 1 number after the first pass
    // and 2 after the second.
    context.dial = [&dialled](const QString& number) {
        dialled << number;
        return true;
    };
    for (const bool panel : {false, true}) {
        SCOPED_TRACE(panel);
        context.panelExists = [panel] { return panel; };
        QDialog tools;
        tools.show();
        // The card is parented to `tools` and deletes itself on close. The QPointer becomes null
        // if that happens, so `alive && …` treats a deleted card as hidden. Deleting a null
        // pointer at the end of the pass does nothing.
        auto* card = new TContactCard(c, context, &tools);
        card->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<TContactCard> alive(card);
        card->show();
        card->DialButton(0)->click();
        // Without the panel the card and `tools` stay visible. With it, both are hidden.
        EXPECT_EQ(dialled.size(), panel ? 2 : 1);
        EXPECT_EQ(alive && alive->isVisible(), !panel);
        EXPECT_EQ(tools.isVisible(), !panel);
        delete alive.data();
    }
}

TEST_F(PhoneBookGui, CardChoosersTakeCodesTypedFirst) {
    // Four countries, plus three codes under 7, including operator code 916.
    const auto wider = TCodeDirectory::fromBytes(QByteArray::fromStdString(
        utf8ToCp1251("[CountryCodes]\r\n1=Code=7; RusName=Россия; Length=10;\r\n2=Code=380; "
                     "RusName=Украина;\r\n3=Code=375; RusName=Беларусь;\r\n4=Code=44; "
                     "RusName=Великобритания;\r\n[Country7]\r\n1=Name=Москва;Code=495;\r\n"
                     "2=Name=Санкт-Петербург;Code=812;\r\n3=Name=МТС;Code=916;\r\n")));
    context.codes = wider.get();
    context.origin.countryCode = "7";
    TContactCard card(Contact{}, context);
    card.show();
    QLineEdit* country = card.CountryField(0);
    country->setFocus();
    // Returns null when no chooser is the active popup. The check after Enter relies on this to
    // see that the list closed.
    auto popup = [] { return qobject_cast<TCodeChooser*>(QApplication::activePopupWidget()); };
    auto current = [](TCodeChooser* chooser) {
        return chooser->List()->currentItem() ? chooser->List()->currentItem()->text() : QString();
    };

    // A digit typed into the country field opens the chooser code-first, on "380 (Украина)".
    // Typing "75" more narrows it to 375. Enter writes the code, and the place label shows the
    // country alone.
    sendKey(country, Qt::Key_3, "3");
    TCodeChooser* chooser = popup();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->CodeFirst());
    EXPECT_EQ(current(chooser), "380 (Украина)");
    QTest::keyClicks(chooser->Typed(), "75");
    EXPECT_EQ(current(chooser), "375 (Беларусь)");
    QTest::keyClick(chooser->Typed(), Qt::Key_Return);
    EXPECT_FALSE(popup());
    EXPECT_EQ(country->text(), "375");
    EXPECT_EQ(card.PlaceLabel(0)->text(), "Беларусь");

    // The list opens on the field's country; a letter turns it back to names; Escape changes
    // nothing.
    chooser = card.ChooseCode(0, false);
    ASSERT_TRUE(chooser);
    EXPECT_FALSE(chooser->CodeFirst());
    EXPECT_EQ(current(chooser), "Беларусь (375)");
    QTest::keyClicks(chooser->Typed(), "4");
    EXPECT_TRUE(chooser->CodeFirst());
    EXPECT_EQ(current(chooser), "44 (Великобритания)");
    sendKey(chooser->Typed(), 0, QStringLiteral("р"));
    EXPECT_FALSE(chooser->CodeFirst());
    QTest::keyClick(chooser->Typed(), Qt::Key_Escape);
    EXPECT_EQ(country->text(), "375");
    chooser = card.ChooseCode(0, false);
    // "ро" picks the first name that begins with it, Россия (7).
    typeText(chooser->Typed(), QStringLiteral("ро"));
    EXPECT_EQ(current(chooser), "Россия (7)");
    QTest::keyClick(chooser->Typed(), Qt::Key_Return);
    EXPECT_EQ(country->text(), "7");

    // Enter in the country field moves on to the city code.
    country->setFocus();
    // Enter here moves focus to the city field. The card is neither confirmed nor closed.
    sendKey(country, Qt::Key_Return);
    EXPECT_EQ(card.focusWidget(), card.CityField(0));
    EXPECT_EQ(card.result(), 0);
    EXPECT_TRUE(card.isVisible());

    chooser = card.ChooseCode(0, true);
    ASSERT_TRUE(chooser);
    // The city list works in the same way, and the place label joins country and city, as in
    // "Россия, Санкт-Петербург".
    QTest::keyClicks(chooser->Typed(), "81");
    EXPECT_EQ(current(chooser), "812 (Санкт-Петербург)");
    QTest::keyClick(chooser->Typed(), Qt::Key_Return);
    EXPECT_EQ(card.CityField(0)->text(), "812");
    EXPECT_EQ(card.PlaceLabel(0)->text(), "Россия, Санкт-Петербург");

    // A code that is in no line: the list shows it typed, code first, and Enter keeps it.
    card.CityField(0)->setText("3022");
    chooser = card.ChooseCode(0, true);
    EXPECT_TRUE(chooser->CodeFirst());
    EXPECT_EQ(chooser->Typed()->text(), "3022");
    QTest::keyClick(chooser->Typed(), Qt::Key_Return);
    EXPECT_EQ(card.CityField(0)->text(), "3022");
    // A typed name that no line begins holds no code: the field is emptied. (The code shown
    // when the list opens is selected: typing replaces it.)
    chooser = card.ChooseCode(0, true);
    // On opening, the field's code is selected, so typing replaces it. A name that no line begins
    // with yields no code, and Enter empties the field.
    EXPECT_EQ(chooser->Typed()->selectedText(), "3022");
    typeText(chooser->Typed(), QStringLiteral("Тверь"));
    EXPECT_EQ(chooser->Typed()->text(), "Тверь");
    QTest::keyClick(chooser->Typed(), Qt::Key_Return);
    EXPECT_TRUE(card.CityField(0)->text().isEmpty());
    // The card was shown non-modally, so it is closed here.
    card.reject();
}

TEST_F(PhoneBookGui, CardRefusesAContactWithoutAnyNameAndAMissingPhoto) {
    TContactCard card(Contact{}, context);
    // The act does nothing. The handler exists to accept the message boxes that Confirm and
    // LoadPhoto raise.
    ModalHandler boxes([](QWidget*) {});
    // A name made of spaces counts as empty. The card stays rejected and keeps the warning in
    // LastMessage.
    card.NameField(3)->setText("   ");
    card.Confirm();
    EXPECT_EQ(card.result(), QDialog::Rejected);
    EXPECT_EQ(card.LastMessage(), "Заполните одно из полей ФИО");

    const QString missing = QString::fromStdString((dir / "нет.png").string());
    // A missing photo file returns false, and the message includes its full path. The contact's
    // photo stays empty.
    EXPECT_FALSE(card.LoadPhoto(missing));
    EXPECT_EQ(card.LastMessage(), "Файл " + missing + " не найден");
    EXPECT_TRUE(card.Result().photo.isEmpty());
}

TEST_F(PhoneBookGui, MarkerEditorEditsTheGroupOfAVariable) {
    // The editor reads the group text "Мама (16, 0)" and sets the type and pick-up boxes from it.
    // Volume index 3 with the second value 0x1F (31) gives "Мама (112, 31)". The spin box shows
    // hex with a $ prefix.
    TMarkerEditor editor("Мама (16, 0)");
    TMarkerControls* c = editor.Controls();
    EXPECT_EQ(c->TypeBox()->currentIndex(), 0);
    EXPECT_EQ(c->PickUpBox()->currentIndex(), 1);
    EXPECT_TRUE(c->SystemMelodyLabel()->isVisibleTo(&editor));
    c->VolumeBox()->setCurrentIndex(3);
    c->SecondSpin()->setValue(0x1F);
    EXPECT_EQ(editor.ResultText(), "Мама (112, 31)");
    EXPECT_EQ(c->SecondSpin()->text(), "$1F");

    // Type 4 relabels the second value, caps it at 99, and disables volume and pick-up. The
    // pick-up index is kept.
    c->TypeBox()->setCurrentIndex(4);
    EXPECT_EQ(c->SecondLabel()->text(), "Номер ячейки переадресации:");
    EXPECT_EQ(c->SecondSpin()->maximum(), 99);
    EXPECT_FALSE(c->VolumeBox()->isEnabled());
    EXPECT_FALSE(c->PickUpBox()->isEnabled());
    EXPECT_EQ(c->PickUpBox()->currentIndex(), 1);

    // Play and stop only while the link is up.
    std::vector<MelodyCommand> sent;
    bool up = false;
    c->TypeBox()->setCurrentIndex(8);
    // SetLink takes a link-state query and a sender. The play button follows the query only when
    // RefreshLink is called. Play sends the spin value, 5, as a single parameter byte. Stop sends
    // command 3.
    c->SetLink([&] { return up; }, [&](const MelodyCommand& m) { sent.push_back(m); });
    EXPECT_FALSE(c->PlayButton()->isEnabled());
    up = true;
    c->RefreshLink();
    c->SecondSpin()->setValue(5);
    c->PlayButton()->click();
    c->StopButton()->click();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].parameters, QByteArray(1, 5));
    EXPECT_EQ(sent[1].command, 3);
}

TEST(CallerWindowLogic, MenuCommandsAndItemStates) {
    const CallerLineState incoming{1, 0, false, false};
    const CallerLineState dialled{2, 0, false, false};
    // Each tag in the loop is enabled for a line whose first state field is 1 and disabled when it
    // is 2. All of them map to the same command, with the tag as its one byte.
    for (int tag : {5, 0, 1, 6, 7, 8}) {
        EXPECT_TRUE(CallerMenuItemEnabled(tag, incoming)) << tag;
        EXPECT_FALSE(CallerMenuItemEnabled(tag, dialled)) << tag;
        EXPECT_EQ(CallerMenuCommand(tag), (CallerCommand{8, 57, QByteArray(1, char(tag))}));
    }
    // Tags 10 and 12 are enabled only when the given bit is set in the second field. Tag 13 is
    // disabled when the third field is true.
    EXPECT_FALSE(CallerMenuItemEnabled(10, dialled));
    EXPECT_TRUE(CallerMenuItemEnabled(10, CallerLineState{2, 0x10, false, false}));
    EXPECT_FALSE(CallerMenuItemEnabled(12, incoming));
    EXPECT_TRUE(CallerMenuItemEnabled(12, CallerLineState{1, 0x04, false, false}));
    EXPECT_FALSE(CallerMenuItemEnabled(13, CallerLineState{1, 0, true, false}));
    EXPECT_EQ(CallerMenuCommand(10), (CallerCommand{8, 3, {}}));
    EXPECT_EQ(CallerMenuCommand(12), (CallerCommand{9, 20, QByteArray(1, 5)}));
    EXPECT_EQ(CallerMenuCommand(14), (CallerCommand{9, 25, QByteArray(1, 12)}));
    EXPECT_EQ(CallerMenuCommand(11), (CallerCommand{9, 25, QByteArray(1, 3)}));

    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // The right screen ends at x 3200, so 3200 − 300 gives x 2900, and y −40 is raised to 0. Below
    // the first screen, y becomes 1080 − 140 = 940, and x −500 becomes 0. A point already inside
    // is kept.
    EXPECT_EQ(ClampToScreens({5000, -40}, {300, 140}, screens), QPoint(2900, 0));
    EXPECT_EQ(ClampToScreens({-500, 2000}, {300, 140}, screens), QPoint(0, 940));
    EXPECT_EQ(ClampToScreens({100, 100}, {300, 140}, screens), QPoint(100, 100));

    CallerTexts t;
    // The base height is 57. A place adds 24 (81), a contact id another 24 (105), and a note 32
    // (137).
    EXPECT_EQ(CallerContentHeight(t), 57);
    t.place = "Москва";
    EXPECT_EQ(CallerContentHeight(t), 81);
    t.contactId = 3;
    EXPECT_EQ(CallerContentHeight(t), 105);
    t.note = "Заметка";
    EXPECT_EQ(CallerContentHeight(t), 137);
}

TEST(CallerWindow, ShowsTheCallerOnScreenAndGreysIncomingItemsForADialledNumber) {
    test::ensureApplication<QApplication>();
    std::vector<CallerCommand> queued;
    int forgotten = 0;
    TForm8::Services services;
    services.linkUp = [] { return true; };
    services.queue = [&](const CallerCommand& c) { queued.push_back(c); };
    services.clearLastDialled = [&] { ++forgotten; };
    TForm8 window(services);
    CallerTexts texts;
    texts.contactId = 5;
    texts.name = "Петров Иван";
    texts.place = "Москва";
    texts.number = "+7(495) 123-45-67 — Рабочий";
    // The window is asked to open far off-screen and must be moved inside the primary screen's
    // available area. With `true`, items 0 and 6 are greyed while 11 stays enabled. The window
    // closes itself after 15 s.
    window.ShowCaller(texts, "(495) 123-45-67", "74951234567", true, QPoint(-9999, 99999));
    ASSERT_TRUE(window.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.frameGeometry().topLeft()));
    EXPECT_TRUE(screen.contains(window.geometry().bottomRight()));
    EXPECT_EQ(window.NameLabel()->text(), "Петров Иван");
    // Laid out before the window first showed: the lines stand one under the other.
    EXPECT_GT(window.PlaceLabel()->y(), window.NameLabel()->y());
    EXPECT_GT(window.NumberLabel()->y(), window.PlaceLabel()->y());
    EXPECT_EQ(window.ShownNumberLabel()->text(), "(495) 123-45-67");
    EXPECT_EQ(window.ButtonTag(), 2);
    EXPECT_FALSE(window.MenuAction(0)->isEnabled());
    EXPECT_FALSE(window.MenuAction(6)->isEnabled());
    EXPECT_TRUE(window.MenuAction(11)->isEnabled());
    EXPECT_TRUE(window.CloseTimer()->isActive());
    EXPECT_EQ(window.CloseTimer()->interval(), 15000);

    // Showing the same caller with `false` enables item 0 again. Item 6 queues its command with
    // tag byte 6.
    window.ShowCaller(texts, "(495) 123-45-67", "74951234567", false, QPoint(10, 10));
    EXPECT_TRUE(window.MenuAction(0)->isEnabled());
    window.MenuAction(6)->trigger();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], (CallerCommand{8, 57, QByteArray(1, 6)}));

    // The button hangs up and closes; the last dialled number is forgotten 30 s later.
    window.HangUpButton()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(queued.back(), (CallerCommand{8, 3, {}}));
    EXPECT_TRUE(window.ForgetTimer()->isActive());
    EXPECT_EQ(window.ForgetTimer()->interval(), 30000);
    // The timer is restarted at 1 ms so the test need not wait the 30 s. It then polls up to 100 ×
    // 5 ms for clearLastDialled.
    window.ForgetTimer()->start(1);
    for (int i = 0; i < 100 && forgotten == 0; ++i)
        QTest::qWait(5);
    EXPECT_EQ(forgotten, 1);
}

// With a phone panel the line switches, the line reset and the recording run through it.
TEST(CallerWindow, PanelItemsRunThroughThePanel) {
    test::ensureApplication<QApplication>();
    std::vector<CallerCommand> queued;
    QList<int> throughPanel;
    bool panel = false;
    TForm8::Services services;
    services.linkUp = [] { return true; };
    services.queue = [&](const CallerCommand& c) { queued.push_back(c); };
    // lineState reports an answering machine and follows `panel`. panelItem takes only tags 11 and
    // 13, and only while the panel exists. For anything else it returns false, so the window
    // queues the command itself.
    services.lineState = [&] {
        CallerLineState line;
        line.answeringMachine = true;
        line.panelExists = panel;
        return line;
    };
    services.panelItem = [&](int tag) {
        if (!panel || (tag != 11 && tag != 13))
            return false;
        throughPanel << tag;
        return true;
    };
    TForm8 window(services);
    window.ShowCaller(CallerTexts{}, "123", "123", false, QPoint(10, 10));
    // Item states are worked out in UpdateMenu, so it is called again after `panel` changes.
    window.UpdateMenu();
    EXPECT_FALSE(window.MenuAction(13)->isEnabled()) << "recording needs the panel";
    window.MenuAction(11)->trigger();
    EXPECT_EQ(queued, (std::vector{CallerCommand{9, 25, QByteArray(1, 3)}}));

    panel = true;
    queued.clear();
    window.UpdateMenu();
    ASSERT_TRUE(window.MenuAction(13)->isEnabled());
    window.MenuAction(13)->trigger();
    window.MenuAction(11)->trigger();
    window.MenuAction(10)->trigger();
    // With the panel, 13 and 11 go through panelItem and queue nothing. Item 10 is still queued
    // directly.
    EXPECT_EQ(throughPanel, (QList<int>{13, 11}));
    EXPECT_EQ(queued, (std::vector{CallerCommand{8, 3, {}}}));
}

} // namespace
