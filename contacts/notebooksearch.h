#pragma once

#include "contacts/dberror.h"
#include "contacts/queries.h"
#include "contacts/sqlitedb.h"

#include <QString>

// The search index of the phone book: the table NoteBookText (SQLite FTS5 with the trigram
// tokenizer) holds, per contact, the upper-cased names and the full numbers, kept in step with
// NoteBook by triggers. A search whose pattern holds a run of three or more characters between
// its wildcards first asks the index which contacts hold every such run, then tests only those
// with the query's own conditions, so the result is exactly the query's.
namespace telmira::contacts {

// Creates the index and its triggers when missing and rebuilds its contents when they do not
// match NoteBook (a file written before the index existed). False, with the reason in `error`,
// when this SQLite has no FTS5: the queries then run without the index.
bool EnsureNoteBookSearchIndex(SqliteConnection& db, DbError& error);

// The MATCH expression that every matching contact satisfies: each run of three or more
// characters between "%" and "_" as a quoted phrase, joined by AND; empty when the pattern has
// no such run or the form lets a run cross from one name field into the next.
QString NoteBookIndexMatch(NoteBookSearchForm form, const QString& pattern);

// NoteBookQuerySql(form, select) narrowed to the contacts the index finds for :Fts.
QString IndexedNoteBookQuerySql(NoteBookSearchForm form, const QString& select);

} // namespace telmira::contacts
