/*
 * Runs the admin program as a separate process against school files and a real PostgreSQL server,
 * and checks that a copy either brings everything over or leaves the target as it was. A typical
 * test makes a source with the demo command, alters it through clsCurrentDb, runs migrate, and
 * then compares exit code, messages and content of both databases. Each test and each data row
 * gets its own folder and fixture from init, and without a configured server they are skipped.
 */
#include "PasswordHash.h"
#include "PgFixture.h"
#include "Schema.h"
#include "ScoreWrite.h"
#include "ScriptedPrompt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <limits>

namespace {

// The outcome of one call of the program. The exit code stays -1 when the process did not start or
// did not finish in time, which matches none of the codes the tests expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program, feeds it the input and waits for its end. Arguments go as a list without a
// shell, so URLs, spaces and Chinese names need no quoting.
Run admin(const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(QUORVANE_BIN_DIR "/quorvane-admin"), args);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    // Closing the channel gives the program an end of input; a command that reads its standard
    // input would otherwise wait for more until the timeout.
    process.closeWriteChannel();
    // The limit is 120000 ms, two minutes. After that the untouched Run is returned, and the
    // QProcess destructor ends the process.
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    // The messages are Chinese and are compared as text, so the bytes are decoded as UTF-8
    // whatever the locale of the machine.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Returns the first column of every row as text. It opens a connection of its own, so it sees what
// other connections have committed, not what they still hold open.
QStringList names(const QString& path, const QString& statement) {
    clsCurrentDb db(path);
    const auto rows = db.OpenRecordset(statement);
    QStringList list;
    for (int row = 0; row < rows->RecordCount(); ++row)
        list << rows->ValueAt(row, 0).toString();
    return list;
}

// The report of every class and subject, one after the other.
QString everyReport(const QString& path) {
    QString all;
    for (const QString& className : names(path, "Select 班级名称 From tblClass Order By 班级名称"))
        for (const QString& subject : names(path, "Select 科目 From tblSubject Order By 科目")) {
            const Run run = admin({"report", path, "--class", className, "--subject", subject});
            // Exit code and error output are part of the text, so a report that fails on one side
            // only shows up as a difference. Each report starts with one "[", which a test counts
            // to know how many there are.
            all += QStringLiteral("[%1 %2 %3]\n%4%5").arg(className, subject).arg(run.exitCode).arg(run.out, run.err);
        }
    return all;
}

// Every row of every table we copy, each as one text that tells a NULL from an empty text and a
// number from a text, sorted: two databases give the same list when they hold the same rows.
QStringList everyRow(const QString& path) {
    clsCurrentDb db(path);
    QStringList rows;
    // The columns are named one by one from the schema instead of using *, so both databases give
    // them in the same order.
    for (const auto& [table, columns] : Dialect::SchemaTables()) {
        db.ScanRows(QStringLiteral("Select %1 From %2").arg(columns.join(QStringLiteral(", ")), table),
                    [&](const QSqlQuery& row) {
                        QString text = table;
                        for (int field = 0; field < columns.size(); ++field) {
                            const QVariant value = row.value(field);
                            // The order of these checks matters. A double would also convert to an
                            // integer and lose its fraction, so it is caught first; a text such as
                            // "12" is convertible as well, so it is excluded from the integer
                            // branch and keeps its t: mark. Seventeen digits tell any two doubles
                            // apart: 0.1 + 0.2 gives 0.30000000000000004, while 0.3 gives
                            // 0.29999999999999999.
                            if (value.isNull())
                                text += QStringLiteral("|NULL");
                            else if (value.typeId() == QMetaType::Double)
                                text += QStringLiteral("|d:") + QString::number(value.toDouble(), 'g', 17);
                            else if (value.canConvert<qlonglong>() && value.typeId() != QMetaType::QString)
                                text += QStringLiteral("|i:") + QString::number(value.toLongLong());
                            else
                                text += QStringLiteral("|t:") + value.toString();
                        }
                        rows << text;
                    });
    }
    // Without an Order By the databases may return rows in any order, so the lists are sorted
    // before they are compared.
    rows.sort();
    return rows;
}

// Rows whose texts a line-based format would break, and numbers that need every digit.
void addAwkwardRows(const QString& path) {
    clsCurrentDb db(path);
    // Mixes real control characters with texts that only look like escapes: the first \\t is a
    // backslash and a letter, the next \t a real tab. The last two characters, \N, are how
    // PostgreSQL's COPY text format writes NULL.
    const QString awkward = QStringLiteral("王\\t小\t明\n第二行\r'引号\"\\N");
    db.ExeSql("INSERT INTO tblClass (ID, 班级名称) VALUES (?, ?)", {101, QStringLiteral("高一\t(甲)\n班\\")});
    db.ExeSql("INSERT INTO tblStudent (ID, 学号, 名字, ClassID) VALUES (?, ?, ?, ?)",
              {9001, QStringLiteral("S\\001"), awkward, 101});
    // This name is a real NULL; the next row's name is the two characters \N. After a copy the two
    // must still differ.
    db.ExeSql("INSERT INTO tblStudent (ID, 学号, 名字, ClassID) VALUES (?, ?, ?, ?)", {9002, "S9002", QVariant(), 101});
    db.ExeSql("INSERT INTO tblStudent (ID, 学号, 名字, ClassID) VALUES (?, ?, ?, ?)", {9003, "", "\\N", QVariant()});
    db.ExeSql("INSERT INTO tblUser (UserName, Password, UserID, UserLevel) VALUES (?, ?, ?, ?)",
              {QStringLiteral("教师\t一\\"), HashPassword("Teacher-1"), QVariant(), 2});
    // Values without a short decimal form: rounding on the way, even in the last digit, would
    // change the row's text in everyRow. The NULL between them must not turn into 0.
    db.ExeSql("INSERT INTO tblSubjectRule (SubjectID, 满分, 优秀线, 及格线, 低分线) VALUES (?, ?, ?, ?, ?)",
              {1, 0.1 + 0.2, 1.0 / 3.0, QVariant(), 1e-300});
    // The last number is larger than 2147483647, so it arrives whole only where the column and the
    // copy use 64 bits.
    db.ExeSql("INSERT INTO tblLoginFailure (UserName, Failures, LockedUntil) VALUES (?, ?, ?)",
              {QStringLiteral("某人\n"), 3, 4102444800LL});
    // The note ends with a backslash, which would swallow a following separator or line end if it
    // were not escaped.
    db.ExeSql("UPDATE tblPy SET Note = ? WHERE id = ?", {QStringLiteral("第一行\n第二行\t\\结尾\\"), "优"});
    // Lines of the history that hold the texts above, continuing the chain of the demo's lines.
    const ScoreWriteContext context{ScoreSource::Entry, QStringLiteral("教师\t一\\"), QVariant()};
    // The scores belong to the two students added above, so those rows have to exist first. They
    // mix fractions with missing values.
    WriteScore(db, context, {9001, 1, std::nullopt, ScoreValues{80.5, 1.0 / 3.0, 0.3, QVariant()}});
    WriteScore(db, context, {9002, 1, std::nullopt, ScoreValues{QVariant(), 59.5, 0.3, 0.1 + 0.2}});
}

// A table name cannot be bound as a parameter, so it is put into the statement; callers pass only
// names from the schema.
int count(const QString& path, const QString& table) {
    clsCurrentDb db(path);
    return db.OpenRecordset(QStringLiteral("Select Count(*) From %1").arg(table))->Value(0).toInt();
}

} // namespace

// The test object lives through all slots, so whatever one test must not pass on to the next is
// held in the members and renewed by init and cleanup.
class tst_PgAdmin : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row. The check for the server comes first, so nothing
    // is created when the test is skipped.
    void init() {
        if (!PgFixture::haveServer())
            QSKIP("QUORVANE_TEST_PG_URL is not set");
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_pg = std::make_unique<PgFixture>();
    }
    // Releases the fixtures in the reverse order of their creation. A reset of a pointer that was
    // never filled does nothing.
    void cleanup() {
        m_pg.reset();
        m_prompt.reset();
        m_folder.reset();
    }

    void demoSchoolGoesToTheServerAndBackUnchanged() {
        const QString file = m_folder->file("school.mdb");
        // A fixed seed gives the same school each time, so a failure can be repeated.
        QCOMPARE(admin({"demo", file, "--seed", "7"}).exitCode, 0);
        const QString server = m_pg->createEmpty();
        const Run there = admin({"migrate", file, server});
        QVERIFY2(there.exitCode == 0, qPrintable(there.err));
        QVERIFY(there.err.contains(QStringLiteral("tblExam"))); // progress
        const QString back = m_folder->file("back.mdb");
        const Run home = admin({"migrate", server, back});
        QVERIFY2(home.exitCode == 0, qPrintable(home.err));

        const QString original = everyReport(file);
        // Makes sure that real reports are compared; two equal lists of error messages would pass
        // the comparisons below as well.
        QVERIFY(original.contains(QStringLiteral("期评成绩平均分")));
        // Six classes times nine subjects make 54 reports, each with one bracket in its heading.
        QCOMPARE(original.count(QStringLiteral("[")), 6 * 9);
        QCOMPARE(everyReport(server), original);
        QCOMPARE(everyReport(back), original);

        // The copies are whole schools: users with their hashes, comments, and numbering that goes on.
        clsCurrentDb copy(server);
        QCOMPARE(SchemaVersion(copy), CurrentSchemaVersion);
        QCOMPARE(count(server, "tblPy"), count(file, "tblPy"));
        QCOMPARE(copy.OpenRecordset("Select Password From tblUser")->Value(0).toString(),
                 names(file, "Select Password From tblUser").value(0));
        // No ID is given, so the server has to number the row itself. The numbering must continue
        // behind the copied IDs, or it would hand out one that is already taken.
        copy.ExeSql("INSERT INTO tblClass (班级名称) VALUES (?)", {"新班"});
        // The six demo classes and the one just added.
        QCOMPARE(count(server, "tblClass"), 7);
    }

    // file -> server -> file: every row of every table arrives as it was, and each history
    // chain still checks out.
    void schoolGoesToTheServerAndBackRowForRow() {
        const QString file = m_folder->file("school.mdb");
        QCOMPARE(admin({"demo", file, "--seed", "3"}).exitCode, 0);
        // Must happen before the snapshot below, so that the difficult rows are part of what both
        // copies are measured against.
        addAwkwardRows(file);
        const QStringList original = everyRow(file);
        // addAwkwardRows writes two scores itself, so more than two lines show that the demo's own
        // history is in the comparison too.
        QVERIFY(original.filter(QStringLiteral("tblScoreHistory|")).size() > 2);

        const QString server = m_pg->createEmpty();
        const Run there = admin({"migrate", file, server});
        QVERIFY2(there.exitCode == 0, qPrintable(there.err));
        QCOMPARE(everyRow(server), original);
        const QString back = m_folder->file("back.mdb");
        const Run home = admin({"migrate", server, back});
        QVERIFY2(home.exitCode == 0, qPrintable(home.err));
        QCOMPARE(everyRow(back), original);

        // Equal rows are not enough: the program's own check of the history has to accept both
        // copies.
        for (const QString& copy : {server, back}) {
            const Run verified = admin({"verify", copy});
            QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
        }
    }

    // A row the server cannot take, in the first tables or in the last, undoes the whole copy.
    void failureHalfWayLeavesTheServerUnchanged_data() {
        QTest::addColumn<QString>("breakSource");
        QTest::addColumn<bool>("withSchema");
        // SQLite stores a text in a number column when it cannot be converted, so the file accepts
        // this. The server's column does not.
        const QString textKey = "UPDATE tblStudent SET ClassID = '一班' WHERE ID = 5";
        // With the index gone, the file takes a second score for the same student and subject as
        // the row with id 1. The target's schema allows only one, so the copy fails at tblExam,
        // after other tables have been filled.
        const QString twoRows = "DROP INDEX ixExamStudentSubject; "
                                "INSERT INTO tblExam (SubjectID, StudentID, Mark) "
                                "SELECT SubjectID, StudentID, 1 FROM tblExam WHERE id = 1";
        QTest::newRow("text as a class number, empty database") << textKey << false;
        QTest::newRow("text as a class number, empty tables") << textKey << true;
        QTest::newRow("two rows of one score, empty database") << twoRows << false;
        QTest::newRow("two rows of one score, empty tables") << twoRows << true;
    }
    void failureHalfWayLeavesTheServerUnchanged() {
        QFETCH(QString, breakSource);
        QFETCH(bool, withSchema);
        const QString file = m_folder->file("school.mdb");
        QCOMPARE(admin({"demo", file}).exitCode, 0);
        {
            // The block closes this connection before the program opens the same file.
            clsCurrentDb db(file);
            // The statements are run one at a time. The split looks for a semicolon followed by a
            // space, so a new row of the table must use exactly that separator.
            for (const QString& statement : breakSource.split(QStringLiteral("; ")))
                db.ExeSql(statement);
        }
        const QString server = m_pg->createEmpty();
        // The second starting point: the tables are already there but empty, so a rollback must
        // keep them and remove only rows.
        if (withSchema) {
            clsCurrentDb db(server);
            CreateSchema(db);
        }
        const Run run = admin({"migrate", file, server});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("目标数据库没有任何改动")), qPrintable(run.err));
        clsCurrentDb db(server);
        // Tables exist afterwards exactly when they existed before; those the copy created are
        // gone again.
        QCOMPARE(DatabaseHoldsTables(db), withSchema);
        // Every table is counted, because those copied before the failing one had already received
        // rows.
        if (withSchema)
            for (const auto& table : Dialect::SchemaTables())
                QCOMPARE(count(server, table.name), 0);
    }

    void demoAndInitWorkOnAServer() {
        const QString demo = m_pg->createEmpty();
        const Run made = admin({"demo", demo, "--seed", "7"});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QVERIFY(made.out.contains(demo));
        const QString file = m_folder->file("same.mdb");
        QCOMPARE(admin({"demo", file, "--seed", "7"}).exitCode, 0);
        // The same seed must give the same school whether it is written to a server or to a file.
        QCOMPARE(everyReport(demo), everyReport(file));
        QCOMPARE(admin({"demo", demo}).exitCode, 1); // already has its students

        const QString empty = m_pg->createEmpty();
        // The password arrives on standard input, so it does not appear among the arguments of the
        // process.
        const Run init = admin({"init", empty, "--user", "校长", "--password-stdin"}, "Init-Pw1\n");
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        QCOMPARE(names(empty, "Select UserName From tblUser"), QStringList{QStringLiteral("校长")});
        // A second init on the same database must stop before it adds a user; the count below
        // stays at 1.
        const Run again = admin({"init", empty, "--password-stdin"}, "Init-Pw1\n");
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.contains(QStringLiteral("已经有数据表")));
        QCOMPARE(count(empty, "tblUser"), 1);
    }

    void targetWithDataIsRefusedAndKept_data() {
        QTest::addColumn<bool>("toServer");
        QTest::newRow("server") << true;
        QTest::newRow("file") << false;
    }
    void targetWithDataIsRefusedAndKept() {
        QFETCH(bool, toServer);
        const QString file = m_folder->file("school.mdb");
        QCOMPARE(admin({"demo", file}).exitCode, 0);
        const QString target = toServer ? m_pg->createEmpty() : m_folder->file("target.mdb");
        // The target already holds a user and then a class, both of which must still be there
        // after the refusal.
        CreateNewDatabase(target, "other", "Other-Pw1");
        {
            clsCurrentDb db(target);
            db.ExeSql("INSERT INTO tblClass (班级名称) VALUES (?)", {"原有的班"});
        }
        const QString source = toServer ? file : m_pg->createEmpty();
        // When the target is a file, the source is a server database, which has to be filled from
        // the demo file first.
        if (!toServer)
            QCOMPARE(admin({"migrate", file, source}).exitCode, 0);
        const Run run = admin({"migrate", source, target});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(QStringLiteral("已经有数据")));
        QCOMPARE(names(target, "Select 班级名称 From tblClass"), QStringList{QStringLiteral("原有的班")});
        // No student came over, so the refusal left no partial copy behind.
        QCOMPARE(count(target, "tblStudent"), 0);
        QCOMPARE(names(target, "Select UserName From tblUser"), QStringList{QStringLiteral("other")});
    }

    void textScoresStopTheCopyToAServer() {
        const QString file = m_folder->file("school.mdb");
        QCOMPARE(admin({"demo", file}).exitCode, 0);
        {
            clsCurrentDb db(file);
            // Two kinds of text in a score column: a blank one, which the copy takes as no score,
            // and a word, which it cannot turn into a number.
            db.ExeSql("UPDATE tblExam SET Mark = '' WHERE id = 1");
            db.ExeSql("UPDATE tblExam SET psRepair = '缺考' WHERE id = 2");
        }
        const QString server = m_pg->createEmpty();
        const Run refused = admin({"migrate", file, server});
        QCOMPARE(refused.exitCode, 1);
        // The message quotes the word it stumbled over, so that the user can find it.
        QVERIFY(refused.err.contains(QStringLiteral("“缺考”")));
        // The temporary connection lasts until the end of this statement and is closed before the
        // program runs again.
        QVERIFY(!DatabaseHoldsTables(*std::make_unique<clsCurrentDb>(server)));

        {
            clsCurrentDb db(file);
            // Only the word is cleared; the blank Mark of id 1 stays, to show that it does not
            // stop the copy.
            db.ExeSql("UPDATE tblExam SET psRepair = NULL WHERE id = 2");
        }
        // Uses the same server database again, which works because the refused copy left it empty.
        const Run copied = admin({"migrate", file, server});
        QVERIFY2(copied.exitCode == 0, qPrintable(copied.err));
        clsCurrentDb db(server);
        // The blank text has become NULL on the server, not 0, which would count as a real score.
        QVERIFY(db.OpenRecordset("Select Mark From tblExam Where id = 1")->Value(0).isNull());
        QCOMPARE(count(server, "tblExam"), count(file, "tblExam"));
    }

    // An infinity or NaN another tool stored goes into no other database, in either direction.
    void nonFiniteScoresStopTheCopy_data() {
        QTest::addColumn<bool>("toServer");
        QTest::newRow("file to server") << true;
        QTest::newRow("server to file") << false;
    }
    void nonFiniteScoresStopTheCopy() {
        QFETCH(bool, toServer);
        const QString file = m_folder->file("school.mdb");
        QCOMPARE(admin({"demo", file}).exitCode, 0);
        QString source = file;
        if (!toServer) {
            source = m_pg->createEmpty();
            QCOMPARE(admin({"migrate", file, source}).exitCode, 0);
        }
        {
            clsCurrentDb db(source);
            db.ExeSql("UPDATE tblExam SET Mark = ? WHERE id = 1", {std::numeric_limits<double>::infinity()});
            // The NaN is tried only from the server, since SQLite stores a NaN as NULL and the
            // file would not hold one. The file gets a negative infinity instead, so both signs
            // are covered.
            if (toServer)
                db.ExeSql("UPDATE tblExam SET RepairMark = ? WHERE id = 2", {-std::numeric_limits<double>::infinity()});
            else
                db.ExeSql("UPDATE tblExam SET RepairMark = ? WHERE id = 2", {std::numeric_limits<double>::quiet_NaN()});
        }
        const QString target = toServer ? m_pg->createEmpty() : m_folder->file("copy.mdb");
        const Run refused = admin({"migrate", source, target});
        QCOMPARE(refused.exitCode, 1);
        // One Mark and one RepairMark in different rows make two: both columns are examined, and
        // the message gives the total, not just the first find.
        QVERIFY2(refused.err.contains(QStringLiteral("2 个成绩是无穷大或非数字")), qPrintable(refused.err));
        // A refused copy leaves no tables on the server, and no file where there was none.
        if (toServer)
            QVERIFY(!DatabaseHoldsTables(*std::make_unique<clsCurrentDb>(target)));
        else
            QVERIFY(!QFile::exists(target));
    }

    void failedCopyLeavesTheFileAsItWas_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("file with empty tables") << true;
    }
    void failedCopyLeavesTheFileAsItWas() {
        QFETCH(bool, existing);
        const QString server = m_pg->createEmpty();
        CreateNewDatabase(server, "admin", "Admin-Pw1");
        {
            // A row the file's schema cannot take stops the copy halfway.
            clsCurrentDb db(server);
            db.ExeSql("INSERT INTO tblClass (班级名称) VALUES (?)", {"一班"});
            db.ExeSql("INSERT INTO tblSubject (科目) VALUES (?)", {"数学"});
            // The server has the same rule of one score per student and subject, so its index has
            // to go before it accepts the pair below.
            db.ExeSql("DROP INDEX ixexamstudentsubject");
            // Both rows are for student 1 and subject 1. The file's unique index takes the first,
            // with 50, and refuses the second, with 60.
            db.ExeSql("INSERT INTO tblExam (SubjectID, StudentID, Mark) VALUES (1, 1, 50), (1, 1, 60)");
        }
        const QString target = m_folder->file("new.mdb");
        if (existing) {
            // Creates an empty file, which SQLite opens as a database without tables; CreateSchema
            // then fills in the tables.
            QFile(target).open(QIODevice::WriteOnly);
            clsCurrentDb db(target);
            CreateSchema(db);
        }
        const Run run = admin({"migrate", server, target});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(QStringLiteral("目标数据库没有任何改动")));
        // A file the copy created is removed again, while one that was there before stays.
        QCOMPARE(QFile::exists(target), existing);
        if (existing)
            for (const auto& table : Dialect::SchemaTables())
                QCOMPARE(count(target, table.name), 0);
    }

    void badArgumentsAreRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList{"migrate"};
        QTest::newRow("one") << QStringList{"migrate", "a.mdb"};
        QTest::newRow("three") << QStringList{"migrate", "a.mdb", "b.mdb", "c.mdb"};
        // The texts differ, but both name one database: the password does not count and the
        // missing port is 5432, so source and target would be the same.
        QTest::newRow("same") << QStringList{"migrate", "postgresql://u:pw@h/db", "postgresql://u@h:5432/db"};
    }
    void badArgumentsAreRefused() {
        QFETCH(QStringList, args);
        // Wrong arguments end with 2, unlike a copy that was refused or failed, which ends with 1.
        QCOMPARE(admin(args).exitCode, 2);
    }

private:
    // Held by pointer so that init can build them anew for each test and cleanup can choose the
    // order in which they go.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<PgFixture> m_pg;
};

QTEST_GUILESS_MAIN(tst_PgAdmin)
#include "tst_PgAdmin.moc"
