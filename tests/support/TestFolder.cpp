/*
 * Gives each test its own program folder and database, and offers small helpers that run
 * statements on the shared session. A database is either a copy of a template file built once per
 * program or a clone on the server, whose URL is remembered so that the destructor can drop it.
 */
#include "TestFolder.h"

#include "IniFile.h"
#include "Schema.h"
#include "ServerTestDatabase.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace {

QString templateDatabase() {
    // Declared before path, whose initializer writes into this folder. Both last until the program
    // ends, so every test can copy the same file.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("template.mdb"));
        CreateNewDatabase(file, TestAdminName, TestAdminPassword);
        return file;
    }();
    return path;
}

} // namespace

TestFolder::TestFolder() {
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    SetAppFolderOverride(m_dir.path().toStdString());
}

TestFolder::~TestFolder() {
    // The shared session is released first, before its database is dropped and before m_dir,
    // destroyed after this body, deletes the files.
    ReleaseDatabase();
    for (const QString& url : m_serverDatabases) {
        try {
            DropServerTestDatabase(url);
        } catch (const std::exception&) {
            // The server went away: the throw-away server takes the database with it.
        }
    }
    SetAppFolderOverride(std::string());
}

QString TestFolder::createDatabase(const QString& name) const {
    if (TestsUseServer()) {
        const QString url = CreateServerTestDatabase();
        m_serverDatabases << url;
        // Only the server branch stores the location in the settings; the file branch leaves them
        // untouched.
        WriteIniValue("DataBaseFilePath", url.toStdString());
        return url;
    }
    const QString target = file(name);
    // QFile::copy does not overwrite, so a second call with the same name needs the old file gone.
    QFile::remove(target);
    if (!QFile::copy(templateDatabase(), target))
        throw std::runtime_error("cannot copy the template database");
    QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

void Exec(const QString& statement, const QVariantList& parameters) {
    CurrentDb().ExeSql(statement, parameters);
}

QVariant Scalar(const QString& statement, const QVariantList& parameters) {
    const auto records = CurrentDb().OpenRecordset(statement, parameters);
    // Without a row the result is an invalid QVariant, for which isNull() is true.
    return records->RecordCount() > 0 ? records->Value(0) : QVariant();
}

void AddSmallSchool() {
    // Classes go in before students, whose ClassID is looked up by class name. Each name must
    // match one row, so call this once per database.
    Exec(QStringLiteral("INSERT INTO tblClass (班级名称) VALUES ('一班'), ('二班')"));
    Exec(QStringLiteral("INSERT INTO tblSubject (科目) VALUES ('数学'), ('语文')"));
    Exec(QStringLiteral("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES "
                        "('S001', '张三', (SELECT ID FROM tblClass WHERE 班级名称 = '一班')), "
                        "('S002', '李四', (SELECT ID FROM tblClass WHERE 班级名称 = '一班')), "
                        "('S003', '王五', (SELECT ID FROM tblClass WHERE 班级名称 = '二班')), "
                        "('S004', '赵六', (SELECT ID FROM tblClass WHERE 班级名称 = '二班'))"));
}
