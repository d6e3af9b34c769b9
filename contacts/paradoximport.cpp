/*
 * Imports three Paradox tables from a folder into SQLite: contacts from NoteBook.db, calls from
 * Archives.db and melodies from MelodyList.db, in that order. Each table's rows are mapped onto
 * the SQLite fields by name, fitted with FitValue and inserted in one transaction per table,
 * skipping rows already stored. Contacts go first because each old contact Id is recorded against
 * its SQLite Id in a shared map. The calls step uses that map to rewrite User1 to User5. Each
 * imported file adds a report line, and the first error stops the import.
 */
#include "contacts/paradoximport.h"

#include "contacts/paradoxtable.h"
#include "contacts/schema.h"
#include "contacts/sqlitedb.h"

#include <QDir>
#include <QHash>

namespace telmira::contacts {
namespace {

// Finds the file by case-insensitive name among the folder's files. An empty result makes the
// import skip that step.
QString findFile(const QString& folder, const QString& name) {
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// One Paradox row as the values of the SQLite table's fields (null where the Paradox table
// has no such field), made fit for the fields.
struct MappedRow {
    std::vector<QVariant> values; // in the order of TableDef::fields
};

// source[i] is the Paradox column for field i, or -1, which gives an invalid value. AutoInc values
// are copied as read; every other value goes through FitValue, and its error stops the mapping.
DbError mapRow(const TableDef& def, const std::vector<int>& source, const QVariantList& row,
               MappedRow& out) {
    out.values.clear();
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& field = def.fields[i];
        const QVariant value = source[i] < 0 ? QVariant() : row.value(source[i]);
        if (field.type == FieldType::AutoInc) {
            out.values.push_back(value);
            continue;
        }
        DbError error;
        QVariant fitted = FitValue(field, value, error);
        if (error)
            return error;
        out.values.push_back(fitted);
    }
    return {};
}

// The Id of a stored row equal to `row` in every field but the key; none when there is none.
DbError findEqual(SqliteConnection& db, const TableDef& def, const MappedRow& row, qint64& found) {
    // One `field IS :pN` term is built per non-key field. IS treats two NULLs as equal, so fields
    // empty on both sides match. The AutoInc field's name becomes the selected column; without
    // one, rowid is selected.
    QStringList terms;
    SqlParams params;
    QString key;
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& field = def.fields[i];
        if (field.type == FieldType::AutoInc) {
            key = field.name;
            continue;
        }
        const QString param = QStringLiteral("p%1").arg(i);
        terms << QStringLiteral("%1 IS :%2").arg(quoted(field.name), param);
        params.emplace_back(param, row.values[i]);
    }
    found = -1;
    return db.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT 1")
                        .arg(key.isEmpty() ? QStringLiteral("rowid") : quoted(key), def.name,
                             terms.join(QStringLiteral(" AND "))),
                    params, [&](const QVariantList& result) {
                        found = result.value(0).toLongLong();
                        return false;
                    });
}

// withKey decides whether the AutoInc column takes the Paradox value or is left out of the INSERT.
// id receives what db.change reports for the new row.
DbError insertRow(SqliteConnection& db, const TableDef& def, const MappedRow& row, bool withKey,
                  qint64& id) {
    QStringList names;
    QStringList marks;
    SqlParams params;
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& field = def.fields[i];
        if (field.type == FieldType::AutoInc && !withKey)
            continue;
        const QString param = QStringLiteral("p%1").arg(i);
        names << quoted(field.name);
        marks << QLatin1Char(':') + param;
        params.emplace_back(param, row.values[i]);
    }
    return db.change(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(def.name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        params, &id);
}

bool keyFree(SqliteConnection& db, const TableDef& def, const QVariant& key) {
    // An absent key is never free; otherwise the key is free when no row has that Id.
    if (!key.isValid())
        return false;
    bool taken = false;
    db.query(QStringLiteral("SELECT 1 FROM %1 WHERE Id = :id").arg(def.name), {{"id", key}},
             [&](const QVariantList&) {
                 taken = true;
                 return false;
             });
    return !taken;
}

// Compares names case-insensitively and gives -1 when the definition has no such field.
int fieldPosition(const TableDef& def, const QString& name) {
    for (size_t i = 0; i < def.fields.size(); ++i)
        if (def.fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

enum class Kind { Contacts, Calls, Melodies };

struct TableOutcome {
    int added = 0;
    int present = 0;
    int skipped = 0; // melody sets 1 and 2
};

DbError importTable(SqliteConnection& db, const TableDef& def, const ParadoxTable& table, Kind kind,
                    QHash<qint64, qint64>& contactIds, TableOutcome& outcome) {
    // Built once per table by looking up each SQLite field name among the Paradox columns.
    std::vector<int> source;
    for (const FieldDef& field : def.fields)
        source.push_back(table.fieldIndex(field.name));
    return db.transaction([&]() -> DbError {
        for (const QVariantList& paradoxRow : table.rows) {
            MappedRow row;
            if (DbError error = mapRow(def, source, paradoxRow, row))
                return error;
            if (kind == Kind::Melodies) {
                // Melody sets 1 and 2 are never imported. A row of another set is stored only when
                // no row has the same MelodySet and Position, with IS letting a NULL Position
                // match.
                const int set = fieldPosition(def, QStringLiteral("MelodySet"));
                if (row.values[size_t(set)].toLongLong() <= 2) {
                    ++outcome.skipped;
                    continue;
                }
                const int position = fieldPosition(def, QStringLiteral("Position"));
                bool stored = false;
                DbError error = db.query(
                    QStringLiteral("SELECT 1 FROM %1 WHERE MelodySet = :s AND Position IS :p")
                        .arg(def.name),
                    {{"s", row.values[size_t(set)]}, {"p", row.values[size_t(position)]}},
                    [&](const QVariantList&) {
                        stored = true;
                        return false;
                    });
                if (error)
                    return error;
                if (stored) {
                    ++outcome.present;
                    continue;
                }
                qint64 id = 0;
                if ((error = insertRow(db, def, row, false, id)))
                    return error;
                ++outcome.added;
                continue;
            }
            if (kind == Kind::Calls) {
                // Calls name contacts by Id. An Id seen in the contacts step is replaced by its
                // SQLite Id; other Ids stay as they are.
                for (int n = 1; n <= 5; ++n) {
                    const int user = fieldPosition(def, QStringLiteral("User%1").arg(n));
                    QVariant& value = row.values[size_t(user)];
                    if (value.isValid() && contactIds.contains(value.toLongLong()))
                        value = contactIds.value(value.toLongLong());
                }
            }
            qint64 equal = -1;
            if (DbError error = findEqual(db, def, row, equal))
                return error;
            const int keyField = fieldPosition(def, QStringLiteral("Id"));
            const QVariant oldKey = row.values[size_t(keyField)];
            // A duplicate contact still maps its old Id to the stored row's Id, so calls that name
            // it point at the existing contact.
            if (equal >= 0) {
                ++outcome.present;
                if (kind == Kind::Contacts && oldKey.isValid())
                    contactIds.insert(oldKey.toLongLong(), equal);
                continue;
            }
            // A contact keeps its Paradox Id when no row uses it; otherwise the row gets a new Id,
            // which the map records. Calls never keep theirs.
            const bool keepKey = kind == Kind::Contacts && keyFree(db, def, oldKey);
            qint64 id = 0;
            if (DbError error = insertRow(db, def, row, keepKey, id))
                return error;
            if (kind == Kind::Contacts && oldKey.isValid())
                contactIds.insert(oldKey.toLongLong(), id);
            ++outcome.added;
        }
        return {};
    });
}

} // namespace

ParadoxImportReport ImportParadoxTables(SqliteConnection& db, const QString& folder) {
    ParadoxImportReport result;
    struct Step {
        const char* file;
        const TableDef& def;
        Kind kind;
    };
    const Step steps[] = {
        {"NoteBook.db", NoteBookTable(), Kind::Contacts},
        {"Archives.db", ArchivesTable(), Kind::Calls},
        {"MelodyList.db", MelodyListTable(), Kind::Melodies},
    };
    QHash<qint64, qint64> contactIds;
    // A missing file is skipped with no report line. An unreadable file ends the import with the
    // reader's message, and a failed table ends it with the path put before the message.
    for (const Step& step : steps) {
        const QString path = findFile(folder, QString::fromLatin1(step.file));
        if (path.isEmpty())
            continue;
        QString readError;
        const std::optional<ParadoxTable> table = ReadParadoxTable(path, readError);
        if (!table) {
            result.error.kind = DbError::Invalid;
            result.error.message = readError;
            return result;
        }
        TableOutcome outcome;
        DbError error = importTable(db, step.def, *table, step.kind, contactIds, outcome);
        if (error) {
            error.message = QStringLiteral("%1: %2").arg(path, error.message);
            result.error = error;
            return result;
        }
        // For example, 12 rows added and 3 already present give a line naming the file and the
        // table, followed by 12 and 3.
        QString line = QStringLiteral("%1: добавлено записей в %2: %3, уже были: %4")
                           .arg(QString::fromLatin1(step.file), step.def.name)
                           .arg(outcome.added)
                           .arg(outcome.present);
        if (step.kind == Kind::Melodies)
            line += QStringLiteral(", наборов 1 и 2 не переносится: %1").arg(outcome.skipped);
        result.report << line;
    }
    return result;
}

} // namespace telmira::contacts
