#pragma once
// Bringing a backup back: the backups beside a database, the checks a backup must pass, and the
// restore itself, which first makes a safety backup and leaves the database as it was when any
// step fails.

#include <QDateTime>
#include <QString>
#include <QVector>

struct BackupInfo {
    QString path;
    QDateTime modified;
    qint64 size = 0;
    // Read from the backup; -1 when it cannot be read (see problem).
    int students = -1;
    int scores = -1;
    // Why it cannot be restored; empty when it can.
    QString problem;
};

// What `path` holds and whether it can be restored.
BackupInfo InspectBackup(const QString& path);
// The backups of the database at `databasePath` (a file: beside it; a server: its dumps beside
// the program), newest first.
QVector<BackupInfo> ListBackups(const QString& databasePath);

// Replaces the database at `databasePath` with the backup `backupPath` (migrated when older; on a
// server, a dump that BackupTo wrote, read in one transaction) and
// records a 恢复 line by `userName` naming the backup. Before that it writes a safety backup of
// the current database, named as the other backups, and returns its path. The caller closes its
// own connection to the database first. Throws DbError; the database is then unchanged.
QString RestoreDatabase(const QString& databasePath, const QString& backupPath, const QString& userName,
                        const QDateTime& when);
