/*
 * Restores a school database from a backup file, or lists the backups of a database with --list.
 * Both paths choose the database in the same way and make sure that a file database exists before
 * going on. A restore reports where the state before it was saved, so that it can itself be
 * undone.
 */
#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "Restore.h"
#include "clsCurrentDb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QObject>

namespace {

const QString CommandName = QStringLiteral("restore");

// Who restored, for the history line: the account that ran the tool.
QString accountName() {
    // LOGNAME counts only when USER is not set at all. If the name comes out empty, the brackets
    // are left out too.
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    return QStringLiteral("quorvane-admin") + (user.isEmpty() ? QString() : QStringLiteral("(%1)").arg(user));
}

} // namespace

int RunRestore(const QStringList& args) {
    ParsedArguments parsed;
    if (const QString problem = ParseArguments(args, {}, {QStringLiteral("--list")}, parsed); !problem.isEmpty())
        return BadArguments(CommandName, problem);
    const bool list = parsed.flags.contains(QStringLiteral("--list"));
    if (!list && parsed.positional.isEmpty())
        return BadArguments(CommandName, QObject::tr("缺少备份文件 BACKUP"));
    if (parsed.positional.size() > (list ? 1 : 2))
        return BadArguments(CommandName, QObject::tr("参数太多"));
    // The meaning of the first word depends on the call: with --list, or when two words are given,
    // it is the database. A single word without --list is the backup, and ChooseDatabase then gets
    // an empty choice.
    const QString explicitDatabase = list || parsed.positional.size() == 2 ? parsed.positional.value(0) : QString();
    QString error;
    const QString path = ChooseDatabase(explicitDatabase, &error);
    if (path.isEmpty())
        return Failed(CommandName, error);
    if (!IsServerDatabase(path) && !QFileInfo(path).isFile())
        return Failed(CommandName, QObject::tr("数据库文件“%1”不存在").arg(path));

    if (list) {
        PrintOut(QObject::tr("时间\t大小\t学生\t成绩\t文件"));
        // A backup with a problem is still listed, with "-" for both counts.
        for (const BackupInfo& backup : ListBackups(path))
            PrintOut(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                         .arg(backup.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                         .arg(backup.size)
                         .arg(backup.problem.isEmpty() ? QString::number(backup.students) : QStringLiteral("-"),
                              backup.problem.isEmpty() ? QString::number(backup.scores) : QStringLiteral("-"),
                              backup.path));
        return ExitDone;
    }
    // The check above guarantees at least one word here; the backup is the last one whether or not
    // a database precedes it.
    const QString backupPath = parsed.positional.last();
    try {
        const QString safety = RestoreDatabase(path, backupPath, accountName(), QDateTime::currentDateTime());
        PrintOut(QObject::tr("已从“%1”恢复“%2”;恢复前的数据库已备份为“%3”。")
                     .arg(QFileInfo(backupPath).absoluteFilePath(),
                          IsServerDatabase(path) ? WithoutPassword(path) : QFileInfo(path).absoluteFilePath(),
                          QFileInfo(safety).absoluteFilePath()));
    } catch (const DbError& failure) {
        // The promise of an unchanged database rests on RestoreDatabase throwing DbError only when
        // it has changed nothing.
        return Failed(CommandName, failure.userText() + QLatin1Char('\n') + QObject::tr("数据库没有任何改动。"));
    }
    return ExitDone;
}
