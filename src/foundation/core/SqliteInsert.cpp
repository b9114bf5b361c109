/*
 * Builds one INSERT with a placeholder per column and runs it again for each row, directly on the
 * SQLite connection behind the database object.
 */
#include "SqliteInsert.h"

#include "DbError.h"
#include "Dialect.h"
#include "clsCurrentDb.h"

#include <QObject>

SqliteInsert::SqliteInsert(clsCurrentDb& db, const QString& table, const QStringList& columns) {
    const QString operation = QObject::tr("写入数据");
    if (db.Backend() != DbBackend::Sqlite || !db.IsOpen())
        throw DbError(operation, QObject::tr("数据库没有打开"));
    sqlite3* connection = SqliteHandle(db);
    if (!connection)
        throw DbError(operation, QObject::tr("数据库驱动不支持成批写入"));
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    m_statement = std::make_unique<SqliteStatement>(
        connection, operation,
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
}

void SqliteInsert::addRow(const QVariantList& values) {
    m_statement->bind(values);
    m_statement->step();
    // SQLite accepts new values only after a reset, so this readies the next row.
    m_statement->reset();
}
