#pragma once

#include "contacts/calcfields.h"
#include "contacts/dberror.h"
#include "contacts/findcaller.h"
#include "contacts/origin.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>
#include <vector>

// The call archive's side of the phone's replies: call records (item 25) and the answering
// machine's message list (item 28) decoded, stored newest first in Archives with the new-call
// marks, and every stored call matched against the phone book (up to five candidate contacts,
// best first).
namespace telmira::contacts {

class TCodeDirectory;
class TDataModule1;

// ---- decoding

// The duration word D of items 25 and 28: below 448 whole minutes; from 448 on the low six bits
// are the seconds of a call shorter than a minute.
struct CallDuration {
    int minutes = 0;
    int seconds = 0;
    bool operator==(const CallDuration&) const = default;
};
CallDuration DecodeDuration(int d);
// The stored length: minutes div 60 hours, minutes mod 60 minutes, the seconds. None when the
// seconds are 60 or more (or the hours do not fit a time of day).
std::optional<QTime> LengthOf(const CallDuration& duration);
// The date of a record: this year, or the year before when the parity bit differs from the
// lowest bit of this year. Invalid when day and month make no date.
QDate RecordDate(bool yearParity, int day, int month, const QDate& today);

struct DecodedCall {
    bool incoming = false;
    QDate date;
    QTime time;
    CallDuration duration;
    QString number;
};
// Item 25's data (after the code and length bytes); none when it is too short or its date or
// time is impossible.
std::optional<DecodedCall> DecodeCallItem(const QByteArray& data, const QDate& today);

struct DecodedMessage {
    int message = 0;
    QDate date;
    QTime time;
    CallDuration duration;
    QString number;
};
// Item 28's data; none when it is too short or its date or time is impossible.
std::optional<DecodedMessage> DecodeMessageItem(const QByteArray& data, const QDate& today);

// ---- process-wide state: answering-machine list and new-call marks

struct AnsweringMachineEntry {
    QString fullNumber; // country + city + local part
    QDate date;
    QTime time;
    QTime length; // 00:00:00 when the duration is not a time
    int message = 0;
};

class ArchiveState : public ArchiveCallState {
public:
    // Archives.LostCallsIsNew: only missed calls count as new. Read whenever it matters (the
    // settings dialog may change it); false when not set.
    std::function<bool()> lostCallsOnly;

    bool incomingNew = false;
    bool outgoingNew = false;
    qint64 firstNewIncoming = -1;
    qint64 firstNewOutgoing = -1;
    // SortArchiveQuery.CurrentId: the first record stored from the last buffer.
    qint64 currentId = 0;
    QList<AnsweringMachineEntry> messages;

    bool LostCallsOnly() const { return lostCallsOnly && lostCallsOnly(); }
    // Marks a record just stored (in the order they were stored).
    void MarkStored(qint64 id, int type);
    void ClearIncoming();
    void ClearOutgoing();
    void ClearAll() {
        ClearIncoming();
        ClearOutgoing();
    }

    // ArchiveCallState
    int MessageNumber(const QString& fullNumber, const QDate& date, const QTime& time,
                      const QTime& length) const override;
    bool IsNew(qint64 id, int type) const override;
};

// ---- storing a reply buffer

struct ArchiveStoreResult {
    DbError error;     // the buffer's calls were not stored (nothing of them was)
    int stored = 0;    // call records stored
    int lastType = -1; // type of the last stored record
    int messages = 0;  // answering-machine entries added
    int skipped = 0;   // items with an impossible date or time, or cut short
};

// One archive reply buffer (the three trailing bytes already removed): the call records are
// stored and matched against the phone book in one transaction (all or none), the marks and
// `currentId` follow the stored records, the answering-machine entries join the list.
ArchiveStoreResult StoreArchiveBuffer(TDataModule1& db, ArchiveState& state,
                                      const QByteArray& buffer, const OriginSettings& origin,
                                      const TCodeDirectory& directory, const QDate& today);

// ---- caller matching

// The candidates of a call are ranked and picked as the caller lookup does it
// (contacts/findcaller.h: PickMatchingPhone, RankCandidates, DoubtfulShift).

// How the contacts joined to the calls are found: the indexed join of the database, or the
// phone book read into memory and indexed by the ends of its numbers (the same rows; faster
// for many calls). Auto takes memory for more than a few thousand calls.
enum class MatchJoin { Auto, Sql, Memory };

// Fills the five candidate slots of every record with Id at least `lowestId` (one commit).
DbError MatchCallers(TDataModule1& db, qint64 lowestId, MatchJoin way = MatchJoin::Auto);
// The same inside a transaction the caller runs.
DbError MatchCallersInTransaction(TDataModule1& db, qint64 lowestId,
                                  MatchJoin way = MatchJoin::Auto);
// The bound of the last-100 refresh: the Id of the record 100 rows on from the newest, 0 when
// the archive is shorter.
qint64 LastHundredBound(TDataModule1& db, DbError* error = nullptr);

} // namespace telmira::contacts
