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

bool EnsureNoteBookSearchIndex(SqliteConnection& db, DbError& error) {
    error = db.exec(QStringLiteral(
        "CREATE VIRTUAL TABLE IF NOT EXISTS NoteBookText USING fts5(body, tokenize='trigram')"));
    if (error)
        return false;
    const QString body = bodySql(QStringLiteral("new"));
    error = db.exec(
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS NoteBookTextInsert AFTER INSERT ON NoteBook BEGIN "
            "INSERT INTO NoteBookText(rowid, body) VALUES (new.Id, %1); END;\n"
            "CREATE TRIGGER IF NOT EXISTS NoteBookTextUpdate AFTER UPDATE OF Id, %2 ON NoteBook "
            "BEGIN DELETE FROM NoteBookText WHERE rowid = old.Id; "
            "INSERT INTO NoteBookText(rowid, body) VALUES (new.Id, %1); END;\n"
            "CREATE TRIGGER IF NOT EXISTS NoteBookTextDelete AFTER DELETE ON NoteBook BEGIN "
            "DELETE FROM NoteBookText WHERE rowid = old.Id; END;")
            .arg(body, indexedColumns()));
    if (error)
        return false;
    const qint64 contacts = countOf(db, QStringLiteral("NoteBook"), error);
    if (error)
        return false;
    const qint64 indexed = countOf(db, QStringLiteral("NoteBookText"), error);
    if (error)
        return false;
    if (contacts == indexed)
        return true;
    error = db.transaction([&]() -> DbError {
        if (DbError e = db.exec(QStringLiteral("DELETE FROM NoteBookText")))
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

QString IndexedNoteBookQuerySql(NoteBookSearchForm form, const QString& select) {
    QString sql = NoteBookQuerySql(form, select);
    const qsizetype where = sql.indexOf(QStringLiteral("WHERE\n"));
    if (where < 0)
        return sql;
    return sql.insert(where + 6, QStringLiteral("Id IN (SELECT rowid FROM NoteBookText WHERE "
                                                "NoteBookText MATCH :Fts)\nAND "));
}

} // namespace telmira::contacts
