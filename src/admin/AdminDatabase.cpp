/*
 * Finds the database for a command and opens it, reporting every failure as a null or empty result
 * with the reason in an optional error string. OpenSchoolDatabase runs the whole path:
 * ChooseDatabase picks, OpenAdminDatabase probes and connects, and a schema check decides whether
 * the session is handed on.
 */
#include "AdminDatabase.h"

#include "DbError.h"
#include "IniFile.h"
#include "Schema.h"
#include "clsCurrentDb.h"

#include <QFileInfo>
#include <QObject>

QString ChooseDatabase(const QString& explicitPath, QString* error) {
    // A given path is returned unchecked; OpenSchoolDatabase tests later whether the file exists.
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QString folder = QString::fromStdString(AppFolder());
    const QString beside = folder + QStringLiteral("Data.mdb");
    if (QFileInfo(beside).isFile())
        return beside;
    const QString stored = QString::fromStdString(ReadIniValue("DataBaseFilePath"));
    // A server is not tried here: opening it says whether it answers.
    if (IsServerDatabase(stored) || (!stored.isEmpty() && QFileInfo(stored).isFile()))
        return stored;
    if (error) {
        *error = stored.isEmpty()
                     ? QObject::tr("没有给出数据库,程序目录“%1”下也没有 Data.mdb,设置文件中没有 DataBaseFilePath。")
                           .arg(folder)
                     : QObject::tr("没有给出数据库,程序目录“%1”下没有 Data.mdb,设置文件中的 DataBaseFilePath"
                                   "“%2”不存在。")
                           .arg(folder, stored);
    }
    return {};
}

std::unique_ptr<clsCurrentDb> OpenAdminDatabase(const QString& path, QString* error) {
    // clsCurrentDb shows a message box for a file it cannot read; the tool reports the reason
    // itself, once, on standard error.
    const DatabaseFileKind kind = ProbeDatabaseFile(path);
    // Must come before the session is constructed, since constructing it is what would show the
    // message box.
    if (kind == DatabaseFileKind::Access || kind == DatabaseFileKind::Other) {
        if (error)
            *error = QObject::tr("文件“%1”不是本系统可以打开的数据库(它可能是旧版 Access 数据库或已损坏)。"
                                 "请用 quorvane-admin init 新建一个数据库。")
                         .arg(path);
        return nullptr;
    }
    auto db = std::make_unique<clsCurrentDb>(path);
    if (db->IsOpen())
        return db;
    // The session's own reason wins; the general text is used only when it has none.
    if (error)
        *error = db->OpenError().isEmpty() ? QObject::tr("不能打开数据库“%1”").arg(path) : db->OpenError();
    return nullptr;
}

std::unique_ptr<clsCurrentDb> OpenSchoolDatabase(const QString& explicitPath, QString* error) {
    const QString path = ChooseDatabase(explicitPath, error);
    // ChooseDatabase has already filled in the reason.
    if (path.isEmpty())
        return nullptr;
    // A server database has no local file to look for, so only file paths are tested.
    if (!IsServerDatabase(path) && !QFileInfo(path).isFile()) {
        if (error)
            *error = QObject::tr("数据库文件“%1”不存在").arg(path);
        return nullptr;
    }
    auto db = OpenAdminDatabase(path, error);
    if (!db)
        return nullptr;
    try {
        // Version 0 is treated as a database without our tables. In that case, or when the check
        // throws, db is destroyed on return and its session goes with it.
        if (SchemaVersion(*db) != 0)
            return db;
        if (error)
            *error = QObject::tr("文件“%1”不是本系统的数据库(其中没有本系统的表)。").arg(WithoutPassword(path));
    } catch (const DbError& failure) {
        if (error)
            *error = failure.userText();
    }
    return nullptr;
}
