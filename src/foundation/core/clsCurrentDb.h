#pragma once
// The one database session of the program. The database is an SQLite file (still named
// "Data.mdb") or, for several workstations, a PostgreSQL server named by a URL
// ("postgresql://user@host:port/dbname"); every value is a bound parameter, statement texts are
// the program's own and are written once for both (see Dialect.h).

#include "DbError.h"
#include "Dialect.h"
#include "Recordset.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QVariantList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class DbStatement;
class SqliteStatement;

enum class CursorType { Keyset };
enum class LockType { Optimistic };

class clsCurrentDb {
public:
    // Opens the database that LocateDatabase finds (it may ask the user).
    clsCurrentDb();
    // Opens the database at `databasePath` (a file or a server URL) and never asks for the
    // database; a server may still ask for its password. For the admin tool and tests.
    explicit clsCurrentDb(const QString& databasePath);
    ~clsCurrentDb();
    clsCurrentDb(const clsCurrentDb&) = delete;
    clsCurrentDb& operator=(const clsCurrentDb&) = delete;

    // Runs a query; the statement is trimmed and every ";" is removed from it. Throws DbError.
    std::shared_ptr<Recordset> OpenRecordset(const QString& statement, const QVariantList& parameters = {},
                                             CursorType cursorType = CursorType::Keyset,
                                             LockType lockType = LockType::Optimistic);
    // Runs a query and hands each row to `visit` as it is read, keeping none: for scans of whole
    // tables. `visit` must run no statement on this connection: on a server that silently ends the
    // scan's rows. Throws DbError.
    void ScanRows(const QString& statement, const std::function<void(const QSqlQuery& row)>& visit);
    void ScanRows(const QString& statement, const QVariantList& parameters,
                  const std::function<void(const QSqlQuery& row)>& visit);
    // Runs a statement that returns no rows, unchanged; returns the number of rows it touched.
    int ExeSql(const QString& statement, const QVariantList& parameters = {});
    // The statement prepared once for this connection and kept for later calls, for the paths that
    // run the same few statements for every save. Throws DbError.
    DbStatement& Statement(const QString& operation, const QString& statement);

    // Opens the connection. A failure is not thrown: the connection stays closed and every later
    // query fails with the reason. A file that is no database of ours is reported to the user.
    void Class_Initialize();
    void Class_Terminate();

    bool IsOpen() const;
    // Why the last opening failed; empty after a good one.
    QString OpenError() const { return m_openError; }
    // The file path, or the server URL without any password.
    QString DatabasePath() const { return m_path; }
    QSqlDatabase Connection() const;
    DbBackend Backend() const { return m_backend; }

    // A consistent copy of the whole database into a new or empty file `target`: a database file, or for a
    // server a plain SQL dump written by pg_dump. Throws DbError.
    void BackupTo(const QString& target);
    // Replaces the server database's tables with those of a dump BackupTo wrote, in one
    // transaction. Throws DbError; the database is then as it was.
    void RestoreServerDump(const QString& dumpFile);

private:
    friend class Recordset;
    friend class DbTransaction;
    friend class DbStatement;
    DbError failure(const QString& operation, QSqlQuery& query);
    QSqlQuery prepared(const QString& operation, const QString& statement);
    // Binds `parameters` by position.
    void execute(const QString& operation, QSqlQuery& query, const QVariantList& parameters);
    QSqlQuery run(const QString& operation, const QString& statement, const QVariantList& parameters);
    // A failed server statement inside a transaction is kept until the rollback.
    bool keepsFailedStatements() const;
    void begin();
    void commit();
    void rollback();

    void openServer();
    void refuseForeignFile();
    // Upgrades an older database in place; closes the connection and reports one it cannot use.
    void upgradeSchema();
    void dumpServer(const QString& target);
    // Runs a PostgreSQL client program on this server database. Throws DbError.
    void runPgClient(const QString& programName, const QString& operation, const QStringList& arguments);
    QSqlIndex primaryKey(const QString& table);

    bool m_locate;
    DbBackend m_backend = DbBackend::Sqlite;
    QString m_path;
    QString m_connectionName;
    QString m_openError;
    int m_transactionDepth = 0;
    bool m_rollbackOnly = false;
    // Statements that failed inside a server transaction: the driver can free them only after
    // the rollback.
    std::vector<QSqlQuery> m_failedInTransaction;
    QHash<QString, QSqlIndex> m_primaryKeys;
    std::unordered_map<QString, std::unique_ptr<DbStatement>> m_statements;
};

// A statement prepared once and run with new values for each of many rows. On a database file it
// runs straight through SQLite on the session's connection, inside the session's transaction.
class DbStatement {
public:
    // Throws DbError.
    DbStatement(clsCurrentDb& db, const QString& operation, const QString& statement);
    ~DbStatement();
    DbStatement(const DbStatement&) = delete;
    DbStatement& operator=(const DbStatement&) = delete;
    // Runs it with `parameters`; returns how many rows a change touched. Throws DbError.
    int Exec(const QVariantList& parameters);
    // Steps to the next row the last Exec of a query returned; false after the last, and the
    // statement then holds no lock while it waits for its next use. Throws DbError.
    bool Next();
    int FieldCount() const;
    // A field of the row stepped to, as QtSql gives it.
    QVariant Value(int field) const;
    bool IsNull(int field) const;
    // Runs a query with `parameters` and hands each row to `visit`. Throws DbError.
    void Read(const QVariantList& parameters, const std::function<void(const DbStatement& row)>& visit);
    // False once a failure has handed the statement to the transaction's rollback.
    bool IsUsable() const { return m_usable; }

private:
    clsCurrentDb& m_db;
    QString m_operation;
    std::unique_ptr<SqliteStatement> m_direct; // on a database file
    QSqlQuery m_query;                         // on a server
    // The first row of a query, stepped to by Exec and not yet handed out by Next.
    bool m_rowWaiting = false;
    bool m_usable = true;
};

// One user action: every statement inside it is stored together or not at all. Transactions
// nest; only the outermost one commits. Leaving without commit() rolls back.
class DbTransaction {
public:
    explicit DbTransaction(clsCurrentDb& db);
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;
    void commit();

private:
    clsCurrentDb& m_db;
    bool m_done = false;
};

// The shared session, created at its first use.
clsCurrentDb& CurrentDb();
bool HasCurrentDb();
// Drops the shared session and closes its connection.
void ReleaseDatabase();

// The full path of an existing database file: "Data.mdb" beside the program, else the stored
// DataBaseFilePath, else asked for in a loop. Empty when the user gave up and the program ends.
// A file there that is no database of this program is reported and the question asked; a
// foreign Data.mdb beside the program is reported once a run, and the database chosen instead
// is used for the rest of the run.
// A server URL counts as existing when the server lets us in; it is stored and returned without
// its password.
QString LocateDatabase();

// True when `pathOrUrl` names a PostgreSQL server rather than a database file.
bool IsServerDatabase(const QString& pathOrUrl);
// The text without the password part of a server URL; a file path unchanged.
QString WithoutPassword(const QString& pathOrUrl);
// Opens and closes one connection to the server at `url` (it may ask for the password); the
// reason in `error` when that fails.
bool TestServerConnection(const QString& url, QString* error = nullptr);

// First bytes of a file, to tell an SQLite file from an old Access file or junk.
enum class DatabaseFileKind { Missing, Empty, Sqlite, Access, Other };
DatabaseFileKind ProbeDatabaseFile(const QString& path);
