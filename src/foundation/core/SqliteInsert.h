#pragma once
// One insert into a database file, prepared once and run for each row straight through SQLite:
// a long copy skips the driver's binding of every value.

#include "SqliteStatement.h"
#include "TableWriter.h"

#include <memory>

class SqliteInsert : public TableWriter {
public:
    // Throws DbError.
    SqliteInsert(clsCurrentDb& db, const QString& table, const QStringList& columns);

    void addRow(const QVariantList& values) override;
    void finish() override {}

private:
    std::unique_ptr<SqliteStatement> m_statement;
};
