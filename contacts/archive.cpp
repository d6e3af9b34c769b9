#include "contacts/archive.h"

#include "contacts/datamodule.h"
#include "contacts/numbers.h"
#include "contacts/queries.h"
#include "contacts/splitnumber.h"
#include "contacts/sqlitedb.h"
#include "link/numbercodes.h"

#include <QHash>
#include <QMultiHash>

#include <algorithm>

namespace telmira::contacts {
namespace {

constexpr int kCallItem = 25;
constexpr int kMessageItem = 28;
constexpr int kSlots = 5;

int byteAt(const QByteArray& data, qsizetype i) {
    return static_cast<std::uint8_t>(data.at(i));
}

QTime timeOf(int hour, int minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return {};
    return QTime(hour, minute, 0);
}

// The full number of a raw number from the phone: split with the extension dropped.
SplitResult splitRaw(const QString& number, const OriginSettings& origin,
                     const TCodeDirectory& directory) {
    if (number.isEmpty())
        return {};
    return SplitNumberWithExtension(number, true, origin, directory);
}

struct PendingCall {
    Record values;
    int type = 0;
    qint64 id = 0;
};

} // namespace

// ---- decoding

CallDuration DecodeDuration(int d) {
    if (d < 448)
        return {d, 0};
    return {0, d & 0x3F};
}

std::optional<QTime> LengthOf(const CallDuration& duration) {
    if (duration.seconds >= 60 || duration.minutes / 60 > 23)
        return std::nullopt;
    return QTime(duration.minutes / 60, duration.minutes % 60, duration.seconds);
}

QDate RecordDate(bool yearParity, int day, int month, const QDate& today) {
    int year = today.year();
    if (int(yearParity) != (year & 1))
        --year;
    if (!QDate::isValid(year, month, day))
        return {};
    return QDate(year, month, day);
}

std::optional<DecodedCall> DecodeCallItem(const QByteArray& data, const QDate& today) {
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
    const bool lostOnly = LostCallsOnly();
    if (type == 0) {
        if (!lostOnly) {
            outgoingNew = true;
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
    const QTime callLength = length.isValid() ? length : QTime(0, 0);
    for (const AnsweringMachineEntry& entry : messages)
        if (entry.fullNumber == fullNumber && entry.date == date && entry.time == time &&
            entry.length == callLength)
            return entry.message;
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
            state.messages.append({parts.country + parts.city + parts.local, message->date,
                                   message->time, LengthOf(message->duration).value_or(QTime(0, 0)),
                                   message->message});
            ++result.messages;
        }
    }
    if (calls.empty())
        return result;

    result.error = db.RunInTransaction([&]() -> DbError {
        for (PendingCall& call : calls)
            if (DbError error = db.Insert(Table::Archives, call.values, &call.id))
                return error;
        return MatchCallersInTransaction(db, calls.front().id);
    });
    if (result.error)
        return result;
    state.currentId = calls.front().id;
    for (const PendingCall& call : calls)
        state.MarkStored(call.id, call.type);
    result.stored = int(calls.size());
    result.lastType = calls.back().type;
    return result;
}

// ---- matching

namespace {

QString text(const QVariant& value) {
    return value.isValid() ? value.toString() : QString();
}

struct StoredCall {
    qint64 id = 0;
    QString n;
    QString phone;               // the local part
    QVariant stored[kSlots * 2]; // User1, Phone1, ... as stored
};

// A row of the caller matching join (SortArchiveQuerySql's columns): ArchiveID, UserID,
// CallDate, CallTime, MainPhone, then country, city, local part and label of numbers 1..5.
constexpr int kJoinNumbers = 5;

CallerCandidate candidateOf(const QVariantList& row, const QString& n) {
    CallerCandidate candidate;
    candidate.contactId = row.value(1).toLongLong();
    std::array<ContactNumber, kContactNumbers> numbers;
    for (int k = 1; k <= kSlots; ++k) {
        const int at = kJoinNumbers + (k - 1) * 4;
        numbers[size_t(k - 1)] = {text(row.value(at)), text(row.value(at + 1)),
                                  text(row.value(at + 2)), QString()};
    }
    const std::optional<int> picked = PickMatchingPhone(n, numbers);
    if (!picked)
        return candidate;
    const int k = *picked + 1;
    const QString p = QStringLiteral("Phone%1").arg(k);
    const ContactNumber& number = numbers[size_t(k - 1)];
    QString display = NumberDisplayText(number.country, number.city, number.local) +
                      QStringLiteral(" — ") + text(row.value(kJoinNumbers + (k - 1) * 4 + 3));
    display.remove(QLatin1Char(':'));
    display.replace(QStringLiteral("— -"), QStringLiteral("— "));
    candidate.display = display;
    candidate.local = number.local;
    candidate.country = number.country;
    candidate.city = number.city;
    QString mainPhone = text(row.value(4)).trimmed();
    if (mainPhone.isEmpty())
        mainPhone = QStringLiteral("Phone1");
    candidate.main = mainPhone.compare(p, Qt::CaseInsensitive) == 0;
    return candidate;
}

bool sameSlot(const QVariant& stored, const QVariant& wanted) {
    const bool storedEmpty = !stored.isValid() || stored.isNull() || stored.toString().isEmpty();
    const bool wantedEmpty = !wanted.isValid() || wanted.isNull() || wanted.toString().isEmpty();
    if (storedEmpty || wantedEmpty)
        return storedEmpty == wantedEmpty;
    return stored.toString() == wanted.toString();
}

} // namespace

namespace {

// An SQL literal of a slot value: NULL, an integer or a quoted text.
QString literal(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return QString::number(value.toLongLong());
    QString text = value.toString();
    text.remove(QChar(0));
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Writes the changed slots. A few records are updated one by one; many (a whole-archive
// refresh) go through a temporary table in large statements and one UPDATE, which spares
// preparing a statement per record.
DbError writeSlots(TDataModule1& db, const std::vector<std::pair<qint64, Record>>& changes) {
    constexpr size_t kOneByOne = 32;
    if (changes.size() <= kOneByOne) {
        for (const auto& [id, values] : changes)
            if (DbError error = db.Update(Table::Archives, id, values))
                return error;
        return {};
    }
    SqliteConnection& sql = db.Connection();
    QString columns = QStringLiteral("Id INTEGER PRIMARY KEY");
    QString sets;
    for (int i = 1; i <= kSlots; ++i) {
        columns += QStringLiteral(", User%1, Phone%1").arg(i);
        sets += QStringLiteral("%1User%2 = s.User%2, Phone%2 = s.Phone%2")
                    .arg(i == 1 ? QString() : QStringLiteral(", "))
                    .arg(i);
    }
    if (DbError error = sql.exec(
            QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS zel_match_slots (%1); DELETE FROM "
                           "temp.zel_match_slots;")
                .arg(columns)))
        return error;
    constexpr size_t kRowsPerStatement = 500;
    for (size_t first = 0; first < changes.size(); first += kRowsPerStatement) {
        QStringList rows;
        for (size_t k = first; k < std::min(changes.size(), first + kRowsPerStatement); ++k) {
            const auto& [id, values] = changes[k];
            QStringList row{QString::number(id)};
            for (int i = 1; i <= kSlots; ++i)
                row << literal(values.value(QStringLiteral("User%1").arg(i)))
                    << literal(values.value(QStringLiteral("Phone%1").arg(i)));
            rows << QLatin1Char('(') + row.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        if (DbError error = sql.exec(QStringLiteral("INSERT INTO temp.zel_match_slots VALUES ") +
                                     rows.join(QLatin1Char(','))))
            return error;
    }
    return sql.exec(QStringLiteral("UPDATE Archives SET %1 FROM temp.zel_match_slots AS s WHERE "
                                   "Archives.Id = s.Id; DELETE FROM temp.zel_match_slots;")
                        .arg(sets));
}

} // namespace

namespace {

// More calls than this are matched against the phone book read into memory.
constexpr size_t kMemoryJoinFrom = 2000;

bool hasWildcard(const QString& text) {
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
}

// `text` LIKE `pattern` as the connection compares (case-sensitive; "%" any run, "_" one
// character).
bool like(QStringView text, QStringView pattern) {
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
    while (p < pattern.size() && pattern[p] == QLatin1Char('%'))
        ++p;
    return p == pattern.size();
}

// text LIKE '%' || pattern
bool endsLike(const QString& text, const QString& pattern) {
    if (!hasWildcard(pattern))
        return text.endsWith(pattern);
    return like(text, QString(QLatin1Char('%') + pattern));
}

// The phone book in memory, in the form of the matching join's rows, with the numbers indexed
// by their ends: a contact joins a call when one of its full numbers ends with the call's local
// part, or the call's full number ends with one of its local parts.
class PhoneBookIndex {
public:
    DbError read(TDataModule1& db) {
        QString columns = QStringLiteral("Id, MainPhone");
        for (int n = 1; n <= kSlots; ++n)
            columns +=
                QStringLiteral(", Phone%1Country, Phone%1City, Phone%1, Phone%1Label").arg(n);
        const DbError error = db.Connection().query(
            QStringLiteral("SELECT %1 FROM NoteBook ORDER BY Id").arg(columns), {},
            [&](const QVariantList& row) {
                QVariantList joinRow{QVariant(), row[0], QVariant(), QVariant(), row[1]};
                joinRow.append(row.mid(2));
                rows_.push_back(std::move(joinRow));
                return true;
            });
        if (error)
            return error;
        for (size_t c = 0; c < rows_.size(); ++c) {
            for (int n = 0; n < kSlots; ++n) {
                const int at = kJoinNumbers + n * 4;
                const QString full =
                    text(rows_[c][at]) + text(rows_[c][at + 1]) + text(rows_[c][at + 2]);
                const QString local = text(rows_[c][at + 2]);
                fulls_.push_back({full, c});
                for (int k = 1; k <= 4 && k <= full.size(); ++k)
                    fullEnds_[k - 1].insert(full.right(k), fulls_.size() - 1);
                if (local.isEmpty())
                    continue;
                if (local.size() >= 4 && !hasWildcard(local))
                    localEnds_.insert(local.right(4), {local, c});
                else
                    oddLocals_.push_back({local, c});
            }
        }
        return {};
    }

    // The rows of the contacts joined to a call (local part `phone`, full number `n`), by Id.
    std::vector<const QVariantList*> joined(const QString& phone, const QString& n) const {
        std::vector<size_t> contacts;
        if (!phone.isEmpty()) {
            if (hasWildcard(phone)) {
                for (const auto& [full, c] : fulls_)
                    if (endsLike(full, phone))
                        contacts.push_back(c);
            } else {
                const auto& ends = fullEnds_[std::min<qsizetype>(phone.size(), 4) - 1];
                for (auto it = ends.constFind(phone.right(4));
                     it != ends.constEnd() && it.key() == phone.right(4); ++it)
                    if (fulls_[*it].first.endsWith(phone))
                        contacts.push_back(fulls_[*it].second);
            }
        }
        if (n.size() >= 4)
            for (auto it = localEnds_.constFind(n.right(4));
                 it != localEnds_.constEnd() && it.key() == n.right(4); ++it)
                if (n.endsWith(it->first))
                    contacts.push_back(it->second);
        for (const auto& [local, c] : oddLocals_)
            if (endsLike(n, local))
                contacts.push_back(c);
        std::sort(contacts.begin(), contacts.end());
        contacts.erase(std::unique(contacts.begin(), contacts.end()), contacts.end());
        std::vector<const QVariantList*> out;
        out.reserve(contacts.size());
        for (size_t c : contacts)
            out.push_back(&rows_[c]);
        return out;
    }

private:
    std::vector<QVariantList> rows_;                // by Id
    std::vector<std::pair<QString, size_t>> fulls_; // full number, contact
    QMultiHash<QString, size_t> fullEnds_[4];       // last 1..4 characters -> fulls_ index
    QMultiHash<QString, std::pair<QString, size_t>> localEnds_; // last 4 -> local, contact
    std::vector<std::pair<QString, size_t>> oddLocals_;         // shorter than 4 or with wildcards
};

} // namespace

DbError MatchCallersInTransaction(TDataModule1& db, qint64 lowestId, MatchJoin way) {
    QString columns = QStringLiteral("Id, Country, Code, Phone");
    for (int i = 1; i <= kSlots; ++i)
        columns += QStringLiteral(", User%1, Phone%1").arg(i);
    std::vector<StoredCall> calls;
    DbError error = db.Connection().query(
        QStringLiteral("SELECT %1 FROM Archives WHERE Id >= :Lowest ORDER BY Id DESC").arg(columns),
        {{"Lowest", lowestId}}, [&](const QVariantList& row) {
            StoredCall call;
            call.id = row[0].toLongLong();
            call.n = text(row[1]) + text(row[2]) + text(row[3]);
            call.phone = text(row[3]);
            for (int i = 0; i < kSlots * 2; ++i)
                call.stored[i] = row[4 + i];
            calls.push_back(std::move(call));
            return true;
        });
    if (error)
        return error;
    // The contacts joined to each call (SortArchiveQuery's rows, by contact Id). A refresh of
    // many calls looks the phone book up in memory; a few calls ask the indexed join.
    std::vector<QVariantList> join;
    QHash<qint64, std::vector<const QVariantList*>> joined;
    joined.reserve(qsizetype(calls.size()));
    const bool inMemory =
        way == MatchJoin::Memory || (way == MatchJoin::Auto && calls.size() > kMemoryJoinFrom);
    PhoneBookIndex book;
    if (inMemory) {
        if (DbError bookError = book.read(db))
            return bookError;
        for (const StoredCall& call : calls)
            if (call.n.size() > 2)
                if (std::vector<const QVariantList*> rows = book.joined(call.phone, call.n);
                    !rows.empty())
                    joined.insert(call.id, std::move(rows));
    } else {
        error = db.Connection().query(SortArchiveQuerySql(true), {{"CurrentId", lowestId}},
                                      [&](const QVariantList& row) {
                                          join.push_back(row);
                                          return true;
                                      });
        if (error)
            return error;
        for (const QVariantList& row : join)
            joined[row.value(0).toLongLong()].push_back(&row);
    }

    std::vector<std::pair<qint64, Record>> changes;
    for (const StoredCall& call : calls) {
        if (call.n.size() <= 2)
            continue; // too short to match: the slots stay as they are
        std::vector<CallerCandidate> candidates;
        const auto found = joined.constFind(call.id);
        if (found != joined.constEnd())
            for (const QVariantList* row : *found)
                candidates.push_back(candidateOf(*row, call.n));
        RankCandidates(candidates, call.n);
        const int shift = DoubtfulShift(candidates, call.n);
        Record values;
        bool changed = false;
        for (int i = 1; i <= kSlots; ++i) {
            const int at = i - 1 - shift;
            QVariant user;
            QVariant phone;
            if (at >= 0 && size_t(at) < candidates.size() &&
                candidates[size_t(at)].contactId != 0 &&
                !candidates[size_t(at)].display.isEmpty()) {
                user = candidates[size_t(at)].contactId;
                phone = candidates[size_t(at)].display.left(50);
            }
            changed = changed || !sameSlot(call.stored[(i - 1) * 2], user) ||
                      !sameSlot(call.stored[(i - 1) * 2 + 1], phone);
            values.insert(QStringLiteral("User%1").arg(i), user);
            values.insert(QStringLiteral("Phone%1").arg(i), phone);
        }
        if (changed)
            changes.push_back({call.id, std::move(values)});
    }
    return writeSlots(db, changes);
}

DbError MatchCallers(TDataModule1& db, qint64 lowestId, MatchJoin way) {
    return db.RunInTransaction([&] { return MatchCallersInTransaction(db, lowestId, way); });
}

qint64 LastHundredBound(TDataModule1& db, DbError* error) {
    qint64 bound = 0;
    const DbError result = db.Connection().query(
        QStringLiteral("SELECT Id FROM Archives ORDER BY Id DESC LIMIT 1 OFFSET 100"), {},
        [&](const QVariantList& row) {
            bound = row[0].toLongLong();
            return false;
        });
    if (error)
        *error = result;
    return bound;
}

} // namespace telmira::contacts
