/*
 * Reads the phone's call archive buffer into the Archives table and matches each stored call to
 * phone book contacts. StoreArchiveBuffer walks the code/length items and decodes call and message
 * items, splitting their numbers. It keeps the message items in ArchiveState and inserts the calls
 * in one transaction, which ends by matching callers from the first new Id on. Matching fills five
 * User/Phone slots per call from contacts whose full numbers end with the call's local part, or
 * whose local parts end the call's full number. It uses the database join for few calls and
 * PhoneBookIndex in memory for many, and writes only the rows whose slots change. ArchiveState
 * remembers the first new incoming and outgoing Ids for IsNew.
 */
#include "contacts/archive.h"

#include "contacts/datamodule.h"
#include "contacts/numbers.h"
#include "contacts/queries.h"
#include "contacts/splitnumber.h"
#include "contacts/sqlitedb.h"
#include "link/numbercodes.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace telmira::contacts {
namespace {

// Item codes of the archive buffer that carry a call and an answering machine message; items with
// any other code are stepped over.
constexpr int kCallItem = 25;
constexpr int kMessageItem = 28;
constexpr int kSlots = 5;

// Reads the byte as 0..255, since QByteArray::at gives a char, which may be signed.
int byteAt(const QByteArray& data, qsizetype i) {
    return static_cast<std::uint8_t>(data.at(i));
}

// Out-of-range fields give an invalid QTime, which makes the decoders reject the item.
QTime timeOf(int hour, int minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return {};
    return QTime(hour, minute, 0);
}

// The full number of a raw number from the phone: split with the extension dropped.
SplitResult splitRaw(const QString& number, const OriginSettings& origin,
                     const TCodeDirectory& directory) {
    // An empty number yields empty parts without consulting the directory.
    if (number.isEmpty())
        return {};
    return SplitNumberWithExtension(number, true, origin, directory);
}

// A decoded call waiting for its insert; id receives the new row's Id.
struct PendingCall {
    Record values;
    int type = 0;
    qint64 id = 0;
};

} // namespace

// ---- decoding

CallDuration DecodeDuration(int d) {
    // Values below 448 fill CallDuration's first field and leave the second 0. From 448 on, only
    // the low six bits are kept, in the second field: 500 gives {0, 52}.
    if (d < 448)
        return {d, 0};
    return {0, d & 0x3F};
}

// 135 minutes and 20 seconds give 2:15:20. Sixty seconds or more, or 24 hours or more, have no
// QTime and give nullopt.
std::optional<QTime> LengthOf(const CallDuration& duration) {
    if (duration.seconds >= 60 || duration.minutes / 60 > 23)
        return std::nullopt;
    return QTime(duration.minutes / 60, duration.minutes % 60, duration.seconds);
}

QDate RecordDate(bool yearParity, int day, int month, const QDate& today) {
    int year = today.year();
    // Only the year's parity is stored. When it differs from today's year, the record is taken to
    // be from the year before. A day that year lacks, such as 29 February in a common year, gives
    // an invalid date.
    if (int(yearParity) != (year & 1))
        --year;
    if (!QDate::isValid(year, month, day))
        return {};
    return QDate(year, month, day);
}

std::optional<DecodedCall> DecodeCallItem(const QByteArray& data, const QDate& today) {
    // Byte 0 holds the incoming flag (bit 7), the year parity (bit 6) and the day (bits 0..5).
    // Then come the month, hour and minute, a big-endian 16-bit duration, and the counted digits
    // from byte 6 on.
    if (data.size() < 6)
        return std::nullopt;
    DecodedCall call;
    const int d0 = byteAt(data, 0);
    call.incoming = (d0 & 0x80) != 0;
    call.date = RecordDate((d0 & 0x40) != 0, d0 & 0x3F, byteAt(data, 1), today);
    call.time = timeOf(byteAt(data, 2), byteAt(data, 3));
    if (!call.date.isValid() || !call.time.isValid())
        return std::nullopt;
    call.duration = DecodeDuration(byteAt(data, 4) << 8 | byteAt(data, 5));
    call.number = link::decodeCountedDigits(data.mid(6));
    return call;
}

std::optional<DecodedMessage> DecodeMessageItem(const QByteArray& data, const QDate& today) {
    // The layout is a call item's after a leading message number byte; bit 7 of the day byte is
    // not read.
    if (data.size() < 7)
        return std::nullopt;
    DecodedMessage message;
    message.message = byteAt(data, 0);
    const int d1 = byteAt(data, 1);
    message.date = RecordDate((d1 & 0x40) != 0, d1 & 0x3F, byteAt(data, 2), today);
    message.time = timeOf(byteAt(data, 3), byteAt(data, 4));
    if (!message.date.isValid() || !message.time.isValid())
        return std::nullopt;
    message.duration = DecodeDuration(byteAt(data, 5) << 8 | byteAt(data, 6));
    message.number = link::decodeCountedDigits(data.mid(7));
    return message;
}

// ---- marks

void ArchiveState::MarkStored(qint64 id, int type) {
    // Type 0 is outgoing, 1 incoming and 2 a call of zero duration, as StoreArchiveBuffer sets
    // them. With LostCallsOnly only type 2 marks anything, and it marks incoming.
    const bool lostOnly = LostCallsOnly();
    if (type == 0) {
        if (!lostOnly) {
            outgoingNew = true;
            // Only the first Id marked since the last clear is kept; IsNew treats it and every
            // higher Id as new.
            if (firstNewOutgoing == -1)
                firstNewOutgoing = id;
        }
    } else if (type == 2 || !lostOnly) {
        incomingNew = true;
        if (firstNewIncoming == -1)
            firstNewIncoming = id;
    }
}

void ArchiveState::ClearIncoming() {
    incomingNew = false;
    firstNewIncoming = -1;
}

void ArchiveState::ClearOutgoing() {
    outgoingNew = false;
    firstNewOutgoing = -1;
}

int ArchiveState::MessageNumber(const QString& fullNumber, const QDate& date, const QTime& time,
                                const QTime& length) const {
    // An unknown length matches a stored 0:00, the value StoreArchiveBuffer records when a
    // message's duration gives no QTime.
    const QTime callLength = length.isValid() ? length : QTime(0, 0);
    for (const AnsweringMachineEntry& entry : messages)
        if (entry.fullNumber == fullNumber && entry.date == date && entry.time == time &&
            entry.length == callLength)
            return entry.message;
    // Returns -1 when no recorded message has the same number, date, time and length.
    return -1;
}

bool ArchiveState::IsNew(qint64 id, int type) const {
    const bool lostOnly = LostCallsOnly();
    if (type == 0)
        return firstNewOutgoing != -1 && id >= firstNewOutgoing && !lostOnly;
    return firstNewIncoming != -1 && id >= firstNewIncoming && (!lostOnly || type == 2);
}

// ---- storing

ArchiveStoreResult StoreArchiveBuffer(TDataModule1& db, ArchiveState& state,
                                      const QByteArray& buffer, const OriginSettings& origin,
                                      const TCodeDirectory& directory, const QDate& today) {
    ArchiveStoreResult result;
    std::vector<PendingCall> calls;
    qsizetype pos = 0;
    // Each item is a code byte, a length byte and that many data bytes; the loop condition ensures
    // both header bytes exist.
    while (pos + 1 < buffer.size()) {
        const int code = byteAt(buffer, pos);
        const int length = byteAt(buffer, pos + 1);
        const qsizetype next = pos + 2 + length;
        if (next > buffer.size()) {
            // An item cut short by the end of the buffer carries no whole record.
            if (code == kCallItem || code == kMessageItem)
                ++result.skipped;
            break;
        }
        const QByteArray data = buffer.mid(pos + 2, length);
        pos = next;
        if (code == kCallItem) {
            const std::optional<DecodedCall> call = DecodeCallItem(data, today);
            if (!call) {
                ++result.skipped;
                continue;
            }
            const SplitResult parts = splitRaw(call->number, origin, directory);
            const std::optional<QTime> length = LengthOf(call->duration);
            PendingCall pending;
            // A duration of 0:00 makes the call type 2, whatever its direction.
            pending.type = call->duration.minutes == 0 && call->duration.seconds == 0
                               ? 2
                               : (call->incoming ? 1 : 0);
            pending.values = {{"Country", parts.country},
                              {"Code", parts.city},
                              {"Phone", parts.local},
                              {"Type", pending.type},
                              {"CallDate", call->date},
                              {"CallTime", call->time},
                              {"Length", length ? QVariant(*length) : QVariant()}};
            calls.push_back(std::move(pending));
        } else if (code == kMessageItem) {
            const std::optional<DecodedMessage> message = DecodeMessageItem(data, today);
            if (!message) {
                ++result.skipped;
                continue;
            }
            const SplitResult parts = splitRaw(message->number, origin, directory);
            // Message items go straight into state.messages, before the calls' transaction runs.
            state.messages.append({parts.country + parts.city + parts.local, message->date,
                                   message->time, LengthOf(message->duration).value_or(QTime(0, 0)),
                                   message->message});
            ++result.messages;
        }
    }
    // Without calls nothing is written and no matching runs; the result still counts messages and
    // skipped items.
    if (calls.empty())
        return result;

    // All inserts and the caller matching share one transaction. The first failing insert returns
    // its error, and Insert stores each new Id in its PendingCall.
    result.error = db.RunInTransaction([&]() -> DbError {
        for (PendingCall& call : calls)
            if (DbError error = db.Insert(Table::Archives, call.values, &call.id))
                return error;
        // Matching starts at the Id of the buffer's first call, covering every row with that Id or
        // a higher one.
        return MatchCallersInTransaction(db, calls.front().id);
    });
    // On failure the state keeps its current Id and gets no new marks.
    if (result.error)
        return result;
    state.currentId = calls.front().id;
    for (const PendingCall& call : calls)
        state.MarkStored(call.id, call.type);
    result.stored = int(calls.size());
    // lastType is the type of the buffer's last call.
    result.lastType = calls.back().type;
    return result;
}

// ---- matching

namespace {

// Columns of a caller matching join row (SortArchiveQuerySql) before the contact's numbers:
// ArchiveID, UserID, CallDate, CallTime, MainPhone; then country, city, local part and label of
// numbers 1..5.
constexpr int kJoinNumbers = 5;

// Appends UTF-8 text; plain ASCII (every number) without a copy of its own.
void appendUtf8(QString& out, QByteArrayView utf8) {
    // A byte of 0x80 or more means non-ASCII, and the whole text is then decoded as UTF-8.
    // Otherwise each byte is one Latin-1 character, which for ASCII is the same text.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += QString::fromUtf8(utf8.data(), utf8.size());
            return;
        }
    out += QLatin1StringView(utf8.data(), utf8.size());
}

bool hasWildcard(QStringView text) {
    // Both are LIKE wildcards. Texts that hold them cannot be compared with endsWith or looked up
    // in the index.
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
}

// `text` LIKE `pattern` as the connection compares (case-sensitive; "%" any run, "_" one
// character).
bool like(QStringView text, QStringView pattern) {
    // A greedy match that backtracks to the last "%": on a mismatch the pattern resumes after that
    // "%", which absorbs one more text unit. "12345" LIKE "%45" tries its "4" at units 0, 1 and 2
    // before it matches at unit 3.
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('%')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('_') || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing "%" signs match the empty rest, so "12" LIKE "12%" is true. An empty text matches
    // only an empty pattern or one of "%" signs alone.
    while (p < pattern.size() && pattern[p] == QLatin1Char('%'))
        ++p;
    return p == pattern.size();
}

// text LIKE '%' || pattern
bool endsLike(QStringView text, const QString& pattern) {
    // A leading "%" anchors the pattern at the text's end: pattern "12_4" matches "0301234".
    if (!hasWildcard(pattern))
        return text.endsWith(pattern);
    return like(text, QString(QLatin1Char('%') + pattern));
}

// One number of a contact as the matching compares and shows it.
struct BookNumber {
    QString country;
    QString city;
    QString local;
    QString label;
    QString full; // country + city + local part

    // The slot's text: the display form and the label, every ":" removed, "— -" made "— ",
    // cut to the field; made once, when first matched.
    const QString& slotText() const {
        // The text is built lazily and cached in mutable fields, so a const number makes its slot
        // text once however many calls match it.
        if (!slotMade_) {
            slot_ = NumberDisplayText(country, city, local) + QStringLiteral(" — ") + label;
            slot_.remove(QLatin1Char(':'));
            // A label starting with "-" loses that dash after the separator.
            slot_.replace(QStringLiteral("— -"), QStringLiteral("— "));
            // The cut is 50 UTF-16 units. The UTF-8 copy is taken after the cut, and that copy is
            // what gets written and compared.
            slot_.truncate(50);
            slotUtf8_ = slot_.toUtf8();
            slotMade_ = true;
        }
        return slot_;
    }
    const QByteArray& slotUtf8() const {
        // Builds both cached texts first if needed.
        slotText();
        return slotUtf8_;
    }

private:
    mutable QString slot_;
    mutable QByteArray slotUtf8_;
    mutable bool slotMade_ = false;
};

struct BookContact {
    qint64 id = 0;
    int mainNumber = 0; // the number MainPhone names (0..4), -1 when it names none
    std::array<BookNumber, kSlots> numbers;

    // From the texts of MainPhone and of the four fields of each number.
    void set(qint64 contactId, const QString& mainPhone,
             const std::function<QString(int number, int part)>& field) {
        id = contactId;
        const QString main = mainPhone.trimmed();
        mainNumber = -1;
        // An empty MainPhone names number 0, and "Phone1".."Phone5" in any case name 0..4.
        // Anything else gives -1.
        if (main.isEmpty())
            mainNumber = 0;
        else if (main.size() == 6 && main.startsWith(QLatin1String("Phone"), Qt::CaseInsensitive) &&
                 main[5] >= QLatin1Char('1') && main[5] <= QLatin1Char('5'))
            mainNumber = main[5].unicode() - '1';
        for (int k = 0; k < kSlots; ++k) {
            BookNumber& number = numbers[size_t(k)];
            // Parts 0..3 are the country, city, local part and label, as both callers' column
            // layouts supply them.
            number.country = field(k, 0);
            number.city = field(k, 1);
            number.local = field(k, 2);
            number.label = field(k, 3);
            number.full = number.country + number.city + number.local;
        }
    }
};

// The candidate a contact gives for the call number `n`: the number PickMatchingPhone picks,
// or the contact alone (empty texts) when none matches. `number` gets the picked number.
CallerCandidate candidateOf(const BookContact& contact, const QString& n, int& number) {
    CallerCandidate candidate;
    candidate.contactId = contact.id;
    std::array<QStringView, kContactNumbers> fulls;
    std::array<QStringView, kContactNumbers> locals;
    for (size_t k = 0; k < size_t(kSlots); ++k) {
        // The views point into the contact's strings, which outlive this call.
        fulls[k] = contact.numbers[k].full;
        locals[k] = contact.numbers[k].local;
    }
    const std::optional<int> picked = PickMatchingPhone(n, fulls, locals);
    // -1 when no number matches; slotsOf then keeps no number for this contact.
    number = picked.value_or(-1);
    if (!picked)
        return candidate;
    const BookNumber& matched = contact.numbers[size_t(*picked)];
    candidate.display = matched.slotText();
    candidate.local = matched.local;
    candidate.country = matched.country;
    candidate.city = matched.city;
    candidate.main = contact.mainNumber == *picked;
    return candidate;
}

// The phone book in memory with its numbers indexed by their ends: a contact joins a call when
// one of its full numbers ends with the call's local part, or the call's full number ends with
// one of its local parts (the rows of the matching join).
class PhoneBookIndex {
public:
    DbError read(SqliteConnection& db) {
        // Id and MainPhone come first, then four columns for each of numbers 1..5, so number k's
        // part p is column 2 + 4k + p, as the callback below reads.
        QString columns = QStringLiteral("Id, MainPhone");
        for (int n = 1; n <= kSlots; ++n)
            columns +=
                QStringLiteral(", Phone%1Country, Phone%1City, Phone%1, Phone%1Label").arg(n);
        DbError error = db.queryRows(
            QStringLiteral("SELECT count(*) FROM NoteBook"), {}, [&](const SqlRow& row) {
                // The count only sizes the reservation; its callback returns false after the
                // single row.
                contacts_.reserve(size_t(std::max<qint64>(0, row.integer(0))));
                return false;
            });
        if (error)
            return error;
        // ORDER BY Id makes contacts_ indices follow Id order, which joined relies on when it
        // sorts the indices it finds.
        error = db.queryRows(QStringLiteral("SELECT %1 FROM NoteBook ORDER BY Id").arg(columns), {},
                             [&](const SqlRow& row) {
                                 BookContact contact;
                                 contact.set(row.integer(0), row.text(1), [&](int k, int part) {
                                     return row.text(2 + k * 4 + part);
                                 });
                                 contacts_.push_back(std::move(contact));
                                 return true;
                             });
        if (error)
            return error;
        for (size_t c = 0; c < contacts_.size(); ++c) {
            for (int k = 0; k < kSlots; ++k) {
                const BookNumber& number = contacts_[c].numbers[size_t(k)];
                const int ref = int(c) * kSlots + k;
                // A full number gets one entry per tail length it has: "0301" goes into all four
                // lists, and "03" only into those for tails of 1 and 2.
                for (qsizetype tail = 1; tail <= 4 && tail <= number.full.size(); ++tail)
                    fullEnds_[tail - 1].push_back(entryOf(number.full, tail, ref));
                if (number.local.isEmpty())
                    continue;
                // Local parts of 4 units or more without wildcards are indexed by their last 4.
                // Any other local part is checked one by one for every call.
                if (number.local.size() >= 4 && !hasWildcard(number.local))
                    localEnds_.push_back(entryOf(number.local, 4, ref));
                else
                    oddLocals_.push_back(ref);
            }
        }
        // Sorting by tail, then ref, lets lookUp binary-search a tail and walk its equal run.
        for (std::vector<Entry>& ends : fullEnds_)
            std::sort(ends.begin(), ends.end());
        std::sort(localEnds_.begin(), localEnds_.end());
        return {};
    }

    // The contacts joined to a call (local part `phone`, full number `n`), in Id order.
    void joined(const QString& phone, const QString& n,
                std::vector<const BookContact*>& out) const {
        std::vector<int> found;
        if (!phone.isEmpty()) {
            // A local part with wildcards is matched as a LIKE pattern against every full number,
            // as the join would.
            if (hasWildcard(phone)) {
                for (size_t c = 0; c < contacts_.size(); ++c)
                    for (const BookNumber& number : contacts_[c].numbers)
                        if (endsLike(number.full, phone))
                            found.push_back(int(c));
            } else {
                // A local part shorter than 4 units uses the list for its own length. Full numbers
                // shorter than that are in no such list, and they could not end with it anyway.
                // Each candidate is confirmed with endsWith.
                const qsizetype tail = std::min<qsizetype>(phone.size(), 4);
                lookUp(fullEnds_[tail - 1], phone, tail, [&](int ref) {
                    if (numberOf(ref).full.endsWith(phone))
                        found.push_back(ref / kSlots);
                });
            }
        }
        // A local part of 4 or more units can only end a full number of at least 4. Shorter or
        // wildcard local parts sit in oddLocals_ and are checked directly below.
        if (n.size() >= 4)
            lookUp(localEnds_, n, 4, [&](int ref) {
                if (n.endsWith(numberOf(ref).local))
                    found.push_back(ref / kSlots);
            });
        for (int ref : oddLocals_)
            if (endsLike(n, numberOf(ref).local))
                found.push_back(ref / kSlots);
        // A contact found through several numbers, or in both directions, appears once, and
        // sorting the indices gives Id order.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        out.clear();
        for (int c : found)
            out.push_back(&contacts_[size_t(c)]);
    }

private:
    // A number's end: its last `tail` (1..4) UTF-16 units packed, and up to four units before
    // them, which turn most candidates down before their texts are compared.
    struct Entry {
        quint64 tail = 0;
        quint64 before = 0;
        int ref = 0;         // contact * 5 + number
        int beforeUnits = 0; // units packed in `before`
        bool operator<(const Entry& other) const {
            return tail != other.tail ? tail < other.tail : ref < other.ref;
        }
    };
    // Packs up to four UTF-16 units at 16 bits each, the last unit lowest: "12" becomes
    // 0x00310032.
    static quint64 pack(QStringView text) {
        quint64 key = 0;
        for (QChar c : text)
            key = key << 16 | c.unicode();
        return key;
    }
    static Entry entryOf(QStringView text, qsizetype tail, int ref) {
        // The units before the tail, at most 4: "0301234567" with a tail of 4 has tail "4567" and
        // before "0123".
        const QStringView head = text.first(text.size() - tail).right(4);
        return {pack(text.right(tail)), pack(head), ref, int(head.size())};
    }
    // Calls `found` with every entry that may end `text` or be ended by it: the same last
    // `tail` units, and the same units before them as far as both have them (the caller
    // compares the texts).
    template <typename Found>
    static void lookUp(const std::vector<Entry>& ends, QStringView text, qsizetype tail,
                       Found found) {
        const Entry probe = entryOf(text, tail, 0);
        // Refs are never negative, so a probe with ref 0 sorts before every entry of its tail.
        auto it = std::lower_bound(ends.begin(), ends.end(), Entry{probe.tail, 0, 0, 0});
        for (; it != ends.end() && it->tail == probe.tail; ++it) {
            const int units = std::min(it->beforeUnits, probe.beforeUnits);
            // Only the units both texts have before the tail are compared. They sit nearest-first
            // in the low bits, so the mask keeps just those. With 0 shared units the mask is 0 and
            // every entry of the tail passes. A shift by 64 bits is undefined, so 4 units take the
            // full mask.
            const quint64 mask = units >= 4 ? ~quint64(0) : (quint64(1) << (16 * units)) - 1;
            if ((it->before & mask) == (probe.before & mask))
                found(it->ref);
        }
    }
    const BookNumber& numberOf(int ref) const {
        // ref / 5 is the contact index and ref % 5 the number within it: ref 12 is contact 2,
        // number 2.
        return contacts_[size_t(ref / kSlots)].numbers[size_t(ref % kSlots)];
    }

    std::vector<BookContact> contacts_; // by Id
    std::vector<Entry> fullEnds_[4];    // by the last 1..4 units of the full numbers
    std::vector<Entry> localEnds_;      // by the last 4 units of the local parts
    std::vector<int> oddLocals_;        // local parts shorter than 4 or holding wildcards
};

// The five slots of a call: contact Id (0 for an empty slot) and the matched number.
struct Slots {
    // A user Id of 0 and a null number mark an empty slot.
    std::array<qint64, kSlots> users{};
    std::array<const BookNumber*, kSlots> numbers{};
};

// The slots of a call with the full number `n` from the contacts joined to it.
Slots slotsOf(const QString& n, const std::vector<const BookContact*>& contacts) {
    Slots wanted;
    if (contacts.empty())
        return wanted;
    std::vector<CallerCandidate> candidates;
    std::vector<std::pair<qint64, const BookNumber*>> numbers; // contact Id -> matched number
    candidates.reserve(contacts.size());
    for (const BookContact* contact : contacts) {
        int number = -1;
        candidates.push_back(candidateOf(*contact, n, number));
        numbers.push_back({contact->id, number < 0 ? nullptr : &contact->numbers[size_t(number)]});
    }
    // Slot i takes candidate i - shift after ranking. With a shift of 1, slot 0 stays empty and
    // candidates 0..3 fill slots 1..4.
    RankCandidates(candidates, n);
    const int shift = DoubtfulShift(candidates, n);
    for (int i = 0; i < kSlots; ++i) {
        const int at = i - shift;
        if (at < 0 || size_t(at) >= candidates.size())
            continue;
        const CallerCandidate& candidate = candidates[size_t(at)];
        // A contact with no matching number has an empty display, and its slot stays empty rather
        // than passing to the next candidate.
        if (candidate.contactId == 0 || candidate.display.isEmpty())
            continue;
        // The matched number is found again by contact Id, since ranking may have reordered the
        // candidates.
        for (const auto& [id, number] : numbers)
            if (id == candidate.contactId && number) {
                wanted.users[size_t(i)] = id;
                wanted.numbers[size_t(i)] = number;
                break;
            }
    }
    return wanted;
}

// The stored slots of a call differ from `wanted` (User1, Phone1, ... from column `first` on).
bool slotsDiffer(const SqlRow& row, int first, const Slots& wanted) {
    for (int i = 0; i < kSlots; ++i) {
        // With first at 4, User1 and Phone1 are columns 4 and 5, and User5 and Phone5 are columns
        // 12 and 13.
        const int userColumn = first + i * 2;
        const QByteArrayView phone = row.utf8(userColumn + 1);
        const bool storedEmpty =
            row.isNull(userColumn) || row.utf8(userColumn).isEmpty() || phone.isEmpty();
        const BookNumber* number = wanted.numbers[size_t(i)];
        if (!number) {
            // Both fields empty, as a clear leaves them.
            if (!row.isNull(userColumn) || !row.isNull(userColumn + 1))
                return true;
            continue;
        }
        // A filled slot matches only when the stored user Id and the stored text's bytes both
        // equal the wanted ones.
        if (storedEmpty || row.integer(userColumn) != wanted.users[size_t(i)] ||
            phone != QByteArrayView(number->slotUtf8()))
            return true;
    }
    return false;
}

// More calls than this are matched against the phone book read into memory.
constexpr size_t kMemoryJoinFrom = 2000;

} // namespace

DbError MatchCallersInTransaction(TDataModule1& db, qint64 lowestId, MatchJoin way) {
    SqliteConnection& sql = db.Connection();
    qint64 calls = 0;
    if (way == MatchJoin::Auto) {
        // The count only chooses the join, so it is skipped when the way is given explicitly.
        const DbError error =
            sql.queryRows(QStringLiteral("SELECT count(*) FROM Archives WHERE Id >= :Lowest"),
                          {{"Lowest", lowestId}}, [&](const SqlRow& row) {
                              calls = row.integer(0);
                              return false;
                          });
        if (error)
            return error;
    }
    // Auto switches to the in-memory book above 2000 calls with Id ≥ lowestId.
    const bool inMemory =
        way == MatchJoin::Memory || (way == MatchJoin::Auto && size_t(calls) > kMemoryJoinFrom);

    // The contacts joined to the calls: the phone book in memory for many calls, the indexed
    // join of the database for a few (its rows by call).
    PhoneBookIndex book;
    std::unordered_map<qint64, std::vector<BookContact>> joinedByCall;
    if (inMemory) {
        if (DbError error = book.read(sql))
            return error;
    } else {
        const DbError error = sql.query(
            SortArchiveQuerySql(true), {{"CurrentId", lowestId}}, [&](const QVariantList& row) {
                BookContact contact;
                contact.set(row.value(1).toLongLong(), row.value(4).toString(),
                            [&](int k, int part) {
                                const QVariant& value = row.value(kJoinNumbers + k * 4 + part);
                                return value.isValid() ? value.toString() : QString();
                            });
                joinedByCall[row.value(0).toLongLong()].push_back(std::move(contact));
                return true;
            });
        if (error)
            return error;
    }

    struct Change {
        qint64 id = 0;
        Slots wanted;
    };
    std::vector<Change> changes;
    std::vector<const BookContact*> contacts;
    QString phone;
    QString n;
    QString columns = QStringLiteral("Id, Country, Code, Phone");
    for (int i = 1; i <= kSlots; ++i)
        columns += QStringLiteral(", User%1, Phone%1").arg(i);
    DbError error = sql.queryRows(
        QStringLiteral("SELECT %1 FROM Archives WHERE Id >= :Lowest ORDER BY Id DESC").arg(columns),
        {{"Lowest", lowestId}}, [&](const SqlRow& row) {
            const qint64 id = row.integer(0);
            // The two buffers are reused for every row. phone is the local part, and n is the
            // country, code and local part joined.
            phone.truncate(0);
            appendUtf8(phone, row.utf8(3));
            n.truncate(0);
            appendUtf8(n, row.utf8(1));
            appendUtf8(n, row.utf8(2));
            n += phone;
            if (n.size() <= 2)
                return true; // too short to match: the slots stay as they are
            if (inMemory) {
                book.joined(phone, n, contacts);
            } else {
                contacts.clear();
                const auto found = joinedByCall.find(id);
                if (found != joinedByCall.end()) {
                    // Sorting by contact Id hands slotsOf the contacts in the same order as
                    // PhoneBookIndex::joined does.
                    std::sort(
                        found->second.begin(), found->second.end(),
                        [](const BookContact& a, const BookContact& b) { return a.id < b.id; });
                    for (const BookContact& contact : found->second)
                        contacts.push_back(&contact);
                }
            }
            const Slots wanted = slotsOf(n, contacts);
            // Only rows whose slots change are collected; the updates run after the SELECT has
            // returned every row.
            if (slotsDiffer(row, 4, wanted))
                changes.push_back({id, wanted});
            return true;
        });
    if (error)
        return error;

    QString sets;
    // Builds "User1 = ?1, Phone1 = ?2" through "User5 = ?9, Phone5 = ?10": for i = 2 the part is
    // ", User2 = ?3, Phone2 = ?4", and the Id takes ?11.
    for (int i = 1; i <= kSlots; ++i)
        sets += QStringLiteral("%1User%2 = ?%3, Phone%2 = ?%4")
                    .arg(i == 1 ? QString() : QStringLiteral(", "))
                    .arg(i)
                    .arg(i * 2 - 1)
                    .arg(i * 2);
    return sql.changeEach(QStringLiteral("UPDATE Archives SET %1 WHERE Id = ?11").arg(sets),
                          changes.size(), [&](SqlBinder& bind, size_t row) {
                              const Change& change = changes[row];
                              for (int i = 0; i < kSlots; ++i) {
                                  const BookNumber* number = change.wanted.numbers[size_t(i)];
                                  if (!number) {
                                      // An empty slot writes NULL into both fields, the state
                                      // slotsDiffer expects of an empty slot.
                                      bind.null(i * 2 + 1);
                                      bind.null(i * 2 + 2);
                                      continue;
                                  }
                                  bind.integer(i * 2 + 1, change.wanted.users[size_t(i)]);
                                  bind.text(i * 2 + 2, number->slotUtf8());
                              }
                              bind.integer(11, change.id);
                          });
}

DbError MatchCallers(TDataModule1& db, qint64 lowestId, MatchJoin way) {
    // For callers outside a transaction; StoreArchiveBuffer calls the InTransaction form inside
    // its own.
    return db.RunInTransaction([&] { return MatchCallersInTransaction(db, lowestId, way); });
}

qint64 LastHundredBound(TDataModule1& db, DbError* error) {
    qint64 bound = 0;
    // OFFSET 100 yields the 101st newest Id, the largest one outside the last hundred. With 100
    // calls or fewer no row comes back, and 0 is returned.
    const DbError result = db.Connection().query(
        QStringLiteral("SELECT Id FROM Archives ORDER BY Id DESC LIMIT 1 OFFSET 100"), {},
        [&](const QVariantList& row) {
            bound = row[0].toLongLong();
            return false;
        });
    // The error is reported only when the caller passes somewhere to put it.
    if (error)
        *error = result;
    return bound;
}

} // namespace telmira::contacts
