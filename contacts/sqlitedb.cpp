#include "contacts/sqlitedb.h"

#include "contacts/sqlfunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace telmira::contacts {
namespace {

// ---- values

QVariant columnValue(sqlite3_stmt* stmt, int i) {
    // Maps the column's storage class to a QVariant: integer as qint64, real as double, text
    // decoded from its byte length (so embedded zero bytes survive), blob as QByteArray, NULL as
    // an invalid QVariant.
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, i)));
    }
    default:
        return QVariant();
    }
}

// An invalid or null QVariant binds NULL. Bool is matched before the integer kinds so it is stored
// as 0/1. Any type not listed binds as its toString() text. SQLITE_TRANSIENT makes SQLite copy the
// bytes, which is needed because `bytes` and `text` die when this function returns.
int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// The exact extended constraint codes must be tested before masking, because all of them share the
// low byte SQLITE_CONSTRAINT. Everything else is classed by its primary code: SQLITE_BUSY_SNAPSHOT
// (517) & 0xFF = 5 = SQLITE_BUSY gives Busy, while a foreign-key constraint matches neither switch
// and gives Other.
DbError::Kind kindOf(int code) {
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return DbError::Unique;
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_CONSTRAINT_NOTNULL:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
        return DbError::Invalid;
    default:
        break;
    }
    switch (code & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DbError::Corrupt;
    case SQLITE_READONLY:
        return DbError::ReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return DbError::CannotOpen;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError::Busy;
    default:
        return DbError::Other;
    }
}

// Unique and Invalid concern a value rather than the file, so only their messages leave out the
// path.
QString messageFor(DbError::Kind kind, const QString& path) {
    switch (kind) {
    case DbError::Corrupt:
        return QStringLiteral("Файл базы данных поврежден или не является базой данных: %1")
            .arg(path);
    case DbError::ReadOnly:
        return QStringLiteral("Файл базы данных недоступен для записи: %1").arg(path);
    case DbError::CannotOpen:
        return QStringLiteral("Не удается открыть файл базы данных: %1").arg(path);
    case DbError::Busy:
        return QStringLiteral("База данных занята другой программой: %1").arg(path);
    case DbError::Unique:
        return QStringLiteral("Запись с таким ключом уже есть в таблице");
    case DbError::Invalid:
        return QStringLiteral("Значение не подходит для поля таблицы");
    default:
        return QStringLiteral("Ошибка базы данных %1").arg(path);
    }
}

// The raw code is kept in sqliteCode; a non-empty detail is appended in parentheses, e.g. "...
// (файл не найден)".
DbError errorOf(int code, const QString& path, const QString& detail) {
    DbError error;
    error.kind = kindOf(code);
    error.sqliteCode = code;
    error.message = messageFor(error.kind, path);
    if (!detail.isEmpty())
        error.message += QStringLiteral(" (") + detail + QLatin1Char(')');
    return error;
}

} // namespace

// Takes the open handle; the destructor closes it.
SqliteConnection::SqliteConnection(sqlite3* db, QString path, QString name)
    : db_(db), path_(std::move(path)), name_(std::move(name)) {}

// Cached statements are finalized before closing. sqlite3_close_v2 defers the real close while any
// statement is still unfinalized.
SqliteConnection::~SqliteConnection() {
    for (sqlite3_stmt* stmt : std::as_const(statements_))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

// A statement taken from the connection for one run; it goes back when the run ends.
class StatementLease {
public:
    // Keeps `sql` by reference, so the string passed in must outlive the lease; every use here
    // passes the caller's own `sql` parameter. `stmt` stays null when compiling fails, and then
    // nothing is returned.
    StatementLease(SqliteConnection& connection, const QString& sql)
        : connection_(connection), sql_(sql) {}
    // Runs on every exit, including a bind error or a row callback that stops early, so the
    // statement is always reset and either cached or finalized.
    ~StatementLease() {
        if (stmt)
            connection_.release(sql_, stmt);
    }
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;
    sqlite3_stmt* stmt = nullptr;

private:
    SqliteConnection& connection_;
    const QString& sql_;
};

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path, const QString& name,
                                                         bool create, DbError& error) {
    error = DbError();
    const QFileInfo info(path);
    // Sets kind and message only; sqliteCode keeps the value of the reset error. The nullptr it
    // returns converts to an empty unique_ptr.
    auto fail = [&](DbError::Kind kind, const QString& detail = QString()) {
        error.kind = kind;
        error.message = messageFor(kind, path);
        if (!detail.isEmpty())
            error.message += QStringLiteral(" (") + detail + QLatin1Char(')');
        return nullptr;
    };
    if (!info.exists() && !create)
        return fail(DbError::CannotOpen, QStringLiteral("файл не найден"));
    // The journal files are made beside the database, so its folder must be writable too.
    const QFileInfo folder(info.absolutePath());
    // A missing file counts as fine here when `create` is set; only an existing read-only file or
    // a read-only folder fails.
    if ((info.exists() && !info.isWritable()) || !folder.isWritable())
        return fail(DbError::ReadOnly);
    if (info.exists() && !info.isFile())
        return fail(DbError::CannotOpen, QStringLiteral("это не файл"));

    sqlite3* db = nullptr;
    // FULLMUTEX serializes use of the handle across threads; EXRESCODE makes a failed open already
    // report an extended code.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE |
                      (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle that carries the message, and that handle must be
        // closed.
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
        sqlite3_close_v2(db);
        error = errorOf(rc, path, detail);
        return nullptr;
    }
    // Owned from here on, so every later failure return closes the handle.
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db, path, name));
    sqlite3_extended_result_codes(db, 1);
    // A lock held by another program is retried for up to 3000 ms before SQLITE_BUSY turns into a
    // Busy error.
    sqlite3_busy_timeout(db, 3000);
    // The handle may be read-only even though READWRITE was asked for, e.g. on read-only media.
    if (sqlite3_db_readonly(db, "main") == 1)
        return fail(DbError::ReadOnly);

    // Registered before any statement runs, so zel's queries and the schema code can call the
    // functions on this connection.
    RegisterZelFunctions(db);

    // Reading the header and checking the pages tells a damaged file before anything is
    // written to it.
    QString check;
    // quick_check yields the single row "ok" when the file is sound; otherwise its first message
    // row becomes the detail, since the callback's false stops after one row.
    error =
        connection->query(QStringLiteral("PRAGMA quick_check"), {}, [&](const QVariantList& row) {
            check = row.value(0).toString();
            return false;
        });
    if (error)
        return nullptr;
    if (check != QLatin1String("ok"))
        return fail(DbError::Corrupt, check);

    QString mode;
    error = connection->query(QStringLiteral("PRAGMA journal_mode=WAL"), {},
                              [&](const QVariantList& row) {
                                  mode = row.value(0).toString();
                                  return false;
                              });
    if (error)
        return nullptr;
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return fail(DbError::Other, QStringLiteral("журнал WAL недоступен"));
    // A page cache that holds the archive's pages: a whole-archive refresh rewrites most of
    // them in one transaction and would otherwise spill and read them again.
    error = connection->exec(QStringLiteral("PRAGMA synchronous=FULL; "
                                            "PRAGMA case_sensitive_like=ON; "
                                            "PRAGMA foreign_keys=OFF; "
                                            "PRAGMA cache_size=-65536;"));
    if (error)
        return nullptr;
    return connection;
}

// sqlite3_errmsg is read at once, before another call on the handle replaces it. `what`, e.g. a
// parameter name, is put in front of it.
DbError SqliteConnection::lastError(int code, const QString& what) const {
    QString detail = QString::fromUtf8(sqlite3_errmsg(db_));
    if (!what.isEmpty())
        detail = what + QStringLiteral(": ") + detail;
    return errorOf(code, path_, detail);
}

DbError SqliteConnection::exec(const QString& sql) {
    char* message = nullptr;
    // Runs every statement of the text in turn and stops at the first failure; the message it
    // allocates must be freed with sqlite3_free.
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return {};
    const QString detail = message ? QString::fromUtf8(message) : QString();
    sqlite3_free(message);
    return errorOf(sqlite3_extended_errcode(db_), path_, detail);
}

// Each key of `params` is looked up as ":" + name, so {"id", 5} binds :id. Keys the text does not
// use are skipped, and parameters with no key stay NULL because released statements have their
// bindings cleared.
DbError SqliteConnection::prepare(const QString& sql, const SqlParams& params,
                                  sqlite3_stmt** stmt) {
    // A statement in use stays out of the list, so a query run inside another one's row
    // callback with the same text gets a statement of its own.
    *stmt = statements_.take(sql);
    int rc = SQLITE_OK;
    if (!*stmt) {
        const QByteArray text = sql.toUtf8();
        rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), stmt, nullptr);
        // On failure *stmt stays null, so the lease has nothing to give back.
        if (rc != SQLITE_OK)
            return lastError(rc, QString());
    }
    for (const auto& [name, value] : params) {
        const QByteArray key = ':' + name.toUtf8();
        const int index = sqlite3_bind_parameter_index(*stmt, key.constData());
        if (index == 0)
            continue; // a parameter the text does not use
        rc = bindValue(*stmt, index, value);
        // The statement is already in *stmt here, so the lease resets it and keeps or finalizes it
        // despite the error.
        if (rc != SQLITE_OK)
            return lastError(rc, name);
    }
    return {};
}

// Reset and cleared bindings make the next taker start before the first row with every parameter
// NULL. A second statement for the same text (from a nested run) is finalized, and nothing new is
// kept once 64 are cached.
void SqliteConnection::release(const QString& sql, sqlite3_stmt* stmt) {
    // Only what the program itself runs again is kept: a few dozen texts at most.
    constexpr int kKeptStatements = 64;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (statements_.contains(sql) || statements_.size() >= kKeptStatements) {
        sqlite3_finalize(stmt);
        return;
    }
    statements_.insert(sql, stmt);
}

// Column names are read before the first step. `values` is reused for each row, so a callback that
// keeps a row must copy it. A false return from `row` ends the run without an error.
DbError SqliteConnection::query(const QString& sql, const SqlParams& params,
                                const std::function<bool(const QVariantList&)>& row,
                                QStringList* columns) {
    StatementLease guard(*this, sql);
    if (DbError error = prepare(sql, params, &guard.stmt))
        return error;
    const int count = sqlite3_column_count(guard.stmt);
    if (columns) {
        columns->clear();
        for (int i = 0; i < count; ++i)
            *columns << QString::fromUtf8(sqlite3_column_name(guard.stmt, i));
    }
    QVariantList values;
    return stepRows(guard.stmt, [&] {
        values.clear();
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values << columnValue(guard.stmt, i);
        return row(values);
    });
}

// SQLITE_DONE and a false return from `each` both end without an error. A statement left mid-run
// is reset later by `release`.
DbError SqliteConnection::stepRows(sqlite3_stmt* stmt, const std::function<bool()>& each) const {
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return {};
        if (rc != SQLITE_ROW)
            return lastError(rc, QString());
        if (!each())
            return {};
    }
}

// SqlRow reads the current row straight from the statement, so it is valid only inside the row
// callback, before the next step.
bool SqlRow::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

qint64 SqlRow::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

QByteArrayView SqlRow::utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // sqlite3_column_text is called before sqlite3_column_bytes so the byte count matches the
    // converted text. A NULL column gives an empty view.
    return text ? QByteArrayView(text, sqlite3_column_bytes(stmt_, column)) : QByteArrayView();
}

QString SqlRow::text(int column) const {
    const QByteArrayView bytes = utf8(column);
    return QString::fromUtf8(bytes.data(), bytes.size());
}

// Like `query`, but without building a QVariantList for each row.
DbError SqliteConnection::queryRows(const QString& sql, const SqlParams& params,
                                    const std::function<bool(const SqlRow&)>& row) {
    StatementLease guard(*this, sql);
    if (DbError error = prepare(sql, params, &guard.stmt))
        return error;
    const SqlRow current(guard.stmt);
    return stepRows(guard.stmt, [&] { return row(current); });
}

// Takes only one step, so a statement that yields rows stops after the first. The last rowid and
// the change count come from the connection and describe its latest insert and change.
DbError SqliteConnection::change(const QString& sql, const SqlParams& params, qint64* lastId,
                                 int* changedRows) {
    StatementLease guard(*this, sql);
    if (DbError error = prepare(sql, params, &guard.stmt))
        return error;
    const int rc = sqlite3_step(guard.stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return lastError(rc, QString());
    if (lastId)
        *lastId = sqlite3_last_insert_rowid(db_);
    if (changedRows)
        *changedRows = sqlite3_changes(db_);
    return {};
}

void SqlBinder::null(int index) {
    sqlite3_bind_null(stmt_, index);
}

void SqlBinder::integer(int index, qint64 value) {
    sqlite3_bind_int64(stmt_, index, value);
}

// An empty view may have a null data pointer, which SQLite would bind as NULL; "" keeps it an
// empty text.
void SqlBinder::text(int index, QByteArrayView utf8) {
    sqlite3_bind_text64(stmt_, index, utf8.data() ? utf8.data() : "", sqlite3_uint64(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

// One compiled statement serves all rows. The reset and clear before each row make any column
// `bind` skips NULL. The loop stops at the first failing row, and earlier rows stay written unless
// a transaction around the call rolls them back.
DbError SqliteConnection::changeEach(const QString& sql, size_t rows,
                                     const std::function<void(SqlBinder&, size_t row)>& bind) {
    StatementLease guard(*this, sql);
    if (DbError error = prepare(sql, {}, &guard.stmt))
        return error;
    SqlBinder binder(guard.stmt);
    for (size_t row = 0; row < rows; ++row) {
        sqlite3_reset(guard.stmt);
        sqlite3_clear_bindings(guard.stmt);
        bind(binder, row);
        const int rc = sqlite3_step(guard.stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            return lastError(rc, QString());
    }
    return {};
}

// BEGIN IMMEDIATE takes the write lock up front, so a busy database fails here rather than in the
// middle of `work`. Called while a transaction is already open, BEGIN fails and `work` never runs.
// A failure of `work` or of COMMIT triggers ROLLBACK, whose own result is dropped, and the first
// error is returned.
DbError SqliteConnection::transaction(const std::function<DbError()>& work) {
    if (DbError error = exec(QStringLiteral("BEGIN IMMEDIATE")))
        return error;
    DbError error = work();
    if (!error)
        error = exec(QStringLiteral("COMMIT"));
    if (error)
        exec(QStringLiteral("ROLLBACK"));
    return error;
}

// Counts every row inserted, updated or deleted through this handle since it was opened.
qint64 SqliteConnection::totalChanges() const {
    return sqlite3_total_changes64(db_);
}

// Autocommit is off exactly while a BEGIN is open.
bool SqliteConnection::inTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

} // namespace telmira::contacts
