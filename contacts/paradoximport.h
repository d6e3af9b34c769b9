#pragma once

#include "contacts/dberror.h"

#include <QString>
#include <QStringList>

// The import of an earlier installation's Paradox tables (NoteBook.db, Archives.db and
// MelodyList.db with their .mb files) into the SQLite tables. Run twice, it adds nothing the
// second time.
namespace telmira::contacts {

class SqliteConnection;

struct ParadoxImportReport {
    DbError error;      // the first failure; nothing of that table is kept then
    QStringList report; // one line per table: what was added and what was there already
};

// Imports every table of the three found in `folder` (file names in any letter case):
// - NoteBook: a contact equal in every field to a stored one is not added again; a new contact
//   keeps its old Id when that Id is free;
// - Archives: the calls, their User fields following the contacts' new Ids; a call equal in
//   every field to a stored one is not added again;
// - MelodyList: the melody sets above 2 (sets 1 and 2 come with the installation); a set and
//   position already stored is kept as it is.
// Fields are matched by name; fields the Paradox table lacks stay empty. Each table is one
// transaction.
ParadoxImportReport ImportParadoxTables(SqliteConnection& db, const QString& folder);

} // namespace telmira::contacts
