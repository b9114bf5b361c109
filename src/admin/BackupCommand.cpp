/*
 * Writes a backup of one database and prints its absolute path on standard output. A single
 * positional argument is the database, not the target file; the target name is then derived from
 * the database path and the current time.
 */
#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "BackupFiles.h"
#include "Commands.h"
#include "DbError.h"
#include "clsCurrentDb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QObject>

namespace {

const QString CommandName = QStringLiteral("backup");

} // namespace

int RunBackup(const QStringList& args) {
    ParsedArguments parsed;
    if (const QString problem = ParseArguments(args, {}, {}, parsed); !problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() > 2)
        return BadArguments(CommandName, QObject::tr("参数太多:只能给 DATABASE 和 FILE"));
    QString error;
    const std::unique_ptr<clsCurrentDb> db = OpenSchoolDatabase(parsed.positional.value(0), &error);
    if (!db)
        return Failed(CommandName, error);
    const QString target = parsed.positional.size() == 2
                               ? parsed.positional[1]
                               : BackupFileName(db->DatabasePath(), QDateTime::currentDateTime());
    // A folder is refused before WriteBackup starts; a target that is an existing file passes this
    // test.
    if (QFileInfo(target).isDir())
        return Failed(CommandName, QObject::tr("“%1”是一个文件夹,请给出备份文件的名字").arg(target));
    try {
        WriteBackup(*db, target);
    } catch (const DbError& failure) {
        return Failed(CommandName, failure.userText());
    }
    PrintOut(QFileInfo(target).absoluteFilePath());
    return ExitDone;
}
