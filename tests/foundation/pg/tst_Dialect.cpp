/*
 * Checks the text rules between the program and its two kinds of database without opening a
 * connection: friendly error messages, SQL translation, statement splitting, server URLs, password
 * lookup and field spelling. Most checks are tables: a slot ending in _data fills rows, and Qt
 * Test runs the slot of the same name once per row, which fetches the columns by name. The two
 * password tests without a table instead touch state shared by the whole process, the PGPASSFILE
 * variable and the remembered passwords, so they set it up and clear it themselves.
 */
#include "Dialect.h"
#include "PgPassword.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds the key for the password lookups from the four parts they compare. The password stays
// unset, because finding it is the job of the function under test.
PgUrl url(const QString& host, int port, const QString& database, const QString& user) {
    PgUrl parsed;
    parsed.host = host;
    parsed.port = port;
    parsed.database = database;
    parsed.user = user;
    return parsed;
}

} // namespace

// Qt Test pairs a test with its rows by name alone, so renaming a slot without its _data partner
// leaves the test without rows to fetch.
class tst_Dialect : public QObject {
    Q_OBJECT
private slots:
    void errorTextNamesTheCommonFaultsInChinese_data() {
        // The enum travels through the table as an int and is cast back to DbBackend in the test.
        QTest::addColumn<int>("backend");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        const int file = int(DbBackend::Sqlite);
        const int server = int(DbBackend::Postgres);
        // A recognised fault gives a Chinese sentence with the driver's own message kept in
        // parentheses behind it, so the detail is not lost.
        const QString busy = "数据库正被其他用户或程序占用,请稍后再试(own text)";
        QTest::newRow("file busy") << file << "5" << busy;
        QTest::newRow("file locked") << file << "6" << busy;
        // SQLite keeps the primary code in the low byte of an extended one: 517 = 2 * 256 + 5, so
        // it must read as code 5, busy.
        QTest::newRow("file busy, extended code") << file << "517" << busy;
        QTest::newRow("file full") << file << "13"
                                   << "磁盘已满,数据库无法写入(own text)";
        QTest::newRow("file read-only") << file << "8"
                                        << "数据库是只读的,无法写入(请检查文件和文件夹的写入权限)(own text)";
        QTest::newRow("file corrupt") << file << "11"
                                      << "数据库文件已损坏,请用备份恢复(own text)";
        QTest::newRow("file not a database") << file << "26"
                                             << "数据库文件已损坏,请用备份恢复(own text)";
        // A code without a sentence of its own gives the plain message, with no parentheses around
        // it.
        QTest::newRow("file constraint") << file << "19"
                                         << "own text";
        QTest::newRow("server lock") << server << "55P03" << busy;
        QTest::newRow("server deadlock") << server << "40P01" << busy;
        QTest::newRow("server full") << server << "53100"
                                     << "磁盘已满,数据库无法写入(own text)";
        QTest::newRow("server read-only") << server << "25006"
                                          << "数据库是只读的,无法写入(请检查文件和文件夹的写入权限)(own text)";
        QTest::newRow("server corrupt") << server << "XX001"
                                        << "数据库文件已损坏,请用备份恢复(own text)";
        QTest::newRow("server syntax") << server << "42601"
                                       << "own text";
        // Codes are read per backend: 5 means busy for SQLite but matches no server state, so the
        // message stays plain.
        QTest::newRow("server code 5 is no lock") << server << "5"
                                                  << "own text";
    }
    void errorTextNamesTheCommonFaultsInChinese() {
        QFETCH(int, backend);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        // QSqlError takes the driver text first and the database text second, and its text() puts
        // the database text in front. That is how "text" and "own" become the "own text" of the
        // table.
        const QSqlError error("text", "own", QSqlError::StatementError, code);
        QCOMPARE(Dialect::errorText(DbBackend(backend), error), expected);
    }

    void translateForServer_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Select * from tblUser where UserName=?"
                               << "Select * from tblUser where UserName=?";
        // PostgreSQL folds unquoted names to lower case but keeps quoted ones as written. Brackets
        // therefore become quotes around a lower-cased name, so that [tblUser] and a bare tblUser
        // both mean tbluser.
        QTest::newRow("brackets") << "Select [UserLevel] From [tblUser] Where [UserName] = ?"
                                  << R"(Select "userlevel" From "tbluser" Where "username" = ?)";
        QTest::newRow("chinese in brackets") << "Select [班级名称] From [tblClass] Where [班级名称] = ?"
                                             << R"(Select "班级名称" From "tblclass" Where "班级名称" = ?)";
        // Text between single quotes is data and is copied as it stands, even where it looks like
        // a bracketed name or a null-safe comparison.
        QTest::newRow("bracket in a text") << "Select [id] From tblPy Where Note = '[Mark] IS ?'"
                                           << R"(Select "id" From tblPy Where Note = '[Mark] IS ?')";
        // The doubled quote is a quote inside the text, not its end. A scanner that stopped there
        // would take [x] for a name, while the real [id] after the text must still be translated.
        QTest::newRow("doubled quote") << "UPDATE tblPy SET Note = 'it''s [x]' WHERE [id] IS ?"
                                       << R"(UPDATE tblPy SET Note = 'it''s [x]' WHERE "id" IS NOT DISTINCT FROM ?)";
        // PostgreSQL has no IS before a bound value, so the null-safe forms are spelled out: IS ?
        // becomes IS NOT DISTINCT FROM ?, and IS NOT ? becomes IS DISTINCT FROM ?. The match
        // ignores case and accepts several spaces between the words.
        QTest::newRow("null-safe")
            << "DELETE FROM tblExam WHERE Mark is ? AND Per IS  NOT ?"
            << "DELETE FROM tblExam WHERE Mark IS NOT DISTINCT FROM ? AND Per IS DISTINCT FROM ?";
        // Only an IS in front of a placeholder is rewritten; IS NULL is valid on both sides.
        QTest::newRow("is null stays") << "Select * From tblExam Where Mark IS NULL"
                                       << "Select * From tblExam Where Mark IS NULL";
        // NOCASE is a collation of SQLite, so the clause is dropped together with the space before
        // it.
        QTest::newRow("nocase") << "Select * From tblUser Where UserName = ? COLLATE NOCASE"
                                << "Select * From tblUser Where UserName = ?";
        // A line comment is copied unchanged up to the line break, and translation starts again on
        // the next line.
        QTest::newRow("comment") << "Select 1 -- [x] IS ?\nFrom [tblPy]"
                                 << "Select 1 -- [x] IS ?\nFrom \"tblpy\"";
        // A bracket that is never closed is no name, so it passes through and the rest of the
        // statement is kept.
        QTest::newRow("unclosed bracket") << "Select a[ From t"
                                          << "Select a[ From t";
        // A double quote within the name has to be doubled, or it would end the quoted name early.
        QTest::newRow("quote in bracket") << "Select [a\"b] From t"
                                          << R"(Select "a""b" From t)";
    }
    void translateForServer() {
        QFETCH(QString, statement);
        QFETCH(QString, expected);
        QCOMPARE(Dialect::translate(DbBackend::Postgres, statement), expected);
        // Every row also runs against SQLite, which understands brackets, IS ? and NOCASE itself
        // and must get the statement back untouched.
        QCOMPARE(Dialect::translate(DbBackend::Sqlite, statement), statement);
    }

    void severalStatements_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("several");
        QTest::newRow("one") << "DELETE FROM tblClass" << false;
        // Empty statements do not count: after the first semicolon come only further semicolons
        // and white space.
        QTest::newRow("trailing") << "DELETE FROM tblClass ; ;  \n" << false;
        QTest::newRow("two") << "DELETE FROM tblClass; DELETE FROM tblStudent" << true;
        // Neither semicolon separates anything here. The second follows a doubled quote, which
        // leaves the text open.
        QTest::newRow("in a text") << "INSERT INTO tblPy (id, Note) VALUES ('a;b', 'c''; DROP')" << false;
        QTest::newRow("after a text") << "INSERT INTO tblPy (id) VALUES ('a'); DROP TABLE tblPy" << true;
        QTest::newRow("trailing comment") << "DELETE FROM tblClass; -- done" << false;
        // The comment after the semicolon is skipped and the scan goes on, so the second DELETE is
        // still found.
        QTest::newRow("comment hides nothing") << "DELETE FROM tblClass; /* x */ DELETE FROM tblPy" << true;
    }
    void severalStatements() {
        QFETCH(QString, statement);
        QFETCH(bool, several);
        QCOMPARE(Dialect::hasSeveralStatements(statement), several);
    }

    void serverUrls_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password");
        // The form written back: always with a port, never with a password.
        QTest::addColumn<QString>("stored");
        QTest::newRow("full") << "postgresql://teacher@db.school:5433/quorvane" << true << "teacher"
                              << "db.school" << 5433 << "quorvane" << QString()
                              << "postgresql://teacher@db.school:5433/quorvane";
        // Surrounding spaces are trimmed, the short scheme is written out as postgresql, and a
        // missing port becomes 5432.
        QTest::newRow("default port") << " postgres://teacher@10.0.0.5/school " << true << "teacher"
                                      << "10.0.0.5" << 5432 << "school" << QString()
                                      << "postgresql://teacher@10.0.0.5:5432/school";
        // The password is percent-decoded, so s%40cret gives s@cret. It is available in the parsed
        // value but left out of the stored text.
        QTest::newRow("password dropped") << "postgresql://teacher:s%40cret@db:5432/school" << true << "teacher"
                                          << "db" << 5432 << "school"
                                          << "s@cret"
                                          << "postgresql://teacher@db:5432/school";
        // The escapes are the UTF-8 bytes of the name. The stored form shows the decoded
        // characters and must parse again as it is.
        QTest::newRow("chinese database") << "postgresql://teacher@db:5432/%E4%B8%80%E4%B8%AD" << true << "teacher"
                                          << "db" << 5432 << "一中" << QString() << "postgresql://teacher@db:5432/一中";
        QTest::newRow("option") << "postgresql://t@db:5432/s?sslmode=require" << true << "t"
                                << "db" << 5432 << "s" << QString() << "postgresql://t@db:5432/s?sslmode=require";
        // An option that is not known refuses the whole URL instead of being ignored.
        QTest::newRow("unknown option") << "postgresql://t@db/s?host=/tmp" << false << ""
                                        << "" << 0 << ""
                                        << ""
                                        << "";
        // Decoded, the value reads "x host=evil". In a connection string that separates settings
        // by spaces it would add a second setting, so the URL is refused.
        QTest::newRow("option with spaces") << "postgresql://t@db/s?sslmode=x%20host%3Devil" << false << ""
                                            << "" << 0 << ""
                                            << ""
                                            << "";
        QTest::newRow("no user") << "postgresql://db:5432/s" << false << ""
                                 << "" << 0 << ""
                                 << ""
                                 << "";
        QTest::newRow("no database") << "postgresql://t@db:5432/" << false << ""
                                     << "" << 0 << ""
                                     << ""
                                     << "";
        // A port must fit into 16 bits, so 65535 is the highest number possible.
        QTest::newRow("bad port") << "postgresql://t@db:99999/s" << false << ""
                                  << "" << 0 << ""
                                  << ""
                                  << "";
        QTest::newRow("file path") << "//server/share/Data.mdb" << false << ""
                                   << "" << 0 << ""
                                   << ""
                                   << "";
    }
    void serverUrls() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString error;
        const auto parsed = ParsePgUrl(text, &error);
        QCOMPARE(parsed.has_value(), valid);
        // The error text is filled exactly when parsing fails; a good URL leaves it empty.
        QCOMPARE(error.isEmpty(), valid);
        // The other columns of a refused row are only fillers, and parsed holds no value to read.
        if (!valid)
            return;
        QTEST(parsed->user, "user");
        QTEST(parsed->host, "host");
        QTEST(parsed->port, "port");
        QTEST(parsed->database, "database");
        // A URL without a password gives an empty optional, which value_or turns into the empty
        // text of the table.
        QTEST(parsed->password.value_or(QString()), "password");
        QTEST(parsed->toString(), "stored");
        // Removing the password from the raw text must give the same normal form as parsing and
        // writing it out.
        QTEST(WithoutPassword(text), "stored");
        // The stored form has to survive another round: it parses, names the same database and
        // carries no password.
        const auto again = ParsePgUrl(parsed->toString());
        QVERIFY(again);
        QCOMPARE(again->database, parsed->database);
        QVERIFY(!again->password);
    }

    void serverOrFile_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("server");
        QTest::newRow("url") << "postgresql://t@db/s" << true;
        // The scheme is matched without regard to case, and both spellings count.
        QTest::newRow("short scheme") << "POSTGRES://t@db/s" << true;
        QTest::newRow("share") << "//server/share/Data.mdb" << false;
        QTest::newRow("file") << "/home/office/Data.mdb" << false;
        // The scheme counts only at the start of the text, not somewhere inside a path.
        QTest::newRow("file named like a url") << "/tmp/postgresql:/x.mdb" << false;
    }
    void serverOrFile() {
        QFETCH(QString, text);
        QFETCH(bool, server);
        QCOMPARE(IsServerDatabase(text), server);
        // A file path has no password to remove, so it must come back unchanged, not normalised
        // like a URL.
        if (!server)
            QCOMPARE(WithoutPassword(text), text);
    }

    void passwordFileLines_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected"); // "<none>" when no line matches
        const QString none = QStringLiteral("<none>");
        QTest::newRow("exact") << "db.school:5432:school:teacher:pw1\n"
                               << "pw1";
        // The order of lines decides, not how exact they are: the wildcard line stands first and
        // wins over the full match below it.
        QTest::newRow("first match wins") << "*:*:*:teacher:first\ndb.school:5432:school:teacher:second\n"
                                          << "first";
        QTest::newRow("other user") << "db.school:5432:school:head:pw\n" << none;
        QTest::newRow("other port") << "db.school:5433:school:teacher:pw\n" << none;
        // A star stands for one whole field. The first line still fails because its host differs.
        QTest::newRow("wildcards") << "other:5432:*:*:no\n*:5432:*:*:yes\n"
                                   << "yes";
        QTest::newRow("comment and blank") << "# db.school:5432:school:teacher:no\n\n*:*:*:*:yes"
                                           << "yes";
        QTest::newRow("escaped colon and backslash") << R"(db.school:5432:school:teacher:a\:b\\c:d)"
                                                     << R"(a:b\c:d)";
        // An escaped star matches only a host that is really named *, so the first line is passed
        // over and the second one answers.
        QTest::newRow("escaped star is a star") << R"(\*:5432:school:teacher:no)"
                                                   "\n"
                                                   R"(*:*:*:*:yes)"
                                                << "yes";
        // The carriage return belongs to the line end and must not become part of the password.
        QTest::newRow("crlf") << "db.school:5432:school:teacher:pw\r\n"
                              << "pw";
        // Four fields instead of five: the line has no password, so it is skipped.
        QTest::newRow("too few fields") << "db.school:5432:school:pw\n" << none;
        // A matching line with an empty password is still a match; the lookup returns an empty
        // text, not "no value".
        QTest::newRow("empty password") << "db.school:5432:school:teacher:\n"
                                        << "";
    }
    void passwordFileLines() {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        const auto found = FindPgPassPassword(content, url("db.school", 5432, "school", "teacher"));
        QCOMPARE(found.value_or(QStringLiteral("<none>")), expected);
    }

    void passwordFileIsReadOnlyWhenPrivate() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pgpass");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("db.school:5432:school:teacher:from-file\n");
        file.close();
        qputenv("PGPASSFILE", path.toLocal8Bit());
        QCOMPARE(PgPassFilePath(), path);
        const PgUrl teacher = url("db.school", 5432, "school", "teacher");

        // Readable and writable by the owner alone, mode 0600, which is what the lookup asks for.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(PgPassPassword(teacher).value_or("<none>"), QStringLiteral("from-file"));
        // Only the group's read bit is added, mode 0640. Path and content stay the same, so the
        // missing answer can come only from the permission check.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        QVERIFY(!PgPassPassword(teacher));
        // The temporary folder goes away with this test, so the variable must not keep pointing
        // into it for later lookups.
        qunsetenv("PGPASSFILE");
    }

    void rememberedPasswordsAreKeptPerServerAndUser() {
        // The store outlives a single test, so it is emptied first and starts from a known state.
        ForgetPasswords();
        RememberPassword(url("db", 5432, "school", "teacher"), "one");
        QCOMPARE(RememberedPassword(url("db", 5432, "school", "teacher")).value_or("<none>"), QStringLiteral("one"));
        // A different user or a different port is a different key, even when everything else
        // agrees.
        QVERIFY(!RememberedPassword(url("db", 5432, "school", "head")));
        QVERIFY(!RememberedPassword(url("db", 5433, "school", "teacher")));
        ForgetPasswords();
        QVERIFY(!RememberedPassword(url("db", 5432, "school", "teacher")));
    }

    void canonicalNames_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user") << "tblUser"
                              << "username"
                              << "UserName";
        // The spelling depends on the table: id becomes ID in tblClass but stays id in tblExam.
        QTest::newRow("class id") << "tblClass"
                                  << "id"
                                  << "ID";
        QTest::newRow("exam id") << "tblExam"
                                 << "id"
                                 << "id";
        // A name can be resolved without its table when the spelling does not depend on it.
        QTest::newRow("any table") << ""
                                   << "classid"
                                   << "ClassID";
        // Without a table, id could be either spelling, so it is returned as it came.
        QTest::newRow("id of no table") << ""
                                        << "id"
                                        << "id";
        QTest::newRow("chinese") << "tblStudent"
                                 << "学号"
                                 << "学号";
        // Names outside the schema, such as the column of a Count(*), pass through unchanged.
        QTest::newRow("not ours") << "tblExam"
                                  << "count"
                                  << "count";
    }
    void canonicalNames() {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QTEST(Dialect::canonicalFieldName(table, field), "expected");
    }
};

QTEST_GUILESS_MAIN(tst_Dialect)
#include "tst_Dialect.moc"
