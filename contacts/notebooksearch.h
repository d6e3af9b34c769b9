#pragma once

#include "contacts/dberror.h"
#include "contacts/queries.h"
#include "contacts/sqlitedb.h"

#include <QString>

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The search index of the phone book: NoteBookKey, kept in step with NoteBook by triggers, holds
// per contact what the search tests, ready to compare (the upper-cased names, the full numbers,
// the mark) and a sort key in the order of the phone-book query (zel_sort_key), so the search
// needs no function call per field and no sort.
//
// The search as the user types reads NoteBookKey once into memory (NoteBookSearchCache) and
// tests its patterns there: a pattern of one or two letters matches thousands of contacts and
// no index of the file can serve it, while the copy in memory answers any pattern in a few
// milliseconds. The conditions are the query's own, so the result is exactly the query's.
namespace telmira::contacts {

// Creates the index and its triggers when missing and rebuilds its contents when they do not
// match NoteBook (a file written before the index existed). False, with the reason in `error`,
// when it cannot be made: the queries then run without it.
bool EnsureNoteBookSearchIndex(SqliteConnection& db, DbError& error);

// The phone-book query over the index (parameters :FilterType and :Search); the result is the
// list of Ids.
QString IndexedNoteBookQuerySql(NoteBookSearchForm form);

// NoteBookKey in memory, in the query's order.
class NoteBookSearchCache {
public:
    // The Ids that IndexedNoteBookQuerySql returns for these parameters, in its order. The copy
    // is read again when this connection changed rows or another one changed the file since it
    // was read; inside an open transaction the rows are read but not kept (a rollback would
    // leave them wrong).
    DbError Find(SqliteConnection& db, NoteBookSearchForm form, bool marked, const QString& search,
                 std::vector<qint64>& ids);

private:
    // UName, UFamily, USur, UNick, Full1..Full5: `bounds` are offsets into `text_`.
    static constexpr int kFields = 9;
    struct Entry {
        qint64 id = 0;
        bool marked = false;
        std::array<quint32, kFields + 1> bounds{};
    };
    DbError load(SqliteConnection& db);
    DbError isCurrent(SqliteConnection& db, bool& current);
    std::u32string_view field(const Entry& entry, int index) const {
        return std::u32string_view(text_).substr(entry.bounds[size_t(index)],
                                                 entry.bounds[size_t(index) + 1] -
                                                     entry.bounds[size_t(index)]);
    }

    std::vector<Entry> entries_;
    std::u32string text_;
    bool loaded_ = false;
    qint64 changes_ = -1;
    qint64 dataVersion_ = -1;
};

} // namespace telmira::contacts
