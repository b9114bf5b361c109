/*
 * Chooses the bulk writer by backend: PgCopyIn for Postgres, SqliteInsert otherwise; the caller
 * owns the returned writer.
 */
#include "TableWriter.h"

#include "PgCopyIn.h"
#include "SqliteInsert.h"
#include "clsCurrentDb.h"

std::unique_ptr<TableWriter> OpenTableWriter(clsCurrentDb& db, const QString& table, const QStringList& columns) {
    if (db.Backend() == DbBackend::Postgres)
        return std::make_unique<PgCopyIn>(db, table, columns);
    return std::make_unique<SqliteInsert>(db, table, columns);
}
