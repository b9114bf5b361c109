#pragma once
// Creating a new database: the tables, the qryExam view, the indexes, the standard grade
// comments and the first super administrator.

#include <QString>
#include <functional>

class clsCurrentDb;

// The version this program creates and upgrades to; a database of a later version is refused.
constexpr int CurrentSchemaVersion = 6;

// Creates the schema of `version` (default: the current one) in an empty database: the first
// version's script and every upgrade after it. Older versions are for the upgrade tests. Throws DbError.
void CreateSchema(clsCurrentDb& db, int version = CurrentSchemaVersion);
// Brings a database of an earlier version up to CurrentSchemaVersion, all in one transaction, and
// refuses one of a later version without touching it. A database without our schema is left
// alone. Throws DbError.
void UpgradeSchema(clsCurrentDb& db);
// Work an upgrade to `version` needs beyond its script, done by a library above this one (the score
// history writes a first line for every score a database held before it had a history). It runs
// after every script, inside the upgrade's transaction, when the database was older than `version`.
// A program installs its steps once at start: an upgrade that needs a step nobody installed is
// refused rather than done by halves. An empty step removes the one installed.
using UpgradeStep = std::function<void(clsCurrentDb& db)>;
void SetUpgradeStep(int version, UpgradeStep step);

// Rewrites every password row still holding the password as typed (an older file) as its hash, in
// one transaction; the plain text is the password, so nobody needs to log in for it. Throws DbError.
void HashPlainPasswords(clsCurrentDb& db);
// The schema version the database carries (PRAGMA user_version in a file, the table
// quorvane_meta on a server); 0 for a database without our schema.
int SchemaVersion(clsCurrentDb& db);
// True when the database (on a server: its current schema) holds any table or view.
bool DatabaseHoldsTables(clsCurrentDb& db);
// The four grade rows of tblPy ("优", "良", "中", "差") with their standard comments.
void AddStandardComments(clsCurrentDb& db);
// Adds a level-1 user whose password is stored as a hash.
void AddSuperAdministrator(clsCurrentDb& db, const QString& name, const QString& password);

// The schema, the grade comments and the super administrator, all in one transaction (nested
// in the caller's when there is one). Throws DbError.
void CreateSchemaWithAdministrator(clsCurrentDb& db, const QString& adminName, const QString& password);

// Creates a new database file at `path` with all of the above. Refuses an existing file.
// For a server URL, fills the existing empty database instead and refuses one that holds tables.
// Throws DbError; nothing is left behind on failure.
void CreateNewDatabase(const QString& path, const QString& adminName, const QString& password);
