#pragma once

#include "contacts/dberror.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A connection to one SQLite file, with the functions of sqlfunctions.h registered, LIKE
// comparing case-sensitively (the queries upper-case both sides themselves), a write-ahead log
// journal and every commit synced to disk.
namespace telmira::contacts {

// Named parameters of a statement (":Search" is given as "Search").
using SqlParams = std::vector<std::pair<QString, QVariant>>;

// A result row read in place, without a copy of its values: valid only inside the callback
// that gets it.
class SqlRow {
public:
    explicit SqlRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
    bool isNull(int column) const;
    qint64 integer(int column) const;
    // The value as text; NULL reads as empty.
    QString text(int column) const;
    // The value's UTF-8 bytes; NULL reads as empty. Valid until the next row.
    QByteArrayView utf8(int column) const;

private:
    sqlite3_stmt* stmt_;
};

// The positional parameters (?1, ?2, ...) of a statement run once per row of values.
class SqlBinder {
public:
    explicit SqlBinder(sqlite3_stmt* stmt) : stmt_(stmt) {}
    void null(int index);
    void integer(int index, qint64 value);
    void text(int index, QByteArrayView utf8);

private:
    sqlite3_stmt* stmt_;
};

class SqliteConnection {
public:
    // Opens (and with `create` creates) the file. A file that cannot be written, is damaged or
    // is not a database gives an error; it is never replaced. `name` appears in messages.
    static std::unique_ptr<SqliteConnection> open(const QString& path, const QString& name,
                                                  bool create, DbError& error);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    const QString& path() const { return path_; }
    const QString& name() const { return name_; }

    // Runs statements without results.
    DbError exec(const QString& sql);
    // Runs one statement; `row` is called for each result row with its values (NULL as an
    // invalid QVariant, text as QString, integers as qint64, blobs as QByteArray). Returning
    // false from `row` stops early.
    DbError query(const QString& sql, const SqlParams& params,
                  const std::function<bool(const QVariantList&)>& row,
                  QStringList* columns = nullptr);
    // The same, each row read in place (for large results).
    DbError queryRows(const QString& sql, const SqlParams& params,
                      const std::function<bool(const SqlRow&)>& row);
    // Runs one statement that changes data; `lastId` gets the new row's id of an insert.
    DbError change(const QString& sql, const SqlParams& params, qint64* lastId = nullptr,
                   int* changedRows = nullptr);

    // Runs one statement that changes data `rows` times, prepared once; `bind` sets the
    // parameters of each run. Stops at the first failing run.
    DbError changeEach(const QString& sql, size_t rows,
                       const std::function<void(SqlBinder&, size_t row)>& bind);

    // Runs `work` inside one transaction; commits when it returns no error, else rolls back.
    DbError transaction(const std::function<DbError()>& work);

    // Rows changed by this connection since it opened (triggers included; a rollback does not
    // take them back), and whether a transaction is open: what a copy of table contents in
    // memory needs to know it is still current.
    qint64 totalChanges() const;
    bool inTransaction() const;
    // The error of the last failed call as a value.
    DbError lastError(int code, const QString& what) const;

private:
    friend class StatementLease;
    SqliteConnection(sqlite3* db, QString path, QString name);
    // A statement for `sql` with `params` bound: one kept from an earlier run of the same text
    // (compiling an insert into a table with triggers costs more than running it) or a new one.
    // It goes back with release().
    DbError prepare(const QString& sql, const SqlParams& params, sqlite3_stmt** stmt);
    // Steps a prepared statement through its rows, calling each for every row until it says
    // stop; the error of a failed step.
    DbError stepRows(sqlite3_stmt* stmt, const std::function<bool()>& each) const;
    void release(const QString& sql, sqlite3_stmt* stmt);

    sqlite3* db_;
    // Statements not in use, reset and unbound, by their text.
    QHash<QString, sqlite3_stmt*> statements_;
    QString path_;
    QString name_;
};

} // namespace telmira::contacts
