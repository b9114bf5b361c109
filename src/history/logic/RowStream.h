#pragma once
// The rows of one query read in order, each field as the database holds it, for scans of whole
// tables that keep no row. On a database file the rows come straight from SQLite, without a
// QVariant for every value; on a server through QtSql.

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <memory>

class clsCurrentDb;

enum class FieldKind { Null, Integer, Real, Text, Blob };

class RowStream {
public:
    // Runs `statement` with its parameters on the session. Throws DbError.
    RowStream(clsCurrentDb& db, const QString& statement, const QList<qint64>& parameters = {});
    // The same on a read-only connection of its own to the database file, so that it may run on
    // another thread beside the session. Throws DbError.
    RowStream(const QString& databaseFile, const QString& statement, const QList<qint64>& parameters = {});
    ~RowStream();
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // Steps to the next row; false after the last. Throws DbError.
    bool next();
    int fieldCount() const;
    FieldKind kind(int field) const;
    qint64 integer(int field) const;
    double real(int field) const;
    // A text as UTF-8, or a blob; valid until the next step.
    QByteArrayView bytes(int field) const;
    // The field as QtSql gives it.
    QVariant value(int field) const;

    class Source;

private:
    std::unique_ptr<Source> m_source;
};

// True when connections of their own to the database file read what the session reads for as long
// as the session then holds a read transaction: no writer can commit meanwhile. Not so on a server,
// in a file in WAL mode (each reader sees its own moment), nor while the session is inside a
// transaction (its own changes are not yet in the file). Throws DbError.
bool SeparateReadersAgree(clsCurrentDb& db);
