/*
 * Checks the command-line program from the outside. init fills a fresh database through WriteScore
 * and lets go of it; the tests then start quorvane-admin as a separate process and judge its exit
 * code and printed text. runProgram does the running and describe turns its Result into the text
 * that a failed check prints. The tests share m_database, so one that reopens it in this process
 * closes that connection before the next program runs. The expected counts follow from the writes
 * in init.
 */
#include "HistoryLines.h"
#include "Schema.h"
#include "ScoreWrite.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

// quorvane-admin verify, backup, restore, history and migrate run as programs on real databases,
// with the outside edits made the way someone beside the program would make them.
namespace {

const QString AdminProgram = QStringLiteral(QUORVANE_BIN_DIR "/quorvane-admin");

// What one run left behind. An exit code of -1 means that the program did not start, did not
// finish in time or crashed, so a check for 0 or 1 fails in these cases as well.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits up to 30 seconds for the start and 120 seconds for the end. An early return hands back the
// untouched Result, with exit code -1 and empty texts.
Result runProgram(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    Result result;
    if (!process.waitForStarted(30000))
        return result;
    // Closing standard input gives the child an end of file, so a program that reads from it does
    // not hang until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

Result runAdmin(const QStringList& args) {
    return runProgram(AdminProgram, args);
}

// Both texts go into one arg call, which replaces %2 and %3 in a single pass. With chained calls a
// "%3" printed by the program would itself be replaced.
QString describe(const Result& result) {
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(result.exitCode).arg(result.out, result.err);
}

QByteArray fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class tst_HistoryCommands : public QObject {
    Q_OBJECT
private slots:
    // Leaves 7 history lines for 6 scores. Ids follow the loops: S001 数学 is 1, S001 语文 2, S002 数学
    // 3, up to S003 语文 6, and id 7 is the change of S001 数学. The statements and counts in the
    // tests depend on this order. The term scores are weighted by the ratio: 0.3 × 80 + 0.7 × 90 =
    // 87, and with 85 it is 88.5.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_database = m_folder->createDatabase();
        AddSmallSchool();
        for (const char* number : {"S001", "S002", "S003"})
            for (const char* subject : {"数学", "语文"})
                write(QString::fromUtf8(number), QString::fromUtf8(subject), std::nullopt,
                      ScoreValues{80, 90, 0.3, 87});
        write("S001", "数学", ScoreValues{80, 90, 0.3, 87}, ScoreValues{85, 90, 0.3, 88.5});
        // The programs run on their own connections.
        ReleaseDatabase();
    }
    // Undoes init in reverse order. The server copy is no part of the folder, and safety copies
    // may lie outside it, so both are removed here. Their names are emptied because the same test
    // object serves the next test.
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
        if (!m_serverCopy.isEmpty())
            DropServerTestDatabase(m_serverCopy);
        m_serverCopy.clear();
        for (const QString& file : m_leftovers)
            QFile::remove(file);
        m_leftovers.clear();
    }

    void verifyPassesOnWhatTheProgramWrote() {
        const Result result = runAdmin({QStringLiteral("verify"), m_database});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY2(result.out.contains(QStringLiteral("校验通过:7 条修改记录完整,6 条成绩都与修改记录一致。")),
                 qPrintable(result.out));
    }

    void verifyReportsAnEditBesideTheProgram_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("findings");
        // A line gone or altered also leaves its row unexplained.
        QTest::newRow("line deleted") << "DELETE FROM tblScoreHistory WHERE id = 3"
                                      << "修改记录第 4 条之前的记录被删除或改动" << 2;
        QTest::newRow("line edited") << "UPDATE tblScoreHistory SET NewMark = 99 WHERE id = 5"
                                     << "修改记录第 5 条的内容在本程序之外被改动" << 2;
        // No line follows id 7, so the chain alone cannot show the loss. The score does: it still
        // holds 85 and 88.5, while the newest line left for it, id 1, says 80 and 87.
        QTest::newRow("newest line deleted")
            << "DELETE FROM tblScoreHistory WHERE id = 7"
            << "学号 S001,科目 数学:成绩在本程序之外被修改。现在是 平时成绩 85,考试成绩 90,比率 0.3,期评成绩 88.5;"
               "修改记录是 平时成绩 80,考试成绩 90,比率 0.3,期评成绩 87"
            << 1;
        QTest::newRow("score edited")
            << "UPDATE tblExam SET Mark = 60 WHERE StudentID = (SELECT ID FROM tblStudent WHERE 学号 = 'S002') "
               "AND SubjectID = (SELECT ID FROM tblSubject WHERE 科目 = '语文')"
            << "学号 S002,科目 语文:成绩在本程序之外被修改。现在是 平时成绩 80,考试成绩 60,比率 0.3,期评成绩 87;"
               "修改记录是 平时成绩 80,考试成绩 90,比率 0.3,期评成绩 87"
            << 1;
        // init writes no score for S004, so the history knows nothing of this row. The columns
        // left out of the INSERT are null and print as 空.
        QTest::newRow("score added")
            << "INSERT INTO tblExam (StudentID, SubjectID, Mark) SELECT ID, 1, 70 FROM tblStudent WHERE 学号 = 'S004'"
            << "学号 S004,科目 数学:成绩在本程序之外被添加。现在是 平时成绩 空,考试成绩 70,比率 空,期评成绩 空;"
               "修改记录是 没有记录"
            << 1;
        QTest::newRow("score deleted")
            << "DELETE FROM tblExam WHERE StudentID = (SELECT ID FROM tblStudent WHERE 学号 = 'S003') AND SubjectID = 1"
            << "学号 S003,科目 数学:成绩在本程序之外被删除。现在是 没有成绩;修改记录是 平时成绩 80,考试成绩 90,"
               "比率 0.3,期评成绩 87"
            << 1;
    }
    void verifyReportsAnEditBesideTheProgram() {
        QFETCH(QString, statement);
        QFETCH(QString, report);
        QFETCH(int, findings);
        editOutside(statement);
        const Result result = runAdmin({QStringLiteral("verify"), m_database});
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        QVERIFY2(result.out.contains(report), qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("校验发现 %1 处问题").arg(findings)), qPrintable(result.out));
    }

    // Its scores were there before the history: the upgrade explains them, and a later edit still shows.
    void scoresOfAnUpgradedDatabaseVerifyAndLaterEditsShow() {
        m_database = versionOneSchool();
        const Result upgraded = runAdmin({QStringLiteral("verify"), m_database});
        QVERIFY2(upgraded.exitCode == 0, qPrintable(describe(upgraded)));
        QVERIFY2(upgraded.out.contains(QStringLiteral("校验通过:2 条修改记录完整,2 条成绩都与修改记录一致。")),
                 qPrintable(upgraded.out));
        // Subject 2 is 语文, whose score has an exam score of 70 and nothing else, so the other
        // three values read 空 on both sides of the report.
        editOutside(QStringLiteral("UPDATE tblExam SET Mark = 60 WHERE SubjectID = 2"));
        const Result edited = runAdmin({QStringLiteral("verify"), m_database});
        QVERIFY2(edited.exitCode == 1, qPrintable(describe(edited)));
        QVERIFY2(edited.out.contains(QStringLiteral("学号 S1,科目 语文:成绩在本程序之外被修改。现在是 平时成绩 空,"
                                                    "考试成绩 60,比率 空,期评成绩 空;修改记录是 平时成绩 空,考试成绩 "
                                                    "70,比率 空,期评成绩 空")),
                 qPrintable(edited.out));
        QVERIFY2(edited.out.contains(QStringLiteral("校验发现 1 处问题")), qPrintable(edited.out));
    }

    void historyPrintsTheFilteredLinesNewestFirst() {
        const Result result =
            runAdmin({QStringLiteral("history"), m_database, QStringLiteral("--student"), QStringLiteral("S001")});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        const QStringList lines = result.out.trimmed().split(QLatin1Char('\n'));
        // The header and the three lines of S001: id 7, then 2, then 1.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith(QStringLiteral("时间\t本地时间\t用户\t来源\t批次\t学号\t名字\t科目\t原平时成绩")),
                 qPrintable(lines[0]));
        QStringList newest = lines[1].split(QLatin1Char('\t'));
        // Fields 0 and 1 are times, which differ from run to run. Then come user, source, an empty
        // batch, number, name and subject; fields 8 to 11 hold the old values and 12 to 15 the new
        // ones.
        QCOMPARE(newest.mid(2, 6), QStringList({"老师", "成绩录入", "", "S001", "张三", "数学"}));
        QCOMPARE(newest.mid(8, 8), QStringList({"80", "90", "0.3", "87", "85", "90", "0.3", "88.5"}));
        QCOMPARE(lines[3].split(QLatin1Char('\t')).at(7), QStringLiteral("数学"));
        const Result later = runAdmin({QStringLiteral("history"), m_database, QStringLiteral("--since"),
                                       QDate::currentDate().addDays(1).toString(Qt::ISODate)});
        QCOMPARE(later.out.trimmed().split(QLatin1Char('\n')).size(), 1);
    }

    void migrateCarriesAChainThatStillVerifies() {
        // Crosses from one kind of database to the other where it can: from a server to a file, or
        // from a file to a server if a test server is set, else to a second file.
        const QString target = TestsUseServer() ? m_folder->file(QStringLiteral("copy.mdb")) : newServerOrFile();
        const Result migrated = runAdmin({QStringLiteral("migrate"), m_database, target});
        QVERIFY2(migrated.exitCode == 0, qPrintable(describe(migrated)));
        const Result verified = runAdmin({QStringLiteral("verify"), target});
        QVERIFY2(verified.exitCode == 0, qPrintable(describe(verified)));
        QVERIFY2(verified.out.contains(QStringLiteral("7 条修改记录完整")), qPrintable(verified.out));
    }

    void backupThenRestoreBringsTheRowsBack() {
        const QString backup = m_folder->file(QStringLiteral("Data.mdb20240101080000数据库备份") + suffix());
        const Result made = runAdmin({QStringLiteral("backup"), m_database, backup});
        QVERIFY2(made.exitCode == 0, qPrintable(describe(made)));
        QCOMPARE(made.out.trimmed(), backup);
        editOutside(QStringLiteral("DELETE FROM tblExam"));
        const Result restored = runAdmin({QStringLiteral("restore"), m_database, backup});
        QVERIFY2(restored.exitCode == 0, qPrintable(describe(restored)));
        // The program prints the path of its safety copy between “ and ”. The first section cuts
        // what stands before the path, the second what follows it.
        const QString safety =
            restored.out.section(QStringLiteral("恢复前的数据库已备份为“"), 1).section(QStringLiteral("”"), 0, 0);
        // Noted before the checks, so that cleanup removes the file even when one of them fails.
        m_leftovers << safety;
        QVERIFY2(QFileInfo(safety).isFile() && safety != backup, qPrintable(restored.out));
        QVERIFY(safety.endsWith(QStringLiteral("数据库备份") + suffix()));
        {
            // The enclosing block closes this connection before quorvane-admin opens the database
            // again.
            clsCurrentDb db(m_database);
            QCOMPARE(db.OpenRecordset(QStringLiteral("Select Count(*) From tblExam"))->Value(0).toInt(), 6);
            // A restore adds a line of its own on top of the history from the backup. Its note
            // names the backup file without the folder.
            const auto last =
                db.OpenRecordset(QStringLiteral("Select Source, Note From tblScoreHistory Order By id Desc"));
            QCOMPARE(last->Value(0).toString(), QStringLiteral("恢复"));
            QCOMPARE(last->Value(1).toString(), QStringLiteral("从备份“%1”恢复").arg(QFileInfo(backup).fileName()));
        }
        const Result verified = runAdmin({QStringLiteral("verify"), m_database});
        QVERIFY2(verified.exitCode == 0, qPrintable(describe(verified)));
        // The safety copy holds the database as it was before: without its scores.
        const Result listed = runAdmin({QStringLiteral("restore"), m_database, safety});
        QVERIFY2(listed.exitCode == 0, qPrintable(describe(listed)));
        m_leftovers
            << listed.out.section(QStringLiteral("恢复前的数据库已备份为“"), 1).section(QStringLiteral("”"), 0, 0);
        clsCurrentDb db(m_database);
        QCOMPARE(db.OpenRecordset(QStringLiteral("Select Count(*) From tblExam"))->Value(0).toInt(), 0);
    }

    // Each row names a kind of damage and a piece of the expected message. The truncated case has
    // two wordings because a server's backup is SQL text, while that of a file database is a
    // database file itself.
    void restoreOfABadBackupChangesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("truncated") << "truncated" << (TestsUseServer() ? "不完整" : "已损坏(没有通过完整性检查)");
        QTest::newRow("no database") << "text"
                                     << "不是本系统的数据库";
        QTest::newRow("newer") << "newer"
                               << "比本程序(%1)新";
        QTest::newRow("missing") << "missing"
                                 << "不存在";
    }
    void restoreOfABadBackupChangesNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString backup = m_folder->file(QStringLiteral("bad") + suffix());
        QVERIFY(runAdmin({QStringLiteral("backup"), m_database, backup}).exitCode == 0);
        if (kind == QLatin1String("truncated")) {
            QVERIFY(QFile::resize(backup, QFileInfo(backup).size() / 2));
        } else if (kind == QLatin1String("text")) {
            QFile file(backup);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("学号,科目\n");
        } else if (kind == QLatin1String("newer")) {
            makeNewer(backup);
        } else {
            QFile::remove(backup);
        }
        const QString before = snapshot();
        const QStringList filesBefore = QDir(m_folder->path()).entryList(QDir::Files);
        const Result result = runAdmin({QStringLiteral("restore"), m_database, backup});
        QVERIFY2(result.exitCode == 1, qPrintable(describe(result)));
        // The "newer" message has a %1 for the version this program knows; the others have no
        // place marker and come through arg unchanged.
        QVERIFY2(result.err.contains(message.arg(CurrentSchemaVersion)), qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("数据库没有任何改动。")), qPrintable(result.err));
        QCOMPARE(snapshot(), before);
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), filesBefore);
    }

private:
    // basedOn holds the values the score had before this write, std::nullopt for a score that did
    // not exist yet. The write uses this process's own connection, so init calls it before
    // ReleaseDatabase.
    void write(const QString& number, const QString& subject, const std::optional<ScoreValues>& basedOn,
               const std::optional<ScoreValues>& values) {
        WriteScore(CurrentDb(), {ScoreSource::Entry, QStringLiteral("老师"), {}},
                   {Scalar(QStringLiteral("Select ID From tblStudent Where 学号 = ?"), {number}),
                    Scalar(QStringLiteral("Select ID From tblSubject Where 科目 = ?"), {subject}), basedOn, values});
    }

    // As someone beside the program: the sqlite3 program on a file, a connection of its own on a server.
    void editOutside(const QString& statement) {
        if (TestsUseServer()) {
            clsCurrentDb db(m_database);
            QVERIFY(db.IsOpen());
            db.ExeSql(statement);
            return;
        }
        // sqlite3 runs the statement given after the file name and exits. The check macros return
        // from the function they stand in, so a helper that uses them has to return void.
        const Result result = runProgram(QStringLiteral("sqlite3"), {m_database, statement});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
    }

    // A database of the first version with two scores, on its own connection.
    QString versionOneSchool() {
        QString database = m_folder->file(QStringLiteral("first.mdb"));
        if (TestsUseServer()) {
            m_serverCopy = CreateEmptyServerTestDatabase();
            database = m_serverCopy;
        } else {
            QFile file(database);
            // QVERIFY cannot be used in a function that returns a value, so a failure ends the run
            // through qFatal. Opening for writing creates the empty file that the schema goes
            // into.
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot create %s", qPrintable(database));
        }
        clsCurrentDb db(database);
        CreateSchema(db, 1);
        // The fresh tables hand out ids in this order, so 数学 is subject 1 and 语文 subject 2. The
        // first score has all four values, with 0.3 × 80 + 0.7 × 90.5 = 87.35 stored as 87.4; the
        // second has an exam score alone.
        for (const char* statement :
             {"INSERT INTO tblClass (班级名称) VALUES ('一班')",
              "INSERT INTO tblStudent (学号, 名字, ClassID) VALUES ('S1', '张三', 1)",
              "INSERT INTO tblSubject (科目) VALUES ('数学')", "INSERT INTO tblSubject (科目) VALUES ('语文')",
              "INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) VALUES (1, 1, 80, 90.5, "
              "87.4, 0.3)",
              "INSERT INTO tblExam (SubjectID, StudentID, Mark) VALUES (2, 1, 70)"})
            db.ExeSql(QString::fromUtf8(statement));
        return database;
    }

    QString suffix() const { return TestsUseServer() ? QStringLiteral(".sql") : QStringLiteral(".mdb"); }

    // What the database holds, to tell that nothing changed: the file's bytes, or the server's rows.
    QString snapshot() const {
        if (!TestsUseServer())
            return QString::fromLatin1(fileDigest(m_database).toHex());
        clsCurrentDb db(m_database);
        // Gives "6/7/" and a hash for the database of init: scores, history lines and the hash of
        // the newest line. A restore that went through would add a line and change this text.
        return db
            .OpenRecordset(QStringLiteral("Select (Select Count(*) From tblExam) || '/' || "
                                          "(Select Count(*) From tblScoreHistory) || '/' || "
                                          "(Select Hash From tblScoreHistory Order By id Desc Limit 1)"))
            ->Value(0)
            .toString();
    }

    // Raises the schema version noted in the backup to one above CurrentSchemaVersion and leaves
    // the rest of its content as it was.
    static void makeNewer(const QString& backup) {
        if (!backup.endsWith(QLatin1String(".sql"))) {
            clsCurrentDb db(backup);
            db.ExeSql(QStringLiteral("PRAGMA user_version = %1").arg(CurrentSchemaVersion + 1));
            return;
        }
        QFile file(backup);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        const QByteArray copy = "COPY public.quorvane_meta (schema_version) FROM stdin;\n";
        const qsizetype at = text.indexOf(copy);
        QVERIFY(at >= 0);
        // The version is the text between the COPY line and the next line end. Replacing that
        // whole stretch also works when the new number has more digits, as from 9 to 10.
        const qsizetype value = at + copy.size();
        text.replace(value, text.indexOf('\n', value) - value, QByteArray::number(CurrentSchemaVersion + 1));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QString newServerOrFile() {
        if (TestServerUrl().isEmpty())
            return m_folder->file(QStringLiteral("copy.mdb"));
        m_serverCopy = CreateEmptyServerTestDatabase();
        return m_serverCopy;
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QString m_database;
    QString m_serverCopy;
    // Safety copies of a server's database land beside the program.
    QStringList m_leftovers;
};

QTEST_GUILESS_MAIN(tst_HistoryCommands)
#include "tst_HistoryCommands.moc"
