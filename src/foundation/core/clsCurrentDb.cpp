#include "clsCurrentDb.h"

#include "IniFile.h"
#include "Prompt.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QUuid>

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// A single-table query ("Select … From tblX [Where …] [Order By …]") can be written back by key.
UpdateTarget inferUpdateTarget(const QSqlDatabase& db, const QString& statement) {
    static const QRegularExpression singleTable(
        QStringLiteral(R"(^\s*select\s+.+?\s+from\s+\[?([A-Za-z_][A-Za-z0-9_]*)\]?\s*(?:(?:where|order\s+by)\b.*)?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto match = singleTable.match(statement);
    if (!match.hasMatch())
        return {};
    UpdateTarget target;
    const QSqlIndex key = db.primaryIndex(match.captured(1));
    for (int i = 0; i < key.count(); ++i)
        target.keyFields << key.fieldName(i);
    if (target.keyFields.isEmpty())
        return {};
    target.table = match.captured(1);
    return target;
}

std::unique_ptr<clsCurrentDb> g_currentDb;

const QString ExamplePath = QStringLiteral("//server/share/Data.mdb");

} // namespace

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
    if (QFileInfo(besideProgram).isFile())
        return besideProgram;
    const QString stored = fromUtf8(ReadIniValue("DataBaseFilePath"));
    if (!stored.isEmpty() && QFileInfo(stored).isFile())
        return stored;

    QString answer = ExamplePath;
    for (;;) {
        const InputAnswer reply = CurrentPrompt().inputBox(
            QObject::tr("程序同一目录下没有对应数据库,请输入数据位置!"), AppTitle(), answer);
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
        if (QFileInfo(answer).isFile())
            break;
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
    switch (ProbeDatabaseFile(m_path)) {
    case DatabaseFileKind::Missing:
        m_openError = QObject::tr("数据库文件“%1”不存在").arg(m_path);
        return;
    case DatabaseFileKind::Access:
    case DatabaseFileKind::Other:
        m_openError = QObject::tr("文件“%1”不是本系统可以打开的数据库(它可能是旧版 Access 数据库或已损坏)。\n"
                                  "请选择本系统的数据库文件,或用“quorvane-admin init”新建一个数据库后再启动程序。")
                          .arg(m_path);
        CurrentPrompt().showMessage(m_openError, MsgInformation);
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
        m_openError = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        m_connectionName.clear();
        return;
    }
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void clsCurrentDb::Class_Terminate() {
    if (m_connectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            if (m_transactionDepth > 0)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
    m_transactionDepth = 0;
    m_rollbackOnly = false;
}

bool clsCurrentDb::IsOpen() const {
    return !m_connectionName.isEmpty() && QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase clsCurrentDb::Connection() const {
    return m_connectionName.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(m_connectionName, false);
}

QSqlQuery clsCurrentDb::run(const QString& operation, const QString& statement, const QVariantList& parameters) {
    if (!IsOpen())
        throw DbError(operation, m_openError.isEmpty() ? QObject::tr("数据库没有打开") : m_openError);
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw DbError(operation, query.lastError().text());
    for (const QVariant& value : parameters)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(operation, query.lastError().text());
    return query;
}

std::shared_ptr<Recordset> clsCurrentDb::OpenRecordset(const QString& statement, const QVariantList& parameters,
                                                       CursorType, LockType) {
    QString text = statement.trimmed();
    text.remove(QLatin1Char(';'));
    auto records = std::make_shared<Recordset>(this, text, parameters,
                                               IsOpen() ? inferUpdateTarget(Connection(), text) : UpdateTarget{});
    records->load();
    return records;
}

int clsCurrentDb::ExeSql(const QString& statement, const QVariantList& parameters) {
    QSqlQuery query = run(QObject::tr("写入数据"), statement, parameters);
    return query.numRowsAffected();
}

void clsCurrentDb::BackupTo(const QString& target) {
    const QString operation = QObject::tr("备份数据库");
    if (QFileInfo::exists(target))
        throw DbError(operation, QObject::tr("文件“%1”已经存在").arg(target));
    run(operation, QStringLiteral("VACUUM INTO ?"), {target});
}

void clsCurrentDb::begin() {
    if (m_transactionDepth++ > 0)
        return;
    m_rollbackOnly = false;
    if (!IsOpen() || !Connection().transaction()) {
        m_transactionDepth = 0;
        throw DbError(QObject::tr("开始事务"), IsOpen() ? Connection().lastError().text() : m_openError);
    }
}

void clsCurrentDb::commit() {
    if (--m_transactionDepth > 0)
        return;
    QSqlDatabase db = Connection();
    if (m_rollbackOnly) {
        db.rollback();
        throw DbError(QObject::tr("提交事务"), QObject::tr("其中一步失败,全部修改已撤销"));
    }
    if (!db.commit()) {
        const QString message = db.lastError().text();
        db.rollback();
        throw DbError(QObject::tr("提交事务"), message);
    }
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
