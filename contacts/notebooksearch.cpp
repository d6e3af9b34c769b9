#include "contacts/notebooksearch.h"

#include "contacts/schema.h"

#include <QStringList>

namespace telmira::contacts {
namespace {

// The indexed text of a NoteBook row (`row` is "new" in a trigger, empty in a plain select):
// the four names upper-cased, then the five full numbers, one per line.
QString bodySql(const QString& row) {
    const QString p = row.isEmpty() ? QString() : row + QLatin1Char('.');
    QStringList parts;
    for (const char* name : {"FamilyName", "Name", "SurName", "Nick"})
        parts << QStringLiteral("coalesce(UPPER(%1%2), '')").arg(p, QLatin1String(name));
    for (int n = 1; n <= 5; ++n)
        parts << QStringLiteral("coalesce(%1Phone%2Country, '') || coalesce(%1Phone%2City, '') "
                                "|| coalesce(%1Phone%2, '')")
                     .arg(p)
                     .arg(n);
    return parts.join(QStringLiteral(" || char(10) || "));
}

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

} // namespace

namespace {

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
    error = db.exec(QStringLiteral(
        "CREATE VIRTUAL TABLE IF NOT EXISTS NoteBookText USING fts5(body, tokenize='trigram')"));
    if (!error)
        error = db.exec(QString::fromLatin1(kKeyTable));
    if (error)
        return false;
    const QString body = bodySql(QStringLiteral("new"));
    const QString keys = keyValuesSql(QStringLiteral("new"));
    // The triggers are made anew at every opening, so that a file always gets this version's.
    error = db.exec(
        QStringLiteral(
            "DROP TRIGGER IF EXISTS NoteBookTextInsert; DROP TRIGGER IF EXISTS "
            "NoteBookTextUpdate; DROP TRIGGER IF EXISTS NoteBookTextDelete;\n"
            "CREATE TRIGGER IF NOT EXISTS NoteBookTextInsert AFTER INSERT ON NoteBook BEGIN "
            "INSERT INTO NoteBookText(rowid, body) VALUES (new.Id, %1); "
            "INSERT OR REPLACE INTO NoteBookKey VALUES (%3); END;\n"
            "CREATE TRIGGER IF NOT EXISTS NoteBookTextUpdate AFTER UPDATE OF Id, ImportToPhone, "
            "%2 ON NoteBook BEGIN DELETE FROM NoteBookText WHERE rowid = old.Id; "
            "INSERT INTO NoteBookText(rowid, body) VALUES (new.Id, %1); "
            "DELETE FROM NoteBookKey WHERE Id = old.Id; "
            "INSERT OR REPLACE INTO NoteBookKey VALUES (%3); END;\n"
            "CREATE TRIGGER IF NOT EXISTS NoteBookTextDelete AFTER DELETE ON NoteBook BEGIN "
            "DELETE FROM NoteBookText WHERE rowid = old.Id; "
            "DELETE FROM NoteBookKey WHERE Id = old.Id; END;")
            .arg(body, indexedColumns(), keys));
    if (error)
        return false;
    const qint64 contacts = countOf(db, QStringLiteral("NoteBook"), error);
    if (error)
        return false;
    const qint64 indexed = countOf(db, QStringLiteral("NoteBookText"), error);
    if (error)
        return false;
    const qint64 keyed = countOf(db, QStringLiteral("NoteBookKey"), error);
    if (error)
        return false;
    if (contacts == indexed && contacts == keyed)
        return true;
    error = db.transaction([&]() -> DbError {
        if (DbError e =
                db.exec(QStringLiteral("DELETE FROM NoteBookText; DELETE FROM NoteBookKey")))
            return e;
        if (DbError e = db.exec(QStringLiteral("INSERT INTO NoteBookKey SELECT %1 FROM NoteBook")
                                    .arg(keyValuesSql(QString()))))
            return e;
        return db.exec(QStringLiteral("INSERT INTO NoteBookText(rowid, body) SELECT Id, %1 FROM "
                                      "NoteBook")
                           .arg(bodySql(QString())));
    });
    return !error;
}

QString NoteBookIndexMatch(NoteBookSearchForm form, const QString& pattern) {
    // Several words match the names joined in any order: a run may cross from one name into
    // the next and so be in no single field of the index.
    if (form == NoteBookSearchForm::SeveralWords)
        return QString();
    QStringList phrases;
    QString run;
    auto flush = [&] {
        // Three characters are the least the trigram index can look up.
        if (run.size() >= 3)
            phrases << QLatin1Char('"') + QString(run).replace('"', QStringLiteral("\"\"")) +
                           QLatin1Char('"');
        run.clear();
    };
    for (QChar c : pattern) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\n'))
            flush();
        else
            run += c;
    }
    flush();
    return phrases.join(QStringLiteral(" AND "));
}

QString IndexedNoteBookQuerySql(NoteBookSearchForm form, bool useText) {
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
    return QStringLiteral("SELECT Id FROM NoteBookKey WHERE %1((:FilterType = 0) OR "
                          "((:FilterType = 1) AND (Mark = :FilterType)))\nAND (%2)\n"
                          "ORDER BY SortKey, Id")
        .arg(useText ? QStringLiteral("Id IN (SELECT rowid FROM NoteBookText WHERE NoteBookText "
                                      "MATCH :Fts) AND ")
                     : QString(),
             alternatives.join(QStringLiteral("\nOR ")));
}

} // namespace telmira::contacts
