#pragma once
// One insert into a database file, prepared once and run for each row straight through SQLite:
// a long copy skips the driver's binding of every value.

#include "TableWriter.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

class SqliteInsert : public TableWriter {
public:
    // Throws DbError.
    SqliteInsert(clsCurrentDb& db, const QString& table, const QStringList& columns);
    ~SqliteInsert() override;
    SqliteInsert(const SqliteInsert&) = delete;
    SqliteInsert& operator=(const SqliteInsert&) = delete;

    void addRow(const QVariantList& values) override;
    void finish() override {}

private:
    [[noreturn]] void fail();

    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    QString m_operation;
};
