/*
 * Checks caller lookup and the phone-book search against a fresh database in a temporary
 * directory. SetUp opens the data module, parses a small country and city directory after
 * converting it to CP1251, and sets origin prefixes for country 7. lookUp splits a raw dialled
 * number, joins the parts into the full number, asks FindCaller for the best contact and turns the
 * result into display texts with CallerTextsFor. The search tests compare NoteBookQuery's Ids, in
 * order, with the query's literal SQL. They also check that results follow inserts, updates,
 * deletes, a rolled-back transaction and writes from a second connection.
 */
#include "contacts/codedirectory.h"
#include "contacts/contact.h"
#include "contacts/datamodule.h"
#include "contacts/findcaller.h"
#include "contacts/notebooksearch.h"
#include "contacts/splitnumber.h"
#include "contacts/sqlitedb.h"

#include "base/cp1251.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::contacts;
using telmira::test::TempDir;

namespace {

// Countries carry code, number length, long-distance and international prefixes, and each
// [CountryN] section lists cities of that code; the place tests expect Москва for 495 and Киев for
// 44.
const char* kVoc = "[CountryCodes]\r\n"
                   "1=Code=7; RusName=Россия; Length=10; LongDistance=8; International=810;\r\n"
                   "2=Code=380; RusName=Украина; Length=9; LongDistance=8; International=810;\r\n"
                   "[Country7]\r\n"
                   "1=Name=Москва;Code=495;\r\n"
                   "2=Name=Санкт-Петербург;Code=812;\r\n"
                   "[Country380]\r\n"
                   "1=Name=Киев;Code=44;\r\n";

class FindCallerTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a null db
    // or codes.
    void SetUp() override {
        DbError error;
        db = TDataModule1::Open(QString::fromStdString(dir.dir().string()), error);
        ASSERT_TRUE(db) << error.message.toStdString();
        // The directory is parsed from CP1251 bytes, so the UTF-8 literal is converted first;
        // passing it unconverted would garble the Cyrillic names.
        codes = TCodeDirectory::fromBytes(QByteArray::fromStdString(utf8ToCp1251(kVoc)));
        // These match country 7 in kVoc, so a number starting with 8 reads as a domestic
        // long-distance call and one starting with 810 as an international call.
        origin.longDistance = "8";
        origin.international = "810";
        origin.length = 10;
    }

    // Returns the new NoteBook Id; a failed insert is only an EXPECT, so the test goes on with Id
    // 0.
    qint64 add(const Contact& c) {
        qint64 id = 0;
        const DbError error = db->Insert(Table::NoteBook, c.ToRecord(), &id);
        EXPECT_FALSE(error) << error.message.toStdString();
        return id;
    }

    CallerTexts lookUp(const QString& raw) {
        // For "84951231234" the first test expects country 7, city 495 and local 1231234, so full
        // becomes "74951231234"; the parts are passed separately so the place can be named even
        // when no contact matches.
        const SplitResult parts = SplitNumber(raw, true, origin, *codes);
        const QString full = parts.country + parts.city + parts.local;
        return CallerTextsFor(FindCaller(*db, full), full, parts.country, parts.city, parts.local,
                              *codes, origin);
    }

    // Members are destroyed in reverse order, so db is closed before dir removes the directory
    // holding its file.
    TempDir dir;
    std::unique_ptr<TDataModule1> db;
    std::unique_ptr<TCodeDirectory> codes;
    OriginSettings origin;
};

// Petrov's work slot matches country, city and local part, while Sidorov matches only the local
// part, so Petrov must be chosen.
TEST_F(FindCallerTest, KnownCallerGivesTheContactsTexts) {
    Contact petrov;
    petrov.familyName = "Петров";
    petrov.name = "Иван";
    petrov.nick = "Ваня";
    petrov.memo = "Звонить после обеда";
    petrov.photo = QByteArray("GIF89a", 6);
    petrov.numbers[0] = {"7", "812", "5550000", "Домашний:"};
    petrov.numbers[2] = {"7", "495", "1231234", "Рабочий:"};
    const qint64 id = add(petrov);
    Contact other;
    other.familyName = "Сидоров";
    other.numbers[0] = {"", "", "1231234", ""}; // only the local part: a weaker match
    add(other);

    const CallerTexts t = lookUp("84951231234");
    EXPECT_EQ(t.contactId, id);
    EXPECT_EQ(t.name, "Петров Иван  (Ваня)");
    EXPECT_EQ(t.place, "Москва");
    // The label of the matched slot appears without its trailing colon, after the formatted
    // number.
    EXPECT_EQ(t.number, "+7(495) 123-12-34 — Рабочий");
    EXPECT_EQ(t.note, "Звонить после обеда");
    EXPECT_EQ(t.photo, petrov.photo);
}

TEST_F(FindCallerTest, UnknownDoubtfulAndEmptyNumbers) {
    Contact c;
    c.familyName = "Долгий";
    c.numbers[0] = {"7", "495", "1231234", ""};
    add(c);

    // No contact: the place comes from the split number; a foreign country is named.
    CallerTexts t = lookUp("84957654321");
    // With no contact, the Id is -1 and the number text stays empty while the place still comes
    // from the split.
    EXPECT_EQ(t.contactId, -1);
    EXPECT_EQ(t.name, "(Неизвестный номер)");
    EXPECT_EQ(t.place, "Москва");
    EXPECT_TRUE(t.number.isEmpty());
    // 810 is the international prefix, 380 the country, 44 the city and 1234567 the local part,
    // nine digits with the city as kVoc's Length=9 says.
    t = lookUp("810380441234567");
    EXPECT_EQ(t.place, "Украина, Киев");

    // 1234 ends the contact's number but is shorter than its local part: doubtful.
    EXPECT_FALSE(FindCaller(*db, "1234"));
    EXPECT_EQ(lookUp("1234").name, "(Неизвестный номер)");

    // An empty number matches nothing and gets its own text, distinct from an unknown one.
    EXPECT_FALSE(FindCaller(*db, ""));
    EXPECT_EQ(lookUp("").name, "(Номер не определен)");

    // A short stored number is doubtful for a longer caller.
    Contact shortOne;
    shortOne.familyName = "Короткий";
    shortOne.numbers[0] = {"", "", "55512", ""};
    add(shortOne);
    // The stored 55512 is only the tail of this eleven-digit caller, so it must not be reported;
    // the equally long caller below is.
    EXPECT_FALSE(FindCaller(*db, "74959955512"));
    EXPECT_TRUE(FindCaller(*db, "55512"));
}

TEST_F(FindCallerTest, SearchQueryOfTheTab) {
    Contact a;
    a.familyName = "Петров";
    a.name = "Иван";
    a.numbers[0] = {"7", "495", "1234567", ""};
    const qint64 petrov = add(a);
    Contact b;
    b.familyName = "Иванов";
    b.name = "Пётр";
    b.importToPhone = true;
    const qint64 ivanov = add(b);
    Contact c;
    c.nick = "Жучка";
    add(c);

    // Keys are collected in result order, so each comparison also checks the order.
    auto ids = [&](NoteBookSearchForm form, bool filter, const QString& pattern) {
        std::vector<qint64> out;
        const LiveResult r = db->NoteBookQuery(form, filter, pattern);
        EXPECT_FALSE(r.Error()) << r.Error().message.toStdString();
        for (int i = 0; i < r.RecordCount(); ++i)
            out.push_back(r.KeyAt(i));
        return out;
    };
    using F = NoteBookSearchForm;
    // Pattern words are upper case and joined by %, and only Петров Иван is expected, not Иванов
    // Пётр.
    EXPECT_EQ(ids(F::SeveralWords, false, "ИВАН%ПЕТР%"), (std::vector<qint64>{petrov}));
    // Petrov's city and local part joined give "4951234567", which contains "49512".
    EXPECT_EQ(ids(F::SingleWord, false, "%49512%"), (std::vector<qint64>{petrov}));
    EXPECT_EQ(ids(F::SingleWord, false, "%ОВ%").size(), 2u);
    // The filter keeps only contacts with importToPhone set, here Иванов alone.
    EXPECT_EQ(ids(F::SingleWord, true, "%"), (std::vector<qint64>{ivanov}));
    EXPECT_EQ(ids(F::SingleWord, false, "%").size(), 3u);
    EXPECT_EQ(ids(F::SingleWord, false, "УЧК%").size(), 1u); // nicknames match inside
}

// The search in memory must return exactly what the query's own conditions return.
TEST_F(FindCallerTest, SearchInMemoryAgreesWithTheLiteralQuery) {
    // Six families, one of them null, times five names give 30 combinations; i counts every
    // combination, skipped ones too, so slot, country and number stay tied to the loop position.
    const char* families[] = {"Петров", "Иванова", "Ёлкин", "Straße", "O'Neil", nullptr};
    const char* names[] = {"Иван", "Пётр", nullptr, "Anna", "\"Кавычки\""};
    const char* nicks[] = {nullptr, "Ваня_1", "%проц", "ов", "Бобр"};
    int i = 0;
    for (const char* f : families) {
        for (const char* n : names) {
            Contact c;
            c.familyName = f ? QString::fromUtf8(f) : QString();
            c.name = n ? QString::fromUtf8(n) : QString();
            // nicks[0] is null, which gives an empty nick.
            c.nick = QString::fromUtf8(nicks[i % 5]);
            c.surName = i % 3 ? QStringLiteral("Сергеевич") : QString();
            // Locals run from 1234000 to 1234029 and only odd i get country 7; "%49512340%"
            // therefore matches i from 0 to 9, whose digits read "4951234000" to "4951234009".
            c.numbers[size_t(i % 5)] = {i % 2 ? "7" : "", "495", QString::number(1234000 + i), ""};
            c.importToPhone = i % 2;
            if (c.HasName())
                add(c);
            ++i;
        }
    }
    // A row changed and one deleted after insertion: the index follows them.
    ASSERT_FALSE(db->Update(Table::NoteBook, 1, {{"FamilyName", "Переименован"}}));
    ASSERT_FALSE(db->Delete(Table::NoteBook, 2));

    // Runs the query's own SQL text with the same parameters; its Ids are the reference the search
    // must equal.
    auto literal = [&](NoteBookSearchForm form, bool filter, const QString& pattern) {
        std::vector<qint64> ids;
        const DbError e = db->Connection().query(
            NoteBookQuerySql(form, "Id", QueryText::Literal),
            {{"FilterType", filter ? 1 : 0}, {"Search", pattern}}, [&](const QVariantList& row) {
                ids.push_back(row.value(0).toLongLong());
                return true;
            });
        EXPECT_FALSE(e) << e.message.toStdString();
        return ids;
    };
    // The patterns mix wildcards, quotes, Ё and Е, Latin text and digits, and the stored names
    // hold _ and % themselves, so both sides must treat them the same.
    const char* patterns[] = {"ПЕТР%", "%ОВ%", "ИВАН%ПЕТР%", "%49512340%", "ВАНЯ_1%", "%ПРОЦ%",
                              "STRASSE%", "O'NEIL%", "\"КАВ%", "ПЕРЕИМ%", "%ЁЛК%", "ЕЛК%", "%",
                              "123%", "%ИВАН%СЕРГ%", "СЕРГЕЕВИЧ%", "ВАНЯ%", "%000%",
                              // one and two characters, as the first keystrokes give them
                              "П%", "ИВ%", "%4%", "%49%", "_%", "Ё%", "%Ё%", "%_", "\"%", "O%"};
    for (const char* p : patterns) {
        for (auto form : {NoteBookSearchForm::SingleWord, NoteBookSearchForm::SeveralWords}) {
            for (bool filter : {false, true}) {
                SCOPED_TRACE(std::string(p) + (filter ? " marked" : ""));
                const LiveResult r = db->NoteBookQuery(form, filter, QString::fromUtf8(p));
                const std::vector<qint64> expected = literal(form, filter, QString::fromUtf8(p));
                EXPECT_EQ(r.Keys(), expected);
            }
        }
    }
}

// The search keeps its index in memory: what this connection changes, what a rolled-back
// transaction left behind and what another connection writes all show in the next search.
TEST_F(FindCallerTest, SearchInMemoryFollowsEveryChange) {
    // Counts only; the SingleWord form and no filter are fixed.
    auto count = [&](const char* pattern) {
        return db->NoteBookQuery(NoteBookSearchForm::SingleWord, false, QString::fromUtf8(pattern))
            .RecordCount();
    };
    Contact c;
    c.familyName = "Петров";
    const qint64 id = add(c);
    EXPECT_EQ(count("П%"), 1);
    ASSERT_FALSE(db->Update(Table::NoteBook, id, {{"FamilyName", "Сидоров"}}));
    EXPECT_EQ(count("П%"), 0);
    EXPECT_EQ(count("С%"), 1);
    // Returning a non-empty DbError from the body makes the transaction end with that error, and
    // the later count shows Пушкин was rolled back.
    const DbError rolledBack = db->RunInTransaction([&]() -> DbError {
        if (DbError e = db->Insert(Table::NoteBook, {{"FamilyName", "Пушкин"}}))
            return e;
        EXPECT_EQ(count("П%"), 1); // the transaction sees its own row
        return DbError{DbError::Invalid, QStringLiteral("отмена"), 0};
    });
    ASSERT_TRUE(rolledBack);
    EXPECT_EQ(count("П%"), 0);
    {
        DbError error;
        auto other = TDataModule1::Open(QString::fromStdString(dir.dir().string()), error);
        ASSERT_TRUE(other);
        ASSERT_FALSE(other->Insert(Table::NoteBook, {{"Name", "Павел"}}));
    }
    EXPECT_EQ(count("П%"), 1);
    ASSERT_FALSE(db->Delete(Table::NoteBook, id));
    // After the delete no family starts with С.
    EXPECT_EQ(count("С%"), 0);
}

} // namespace
