// phonebookshot: the phone-book tab, the contact card, the marker editor and the caller window
// drawn with sample contacts into PNGs (shoot.sh runs it; offscreen when no display is set).
//   phonebookshot OUT_DIR
#include "base/cp1251.h"
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/findcaller.h"
#include "gui/contacts/callerwindow.h"
#include "gui/contacts/contactcard.h"
#include "gui/contacts/markereditor.h"
#include "gui/contacts/notebook.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdio>

using namespace telmira::contacts;

namespace {

const char* kVoc = "[CountryCodes]\r\n"
                   "1=Code=7; RusName=Россия; Length=10; LongDistance=8; International=810;\r\n"
                   "2=Code=380; RusName=Украина; Length=9; LongDistance=8; International=810;\r\n"
                   "[Country7]\r\n"
                   "1=Name=Москва;Code=495;\r\n"
                   "2=Name=Санкт-Петербург;Code=812;\r\n"
                   "3=Name=МТС;Code=916;\r\n"
                   "[Country380]\r\n"
                   "1=Name=Киев;Code=44;\r\n";

QByteArray samplePhoto() {
    QImage image(230, 190, QImage::Format_RGB32);
    image.fill(QColor(0x9F, 0xC5, 0xE8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xF2, 0xD0, 0xA9));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(115, 80), 45, 55);
    p.setBrush(QColor(0x3C, 0x5A, 0x80));
    p.drawRoundedRect(QRect(45, 140, 140, 80), 40, 40);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Contact contact(const char* family, const char* name, const char* sur, const char* nick,
                std::initializer_list<ContactNumber> numbers, bool marked = false) {
    Contact c;
    c.familyName = QString::fromUtf8(family);
    c.name = QString::fromUtf8(name);
    c.surName = QString::fromUtf8(sur);
    c.nick = QString::fromUtf8(nick);
    int i = 0;
    for (const ContactNumber& n : numbers)
        c.numbers[size_t(i++)] = n;
    c.importToPhone = marked;
    return c;
}

bool save(QWidget* widget, const QString& file) {
    widget->show();
    QApplication::processEvents();
    if (!widget->grab().save(file)) {
        std::fprintf(stderr, "phonebookshot: cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: phonebookshot OUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir dir;
    DbError error;
    auto db = TDataModule1::Open(dir.path(), error);
    if (!db) {
        std::fprintf(stderr, "phonebookshot: %s\n", qPrintable(error.message));
        return 1;
    }
    auto codes = TCodeDirectory::fromBytes(QByteArray::fromStdString(telmira::utf8ToCp1251(kVoc)));
    Contact petrov = contact("Петров", "Иван", "Сергеевич", "Ваня",
                             {{"7", "495", "1234567", "Домашний:"},
                              {"7", "916", "5551234", "Мобильный:"},
                              {"380", "44", "2345678", "Киев:"}},
                             true);
    petrov.memo = QStringLiteral("Звонить после обеда, по пятницам на дачу");
    petrov.photo = samplePhoto();
    petrov.mainPhone = QStringLiteral("Phone2");
    petrov.primaryMarker = 16 + 32 * 3;
    petrov.secondMarker = 12;
    std::vector<Contact> all = {
        petrov,
        contact("Иванова", "Мария", "Петровна", "", {{"7", "812", "3214567", "Рабочий:"}}),
        contact("", "", "", "Сантехник", {{"", "", "4951234", ""}}),
        contact("Сидоров", "Олег", "", "Шеф",
                {{"7", "495", "9876543", "Рабочий:"}, {"7", "916", "1112233", ""}}, true),
        contact("Кузнецова", "Анна", "", "",
                {{"7", "499", "7654321", "Домашний:"}, {}, {"7", "903", "2223344", "Дача:"}}),
        contact("Смирнов", "Алексей", "Викторович", "",
                {{"7", "495", "5556677", ""}, {"7", "926", "8889900", "-Старый:"}}),
    };
    for (Contact& c : all)
        if (DbError e = SaveContact(*db, c)) {
            std::fprintf(stderr, "phonebookshot: %s\n", qPrintable(e.message));
            return 1;
        }

    ContactCardContext context;
    context.codes = codes.get();
    context.origin.longDistance = "8";
    context.origin.international = "810";
    context.origin.length = 10;
    NoteBookServices services;
    services.card = context;
    TMyNoteBook tab(*db, services);
    tab.ScrollBox()->resize(900, 560);
    bool ok = save(tab.ScrollBox(), out.filePath("phonebook-tab.png"));
    tab.SearchBox()->setText(QStringLiteral("ива"));
    ok = save(tab.ScrollBox(), out.filePath("phonebook-search.png")) && ok;

    TContactCard card(all[0], context);
    ok = save(&card, out.filePath("contact-card.png")) && ok;
    TContactCard empty(Contact{}, context);
    ok = save(&empty, out.filePath("contact-card-new.png")) && ok;
    TMarkerEditor editor(QStringLiteral("Мама (112, 31)"));
    ok = save(&editor, out.filePath("marker-editor.png")) && ok;

    TForm8 caller(TForm8::Services{});
    const QString number = QStringLiteral("74951234567");
    const CallerTexts texts = CallerTextsFor(FindCaller(*db, number), number, "7", "495", "1234567",
                                             *codes, context.origin);
    caller.ShowCaller(texts, QStringLiteral("(495) 123-45-67"), number, false, QPoint(40, 40));
    ok = save(&caller, out.filePath("caller-window.png")) && ok;
    const QString unknown = QStringLiteral("78127776655");
    caller.ShowCaller(CallerTextsFor(FindCaller(*db, unknown), unknown, "7", "812", "7776655",
                                     *codes, context.origin),
                      QStringLiteral("(812) 777-66-55"), unknown, true, QPoint(40, 40));
    ok = save(&caller, out.filePath("caller-window-unknown.png")) && ok;
    return ok ? 0 : 1;
}
