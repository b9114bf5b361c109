#pragma once
// A statement run straight through SQLite on a database file's connection: values are bound and
// read as QtSql binds and gives them, without the driver's work for every value.

#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;
class clsCurrentDb;

// The SQLite connection under the session's open database file; null on a server or with a
// driver that does not hand it out.
sqlite3* SqliteHandle(clsCurrentDb& db);

class SqliteStatement {
public:
    // `persistent`: kept for many uses. Throws DbError for `operation`.
    SqliteStatement(sqlite3* connection, const QString& operation, const QString& statement, bool persistent = false);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Binds `values` by position. Throws DbError.
    void bind(const QVariantList& values);
    // True on a row, false after the last. Throws DbError; the statement is then ready again.
    bool step();
    // Ready for the next use, its values unbound: it holds no lock meanwhile.
    void reset();
    int fieldCount() const;
    // The rows a change touched.
    int changes() const;
    // A field of the row stepped to, as QtSql gives it.
    QVariant value(int field) const;
    sqlite3_stmt* handle() const { return m_statement; }

private:
    [[noreturn]] void fail(const char* driverText);

    sqlite3* m_connection;
    QString m_operation;
    sqlite3_stmt* m_statement = nullptr;
};

struct sqlite3_value;
// A value of a row as QtSql gives it.
QVariant QtSqlValue(sqlite3_value* value);
