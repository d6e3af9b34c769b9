#pragma once

#include "contacts/dberror.h"
#include "contacts/queries.h"
#include "contacts/sqlitedb.h"

#include <QString>

// The search index of the phone book, kept in step with NoteBook by triggers:
//  - NoteBookKey holds per contact what the search tests, ready to compare: the upper-cased
//    names, the full numbers, the mark and a sort key in the order of the phone-book query
//    (zel_sort_key), so the search needs no function call per field and no sort;
//  - NoteBookText (SQLite FTS5 with the trigram tokenizer) holds the same texts for lookup: a
//    pattern with a run of three or more characters between its wildcards first asks it which
//    contacts hold every such run.
// The conditions are the query's own, so the result is exactly the query's.
namespace telmira::contacts {

// Creates the index and its triggers when missing and rebuilds its contents when they do not
// match NoteBook (a file written before the index existed). False, with the reason in `error`,
// when this SQLite has no FTS5: the queries then run without the index.
bool EnsureNoteBookSearchIndex(SqliteConnection& db, DbError& error);

// The MATCH expression that every matching contact satisfies: each run of three or more
// characters between "%" and "_" as a quoted phrase, joined by AND; empty when the pattern has
// no such run or the form lets a run cross from one name field into the next.
QString NoteBookIndexMatch(NoteBookSearchForm form, const QString& pattern);

// The phone-book query over the index (parameters :FilterType, :Search and, with `useText`,
// :Fts, the match of NoteBookIndexMatch); the result is the list of Ids.
QString IndexedNoteBookQuerySql(NoteBookSearchForm form, bool useText);

} // namespace telmira::contacts
