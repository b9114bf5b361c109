/*
 * Runs the database layer against a real PostgreSQL server and, where both backends must agree,
 * against SQLite too. One group of tests compares statements, schema and the filling of a new
 * database. Another follows LocateDatabase: a test stores an address under DataBaseFilePath,
 * queues answers in the scripted prompt, makes the call, and then compares the address returned,
 * the address stored and the questions asked. The rest back a database up, restore the dump, and
 * look at how pg_dump gets its password.
 */
#include "PasswordHash.h"
#include "PgFixture.h"
#include "PgPassword.h"
#include "Schema.h"
#include "ScriptedPrompt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QVariant first(const QString& statement, const QVariantList& parameters = {}) {
    return Scalar(statement, parameters);
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString withPassword(const QString& url, const QString& password) {
    QString text = url;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return text.insert(at, QLatin1Char(':') + password);
}

} // namespace

class tst_PgDatabase : public QObject {
    Q_OBJECT
private slots:
    // Passwords are remembered for the whole run, so one typed in an earlier test would keep a
    // later one from asking. They are forgotten before anything connects.
    void init() {
        ForgetPasswords();
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_pg = std::make_unique<PgFixture>();
    }
    void cleanup() {
        ReleaseDatabase();
        m_pg.reset();
        m_prompt.reset();
        m_folder.reset();
        // Done here and not in the test that sets it, so the variable is gone even when that test
        // stops at a failed check.
        qunsetenv("PGPASSFILE");
    }

    // The statements of the windows, word for word, give the same answers on both backends.
    void windowStatementsGiveTheSameAnswers_data() {
        PgFixture::addBackendColumn();
        PgFixture::addBackendRows();
    }
    // The odd mix of capitals and the square brackets are part of the test. PostgreSQL has no
    // bracketed names of its own, so such statements must be put into a form it accepts on the
    // way.
    void windowStatementsGiveTheSameAnswers() {
        QFETCH(QString, backend);
        SKIP_WITHOUT_SERVER(backend);
        m_pg->create(*m_folder, backend);
        AddSmallSchool();

        QCOMPARE(CurrentDb().OpenRecordset("Select * from tblUser where UserName=?", {"ADMIN"})->RecordCount(), 1);
        // Admin, ADMIN and admin must all find the one user, whichever backend compares them.
        QCOMPARE(first("Select [UserLevel] From [tblUser] Where [UserName] = ?", {"Admin"}).toInt(), 1);
        QCOMPARE(first("select USERLEVEL from TBLUSER where username = ?", {"admin"}).toInt(), 1);
        QCOMPARE(CurrentDb().OpenRecordset("Select * from tblUser Where UserLevel=1")->RecordCount(), 1);
        // The server keeps its column names in lower case, yet the recordset must give them in the
        // spelling used on SQLite.
        QCOMPARE(CurrentDb().OpenRecordset("Select * from tblUser")->FieldNames(),
                 QStringList({"UserName", "Password", "UserID", "UserLevel"}));
        QCOMPARE(CurrentDb().OpenRecordset("Select * From tblStudent")->FieldNames(),
                 QStringList({"ID", "学号", "名字", "ClassID"}));
        QCOMPARE(CurrentDb().OpenRecordset("SELECT * From tblClass")->FieldNames(), QStringList({"ID", "班级名称"}));
        QCOMPARE(CurrentDb().OpenRecordset("Select 班级名称 From tblClass")->RecordCount(), 2);
        QCOMPARE(CurrentDb().OpenRecordset("Select 科目 From tblSubject")->RecordCount(), 2);
        // The student is stored as S001. On the server the column's citext type makes s001 match.
        QCOMPARE(CurrentDb().OpenRecordset("Select * From tblStudent Where 学号 = ?", {"s001"})->RecordCount(), 1);
        QCOMPARE(CurrentDb().OpenRecordset("Select * From tblStudent Where 名字 Like ?", {"张%"})->RecordCount(), 1);
        const QVariant classId = first("Select [ID] From [tblClass] Where [班级名称] = ?", {"一班"});
        QVERIFY(classId.toInt() > 0);

        // Score entry passes the texts of its fields.
        const QVariant math = first("Select ID From tblSubject Where 科目 = ?", {"数学"});
        const QVariantList students = {first("Select ID From tblStudent Where 学号 = ?", {"S001"}),
                                       first("Select ID From tblStudent Where 学号 = ?", {"S002"})};
        const char* marks[][2] = {{"59.5", "70"}, {"60", "81.5"}};
        // ExeSql returns the number of rows it touched, so 1 means the row went in. S001 gets 59.5
        // and 70, S002 gets 60 and 81.5.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(CurrentDb().ExeSql("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
                                        "VALUES (?, ?, ?, ?, ?, ?)",
                                        {math, students[i], marks[i][0], marks[i][1], marks[i][1], "0.3"}),
                     1);
        // Raises S002 from 81.5 to 90 and leaves S001 alone, as the count of 1 shows.
        QCOMPARE(CurrentDb().ExeSql("UPDATE tblExam SET Mark = ?, RepairMark = ? WHERE StudentID = ? AND SubjectID = ?",
                                    {"90", "90", students[1], math}),
                 1);
        // With the marks above, the average is (59.5 + 60) / 2 = 59.75, the highest exam mark is
        // the new 90, and the lowest final mark is the 70 of S001.
        const auto summary = CurrentDb().OpenRecordset(
            "Select Count(*), Avg(平时成绩), Max(考试成绩), Min(期评成绩) From qryExam Where 班级名称 = ? And 科目 = ?",
            {"一班", "数学"});
        QCOMPARE(summary->Value(0).toInt(), 2);
        QCOMPARE(summary->Value(1).toDouble(), 59.75);
        QCOMPARE(summary->Value(2).toDouble(), 90.0);
        QCOMPARE(summary->Value(3).toDouble(), 70.0);
        const auto rows = CurrentDb().OpenRecordset(
            "Select * From qryExam Where 班级名称 = ? And 科目 = ? Order By 学号", {"一班", "数学"});
        QCOMPARE(rows->FieldNames(),
                 QStringList({"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"}));
        QCOMPARE(rows->Value(0).toString(), QStringLiteral("S001"));

        // The comment of a class and subject.
        CurrentDb().ExeSql("INSERT INTO tblPy (id, Note) VALUES (?, ?)", {"一班数学", "原来的"});
        QCOMPARE(CurrentDb().ExeSql("UPDATE tblPy SET Note = ? WHERE id = ?", {"新的评语", "一班数学"}), 1);
        QCOMPARE(first("Select [Note] From [tblPy] Where [id] = ?", {"一班数学"}).toString(),
                 QStringLiteral("新的评语"));
        QCOMPARE(first("Select Note From tblPy Where id = ?", {"优"}).toString().isEmpty(), false);

        // Names compare without regard to case, so a second "ADMIN" is no new user.
        QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().ExeSql("INSERT INTO tblUser (UserName, Password, UserID, "
                                                             "UserLevel) VALUES (?, ?, ?, ?)",
                                                             {"ADMIN", "x", 3, 3}));
        QCOMPARE(CurrentDb().ExeSql("DELETE FROM tblClass WHERE 班级名称 = ?", {"二班"}), 1);
        QCOMPARE(first("Select Count(*) From tblClass").toInt(), 1);
    }

    // Reads the server's own catalogue instead of going through the recordset's field names, which
    // would hide the case of the stored ones.
    void serverSchemaIsInLowerCaseWithItsVersion() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        m_pg->create(*m_folder, "postgresql");
        QCOMPARE(SchemaVersion(CurrentDb()), CurrentSchemaVersion);
        QVERIFY(DatabaseHoldsTables(CurrentDb()));
        // current_schema() keeps other schemas out and the prefix leaves out the view. The order
        // by table and position lets the search below start at a table's first column.
        const auto columns = CurrentDb().OpenRecordset(
            "SELECT table_name, column_name, data_type FROM information_schema.columns "
            "WHERE table_schema = current_schema() AND table_name LIKE 'tbl%' ORDER BY table_name, ordinal_position");
        int expected = 0;
        // The number is added up from the schema description, so a column added there is expected
        // here without a change to the test.
        for (const Dialect::SchemaTable& table : Dialect::SchemaTables())
            expected += static_cast<int>(table.columns.size());
        QCOMPARE(columns->RecordCount(), expected);
        for (int row = 0; row < columns->RecordCount(); ++row) {
            const QString name = columns->ValueAt(row, 1).toString();
            QCOMPARE(name, name.toLower());
        }
        // The inner search finds the first row of tblstudent and the outer one starts from there,
        // so a column of the same name in an earlier table is not taken.
        const int studentNumber =
            columns->FindRow("column_name", QStringLiteral("学号"), columns->FindRow("table_name", "tblstudent"));
        QVERIFY(studentNumber >= 0);
        // information_schema does not name types that come from an extension but gives this word
        // for them.
        QCOMPARE(columns->ValueAt(studentNumber, 2).toString(), QStringLiteral("USER-DEFINED")); // citext
        QCOMPARE(CurrentDb().OpenRecordset("Select * From qryExam")->FieldNames(),
                 QStringList({"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"}));
    }

    // Takes one server database through its states: empty with version 0, refused for a blank
    // name, filled, and refused again because it now has tables.
    void newServerDatabaseFillsAnEmptyOneOnly() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString url = m_pg->createEmpty();
        {
            // The block lets this connection go before the database is filled.
            clsCurrentDb empty(url);
            QCOMPARE(SchemaVersion(empty), 0);
            QVERIFY(!DatabaseHoldsTables(empty));
        }
        // A name of nothing but spaces is refused. The next call succeeds on the same database, so
        // the refusal has left no tables behind.
        QVERIFY_THROWS_EXCEPTION(DbError, CreateNewDatabase(url, " ", "pw"));
        CreateNewDatabase(url, " 校长 ", "Principal-1");
        clsCurrentDb db(url);
        QCOMPARE(SchemaVersion(db), CurrentSchemaVersion);
        const auto users = db.OpenRecordset("Select * From tblUser");
        QCOMPARE(users->RecordCount(), 1);
        // The name was given as " 校长 " and is stored without its spaces.
        QCOMPARE(users->Value("UserName").toString(), QStringLiteral("校长"));
        // Asked through PasswordMatches and not compared as text, since the column need not hold
        // the password as it was typed.
        QVERIFY(PasswordMatches(users->Value("Password").toString(), "Principal-1"));
        QCOMPARE(db.OpenRecordset("Select * From tblPy")->RecordCount(), 4);

        // A row of our own shows whether the refused second call emptied or refilled anything: one
        // class and one user must remain.
        db.ExeSql("INSERT INTO tblClass (班级名称) VALUES (?)", {"一班"});
        try {
            CreateNewDatabase(url, "other", "pw");
            QFAIL("a database with tables must be refused");
        } catch (const DbError& error) {
            QVERIFY(error.userText().contains(QStringLiteral("已经有数据表")));
        }
        QCOMPARE(db.OpenRecordset("Select * From tblClass")->RecordCount(), 1);
        QCOMPARE(db.OpenRecordset("Select * From tblUser")->RecordCount(), 1);
    }

    // The address is already stored when create returns, so LocateDatabase has nothing to ask and
    // nothing to report.
    void storedServerUrlIsFoundWithoutQuestions() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString url = m_pg->create(*m_folder, "postgresql");
        QCOMPARE(LocateDatabase(), url);
        QVERIFY(m_prompt->inputs.isEmpty());
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(CurrentDb().Backend(), DbBackend::Postgres);
        QCOMPARE(CurrentDb().DatabasePath(), url);
        QCOMPARE(first("Select Count(*) From tblPy").toInt(), 4);
    }

    void typedUrlIsStoredWithoutItsPassword() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        // The role has to log in with this password, but the address returned does not contain it.
        // That makes it the form expected back from LocateDatabase and in the ini file.
        const QString teacher = m_pg->passwordRole(school, "Typed-Pw1");
        // A stored path that leads nowhere brings up the question. The answer has spaces around
        // it, which must be gone from the result as well as the password.
        WriteIniValue("DataBaseFilePath", m_folder->file("gone.mdb").toStdString());
        m_prompt->inputAnswers << ScriptedPrompt::ok("  " + withPassword(teacher, "Typed-Pw1") + " ");

        QCOMPARE(LocateDatabase(), teacher);
        QCOMPARE(QString::fromStdString(ReadIniValue("DataBaseFilePath")), teacher);
        QVERIFY(!readAll(m_folder->file("UserDefault.ini")).contains("Typed-Pw1"));
        // The typed password serves the rest of the run.
        QCOMPARE(first("Select Count(*) From tblUser").toInt(), 1);
        // No password answer was queued either, so the connection can only have used the one typed
        // inside the address.
        QVERIFY(m_prompt->passwordRequests.isEmpty());
        QVERIFY(!CurrentDb().DatabasePath().contains("Typed-Pw1"));
    }

    void storedUrlWithPasswordIsCleanedUp() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        const QString teacher = m_pg->passwordRole(school, "Stored-Pw1");
        // The password is written into the ini file as if by hand. With no answer queued, the
        // connection depends on that password being taken out of the address and used before the
        // file is rewritten.
        WriteIniValue("DataBaseFilePath", withPassword(teacher, "Stored-Pw1").toStdString());

        QCOMPARE(LocateDatabase(), teacher);
        QVERIFY(!readAll(m_folder->file("UserDefault.ini")).contains("Stored-Pw1"));
        QVERIFY(m_prompt->inputs.isEmpty());
    }

    void passwordIsAskedOncePerRun() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        const QString teacher = m_pg->passwordRole(school, "Asked-Pw1");
        WriteIniValue("DataBaseFilePath", teacher.toStdString());
        // The wrong answer comes first, so the question has to be put again instead of giving up.
        m_prompt->passwordAnswers << QStringLiteral("wrong") << QStringLiteral("Asked-Pw1");

        QCOMPARE(LocateDatabase(), teacher);
        QCOMPARE(first("Select Count(*) From tblUser").toInt(), 1);
        // Both queued answers are used up by now. This connection and the reopened shared one can
        // only succeed with the password remembered from before.
        clsCurrentDb second(teacher);
        QVERIFY(second.IsOpen());
        // Closes the shared connection and opens it again on the same object.
        CurrentDb().Class_Terminate();
        CurrentDb().Class_Initialize();
        QVERIFY(CurrentDb().IsOpen());

        const QString name = ParsePgUrl(teacher)->displayName();
        // Two requests, for the wrong and the right answer, and none for the connections opened
        // later.
        QCOMPARE(m_prompt->passwordRequests, QStringList({name, name}));
        QVERIFY(m_prompt->inputs.isEmpty());
        QVERIFY(!readAll(m_folder->file("UserDefault.ini")).contains("Asked-Pw1"));
    }

    void cancelledPasswordAsksForTheDatabaseAgain() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        const QString teacher = m_pg->passwordRole(school, "Cancel-Pw1");
        WriteIniValue("DataBaseFilePath", teacher.toStdString());

        // Without a queued answer the prompt acts as cancelled. LocateDatabase then reports the
        // server it could not reach, asks for an address, is cancelled there too, and returns an
        // empty path.
        QCOMPARE(LocateDatabase(), QString());
        QCOMPARE(m_prompt->passwordRequests.size(), 1);
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages[0].text.startsWith(QStringLiteral("无法连接数据库服务器“%1”").arg(teacher)));
        QCOMPARE(m_prompt->inputs.size(), 1);
        // The question offers the stored address again, so the user can change it and need not
        // type it anew.
        QCOMPARE(m_prompt->inputs[0].defaultText, teacher);
        QCOMPARE(m_prompt->endCalls, 1);
    }

    void passwordFileIsUsed() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        // The colon and the backslash both have a meaning in a password file, so this password
        // only works if the escapes are read correctly.
        const QString teacher = m_pg->passwordRole(school, "File:Pw\\1");
        const PgUrl parsed = *ParsePgUrl(teacher);
        QTemporaryDir home;
        const QString passFile = home.filePath("pgpass");
        QFile file(passFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The fields are host, port, database, user and password, divided by colons, with a
        // backslash before a colon or backslash inside a field: File:Pw\1 is written File\:Pw\\1.
        // The star stands for any database, and the first line is a comment.
        file.write(QStringLiteral("# school server\n%1:%2:*:%3:File\\:Pw\\\\1\n")
                       .arg(parsed.host)
                       .arg(parsed.port)
                       .arg(parsed.user)
                       .toUtf8());
        file.close();
        // PostgreSQL's own clients ignore a password file that group or others may read, so the
        // file is given mode 600.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        qputenv("PGPASSFILE", passFile.toLocal8Bit());
        WriteIniValue("DataBaseFilePath", teacher.toStdString());

        QCOMPARE(LocateDatabase(), teacher);
        QCOMPARE(first("Select Count(*) From tblUser").toInt(), 1);
        QVERIFY(m_prompt->passwordRequests.isEmpty());
    }

    void unreachableServerIsReportedAndAskedAgain() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        // The right address with only the port changed, so nothing but the missing server can be
        // the reason for the failure.
        auto closed = *ParsePgUrl(school);
        closed.port = 1;
        WriteIniValue("DataBaseFilePath", closed.toString().toStdString());
        // The first answer has neither server nor database and brings the second message, which
        // shows the form of an address. The second answer ends the loop.
        m_prompt->inputAnswers << ScriptedPrompt::ok("postgresql://nobody@") << ScriptedPrompt::ok(school);

        QCOMPARE(LocateDatabase(), school);
        QCOMPARE(m_prompt->messages.size(), 2);
        QVERIFY(m_prompt->messages[0].text.contains(closed.toString()));
        QVERIFY(m_prompt->messages[1].text.contains(QStringLiteral("postgresql://用户名@服务器:5432/数据库名")));
        QCOMPARE(m_prompt->inputs[0].defaultText, closed.toString());
        // Only the address that worked is stored, not the malformed one typed before it.
        QCOMPARE(QString::fromStdString(ReadIniValue("DataBaseFilePath")), school);
    }

    void backupWritesADumpThatRestores() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        AddSmallSchool();
        // A role that needs its password: the dump gets it from us, as nothing else knows it.
        const QString teacher = m_pg->passwordRole(school, "Dump-Pw1");
        // One answer for two uses: the connection asks for it, and the backup has to go on with
        // the remembered one.
        m_prompt->passwordAnswers << QStringLiteral("Dump-Pw1");
        clsCurrentDb db(teacher);
        QVERIFY(db.IsOpen());
        // The name holds Chinese characters and a space, and must still reach the dump as a single
        // file name.
        const QString target = m_folder->file("2024年5月1日 数据库备份.sql");
        db.BackupTo(target);

        const QByteArray dump = readAll(target);
        QVERIFY(dump.contains("CREATE TABLE public.tblstudent"));
        QVERIFY(dump.contains("张三"));
        QVERIFY(!dump.contains("Dump-Pw1"));
        // A target that exists is refused, and the comparison after it shows that the first dump
        // was not touched.
        QVERIFY_THROWS_EXCEPTION(DbError, db.BackupTo(target));
        QCOMPARE(readAll(target), dump);

        const QString restored = m_pg->createEmpty();
        const QString psql = QStandardPaths::findExecutable("psql");
        if (psql.isEmpty())
            QSKIP("psql is not installed");
        QProcess restore;
        // Without ON_ERROR_STOP psql goes on after a failed statement and still ends with 0, so
        // the exit code would prove nothing.
        restore.start(psql, {"-q", "-v", "ON_ERROR_STOP=1", "-d", restored, "-f", target});
        QVERIFY(restore.waitForFinished(60000));
        QCOMPARE(restore.exitCode(), 0);
        clsCurrentDb copy(restored);
        QCOMPARE(copy.OpenRecordset("Select * From tblStudent")->RecordCount(), 4);
        QCOMPARE(SchemaVersion(copy), CurrentSchemaVersion);
        // Identities go on after the restored rows.
        copy.ExeSql("INSERT INTO tblClass (班级名称) VALUES (?)", {"三班"});
        // Two restored classes and the new one. A counter that began at 1 again would have offered
        // a number already in use.
        QCOMPARE(copy.OpenRecordset("Select * From tblClass")->RecordCount(), 3);
    }

    // pg_dump finds the password in a file of its own that only this user may read, never in its
    // environment, and the file is gone with the dump.
    void dumpGetsThePasswordFromAPrivateFile() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        const QString teacher = m_pg->passwordRole(school, "Dump:Pw\\2");
        m_prompt->passwordAnswers << QStringLiteral("Dump:Pw\\2");
        clsCurrentDb db(teacher);
        QVERIFY(db.IsOpen());

        // A shell script named pg_dump takes the place of the real one and writes down what it was
        // given.
        QTemporaryDir bin;
        const QString record = m_folder->file("pg_dump.txt");
        QFile fake(bin.filePath("pg_dump"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write(
            QStringLiteral("#!/bin/sh\n"
                           "{ echo \"password=${PGPASSWORD-none}\"; echo \"file=$PGPASSFILE\";\n"
                           "  stat -c 'mode=%a' \"$PGPASSFILE\"; cat \"$PGPASSFILE\"; } > '%1'\n"
                           "for arg; do case \"$arg\" in --file=*) echo dump > \"${arg#--file=}\";; esac; done\n")
                .arg(record)
                .toUtf8());
        fake.close();
        QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The folder goes in front, so the script is found before the real program. The old path
        // stays behind it, because the script itself needs stat and cat.
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
        db.BackupTo(m_folder->file("数据库备份.sql"));
        // Put back at once, as later tests need the real pg_dump.
        qputenv("PATH", path);

        const QStringList lines = QString::fromUtf8(readAll(record)).split('\n');
        QCOMPARE(lines.value(0), QStringLiteral("password=none"));
        // Cuts off the five characters of "file=" and keeps the path.
        const QString file = lines.value(1).mid(5);
        QVERIFY2(!file.isEmpty(), qPrintable(lines.join('|')));
        QCOMPARE(lines.value(2), QStringLiteral("mode=600"));
        // Reading the recorded text by the rules of a password file must give the password back,
        // colon and backslash included, so it was escaped properly when written.
        QCOMPARE(FindPgPassPassword(lines.mid(3).join('\n'), *ParsePgUrl(teacher)), QStringLiteral("Dump:Pw\\2"));
        QVERIFY(!QFile::exists(file));
    }

    void failedBackupLeavesNoFile() {
        SKIP_WITHOUT_SERVER(QStringLiteral("postgresql"));
        const QString school = m_pg->create(*m_folder, "postgresql");
        clsCurrentDb db(school);
        QVERIFY(db.IsOpen());
        // The database goes while db is connected, so the failure comes from the backup and not
        // from opening the connection.
        DropServerTestDatabase(school);
        const QString target = m_folder->file("数据库备份.sql");
        try {
            db.BackupTo(target);
            QFAIL("the dump of a database that is gone must fail");
        } catch (const DbError& error) {
            QVERIFY(error.userText().startsWith(QStringLiteral("备份数据库失败")));
        }
        // A partial file left here could later be taken for a good backup.
        QVERIFY(!QFile::exists(target));
    }

    void severalStatementsAreRefusedOnBoth_data() {
        PgFixture::addBackendColumn();
        PgFixture::addBackendRows();
    }
    // The whole text must be refused before its first part runs: the classes are still 2 although
    // the first text begins by deleting them, and the students are still 4.
    void severalStatementsAreRefusedOnBoth() {
        QFETCH(QString, backend);
        SKIP_WITHOUT_SERVER(backend);
        m_pg->create(*m_folder, backend);
        AddSmallSchool();
        QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().ExeSql("DELETE FROM tblClass; DELETE FROM tblStudent"));
        QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().ExeSql("UPDATE tblPy SET Note = 'a'; DROP TABLE tblStudent"));
        QCOMPARE(first("Select Count(*) From tblStudent").toInt(), 4);
        QCOMPARE(first("Select Count(*) From tblClass").toInt(), 2);
        // A semicolon at the very end starts no second statement, so this one is carried out.
        QCOMPARE(CurrentDb().ExeSql("DELETE FROM tblClass WHERE 班级名称 = ?;", {"二班"}), 1);
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<PgFixture> m_pg;
};

QTEST_GUILESS_MAIN(tst_PgDatabase)
#include "tst_PgDatabase.moc"
