#pragma once
// Databases of both kinds for the tests of this folder: a file in the test folder, or a new
// database on the test server (skipped when QUORVANE_TEST_PG_URL is unset).

#include "IniFile.h"
#include "ServerTestDatabase.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QTest>

class PgFixture {
public:
    ~PgFixture() {
        ReleaseDatabase();
        for (const QString& url : m_databases)
            DropServerTestDatabase(url);
        for (const QString& role : m_roles)
            ExecOnTestServer(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
    }

    static void addBackendColumn() { QTest::addColumn<QString>("backend"); }
    static void addBackendRows() {
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    static bool haveServer() { return !TestServerUrl().isEmpty(); }

    // A school database of `backend`, stored as DataBaseFilePath of `folder` (a file database is
    // Data.mdb beside the program). Returns its path or URL.
    QString create(const TestFolder& folder, const QString& backend) {
        if (backend != QLatin1String("postgresql"))
            return folder.createDatabase();
        const QString url = CreateServerTestDatabase();
        m_databases << url;
        WriteIniValue("DataBaseFilePath", url.toStdString());
        return url;
    }
    QString createEmpty() {
        const QString url = CreateEmptyServerTestDatabase();
        m_databases << url;
        return url;
    }
    void dropLater(const QString& url) { m_databases << url; }

    // A login role that must give `password`, allowed to read and write our tables in `url`'s
    // database. Returns the URL of that database for the role, without the password.
    QString passwordRole(const QString& url, const QString& password) {
        const QString role =
            QStringLiteral("quorvane_r_%1_%2").arg(QCoreApplication::applicationPid()).arg(m_roles.size());
        ExecOnTestServer(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password));
        m_roles << role;
        clsCurrentDb owner(url);
        owner.ExeSql(QStringLiteral("GRANT ALL ON ALL TABLES IN SCHEMA public TO %1").arg(role));
        owner.ExeSql(QStringLiteral("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO %1").arg(role));
        auto parsed = ParsePgUrl(url);
        parsed->user = role;
        return parsed->toString();
    }

private:
    QStringList m_databases;
    QStringList m_roles;
};

#define SKIP_WITHOUT_SERVER(backend)                                                                                   \
    if ((backend) == QLatin1String("postgresql") && !PgFixture::haveServer())                                          \
    QSKIP("QUORVANE_TEST_PG_URL is not set")
