#pragma once
// Test databases on a PostgreSQL server. QUORVANE_TEST_PG_URL names a server (and a database
// there to connect to first) on which the tests may create and drop databases, as the one of
// scripts/pg-test-server. With QUORVANE_TEST_BACKEND=postgresql, TestFolder::createDatabase()
// makes its databases there, so that the same tests run against the server.

#include <QString>

// The URL of QUORVANE_TEST_PG_URL; empty when unset.
QString TestServerUrl();
// True when TestFolder's databases go to the server.
bool TestsUseServer();
// The server's URL with another database name.
QString TestServerUrlFor(const QString& database);
// A new database with the schema, the grade comments and TestAdminName / TestAdminPassword,
// cloned from a template made once per server. Returns its URL.
QString CreateServerTestDatabase();
// A new database without any table; returns its URL.
QString CreateEmptyServerTestDatabase();
// Drops the database of `url`, ending connections that still use it.
void DropServerTestDatabase(const QString& url);
// Runs one statement on the server's first database, as its superuser.
void ExecOnTestServer(const QString& statement);
