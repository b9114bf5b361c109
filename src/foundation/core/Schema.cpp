/*
 * Creates, upgrades and inspects the database schema, in an SQLite file or on a PostgreSQL server.
 * A new database runs the first version's script and then the same upgrade scripts as an old one,
 * so both go through applyUpgrades. The version number stored in the database decides which
 * scripts and steps are still due. Steps come from a table shared by the whole program, which
 * SetUpgradeStep has to fill before UpgradeSchema is called. Failures are thrown as DbError.
 */
#include "Schema.h"

#include "PasswordHash.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <array>
#include <map>

namespace {

// Each version after the first: the script that turns the version before it into this one, as
// schema/<backend>-v<N>.sql beside the first version's script, in rising order.
constexpr std::array SchemaUpgrades{2, 3, 4, 5, 6};
// Keeps the list and the constant in step: adding a 7 here without raising CurrentSchemaVersion,
// or the reverse, does not compile.
static_assert(SchemaUpgrades.empty() ? CurrentSchemaVersion == 1 : SchemaUpgrades.back() == CurrentSchemaVersion);

// The upgrades whose work a script cannot do alone: version 2 gives every existing score its first
// history line, which needs the history's hash.
constexpr std::array UpgradesWithStep{2};

// Built on first use, so a step can be installed even while other globals are still being
// initialised. The map keeps the steps in rising order of version.
std::map<int, UpgradeStep>& upgradeSteps() {
    static std::map<int, UpgradeStep> steps;
    return steps;
}

// Comment lines go first, so a semicolon in one cannot cut a statement in two. After that every
// semicolon ends a statement, even inside a quoted text or a trigger body, so scripts must not use
// one there.
QStringList scriptStatements(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QObject::tr("创建数据库"), QObject::tr("程序缺少建库脚本“%1”").arg(resource));
    QString text;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            text += line + QLatin1Char('\n');
    QStringList statements;
    for (const QString& part : text.split(QLatin1Char(';')))
        if (!part.trimmed().isEmpty())
            statements << part.trimmed();
    return statements;
}

// Version 3 on a server gives ":/schema/postgresql-v3.sql".
QString upgradeResource(DbBackend backend, int version) {
    return QStringLiteral(":/schema/%1-v%2.sql")
        .arg(backend == DbBackend::Postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite"))
        .arg(version);
}

void setSchemaVersion(clsCurrentDb& db, int version) {
    if (db.Backend() == DbBackend::Postgres)
        db.ExeSql(QStringLiteral("UPDATE quorvane_meta SET schema_version = ?"), {version});
    else
        db.ExeSql(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Runs the upgrades after `from` up to `to`; the caller holds the transaction.
void applyUpgrades(clsCurrentDb& db, int from, int to) {
    for (const int version : SchemaUpgrades) {
        // From 3 to 6, versions 2 and 3 are skipped and 4, 5 and 6 run.
        if (version <= from || version > to)
            continue;
        for (const QString& statement : scriptStatements(upgradeResource(db.Backend(), version)))
            db.ExeSql(statement);
    }
    // Written even when no script ran, so a schema created at version 1 is marked as 1.
    setSchemaVersion(db, to);
}

} // namespace

void CreateSchema(clsCurrentDb& db, int version) {
    DbTransaction transaction(db);
    for (const QString& statement : scriptStatements(Dialect::schemaResource(db.Backend())))
        db.ExeSql(statement);
    applyUpgrades(db, 1, version);
    transaction.commit();
}

void UpgradeSchema(clsCurrentDb& db) {
    const QString operation = QObject::tr("升级数据库");
    const auto refuseNewer = [&](int version) {
        return DbError(operation, QObject::tr("数据库“%1”的版本(%2)比本程序(%3)新,请用新版的程序打开它。")
                                      .arg(db.DatabasePath())
                                      .arg(version)
                                      .arg(CurrentSchemaVersion));
    };
    // A first look without a lock: a database that is already current, or has no schema of ours,
    // costs only this read.
    const int found = SchemaVersion(db);
    if (found > CurrentSchemaVersion)
        throw refuseNewer(found);
    if (found == 0 || found == CurrentSchemaVersion)
        return;
    // Two workstations may open an old database at once: the second waits and finds it done.
    DbTransaction transaction(db);
    // Held until the transaction ends. This mode makes a second upgrader wait here but still lets
    // others read the table.
    if (db.Backend() == DbBackend::Postgres)
        db.ExeSql(QStringLiteral("LOCK TABLE quorvane_meta IN EXCLUSIVE MODE"));
    // Read again, because the first answer may be out of date after waiting for the lock.
    const int locked = SchemaVersion(db);
    if (locked > CurrentSchemaVersion)
        throw refuseNewer(locked);
    if (locked < CurrentSchemaVersion) {
        // Checked before the first script runs. A database at version 1 needs the step for 2; one
        // at version 3 does not.
        for (const int version : UpgradesWithStep)
            if (locked < version && !upgradeSteps().count(version))
                throw DbError(operation,
                              QObject::tr("本程序不能把数据库“%1”升级到版本 %2。").arg(db.DatabasePath()).arg(version));
        applyUpgrades(db, locked, CurrentSchemaVersion);
        // The steps find the tables as the newest script left them, not as they were at the step's
        // own version.
        for (const auto& [version, step] : upgradeSteps())
            if (locked < version)
                step(db);
    }
    transaction.commit();
}

void SetUpgradeStep(int version, UpgradeStep step) {
    if (step)
        upgradeSteps()[version] = std::move(step);
    else
        upgradeSteps().erase(version);
}

int SchemaVersion(clsCurrentDb& db) {
    if (db.Backend() == DbBackend::Postgres) {
        // to_regclass yields NULL for a missing table instead of an error, which would abort a
        // transaction already open on the server.
        const auto meta = db.OpenRecordset(QStringLiteral("SELECT to_regclass('quorvane_meta') IS NOT NULL"));
        if (meta->RecordCount() == 0 || !meta->Value(0).toBool())
            return 0;
        // On an empty table max() still returns one row, holding NULL, which reads as 0.
        const auto version = db.OpenRecordset(QStringLiteral("SELECT max(schema_version) FROM quorvane_meta"));
        return version->RecordCount() > 0 ? version->Value(0).toInt() : 0;
    }
    // SQLite reports 0 for a file where the number was never set.
    const auto version = db.OpenRecordset(QStringLiteral("PRAGMA user_version"));
    return version->RecordCount() > 0 ? version->Value(0).toInt() : 0;
}

bool DatabaseHoldsTables(clsCurrentDb& db) {
    const QString statement =
        db.Backend() == DbBackend::Postgres
            ? QStringLiteral("SELECT count(*) FROM information_schema.tables "
                             "WHERE table_schema = current_schema()")
            : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view')");
    const auto count = db.OpenRecordset(statement);
    return count->RecordCount() > 0 && count->Value(0).toInt() > 0;
}

void AddStandardComments(clsCurrentDb& db) {
    const std::pair<const char*, const char*> comments[] = {
        {"优", "本班本科成绩优秀,学生基础扎实,学习风气良好,望继续保持。"},
        {"良", "本班本科成绩良好,多数学生掌握较好,仍有提高的空间。"},
        {"中", "本班本科成绩中等,部分学生基础薄弱,需要加强辅导。"},
        {"差", "本班本科成绩较差,应认真分析原因,加强基础教学和个别辅导。"},
    };
    for (const auto& [grade, note] : comments)
        db.ExeSql(QStringLiteral("INSERT INTO tblPy (id, Note) VALUES (?, ?)"),
                  {QString::fromUtf8(grade), QString::fromUtf8(note)});
}

void HashPlainPasswords(clsCurrentDb& db) {
    if (SchemaVersion(db) == 0)
        return;
    const auto users = db.OpenRecordset(QStringLiteral("SELECT UserName, Password FROM tblUser"));
    QList<std::pair<QString, QString>> plain;
    for (int row = 0; row < users->RecordCount(); ++row) {
        // Empty passwords and existing hashes are left alone, so when nothing else is found no
        // transaction is opened.
        const QString stored = users->ValueAt(row, 1).toString();
        if (!stored.isEmpty() && !IsPasswordHash(stored))
            plain.append({users->ValueAt(row, 0).toString(), stored});
    }
    if (plain.isEmpty())
        return;
    DbTransaction transaction(db);
    // A row changed meanwhile by another workstation keeps what that one wrote.
    for (const auto& [name, stored] : plain)
        db.ExeSql(QStringLiteral("UPDATE tblUser SET Password = ? WHERE UserName = ? AND Password = ?"),
                  {HashPassword(stored), name, stored});
    transaction.commit();
}

void AddSuperAdministrator(clsCurrentDb& db, const QString& name, const QString& password) {
    db.ExeSql(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserID, UserLevel) VALUES (?, ?, 1, 1)"),
              {name, HashPassword(password)});
}

namespace {

// A server's database is made by its administrator; we fill an empty one, all in one transaction.
void fillServerDatabase(const QString& url, const QString& adminName, const QString& password) {
    const QString operation = QObject::tr("创建数据库");
    clsCurrentDb db(url);
    if (!db.IsOpen())
        throw DbError(operation, db.OpenError());
    if (DatabaseHoldsTables(db))
        throw DbError(operation, QObject::tr("数据库“%1”中已经有数据表,不能在其中新建").arg(db.DatabasePath()));
    CreateSchemaWithAdministrator(db, adminName, password);
}

} // namespace

void CreateSchemaWithAdministrator(clsCurrentDb& db, const QString& adminName, const QString& password) {
    if (adminName.trimmed().isEmpty() || password.isEmpty())
        throw DbError(QObject::tr("创建数据库"), QObject::tr("超级管理员的用户名和密码不能为空"));
    DbTransaction transaction(db);
    // The schema comes first, since the two calls after it insert into its tables.
    CreateSchema(db);
    AddStandardComments(db);
    AddSuperAdministrator(db, adminName.trimmed(), password);
    transaction.commit();
}

void CreateNewDatabase(const QString& path, const QString& adminName, const QString& password) {
    const QString operation = QObject::tr("创建数据库");
    if (IsServerDatabase(path)) {
        if (adminName.trimmed().isEmpty() || password.isEmpty())
            throw DbError(operation, QObject::tr("超级管理员的用户名和密码不能为空"));
        fillServerDatabase(path, adminName, password);
        return;
    }
    // This check and the next must stay ahead of the try block: opening for writing empties an
    // existing file, and the handler below deletes whatever is at the path.
    if (QFileInfo::exists(path))
        throw DbError(operation, QObject::tr("文件“%1”已经存在").arg(path));
    if (adminName.trimmed().isEmpty() || password.isEmpty())
        throw DbError(operation, QObject::tr("超级管理员的用户名和密码不能为空"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw DbError(operation, QObject::tr("不能创建文件“%1”:%2").arg(path, file.errorString()));
    }
    try {
        // Declared inside the try block, so the connection is closed before the handler removes
        // the file; Windows may refuse to delete an open one.
        clsCurrentDb db(path);
        if (!db.IsOpen())
            throw DbError(operation, db.OpenError());
        CreateSchema(db);
        // A second transaction after the schema's own; if it fails, removing the file undoes both.
        DbTransaction transaction(db);
        AddStandardComments(db);
        AddSuperAdministrator(db, adminName.trimmed(), password);
        transaction.commit();
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}
