/*
 * Runs one prepared statement directly on the SQLite connection that QtSql has already opened.
 * SqliteHandle takes that connection from the driver, and DbStatement falls back to QSqlQuery when
 * it gets null. A use goes reset, bind, step until false, reset; values are read between steps.
 * Errors met on the way end in fail, which leaves the statement reusable and throws DbError. The
 * connection is borrowed, the compiled statement owned.
 */
#include "SqliteStatement.h"

#include "DbError.h"
#include "Dialect.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>

namespace {

// QtSql stores a null of these types as NULL, not as the empty value.
bool isNullValue(const QVariant& value) {
    // In Qt 6 a QVariant holding a null QString is not itself null, so the types below are asked
    // directly.
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(value.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate*>(value.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime*>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime*>(value.constData())->isNull();
    default:
        return false;
    }
}

int bindText(sqlite3_stmt* statement, int place, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning; `bytes` is gone when this
    // function ends. The size counts UTF-8 bytes, not characters.
    return sqlite3_bind_text64(statement, place, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
}

int bindValue(sqlite3_stmt* statement, int place, const QVariant& value) {
    if (isNullValue(value))
        return sqlite3_bind_null(statement, place);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        // SQLite has no boolean type: true is stored as 1, false as 0.
        return sqlite3_bind_int64(statement, place, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, place, value.toDouble());
    case QMetaType::QByteArray: {
        const auto* bytes = static_cast<const QByteArray*>(value.constData());
        return sqlite3_bind_blob64(statement, place, bytes->constData(), sqlite3_uint64(bytes->size()),
                                   SQLITE_TRANSIENT);
    }
    case QMetaType::QString:
        return bindText(statement, place, *static_cast<const QString*>(value.constData()));
    case QMetaType::QDateTime:
        return bindText(statement, place, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        // Fixed width keeps text order equal to time order: five past nine becomes "09:05:00.000".
        return bindText(statement, place, value.toTime().toString(u"hh:mm:ss.zzz"));
    default:
        return bindText(statement, place, value.toString());
    }
}

} // namespace

sqlite3* SqliteHandle(clsCurrentDb& db) {
    if (!db.IsOpen() || db.Backend() != DbBackend::Sqlite)
        return nullptr;
    const QVariant handle = db.Connection().driver()->handle();
    // The driver's handle is an untyped QVariant; the cast below is valid only when it really
    // holds a sqlite3*.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

SqliteStatement::SqliteStatement(sqlite3* connection, const QString& operation, const QString& statement,
                                 bool persistent)
    : m_connection(connection), m_operation(operation) {
    const QByteArray text = statement.toUtf8();
    // On failure SQLite leaves m_statement null, so the throw leaks nothing although the
    // destructor will not run.
    if (sqlite3_prepare_v3(m_connection, text.constData(), int(text.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                           &m_statement, nullptr) != SQLITE_OK)
        fail("Unable to execute statement");
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bind(const QVariantList& values) {
    // Checked before anything is bound: three values for two "?" throw here.
    if (values.size() != sqlite3_bind_parameter_count(m_statement)) {
        reset();
        throw DbError(m_operation, QCoreApplication::translate("QSQLiteResult", "Parameter count mismatch"));
    }
    for (int field = 0; field < values.size(); ++field)
        if (bindValue(m_statement, field + 1, values[field]) != SQLITE_OK)
            fail("Unable to bind parameters");
}

bool SqliteStatement::step() {
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        fail("Unable to fetch row");
    }
}

void SqliteStatement::reset() {
    // The result is ignored: it only repeats the error of the last step. Resetting keeps the
    // bindings, so they are cleared separately.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

int SqliteStatement::fieldCount() const {
    return sqlite3_column_count(m_statement);
}

int SqliteStatement::changes() const {
    // SQLite keeps this count per connection, so read it before another change runs there.
    return sqlite3_changes(m_connection);
}

QVariant SqliteStatement::value(int field) const {
    // Fields count from 0, unlike parameters. Valid only while step stands on a row.
    return QtSqlValue(sqlite3_column_value(m_statement, field));
}

void SqliteStatement::fail(const char* driverText) {
    // The words and code QtSql's driver gives, so that the user reads what any other failure says.
    const QSqlError error(QCoreApplication::translate("QSQLiteResult", driverText),
                          QString::fromUtf8(sqlite3_errmsg(m_connection)), QSqlError::StatementError,
                          QString::number(sqlite3_extended_errcode(m_connection)));
    // The error was read above because these calls may replace it. The statement is null when
    // preparing failed.
    if (m_statement)
        reset();
    throw DbError(m_operation, Dialect::errorText(DbBackend::Sqlite, error));
}

QVariant QtSqlValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(value));
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
        return QVariant(QByteArray(data, sqlite3_value_bytes(value)));
    }
    case SQLITE_NULL:
        // A null QVariant typed as QString, so isNull() is true and toString() gives empty text.
        return QVariant(QMetaType::fromType<QString>());
    default: {
        // The pointer first: it fixes the encoding the size then counts.
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return QVariant(QString::fromUtf8(data, sqlite3_value_bytes(value)));
    }
    }
}
