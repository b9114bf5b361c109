#pragma once
// A fresh temporary folder that stands in for the program's folder: the settings file and the
// database of a test live there. Leaving it drops the shared database session.

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // A new database with the schema, the four grade comments and the super administrator
    // TestAdminName / TestAdminPassword. Made once per test program and copied, since hashing
    // the password is slow on purpose. When the tests run on a server (ServerTestDatabase.h),
    // a new database there instead: its URL is stored as DataBaseFilePath and returned.
    QString createDatabase(const QString& name = QStringLiteral("Data.mdb")) const;

private:
    QTemporaryDir m_dir;
    mutable QStringList m_serverDatabases;
};

inline const QString TestAdminName = QStringLiteral("admin");
inline const QString TestAdminPassword = QStringLiteral("Secret-1");

// Statement helpers for fixtures, on the shared session.
void Exec(const QString& statement, const QVariantList& parameters = {});
QVariant Scalar(const QString& statement, const QVariantList& parameters = {});

// A small school: classes 一班 and 二班, subjects 数学 and 语文, students S001…S004 (S001, S002 in
// 一班; S003, S004 in 二班). Returns nothing; read the rows back by name.
void AddSmallSchool();
