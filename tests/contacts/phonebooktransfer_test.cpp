// Phone-book transfer to and from the phone: the records the export queues, its replies and
// counts, the import's records, its end and duplicates, and a whole round trip through the
// simulated phone's phone book.
#include "contacts/phonebooktransfer.h"

#include "base/displaycodec.h"
#include "contacts/datamodule.h"
#include "link/linkshared.h"
#include "link/numbercodes.h"
#include "link/protocol.h"
#include "tools/phonesim/phonebookcheck.h"
#include "tools/phonesim/phonecore.h"

#include "tests/common/phonebookfixture.h"
#include "tests/common/qtprint.h"
#include "tests/common/testpaths.h"
#include "tests/link/simitems.h"

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::contacts;
using telmira::test::TempDir;

namespace {

using test::MoscowOrigin;
using test::ShownOnDisplay;

// Turns display codes back into text through the display codec, viewing the QByteArray's chars as
// unsigned bytes.
QString name(const QByteArray& codes) {
    return QString::fromStdString(display::decodeDisplayText(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(codes.constData()), std::size_t(codes.size()))));
}

// A queued phone-book record (command 32, $A3) read back: name and number.
struct Sent {
    QString name;
    QString number;
    // The marker and the second marker, taken from parameter bytes 1 and 2.
    int marker;
    int second;
};
// Reads every queued write command without removing it and splits its parameters. Byte 3 is the
// name's code count n, the n name codes follow from byte 4, and then come the counted digits of
// the number. Other queued commands, such as the erase, are skipped.
std::vector<Sent> sentRecords(const link::LinkShared& link) {
    std::vector<Sent> out;
    for (const QString& text : link.Records()) {
        const auto r = link::parseCommandRecord(text);
        if (!r || r->command != link::kWriteBlock)
            continue;
        const QByteArray& p = r->parameters;
        const int n = static_cast<std::uint8_t>(p[3]);
        out.push_back({name(p.mid(4, n)), link::decodeCountedDigits(p.mid(4 + n)),
                       static_cast<std::uint8_t>(p[1]), static_cast<std::uint8_t>(p[2])});
    }
    return out;
}

// Builds the buffer the link posts for a reply: the given items, status and command, under the
// phone-book tool's name. Tests can then feed CommandReply directly.
QByteArray reply(const link::ItemList& items, int status, int command) {
    return link::replyBuffer(items, std::uint8_t(status), std::uint8_t(command),
                             link::kNamePhoneBookTool);
}

// Builds a phone-book item as the phone sends it: the marker, a zero byte, the display-coded name,
// the counted digits of the number and, when spare is set, one more zero byte. The import tests
// below read that extra byte as meaning more records follow.
link::Item record(const QString& text, const QString& number, int marker = 0, bool spare = false) {
    const std::vector<std::uint8_t> codes = display::encodeDisplayText(text.toStdString());
    QByteArray data;
    data += char(marker);
    data += char(0);
    data += QByteArray(reinterpret_cast<const char*>(codes.data()), qsizetype(codes.size()));
    data += link::encodeCountedDigits(number);
    if (spare)
        data += '\0';
    return link::Item{link::kItemPhoneBook, data};
}

// No link thread runs here. A bare LinkShared, marked connected with model 2 and feature level 2,
// stands for the link; tests read its queue and hand replies to CommandReply themselves. Each test
// gets fresh tables.
class Transfer : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = test::OpenTables(QString::fromStdString(dir_.dir().string()));
        ASSERT_TRUE(data_);
        link_.connected = true;
        link_.modelCode = 2;
        link_.featureLevel = 2;
    }
    // Inserts a NoteBook row and returns its new Id; Insert returns a value that tests false on
    // success.
    qint64 add(const Record& values) {
        qint64 id = 0;
        EXPECT_FALSE(data_->Insert(Table::NoteBook, values, &id));
        return id;
    }
    // Acknowledges queued records one by one as the phone would.
    void acceptAll(PhoneBookExport& e) {
        // Sends at most 100 replies and ends early when the export is done or nothing is queued.
        // The first record is removed before its acknowledgement goes back, as the link would do.
        for (int guard = 0; guard < 100 && !e.View().done; ++guard) {
            const QStringList records = link_.Records();
            if (records.isEmpty())
                break;
            const auto r = link::parseCommandRecord(records.first());
            link_.RemoveRecord(0, records.first());
            e.CommandReply(reply({}, 0, r->command));
        }
    }

    TempDir dir_;
    std::unique_ptr<TDataModule1> data_;
    link::LinkShared link_;
    // The small code directory that the imports use to split numbers into country, city and local
    // part.
    std::unique_ptr<TCodeDirectory> directory_ = test::SmallCodeDirectory();
};

} // namespace

// Every rule of the number the export sends, from Moscow (7, 495; long distance 8,
// international 810).
TEST(PhoneBookTransferText, NumberFormCarriesThePrefixesItNeeds) {
    struct Case {
        const char* what;
        const char* country;
        const char* city;
        const char* local;
        const char* expected;
    };
    // Worked cases from Moscow: city 812 goes with the long-distance prefix, so 8 + 812 + 1234567
    // = 88121234567. Berlin goes with the international prefix, so 810 + 49 + 30 + 555 =
    // 8104930555. The origin city keeps only its local part.
    const std::vector<Case> cases = {
        {"origin city: the local part alone", "7", "495", "1234567", "1234567"},
        {"no country, no city: the local part alone", "", "", "1234567", "1234567"},
        {"another city of the origin country", "7", "812", "1234567", "88121234567"},
        {"origin country, blank city (a mobile)", "7", "", "9161234567", "89161234567"},
        {"origin country, blank city, padded", " 7 ", " ", "9161234567", "89161234567"},
        {"a city without its country is one of the origin country", "", "812", "1234567",
         "88121234567"},
        {"the origin city without its country", "", "495", "1234567", "1234567"},
        {"abroad: international prefix, country, city", "49", "30", "555", "8104930555"},
        {"abroad without a city", "49", "", "555", "81049555"},
        {"blanks around the parts are dropped", " 7 ", " 812 ", " 1234567 ", "88121234567"},
        {"nothing stored", "", "", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneDialText(c.country, c.city, c.local, MoscowOrigin()), c.expected) << c.what;
}

TEST(PhoneBookTransferText, TellsBuffersWithAndWithoutTrailingBytes) {
    // A bare acknowledgement has no items but does carry the trailer.
    const PhoneBookReply ack = ParsePhoneBookReply(reply({}, 0, 1));
    EXPECT_TRUE(ack.hasTrailer);
    EXPECT_EQ(ack.command, 1);
    EXPECT_EQ(ack.itemCount, 0);

    // Item 30, holding 2, announces the count. The two records follow, the second with a spare
    // byte and marker 1.
    const QByteArray items = link::itemsToBuffer(
        {link::Item{30, QByteArray(1, 2)}, record("Иван", "123"), record("Петр", "4567", 1, true)});
    // The same items parse alike with or without the three trailing bytes; only hasTrailer tells
    // them apart.
    const PhoneBookReply withTrailer = ParsePhoneBookReply(items + QByteArray("\x00\x0A\x01", 3));
    const PhoneBookReply forwarded = ParsePhoneBookReply(items);
    for (const PhoneBookReply& r : {withTrailer, forwarded}) {
        EXPECT_EQ(r.announced, 2);
        ASSERT_EQ(r.records.size(), 2u);
        EXPECT_EQ(r.records[0].number, "123");
        EXPECT_FALSE(r.records[0].spareBytes);
        EXPECT_TRUE(r.records[1].spareBytes);
        EXPECT_EQ(r.records[1].marker, 1);
    }
    EXPECT_TRUE(withTrailer.hasTrailer);
    EXPECT_FALSE(forwarded.hasTrailer);
}

TEST_F(Transfer, ExportWithNothingToSendErasesAndSaysSo) {
    PhoneBookExport e(*data_, link_, MoscowOrigin());
    QString error;
    // No contacts were added, yet the export still starts by queueing the erase.
    ASSERT_TRUE(e.Start(true, false, &error));
    ASSERT_EQ(link_.Count(), 1);
    EXPECT_EQ(link::parseCommandRecord(link_.Records().first())->command, 1);
    EXPECT_EQ(e.View().label, "Очистка записной книжки телефона...");
    link_.ClearQueue();
    // The queue is cleared before each reply, so whatever is queued afterwards is what that reply
    // caused.
    e.CommandReply(reply({}, 0, 1)); // the erase acknowledged
    // The acknowledged erase sets the shared erasing flag; playLink below relies on this flag to
    // post an empty idle poll as the erase's reply.
    EXPECT_TRUE(link_.phoneBookErasing.load());
    e.CommandReply(reply({}, 0x80, 61)); // busy erasing
    // A busy reply moves the progress on by one.
    EXPECT_EQ(e.View().position, 1);
    e.CommandReply(reply({}, 0, 1)); // an idle poll after the erase, rewritten by the link
    // The idle poll posted as command 1 ends the erase and clears the flag. With nothing to send,
    // the export is then done, with progress full and OK enabled.
    EXPECT_FALSE(link_.phoneBookErasing.load());
    EXPECT_EQ(e.View().label, "Записная книжка стерта, контактов передано всего: 0");
    EXPECT_TRUE(e.View().okEnabled);
    EXPECT_EQ(e.View().position, e.View().maximum);

    // When the link is marked down, Start fails with an error message and queues nothing to act
    // on.
    link_.connected = false;
    PhoneBookExport down(*data_, link_, MoscowOrigin());
    EXPECT_FALSE(down.Start(false, false, &error));
    EXPECT_EQ(error, "Отсуствует связь с телефоном");
}

TEST_F(Transfer, SplitExportNamesRecordsAndSkipsDashLabels) {
    // Ivan has three numbers, one of them hidden by a label that starts with a dash; Petr has one.
    add({{"Name", "Иван"},
         {"Phone1", "1111111"},
         {"Phone2", "2222222"},
         {"Phone2City", "812"},
         {"Phone3", "3333333"},
         {"Phone3Label", "-скрытый"},
         {"PrimaryMarker", 17},
         {"SecondMarker", 4}});
    add({{"Name", "Петр"}, {"Phone4", "4444444"}});
    PhoneBookExport e(*data_, link_, MoscowOrigin());
    // With the second argument true, each number goes as its own record. The name gets a suffix
    // -1, -2 when the contact has more than one number.
    ASSERT_TRUE(e.Start(false, true, nullptr));
    link_.ClearQueue();
    // Once the erase is acknowledged, the records follow.
    e.CommandReply(reply({}, 0, 1));
    std::vector<Sent> all;
    // Each acknowledged write (command 32) must queue exactly one next record; the guard stops a
    // loop that never ends.
    for (int guard = 0; guard < 20 && !e.View().done; ++guard) {
        const std::vector<Sent> now = sentRecords(link_);
        ASSERT_EQ(now.size(), 1u);
        all.push_back(now.front());
        link_.ClearQueue();
        e.CommandReply(reply({}, 0, 32));
    }
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, ShownOnDisplay("Иван-1"));
    EXPECT_EQ(all[0].number, "1111111");
    EXPECT_EQ(all[0].marker, 17);
    EXPECT_EQ(all[0].second, 4);
    EXPECT_EQ(all[1].name, ShownOnDisplay("Иван-2"));
    // Phone2 has city 812 and no country, so it goes as a number of the origin country in another
    // city.
    EXPECT_EQ(all[1].number, "88122222222");
    EXPECT_EQ(all[2].name, ShownOnDisplay("Петр")) << "one number keeps the plain name";
    EXPECT_TRUE(e.View().done);
    EXPECT_EQ(e.View().maximum, 3) << "the dash label is not counted";
    EXPECT_EQ(e.View().label, "Контактов передано всего: 2, номеров: 3");
}

TEST_F(Transfer, SingleExportSendsTheMainNumberOnlyToModelOne) {
    add({{"Nick", "Очень длинное имя"},
         {"Phone1", "1111111"},
         {"Phone2", "2222222"},
         {"MainPhone", "Phone2"}});
    // The same contact is exported under model 1 and then model 2, each with a fresh queue.
    for (int model : {1, 2}) {
        SCOPED_TRACE(model);
        link_.modelCode = model;
        link_.ClearQueue();
        PhoneBookExport e(*data_, link_, MoscowOrigin());
        ASSERT_TRUE(e.Start(false, false, nullptr));
        link_.ClearQueue();
        e.CommandReply(reply({}, 0, 1));
        const std::vector<Sent> sent = sentRecords(link_);
        ASSERT_EQ(sent.size(), 1u);
        // Model 1 gets the number MainPhone names, Phone2, while model 2 gets the first number.
        // Only model 1 gets a shortened name.
        EXPECT_EQ(sent[0].number, model == 1 ? "2222222" : "1111111");
        if (model == 1) {
            EXPECT_LT(sent[0].name.size(), QString("Очень длинное имя").size());
        } else {
            EXPECT_EQ(sent[0].name.size(), QString("Очень длинное имя").size());
        }
        link_.ClearQueue();
        e.CommandReply(reply({}, 0, 32));
        EXPECT_TRUE(e.View().done);
        EXPECT_EQ(e.View().label, "Контактов передано всего: 1");
    }
}

TEST_F(Transfer, ExportStopsOnFullPhoneErrorsAndCancel) {
    // There are three contacts, so a reply can stop the export after the first record has been
    // acknowledged.
    for (int i = 0; i < 3; ++i)
        add({{"Name", QStringLiteral("К%1").arg(i)}, {"Phone1", "1234567"}});
    struct Case {
        const char* what;
        QByteArray second; // the reply to the second record
        const char* label;
    };
    // Each case is the reply to the second record: item 31, status 0xC0 and status 0x40. Each
    // stops the export with its own message, and the first two count the 1 contact already
    // acknowledged.
    const std::vector<Case> cases = {
        {"phone book full", reply({link::Item{31, {}}}, 0, 32),
         "Записная книжка телефона заполнена. Передано 1 контактов"},
        {"link gave up", reply({}, 0xC0, 32),
         "Превышено время ожидания ответа телефона. Передано 1 контактов"},
        {"error", reply({}, 0x40, 32), "Сбой экспорта записной книжки в телефон"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link_.ClearQueue();
        PhoneBookExport e(*data_, link_, MoscowOrigin());
        ASSERT_TRUE(e.Start(false, false, nullptr));
        link_.ClearQueue();
        e.CommandReply(reply({}, 0, 1));
        link_.ClearQueue();
        e.CommandReply(reply({}, 0, 32));
        // Reply order: the erase is acknowledged, then the first record, then the case's reply
        // arrives for the second record.
        e.CommandReply(c.second);
        EXPECT_EQ(e.View().label, c.label);
        EXPECT_TRUE(e.View().okEnabled);
        // Whatever stopped the export, it leaves the erasing flag cleared.
        EXPECT_FALSE(link_.phoneBookErasing.load());
    }

    // Cancelled with a record waiting: the queue is emptied and the user is told the phone's
    // phone book was erased and holds only what arrived.
    link_.ClearQueue();
    PhoneBookExport e(*data_, link_, MoscowOrigin());
    ASSERT_TRUE(e.Start(false, false, nullptr));
    link_.ClearQueue();
    e.CommandReply(reply({}, 0, 1));
    // Cancel asks the link to empty its queue through clearRequest rather than emptying the queue
    // itself.
    const QString message = e.Cancel();
    EXPECT_TRUE(link_.clearRequest.load());
    EXPECT_TRUE(message.contains("стерта")) << message.toStdString();
    EXPECT_TRUE(message.contains("0 контактов")) << message.toStdString();
    EXPECT_FALSE(link_.phoneBookErasing.load());

    // Cancelled before the phone acknowledged the erase: the queued erase is dropped and the
    // user is told the phone book may be empty.
    link_.clearRequest = false;
    link_.ClearQueue();
    PhoneBookExport early(*data_, link_, MoscowOrigin());
    ASSERT_TRUE(early.Start(false, false, nullptr));
    // No reply has come yet, so the erase is still queued.
    const QString earlyMessage = early.Cancel();
    EXPECT_TRUE(link_.clearRequest.load());
    EXPECT_TRUE(earlyMessage.contains("команду стирания")) << earlyMessage.toStdString();
}

TEST_F(Transfer, ImportEndsOnTheExactLastRecordNotOnTheAnnouncedCount) {
    // Each case: the feature level and the buffers the phone sends; whether the import has
    // ended after them and whether a next-part command was queued.
    struct Case {
        const char* what;
        int featureLevel;
        std::vector<QByteArray> buffers;
        bool ended;
        int received;
    };
    // Item 30 announces the count. A spare byte on the last item says more follows, while an exact
    // last record ends the import. Traced: with 3 announced, A with a spare byte and then B exact
    // end the import at 2 received.
    const std::vector<Case> cases = {
        {"the count reached by a record with a spare byte does not end it",
         2,
         {reply({link::Item{30, QByteArray(1, 2)}, record("А", "1", 0, true)}, 0, 10),
          reply({record("Б", "2", 0, true)}, 0, 10)},
         false,
         2},
        {"an exact last record ends it before the count is reached",
         2,
         {reply({link::Item{30, QByteArray(1, 3)}, record("А", "1", 0, true)}, 0, 10),
          reply({record("Б", "2")}, 0, 10)},
         true,
         2},
        {"a record with a spare byte that is not the last item does not end it",
         2,
         {reply({record("А", "1"), record("Б", "2", 0, true)}, 0, 10)},
         false,
         2},
        {"no count: a record with a spare byte says more is coming",
         2,
         {reply({record("А", "1", 0, true)}, 0, 10)},
         false,
         1},
        {"no count: the exact last record ends it",
         2,
         {reply({record("А", "1", 0, true)}, 0, 10), reply({record("Б", "22")}, 0, 10)},
         true,
         2},
        {"feature level 0 asks for the next part until an empty reply",
         0,
         {reply({record("А", "1")}, 0, 10), reply({}, 0, 10)},
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets fresh tables, so received counts and stored rows do not carry over
        // between cases.
        TempDir dir;
        auto data = test::OpenTables(QString::fromStdString(dir.dir().string()));
        ASSERT_TRUE(data);
        link_.ClearQueue();
        link_.featureLevel = c.featureLevel;
        PhoneBookImport im(*data, link_, MoscowOrigin(), *directory_);
        ASSERT_TRUE(im.Start(nullptr));
        // Start queues the read command. Its single parameter byte is 2 for a nonzero feature
        // level and 0 for level 0.
        EXPECT_EQ(link::parseCommandRecord(link_.Records().first())->parameters,
                  QByteArray(1, c.featureLevel ? 2 : 0));
        link_.ClearQueue();
        for (const QByteArray& b : c.buffers)
            im.CommandReply(b);
        EXPECT_EQ(im.View().done, c.ended);
        EXPECT_EQ(im.Received(), c.received);
        if (c.featureLevel == 0) {
            EXPECT_EQ(link_.Count(), 1) << "the next part was asked for once";
        }
        if (!c.ended) {
            // Only the time-out guard ends it then, and it says so.
            im.Quiet();
            EXPECT_TRUE(im.View().done);
            EXPECT_EQ(im.View().label,
                      QStringLiteral("Телефон перестал отвечать, не сообщив о конце записной "
                                     "книжки. Принято %1 контактов")
                          .arg(c.received));
        }
    }
}

TEST_F(Transfer, ImportStoresEveryRecordTheWayThePhoneSentIt) {
    // A contact is already stored with the same number as the first record the phone sends.
    add({{"Name", "Иван"}, {"Phone1", "1234567"}, {"Phone1Country", "7"}, {"Phone1City", "495"}});
    PhoneBookImport im(*data_, link_, MoscowOrigin(), *directory_);
    int changed = 0;
    im.contactsChanged = [&] { ++changed; };
    ASSERT_TRUE(im.Start(nullptr));
    // Five records arrive in one buffer. The last carries a spare byte, so the import stays open
    // afterwards.
    im.CommandReply(reply({record("Иван", "1234567"), record("", "88121112233", 0x31),
                           record("Иван-2", "1234567"), record("Сосед", "4951234567"),
                           record("Мобильный", "89161234567", 0, true)},
                          0, 10));
    // contactsChanged fires once for the buffer, not once per record.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(im.Stored(), 5) << "a record matching a stored contact is stored too";
    EXPECT_EQ(im.View().label, "Контактов принято всего: 5");
    const LiveResult rows = data_->Rows(Table::NoteBook);
    ASSERT_EQ(rows.RecordCount(), 6);
    // Each number split as SplitNumber splits it: a short number keeps no country or city.
    struct Stored {
        const char* name;
        const char* country;
        const char* city;
        const char* local;
    };
    // Worked splits: 88121112233 drops the long-distance 8 and becomes 7, 812, 1112233. The ten
    // digits of 4951234567 become 7, 495, 1234567, and 89161234567 becomes 7, 916, 1234567. The
    // seven-digit 1234567 stays a bare local part.
    const std::vector<Stored> expected = {{"Иван", "", "", "1234567"},
                                          {"Абонент1112233", "7", "812", "1112233"},
                                          {"Иван-2", "", "", "1234567"},
                                          {"Сосед", "7", "495", "1234567"},
                                          {"Мобильный", "7", "916", "1234567"}};
    for (int i = 0; i < 5; ++i) {
        // Row 0 is the contact added above; the imported records follow from row 1 in the order
        // they were sent.
        const Record got = rows.RecordAt(i + 1);
        SCOPED_TRACE(i);
        const QString name = QString::fromUtf8(expected[i].name);
        // A record without a name is named after its number, not through the display.
        EXPECT_EQ(got.value("Name").toString(), i == 1 ? name : ShownOnDisplay(name));
        EXPECT_EQ(got.value("Nick").toString(), got.value("Name").toString());
        EXPECT_EQ(got.value("Phone1Country").toString(), expected[i].country);
        EXPECT_EQ(got.value("Phone1City").toString(), expected[i].city);
        EXPECT_EQ(got.value("Phone1").toString(), expected[i].local);
        EXPECT_EQ(got.value("Phone1Label").toString(), "Телефон:");
        EXPECT_TRUE(got.value("ImportToPhone").toBool());
    }
    // The marker the phone sent with the second record, 0x31, is stored as its primary marker.
    EXPECT_EQ(rows.RecordAt(2).value("PrimaryMarker").toInt(), 0x31);
    EXPECT_FALSE(im.View().done);

    // Losing the link mid-import ends the import with a message and keeps the rows already stored.
    im.LinkLost();
    EXPECT_TRUE(im.View().done);
    EXPECT_TRUE(im.View().label.contains("Связь с телефоном потеряна"));
    EXPECT_EQ(data_->Rows(Table::NoteBook).RecordCount(), 6) << "what arrived is kept";
}

namespace {

// Plays the link between the transfer and the simulated phone: the first queued record goes to
// the phone; its reply comes back as the link posts it (a "wait" keeps the record queued; an
// idle poll with phone-book items belongs to the last command; an idle poll answered while the
// erase runs comes back as command 1).
template <class T> void playLink(T& transfer, link::LinkShared& link, phonesim::PhoneCore& phone) {
    // now is the simulated phone's clock, advanced by 10 each step. lastCommand remembers the last
    // command the phone accepted, so that items arriving on an idle poll can be posted as its
    // reply.
    qint64 now = 0;
    int lastCommand = 0;
    // The 5000-step cap bounds a transfer that never ends.
    for (int step = 0; step < 5000 && !transfer.View().done; ++step) {
        now += 10;
        // A clear request from the transfer is consumed by the exchange and empties the queue, as
        // the link would.
        if (link.clearRequest.exchange(false))
            link.ClearQueue();
        const QStringList records = link.Records();
        if (records.isEmpty()) {
            const phonesim::Reply r = phone.handle(link::kIdlePoll, {}, now);
            link::ItemList kept;
            // Event items, from kFirstEventItem up, are dropped, so only phone-book items reach
            // the transfer.
            for (const link::Item& item : linkItems(r.items))
                if (item.code < link::kFirstEventItem)
                    kept.append(item);
            // Checks run in order. A wait status is posted as an idle-poll reply; items go out as
            // the reply to lastCommand; and an empty poll during the erase becomes the erase's
            // reply, which ends the erase. A plain empty poll posts nothing.
            if (r.status == link::kStatusWait)
                transfer.CommandReply(reply({}, r.status, link::kIdlePoll));
            else if (!kept.isEmpty())
                transfer.CommandReply(reply(kept, r.status, lastCommand));
            else if (link.phoneBookErasing.load())
                transfer.CommandReply(reply({}, 0, link::kErasePhoneBook));
            continue;
        }
        const auto record = link::parseCommandRecord(records.first());
        const phonesim::Reply r =
            phone.handle(std::uint8_t(record->command), record->parameters, now);
        // A waiting phone leaves the record queued, so the next step sends it again. Otherwise the
        // record leaves the queue and becomes lastCommand.
        if (r.status != link::kStatusWait) {
            link.RemoveRecord(0, records.first());
            lastCommand = record->command;
        }
        // The reply reaches the transfer in every case, a wait included.
        transfer.CommandReply(reply(linkItems(r.items), r.status, record->command));
    }
}

} // namespace

TEST_F(Transfer, FiftyContactsGoToTheSimulatedPhoneAndComeBack) {
    // Fifty contacts: local part 1000000 + 7i, city 495 for odd i and 812 for even i, primary
    // marker i mod 10 + 16, second marker i.
    for (int i = 0; i < 50; ++i)
        add({{"FamilyName", QStringLiteral("Фамилия%1").arg(i)},
             {"Name", QStringLiteral("Имя%1").arg(i)},
             {"Phone1", QStringLiteral("%1").arg(1000000 + i * 7)},
             {"Phone1Country", "7"},
             {"Phone1City", i % 2 ? "495" : "812"},
             {"PrimaryMarker", i % 10 + 16},
             {"SecondMarker", i},
             {"ImportToPhone", true}});
    // A mobile number of the home country: no city code of its own in the contact.
    add({{"Name", "Мобильный"},
         {"Phone1", "9161234567"},
         {"Phone1Country", "7"},
         {"ImportToPhone", true}});
    phonesim::PhoneOptions options;
    // A capacity of 100 leaves room for all 51 records.
    options.phoneBookCapacity = 100;
    phonesim::PhoneCore phone(options);

    PhoneBookExport e(*data_, link_, MoscowOrigin());
    ASSERT_TRUE(e.Start(true, false, nullptr));
    playLink(e, link_, phone);
    ASSERT_TRUE(e.View().done);
    EXPECT_EQ(e.View().label, "Контактов передано всего: 51");
    ASSERT_EQ(phone.phoneBook().size(), 51);
    QStringList stored;
    for (const phonesim::PhoneBookRecord& r : phone.phoneBook())
        stored << r.number;
    EXPECT_TRUE(stored.contains("89161234567")) << "the mobile goes with the long-distance prefix";
    // i = 0 is in city 812, so it gets the long-distance prefix: 8 + 812 + 1000000. i = 1 is
    // 1000007 in city 495, the origin city, so only its local part goes.
    EXPECT_TRUE(stored.contains("88121000000"));
    EXPECT_TRUE(stored.contains("1000007"));

    TempDir other;
    auto fresh = test::OpenTables(QString::fromStdString(other.dir().string()));
    ASSERT_TRUE(fresh);
    // The import goes into a second, empty set of tables, so every row must come from the phone.
    PhoneBookImport im(*fresh, link_, MoscowOrigin(), *directory_);
    ASSERT_TRUE(im.Start(nullptr));
    playLink(im, link_, phone);
    ASSERT_TRUE(im.View().done);
    EXPECT_EQ(im.Stored(), 51);
    const LiveResult rows = fresh->Rows(Table::NoteBook);
    ASSERT_EQ(rows.RecordCount(), 51);
    for (int row = 0; row < rows.RecordCount(); ++row) {
        const Record r = rows.RecordAt(row);
        if (r.value("Phone1City").toString() == "916") {
            EXPECT_EQ(r.value("Phone1Country").toString(), "7");
            EXPECT_EQ(r.value("Phone1").toString(), "1234567");
            EXPECT_EQ(r.value("Name").toString(), ShownOnDisplay("Мобильный"));
            continue;
        }
        // i is recovered from the local part: 1000007 gives (1000007 − 1000000) / 7 = 1.
        const int i = (r.value("Phone1").toInt() - 1000000) / 7;
        SCOPED_TRACE(i);
        EXPECT_EQ(r.value("Name").toString(), ShownOnDisplay(QStringLiteral("Имя%1").arg(i)));
        EXPECT_EQ(r.value("Phone1").toString(), QString::number(1000000 + i * 7));
        // The phone holds a number of the home city as its local part, and a local part alone
        // names no country or city.
        EXPECT_EQ(r.value("Phone1Country").toString(), i % 2 ? "" : "7");
        EXPECT_EQ(r.value("Phone1City").toString(), i % 2 ? "" : "812");
        EXPECT_EQ(r.value("PrimaryMarker").toInt(), i % 10 + 16);
        EXPECT_EQ(r.value("SecondMarker").toInt(), i);
    }

    // Read again into the same phone book, asked to leave out what it holds: every record is
    // already there, and the count says so.
    PhoneBookImport again(*fresh, link_, MoscowOrigin(), *directory_);
    // The second argument asks the import to leave out records the tables already hold; all 51 are
    // left out and counted as duplicates.
    ASSERT_TRUE(again.Start(nullptr, true));
    playLink(again, link_, phone);
    EXPECT_EQ(again.Duplicates(), 51);
    EXPECT_EQ(again.View().label,
              "Контактов принято всего: 51 (уже были в записной книжке и пропущены: 51)");
    EXPECT_EQ(fresh->Rows(Table::NoteBook).RecordCount(), 51);
}

TEST(SimulatedPhoneBook, RejectsRecordsThePhoneCouldNotStore) {
    // Builds write parameters from a fixed three-byte head, the name's length, the name codes and
    // the number bytes as given, so each case can shape any one part.
    auto recordBytes = [](QByteArray name, QByteArray number) {
        QByteArray p("\xA3\x01\x02", 3);
        p += char(name.size());
        p += name;
        p += number;
        return p;
    };
    const QByteArray ok = recordBytes("\x3F\x06", QByteArray("\x03\x21\x03", 3));
    struct Case {
        const char* what;
        QByteArray parameters;
        int model;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"a plain record", ok, 2, true},
        {"nine codes on model 1", recordBytes(QByteArray(9, 0x3F), "\x01\x05"), 1, true},
        {"ten codes on model 1", recordBytes(QByteArray(10, 0x3F), "\x01\x05"), 1, false},
        {"no number", recordBytes("\x3F", QByteArray(1, 0)), 2, false},
        {"a digit the phone cannot dial", recordBytes("\x3F", "\x02\xB1"), 2, false},
        {"a trailing byte", ok + '\x00', 2, false},
        {"a count past the record", recordBytes("\x3F", "\x05\x21"), 2, false},
        {"the name runs past the end", QByteArray("\xA3\x00\x00\x09\x3F", 5), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The checker and the simulated phone must agree. An empty problem text means the record
        // is stored, with status kStatusData and one more record in the book. Any problem means
        // kStatusError40 and an unchanged phone book.
        EXPECT_EQ(phonesim::phoneBookRecordProblem(c.parameters, c.model).isEmpty(), c.stored);
        phonesim::PhoneOptions options;
        options.model = c.model;
        phonesim::PhoneCore phone(options);
        const auto before = phone.phoneBook().size();
        const phonesim::Reply r = phone.handle(link::kWriteBlock, c.parameters, 0);
        EXPECT_EQ(r.status, c.stored ? link::kStatusData : link::kStatusError40);
        EXPECT_EQ(phone.phoneBook().size(), before + (c.stored ? 1 : 0));
    }
}
