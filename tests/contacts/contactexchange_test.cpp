// Exchange of the phone book with vCard files: placing numbers by their labels, cards read into
// contacts, real files from other programs, and files written here read back whole, by this
// reader and by an independent one.
#include "contacts/contactexchange.h"
#include "contacts/datamodule.h"

#include "tests/common/phonebookfixture.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>

#include <filesystem>

using namespace telmira::contacts;
using telmira::test::TempDir;
using PP = PhoneProperty;
using telmira::test::MoscowOrigin;
using telmira::test::SmallCodeDirectory;

// Debian's own interpreter, where python3-vobject is installed.
const QString kPython = QStringLiteral("/usr/bin/python3");

namespace {

// Reads the text, expects exactly one card and converts it with the Moscow origin. The code
// directory is built once, on the first call, and shared by every later call. When no card was
// read, an empty CardImport is returned, so the checks fail on values instead of reading past an
// empty list.
CardImport importText(const QByteArray& text) {
    const VCardReadResult r = ReadVCards(text);
    EXPECT_EQ(r.cards.size(), 1u);
    static const auto dir = SmallCodeDirectory();
    return r.cards.empty() ? CardImport{} : VCardToContact(r.cards.front(), MoscowOrigin(), *dir);
}

QString v(const Record& r, const char* name) {
    return r.value(QLatin1String(name)).toString();
}

// Builds the shown name from family name, given name, patronymic and nick. It is trimmed so that
// padding around missing parts does not decide whether the name counts as empty.
QString displayName(const Record& r) {
    return ContactDisplayName(v(r, "FamilyName"), v(r, "Name"), v(r, "SurName"), v(r, "Nick"))
        .trimmed();
}

// Encodes an 8 by 6 red image as JPEG in memory. The photo checks therefore carry real image bytes
// and not arbitrary data.
QByteArray smallJpeg() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Creates the test tables in the temporary folder. It uses EXPECT because a helper returning a
// value cannot use ASSERT, so callers assert the pointer.
std::unique_ptr<TDataModule1> openModule(const TempDir& dir) {
    auto module = telmira::test::OpenTables(QString::fromStdString(dir.dir().string()));
    EXPECT_TRUE(module);
    return module;
}

} // namespace

// PlaceNumbers takes five labels and five presence flags and returns one place for each number.
// Absent numbers get None.
TEST(ContactExchange, PlacesNumbersByTheirLabels) {
    struct Case {
        const char* what;
        std::array<QString, 5> labels;
        std::array<bool, 5> present;
        std::array<PP, 5> expected;
    };
    // In the fourth case, four "Домашний:" labels take Home, Home2, HomeFax and Other in turn,
    // while "Сотовый" still goes to Mobile. In the sixth, "Офис" takes CompanyMain, and the fifth
    // work number finds every work place used and gets None.
    const std::vector<Case> cases = {
        {"home, mobile, work",
         {"Домашний:", "Мобильный:", "Рабочий:", "", ""},
         {true, true, true, false, false},
         {PP::Home, PP::Mobile, PP::Business, PP::None, PP::None}},
        {"a label without a known word is home when no label says home",
         {"Дача", "Мобильный:", "", "", ""},
         {true, true, false, false, false},
         {PP::Home, PP::Mobile, PP::None, PP::None, PP::None}},
        {"two faxes",
         {"Дом. Факс:", "Раб. Факс:", "", "", ""},
         {true, true, false, false, false},
         {PP::HomeFax, PP::BusinessFax, PP::None, PP::None, PP::None}},
        {"counters fill the second and third places",
         {"Домашний:", "Домашний:", "Домашний:", "Домашний:", "Сотовый"},
         {true, true, true, true, true},
         {PP::Home, PP::Home2, PP::HomeFax, PP::Other, PP::Mobile}},
        {"telephone words go to the other places",
         {"Телефон:", "Телефон:", "Домашний:", "Телефон:", "Телефон:"},
         {true, true, true, true, true},
         {PP::Other, PP::Assistant, PP::Home, PP::Callback, PP::OtherFax}},
        {"five work numbers: the fifth has no place",
         {"Рабочий:", "Рабочий:", "Офис", "Рабочий:", "Рабочий:"},
         {true, true, true, true, true},
         {PP::Business, PP::Business2, PP::CompanyMain, PP::BusinessFax, PP::None}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceNumbers(c.labels, c.present), c.expected);
    }
}

// The card lists mobile, home and work fax, in that order. The rows come out ordered by place,
// with home first, then the fax, then the mobile.
TEST(ContactExchange, ImportsNumbersWithLabelsAndTheMainNumber) {
    // The preferred number is the mobile one: the main number points at its row.
    CardImport c = importText("BEGIN:VCARD\nVERSION:3.0\nN:Петров;Иван;;;\n"
                              "TEL;TYPE=CELL,PREF:+7 916 123-45-67\n"
                              "TEL;TYPE=HOME:+7 (495) 765-43-21\n"
                              "TEL;TYPE=WORK,FAX:8 495 111 22 33\nEND:VCARD\n");
    EXPECT_EQ(v(c.values, "Phone1Label"), "Домашний:");
    // "+7 (495) 765-43-21" is split into country 7, city 495 and number 7654321, with the
    // separators dropped.
    EXPECT_EQ(v(c.values, "Phone1Country") + "|" + v(c.values, "Phone1City") + "|" +
                  v(c.values, "Phone1"),
              "7|495|7654321");
    EXPECT_EQ(v(c.values, "Phone2Label"), "Раб. Факс:");
    EXPECT_EQ(v(c.values, "Phone3Label"), "Мобильный:");
    EXPECT_EQ(v(c.values, "Phone3City"), "916");
    // PREF was on the mobile number, so the main number names row 3, where the mobile ended up.
    EXPECT_EQ(v(c.values, "MainPhone"), "Phone3");

    // No numbers: the main number is row 1 with the label "Телефон:" and nothing in it.
    c = importText("BEGIN:VCARD\nN:A;B;;;\nEND:VCARD\n");
    EXPECT_EQ(v(c.values, "MainPhone"), "Phone1");
    EXPECT_EQ(v(c.values, "Phone1Label"), "Телефон:");
    EXPECT_EQ(v(c.values, "Phone1"), "");

    // Numbers but none preferred: the first number is the main one, no empty row is added.
    c = importText("BEGIN:VCARD\nN:A;B;;;\nTEL;WORK:4951112233\nTEL;HOME:4952223344\nEND:VCARD\n");
    EXPECT_EQ(v(c.values, "MainPhone"), "Phone1");
    EXPECT_EQ(v(c.values, "Phone1Label"), "Домашний:");
    EXPECT_EQ(v(c.values, "Phone3Label"), "");

    // A sixth number finds no place.
    c = importText("BEGIN:VCARD\nFN:Six\nTEL:1111\nTEL:2222\nTEL:3333\nTEL:4444\nTEL:5555\n"
                   "TEL:6666\nEND:VCARD\n");
    EXPECT_EQ(c.numbersLeft, 1);
    EXPECT_EQ(v(c.values, "Phone5"), "5555");
    EXPECT_EQ(v(c.values, "Name"), "Six") << "FN stands in for an empty N";
}

// The contact holds the characters that vCard text must escape: commas and semicolons in the nick,
// a semicolon and a backslash in the address, and a newline in the memo. It also has labels that
// are not standard, a number with a country but no city, markers and a photo.
TEST(ContactExchange, ExportThenImportRestoresEveryField) {
    TempDir dir;
    auto data = openModule(dir);
    ASSERT_TRUE(data);
    const QByteArray photo = smallJpeg();
    const Record contact = {
        {"FamilyName", "Петров"},
        {"Name", "Иван"},
        {"SurName", "Сергеевич"},
        {"Nick", "Ваня, друг; сосед"},
        {"Phone1", "1234567"},
        {"Phone1Label", "Дача"},
        {"Phone1Country", "7"},
        {"Phone1City", "495"},
        {"Phone2", "7654321"},
        {"Phone2Label", "Мобильный:"},
        {"Phone2Country", "7"},
        {"Phone2City", "916"},
        {"Phone3", "2125550100"}, // a country without a city
        {"Phone3Label", "Рабочий:"},
        {"Phone3Country", "1"},
        {"Phone4", "5550001"},
        {"Phone4Label", "Раб. Факс:"},
        {"Phone4Country", "49"},
        {"Phone4City", "30"},
        {"Phone5", "100"},
        {"Phone5Label", "-Служба"},
        {"MainPhone", "Phone2"},
        {"Address", "Москва, ул. Тверская; д. 1\\2"},
        {"ImportToPhone", true},
        {"PrimaryMarker", 112},
        {"SecondMarker", 5},
        {"Photo", photo},
        {"Memo", "Первая строка\nвторая, с запятой; и точкой с запятой"},
    };
    qint64 id = 0;
    // Insert returns an error value that is false on success, and it writes the new Id through the
    // pointer.
    ASSERT_FALSE(data->Insert(Table::NoteBook, contact, &id));
    const QString path = QString::fromStdString((dir / "out.vcf").string());
    const ExchangeResult exported = ExportContactsToFile(*data, {id}, path);
    ASSERT_TRUE(exported.ok()) << exported.error.toStdString();
    EXPECT_EQ(exported.done, 1);

    TempDir other;
    auto fresh = openModule(other);
    const auto dirs = SmallCodeDirectory();
    // The file is imported into a second, empty database, so the one row there can only come from
    // the file.
    const ExchangeResult imported = ImportContactsFromFile(*fresh, path, MoscowOrigin(), *dirs);
    ASSERT_TRUE(imported.ok()) << imported.error.toStdString();
    ASSERT_EQ(imported.done, 1);
    const LiveResult rows = fresh->Rows(Table::NoteBook);
    ASSERT_EQ(rows.RecordCount(), 1);
    const Record back = rows.RecordAt(0);
    // The stored record is read back because it holds every field after storing, including the
    // Phone fields the contact left blank.
    const Record original = *data->Read(Table::NoteBook, id);
    for (const auto& [name, value] : original.asKeyValueRange()) {
        // Id differs between the two databases. Fields the contact did not set are compared only
        // when they are Phone fields, so blank phone rows must also come back blank.
        if (name == "Id" || (!contact.contains(name) && !name.startsWith("Phone")))
            continue;
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(back.value(name), value);
    }
}

// Checks the file with Python's vobject, an independent reader, and skips the test when that
// module cannot be imported.
TEST(ContactExchange, ExportedFileParsesWithAnIndependentReader) {
    if (QProcess::execute(kPython, {"-c", "import vobject"}) != 0)
        GTEST_SKIP() << "python3-vobject is not installed";
    TempDir dir;
    auto data = openModule(dir);
    ASSERT_TRUE(data);
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        qint64 id = 0;
        ASSERT_FALSE(data->Insert(Table::NoteBook,
                                  {{"FamilyName", QStringLiteral("Фамилия%1").arg(i)},
                                   {"Name", QString(32, QChar(u'Щ'))},
                                   {"Phone1", "1234567"},
                                   {"Phone1City", "495"},
                                   {"Phone1Country", "7"},
                                   {"Memo", "a;b,c\\d\n" + QString(100, QChar(u'ё'))},
                                   {"Photo", i == 1 ? smallJpeg() : QByteArray()}},
                                  &id));
        ids << id;
    }
    const QString path = QString::fromStdString((dir / "out.vcf").string());
    ASSERT_TRUE(ExportContactsToFile(*data, ids, path).ok());
    // The script asserts three cards, the family name by index, the number written as
    // '+7(495)1234567', the memo unescaped to its original text, and more than 100 bytes of photo
    // on the second card.
    const char* script = R"(
import sys, vobject
cards = list(vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))
assert len(cards) == 3, len(cards)
for i, c in enumerate(cards):
    assert c.n.value.family == 'Фамилия%d' % i, c.n.value.family
    assert c.n.value.given == 'Щ' * 32
    assert c.tel.value == '+7(495)1234567', c.tel.value
    assert c.note.value == 'a;b,c\\d\n' + 'ё' * 100, repr(c.note.value)
assert len(cards[1].photo.value) > 100
print('ok')
)";
    QProcess python;
    python.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // The script gets 30 seconds. Its standard error is printed when the exit code is not 0.
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "ok");
}

// Ten cards are imported while the progress callback returns false once four are done. The four
// stored cards must stay.
TEST(ContactExchange, ImportIsCancelledAndKeepsWhatWasStored) {
    TempDir dir;
    auto data = openModule(dir);
    ASSERT_TRUE(data);
    QByteArray file;
    for (int i = 0; i < 10; ++i)
        file += "BEGIN:VCARD\nFN:C" + QByteArray::number(i) + "\nEND:VCARD\n";
    const auto dirs = SmallCodeDirectory();
    const ExchangeResult r = ImportContactsFromBytes(*data, file, MoscowOrigin(), *dirs,
                                                     [](int done, int) { return done < 4; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.done, 4);
    EXPECT_EQ(data->Rows(Table::NoteBook).RecordCount(), 4);

    // Bytes with no card in them are reported as not ok.
    const ExchangeResult none =
        ImportContactsFromBytes(*data, "no cards here", MoscowOrigin(), *dirs);
    EXPECT_FALSE(none.ok());
}

// Every file of other programs imports: each card gets a name, numbers with labels and the
// main number, and its photo when the photo is readable.
TEST(ContactExchange, ImportsRealFilesOfOtherPrograms) {
    // The test needs outside test files and skips without them or without their vcf folder.
    if (!telmira::test::haveTestdata())
        GTEST_SKIP() << "no outside test files";
    const std::filesystem::path folder = telmira::test::testdataDir() / "vcf";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "no vcf folder";
    // Each entry names a file. It gives the number of cards, the first card's full name, its first
    // label and whether it has a photo. A null name or label is not checked.
    struct Expect {
        const char* file;
        int cards;
        const char* fullName; // family + name + patronymic of the first card
        const char* firstLabel;
        bool photo;
    };
    const std::vector<Expect> expected = {
        {"android_cyrillic_qp_doublecontact.vcf", 1, "Прекрасная Василиса", "Телефон:", false},
        {"apple_photo_base64_roundcube.vcf", 1, "Apple Computer AG", "Телефон:", true},
        {"cp1251_ukrainian_fk.vcf", 1, "Кличко Віталій Володимирович", "Телефон:", false},
        {"nokia_qp_eds.vcf", 1, "Brüning Michael", "Рабочий:", false},
        {"outlook2007_ezvcard.vcf", 1, "Angstadt Michael", "Домашний:", true},
        {"phone_cyrillic_qp_split_gammu.vcf", 1, "- PRIMA ПОРКС", "Мобильный:", false},
        {"sonyericsson_qp_adr_gammu.vcf", 1, nullptr, "Домашний:", false},
        {"yahoo_gammu.vcf", 1, "ACENET", "Домашний:", false},
        {"evolution_gammu_version3.vcf", 1, "DEE MARK/HEATHER", "Домашний:", false},
        {"thunderbird_export_v4.vcf", 2, "one contact", nullptr, false},
        {"owncloud_russian_fold_kcontacts.vcf", 1, nullptr, nullptr, false},
        {"iphone_ios613_aosp.vcf", 1, nullptr, nullptr, true},
        {"kontact_photo_ical4j.vcf", 1, nullptr, nullptr, true},
        {"outlook_de_photo_fk.vcf", 1, nullptr, nullptr, true},
        {"evolution_photo_png_kcontacts.vcf", 1, nullptr, nullptr, true},
        {"blackberry_photo_aosp.vcf", 1, nullptr, nullptr, true},
        {"thunderbird_cardbook_v3_photo_fk.vcf", 1, nullptr, nullptr, true},
    };
    const auto dirs = SmallCodeDirectory();
    // vobject availability is checked once and then decides the last check for each file.
    const bool vobject = QProcess::execute(kPython, {"-c", "import vobject"}) == 0;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".vcf")
            continue;
        ++files;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        TempDir dir;
        auto data = openModule(dir);
        ASSERT_TRUE(data);
        const ExchangeResult r = ImportContactsFromFile(
            *data, QString::fromStdString(entry.path().string()), MoscowOrigin(), *dirs);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const LiveResult rows = data->Rows(Table::NoteBook);
        // Every card the import counted must have become a stored row.
        ASSERT_EQ(rows.RecordCount(), r.total);
        for (int i = 0; i < rows.RecordCount(); ++i) {
            const Record row = rows.RecordAt(i);
            EXPECT_FALSE(displayName(row).isEmpty()) << "card " << i;
            const QString main = v(row, "MainPhone");
            EXPECT_TRUE(main.startsWith("Phone")) << main.toStdString();
            // "PhoneN" minus its first five characters gives N. For example "Phone3" gives 3,
            // which must be between 1 and 5.
            const int mainRow = main.mid(5).toInt();
            for (int n = 1; n <= 5; ++n) {
                const bool hasNumber =
                    !v(row, QStringLiteral("Phone%1").arg(n).toLatin1()).isEmpty();
                // Each row with a number must carry a label for it.
                if (hasNumber) {
                    EXPECT_FALSE(
                        v(row, QStringLiteral("Phone%1Label").arg(n).toLatin1()).isEmpty());
                }
            }
            EXPECT_GE(mainRow, 1);
            EXPECT_LE(mainRow, 5);
        }
        // Files without an entry here only get the general checks above.
        for (const Expect& e : expected) {
            if (name != e.file)
                continue;
            EXPECT_EQ(r.total, e.cards);
            const Record first = rows.RecordAt(0);
            if (e.fullName) {
                EXPECT_EQ(displayName(first), QString::fromUtf8(e.fullName));
            }
            if (name == "owncloud_russian_fold_kcontacts.vcf") {
                // The name was folded inside its characters.
                EXPECT_TRUE(v(first, "FamilyName").startsWith("123ㄓㄕㄖbcdeαβγδαβγδ"))
                    << v(first, "FamilyName").toStdString();
            }
            if (e.firstLabel) {
                EXPECT_EQ(v(first, "Phone1Label"), QString::fromUtf8(e.firstLabel));
            }
            // The first card's photo must be present exactly when the entry says so, which means
            // readable pictures are kept and others are dropped.
            EXPECT_EQ(!first.value("Photo").toByteArray().isEmpty(), e.photo);
        }

        // Written out again and read back, every card comes back field for field, and the
        // independent reader reads the written file.
        QList<qint64> ids;
        for (int i = 0; i < rows.RecordCount(); ++i)
            ids << rows.KeyAt(i);
        const QString out = QString::fromStdString((dir / "again.vcf").string());
        ASSERT_TRUE(ExportContactsToFile(*data, ids, out).ok());
        TempDir other;
        auto fresh = openModule(other);
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(ImportContactsFromFile(*fresh, out, MoscowOrigin(), *dirs).ok());
        const LiveResult back = fresh->Rows(Table::NoteBook);
        ASSERT_EQ(back.RecordCount(), rows.RecordCount());
        for (int i = 0; i < rows.RecordCount(); ++i) {
            const Record before = rows.RecordAt(i);
            const Record after = back.RecordAt(i);
            for (const auto& [field, value] : before.asKeyValueRange()) {
                if (field == "Id")
                    continue;
                // QVariant equality is tested directly, and the message shows both values cut to
                // 60 characters, which keeps output short for photos and long memos.
                EXPECT_TRUE(after.value(field) == value)
                    << "card " << i << " " << field.toStdString() << ": "
                    << value.toString().left(60).toStdString() << " -> "
                    << after.value(field).toString().left(60).toStdString();
            }
        }
        // When vobject is present, it must count as many cards in the written file as rows were
        // stored.
        if (vobject) {
            QProcess python;
            python.start(kPython,
                         {QStringLiteral("-c"),
                          QStringLiteral("import sys, vobject\n"
                                         "print(len(list(vobject.readComponents(open(sys.argv[1], "
                                         "encoding='utf-8').read()))))"),
                          out});
            ASSERT_TRUE(python.waitForFinished(30000));
            EXPECT_EQ(python.readAllStandardOutput().trimmed(),
                      QByteArray::number(rows.RecordCount()))
                << python.readAllStandardError().toStdString();
        }
    }
    // The folder must hold at least 20 vcf files, more than have entries above, so every file is
    // imported even without its own expectations.
    EXPECT_GE(files, 20);
}
