#pragma once
// The backup of the database: a consistent copy beside it, named after it and the moment taken;
// for a server, a pg_dump file beside the program.

#include <QDateTime>
#include <QString>

// The database's full path, directly followed by `when` as yyyyMMddHHmmss and "数据库备份.mdb".
// For a server URL: AppFolder(), the database's name, `when` and "数据库备份.sql".
QString BackupFileName(const QString& databasePath, const QDateTime& when);

// Copies the shared database to BackupFileName(its path, the prompt's clock), replacing a file
// of that name, and tells the user how it went. The connection is opened afresh in every case.
// Returns the path of the copy, empty when it failed.
QString BackupDatabase();
