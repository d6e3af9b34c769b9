#include "contacts/notebooksearch.h"

#include "contacts/schema.h"
#include "contacts/sqlfunctions.h"

#include <QStringList>

namespace telmira::contacts {
namespace {

QString indexedColumns() {
    QStringList columns = {"FamilyName", "Name", "SurName", "Nick"};
    for (int n = 1; n <= 5; ++n)
        columns << QStringLiteral("Phone%1Country").arg(n) << QStringLiteral("Phone%1City").arg(n)
                << QStringLiteral("Phone%1").arg(n);
    return columns.join(QStringLiteral(", "));
}

qint64 countOf(SqliteConnection& db, const QString& table, DbError& error) {
    qint64 count = -1;
    error = db.query(QStringLiteral("SELECT count(*) FROM %1").arg(table), {},
                     [&](const QVariantList& row) {
                         count = row.value(0).toLongLong();
                         return false;
                     });
    return count;
}

// NoteBookKey is stored in the search's order (its key is the sort key and the Id), so a
// search reads it front to back and sorts nothing.
// The row of NoteBookKey for a NoteBook row (`row` "new" in a trigger, empty in a select).
QString keyValuesSql(const QString& row) {
    const QString p = row.isEmpty() ? QString() : row + QLatin1Char('.');
    QStringList values = {p + QStringLiteral("Id"),
                          QStringLiteral("zel_sort_key(%1FamilyName, %1Name, %1SurName)").arg(p),
                          p + QStringLiteral("ImportToPhone")};
    for (const char* name : {"Name", "FamilyName", "SurName", "Nick"})
        values << QStringLiteral("UPPER(%1%2)").arg(p, QLatin1String(name));
    for (int n = 1; n <= 5; ++n)
        values << QStringLiteral("coalesce(%1Phone%2Country, '') || coalesce(%1Phone%2City, '') "
                                 "|| coalesce(%1Phone%2, '')")
                      .arg(p)
                      .arg(n);
    return values.join(QStringLiteral(", "));
}

const char* const kKeyTable =
    "CREATE TABLE IF NOT EXISTS NoteBookKey (Id INTEGER NOT NULL, SortKey BLOB NOT NULL, Mark "
    "INTEGER, UName TEXT, UFamily TEXT, USur TEXT, UNick TEXT, Full1 TEXT, Full2 TEXT, "
    "Full3 TEXT, Full4 TEXT, Full5 TEXT, PRIMARY KEY (SortKey, Id)) WITHOUT ROWID;\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS NoteBookKeyId ON NoteBookKey(Id);";

} // namespace

bool EnsureNoteBookSearchIndex(SqliteConnection& db, DbError& error) {
    // Earlier files also kept a trigram text index beside NoteBookKey; the search no longer
    // asks it, so it goes with its triggers.
    error = db.exec(QStringLiteral(
        "DROP TRIGGER IF EXISTS NoteBookTextInsert; DROP TRIGGER IF EXISTS NoteBookTextUpdate; "
        "DROP TRIGGER IF EXISTS NoteBookTextDelete; DROP TABLE IF EXISTS NoteBookText;"));
    if (!error)
        error = db.exec(QString::fromLatin1(kKeyTable));
    if (error)
        return false;
    const QString keys = keyValuesSql(QStringLiteral("new"));
    // The triggers are made anew at every opening, so that a file always gets this version's.
    error = db.exec(
        QStringLiteral(
            "DROP TRIGGER IF EXISTS NoteBookKeyInsert; DROP TRIGGER IF EXISTS "
            "NoteBookKeyUpdate; DROP TRIGGER IF EXISTS NoteBookKeyDelete;\n"
            "CREATE TRIGGER NoteBookKeyInsert AFTER INSERT ON NoteBook BEGIN "
            "INSERT OR REPLACE INTO NoteBookKey VALUES (%2); END;\n"
            "CREATE TRIGGER NoteBookKeyUpdate AFTER UPDATE OF Id, ImportToPhone, %1 ON NoteBook "
            "BEGIN DELETE FROM NoteBookKey WHERE Id = old.Id; "
            "INSERT OR REPLACE INTO NoteBookKey VALUES (%2); END;\n"
            "CREATE TRIGGER NoteBookKeyDelete AFTER DELETE ON NoteBook BEGIN "
            "DELETE FROM NoteBookKey WHERE Id = old.Id; END;")
            .arg(indexedColumns(), keys));
    if (error)
        return false;
    const qint64 contacts = countOf(db, QStringLiteral("NoteBook"), error);
    if (error)
        return false;
    const qint64 keyed = countOf(db, QStringLiteral("NoteBookKey"), error);
    if (error)
        return false;
    if (contacts == keyed)
        return true;
    error = db.transaction([&]() -> DbError {
        if (DbError e = db.exec(QStringLiteral("DELETE FROM NoteBookKey")))
            return e;
        return db.exec(QStringLiteral("INSERT INTO NoteBookKey SELECT %1 FROM NoteBook")
                           .arg(keyValuesSql(QString())));
    });
    return !error;
}

QString IndexedNoteBookQuerySql(NoteBookSearchForm form) {
    QStringList alternatives;
    if (form == NoteBookSearchForm::SeveralWords)
        alternatives << QStringLiteral("zel_like_any_order(:Search, UName, UFamily, USur, UNick)");
    else
        alternatives << QStringLiteral("UName LIKE :Search")
                     << QStringLiteral("UFamily LIKE :Search")
                     << QStringLiteral("USur LIKE :Search")
                     << QStringLiteral("UNick LIKE '%' || :Search");
    for (int n = 1; n <= 5; ++n)
        alternatives << QStringLiteral("Full%1 LIKE :Search").arg(n);
    return QStringLiteral("SELECT Id FROM NoteBookKey WHERE ((:FilterType = 0) OR "
                          "((:FilterType = 1) AND (Mark = :FilterType)))\nAND (%1)\n"
                          "ORDER BY SortKey, Id")
        .arg(alternatives.join(QStringLiteral("\nOR ")));
}

// ---- the copy in memory

DbError NoteBookSearchCache::isCurrent(SqliteConnection& db, bool& current) {
    qint64 version = -1;
    const DbError error =
        db.query(QStringLiteral("PRAGMA data_version"), {}, [&](const QVariantList& row) {
            version = row.value(0).toLongLong();
            return false;
        });
    current = !error && loaded_ && version == dataVersion_ && db.totalChanges() == changes_;
    dataVersion_ = version;
    return error;
}

DbError NoteBookSearchCache::load(SqliteConnection& db) {
    entries_.clear();
    text_.clear();
    loaded_ = false;
    const qint64 changes = db.totalChanges();
    // NULL reads as empty text: the two differ for LIKE only with a pattern of "%" alone,
    // which every full number (never NULL) matches anyway.
    DbError error = db.query(
        QStringLiteral("SELECT Id, Mark = 1, UName, UFamily, USur, UNick, Full1, Full2, Full3, "
                       "Full4, Full5 FROM NoteBookKey ORDER BY SortKey, Id"),
        {}, [&](const QVariantList& row) {
            Entry entry;
            entry.id = row.value(0).toLongLong();
            entry.marked = row.value(1).toLongLong() == 1;
            for (int i = 0; i < kFields; ++i) {
                entry.bounds[size_t(i)] = quint32(text_.size());
                text_ += ZelCodePoints(row.value(2 + i).toString());
            }
            entry.bounds[kFields] = quint32(text_.size());
            entries_.push_back(entry);
            return true;
        });
    if (error) {
        entries_.clear();
        text_.clear();
        return error;
    }
    loaded_ = !db.inTransaction();
    changes_ = changes;
    return error;
}

DbError NoteBookSearchCache::Find(SqliteConnection& db, NoteBookSearchForm form, bool marked,
                                  const QString& search, std::vector<qint64>& ids) {
    ids.clear();
    bool current = false;
    if (DbError error = isCurrent(db, current))
        return error;
    if (!current)
        if (DbError error = load(db))
            return error;
    const std::u32string pattern = ZelCodePoints(search);
    const std::u32string nickPattern = U"%" + pattern;
    const bool severalWords = form == NoteBookSearchForm::SeveralWords;
    for (const Entry& entry : entries_) {
        if (marked && !entry.marked)
            continue;
        bool match = false;
        if (severalWords) {
            match = ZelLikeAnyOrder(
                pattern, {field(entry, 0), field(entry, 1), field(entry, 2), field(entry, 3)});
        } else {
            for (int i = 0; i < 3 && !match; ++i)
                match = ZelLikeCodePoints(pattern, field(entry, i));
            match = match || ZelLikeCodePoints(nickPattern, field(entry, 3));
        }
        for (int i = 4; i < kFields && !match; ++i)
            match = ZelLikeCodePoints(pattern, field(entry, i));
        if (match)
            ids.push_back(entry.id);
    }
    return {};
}

} // namespace telmira::contacts
