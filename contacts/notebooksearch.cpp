/*
 * Keeps an in-memory copy of the NoteBook search fields and answers the phone-book search from it.
 * PrepareNoteBookChangeLog drops schema objects that call zel-only SQL and installs a
 * NoteBookChanges table filled by plain-SQL triggers. Load reads every contact into Entry records
 * whose texts share one u32string, sorted by sort key and then Id. Later Find and Generation calls
 * run catchUp, which compares data_version, this connection's change count, schema_version and the
 * log's top Seq with the stored Marks. It then does nothing, re-reads only the logged Ids, or
 * reads everything again.
 */
#include "contacts/notebooksearch.h"

#include "contacts/sqlfunctions.h"

#include <QRegularExpression>

#include <algorithm>
#include <unordered_set>

namespace telmira::contacts {
namespace {

// The fields the search tests; a change of any other field leaves the index as it is.
QStringList searchedFields() {
    // Id is listed so that an UPDATE which renumbers a contact fires the update trigger. With the
    // loop below the list holds 6 + 5×3 = 21 columns, which changeLogSql joins into the trigger's
    // UPDATE OF clause.
    QStringList fields = {"Id", "ImportToPhone", "FamilyName", "Name", "SurName", "Nick"};
    for (int n = 1; n <= 5; ++n)
        fields << QStringLiteral("Phone%1Country").arg(n) << QStringLiteral("Phone%1City").arg(n)
               << QStringLiteral("Phone%1").arg(n);
    return fields;
}

// The change log and its triggers: plain SQL, so that they run in every program that writes
// the phone book.
const char* const kLogTriggers[] = {"NoteBookChangeInsert", "NoteBookChangeUpdate",
                                    "NoteBookChangeDelete"};

// The update trigger logs the old Id and, when the Id itself changed, the new one as well. reread
// can then drop the entry under the old Id and read the row under the new one. IF NOT EXISTS lets
// the text run again on a file that already has the log.
QString changeLogSql() {
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS NoteBookChanges (Seq INTEGER PRIMARY KEY "
               "AUTOINCREMENT, ContactId INTEGER NOT NULL);\n"
               "CREATE TRIGGER IF NOT EXISTS NoteBookChangeInsert AFTER INSERT ON NoteBook BEGIN "
               "INSERT INTO NoteBookChanges (ContactId) VALUES (new.Id); END;\n"
               "CREATE TRIGGER IF NOT EXISTS NoteBookChangeUpdate AFTER UPDATE OF %1 ON NoteBook "
               "BEGIN INSERT INTO NoteBookChanges (ContactId) VALUES (old.Id); "
               "INSERT INTO NoteBookChanges (ContactId) SELECT new.Id WHERE new.Id IS NOT old.Id; "
               "END;\n"
               "CREATE TRIGGER IF NOT EXISTS NoteBookChangeDelete AFTER DELETE ON NoteBook BEGIN "
               "INSERT INTO NoteBookChanges (ContactId) VALUES (old.Id); END;")
        .arg(searchedFields().join(QStringLiteral(", ")));
}

// Objects of earlier versions: a search table kept by triggers that called zel's own functions
// (and an older full-text one). Dropped by name, whatever their text holds now.
const char* const kLegacyTriggers[] = {"NoteBookKeyInsert",  "NoteBookKeyUpdate",
                                       "NoteBookKeyDelete",  "NoteBookTextInsert",
                                       "NoteBookTextUpdate", "NoteBookTextDelete"};
// These names are matched case-insensitively. Tables are dropped by name alone; their SQL is never
// tested for zel-only calls.
const char* const kLegacyTables[] = {"NoteBookKey", "NoteBookText"};

// The report line of an object dropped from the file.
QString droppedLine(const QString& type, const QString& name) {
    // Tables get their own wording, and any type other than trigger or view is reported as an
    // index.
    if (type == QLatin1String("table"))
        return QStringLiteral("Удалена таблица %1: поиск прежней версии, теперь zel держит его "
                              "в памяти")
            .arg(name);
    const QString what = type == QLatin1String("trigger") ? QStringLiteral("Удален триггер %1")
                         : type == QLatin1String("view")
                             ? QStringLiteral("Удалено представление %1")
                             : QStringLiteral("Удален индекс %1");
    return what.arg(name) + QStringLiteral(": вызывал функции, которые есть только в zel, и "
                                           "мешал другим программам писать в базу");
}

QString textOf(const QVariant& value) {
    // An invalid value yields a null QString, so appending it adds nothing.
    return value.isValid() ? value.toString() : QString();
}

// SQL's `ImportToPhone = 1`.
bool isOne(const QVariant& value) {
    // Only LongLong or Double values equal to 1 count, so a string "1" or a bool gives false.
    return (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double) &&
           value.toDouble() == 1.0;
}

// Joins Ids for an IN list: for example {3, 17} gives "3,17".
QString idList(const std::vector<qint64>& ids) {
    QStringList out;
    out.reserve(qsizetype(ids.size()));
    for (qint64 id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

// Reads only the first column of the first row and stops the query by returning false. value stays
// -1 when no row comes back or the value is invalid.
DbError scalar(SqliteConnection& db, const QString& sql, qint64& value) {
    value = -1;
    return db.query(sql, {}, [&](const QVariantList& row) {
        value = row.value(0).isValid() ? row.value(0).toLongLong() : -1;
        return false;
    });
}

// More changed contacts than this are read with the whole phone book.
constexpr size_t kRereadAtMost = 2000;

} // namespace

// Matches a call of any function whose name starts with zel_, with optional spaces before the
// parenthesis, or a COLLATE ZEL clause with an optional opening quote, in any case. For example
// "zel_upper (Name)" and "collate \"zel\"" both match.
bool CallsZelOnlyFunction(const QString& sql) {
    static const QRegularExpression zelOnly(
        QStringLiteral("\\bzel_\\w*\\s*\\(|\\bCOLLATE\\s+[\"'`\\[]?ZEL\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return zelOnly.match(sql).hasMatch();
}

// Works in three passes: it scans sqlite_master for objects to drop, counts the log triggers
// before anything changes (so the report knows whether they are new), then drops and recreates
// inside one transaction.
DbError PrepareNoteBookChangeLog(SqliteConnection& db, SearchIndexRepair* repair) {
    struct Object {
        QString type;
        QString name;
        QString table;
    };
    std::vector<Object> drop;
    DbError error = db.query(
        QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type IN "
                       "('trigger', 'view', 'index', 'table') AND name NOT LIKE 'sqlite_%'"),
        {}, [&](const QVariantList& row) {
            const QString type = row.value(0).toString();
            const QString name = row.value(1).toString();
            // A trigger counts as legacy by its name and a table by its name. A trigger, view or
            // index also counts when its SQL calls a zel-only function.
            bool legacy = false;
            if (type == QLatin1String("trigger"))
                for (const char* legacyName : kLegacyTriggers)
                    legacy =
                        legacy || name.compare(QLatin1String(legacyName), Qt::CaseInsensitive) == 0;
            if (type == QLatin1String("table")) {
                for (const char* legacyName : kLegacyTables)
                    legacy =
                        legacy || name.compare(QLatin1String(legacyName), Qt::CaseInsensitive) == 0;
            } else {
                legacy = legacy || CallsZelOnlyFunction(row.value(3).toString());
            }
            if (legacy)
                drop.push_back({type, name, row.value(2).toString()});
            // Returning true keeps the scan going over every row.
            return true;
        });
    if (error)
        return error;
    bool hadLog = false;
    error = db.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                                    "name IN ('%1')")
                         .arg(QStringList{kLogTriggers[0], kLogTriggers[1], kLogTriggers[2]}.join(
                             QStringLiteral("', '"))),
                     {}, [&](const QVariantList& row) {
                         // True only when all three log triggers existed before this call.
                         hadLog = row.value(0).toLongLong() == 3;
                         return false;
                     });
    if (error)
        return error;
    error = db.transaction([&]() -> DbError {
        // Triggers first: a table dropped before its triggers would take them along unreported.
        for (const char* type : {"trigger", "view", "index", "table"}) {
            for (const Object& object : drop) {
                if (object.type != QLatin1String(type))
                    continue;
                // Doubles any embedded double quote so the name stays one quoted identifier, e.g.
                // a"b becomes "a""b".
                const QString quoted = QLatin1Char('"') +
                                       QString(object.name).replace('"', QStringLiteral("\"\"")) +
                                       QLatin1Char('"');
                // IF EXISTS lets the drop pass when the object is already gone.
                if (DbError e = db.exec(
                        QStringLiteral("DROP %1 IF EXISTS %2").arg(object.type.toUpper(), quoted)))
                    return e;
                // repair is optional; a null pointer only skips the report.
                if (repair)
                    repair->dropped << droppedLine(object.type, object.name);
            }
        }
        if (DbError e = db.exec(changeLogSql()))
            return e;
        // The index is read whole at opening: what the log holds is known already.
        return db.exec(QStringLiteral("DELETE FROM NoteBookChanges"));
    });
    // Reported as created only when the transaction succeeded and the three triggers were not all
    // present beforehand.
    if (!error && repair && !hadLog)
        repair->created << QStringLiteral("Создан журнал изменений записной книжки "
                                          "(NoteBookChanges и его триггеры)");
    return error;
}

// ---- the copy in memory

DbError NoteBookSearchCache::readMarks(SqliteConnection& db, Marks& marks) {
    // totalChanges covers writes through this connection, which data_version does not reflect.
    // data_version covers commits made by other connections.
    marks.changes = db.totalChanges();
    if (DbError e = scalar(db, QStringLiteral("PRAGMA data_version"), marks.dataVersion))
        return e;
    // schema_version moves on any schema change, such as a trigger dropped or made again, and
    // catchUp then reads everything.
    if (DbError e = scalar(db, QStringLiteral("PRAGMA schema_version"), marks.schemaVersion))
        return e;
    // The log counts only while all its triggers are there.
    qint64 triggers = 0;
    if (DbError e =
            scalar(db,
                   QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                  "'trigger' AND name IN ('%1')")
                       .arg(QStringList{kLogTriggers[0], kLogTriggers[1], kLogTriggers[2]}.join(
                           QStringLiteral("', '"))),
                   triggers))
        return e;
    // -1 means there is no log to follow; catchUp then does a full Load.
    marks.logSeq = -1;
    if (triggers != 3)
        return {};
    // The highest Seq ever given (the log may be empty): AUTOINCREMENT never gives one twice.
    qint64 seq = -1;
    // coalesce gives 0 for a log that never held a row, so a fresh log gets logSeq 0 rather than
    // -1.
    if (scalar(db,
               QStringLiteral("SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = "
                              "'NoteBookChanges'), 0)"),
               seq))
        return {}; // no sequence table: no log to follow
    marks.logSeq = seq;
    return {};
}

// Appends one Entry per row to out and that entry's texts to text_. The column order fixes the
// indexes used below: 0 is Id, 1 is ImportToPhone, 2 to 5 are Name, FamilyName, SurName and Nick,
// and from 6 on each phone has three columns.
DbError NoteBookSearchCache::readEntries(SqliteConnection& db, const QString& where,
                                         std::vector<Entry>& out) {
    QString columns = QStringLiteral("Id, ImportToPhone, Name, FamilyName, SurName, Nick");
    for (int n = 1; n <= 5; ++n)
        columns += QStringLiteral(", Phone%1Country, Phone%1City, Phone%1").arg(n);
    return db.query(QStringLiteral("SELECT %1 FROM NoteBook %2").arg(columns, where), {},
                    [&](const QVariantList& row) {
                        Entry entry;
                        entry.id = row.value(0).toLongLong();
                        entry.marked = isOne(row.value(1));
                        // The sort key joins FamilyName, Name and SurName, which Entry::operator<
                        // then compares before Id.
                        for (int i : {3, 2, 4}) // FamilyName, Name, SurName
                            AppendZelSortKey(entry.sortKey, row.value(i));
                        // Bounds are relative to offset. For example, Name "Ann" and FamilyName
                        // "Lee" give bounds 0, 3, 6 for the upper-cased "ANN" and "LEE".
                        entry.offset = text_.size();
                        for (int i = 0; i < 4; ++i) {
                            entry.bounds[size_t(i)] = quint32(text_.size() - entry.offset);
                            // The four name fields are stored upper-cased; the phone fields below
                            // are not.
                            text_ += ZelUpperCodePoints(textOf(row.value(2 + i)));
                        }
                        for (int n = 0; n < 5; ++n) {
                            entry.bounds[size_t(4 + n)] = quint32(text_.size() - entry.offset);
                            // Phone n's country, city and number sit at columns 6+3n to 8+3n and
                            // are joined into one full number, e.g. "7", "495" and "1234567" give
                            // "74951234567".
                            const int at = 6 + n * 3;
                            // NULL reads as empty text, as coalesce has it in the query.
                            text_ +=
                                ZelCodePoints(textOf(row.value(at)) + textOf(row.value(at + 1)) +
                                              textOf(row.value(at + 2)));
                        }
                        // The last bound is the entry's total length, which reread adds to unused_
                        // and compact copies.
                        entry.bounds[kFields] = quint32(text_.size() - entry.offset);
                        out.push_back(std::move(entry));
                        return true;
                    });
}

DbError NoteBookSearchCache::Load(SqliteConnection& db) {
    // Cleared first, so a failure part way leaves the cache empty and marked not loaded.
    loaded_ = false;
    entries_.clear();
    text_.clear();
    unused_ = 0;
    // Counted before reading, so a failed read counts too.
    ++fullReads_;
    // The marks first: what is committed while the rows are read shows at the next catching up.
    Marks marks;
    if (DbError e = readMarks(db, marks))
        return e;
    std::vector<Entry> entries;
    if (DbError e = readEntries(db, QString(), entries))
        return e;
    // Sorted by sort key and then Id, which is the order Find returns.
    std::sort(entries.begin(), entries.end());
    entries_ = std::move(entries);
    // text_ was filled in row order, not sorted order; compact lays it out again in entry order.
    compact();
    marks_ = marks;
    loaded_ = true;
    // Each successful load gives a new generation, even when the data did not change.
    ++generation_;
    return {};
}

// Reads the current rows of the logged Ids, drops their old entries and merges the fresh ones in.
// An Id whose row is gone reads nothing and simply disappears.
DbError NoteBookSearchCache::reread(SqliteConnection& db, const std::vector<qint64>& ids) {
    // The set removes duplicates, since the log can name one contact many times.
    const std::unordered_set<qint64> changed(ids.begin(), ids.end());
    std::vector<Entry> fresh;
    if (DbError e =
            readEntries(db,
                        QStringLiteral("WHERE Id IN (%1)")
                            .arg(idList(std::vector<qint64>(changed.begin(), changed.end()))),
                        fresh))
        return e;
    // The dropped entries' texts stay in text_, and their lengths are added to unused_.
    std::erase_if(entries_, [&](const Entry& entry) {
        if (changed.count(entry.id) == 0)
            return false;
        unused_ += entry.bounds[kFields];
        return true;
    });
    // entries_ is still sorted after erase_if, so sorting fresh and calling inplace_merge keeps
    // the whole vector in order.
    std::sort(fresh.begin(), fresh.end());
    const auto middle = entries_.insert(entries_.end(), std::make_move_iterator(fresh.begin()),
                                        std::make_move_iterator(fresh.end()));
    std::inplace_merge(entries_.begin(), middle, entries_.end());
    // Counts the distinct Ids asked for, including deleted ones that read no row.
    rowsReread_ += int(changed.size());
    ++generation_;
    // Compacts once more than half of text_ is unused, e.g. 5001 unused characters out of 10000.
    if (unused_ > text_.size() / 2)
        compact();
    return {};
}

// Copies each entry's span into a new string in entry order and moves its offset to the new place.
void NoteBookSearchCache::compact() {
    std::u32string text;
    text.reserve(text_.size() - unused_);
    for (Entry& entry : entries_) {
        const size_t offset = text.size();
        text.append(text_, entry.offset, entry.bounds[kFields]);
        entry.offset = offset;
    }
    text_ = std::move(text);
    unused_ = 0;
}

// Picks the cheapest update. It does nothing when neither data_version nor the change count moved,
// and only takes the new marks when other tables changed. It calls Load when the schema changed,
// the log can't be followed or too many entries came in; otherwise it re-reads the logged Ids.
DbError NoteBookSearchCache::catchUp(SqliteConnection& db) {
    qint64 dataVersion = -1;
    if (DbError e = scalar(db, QStringLiteral("PRAGMA data_version"), dataVersion))
        return e;
    if (dataVersion == marks_.dataVersion && db.totalChanges() == marks_.changes)
        return {}; // nobody wrote since
    Marks now;
    if (DbError e = readMarks(db, now))
        return e;
    if (now.schemaVersion != marks_.schemaVersion || now.logSeq < 0 || marks_.logSeq < 0 ||
        now.logSeq < marks_.logSeq) {
        // The log cannot tell what changed: its triggers or the log itself were dropped or made
        // anew. Make them again when missing (a read-only file keeps reading everything).
        if (now.logSeq < 0)
            db.exec(changeLogSql());
        return Load(db);
    }
    // The log top did not move, so the writes touched no searched NoteBook field.
    if (now.logSeq == marks_.logSeq) {
        marks_ = now; // other tables changed
        return {};
    }
    // For example, a mark at 100 and a log top at 2101 make 2001 entries, more than 2000, so
    // everything is read.
    if (size_t(now.logSeq - marks_.logSeq) > kRereadAtMost)
        return Load(db);
    std::vector<qint64> ids;
    // Seq must run without a gap from the last mark plus one; deleting rows from the log leaves
    // gaps.
    qint64 expected = marks_.logSeq + 1;
    bool whole = true;
    DbError error =
        db.query(QStringLiteral("SELECT Seq, ContactId FROM NoteBookChanges WHERE Seq "
                                "> :Last AND Seq <= :Top ORDER BY Seq"),
                 {{"Last", marks_.logSeq}, {"Top", now.logSeq}}, [&](const QVariantList& row) {
                     // Once a gap shows, whole turns false and returning it stops the query.
                     whole = whole && row.value(0).toLongLong() == expected++;
                     ids.push_back(row.value(1).toLongLong());
                     return whole;
                 });
    if (error)
        return error;
    // Entries missing from the middle or the end: someone emptied the log.
    if (!whole || expected != now.logSeq + 1)
        return Load(db);
    if (DbError e = reread(db, ids))
        return e;
    marks_ = now;
    return {};
}

// Returns -1 inside an open transaction and after a failed read. In the second case loaded_ is
// left false, so the next call reads everything.
qint64 NoteBookSearchCache::Generation(SqliteConnection& db) {
    if (db.inTransaction())
        return -1;
    if (DbError error = loaded_ ? catchUp(db) : Load(db)) {
        loaded_ = false;
        return -1;
    }
    return generation_;
}

DbError NoteBookSearchCache::Find(SqliteConnection& db, NoteBookSearchForm form, bool marked,
                                  const QString& search, std::vector<qint64>& ids, bool& answered) {
    ids.clear();
    answered = false;
    // Inside a transaction the rows may still be rolled back: the query answers in SQL.
    if (db.inTransaction())
        return {};
    DbError error = loaded_ ? catchUp(db) : Load(db);
    if (error) {
        loaded_ = false;
        return error;
    }
    // Nick is tested against the pattern with % put in front; the other fields use the pattern as
    // given.
    const std::u32string pattern = ZelCodePoints(search);
    const std::u32string nickPattern = U"%" + pattern;
    const bool severalWords = form == NoteBookSearchForm::SeveralWords;
    for (const Entry& entry : entries_) {
        // marked keeps only contacts whose ImportToPhone is 1.
        if (marked && !entry.marked)
            continue;
        bool match = false;
        // In several-words form the four name fields go to ZelLikeAnyOrder together. Otherwise
        // Name, FamilyName and SurName are tried one by one, and then Nick with nickPattern.
        if (severalWords) {
            match = ZelLikeAnyOrder(
                pattern, {field(entry, 0), field(entry, 1), field(entry, 2), field(entry, 3)});
        } else {
            for (int i = 0; i < 3 && !match; ++i)
                match = ZelLikeCodePoints(pattern, field(entry, i));
            match = match || ZelLikeCodePoints(nickPattern, field(entry, 3));
        }
        // The five full numbers are tried in both forms; each loop stops at the first match.
        for (int i = 4; i < kFields && !match; ++i)
            match = ZelLikeCodePoints(pattern, field(entry, i));
        // entries_ is in the query's order, so ids comes out in that order too.
        if (match)
            ids.push_back(entry.id);
    }
    answered = true;
    return {};
}

} // namespace telmira::contacts
