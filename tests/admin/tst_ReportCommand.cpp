/*
 * Fills a fresh database through the shared session, then runs the admin tool's report command on
 * that same database and checks its exit code, standard output and error text. The expected
 * summary is computed in the test process by windowSummary, so the command is held to the text the
 * query window would show. Hand-worked averages in the data rows pin that expected text down too,
 * so a change that altered both sides alike would still be noticed. Refused arguments give exit
 * code 2, a missing database 1, and a pair without scores counts as success.
 */
#include "../scores/logic/ScoreFixture.h"
#include "AdminProcess.h"
#include "Recordset.h"
#include "ScoreSummary.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QFileInfo>
#include <QTest>

namespace {

// The summary as the query window computes it from the rows of its grid.
QString windowSummary(const QString& className, const QString& subjectName) {
    const auto rows = QueryScoreRows(CurrentDb(), className, subjectName);
    return SummaryText(SummarizeRows(*rows, className, subjectName));
}

} // namespace

class tst_ReportCommand : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_database = m_folder->createDatabase();
        // The middle score feeds the 考试成绩 average that printsTheWindowsSummary looks for: (59.5 +
        // 60 + 92) / 3 = 70.5. Changing a score here means changing that line as well.
        AddScore("一班", "数学", "S101", 50, 59.5, 56.65);
        AddScore("一班", "数学", "S102", 80, 60, 66);
        AddScore("一班", "数学", "S103", 85, 92, 89.2);
        // Empty scores stay out of the average instead of counting as 0, so the two 考试成绩 give
        // (59.5 + 60) / 2 = 59.75.
        AddScore("一班", "语文", "S101", 70, 59.5, Empty());
        AddScore("一班", "语文", "S102", Empty(), 60, Empty());
        AddScore("二班", "数学", "S201", 99, 99, 99);
        // 三班 exists without any score, which lets a test reach the "no scores yet" answer. 四班 must
        // stay absent, because mistakesAreRefused needs a class name that is unknown.
        Exec("Insert Into tblClass (班级名称) Values ('三班')");
        Exec("Insert Into tblSubject (科目) Values ('物理')");
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void printsTheWindowsSummary_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("line");
        QTest::newRow("一班 数学") << "一班"
                                   << "数学"
                                   << "考试成绩平均分:70.5\r\n";
        QTest::newRow("empty scores") << "一班"
                                      << "语文"
                                      << "考试成绩平均分:59.75\r\n";
        QTest::newRow("one row") << "二班"
                                 << "数学"
                                 << "期评成绩平均分:99\r\n";
    }
    void printsTheWindowsSummary() {
        QFETCH(QString, className);
        QFETCH(QString, subject);
        QFETCH(QString, line);
        const AdminRun result = RunAdminTool({"report", m_database, "--class", className, "--subject", subject});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(!result.err.contains("quorvane-admin report"), qPrintable(result.err));
        const QString expected = windowSummary(className, subject);
        // The two-argument arg() fills both places in one pass: the subject goes into %1 and the
        // class into %2.
        QVERIFY(expected.startsWith(QStringLiteral("科目为: %1\r\n班级为: %2\r\n").arg(subject, className)));
        // Without this hand-worked line the test would only show that command and window agree,
        // not that the average is right.
        QVERIFY(expected.contains(line));
        // Comparing decoded text first gives a readable difference on failure; the byte comparison
        // below then also settles the encoding.
        QCOMPARE(QString::fromUtf8(result.out), expected);
        // Byte for byte, CR LF included.
        QCOMPARE(result.out, expected.toUtf8());
    }

    // Both names are known here, so having nothing to report is no error: exit code 0, the notice
    // on the error stream and nothing on standard output.
    void pairWithoutScoresPrintsNothing() {
        const AdminRun result = RunAdminTool({"report", m_database, "--class", "三班", "--subject", "数学"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray());
        QVERIFY2(result.err.contains("还没有成绩"), qPrintable(result.err));
        // A report creates no comment row, unlike a query in the window.
        QCOMPARE(Scalar("Select Count(*) From tblPy Where id = '三班数学'").toInt(), 0);
        // The same must hold for a pair that does have scores, where a summary is really printed.
        QCOMPARE(RunAdminTool({"report", m_database, "--class", "一班", "--subject", "数学"}).exitCode, 0);
        QCOMPARE(Scalar("Select Count(*) From tblPy Where id = '一班数学'").toInt(), 0);
    }

    void mistakesAreRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown class") << QStringList{"--class", "四班", "--subject", "数学"} << 2 << "没有班级“四班”";
        QTest::newRow("unknown subject") << QStringList{"--class", "一班", "--subject", "化学"} << 2
                                         << "没有科目“化学”";
        QTest::newRow("no class") << QStringList{"--subject", "数学"} << 2 << "缺少 --class";
        QTest::newRow("no subject") << QStringList{"--class", "一班"} << 2 << "缺少 --subject";
        QTest::newRow("unknown option") << QStringList{"--class", "一班", "--subject", "数学", "--term", "1"} << 2
                                        << "--term";
        // The extra name lands right after m_database in the argument list, so the command sees
        // two positional arguments.
        QTest::newRow("two databases") << QStringList{"other.mdb", "--class", "一班", "--subject", "数学"} << 2
                                       << "参数太多";
    }
    void mistakesAreRefused() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const AdminRun result = RunAdminTool(QStringList{"report", m_database} + args);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.out, QByteArray());
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

    void missingDatabaseIsNotCreated() {
        const QString missing = m_folder->file("missing.mdb");
        const AdminRun result = RunAdminTool({"report", missing, "--class", "一班", "--subject", "数学"});
        // Exit code 1 sets a database that cannot be opened apart from the argument mistakes,
        // which end with 2.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(missing), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(missing));
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QString m_database;
};

QTEST_MAIN(tst_ReportCommand)
#include "tst_ReportCommand.moc"
