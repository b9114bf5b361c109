// Password rows still holding the password as typed (older files) become hashes as soon as the
// program opens the database, without anybody logging in.

#include "PasswordHash.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QTest>

class tst_PlainPasswords : public QObject {
    Q_OBJECT

private:
    static QString stored(const QString& name) {
        return Scalar(QStringLiteral("SELECT Password FROM tblUser WHERE UserName = ?"), {name}).toString();
    }

private slots:
    void openingHashesEveryPlainRow() {
        ScriptedPrompt prompt;
        TestFolder folder;
        folder.createDatabase();
        // Taken before the reopening, to show later that a row already hashed is left exactly as
        // it was and not hashed a second time.
        const QString adminHash = stored(TestAdminName);
        Exec(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserID, UserLevel) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("old"), QStringLiteral("Plain-1"), 2, 2});
        Exec(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserID, UserLevel) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("老师"), QStringLiteral("密码 2"), 3, 3});
        // A null QString is bound as NULL. Such a row has no password to hash and must stay empty.
        Exec(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserID, UserLevel) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("none"), QString(), 4, 3});

        // The rows went in while the database was open, so it has to be closed and opened again
        // for the conversion to see them. The order matters: terminate first, then initialize.
        CurrentDb().Class_Terminate();
        CurrentDb().Class_Initialize();
        QVERIFY(CurrentDb().IsOpen());

        const std::pair<QString, QString> users[] = {{QStringLiteral("old"), QStringLiteral("Plain-1")},
                                                     {QStringLiteral("老师"), QStringLiteral("密码 2")}};
        for (const auto& [name, password] : users) {
            const QString hash = stored(name);
            QVERIFY2(IsPasswordHash(hash), qPrintable(name));
            QVERIFY(PasswordMatches(hash, password));
            // The added "x" makes the password wrong even where lower case changes nothing:
            // "Plain-1" becomes "plain-1x", "密码 2" becomes "密码 2x".
            QVERIFY(!PasswordMatches(hash, password.toLower() + QStringLiteral("x")));
        }
        QCOMPARE(stored(TestAdminName), adminHash);
        QVERIFY(stored(QStringLiteral("none")).isEmpty());
        QVERIFY(prompt.messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_PlainPasswords)
#include "tst_PlainPasswords.moc"
