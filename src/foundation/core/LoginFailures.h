#pragma once
// The failed logins in a row of each user name, kept in the database (tblLoginFailure), so that
// the limit holds across starts of the program and across workstations: after ten failures in a
// row the name is refused for five minutes; a successful login starts the count again.

#include <QDateTime>
#include <QString>
#include <chrono>

class clsCurrentDb;

namespace LoginFailures {

constexpr int Allowed = 10;
constexpr std::chrono::seconds LockTime{300};

// Until when `name` is refused at `now`; an invalid time when it is not. Throws DbError.
QDateTime lockedUntil(clsCurrentDb& db, const QString& name, const QDateTime& now);
// Counts one more failure of `name` and returns the failures in a row with it. The one that
// reaches Allowed refuses the name until now + LockTime, and the count starts again. Throws DbError.
int recordFailure(clsCurrentDb& db, const QString& name, const QDateTime& now);
// A successful login of `name`. Throws DbError.
void recordSuccess(clsCurrentDb& db, const QString& name);

} // namespace LoginFailures
