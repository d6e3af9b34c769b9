#pragma once

#include "contacts/dberror.h"
#include "contacts/queries.h"
#include "contacts/sqlitedb.h"

#include <QString>
#include <QStringList>

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The phone book's search index, kept in memory by zel itself: per contact what the search
// tests, ready to compare (the upper-cased names, the full numbers, the mark), in the order of
// the phone-book query. A pattern of one or two letters matches thousands of contacts and no
// index of the file can serve it, while the copy in memory answers any pattern in a few
// milliseconds. The conditions are the query's own, so the result is exactly the query's.
//
// The file holds nothing that only zel can compute: a change log (NoteBookChanges), filled by
// triggers of plain SQL, names every contact that any program inserted, changed or deleted. The
// index reads the whole phone book when it is made and afterwards only the contacts the log
// names; when the log cannot tell (it was emptied, dropped or its triggers were), the index
// reads the whole phone book again.
namespace telmira::contacts {

// What making the file's side of the index did: objects of earlier versions that called
// functions only zel registers, dropped; the log and its triggers, made when missing.
struct SearchIndexRepair {
    QStringList dropped;
    QStringList created;
};

// Drops the objects of earlier versions (the trigger-kept search tables and every trigger,
// view or index that calls a function or collation only zel registers), makes the change log
// with its triggers when missing and empties it (the index is read whole at opening).
DbError PrepareNoteBookChangeLog(SqliteConnection& db, SearchIndexRepair* repair = nullptr);

// The SQL text of a schema object calls a function or collation that only zel registers.
bool CallsZelOnlyFunction(const QString& sql);

class NoteBookSearchCache {
public:
    // Reads the whole phone book.
    DbError Load(SqliteConnection& db);
    bool Loaded() const { return loaded_; }

    // The Ids the phone-book query returns for these parameters, in its order; first catches
    // up with what changed since the last call. `answered` is false when memory cannot answer
    // (inside an open transaction, or the index could not be read): the query runs in SQL then.
    DbError Find(SqliteConnection& db, NoteBookSearchForm form, bool marked, const QString& search,
                 std::vector<qint64>& ids, bool& answered);

    // A number that changes whenever the index took in a change of the phone book, made in
    // zel or in another program (it catches up first); -1 when it cannot tell.
    qint64 Generation(SqliteConnection& db);

    // Counts of the last catching up, for tests: contacts re-read one by one, whole reads.
    int RowsReread() const { return rowsReread_; }
    int FullReads() const { return fullReads_; }

private:
    // UName, UFamily, USur, UNick, Full1..Full5: `bounds` are offsets into `text_` from
    // `offset` on. The texts of all entries share one string, laid out in the entries' order,
    // so a search reads memory front to back.
    static constexpr int kFields = 9;
    struct Entry {
        qint64 id = 0;
        bool marked = false;
        std::string sortKey; // FamilyName, Name, SurName under collation ZEL
        size_t offset = 0;
        std::array<quint32, kFields + 1> bounds{};

        bool operator<(const Entry& other) const {
            return sortKey != other.sortKey ? sortKey < other.sortKey : id < other.id;
        }
    };
    std::u32string_view field(const Entry& entry, int index) const {
        return std::u32string_view(text_).substr(entry.offset + entry.bounds[size_t(index)],
                                                 entry.bounds[size_t(index) + 1] -
                                                     entry.bounds[size_t(index)]);
    }
    // Lays the texts out again in the entries' order, dropping those of entries gone.
    void compact();
    struct Marks {
        qint64 dataVersion = -1;
        qint64 changes = -1;
        qint64 schemaVersion = -1;
        qint64 logSeq = -1; // the last change log entry taken in; -1 without a log
    };

    DbError readMarks(SqliteConnection& db, Marks& marks);
    DbError readEntries(SqliteConnection& db, const QString& where, std::vector<Entry>& out);
    DbError catchUp(SqliteConnection& db);
    DbError reread(SqliteConnection& db, const std::vector<qint64>& ids);

    std::vector<Entry> entries_; // in the query's order
    std::u32string text_;
    size_t unused_ = 0; // characters of text_ no entry points to
    bool loaded_ = false;
    Marks marks_;
    int rowsReread_ = 0;
    int fullReads_ = 0;
    qint64 generation_ = 0;
};

} // namespace telmira::contacts
