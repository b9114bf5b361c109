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
    const QString name = QStringLiteral("inspect-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(info.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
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
    QSqlDatabase::removeDatabase(name);
}

QString backupSuffix(const QString& databasePath) {
    return IsServerDatabase(databasePath) ? QObject::tr("数据库备份.sql") : QObject::tr("数据库备份.mdb");
}

void restoreFile(const QString& databasePath, const QString& backupPath, const QString& userName) {
    const QString staged =
        databasePath + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    try {
        if (!QFile::copy(backupPath, staged))
            throw DbError(Operation, QObject::tr("不能复制备份“%1”").arg(backupPath));
        QFile(staged).setPermissions(QFile(databasePath).permissions());
        {
            clsCurrentDb restored(staged);
            if (!restored.IsOpen())
                throw DbError(Operation, restored.OpenError());
            WriteHistoryNote(restored, {ScoreSource::Restore, userName, {}},
                             QObject::tr("从备份“%1”恢复").arg(QFileInfo(backupPath).fileName()));
        }
        if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(databasePath).constData()) != 0)
            throw DbError(Operation, QObject::tr("无法替换数据库文件“%1”").arg(databasePath));
    } catch (...) {
        QFile::remove(staged);
        throw;
    }
}

} // namespace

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
    inspectFile(info);
    return info;
}

QVector<BackupInfo> ListBackups(const QString& databasePath) {
    const QFileInfo database(databasePath);
    QDir folder = database.absoluteDir();
    QStringList names = folder.entryList({database.fileName() + QStringLiteral("*") + backupSuffix(databasePath)},
                                         QDir::Files, QDir::Name | QDir::Reversed);
    QVector<BackupInfo> backups;
    for (const QString& name : names)
        backups << InspectBackup(folder.filePath(name));
    return backups;
}

QString RestoreDatabase(const QString& databasePath, const QString& backupPath, const QString& userName,
                        const QDateTime& when) {
    const BackupInfo backup = InspectBackup(backupPath);
    if (!backup.problem.isEmpty())
        throw DbError(Operation, backup.problem);
    if (QFileInfo(backupPath).canonicalFilePath() == QFileInfo(databasePath).canonicalFilePath())
        throw DbError(Operation, QObject::tr("备份“%1”就是当前的数据库。").arg(backupPath));
    const QString safety = BackupFileName(databasePath, when);
    {
        clsCurrentDb current(databasePath);
        if (!current.IsOpen())
            throw DbError(Operation, current.OpenError());
        WriteBackup(current, safety);
    }
    restoreFile(databasePath, backupPath, userName);
    return safety;
}
