#include "PgCopyIn.h"

#include "DbError.h"
#include "Dialect.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <QSqlDriver>
#include <QSqlError>
#include <charconv>
#include <libpq-fe.h>

namespace {

// Sent in pieces of about this size: few calls, little memory.
constexpr qsizetype SendSize = 256 * 1024;

template <typename Number> void appendNumber(QByteArray& line, Number number) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    line.append(digits, written.ptr - digits);
}

void appendText(QByteArray& line, const QByteArray& utf8) {
    // No byte of a multi-byte UTF-8 character is below 0x80, so escaping byte by byte is safe.
    for (const char ch : utf8) {
        switch (ch) {
        case '\\':
            line.append("\\\\", 2);
            break;
        case '\t':
            line.append("\\t", 2);
            break;
        case '\n':
            line.append("\\n", 2);
            break;
        case '\r':
            line.append("\\r", 2);
            break;
        default:
            line.append(ch);
        }
    }
}

QString quotedName(const QString& name) {
    QString lower = name.toLower();
    return QLatin1Char('"') + lower.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// What the server said about `result` (about the connection when there is none), told as the
// session tells its own failures.
DbError serverError(const QString& operation, PGconn* connection, const PGresult* result) {
    const QString message =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection)).trimmed();
    const QString state = QString::fromLatin1(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr);
    return DbError(operation, Dialect::errorText(DbBackend::Postgres,
                                                 QSqlError(QString(), message, QSqlError::StatementError, state)));
}

// Reads the results of a statement until libpq has none left, so that the session can go on.
void drainResults(PGconn* connection) {
    while (PGresult* result = PQgetResult(connection))
        PQclear(result);
}

} // namespace

void AppendCopyField(QByteArray& line, const QVariant& value) {
    if (value.isNull()) {
        line.append("\\N", 2);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        appendNumber(line, value.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        appendNumber(line, value.toULongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        appendNumber(line, value.toDouble());
        break;
    default:
        appendText(line, value.toString().toUtf8());
    }
}

PgCopyIn::PgCopyIn(clsCurrentDb& db, const QString& table, const QStringList& columns)
    : m_operation(QObject::tr("写入数据")) {
    if (db.Backend() != DbBackend::Postgres || !db.IsOpen())
        throw DbError(m_operation, QObject::tr("数据库没有打开"));
    const QVariant handle = db.Connection().driver()->handle();
    // Qt names the type by the struct behind libpq's typedef.
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)
        throw DbError(m_operation, QObject::tr("数据库驱动不支持成批写入"));
    m_connection = *static_cast<PGconn* const*>(handle.constData());
    QStringList names;
    for (const QString& column : columns)
        names << quotedName(column);
    const QByteArray statement =
        QStringLiteral("COPY %1 (%2) FROM STDIN").arg(quotedName(table), names.join(QStringLiteral(", "))).toUtf8();
    PGresult* started = PQexec(m_connection, statement.constData());
    if (PQresultStatus(started) != PGRES_COPY_IN) {
        const DbError error = serverError(m_operation, m_connection, started);
        PQclear(started);
        drainResults(m_connection);
        throw error;
    }
    PQclear(started);
    m_open = true;
    m_buffer.reserve(SendSize + 4096);
}

PgCopyIn::~PgCopyIn() {
    if (!m_open)
        return;
    PQputCopyEnd(m_connection, "abandoned");
    drainResults(m_connection);
}

void PgCopyIn::addRow(const QVariantList& values) {
    for (qsizetype field = 0; field < values.size(); ++field) {
        if (field > 0)
            m_buffer.append('\t');
        AppendCopyField(m_buffer, values[field]);
    }
    m_buffer.append('\n');
    if (m_buffer.size() >= SendSize)
        send();
}

void PgCopyIn::send() {
    if (m_buffer.isEmpty())
        return;
    if (PQputCopyData(m_connection, m_buffer.constData(), static_cast<int>(m_buffer.size())) != 1)
        fail();
    m_buffer.clear();
}

void PgCopyIn::finish() {
    send();
    if (PQputCopyEnd(m_connection, nullptr) != 1)
        fail();
    m_open = false;
    PGresult* result = PQgetResult(m_connection);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        const DbError error = serverError(m_operation, m_connection, result);
        PQclear(result);
        drainResults(m_connection);
        throw error;
    }
    PQclear(result);
    drainResults(m_connection);
}

void PgCopyIn::fail() {
    throw serverError(m_operation, m_connection, nullptr);
}
