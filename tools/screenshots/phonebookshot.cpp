// phonebookshot: the phone-book tab, the contact card, the marker editor, the caller window,
// the vCard exchange and the phone-book transfer windows drawn with sample contacts into PNGs
// (shoot.sh runs it; offscreen when no display is set).
//   phonebookshot OUT_DIR
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/findcaller.h"
#include "gui/contacts/callerwindow.h"
#include "gui/contacts/contactcard.h"
#include "gui/contacts/markereditor.h"
#include "gui/contacts/notebook.h"
#include "gui/contacts/transferwindow.h"
#include "gui/contacts/vcfexchangedialog.h"
#include "link/linkshared.h"
#include "tools/screenshots/shotsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdio>

using namespace telmira::contacts;
namespace screenshots = telmira::screenshots;

namespace {

// Draws a 230 × 190 picture (a light-blue field with an ellipse over a rounded block) and returns
// it encoded as PNG bytes, so the contact card has a photo to show without any file on disk.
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
    // QBuffer writes into `bytes`, and it has to be open for writing before QImage::save can fill
    // it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a contact from UTF-8 literals, putting the given numbers into `numbers` in order from
// slot 0. An empty `{}` still takes its slot, so for Кузнецова slot 1 stays empty and the Дача
// number lands in slot 2.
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
    // `marked` goes to importToPhone.
    c.importToPhone = marked;
    return c;
}

} // namespace

int main(int argc, char** argv) {
    // Has to run before QApplication is constructed, because the platform plugin is chosen when
    // the application starts.
    screenshots::UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: phonebookshot OUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Holds the scratch tables and the vCard file; both are removed when `dir` goes out of scope
    // at the end of main.
    QTemporaryDir dir;
    auto db = screenshots::OpenScratchTables(dir);
    // A null module means the tables did not open; OpenScratchTables has already printed why.
    if (!db)
        return 1;
    const auto codes = screenshots::SampleCodes();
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
    // The sample set covers a contact with only a nickname and a number with no country or city
    // code, one with two unlabelled or oddly labelled numbers, and one with an empty middle slot.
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
    // The first contact that fails to save stops the run with exit code 1, after printing the
    // database's message.
    for (Contact& c : all)
        if (DbError e = SaveContact(*db, c)) {
            std::fprintf(stderr, "phonebookshot: %s\n", qPrintable(e.message));
            return 1;
        }

    // This one context (code directory plus home settings) feeds the tab, both cards, the caller
    // texts, the vCard import and both transfer windows.
    ContactCardContext context;
    context.codes = codes.get();
    context.origin = screenshots::SampleHome();
    NoteBookServices services;
    services.card = context;
    TMyNoteBook tab(*db, services);
    // The scroll box is resized before the shot, because the grab takes the widget's current size.
    tab.ScrollBox()->resize(900, 560);
    // Each later shot is written as `SaveShot(...) && ok`, so SaveShot is evaluated first and
    // every picture is still attempted after an earlier failure.
    bool ok = screenshots::SaveShot(tab.ScrollBox(), out.filePath("phonebook-tab.png"));
    // The second tab shot is the same scroll box after this text is typed into its search box.
    tab.SearchBox()->setText(QStringLiteral("ива"));
    ok = screenshots::SaveShot(tab.ScrollBox(), out.filePath("phonebook-search.png")) && ok;

    TContactCard card(all[0], context);
    ok = screenshots::SaveShot(&card, out.filePath("contact-card.png")) && ok;
    // A default Contact gives the card as it looks for a new entry.
    TContactCard empty(Contact{}, context);
    ok = screenshots::SaveShot(&empty, out.filePath("contact-card-new.png")) && ok;
    TMarkerEditor editor(QStringLiteral("Мама (112, 31)"));
    ok = screenshots::SaveShot(&editor, out.filePath("marker-editor.png")) && ok;

    TForm8 caller(TForm8::Services{});
    const QString number = QStringLiteral("74951234567");
    // FindCaller looks the number up in the saved tables. 7 / 495 / 1234567 is Петров's first
    // number, so this shot shows a known caller.
    const CallerTexts texts = CallerTextsFor(FindCaller(*db, number), number, "7", "495", "1234567",
                                             *codes, context.origin);
    // The same window is reused for both callers and placed at 40,40 each time.
    caller.ShowCaller(texts, QStringLiteral("(495) 123-45-67"), number, false, QPoint(40, 40));
    ok = screenshots::SaveShot(&caller, out.filePath("caller-window.png")) && ok;
    // 7 / 812 / 7776655 matches none of the saved numbers, which gives the unknown-caller shot.
    const QString unknown = QStringLiteral("78127776655");
    caller.ShowCaller(CallerTextsFor(FindCaller(*db, unknown), unknown, "7", "812", "7776655",
                                     *codes, context.origin),
                      QStringLiteral("(812) 777-66-55"), unknown, true, QPoint(40, 40));
    ok = screenshots::SaveShot(&caller, out.filePath("caller-window-unknown.png")) && ok;

    // The vCard exchange: export of the marked or all contacts, and an import that reported a
    // card it could not read.
    TVcfExchangeDialog vcfExport(*db, {});
    ok = screenshots::SaveShot(&vcfExport, out.filePath("vcard-export.png")) && ok;
    const QString vcf = dir.filePath("contacts.vcf");
    {
        QFile file(vcf);
        file.open(QIODevice::WriteOnly);
        // Two cards: the first has a name and a mobile number, the second only a version and a
        // bare TEL line.
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Орлова;Вера;;;\r\nFN:Вера Орлова\r\n"
                   "TEL;TYPE=CELL:+7 916 555-12-34\r\nEND:VCARD\r\nBEGIN:VCARD\r\n"
                   "VERSION:3.0\r\nTEL:123\r\nEND:VCARD\r\n");
    }
    TVcfExchangeDialog vcfImport(*db, context.origin, *codes);
    ok = screenshots::SaveShot(&vcfImport, out.filePath("vcard-import.png")) && ok;
    // The file is set and OK is clicked, so the last vCard shot shows the dialog after the import
    // has run on that file.
    vcfImport.SetFile(vcf);
    vcfImport.OkButton()->click();
    ok = screenshots::SaveShot(&vcfImport, out.filePath("vcard-import-done.png")) && ok;

    // The transfer to and from the phone: the choices before the start, and an export waiting
    // for the phone to erase its phone book.
    telmira::link::LinkShared link;
    // The link is only marked as connected; no phone sits behind it.
    link.connected = true;
    link.modelCode = 2;
    link.featureLevel = 2;
    TTransferWindow toPhone(TTransferWindow::Mode::Export, *db, link, context.origin, *codes);
    ok = screenshots::SaveShot(&toPhone, out.filePath("transfer-export.png")) && ok;
    // OK starts the export, and the next shot catches the window while it waits. Cancel is clicked
    // before the import window is built on the same link.
    toPhone.OkButton()->click();
    ok = screenshots::SaveShot(&toPhone, out.filePath("transfer-export-running.png")) && ok;
    toPhone.CancelButton()->click();
    TTransferWindow fromPhone(TTransferWindow::Mode::Import, *db, link, context.origin, *codes);
    ok = screenshots::SaveShot(&fromPhone, out.filePath("transfer-import.png")) && ok;
    // The exit code is 0 only when every picture was written.
    return ok ? 0 : 1;
}
