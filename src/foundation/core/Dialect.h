#pragma once
// The few places where SQLite and PostgreSQL read our SQL differently, and the PostgreSQL
// connection URL. Windows write one statement text; the session hands it to the backend here.

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <optional>

enum class DbBackend { Sqlite, Postgres };

// "postgresql://user[:password]@host[:port]/dbname[?sslmode=…]", also "postgres://…".
struct PgUrl {
    QString user;
    QString host;
    int port = 5432;
    QString database;
    std::optional<QString> password;
    // libpq options from the query part, as "key=value".
    QStringList options;

    // The URL without its password: what may be stored and shown.
    QString toString() const;
    // What a password prompt names: "user@host:port/dbname".
    QString displayName() const;
};

// True for a text that names a database server rather than a file.
bool LooksLikeServerUrl(const QString& text);
// Nullopt with a reason in `error` for a text that is no usable URL.
std::optional<PgUrl> ParsePgUrl(const QString& text, QString* error = nullptr);

namespace Dialect {

// The statement as `backend` reads it. For PostgreSQL: [name] becomes "name" in lower case
// (our tables and columns are created in lower case there), "IS ?" becomes the null-safe
// "IS NOT DISTINCT FROM ?", "IS NOT ?" becomes "IS DISTINCT FROM ?", "COLLATE NOCASE" goes
// (text columns compare without regard to case by their type), a subquery in FROM or JOIN gets a
// name when it has none, and CAST(x AS INTEGER) becomes CAST(trunc(x) AS INTEGER) (SQLite cuts
// toward zero, PostgreSQL would round). Quoted texts are never touched. SQLite's typeof() is a
// function of the server schema (schema/postgresql.sql).
QString translate(DbBackend backend, const QString& statement);
// True when the text holds more than one statement (a ";" outside quotes and comments with
// more text after it).
bool hasSeveralStatements(const QString& statement);
// The null-safe comparison of `column` with one bound value.
QString nullSafeEquals(DbBackend backend, const QString& column);
// The same, but a text must match case for case, though our text columns compare without regard
// to case: a row whose text was changed only in case since it was read has been changed.
QString exactlyEquals(DbBackend backend, const QString& column, bool text);
// What the database said, for the user: a busy or locked database, a full disk, a read-only
// database and a damaged one are told in Chinese, with the database's own text after it in
// brackets; any other failure is the database's text alone.
QString errorText(DbBackend backend, const QSqlError& error);
// Whether an INSERT can hand back the stored row itself ("RETURNING").
bool insertReturnsRow(DbBackend backend);
// The name under which the catalogue of `backend` knows one of our unquoted tables.
QString catalogName(DbBackend backend, const QString& table);
// The column name as our schema spells it, for a name PostgreSQL hands back in lower case;
// `table` is empty when the result is not one table's.
QString canonicalFieldName(const QString& table, const QString& field);
// Starts a transaction. A database file takes its write lock at once, so that two
// workstations that read and then write never both hold a read lock that neither can upgrade
// (SQLite would refuse one of them at once instead of letting it wait).
bool beginTransaction(DbBackend backend, QSqlDatabase db, QString* error);
// Our tables in the order they are filled (a table before those that refer to it), each with
// its columns as the file's schema spells them; the key comes first.
struct SchemaTable {
    QString name;
    QStringList columns;
};
const QList<SchemaTable>& SchemaTables();
// The schema script of `backend` (a resource path).
QString schemaResource(DbBackend backend);

} // namespace Dialect
