/*
 * Creates or repairs the database schema for the -bdesetup switch and reports what changed.
 * SetupDatabaseSchema snapshots the tables, fields and indexes before calling
 * CreateOrRepairSchema, then diffs against a second snapshot, appending the lines the repair
 * itself returned. Results gather in MaintenanceOutcome; PrintOutcome writes them and turns ok
 * into the exit code. RunDatabaseSetupSwitch picks the folder from its single argument or the work
 * directory's db.
 */
#include "zel/maintenance.h"

#include "contacts/schema.h"
#include "contacts/sqlitedb.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

namespace telmira::app {
namespace {

using contacts::DbError;
using contacts::SqliteConnection;

// The tables, fields ("table.field", lower case) and indexes a database holds.
struct SchemaSnapshot {
    // Table names are kept in lower case, index names as SQLite reports them.
    QSet<QString> tables;
    QSet<QString> fields;
    QSet<QString> indexes;
};

// Field names are read only for tables that appear in AllTables and exist in the file; any other
// table adds nothing to `fields`.
DbError snapshot(SqliteConnection& db, SchemaSnapshot& out) {
    DbError error = db.query(
        QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN ('table', 'index')"), {},
        [&](const QVariantList& row) {
            // Column 0 is the object type and column 1 its name.
            const QString name = row.value(1).toString();
            if (row.value(0).toString() == QStringLiteral("table"))
                out.tables.insert(name.toLower());
            else
                out.indexes.insert(name);
            return true;
        });
    if (error)
        return error;
    for (const contacts::TableDef* table : contacts::AllTables()) {
        if (!out.tables.contains(table->name.toLower()))
            continue;
        error = db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table->name), {},
                         [&](const QVariantList& row) {
                             // Column 1 of table_info is the column name. Keys take the form
                             // "table.field" in lower case, so case differences never count as a
                             // change.
                             out.fields.insert(table->name.toLower() + QLatin1Char('.') +
                                               row.value(1).toString().toLower());
                             return true;
                         });
        if (error)
            return error;
    }
    return {};
}

// What changed between two snapshots, in the order of the table definitions.
QStringList changes(SqliteConnection& db, const SchemaSnapshot& before) {
    SchemaSnapshot after;
    QStringList lines;
    // If the second snapshot fails, the list comes back empty and no change lines are reported.
    if (snapshot(db, after))
        return lines;
    for (const contacts::TableDef* table : contacts::AllTables()) {
        const QString key = table->name.toLower();
        // A newly created table gives a single line, and its fields are not listed one by one.
        if (!before.tables.contains(key)) {
            if (after.tables.contains(key))
                lines << QStringLiteral("Создана таблица %1").arg(table->name);
            continue;
        }
        for (const contacts::FieldDef& field : table->fields) {
            const QString fieldKey = key + QLatin1Char('.') + field.name.toLower();
            if (!before.fields.contains(fieldKey) && after.fields.contains(fieldKey))
                lines << QStringLiteral("В таблицу %1 добавлено поле %2")
                             .arg(table->name, field.name);
        }
    }
    QStringList made;
    // Names starting with sqlite_ are the indexes SQLite makes for itself, so they are left out.
    // The rest are sorted because QSet iteration has no fixed order.
    for (const QString& index : after.indexes)
        if (!before.indexes.contains(index) &&
            !index.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive))
            made << index;
    made.sort();
    for (const QString& index : made)
        lines << QStringLiteral("Создан индекс %1").arg(index);
    return lines;
}

} // namespace

MaintenanceOutcome SetupDatabaseSchema(const QString& databaseDir) {
    MaintenanceOutcome outcome;
    const QString folder = QFileInfo(databaseDir).absoluteFilePath();
    const QString path = QDir(folder).filePath(QStringLiteral("zel.sqlite"));
    // Marks the outcome failed, adds the message and returns a copy of it, so report lines
    // gathered so far are kept.
    auto fail = [&](const QString& message) {
        outcome.ok = false;
        outcome.errors << message;
        return outcome;
    };
    // A plain file at that path is refused before mkpath is tried.
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        return fail(QStringLiteral("Ошибка: %1 не папка").arg(folder));
    // Checked before the connection opens, so the report can tell a new file from an existing one.
    const bool existed = QFileInfo::exists(path);
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("Ошибка: не удается создать папку базы данных %1").arg(folder));
    DbError error;
    auto db = SqliteConnection::open(path, QStringLiteral("zel"), true, error);
    if (!db)
        return fail(QStringLiteral("Ошибка: ") + error.message);
    SchemaSnapshot before;
    // This snapshot is taken before any repair, which is what the diff in `changes` compares
    // against.
    if ((error = snapshot(*db, before)))
        return fail(QStringLiteral("Ошибка: ") + error.message);
    outcome.report << QStringLiteral("База данных %1%2")
                          .arg(path, existed ? QString() : QStringLiteral(" создана"));
    QStringList repaired;
    error = contacts::CreateOrRepairSchema(*db, &repaired);
    // The changes are collected even when the repair returned an error, so the report shows what
    // was done before the failure.
    const QStringList done = changes(*db, before) + repaired;
    outcome.report << done;
    if (error)
        return fail(QStringLiteral("Ошибка: ") + error.message);
    // The "no changes" line appears only when nothing was made or repaired and no error occurred.
    if (done.isEmpty())
        outcome.report << QStringLiteral("Все таблицы и индексы на месте: изменений нет");
    return outcome;
}

int PrintOutcome(const MaintenanceOutcome& outcome) {
    for (const QString& line : outcome.report)
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    // stdout is flushed before the errors are written, so the report comes first when both streams
    // go to one terminal.
    std::fflush(stdout);
    for (const QString& line : outcome.errors)
        std::fprintf(stderr, "zel: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return outcome.ok ? 0 : 1;
}

int RunDatabaseSetupSwitch(const QStringList& arguments, const QString& workDir) {
    // Zero or one argument is accepted.
    if (arguments.size() > 1) {
        MaintenanceOutcome outcome;
        outcome.ok = false;
        outcome.errors << QStringLiteral("Ошибка: -bdesetup принимает одну папку базы данных; "
                                         "формат: zel -bdesetup [ПАПКА]");
        return PrintOutcome(outcome);
    }
    // An empty or blank argument, for example "  ", falls back to QDir(workDir).filePath("db").
    const QString dir = arguments.value(0).trimmed();
    return PrintOutcome(
        SetupDatabaseSchema(dir.isEmpty() ? QDir(workDir).filePath(QStringLiteral("db")) : dir));
}

} // namespace telmira::app
