#include "BackupFiles.h"

#include "IniFile.h"
#include "PartialFiles.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QUuid>
#include <cstdio>

QString BackupFileName(const QString& databasePath, const QDateTime& when) {
    const QString stamp = when.toString(QStringLiteral("yyyyMMddHHmmss"));
    if (!IsServerDatabase(databasePath))
        return databasePath + stamp + QObject::tr("数据库备份.mdb");
    // A server has no folder of ours: the dump goes beside the program, named after the database.
    const auto url = ParsePgUrl(databasePath);
    QString name = url ? url->database : QString();
    static const QString notInFileNames = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name)
        if (c.unicode() < 0x20 || notInFileNames.contains(c))
            c = QLatin1Char('_');
    return QString::fromStdString(AppFolder()) + name + stamp + QObject::tr("数据库备份.sql");
}

namespace {

// What a killed backup leaves: its partial copy and the copy's journal.
const QRegularExpression PartialBackupName(QStringLiteral(R"(.+数据库备份\.(mdb|sql)\.[0-9a-f]{32}\.tmp(-journal)?)"));

} // namespace

void WriteBackup(clsCurrentDb& db, const QString& target) {
    RemoveStaleLeftovers(QFileInfo(target).absolutePath(), PartialBackupName);
    const QString partial =
        target + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    // Made empty and locked first, so that no other backup takes it for a leftover.
    QFile reserved(partial);
    if (!reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DbError(QObject::tr("备份数据库"), QObject::tr("无法写入文件“%1”:%2").arg(partial, reserved.errorString()));
    reserved.close();
    const PartialFileLock lock(partial);
    try {
        db.BackupTo(partial);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        throw DbError(QObject::tr("备份数据库"), QObject::tr("无法写入文件“%1”").arg(target));
    }
}
