/*
 * Checks the contact model's free functions one by one. The tests cover how typed search text
 * becomes a pattern with % wildcards, how a contact becomes a stored record and back, and which
 * number counts as the main one. They also cover how names, photos and call markers are checked
 * and shown, and how an incoming number is matched to a contact's numbers and the matching
 * contacts ranked. Nothing here opens a database or a link; only the photo test writes files, into
 * a temporary directory.
 */
#include "contacts/contact.h"
#include "contacts/contactmarker.h"
#include "contacts/contactsearch.h"
#include "contacts/findcaller.h"

#include "tests/common/qtprint.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

using namespace telmira::contacts;

namespace {

// Traced cases: letters are upper-cased and each word gets a trailing %, and a leading * or % lets
// the search match anywhere. Digits lose their separators. Text that reads as a number fitting a
// 32-bit integer also searches every line, while 11 digits exceed 2147483647 and are searched as a
// name.
TEST(PhoneBookSearch, PatternFormAndHighlightFollowTheTypedText) {
    struct Case {
        const char* text;
        const char* pattern;
        NoteBookSearchForm form;
        bool allLines;
    };
    const Case cases[] = {
        {"", "%", NoteBookSearchForm::SingleWord, true},
        {"петр", "ПЕТР%", NoteBookSearchForm::SingleWord, false},
        {"иван петр", "ИВАН%ПЕТР%", NoteBookSearchForm::SeveralWords, false},
        {"*ов", "%ОВ%", NoteBookSearchForm::SeveralWords, false},
        {"495-12", "%49512%", NoteBookSearchForm::SingleWord, true},
        {"%123", "%123%", NoteBookSearchForm::SingleWord, true},
        // Too long for a 32-bit integer: searched as text, only the name lines highlight.
        {"74951234567", "74951234567%", NoteBookSearchForm::SingleWord, false},
        {"ов%", "ОВ%", NoteBookSearchForm::SingleWord, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NoteBookSearch s = BuildNoteBookSearch(QString::fromUtf8(c.text));
        EXPECT_EQ(s.pattern, QString::fromUtf8(c.pattern));
        EXPECT_EQ(s.form, c.form);
        EXPECT_EQ(s.allLines, c.allLines);
    }
    // The select text keeps what was typed, dash included; only the pattern drops the dash.
    EXPECT_EQ(BuildNoteBookSearch("495-12").select, "495-12");
}

TEST(ContactModel, RecordRoundTripAndMainNumber) {
    Contact c;
    c.familyName = "Петров";
    c.numbers[3] = {"7", "495", "1234567", "Дача:"};
    c.mainPhone = "Phone4";
    c.photo = QByteArray("\x89PNG", 4);
    // Round trip through the stored record: numbers[3] is kept under Phone4, so the stored field
    // names count from 1 while the array counts from 0.
    const Contact back = Contact::FromRecord(c.ToRecord());
    // Full joins country, city and local part: 7 + 495 + 1234567 gives 74951234567.
    EXPECT_EQ(back.numbers[3].Full(), "74951234567");
    EXPECT_EQ(back.MainIndex(), 3);
    EXPECT_EQ(back.photo, c.photo);
    EXPECT_TRUE(back.HasName());
    EXPECT_FALSE(Contact().HasName());
    Contact blanks;
    blanks.nick = "   ";
    // Blanks alone do not make a name.
    EXPECT_FALSE(blanks.HasName());

    // The bold row wins when it has a number, else the first row that has one.
    std::array<ContactNumber, kContactNumbers> numbers;
    numbers[3].local = "1234";
    // The bold row 1 is empty here, so the first row with a number, index 3, wins as Phone4. A
    // city code alone is enough to give row 1 a number.
    EXPECT_EQ(ChooseMainPhone(numbers, 1), "Phone4");
    numbers[1].city = "495";
    EXPECT_EQ(ChooseMainPhone(numbers, 1), "Phone2");
    EXPECT_EQ(ChooseMainPhone({}, 0), "");

    // A row with no label of its own gets a default that depends on the row: row 1 gets the mobile
    // label, row 4 the general one.
    EXPECT_EQ(ShownPhoneLabel({}, 1), "Мобильный:");
    EXPECT_EQ(ShownPhoneLabel({}, 4), "Телефон:");
    // Trims the ends and capitalises the first letter.
    EXPECT_EQ(NormalizeNameField("  иван "), "Иван");
}

TEST(ContactModel, CallerNameLineTrimsOnlyTheEnds) {
    EXPECT_EQ(CallerNameLine("Петров", "Иван", "Сергеевич", ""), "Петров Иван Сергеевич");
    // An empty part still leaves its separating space, hence the two spaces; the nick goes in
    // parentheses.
    EXPECT_EQ(CallerNameLine("Петров", "", "Сергеевич", "Петя"), "Петров  Сергеевич (Петя)");
    EXPECT_EQ(CallerNameLine("", "", "", "Петя"), "(Петя)");
}

TEST(ContactModel, PhotoFilesAreCheckedAndKeptAsLoaded) {
    QTemporaryDir dir;
    QString error;
    const QString missing = dir.filePath("нет.jpg");
    // A missing file yields no bytes and an error naming the path.
    EXPECT_TRUE(LoadPhotoFile(missing, error).isEmpty());
    EXPECT_EQ(error, "Файл " + missing + " не найден");

    QImage image(23, 19, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (const char* format : {"PNG", "BMP", "JPG"}) {
        const QString name = dir.filePath(QStringLiteral("photo.") + format);
        ASSERT_TRUE(image.save(name, format));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = LoadPhotoFile(name, error);
        // The bytes are kept exactly as the file holds them, not re-encoded through QImage.
        EXPECT_EQ(bytes, file.readAll()) << format << error.toStdString();
    }
    QFile text(dir.filePath("note.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // A .png name holding plain text is rejected with an error.
    EXPECT_TRUE(LoadPhotoFile(text.fileName(), error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(Marker, StoredValuesFollowTheTypeRules) {
    MarkerControls melody;
    melody.type = 0;
    melody.pickUp = 1;
    melody.volume = 3;
    melody.spin = 7;
    melody.ApplyTypeRules();
    // The primary marker packs type, pick-up and volume: 0 + 1·16 + 3·32 = 112. The second marker
    // holds the spin.
    EXPECT_EQ(melody.PrimaryMarker(), 112);
    EXPECT_EQ(melody.SecondMarker(), 7);

    MarkerControls hangUp;
    hangUp.type = 3;
    hangUp.action = 5;
    hangUp.spin = 42;
    hangUp.volume = 5;
    hangUp.pickUp = 0;
    hangUp.ApplyTypeRules();
    // For type 3 the second marker takes the action, not the spin.
    EXPECT_EQ(hangUp.SecondMarker(), 5);
    EXPECT_EQ(hangUp.PrimaryMarker(), 3 + 16); // pick-up forced on, volume 0

    MarkerControls blackList;
    blackList.type = 2;
    blackList.pickUp = 0;
    blackList.volume = 4;
    blackList.ApplyTypeRules();
    // Type 2 also drops the volume; 4·32 would otherwise add 128.
    EXPECT_EQ(blackList.PrimaryMarker(), 2); // its pick-up may be off

    // Stored byte: type 8, pick-up, volume 7; an out-of-range type is kept to 9.
    const MarkerControls read = MarkerControls::FromStored(8 + 16 + 224, 300);
    EXPECT_EQ(read.type, 8);
    EXPECT_EQ(read.pickUp, 1);
    EXPECT_EQ(read.volume, 7);
    // A spin of 300 is held to 255 for type 8, while for type 4 a spin of 150 is held to 99.
    EXPECT_EQ(read.spin, 255);
    EXPECT_EQ(MarkerControls::FromStored(15, 0).type, 9);
    EXPECT_EQ(MarkerControls::FromStored(4, 150).spin, 99);

    EXPECT_EQ(LookOfMarkType(5).secondLabel, "Время переадресации, часов:");
    EXPECT_EQ(LookOfMarkType(5).maximum, 24);
    EXPECT_FALSE(LookOfMarkType(7).playVisible);
    // Volume 0 reads as the system volume; other values are shown one higher.
    EXPECT_EQ(VolumeText(0), "Системная");
    EXPECT_EQ(VolumeText(3), "4");
    // Type 4 shows the second marker as two decimal digits, and type 0 as $ and hex, so 31 shows
    // as $1F.
    EXPECT_EQ(SecondMarkerText(LookOfMarkType(4), 7), "07");
    EXPECT_EQ(SecondMarkerText(LookOfMarkType(0), 31), "$1F");
    EXPECT_EQ(PlayMelodyCommand(12).parameters, QByteArray(1, 12));
    EXPECT_EQ(PlayMelodyCommand(12).command, 8);
    EXPECT_EQ(StopMelodyCommand().command, 3);
}

TEST(Marker, VariableTextKeepsItsNameAndReplacesTheTrailingGroup) {
    // Only the last parenthesised pair is the marker; the earlier group stays part of the name,
    // and $1F is read as hex 31.
    MarkerText t = ParseMarkerText("Мама (моб) (112, $1F)");
    EXPECT_TRUE(t.hasMarker);
    EXPECT_EQ(t.primary, 112);
    EXPECT_EQ(t.second, 31);
    // A part that is not a number reads as 0, while a negative number is kept.
    t = ParseMarkerText("Код (x, -3)");
    EXPECT_EQ(t.primary, 0);
    EXPECT_EQ(t.second, -3);
    EXPECT_FALSE(ParseMarkerText("Без меток").hasMarker);

    EXPECT_EQ(ComposeMarkerText("Мама (моб) (112, 31)", 3, 5), "Мама (моб) (3, 5)");
    // Composing 0, 0 drops the group and the blanks before it. When there is no group, one is
    // appended after a single space.
    EXPECT_EQ(ComposeMarkerText("Мама  (1, 2)", 0, 0), "Мама");
    EXPECT_EQ(ComposeMarkerText("Папа ", 16, 0), "Папа (16, 0)");
}

// Fills numbers from index 0 in the given order, with id 1; main names the main number's field and
// is empty by default.
Contact contactWith(std::initializer_list<ContactNumber> numbers, const QString& main = {}) {
    Contact c;
    c.id = 1;
    int i = 0;
    for (const ContactNumber& n : numbers)
        c.numbers[size_t(i++)] = n;
    c.mainPhone = main;
    return c;
}

TEST(CallerMatch, PickMatchingPhonePrefersTheLongestTail) {
    const Contact c = contactWith({{"", "", "1231234", "Домашний:"},
                                   {"7", "495", "1231234", "Рабочий:"},
                                   {"7", "916", "1231234", ""}});
    // Only index 1 matches all eleven digits: index 0 lacks country and city, and index 2 has city
    // 916.
    EXPECT_EQ(PickMatchingPhone("74951231234", c), 1);
    // Only the last 7 match: the last such number wins.
    EXPECT_EQ(PickMatchingPhone("78121231234", c), 2);
    EXPECT_EQ(PickMatchingPhone("5550000", c), std::nullopt);
    const Contact local = contactWith({{}, {"", "", "4567", ""}});
    // A short local part still matches a number made of it alone.
    EXPECT_EQ(PickMatchingPhone("4567", local), 1);

    const CallerCandidate cand = CandidateFor("74951231234", c);
    // The display text formats the full number and adds the label with its trailing colon dropped.
    EXPECT_EQ(cand.display, "+7(495) 123-12-34 — Рабочий");
    EXPECT_EQ(cand.Full(), "74951231234");
}

TEST(CallerMatch, RankingPutsTheExactAndMainNumbersFirstAndEnds) {
    CallerCandidate shortLocal{1, "", "1234", "", "", false};
    CallerCandidate exact{2, "", "1231234", "7", "495", false};
    std::vector<CallerCandidate> list{shortLocal, exact};
    RankCandidates(list, "74951231234");
    // The candidate matching the whole number ranks ahead of one matching only four local digits.
    EXPECT_EQ(list.front().contactId, 2);

    CallerCandidate same1{3, "", "1231234", "7", "495", false};
    CallerCandidate same2{4, "", "1231234", "7", "495", true};
    list = {same1, same2};
    RankCandidates(list, "74951231234");
    // Between equal numbers, the one whose last field is true comes first.
    EXPECT_EQ(list.front().contactId, 4);

    // Rules that disagree about a pair (the last ten digits against a longer local part)
    // still end.
    CallerCandidate tail{5, "", "1234", "495123", "", false};
    CallerCandidate longer{6, "", "12345678901", "", "", false};
    list = {tail, longer};
    RankCandidates(list, "1234951231234");
    // This only checks that ranking returns with both candidates kept.
    EXPECT_EQ(list.size(), 2u);
}

} // namespace
