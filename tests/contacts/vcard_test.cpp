// The vCard reader on the shapes real files take, and the writer's 3.0 form.
#include "contacts/vcard.h"

#include "tests/common/qtprint.h"

#include <gtest/gtest.h>

using namespace telmira::contacts;

namespace {

// Reads the bytes and expects exactly one card. A different count is recorded as a non-fatal
// failure. When no card was read, a default VCard is returned, so the caller's checks still run
// and fail on content rather than on an empty vector.
VCard readOne(const QByteArray& bytes) {
    const VCardReadResult r = ReadVCards(bytes);
    EXPECT_EQ(r.cards.size(), 1u);
    return r.cards.empty() ? VCard{} : r.cards.front();
}

QString textOf(const VCard& card, const char* name) {
    const VCardProperty* p = card.first(QString::fromLatin1(name));
    return p ? p->text() : QStringLiteral("<none>");
}

// Writes each UTF-16 code unit low byte first, after an optional FF FE mark. For example, 'И'
// (U+0418) becomes 0x18 then 0x04. Characters outside the BMP come out as their surrogate pair,
// because QString iterates code units.
QByteArray utf16le(const QString& text, bool bom) {
    QByteArray out = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

} // namespace

// Each case: a file's bytes and the text the reader must find in one property.
struct TextCase {
    // Case name, shown by SCOPED_TRACE when an expectation fails.
    const char* what;
    QByteArray file;
    // Looked up through textOf, so only the first property of this name is compared.
    const char* property;
    QString expected;
};

TEST(VCardReader, DecodesTextAsRealFilesCarryIt) {
    const QString ivan = QStringLiteral("Иван Петров");
    const QByteArray ivanUtf8 = ivan.toUtf8();
    const std::vector<TextCase> cases = {
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nFN:" +
             ivanUtf8 + "\r\nEND:VCARD\r\n",
         "FN", ivan},
        {"UTF-16 without a byte-order mark",
         utf16le(QStringLiteral("BEGIN:VCARD\r\nFN:") + ivan + QStringLiteral("\r\nEND:VCARD\r\n"),
                 false),
         "FN", ivan},
        {"UTF-16 with a byte-order mark",
         utf16le(QStringLiteral("BEGIN:VCARD\nFN:") + ivan + QStringLiteral("\nEND:VCARD\n"), true),
         "FN", ivan},
        {"Windows-1251 without CHARSET",
         "BEGIN:VCARD\nFN:\xc8\xe2\xe0\xed \xcf\xe5\xf2\xf0\xee\xe2\nEND:VCARD\n", "FN", ivan},
        {"KOI8-R without CHARSET",
         "BEGIN:VCARD\nFN:\xe9\xd7\xc1\xce \xf0\xc5\xd4\xd2\xcf\xd7\nEND:VCARD\n", "FN", ivan},
        {"Windows-1252 without CHARSET",
         "BEGIN:VCARD\nFN:M\xfcnster Stra\xdf"
         "e\nEND:VCARD\n",
         "FN", QStringLiteral("Münster Straße")},
        {"CHARSET applied after quoted-printable",
         "BEGIN:VCARD\nFN;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:=C8=E2=E0=ED\nEND:VCARD\n",
         "FN", QStringLiteral("Иван")},
        {"bare QUOTED-PRINTABLE parameter",
         "BEGIN:VCARD\nFN;CHARSET=UTF-8;QUOTED-PRINTABLE:=D0=98=D0=B2\nEND:VCARD\n", "FN",
         QStringLiteral("Ив")},
        {"soft break before a line without white space",
         "BEGIN:VCARD\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=\r\nBr=C3=BCning;="
         "\r\nMichael\r\n"
         "END:VCARD\r\n",
         "N", QStringLiteral("Brüning;Michael")},
        {"soft break inside an escape",
         "BEGIN:VCARD\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:X;=D0=9A==\nD0=A1\nEND:VCARD\n",
         "N", QStringLiteral("X;КС")},
        {"soft break followed by an empty line",
         "BEGIN:VCARD\nADR;ENCODING=QUOTED-PRINTABLE:;;Street;=\n\nNOTE:after\nEND:VCARD\n", "NOTE",
         QStringLiteral("after")},
        {"fold inside a UTF-8 character",
         "BEGIN:VCARD\r\nFN:\xd0\x98\xd0\r\n \xb2\xd0\xb0\xd0\xbd\r\nEND:VCARD\r\n", "FN",
         QStringLiteral("Иван")},
        {"CR CR LF line ends", "BEGIN:VCARD\r\r\nFN:A\r\r\n B\r\r\nEND:VCARD\r\r\n", "FN",
         QStringLiteral("AB")},
        {"CR alone as line end", "BEGIN:VCARD\rFN:A\rNOTE:n\rEND:VCARD\r", "NOTE",
         QStringLiteral("n")},
        {"backslash escapes", "BEGIN:VCARD\nNOTE:a\\nb\\, c\\; d\\\\ e\\:f\nEND:VCARD\n", "NOTE",
         QStringLiteral("a\nb, c; d\\ e:f")},
        {"UTF-8 labelled with a wrong CHARSET is still UTF-8",
         "BEGIN:VCARD\nFN;CHARSET=us-ascii:" + ivanUtf8 + "\nEND:VCARD\n", "FN", ivan},
    };
    // All cases share one assertion, so the trace is what tells which file failed.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const VCard card = readOne(c.file);
        EXPECT_EQ(textOf(card, c.property), c.expected);
    }
}

TEST(VCardReader, ReadsParametersGroupsAndSeveralCards) {
    // This input packs 2.1 bare parameters, comma-separated and repeated TYPE parameters, an
    // Apple-style item group, a nested card after AGENT, and a second card whose END has no line
    // end.
    const VCardReadResult r = ReadVCards("BEGIN:VCARD\nVERSION:2.1\nTEL;HOME;VOICE:1\n"
                                         "TEL;TYPE=work,fax;TYPE=pref:2\nitem1.TEL:3\n"
                                         "item1.X-ABLabel:_$!<Mobile>!$_\n"
                                         "AGENT:\nBEGIN:VCARD\nFN:nested\nEND:VCARD\n"
                                         "END:VCARD\n"
                                         "BEGIN:VCARD\nVERSION:3.0\nFN:second\nEND:VCARD");
    // The nested card inside AGENT must not be counted as a top-level card, so only two cards are
    // expected.
    ASSERT_EQ(r.cards.size(), 2u);
    const VCard& card = r.cards[0];
    EXPECT_EQ(card.version, "2.1");
    const auto tels = card.all(QStringLiteral("TEL"));
    ASSERT_EQ(tels.size(), 3u);
    // In this 2.1 card, bare parameters such as HOME and VOICE are taken as types.
    EXPECT_EQ(tels[0]->types, (QStringList{"HOME", "VOICE"}));
    // Comma lists and repeated TYPE parameters merge in file order and come out upper-case, even
    // though the file wrote work,fax.
    EXPECT_EQ(tels[1]->types, (QStringList{"WORK", "FAX", "PREF"}));
    EXPECT_EQ(tels[2]->group, "item1");
    // The file spells the name X-ABLabel but the lookup passes X-ABLABEL, so finding the property
    // shows that names match regardless of case. It also shows that a property is found through
    // the item1 group it shares with the third TEL.
    const VCardProperty* label = card.inGroup(*tels[2], QStringLiteral("X-ABLABEL"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "_$!<Mobile>!$_");
    EXPECT_EQ(card.first(QStringLiteral("FN")), nullptr) << "a nested card's FN is not ours";
    EXPECT_EQ(textOf(r.cards[1], "FN"), "second");
}

TEST(VCardReader, DecodesPhotosInEveryFormAndDropsDamagedOnes) {
    // These ten bytes start like a JPEG. Only the exact bytes matter, because the decoded photo is
    // compared with them.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    // Ten bytes encode to 16 base64 characters ending in "==". That is why left(8) and mid(8)
    // below split the data at a four-character group boundary.
    const QByteArray b64 = jpeg.toBase64();
    struct Case {
        const char* what;
        QByteArray file;
        bool readable;
    };
    // The damaged case appends "*%$", which are not base64 characters. The truncated case is a
    // single character, not a whole group. In both cases the PHOTO property must still exist and
    // only be marked broken.
    const std::vector<Case> cases = {
        {"ENCODING=b", "BEGIN:VCARD\nPHOTO;ENCODING=b;TYPE=JPEG:" + b64 + "\nEND:VCARD\n", true},
        {"bare BASE64 on indented lines",
         "BEGIN:VCARD\r\nPHOTO;BASE64:\r\n  " + b64.left(8) + "\r\n  " + b64.mid(8) +
             "\r\nEND:VCARD\r\n",
         true},
        {"2.1 block ended by a blank line",
         "BEGIN:VCARD\nPHOTO;TYPE=JPEG;ENCODING=BASE64:\n" + b64.left(8) + "\n" + b64.mid(8) +
             "\n\nTEL:1\nEND:VCARD\n",
         true},
        {"data: URI", "BEGIN:VCARD\nPHOTO:data:image/jpeg;base64," + b64 + "\nEND:VCARD\n", true},
        {"damaged base64", "BEGIN:VCARD\nPHOTO;ENCODING=b:" + b64 + "*%$\nTEL:1\nEND:VCARD\n",
         false},
        {"truncated base64", "BEGIN:VCARD\nPHOTO;ENCODING=b:Q\nTEL:1\nEND:VCARD\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VCard card = readOne(c.file);
        const VCardProperty* photo = card.first(QStringLiteral("PHOTO"));
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->binaryBroken, !c.readable);
        if (c.readable) {
            EXPECT_EQ(photo->binary, jpeg);
        }
    }
    // The 2.1 block ends at the blank line: the properties after it are read.
    const VCard block = readOne(cases[2].file);
    // In cases[2], TEL follows the blank line that closes the base64 block. It must be read as its
    // own property and not swallowed into the photo data.
    EXPECT_EQ(textOf(block, "TEL"), "1");
}

TEST(VCardWriter, WritesVersion30WithFoldsEscapesAndTypes) {
    VCard card;
    // The second component holds a semicolon and the third is empty. The writer must escape the
    // first and keep a trailing separator for the second, as the expectation below shows.
    card.properties.push_back(VCardProperty::Structured(
        QStringLiteral("N"), {QStringLiteral("Петров"), QStringLiteral("Иван;Ив"), QString()}));
    // Sixty 'Ж' take 120 UTF-8 bytes, which is more than one 75-octet line, so the note must fold.
    // The comma, backslash and newline must also be escaped.
    const QString longText = QString(60, QChar(u'Ж')) + QStringLiteral(", a\\b\nc");
    card.properties.push_back(VCardProperty::Text(QStringLiteral("NOTE"), longText));
    card.properties.push_back(
        VCardProperty::Text(QStringLiteral("TEL"), QStringLiteral("+7(495)1"),
                            {QStringLiteral("HOME"), QStringLiteral("VOICE")}));
    // 300 bytes become 400 base64 characters, so the PHOTO line folds several times.
    QByteArray photo(300, '\xAB');
    photo[0] = '\xFF';
    card.properties.push_back(
        VCardProperty::Binary(QStringLiteral("PHOTO"), photo, QStringLiteral("JPEG")));
    const QByteArray out = WriteVCard(card);

    EXPECT_TRUE(out.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    EXPECT_TRUE(out.endsWith("END:VCARD\r\n"));
    EXPECT_TRUE(out.contains("TEL;TYPE=HOME,VOICE:+7(495)1\r\n"));
    EXPECT_TRUE(out.contains("PHOTO;ENCODING=b;TYPE=JPEG:"));
    EXPECT_TRUE(out.contains("N:Петров;Иван\\;Ив;\r\n"));
    // 3.0 output is UTF-8 throughout, so no property carries a CHARSET parameter.
    EXPECT_FALSE(out.contains("CHARSET"));
    // Splitting at LF leaves the CR on each line. The piece after the final LF is empty, which is
    // why empty lines are allowed below.
    for (const QByteArray& line : out.split('\n')) {
        EXPECT_LE(line.size(), 76) << line.constData(); // 75 octets and the CR
        // A byte whose top two bits are 10 is a UTF-8 continuation byte, so a line that starts
        // with one began in the middle of a character.
        EXPECT_FALSE(line.isEmpty() ? false : (static_cast<unsigned char>(line[0]) & 0xC0) == 0x80)
            << "a fold split a character";
        EXPECT_TRUE(line.isEmpty() || line.endsWith('\r'));
    }
    // Every line decodes as UTF-8 on its own: no fold falls inside a character.
    for (const QByteArray& line : out.split('\n'))
        EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line);

    // Reading the written output back must undo the folds, the escapes and the base64.
    const VCard back = readOne(out);
    EXPECT_EQ(textOf(back, "NOTE"), longText);
    // components() splits only at unescaped semicolons, so index 1 keeps its semicolon.
    EXPECT_EQ(back.first(QStringLiteral("N"))->components().value(1), "Иван;Ив");
    EXPECT_EQ(back.first(QStringLiteral("PHOTO"))->binary, photo);
}
