#pragma once
// Backup copies of the database: their names, and a consistent copy written under a temporary
// name and renamed into place, so that a file of a backup's name is always a whole one.

#include <QDateTime>
#include <QString>

class clsCurrentDb;

// The database's full path, directly followed by `when` as yyyyMMddHHmmss and "数据库备份.mdb".
// For a server URL: AppFolder(), the database's name, `when` and "数据库备份.sql".
QString BackupFileName(const QString& databasePath, const QDateTime& when);

// Copies `db` to `target`, replacing a file of that name only with a complete copy. Throws DbError.
void WriteBackup(clsCurrentDb& db, const QString& target);
