#pragma once
// Rows streamed into one table inside the session's open transaction, the quickest way its
// backend takes them: COPY into a server, one insert prepared once into a file.

#include <QStringList>
#include <QVariantList>
#include <memory>

class clsCurrentDb;

class TableWriter {
public:
    virtual ~TableWriter() = default;
    // One row, its values in the order of the columns. Throws DbError.
    virtual void addRow(const QVariantList& values) = 0;
    // Stores what is still pending. Throws DbError.
    virtual void finish() = 0;
};

// A writer into `columns` of `table` (names as our schema spells them). Throws DbError.
std::unique_ptr<TableWriter> OpenTableWriter(clsCurrentDb& db, const QString& table, const QStringList& columns);
