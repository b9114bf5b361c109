#include "Backup.h"

#include "BackupFiles.h"
#include "FormHelpers.h"
#include "clsCurrentDb.h"

#include <QObject>

QString BackupDatabase() {
    const QString databasePath = LocateDatabase();
    if (databasePath.isEmpty())
        return {};
    const QString target = BackupFileName(databasePath, CurrentPrompt().now());
    QString failure;
    try {
        WriteBackup(CurrentDb(), target);
    } catch (const DbError& error) {
        failure = error.userText();
    }
    clsCurrentDb& db = CurrentDb();
    db.Class_Terminate();
    db.Class_Initialize();
    if (!failure.isEmpty()) {
        ShowMessage(QObject::tr("备份失败!") + QStringLiteral("\n") + failure, MsgInformation);
        return {};
    }
    ShowMessage(QObject::tr("备份成功!"), MsgInformation);
    return target;
}
