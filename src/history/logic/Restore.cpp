/*
 * Finds, checks and restores backups, both SQLite files and PostgreSQL dumps. InspectBackup()
 * picks the check by file extension and reports trouble in BackupInfo::problem, which
 * ListBackups() passes on and RestoreDatabase() turns into a DbError. A restore inspects the
 * backup, writes a safety copy of the current database, and then loads the dump on a server or
 * swaps in a prepared file. Either way a history line naming the backup is written into the
 * restored database.
 */
#include "Restore.h"

#include "BackupFiles.h"
#include "Schema.h"
#include "ScoreWrite.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdio>

namespace {

const QString Operation = QObject::tr("恢复数据库");

// Read without our session, which would upgrade the backup in place.
void inspectFile(BackupInfo& info) {
    if (ProbeDatabaseFile(info.path) != DatabaseFileKind::Sqlite) {
        info.problem = QObject::tr("文件“%1”不是本系统的数据库。").arg(info.path);
        return;
    }
    // Qt keeps connections in a registry by name; a fresh name keeps this one apart from the
    // program's others.
    const QString name = QStringLiteral("inspect-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(info.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // Null stands for a failed statement as well as for no row, so a missing table shows up as
        // a null count.
        const auto first = [&](const QString& statement) {
            QSqlQuery query(db);
            return query.exec(statement) && query.next() ? query.value(0) : QVariant();
        };
        if (!db.open()) {
            info.problem = QObject::tr("备份“%1”无法打开:%2").arg(info.path, db.lastError().text());
        } else if (first(QStringLiteral("PRAGMA integrity_check")).toString() != QLatin1String("ok")) {
            info.problem = QObject::tr("备份“%1”已损坏(没有通过完整性检查)。").arg(info.path);
        } else if (const int version = first(QStringLiteral("PRAGMA user_version")).toInt();
                   version == 0 || first(QStringLiteral("Select Count(*) From tblExam")).isNull()) {
            info.problem = QObject::tr("文件“%1”不是本系统的数据库。").arg(info.path);
        } else if (version > CurrentSchemaVersion) {
            info.problem = QObject::tr("备份“%1”的版本(%2)比本程序(%3)新,请用新版的程序恢复。")
                               .arg(info.path)
                               .arg(version)
                               .arg(CurrentSchemaVersion);
        } else {
            info.students = first(QStringLiteral("Select Count(*) From tblStudent")).toInt();
            info.scores = first(QStringLiteral("Select Count(*) From tblExam")).toInt();
        }
    }
    // Must follow the inner block: the QSqlDatabase and its queries have to be gone before the
    // name is removed, or Qt warns that the connection is still in use.
    QSqlDatabase::removeDatabase(name);
}

// A dump that `backup` wrote: complete, of our schema, its rows counted from its COPY blocks.
void inspectDump(BackupInfo& info) {
    QFile file(info.path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.problem = QObject::tr("备份“%1”无法打开:%2").arg(info.path, file.errorString());
        return;
    }
    bool header = false;
    bool complete = false;
    QByteArray copying;
    int version = 0;
    int students = 0;
    int scores = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Inside a COPY block each line is one row, up to the line "\.". Skipping the tests below
        // keeps row text that resembles a dump marker from being taken for one.
        if (!copying.isEmpty()) {
            if (line == "\\.")
                copying.clear();
            else if (copying == "tblstudent")
                ++students;
            else if (copying == "tblexam")
                ++scores;
            else if (copying == "quorvane_meta")
                version = line.toInt();
            continue;
        }
        if (line == "-- PostgreSQL database dump")
            header = true;
        else if (line == "-- PostgreSQL database dump complete")
            complete = true;
        else if (line.startsWith("COPY public.") && line.endsWith("FROM stdin;"))
            copying = line.mid(12, line.indexOf(' ', 12) - 12);
    }
    // Tested before completeness, so a dump cut off before its version row is reported as not ours
    // rather than as incomplete.
    if (!header || version == 0)
        info.problem = QObject::tr("文件“%1”不是本系统的数据库备份。").arg(info.path);
    else if (!complete)
        info.problem = QObject::tr("备份“%1”不完整。").arg(info.path);
    else if (version > CurrentSchemaVersion)
        info.problem = QObject::tr("备份“%1”的版本(%2)比本程序(%3)新,请用新版的程序恢复。")
                           .arg(info.path)
                           .arg(version)
                           .arg(CurrentSchemaVersion);
    else {
        info.students = students;
        info.scores = scores;
    }
}

QString backupSuffix(const QString& databasePath) {
    return IsServerDatabase(databasePath) ? QObject::tr("数据库备份.sql") : QObject::tr("数据库备份.mdb");
}

void recordRestore(clsCurrentDb& db, const QString& backupPath, const QString& userName) {
    WriteHistoryNote(db, {ScoreSource::Restore, userName, {}},
                     QObject::tr("从备份“%1”恢复").arg(QFileInfo(backupPath).fileName()));
}

// Prepares the new database under a temporary name and renames it over the live file as the last
// step, so a failure before that leaves the live file as it was. The temporary file sits in the
// same folder, as a rename cannot cross file systems.
void restoreFile(const QString& databasePath, const QString& backupPath, const QString& userName) {
    const QString staged =
        databasePath + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    try {
        if (!QFile::copy(backupPath, staged))
            throw DbError(Operation, QObject::tr("不能复制备份“%1”").arg(backupPath));
        // QFile::copy() carries over the backup's permissions; the restored database should have
        // those of the file it replaces.
        QFile(staged).setPermissions(QFile(databasePath).permissions());
        {
            // Opening the copy, not the backup, lets an older version be upgraded while the backup
            // keeps its content. The block closes the session before the rename.
            clsCurrentDb restored(staged);
            if (!restored.IsOpen())
                throw DbError(Operation, restored.OpenError());
            recordRestore(restored, backupPath, userName);
        }
        if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(databasePath).constData()) != 0)
            throw DbError(Operation, QObject::tr("无法替换数据库文件“%1”").arg(databasePath));
    } catch (...) {
        QFile::remove(staged);
        throw;
    }
}

} // namespace

// Reports problems in the result instead of throwing, so one bad file does not stop a listing. For
// a missing file the size stays 0 and the counts -1.
BackupInfo InspectBackup(const QString& path) {
    BackupInfo info;
    info.path = path;
    const QFileInfo file(path);
    if (!file.isFile()) {
        info.problem = QObject::tr("备份文件“%1”不存在。").arg(path);
        return info;
    }
    info.modified = file.lastModified();
    info.size = file.size();
    if (path.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive))
        inspectDump(info);
    else
        inspectFile(info);
    return info;
}

QVector<BackupInfo> ListBackups(const QString& databasePath) {
    // The name of a backup without its time stamp.
    const QFileInfo named(BackupFileName(databasePath, QDateTime()));
    const QString prefix = named.fileName().chopped(backupSuffix(databasePath).size());
    const QDir folder = named.absoluteDir();
    // The stamps have a fixed width, so reversed name order is newest first. The "2" is the first
    // digit of the year and leaves out names with no stamp after the prefix.
    const QStringList names = folder.entryList({prefix + QStringLiteral("2*") + backupSuffix(databasePath)},
                                               QDir::Files, QDir::Name | QDir::Reversed);
    QVector<BackupInfo> backups;
    for (const QString& name : names)
        backups << InspectBackup(folder.filePath(name));
    return backups;
}

QString RestoreDatabase(const QString& databasePath, const QString& backupPath, const QString& userName,
                        const QDateTime& when) {
    // Checked here too, before anything is written, so the function does not depend on its caller
    // having inspected the file.
    const BackupInfo backup = InspectBackup(backupPath);
    if (!backup.problem.isEmpty())
        throw DbError(Operation, backup.problem);
    // Canonical paths resolve links and relative parts, so the live file is recognised under
    // another spelling. A server URL is not a file path and skips the test.
    if (!IsServerDatabase(databasePath) &&
        QFileInfo(backupPath).canonicalFilePath() == QFileInfo(databasePath).canonicalFilePath())
        throw DbError(Operation, QObject::tr("备份“%1”就是当前的数据库。").arg(backupPath));
    // Never over an existing backup, which may be the one being restored: the next free second.
    QDateTime stamp = when;
    // If the backup for 10:15:00 exists, 10:15:01 is tried next, and so on until a name is free.
    while (QFileInfo::exists(BackupFileName(databasePath, stamp)))
        stamp = stamp.addSecs(1);
    const QString safety = BackupFileName(databasePath, stamp);
    {
        clsCurrentDb current(databasePath);
        if (!current.IsOpen())
            throw DbError(Operation, current.OpenError());
        // The safety copy must be finished before either kind of replacement begins; if it throws,
        // the current database has not been touched.
        WriteBackup(current, safety);
        // A dump is loaded through the open session, while a file is replaced further down, after
        // this block has closed its connection.
        if (current.Backend() == DbBackend::Postgres)
            current.RestoreServerDump(backupPath);
    }
    if (IsServerDatabase(databasePath)) {
        // Opening upgrades a dump of an older version; the line goes after the dump's own.
        clsCurrentDb restored(databasePath);
        if (!restored.IsOpen())
            throw DbError(Operation, restored.OpenError());
        recordRestore(restored, backupPath, userName);
    } else {
        restoreFile(databasePath, backupPath, userName);
    }
    return safety;
}
