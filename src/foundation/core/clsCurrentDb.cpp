#include "clsCurrentDb.h"

#include "IniFile.h"
#include "PgPassword.h"
#include "Prompt.h"
#include "Schema.h"
#include "SqliteStatement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// A single-table query ("Select … From tblX [Where …] [Order By …]") can be written back by key.
// A single-table query ("Select … From tblX [Where …] [Order By …]") can be written back by key.
QString singleTableOf(const QString& statement) {
    static const QRegularExpression singleTable(
        QStringLiteral(R"(^\s*select\s+.+?\s+from\s+\[?([A-Za-z_][A-Za-z0-9_]*)\]?\s*(?:(?:where|order\s+by)\b.*)?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto match = singleTable.match(statement);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Without an order of its own, SQLite hands back the rows of our tables in the order of their
// numbered key, and the lists show them so; a server hands back a changed row last. A plain
// query of one such table is given that order on the server.
QString withKeyOrder(const QString& statement, const UpdateTarget& target, const QSqlIndex& key) {
    static const QRegularExpression hasShape(
        QStringLiteral(R"(\b(order\s+by|limit|offset|group\s+by|union|fetch|distinct)\b|\()"),
        QRegularExpression::CaseInsensitiveOption);
    if (!target.isValid() || key.count() != 1 || key.field(0).metaType().id() != QMetaType::Int ||
        hasShape.match(statement).hasMatch())
        return statement;
    return statement + QStringLiteral(" ORDER BY ") + target.keyFields.first();
}

std::unique_ptr<clsCurrentDb> g_currentDb;

// The statement with each "?" outside quoted text made a named mark (":p1", ":p2", …), and the
// names in `names`.
const QString ExamplePath = QStringLiteral("//server/share/Data.mdb");

bool isOnMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// libpq says so in English or in the server's language.
bool wantsPassword(const QString& message) {
    return message.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
           message.contains(QStringLiteral("口令")) || message.contains(QStringLiteral("密码"));
}

// Opens a connection named `name` to the server; asks for the password when the server wants
// one that we do not have (or that was wrong), and remembers it for the run once it works.
bool openServerConnection(const QString& name, const PgUrl& url, QString* error) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    const auto failed = [&](const QString& reason) {
        *error = reason;
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return false;
    };
    if (!db.isValid())
        return failed(QObject::tr("本机没有安装 PostgreSQL 数据库驱动"));
    db.setHostName(url.host);
    db.setPort(url.port);
    db.setDatabaseName(url.database);
    db.setUserName(url.user);
    QStringList options = url.options;
    if (!options.filter(QRegularExpression(QStringLiteral("^connect_timeout="))).size())
        options << QStringLiteral("connect_timeout=10");
    db.setConnectOptions(options.join(QLatin1Char(';')));

    std::optional<QString> password = url.password;
    if (!password)
        password = RememberedPassword(url);
    if (!password)
        password = PgPassPassword(url);
    for (int asked = 0;; ++asked) {
        db.setPassword(password.value_or(QString()));
        if (db.open()) {
            if (password)
                RememberPassword(url, *password);
            db.setPassword(QString());
            return true;
        }
        const QString message = db.lastError().text().trimmed();
        if (!wantsPassword(message) || asked == 3)
            return failed(message);
        password = CurrentPrompt().askPassword(url.displayName());
        if (!password)
            return failed(message);
    }
}

// The program's own database always holds its users; an empty file or another program's SQLite
// file opens without complaint but does not.
bool hasUserTable(const QSqlDatabase& db) {
    QSqlQuery users(db);
    return users.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'tblUser' "
                                     "COLLATE NOCASE")) &&
           users.next();
}

// Whether the file at `path` is a database of this program. Only read: the file stays as it was.
bool isOurDatabaseFile(const QString& path) {
    if (ProbeDatabaseFile(path) != DatabaseFileKind::Sqlite)
        return false;
    const QString name = QStringLiteral("quorvane-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ours = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        ours = db.open() && hasUserTable(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ours;
}

// Says that a file found or chosen as the database is none of ours; the database question follows.
void reportForeignFile(const QString& path, bool besideProgram) {
    QString text = QObject::tr("文件“%1”不是本系统可以打开的数据库(它可能是旧版 Access 数据库或已损坏)。\n").arg(path);
    // The file beside the program is taken first at every start, whatever is chosen now.
    text += besideProgram ? QObject::tr("程序每次启动都先打开程序目录下的 Data.mdb,请把这个文件移到别处或改名。"
                                        "现在请选择本系统的数据库文件。")
                          : QObject::tr("请选择本系统的数据库文件。");
    CurrentPrompt().showMessage(text, MsgInformation);
}

// The foreign Data.mdb beside the program already reported in this run, so that the database
// chosen instead is used without asking again.
QString& reportedBesideProgram() {
    static QString path;
    return path;
}

// The PostgreSQL client program `name` (pg_dump, psql): on the path, else of the newest server.
QString findPgProgram(const QString& name) {
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : found) {
        const QString program = versions.filePath(version + QStringLiteral("/bin/") + name);
        if (QFileInfo(program).isExecutable())
            return program;
    }
    return {};
}

} // namespace

bool IsServerDatabase(const QString& pathOrUrl) {
    return LooksLikeServerUrl(pathOrUrl);
}

QString WithoutPassword(const QString& pathOrUrl) {
    if (!IsServerDatabase(pathOrUrl))
        return pathOrUrl;
    if (const auto url = ParsePgUrl(pathOrUrl))
        return url->toString();
    return QUrl(pathOrUrl.trimmed()).toString(QUrl::RemovePassword);
}

bool TestServerConnection(const QString& url, QString* error) {
    QString reason;
    const auto parsed = ParsePgUrl(url, &reason);
    bool ok = false;
    if (parsed) {
        const QString name = QStringLiteral("quorvane-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ok = openServerConnection(name, *parsed, &reason);
        if (ok) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    if (error)
        *error = ok ? QString() : reason;
    return ok;
}

DatabaseFileKind ProbeDatabaseFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return DatabaseFileKind::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return DatabaseFileKind::Other;
    const QByteArray head = file.read(32);
    if (head.isEmpty())
        return DatabaseFileKind::Empty;
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return DatabaseFileKind::Sqlite;
    // Jet and ACE files carry "Standard Jet DB" / "Standard ACE DB" after four bytes.
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return DatabaseFileKind::Access;
    return DatabaseFileKind::Other;
}

QString LocateDatabase() {
    const QString besideProgram = fromUtf8(AppFolder()) + QStringLiteral("Data.mdb");
    const auto isBesideProgram = [&](const QString& path) { return QFileInfo(path) == QFileInfo(besideProgram); };
    bool ask = false;
    if (QFileInfo(besideProgram).isFile()) {
        if (isOurDatabaseFile(besideProgram))
            return besideProgram;
        if (reportedBesideProgram() != besideProgram) {
            reportedBesideProgram() = besideProgram;
            reportForeignFile(besideProgram, true);
            ask = true;
        }
    }
    const QString stored = fromUtf8(ReadIniValue("DataBaseFilePath"));
    QString answer = ExamplePath;
    if (ask) {
        // The stored database is offered, not tried: the user has just been told to choose.
        if (!stored.isEmpty())
            answer = WithoutPassword(stored);
    } else if (IsServerDatabase(stored)) {
        QString error;
        const QString clean = WithoutPassword(stored);
        if (TestServerConnection(stored, &error)) {
            if (clean != stored)
                WriteIniValue("DataBaseFilePath", clean.toStdString());
            return clean;
        }
        CurrentPrompt().showMessage(QObject::tr("无法连接数据库服务器“%1”:\n%2").arg(clean, error), MsgInformation);
        answer = clean;
    } else if (!stored.isEmpty() && QFileInfo(stored).isFile()) {
        if (isOurDatabaseFile(stored))
            return stored;
        reportForeignFile(stored, isBesideProgram(stored));
        answer = stored;
    }

    for (;;) {
        const InputAnswer reply =
            CurrentPrompt().inputBox(QObject::tr("程序同一目录下没有对应数据库,请输入数据位置!"), AppTitle(), answer);
        if (reply.kind == InputAnswer::Kind::CreateDatabase) {
            const QString created = CurrentPrompt().createDatabase();
            if (created.isEmpty())
                continue;
            WriteIniValue("DataBaseFilePath", created.toStdString());
            return created;
        }
        answer = reply.kind == InputAnswer::Kind::Ok ? reply.text.trimmed() : QString();
        if (answer.isEmpty()) {
            CurrentPrompt().endProgram();
            return {};
        }
        if (IsServerDatabase(answer)) {
            QString error;
            const bool reached = TestServerConnection(answer, &error);
            answer = WithoutPassword(answer);
            if (reached)
                break;
            CurrentPrompt().showMessage(QObject::tr("无法连接数据库服务器“%1”:\n%2").arg(answer, error),
                                        MsgInformation);
            continue;
        }
        if (QFileInfo(answer).isFile()) {
            if (isOurDatabaseFile(answer))
                break;
            reportForeignFile(answer, isBesideProgram(answer));
        }
    }
    WriteIniValue("DataBaseFilePath", answer.toStdString());
    return answer;
}

clsCurrentDb::clsCurrentDb() : m_locate(true) {
    Class_Initialize();
}

clsCurrentDb::clsCurrentDb(const QString& databasePath) : m_locate(false), m_path(databasePath) {
    Class_Initialize();
}

clsCurrentDb::~clsCurrentDb() {
    Class_Terminate();
}

void clsCurrentDb::Class_Initialize() {
    Class_Terminate();
    m_openError.clear();
    if (m_locate)
        m_path = LocateDatabase();
    if (m_path.isEmpty()) {
        m_openError = QObject::tr("没有指定数据库文件");
        return;
    }
    if (IsServerDatabase(m_path)) {
        openServer();
        return;
    }
    m_backend = DbBackend::Sqlite;
    switch (ProbeDatabaseFile(m_path)) {
    case DatabaseFileKind::Missing:
        m_openError = QObject::tr("数据库文件“%1”不存在").arg(m_path);
        return;
    case DatabaseFileKind::Access:
    case DatabaseFileKind::Other:
        refuseForeignFile();
        return;
    case DatabaseFileKind::Empty:
    case DatabaseFileKind::Sqlite:
        break;
    }
    m_connectionName = QStringLiteral("quorvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_path);
    // Another workstation may hold the file for a moment; wait for it rather than fail.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        m_openError = Dialect::errorText(DbBackend::Sqlite, db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        m_connectionName.clear();
        return;
    }
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    // LocateDatabase has looked already; the file may have been replaced since. Only reading
    // here: the file stays as it was.
    if (m_locate) {
        if (!hasUserTable(db)) {
            pragma = QSqlQuery();
            db = QSqlDatabase();
            Class_Terminate();
            refuseForeignFile();
            return;
        }
    }
    pragma = QSqlQuery();
    db = QSqlDatabase();
    upgradeSchema();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void clsCurrentDb::upgradeSchema() {
    try {
        UpgradeSchema(*this);
    } catch (const DbError& error) {
        Class_Terminate();
        m_openError = error.userText();
        CurrentPrompt().showMessage(m_openError, MsgInformation);
        return;
    }
    try {
        HashPlainPasswords(*this);
    } catch (const DbError&) {
        // A database this user may only read keeps its rows; the login hashes them when it can.
    }
}

void clsCurrentDb::refuseForeignFile() {
    m_openError = QObject::tr("文件“%1”不是本系统可以打开的数据库(它可能是旧版 Access 数据库或已损坏)。\n"
                              "请选择本系统的数据库文件,或用“quorvane-admin init”新建一个数据库后再启动程序。")
                      .arg(m_path);
    CurrentPrompt().showMessage(m_openError, MsgInformation);
}

void clsCurrentDb::openServer() {
    m_backend = DbBackend::Postgres;
    const auto url = ParsePgUrl(m_path, &m_openError);
    if (!url)
        return;
    if (url->password)
        RememberPassword(*url, *url->password);
    m_path = url->toString();
    const QString name = QStringLiteral("quorvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    if (!openServerConnection(name, *url, &error)) {
        m_openError = QObject::tr("无法连接数据库服务器“%1”:%2").arg(m_path, error);
        return;
    }
    m_connectionName = name;
    upgradeSchema();
    if (!IsOpen())
        return;
    if (isOnMainThread())
        QCoreApplication::processEvents();
}

void clsCurrentDb::Class_Terminate() {
    if (m_connectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen() && m_transactionDepth > 0)
            db.rollback();
        m_transactionDepth = 0;
        m_failedInTransaction.clear();
        m_statements.clear();
        if (db.isOpen())
            db.close();
    }
    m_primaryKeys.clear();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
    m_rollbackOnly = false;
}

bool clsCurrentDb::IsOpen() const {
    return !m_connectionName.isEmpty() && QSqlDatabase::database(m_connectionName, false).isOpen();
}

void clsCurrentDb::ScanRows(const QString& statement, const std::function<void(const QSqlQuery& row)>& visit) {
    ScanRows(statement, {}, visit);
}

void clsCurrentDb::ScanRows(const QString& statement, const QVariantList& parameters,
                            const std::function<void(const QSqlQuery& row)>& visit) {
    QSqlQuery query = run(QObject::tr("读取数据"), statement, parameters);
    while (query.next())
        visit(query);
}

QSqlDatabase clsCurrentDb::Connection() const {
    return m_connectionName.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(m_connectionName, false);
}

bool clsCurrentDb::keepsFailedStatements() const {
    return m_backend == DbBackend::Postgres && m_transactionDepth > 0;
}

DbError clsCurrentDb::failure(const QString& operation, QSqlQuery& query) {
    const QString message = Dialect::errorText(m_backend, query.lastError());
    if (keepsFailedStatements())
        m_failedInTransaction.push_back(std::move(query));
    return DbError(operation, message);
}

QSqlQuery clsCurrentDb::prepared(const QString& operation, const QString& statement) {
    if (!IsOpen())
        throw DbError(operation, m_openError.isEmpty() ? QObject::tr("数据库没有打开") : m_openError);
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    const QString text = m_backend == DbBackend::Postgres ? Dialect::translate(m_backend, statement) : statement;
    if (m_backend == DbBackend::Postgres && Dialect::hasSeveralStatements(text))
        throw DbError(operation, QObject::tr("一次只能执行一条语句"));
    if (!query.prepare(text))
        throw failure(operation, query);
    return query;
}

void clsCurrentDb::execute(const QString& operation, QSqlQuery& query, const QVariantList& parameters) {
    for (int i = 0; i < parameters.size(); ++i)
        query.bindValue(i, parameters[i]);
    if (!query.exec())
        throw failure(operation, query);
}

QSqlQuery clsCurrentDb::run(const QString& operation, const QString& statement, const QVariantList& parameters) {
    // The server's driver prepares only queries and changes of rows; other statements run as they are.
    if (m_backend == DbBackend::Postgres && parameters.isEmpty()) {
        if (!IsOpen())
            throw DbError(operation, m_openError.isEmpty() ? QObject::tr("数据库没有打开") : m_openError);
        const QString text = Dialect::translate(m_backend, statement);
        if (Dialect::hasSeveralStatements(text))
            throw DbError(operation, QObject::tr("一次只能执行一条语句"));
        QSqlQuery query(Connection());
        query.setForwardOnly(true);
        if (!query.exec(text))
            throw failure(operation, query);
        return query;
    }
    QSqlQuery query = prepared(operation, statement);
    execute(operation, query, parameters);
    return query;
}

DbStatement::DbStatement(clsCurrentDb& db, const QString& operation, const QString& statement)
    : m_db(db), m_operation(operation) {
    // Qt's driver handles every value as a QVariant on its way in and out; for many rows that is
    // most of the work.
    if (sqlite3* connection = SqliteHandle(db))
        m_direct = std::make_unique<SqliteStatement>(connection, operation, statement, true);
    else
        m_query = db.prepared(operation, statement);
}

DbStatement::~DbStatement() {
    // A server statement left in a failed transaction can be freed only after its rollback.
    if (m_usable && m_db.keepsFailedStatements())
        m_db.m_failedInTransaction.push_back(std::move(m_query));
}

int DbStatement::Exec(const QVariantList& parameters) {
    if (m_direct) {
        m_direct->reset();
        m_direct->bind(parameters);
        m_rowWaiting = m_direct->step();
        if (m_rowWaiting)
            return 0;
        const int touched = m_direct->changes();
        m_direct->reset();
        return touched;
    }
    // The failure takes the query along to the rollback when it must wait for it.
    m_usable = !m_db.keepsFailedStatements();
    m_db.execute(m_operation, m_query, parameters);
    m_usable = true;
    return m_query.numRowsAffected();
}

bool DbStatement::Next() {
    if (!m_direct) {
        if (m_query.next())
            return true;
        m_query.finish();
        return false;
    }
    if (m_rowWaiting) {
        m_rowWaiting = false;
        return true;
    }
    if (m_direct->step())
        return true;
    m_direct->reset();
    return false;
}

int DbStatement::FieldCount() const {
    return m_direct ? m_direct->fieldCount() : m_query.record().count();
}

QVariant DbStatement::Value(int field) const {
    return m_direct ? m_direct->value(field) : m_query.value(field);
}

bool DbStatement::IsNull(int field) const {
    return Value(field).isNull();
}

void DbStatement::Read(const QVariantList& parameters, const std::function<void(const DbStatement& row)>& visit) {
    Exec(parameters);
    while (Next())
        visit(*this);
}

DbStatement& clsCurrentDb::Statement(const QString& operation, const QString& statement) {
    std::unique_ptr<DbStatement>& kept = m_statements[statement];
    if (!kept || !kept->IsUsable()) {
        kept.reset();
        kept = std::make_unique<DbStatement>(*this, operation, statement);
    }
    return *kept;
}

std::shared_ptr<Recordset> clsCurrentDb::OpenRecordset(const QString& statement, const QVariantList& parameters,
                                                       CursorType, LockType) {
    QString text = statement.trimmed();
    text.remove(QLatin1Char(';'));
    UpdateTarget target;
    const QString table = IsOpen() ? singleTableOf(text) : QString();
    if (!table.isEmpty()) {
        const QSqlIndex key = primaryKey(table);
        for (int i = 0; i < key.count(); ++i)
            target.keyFields << key.fieldName(i);
        if (!target.keyFields.isEmpty())
            target.table = table;
        if (m_backend == DbBackend::Postgres)
            text = withKeyOrder(text, target, key);
    }
    auto records = std::make_shared<Recordset>(this, text, parameters, target);
    records->load();
    return records;
}

QSqlIndex clsCurrentDb::primaryKey(const QString& table) {
    const QString name = Dialect::catalogName(m_backend, table);
    const auto known = m_primaryKeys.constFind(name.toLower());
    if (known != m_primaryKeys.cend())
        return *known;
    const QSqlIndex key = Connection().primaryIndex(name);
    // A table that is not there yet may come; only what was found is kept.
    if (key.count() > 0)
        m_primaryKeys.insert(name.toLower(), key);
    return key;
}

int clsCurrentDb::ExeSql(const QString& statement, const QVariantList& parameters) {
    QSqlQuery query = run(QObject::tr("写入数据"), statement, parameters);
    return query.numRowsAffected();
}

void clsCurrentDb::BackupTo(const QString& target) {
    const QString operation = QObject::tr("备份数据库");
    // An empty file is a name reserved for the copy; anything else is never written over.
    if (QFileInfo::exists(target) && QFileInfo(target).size() > 0)
        throw DbError(operation, QObject::tr("文件“%1”已经存在").arg(target));
    // The copy holds every password hash: it is made with the database file's permissions (a dump
    // of a server for this user only) before anything is written into it.
    struct stat database {};
    const mode_t mode = m_backend == DbBackend::Sqlite && stat(QFile::encodeName(m_path).constData(), &database) == 0
                            ? database.st_mode & 0777
                            : 0600;
    const bool reserved = QFileInfo::exists(target);
    const int fd = open(QFile::encodeName(target).constData(),
                        O_WRONLY | O_CLOEXEC | (reserved ? O_NOFOLLOW : O_CREAT | O_EXCL), 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            throw DbError(operation, QObject::tr("文件“%1”已经存在").arg(target));
        throw DbError(operation, QObject::tr("无法写入文件“%1”:%2").arg(target, qt_error_string(errno)));
    }
    const bool permitted = fchmod(fd, mode) == 0;
    close(fd);
    try {
        if (!permitted)
            throw DbError(operation, QObject::tr("无法设置文件“%1”的权限").arg(target));
        if (m_backend == DbBackend::Postgres)
            dumpServer(target);
        else
            run(operation, QStringLiteral("VACUUM INTO ?"), {target});
    } catch (...) {
        QFile::remove(target);
        throw;
    }
}

void clsCurrentDb::dumpServer(const QString& target) {
    const QString operation = QObject::tr("备份数据库");
    try {
        runPgClient(QStringLiteral("pg_dump"), operation,
                    {QStringLiteral("--no-password"), QStringLiteral("--format=plain"), QStringLiteral("--no-owner"),
                     QStringLiteral("--no-privileges"), QStringLiteral("--encoding=UTF8"),
                     QStringLiteral("--file=") + target});
    } catch (...) {
        QFile::remove(target);
        throw;
    }
}

void clsCurrentDb::RestoreServerDump(const QString& dumpFile) {
    // All of it in one transaction: the old tables go only when the dump has been read whole.
    runPgClient(QStringLiteral("psql"), QObject::tr("恢复数据库"),
                {QStringLiteral("--no-password"), QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"),
                 QStringLiteral("--single-transaction"), QStringLiteral("--set=ON_ERROR_STOP=1"),
                 QStringLiteral("--command=DROP SCHEMA public CASCADE; CREATE SCHEMA public;"),
                 QStringLiteral("--file=") + dumpFile});
    m_primaryKeys.clear();
    m_statements.clear();
}

void clsCurrentDb::runPgClient(const QString& programName, const QString& operation, const QStringList& arguments) {
    if (!IsOpen())
        throw DbError(operation, m_openError.isEmpty() ? QObject::tr("数据库没有打开") : m_openError);
    const auto url = ParsePgUrl(m_path);
    const QString program = findPgProgram(programName);
    if (!url || program.isEmpty())
        throw DbError(operation, QObject::tr("本机没有找到 %1,无法处理数据库服务器").arg(programName));

    // Where and who go through the child's environment, so that no name is read as an option.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGHOST"), url->host);
    environment.insert(QStringLiteral("PGPORT"), QString::number(url->port));
    environment.insert(QStringLiteral("PGUSER"), url->user);
    environment.insert(QStringLiteral("PGDATABASE"), url->database);
    environment.remove(QStringLiteral("PGPASSWORD"));
    // The password neither on the command line nor in the environment (both can be read by
    // others): a password file only this user may read, gone when the dump is.
    QTemporaryFile passwordFile(QDir::tempPath() + QStringLiteral("/quorvane-pgpass-XXXXXX"));
    if (const auto password = RememberedPassword(*url)) {
        QString escaped = *password;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char(':'), QStringLiteral("\\:"));
        if (!passwordFile.open() || !passwordFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            passwordFile.write((QStringLiteral("*:*:*:*:") + escaped + QLatin1Char('\n')).toUtf8()) < 0 ||
            !passwordFile.flush())
            throw DbError(operation, QObject::tr("不能写入临时密码文件:%1").arg(passwordFile.errorString()));
        environment.insert(QStringLiteral("PGPASSFILE"), passwordFile.fileName());
    }
    const std::pair<const char*, const char*> optionVariables[] = {
        {"sslmode", "PGSSLMODE"},
        {"connect_timeout", "PGCONNECT_TIMEOUT"},
        {"application_name", "PGAPPNAME"},
        {"sslrootcert", "PGSSLROOTCERT"},
        {"sslcert", "PGSSLCERT"},
        {"sslkey", "PGSSLKEY"},
        {"target_session_attrs", "PGTARGETSESSIONATTRS"},
    };
    for (const QString& option : url->options)
        for (const auto& [key, variable] : optionVariables)
            if (option.startsWith(QLatin1String(key) + QLatin1Char('=')))
                environment.insert(QLatin1String(variable), option.section(QLatin1Char('='), 1));

    QProcess client;
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::SeparateChannels);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start(program, arguments);
    if (!client.waitForStarted())
        throw DbError(operation, QObject::tr("不能启动 %1:%2").arg(programName, client.errorString()));
    // The window keeps painting while the client runs; nothing the user does reaches it meanwhile.
    while (!client.waitForFinished(100) && client.state() != QProcess::NotRunning) {
        if (isOnMainThread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        const QString message = QString::fromLocal8Bit(client.readAllStandardError()).trimmed();
        throw DbError(operation, message.isEmpty() ? QObject::tr("%1 没有完成").arg(programName) : message);
    }
}

void clsCurrentDb::begin() {
    if (m_transactionDepth++ > 0)
        return;
    m_rollbackOnly = false;
    QString error = m_openError.isEmpty() ? QObject::tr("数据库没有打开") : m_openError;
    if (!IsOpen() || !Dialect::beginTransaction(m_backend, Connection(), &error)) {
        m_transactionDepth = 0;
        throw DbError(QObject::tr("开始事务"), error);
    }
}

void clsCurrentDb::commit() {
    if (--m_transactionDepth > 0)
        return;
    QSqlDatabase db = Connection();
    if (m_rollbackOnly) {
        db.rollback();
        m_failedInTransaction.clear();
        throw DbError(QObject::tr("提交事务"), QObject::tr("其中一步失败,全部修改已撤销"));
    }
    if (!db.commit()) {
        const QString message = Dialect::errorText(m_backend, db.lastError());
        db.rollback();
        m_failedInTransaction.clear();
        throw DbError(QObject::tr("提交事务"), message);
    }
    m_failedInTransaction.clear();
}

void clsCurrentDb::rollback() {
    if (m_transactionDepth == 0)
        return;
    if (--m_transactionDepth > 0) {
        m_rollbackOnly = true;
        return;
    }
    if (IsOpen())
        Connection().rollback();
    m_failedInTransaction.clear();
}

DbTransaction::DbTransaction(clsCurrentDb& db) : m_db(db) {
    m_db.begin();
}

DbTransaction::~DbTransaction() {
    if (!m_done)
        m_db.rollback();
}

void DbTransaction::commit() {
    m_done = true;
    m_db.commit();
}

clsCurrentDb& CurrentDb() {
    if (!g_currentDb)
        g_currentDb = std::make_unique<clsCurrentDb>();
    return *g_currentDb;
}

bool HasCurrentDb() {
    return g_currentDb != nullptr;
}

void ReleaseDatabase() {
    g_currentDb.reset();
}
