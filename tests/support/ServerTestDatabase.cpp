/*
 * Creates and drops databases on the PostgreSQL server named by the environment. The first request
 * in a test program finds or builds a template database under a server-wide lock; later ones clone
 * it, which avoids running the schema scripts again. Administrative statements go through
 * short-lived connections to the server's first database, never to the template, because
 * PostgreSQL refuses to clone a database that others are connected to.
 */
#include "ServerTestDatabase.h"

#include "Dialect.h"
#include "Schema.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <stdexcept>

namespace {

QAtomicInt g_counter;

// A name of our own making: safe to stand in a statement.
QString newDatabaseName(const char* prefix) {
    // Process id, counter and random part keep names apart between programs, between calls and
    // when a process id comes round again, as in quorvane_t_4711_0_1a2b3c4d. Lower-case letters,
    // digits and underscores need no quoting and match the pattern DropServerTestDatabase checks.
    return QStringLiteral("%1_%2_%3_%4")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(g_counter.fetchAndAddRelaxed(1))
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
}

std::unique_ptr<clsCurrentDb> openServer() {
    auto db = std::make_unique<clsCurrentDb>(TestServerUrl());
    if (!db->IsOpen())
        throw std::runtime_error(("the test server does not answer: " + db->OpenError()).toStdString());
    return db;
}

// One template per schema script and administrator, shared by every test program on the server.
QString templateName() {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The first version's script and every upgrade script.
    QDirIterator scripts(QStringLiteral(":/schema"), {QStringLiteral("postgresql*.sql")});
    QStringList names;
    while (scripts.hasNext())
        names << scripts.next();
    if (names.isEmpty())
        throw std::runtime_error("no schema script");
    // The hash depends on the order of the scripts, so they are sorted to give every program the
    // same name.
    names.sort();
    for (const QString& name : names) {
        QFile script(name);
        if (!script.open(QIODevice::ReadOnly))
            throw std::runtime_error("no schema script");
        hash.addData(script.readAll());
    }
    // The zero byte keeps name and password apart: "ab" with "c" must not hash like "a" with "bc".
    // Any change to a script or to the administrator leads to a new template name.
    hash.addData(TestAdminName.toUtf8() + '\0' + TestAdminPassword.toUtf8());
    return QStringLiteral("quorvane_tpl_") + QString::fromLatin1(hash.result().toHex().left(12));
}

QString ensureTemplate() {
    // The initializer runs once per program. If it throws, the static stays unset and the next
    // call tries again.
    static const QString name = [] {
        const QString tpl = templateName();
        // The advisory lock belongs to the database session, so this one connection must take it,
        // stay open during the build and release it.
        auto server = openServer();
        // Test programs run side by side; one builds the template, the others wait for it.
        server->OpenRecordset(QStringLiteral("SELECT pg_advisory_lock(724201)"));
        try {
            const auto found =
                server->OpenRecordset(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {tpl});
            if (found->RecordCount() == 0) {
                // The template is built under a temporary name and renamed last, so a database
                // bearing the template's name is always complete. A build that fails midway is not
                // mistaken for one.
                const QString building = newDatabaseName("quorvane_building");
                server->ExeSql(QStringLiteral("CREATE DATABASE %1").arg(building));
                CreateNewDatabase(TestServerUrlFor(building), TestAdminName, TestAdminPassword);
                server->ExeSql(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(building, tpl));
            }
        } catch (...) {
            server->OpenRecordset(QStringLiteral("SELECT pg_advisory_unlock(724201)"));
            throw;
        }
        server->OpenRecordset(QStringLiteral("SELECT pg_advisory_unlock(724201)"));
        return tpl;
    }();
    return name;
}

} // namespace

QString TestServerUrl() {
    return QString::fromLocal8Bit(qgetenv("QUORVANE_TEST_PG_URL")).trimmed();
}

bool TestsUseServer() {
    return qgetenv("QUORVANE_TEST_BACKEND") == "postgresql";
}

QString TestServerUrlFor(const QString& database) {
    auto url = ParsePgUrl(TestServerUrl());
    if (!url)
        throw std::runtime_error("QUORVANE_TEST_PG_URL is no server URL");
    url->database = database;
    return url->toString();
}

QString CreateServerTestDatabase() {
    const QString tpl = ensureTemplate();
    const QString name = newDatabaseName("quorvane_t");
    openServer()->ExeSql(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, tpl));
    return TestServerUrlFor(name);
}

QString CreateEmptyServerTestDatabase() {
    const QString name = newDatabaseName("quorvane_e");
    openServer()->ExeSql(QStringLiteral("CREATE DATABASE %1").arg(name));
    return TestServerUrlFor(name);
}

void DropServerTestDatabase(const QString& url) {
    const auto parsed = ParsePgUrl(url);
    // Only names with this prefix are dropped; a URL that does not parse or names another database
    // is silently ignored. The check also matters because the name goes into the statement
    // unquoted.
    static const QRegularExpression ours(QStringLiteral("^quorvane_[a-z0-9_]+$"));
    if (!parsed || !ours.match(parsed->database).hasMatch())
        return;
    openServer()->ExeSql(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(parsed->database));
}

void ExecOnTestServer(const QString& statement) {
    openServer()->ExeSql(statement);
}
