/*
 * Moves contacts between the NoteBook table and a phone's phone book over the shared link.
 * PhoneBookExport::Start queues an erase of the phone book. Each reply then goes to CommandReply,
 * which calls sendNext; sendNext queues a single record and returns, and the next record is queued
 * when the next reply arrives. PhoneBookImport::Start queues a read, and CommandReply stores every
 * record that comes back, asking for further parts when needed. ParsePhoneBookReply splits a reply
 * buffer into records, counts and the trailing status and command for both directions. Both
 * classes keep a TransferView (label, progress, buttons) that finish, Cancel, LinkLost and, for
 * import, Quiet close.
 */
#include "contacts/phonebooktransfer.h"

#include "base/displaycodec.h"
#include "base/linkvocabulary.h"
#include "contacts/datamodule.h"
#include "contacts/numbers.h"
#include "contacts/splitnumber.h"
#include "link/linkshared.h"
#include "link/numbercodes.h"
#include "link/protocol.h"

namespace telmira::contacts {
namespace {

// Item codes in a reply: the first data byte of a kItemCount item is the announced record count,
// and any kItemFull item marks the phone book as full.
constexpr int kItemCount = 30;
constexpr int kItemFull = 31;
const QString kNoLink = QStringLiteral("Отсуствует связь с телефоном");

QString text(const Record& r, const QString& name) {
    return r.value(name).toString();
}

// Builds a field name such as "Phone2Country" from n = 2 and part "Country".
QString phonePart(const Record& r, int n, const char* part) {
    return text(r, QStringLiteral("Phone%1%2").arg(n).arg(QLatin1String(part)));
}

// The name a contact has in the phone: the nickname, the name, the family name or the
// patronymic, the first that is not blank.
QString phoneName(const Record& r) {
    // An all-blank contact yields an empty string.
    for (const char* f : {"Nick", "Name", "FamilyName", "SurName"}) {
        const QString v = text(r, QLatin1String(f)).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// Counts every encoded code except the first, so it measures the name only; model 1 names are cut
// until this fits 9, or 7 when a suffix follows.
int displayCodeCount(const QString& name) {
    const std::vector<std::uint8_t> codes = display::encodeDisplayText(name.toStdString());
    return codes.empty() ? 0 : int(codes.size()) - 1;
}

// Re-encodes the name and decodes all codes after the first, so a stored name compares in the form
// it would take after passing through the phone's display codes; an empty result when encoding
// gives at most one code.
QString displayForm(const QString& name) {
    const std::vector<std::uint8_t> codes = display::encodeDisplayText(name.toStdString());
    if (codes.size() <= 1)
        return {};
    return QString::fromStdString(
        display::decodeDisplayText(std::span<const std::uint8_t>(codes).subspan(1)));
}

// Whether item walking of `bytes` (code, length, data...) ends exactly at their end.
bool walksExactly(const QByteArray& bytes) {
    // Example: {1, 2, a, b} steps i from 0 to 4, its size, so it is true; {1, 5, a} jumps to 7 and
    // {1} has no length byte, so both are false; an empty array is true.
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (i + 1 >= bytes.size())
            return false;
        i += 2 + static_cast<std::uint8_t>(bytes[i + 1]);
    }
    return i == bytes.size();
}

} // namespace

QString PhoneDialText(const QString& country, const QString& city, const QString& local,
                      const OriginSettings& origin) {
    // Example with origin country "7", city "495", international "810", long distance "8": city
    // "812", local "1234567" and a blank country become "88121234567"; country "375" with city
    // "17" gets "81037517" in front; city "495" alone gets no prefix.
    const QString home = origin.countryCode.trimmed();
    // A city stored without its country is a city of the origin country.
    const QString c = IsBlank(country) && !IsBlank(city) ? home : country.trimmed();
    const QString ci = city.trimmed();
    QString prefix;
    // No prefix when both codes are empty or together equal the origin's own country and city
    // codes.
    if (!(c + ci).isEmpty() && c + ci != home + origin.cityCode.trimmed())
        prefix = (c != home ? origin.international + c : origin.longDistance) + ci;
    return prefix + local.trimmed();
}

// The trailer is the last three bytes: status, command, and the tool name.
PhoneBookReply ParsePhoneBookReply(const QByteArray& buffer) {
    PhoneBookReply reply;
    QByteArray items = buffer;
    const qsizetype n = buffer.size();
    // The trailer is taken when the last byte names the phone book tool and everything before it
    // walks as items, or when the whole buffer does not walk as items and has at least three
    // bytes; a buffer that walks exactly and does not end in the tool name has no trailer.
    if (n >= 3 && static_cast<std::uint8_t>(buffer.back()) == link::kNamePhoneBookTool &&
        walksExactly(buffer.left(n - 3)))
        reply.hasTrailer = true;
    else if (!walksExactly(buffer) && n >= 3)
        reply.hasTrailer = true;
    if (reply.hasTrailer) {
        reply.status = static_cast<std::uint8_t>(buffer[n - 3]);
        reply.command = static_cast<std::uint8_t>(buffer[n - 2]);
        items = buffer.left(n - 3);
    }
    const link::ItemList list = link::bufferItems(items);
    reply.itemCount = int(list.size());
    for (const link::Item& item : list) {
        if (item.code == link::kItemPhoneBook && item.data.size() >= 3) {
            PhoneBookReply::Record r;
            r.marker = static_cast<std::uint8_t>(item.data[0]);
            r.secondMarker = static_cast<std::uint8_t>(item.data[1]);
            const int nameLength = static_cast<std::uint8_t>(item.data[2]);
            r.nameCodes = item.data.mid(3, nameLength);
            // Record layout: marker, second marker, name length, that many name codes, then the
            // counted digits of the number.
            const QByteArray number = item.data.mid(3 + nameLength);
            r.number = link::decodeCountedDigits(number);
            if (!number.isEmpty()) {
                const int codes = static_cast<std::uint8_t>(number[0]);
                // The digit slots are twice the bytes after the count byte. Example: 6 number
                // bytes give 10 slots; a count of 7 leaves 3, so bytes are to spare, and a count
                // of 9 leaves 1, so the record is full.
                r.spareBytes = (number.size() - 1) * 2 - codes >= 2;
            }
            reply.records.push_back(r);
        } else if (item.code == kItemCount && !item.data.isEmpty()) {
            reply.announced = static_cast<std::uint8_t>(item.data[0]);
        } else if (item.code == kItemFull) {
            reply.full = true;
        }
    }
    // Uses the same size rule as the record decoding above, so a short phone book item here is
    // never taken for a record.
    reply.lastItemIsRecord =
        !list.isEmpty() && list.last().code == link::kItemPhoneBook && list.last().data.size() >= 3;
    return reply;
}

// ---- export --------------------------------------------------------------------------------

PhoneBookExport::PhoneBookExport(TDataModule1& data, link::LinkShared& link,
                                 const OriginSettings& origin)
    : data_(data), link_(link), origin_(origin) {}

// Counts Phone1 to Phone5 that are not blank and whose label does not start with '-'; this sizes
// the split export and decides whether a contact's names get suffixes.
int PhoneBookExport::exportableNumbers(const Record& contact) const {
    int count = 0;
    for (int n = 1; n <= 5; ++n)
        if (!IsBlank(text(contact, QStringLiteral("Phone%1").arg(n))) &&
            !phonePart(contact, n, "Label").startsWith(QLatin1Char('-')))
            ++count;
    return count;
}

bool PhoneBookExport::Start(bool onlyMarked, bool split, QString* error) {
    if (!link_.connected.load()) {
        if (error)
            *error = kNoLink;
        return false;
    }
    // The records are copied before the error check, so contacts_ holds whatever the query
    // returned even when Start fails.
    const LiveResult result = data_.ExportNotebookQuery(onlyMarked);
    contacts_.clear();
    for (int i = 0; i < result.RecordCount(); ++i)
        contacts_.push_back(result.RecordAt(i));
    if (result.Error()) {
        if (error)
            *error = result.Error().message;
        return false;
    }
    split_ = split;
    current_ = 0;
    finalMaximum_ = 0;
    // The expected total: numbers when split, contacts otherwise.
    for (const Record& c : contacts_)
        finalMaximum_ += split ? exportableNumbers(c) : 1;
    view_ = TransferView{};
    view_.label = QStringLiteral("Очистка записной книжки телефона...");
    setErasing(false);
    contactsSent_ = 0;
    numbersSent_ = 0;
    numberIndex_ = 1;
    // A contact with exactly one exportable number keeps its plain name; others get "-1", "-2" and
    // so on. startContact applies the same rule to each later contact.
    nameSuffix_ = split && !contacts_.empty() && exportableNumbers(contacts_.front()) != 1 ? 1 : 0;
    eraseAcknowledged_ = false;
    // eraseQueued_ records only whether the queue took the erase; Start returns true either way,
    // and Cancel reads it.
    eraseQueued_ = link_.AppendCommand(
        link::CommandRecord{link::kNamePhoneBookTool, link::kErasePhoneBook, {}});
    return true;
}

// Mirrors the state into the shared link flag, so every path that ends the transfer also clears
// the flag the link reads.
void PhoneBookExport::setErasing(bool erasing) {
    erasing_ = erasing;
    link_.phoneBookErasing = erasing;
}

QString PhoneBookExport::counts() const {
    QString t = QString::number(contactsSent_) + QStringLiteral(" контактов");
    if (split_)
        t += QStringLiteral(", ") + QString::number(numbersSent_) + QStringLiteral(" номеров");
    return t;
}

void PhoneBookExport::finish(const QString& label) {
    view_.label = label;
    view_.okEnabled = true;
    view_.cancelEnabled = false;
    view_.done = true;
    setErasing(false);
}

void PhoneBookExport::startContact() {
    numberIndex_ = 1;
    nameSuffix_ = split_ && !atEnd() && exportableNumbers(contacts_[current_]) == 1 ? 0 : 1;
    if (!split_)
        nameSuffix_ = 0;
}

// Walks contacts until one record is queued. A blank number, a '-' label in split mode or a failed
// append queues nothing, and the walk moves on.
void PhoneBookExport::sendNext() {
    while (!atEnd()) {
        // numberIndex_ 6 means the previous contact's five numbers were walked without a queued
        // write; the contact is counted here, since no write reply will count it.
        if (numberIndex_ == 6) {
            startContact();
            ++contactsSent_;
        }
        const Record& contact = contacts_[current_];
        int row = numberIndex_;
        // Without split, numberIndex_ stays 1, so Phone1 goes out, unless model 1 names another
        // row in MainPhone. Example: "Phone3" gives mid(5) "3", so row 3.
        if (!split_ && link_.modelCode.load() == 1) {
            const QString main = text(contact, QStringLiteral("MainPhone")).trimmed();
            if (main.startsWith(QLatin1String("Phone"), Qt::CaseInsensitive)) {
                const int r = main.mid(5).toInt();
                if (r >= 1 && r <= 5)
                    row = r;
            }
        }
        QString number;
        if (!(split_ && phonePart(contact, row, "Label").startsWith(QLatin1Char('-'))))
            number =
                PhoneDialText(phonePart(contact, row, "Country"), phonePart(contact, row, "City"),
                              text(contact, QStringLiteral("Phone%1").arg(row)), origin_);
        bool queued = false;
        if (!IsBlank(number)) {
            QString name = phoneName(contact);
            if (link_.modelCode.load() == 1) {
                // Leaves two codes free for the "-N" suffix added below.
                const int limit = nameSuffix_ == 0 ? 9 : 7;
                while (!name.isEmpty() && displayCodeCount(name) > limit)
                    name.chop(1);
            }
            if (split_) {
                while (name.endsWith(QLatin1Char(' ')))
                    name.chop(1);
                // Example: three exportable numbers give "Иван-1", "Иван-2" and "Иван-3";
                // nameSuffix_ is raised by the write reply, not here.
                if (nameSuffix_ != 0)
                    name += QLatin1Char('-') + QString::number(nameSuffix_);
            }
            const std::vector<std::uint8_t> codes = display::encodeDisplayText(name.toStdString());
            QByteArray parameters;
            parameters += char(link::kWritePhoneBookRecord);
            parameters += char(text(contact, QStringLiteral("PrimaryMarker")).toInt() & 0xFF);
            parameters += char(text(contact, QStringLiteral("SecondMarker")).toInt() & 0xFF);
            parameters +=
                QByteArray(reinterpret_cast<const char*>(codes.data()), qsizetype(codes.size()));
            // The whole parameter block is cut to 255 bytes when queued, so an overlong name can
            // lose the end of the number.
            parameters += link::encodeCountedDigits(number);
            if (link_.connected.load())
                queued = link_.AppendCommand(link::CommandRecord{
                    link::kNamePhoneBookTool, link::kWriteBlock, parameters.left(255)});
        }
        // The position advances before the reply arrives, so the reply handler sees numberIndex_ 6
        // when the write it acknowledges was a contact's last number.
        if (split_) {
            ++numberIndex_;
            if (numberIndex_ == 6)
                ++current_;
        } else {
            ++current_;
        }
        if (queued) {
            link_.Wake(); // the record goes out with the next cycle, not the next timer tick
            return;
        }
    }
    // Reached only when the walk ran out of contacts; the last contact, if its remaining numbers
    // were skipped, is counted here.
    if (numberIndex_ == 6) {
        numberIndex_ = 1;
        ++contactsSent_;
        view_.label =
            QStringLiteral("Контактов передано всего: ") + QString::number(contactsSent_) +
            (split_ ? QStringLiteral(", номеров: ") + QString::number(numbersSent_) : QString());
    }
}

// Ignores everything once the view is done, so late replies cannot restart sending.
void PhoneBookExport::CommandReply(const QByteArray& buffer) {
    if (view_.done)
        return;
    const PhoneBookReply reply = ParsePhoneBookReply(buffer);
    if (reply.full) {
        finish(QStringLiteral("Записная книжка телефона заполнена. Передано ") + counts());
        return;
    }
    if (!reply.hasTrailer)
        return;
    switch (reply.status) {
    case link::kStatusData:
        break;
    // While erasing, each wait reply moves the bar one step; when it reaches the maximum before
    // the end, the maximum grows by half (10 becomes 15) so the bar keeps moving.
    case link::kStatusWait:
        if (erasing_)
            ++view_.position;
        if (view_.position >= view_.maximum && !view_.okEnabled)
            view_.maximum += view_.maximum / 2;
        return;
    case link::kStatusErrorC0:
        finish(QStringLiteral("Превышено время ожидания ответа телефона. Передано ") + counts());
        return;
    default:
        finish(QStringLiteral("Сбой экспорта записной книжки в телефон"));
        return;
    }
    // The first erase reply arrives with erasing_ false: erasing turns on and sending starts. A
    // later erase reply turns it off and finishes at once when there are no contacts left.
    if (reply.command == link::kErasePhoneBook) {
        eraseAcknowledged_ = true;
        if (erasing_) {
            setErasing(false);
            if (atEnd()) {
                view_.position = view_.maximum;
                finish(QStringLiteral("Записная книжка стерта, контактов передано всего: ") +
                       QString::number(contactsSent_));
                return;
            }
        } else {
            setErasing(true);
        }
        sendNext();
    } else if (reply.command == link::kWriteBlock) {
        // The bar now measures the transfer itself, no longer the erase.
        setErasing(false);
        view_.maximum = std::max(1, finalMaximum_);
        if (split_) {
            // The acknowledged write closed its contact: the contact is counted and the suffix
            // restarts for the next one; otherwise the next number gets the next suffix.
            if (numberIndex_ == 6) {
                ++contactsSent_;
                startContact();
            } else {
                ++nameSuffix_;
            }
            ++numbersSent_;
        } else {
            ++contactsSent_;
        }
        view_.position = split_ ? numbersSent_ : contactsSent_;
        // Skipped numbers mean fewer writes than expected. Example: 10 contacts without split, 3
        // with blank numbers: at the end 7 are sent and the maximum shrinks to 7, so the bar ends
        // full.
        if (atEnd() && view_.position < view_.maximum)
            view_.maximum = std::max(1, view_.position);
        view_.label =
            QStringLiteral("Контактов передано всего: ") + QString::number(contactsSent_) +
            (split_ ? QStringLiteral(", номеров: ") + QString::number(numbersSent_) : QString());
        sendNext();
    } else {
        return;
    }
    const int sent = split_ ? numbersSent_ : contactsSent_;
    // Marks the view done without changing the label set above, which already gives the counts.
    if (sent == view_.maximum || (atEnd() && sent >= finalMaximum_ && view_.position > 0)) {
        view_.position = view_.maximum;
        view_.okEnabled = true;
        view_.cancelEnabled = false;
        view_.done = true;
        setErasing(false);
    }
}

QString PhoneBookExport::Cancel() {
    QString message;
    // With the erase queued but unanswered, the queue is cleared and the phone may or may not have
    // been erased.
    if (!view_.done && eraseQueued_ && !eraseAcknowledged_) {
        // The erase may still wait in the queue: it is dropped; if it already went out, the
        // phone's phone book is empty.
        link_.clearRequest = true;
        message = QStringLiteral("Экспорт прерван. Если телефон успел принять команду стирания, "
                                 "его записная книжка пуста.");
        finish(message);
    } else if (!view_.done && eraseQueued_) {
        // After the erase was acknowledged, the queue is cleared only while a phone book write
        // still waits in it. When the view is already done, or no erase was queued, the message
        // stays empty and the view is unchanged.
        for (const QString& record : link_.Records())
            if (const auto r = link::parseCommandRecord(record);
                r && r->name == link::kNamePhoneBookTool && r->command == link::kWriteBlock)
                link_.clearRequest = true;
        message = QStringLiteral("Экспорт прерван. Записная книжка телефона стерта, в неё "
                                 "передано ") +
                  counts() + QLatin1Char('.');
        finish(message);
    }
    // Runs in every case, so the shared erasing flag is off after any cancel.
    setErasing(false);
    return message;
}

void PhoneBookExport::LinkLost() {
    if (!view_.done)
        finish(QStringLiteral("Связь с телефоном потеряна. Записная книжка телефона могла "
                              "остаться неполной: передано ") +
               counts());
}

// Only clears the shared erasing flag; the view is left as it is.
void PhoneBookExport::Close() {
    setErasing(false);
}

// ---- import --------------------------------------------------------------------------------

PhoneBookImport::PhoneBookImport(TDataModule1& data, link::LinkShared& link,
                                 const OriginSettings& origin, const TCodeDirectory& directory)
    : data_(data), link_(link), origin_(origin), directory_(directory) {}

// With skipDuplicates the existing numbers are loaded once here; store then adds to them.
bool PhoneBookImport::Start(QString* error, bool skipDuplicates) {
    if (!link_.connected.load()) {
        if (error)
            *error = kNoLink;
        return false;
    }
    skipDuplicates_ = skipDuplicates;
    existing_.clear();
    if (skipDuplicates_)
        loadExisting();
    featureLevel_ = link_.featureLevel.load();
    announced_ = -1;
    received_ = stored_ = duplicates_ = 0;
    error_.clear();
    view_ = TransferView{};
    view_.label = QStringLiteral("Контактов принято всего: 0");
    // The parameter byte depends on the feature level read once at start; with level 0 later parts
    // are asked for with 1 in CommandReply.
    link_.AppendCommand(link::CommandRecord{link::kNamePhoneBookTool, link::kReadPhoneBook,
                                            QByteArray(1, featureLevel_ >= 1 ? '\x02' : '\x00')});
    return true;
}

void PhoneBookImport::loadExisting() {
    existing_.clear();
    const LiveResult rows = data_.Rows(Table::NoteBook);
    for (int i = 0; i < rows.RecordCount(); ++i) {
        const Record r = rows.RecordAt(i);
        // Names pass through displayForm and lower case, so they compare the same way as names
        // decoded from the phone.
        const QString name = displayForm(phoneName(r)).toLower();
        for (int n = 1; n <= 5; ++n) {
            const QString local = text(r, QStringLiteral("Phone%1").arg(n));
            if (IsBlank(local))
                continue;
            existing_.emplace_back(
                PhoneDialText(phonePart(r, n, "Country"), phonePart(r, n, "City"), local, origin_),
                name);
        }
    }
}

// The number must match exactly; the name then matches when equal ignoring case, equal once a
// one-digit "-N" suffix is dropped, or when the stored name starts with the bare name of three
// characters or more. Example: "Иван-2" becomes "иван"; a phone name cut to "иванова а" matches a
// stored "иванова анна".
bool PhoneBookImport::isDuplicate(const QString& number, const QString& name) const {
    QString bare = name.toLower();
    // A name the split export gave a suffix: "Иван-2".
    if (bare.size() >= 3 && bare[bare.size() - 2] == QLatin1Char('-') && bare.back().isDigit())
        bare.chop(2);
    // Looks only at pairs of the same dial text, so one name under several numbers is checked
    // number by number.
    for (const auto& [dial, known] : existing_) {
        if (dial != number)
            continue;
        if (known == name.toLower() || known == bare ||
            (bare.size() >= 3 && known.startsWith(bare)))
            return true;
    }
    return false;
}

QString PhoneBookImport::receivedText() const {
    QString t = QStringLiteral("Контактов принято всего: ") + QString::number(received_);
    if (skipDuplicates_)
        t += QStringLiteral(" (уже были в записной книжке и пропущены: ") +
             QString::number(duplicates_) + QLatin1Char(')');
    return t;
}

void PhoneBookImport::finish(const QString& label) {
    view_.label = label;
    view_.okEnabled = true;
    view_.cancelEnabled = false;
    view_.done = true;
}

void PhoneBookImport::store(const PhoneBookReply::Record& record) {
    // Counted before the duplicate check and the insert, so received_ includes skipped and failed
    // records; CommandReply reports received_ - 1 after a failure.
    ++received_;
    const QString number = record.number;
    const std::span<const std::uint8_t> codes(
        reinterpret_cast<const std::uint8_t*>(record.nameCodes.constData()),
        std::size_t(record.nameCodes.size()));
    QString name = QString::fromStdString(display::decodeDisplayText(codes)).trimmed();
    const SplitResult parts = SplitNumber(number, true, origin_, directory_);
    // A nameless record is named after its local number.
    if (name.isEmpty())
        name = QStringLiteral("Абонент") + parts.local;
    // The incoming number is put through NumberFilter, while stored ones were built by
    // PhoneDialText; a duplicate only counts when both give the same text.
    if (skipDuplicates_ && isDuplicate(NumberFilter(number, QLatin1Char('_')), name)) {
        ++duplicates_;
        return;
    }
    const Record values = {
        {QStringLiteral("PrimaryMarker"), record.marker},
        {QStringLiteral("SecondMarker"), record.secondMarker},
        {QStringLiteral("Phone1Country"), parts.country},
        {QStringLiteral("Phone1City"), parts.city},
        {QStringLiteral("Phone1"), parts.local},
        {QStringLiteral("Phone1Label"), QStringLiteral("Телефон:")},
        {QStringLiteral("Nick"), name},
        {QStringLiteral("Name"), name},
        {QStringLiteral("ImportToPhone"), true},
    };
    if (DbError e = data_.Insert(Table::NoteBook, values)) {
        error_ = e.message;
        return;
    }
    ++stored_;
    // Added after a successful insert, so a repeat of the same contact later in the same read is
    // also skipped.
    if (skipDuplicates_)
        existing_.emplace_back(NumberFilter(number, QLatin1Char('_')), displayForm(name).toLower());
}

// A trailer with any status but data ends the import, except a wait, or a reply after the view is
// done.
void PhoneBookImport::CommandReply(const QByteArray& buffer) {
    const PhoneBookReply reply = ParsePhoneBookReply(buffer);
    if (reply.hasTrailer && reply.status != link::kStatusData) {
        if (view_.done || reply.status == link::kStatusWait)
            return;
        if (reply.status == link::kStatusErrorC0)
            finish(QStringLiteral("Превышено время ожидания ответа телефона. Принято ") +
                   QString::number(received_) + QStringLiteral(" контактов"));
        else
            finish(QStringLiteral("Сбой импорта записной книжки телефона. Принято ") +
                   QString::number(received_) + QStringLiteral(" контактов"));
        return;
    }
    // An empty reply to the read command means the phone book has ended.
    if (reply.itemCount == 0) {
        if (reply.hasTrailer && reply.command == link::kReadPhoneBook && !view_.done) {
            view_.position = view_.maximum = std::max(1, received_);
            finish(receivedText());
        }
        return;
    }
    // The announced count sets the bar's maximum only; the end is decided below.
    if (reply.announced >= 0) {
        announced_ = reply.announced;
        view_.maximum = std::max(1, announced_);
    }
    // A failed insert stops this buffer: the records after it in the same reply are not stored.
    for (const PhoneBookReply::Record& record : reply.records) {
        store(record);
        if (!error_.isEmpty()) {
            finish(QStringLiteral("Ошибка записи в записную книжку: ") + error_ +
                   QStringLiteral(". Принято ") + QString::number(received_ - 1) +
                   QStringLiteral(" контактов"));
            break;
        }
    }
    view_.position = received_;
    if (view_.position > view_.maximum)
        view_.maximum = view_.position;
    if (!view_.done)
        view_.label = receivedText();
    // Called once per buffer that held records, when a callback is set, even when a store failed.
    if (!reply.records.empty() && contactsChanged)
        contactsChanged();
    if (view_.done)
        return;

    // The end (feature level 1 or more): the last item of the buffer is a record whose number
    // fills its bytes; a record with bytes to spare says more is coming. The announced count
    // only sizes the progress bar. With feature level 0 the phone is asked for part after part
    // until it answers with nothing.
    if (reply.records.empty() || !link_.connected.load())
        return;
    // At feature level 1 or more, a buffer whose last record still has bytes to spare just waits
    // for the phone's next buffer, and nothing is asked for.
    if (featureLevel_ >= 1 && reply.lastItemIsRecord && !reply.records.back().spareBytes) {
        view_.maximum = std::max(1, view_.position);
        view_.position = view_.maximum;
        finish(receivedText());
    } else if (featureLevel_ == 0) {
        link_.AppendCommand(link::CommandRecord{link::kNamePhoneBookTool, link::kReadPhoneBook,
                                                QByteArray(1, '\x01')});
        link_.Wake();
    }
}

// Ends an import the phone stopped answering before the end was seen; the announced count is
// mentioned only when it exceeds what arrived.
void PhoneBookImport::Quiet() {
    if (view_.done)
        return;
    QString text = QStringLiteral("Телефон перестал отвечать, не сообщив о конце записной "
                                  "книжки. Принято ") +
                   QString::number(received_);
    if (announced_ > received_)
        text += QStringLiteral(" из ") + QString::number(announced_);
    text += QStringLiteral(" контактов");
    if (skipDuplicates_)
        text += QStringLiteral(", уже были в записной книжке и пропущены: ") +
                QString::number(duplicates_);
    finish(text);
}

// Reports stored_, the contacts actually inserted, not received_.
void PhoneBookImport::LinkLost() {
    if (!view_.done)
        finish(QStringLiteral("Связь с телефоном потеряна. Принятые контакты сохранены: ") +
               QString::number(stored_));
}

// Finishes with the received count; it queues no command to the phone.
void PhoneBookImport::Cancel() {
    if (!view_.done)
        finish(receivedText());
}

} // namespace telmira::contacts
