#include "SqliteInsert.h"

#include "DbError.h"
#include "Dialect.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>

SqliteInsert::SqliteInsert(clsCurrentDb& db, const QString& table, const QStringList& columns)
    : m_operation(QObject::tr("写入数据")) {
    if (db.Backend() != DbBackend::Sqlite || !db.IsOpen())
        throw DbError(m_operation, QObject::tr("数据库没有打开"));
    const QVariant handle = db.Connection().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(m_operation, QObject::tr("数据库驱动不支持成批写入"));
    m_connection = *static_cast<sqlite3* const*>(handle.constData());
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QByteArray statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                                     .toUtf8();
    if (sqlite3_prepare_v2(m_connection, statement.constData(), int(statement.size()), &m_statement, nullptr) !=
        SQLITE_OK)
        fail();
}

SqliteInsert::~SqliteInsert() {
    sqlite3_finalize(m_statement);
}

void SqliteInsert::addRow(const QVariantList& values) {
    for (int field = 0; field < values.size(); ++field) {
        const QVariant& value = values[field];
        const int place = field + 1;
        int bound = SQLITE_OK;
        if (value.isNull()) {
            bound = sqlite3_bind_null(m_statement, place);
        } else {
            switch (value.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                bound = sqlite3_bind_int64(m_statement, place, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                bound = sqlite3_bind_double(m_statement, place, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                bound = sqlite3_bind_blob64(m_statement, place, bytes.constData(), sqlite3_uint64(bytes.size()),
                                            SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = value.toString().toUtf8();
                bound = sqlite3_bind_text64(m_statement, place, text.constData(), sqlite3_uint64(text.size()),
                                            SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            }
        }
        if (bound != SQLITE_OK)
            fail();
    }
    if (sqlite3_step(m_statement) != SQLITE_DONE)
        fail();
    sqlite3_reset(m_statement);
}

void SqliteInsert::fail() {
    const QSqlError error(QString(), QString::fromUtf8(sqlite3_errmsg(m_connection)), QSqlError::StatementError,
                          QString::number(sqlite3_extended_errcode(m_connection)));
    // Ready for the next row, though the copy normally ends with this failure.
    sqlite3_reset(m_statement);
    throw DbError(m_operation, Dialect::errorText(DbBackend::Sqlite, error));
}
