#include "LoginFailures.h"

#include "clsCurrentDb.h"

namespace LoginFailures {

QDateTime lockedUntil(clsCurrentDb& db, const QString& name, const QDateTime& now) {
    const auto rows =
        db.OpenRecordset(QStringLiteral("SELECT LockedUntil FROM tblLoginFailure WHERE UserName = ?"), {name});
    if (rows->RecordCount() == 0 || rows->Value(0).isNull())
        return {};
    const QDateTime until = QDateTime::fromSecsSinceEpoch(rows->Value(0).toLongLong());
    return until > now ? until : QDateTime();
}

int recordFailure(clsCurrentDb& db, const QString& name, const QDateTime& now) {
    DbTransaction transaction(db);
    // One statement adds or counts, so that two workstations failing at once both count.
    db.ExeSql(QStringLiteral("INSERT INTO tblLoginFailure (UserName, Failures, LockedUntil) VALUES (?, 1, NULL) "
                             "ON CONFLICT (UserName) DO UPDATE SET Failures = tblLoginFailure.Failures + 1"),
              {name});
    const int failures =
        db.OpenRecordset(QStringLiteral("SELECT Failures FROM tblLoginFailure WHERE UserName = ?"), {name})
            ->Value(0)
            .toInt();
    if (failures >= Allowed)
        db.ExeSql(QStringLiteral("UPDATE tblLoginFailure SET Failures = 0, LockedUntil = ? WHERE UserName = ?"),
                  {now.addSecs(LockTime.count()).toSecsSinceEpoch(), name});
    transaction.commit();
    return failures;
}

void recordSuccess(clsCurrentDb& db, const QString& name) {
    db.ExeSql(QStringLiteral("DELETE FROM tblLoginFailure WHERE UserName = ?"), {name});
}

} // namespace LoginFailures
