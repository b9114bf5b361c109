#pragma once
// Where the password of a database server comes from: the URL itself, the standard PostgreSQL
// password file (~/.pgpass, or the file PGPASSFILE names), or the person at the screen, asked
// once per run. A password is kept in memory only, never written anywhere.

#include "Dialect.h"

#include <QString>
#include <optional>

// The password file libpq would read.
QString PgPassFilePath();
// The password of the first line of `content` (the password file's format,
// "host:port:database:user:password", "*" matching anything, "\" escaping ":" and "\") that
// matches; nullopt when none does.
std::optional<QString> FindPgPassPassword(const QString& content, const PgUrl& url);
// The same on the password file itself. A file that group or others may read is ignored, as
// libpq ignores it.
std::optional<QString> PgPassPassword(const PgUrl& url);

// The password given or accepted for `url` earlier in this run.
std::optional<QString> RememberedPassword(const PgUrl& url);
void RememberPassword(const PgUrl& url, const QString& password);
void ForgetPasswords();
