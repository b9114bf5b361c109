/*
 * Runs the score queries for a class and subject against a real test database and checks the
 * statistics, the summary text and the rows of the grid. Each test gets a new database from init,
 * adds its own rows with AddScore and then queries through CurrentDb(). The statistics are reached
 * by two routes, an aggregate in the database and a pass over rows already read, and both are held
 * to the same expected numbers. Summary texts are compared whole with files kept beside the tests.
 */
#include "ChartRequest.h"
#include "NumberFormat.h"
#include "Recordset.h"
#include "ScoreFixture.h"
#include "ScoreQuery.h"
#include "ScoreSummary.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QTest>
#include <limits>

namespace {

using Row = QVariantList; // coursework, exam, term; Empty() for a score never entered

// A file that cannot be opened gives a text naming it, so the comparison fails and shows which
// file was wanted.
QString golden(const QString& name) {
    QFile file(QStringLiteral(QUORVANE_SOURCE_DIR "/tests/scores/logic/golden/") + name);
    // Opened without QIODevice::Text, so the file's \r\n line ends stay as they are; the summary
    // uses \r\n too.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing golden file ") + name;
    return QString::fromUtf8(file.readAll());
}

// 一班 数学: three rows with fractional scores; 一班 语文: empty scores; rows of other pairs around them.
void addGoldenFixture() {
    // The term scores fit their parts: 70 × 0.3 + 59.5 × 0.7 = 62.65 and 80 × 0.3 + 60 × 0.7 = 66,
    // while the third row uses 0.4, giving 89.2.
    AddScore("一班", "数学", "S101", 70, 59.5, 62.65);
    AddScore("一班", "数学", "S102", 80, 60, 66);
    AddScore("一班", "数学", "S103", 85, 92, 89.2);
    AddScore("一班", "语文", "S101", 70, 59.5, Empty());
    AddScore("一班", "语文", "S102", 80, 60, Empty());
    // A server's score columns hold numbers only: there the import's empty text is a score never entered.
    AddScore("一班", "语文", "S103", Empty(), TestsUseServer() ? Empty() : QVariant(QStringLiteral("")), Empty());
    // One row shares only the subject and the other only the class, so a query that lost either
    // condition would change the summary.
    AddScore("二班", "数学", "S201", 10, 10, 10);
    AddScore("一班", "英语", "S101", 99, 99, 99);
}

// Builds the expected figures of one score column. With nothing scored, average, highest and
// lowest are 0 whatever was passed in, which is how an empty column is expected to be reported.
ScoreColumnStats column(int scored, double average, double highest, double lowest, int passed, int failed) {
    ScoreColumnStats c;
    c.scored = scored;
    c.average = scored ? average : 0;
    c.highest = scored ? highest : 0;
    c.lowest = scored ? lowest : 0;
    c.passed = passed;
    c.failed = failed;
    return c;
}

} // namespace

// Lets QTest keep this struct in a table column and fetch it again. It has to stand outside the
// unnamed namespace and before its first use in addColumn.
Q_DECLARE_METATYPE(ScoreColumnStats)

class tst_ScoreSummary : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each table row, so rows added by one case are never seen by the
    // next.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
    }
    // Runs after a failed test as well, and takes things down in the reverse order of init.
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void statistics_data() {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<ScoreColumnStats>("coursework");
        QTest::addColumn<ScoreColumnStats>("exam");
        QTest::addColumn<ScoreColumnStats>("term");
        const QVariant none = Empty();
        QTest::newRow("no rows") << QList<Row>{} << 0 << column(0, 0, 0, 0, 0, 0) << column(0, 0, 0, 0, 0, 0)
                                 << column(0, 0, 0, 0, 0, 0);
        // The pass mark is 60 and applies to each column by itself: 55 fails, 61 passes and the
        // term score 59.2 fails, all in one row.
        QTest::newRow("one row") << QList<Row>{{55, 61, 59.2}} << 1 << column(1, 55, 55, 55, 0, 1)
                                 << column(1, 61, 61, 61, 1, 0) << column(1, 59.2, 59.2, 59.2, 0, 1);
        // The coursework average is (70 + 80 + 85) / 3 = 78.33…, which does not end. A score of 0
        // counts as scored and failed, unlike an empty one.
        QTest::newRow("thirds") << QList<Row>{{70, 0, 1}, {80, 0, 1}, {85, 0, 1}} << 3
                                << column(3, 235.0 / 3, 85, 70, 3, 0) << column(3, 0, 0, 0, 0, 3)
                                << column(3, 1, 1, 1, 0, 3);
        // The running totals were once rounded to whole numbers: 59.5 and 60 gave 60, not 59.75.
        QTest::newRow("mended average") << QList<Row>{{59.5, 59.5, 60}, {60, 60, 59}} << 2
                                        << column(2, 59.75, 60, 59.5, 1, 1) << column(2, 59.75, 60, 59.5, 1, 1)
                                        << column(2, 59.5, 60, 59, 1, 1);
        // 60 passes and 59.999 fails, so scores must not be rounded before they are held against
        // the pass mark.
        QTest::newRow("pass mark") << QList<Row>{{60, 59.999, 0}, {59, 100, 100}} << 2 << column(2, 59.5, 60, 59, 1, 1)
                                   << column(2, (59.999 + 100) / 2, 100, 59.999, 1, 1) << column(2, 50, 100, 0, 1, 1);
        // Empty scores are left out of their own column only: coursework averages 50 and 70 to 60,
        // exam 90 and 80 to 85, and the term column has nothing. The row count stays 3.
        QTest::newRow("empty scores") << QList<Row>{{none, 90, none}, {50, none, none}, {70, 80, none}} << 3
                                      << column(2, 60, 70, 50, 1, 1) << column(2, 85, 90, 80, 2, 0)
                                      << column(0, 0, 0, 0, 0, 0);
        // Written by another tool; a database file turns NaN into null, a server keeps it.
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Infinite and NaN scores are treated as not entered. Each column has one ordinary value
        // left, which is then its average, highest and lowest, while all three rows still count.
        QTest::newRow("not finite") << QList<Row>{{inf, -inf, nan}, {70, 80, 75}, {-inf, nan, inf}} << 3
                                    << column(1, 70, 70, 70, 1, 0) << column(1, 80, 80, 80, 1, 0)
                                    << column(1, 75, 75, 75, 1, 0);
        // Only a database file can hold text in a score column.
        if (!TestsUseServer())
            QTest::newRow("text left by an import")
                << QList<Row>{{QStringLiteral(""), QStringLiteral("缺考"), 65}} << 1 << column(0, 0, 0, 0, 0, 0)
                << column(0, 0, 0, 0, 0, 0) << column(1, 65, 65, 65, 1, 0);
    }
    // The aggregate statement and the summary of rows already read must agree on every number.
    void statistics() {
        QFETCH(QList<Row>, rows);
        QFETCH(int, rowCount);
        QFETCH(ScoreColumnStats, coursework);
        QFETCH(ScoreColumnStats, exam);
        QFETCH(ScoreColumnStats, term);
        // These two rows belong to another class and to another subject. Their low scores would
        // show at once in the lowest value or the row count if a condition were missing.
        AddScore("二班", "数学", "Z1", 1, 2, 3);
        AddScore("一班", "语文", "Z2", 1, 2, 3);
        for (int i = 0; i < rows.size(); ++i)
            AddScore("一班", "数学", QStringLiteral("S%1").arg(i), rows[i][0], rows[i][1], rows[i][2]);

        const ScoreStats fromSql = ComputeScoreStats(CurrentDb(), "一班", "数学");
        // With no filter given, the grid holds all rows of the class and subject, which the
        // summary needs to match the aggregate.
        const auto grid = QueryScoreRows(CurrentDb(), "一班", "数学");
        const ScoreStats fromRows = SummarizeRows(*grid, "一班", "数学");
        for (const ScoreStats& stats : {fromSql, fromRows}) {
            QCOMPARE(stats.className, QStringLiteral("一班"));
            QCOMPARE(stats.subjectName, QStringLiteral("数学"));
            QCOMPARE(stats.rowCount, rowCount);
            QCOMPARE(stats.coursework, coursework);
            QCOMPARE(stats.exam, exam);
            QCOMPARE(stats.term, term);
        }
    }

    void summaryMatchesGoldenText_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("goldenFile");
        QTest::newRow("fractional scores") << "数学"
                                           << "summary_small.txt";
        QTest::newRow("empty scores") << "语文"
                                      << "summary_empty_scores.txt";
    }
    void summaryMatchesGoldenText() {
        QFETCH(QString, subject);
        QFETCH(QString, goldenFile);
        addGoldenFixture();
        const QString expected = golden(goldenFile);
        QCOMPARE(SummaryText(ComputeScoreStats(CurrentDb(), "一班", subject)), expected);
        QCOMPARE(RunScoreQuery(CurrentDb(), "一班", subject).summary, expected);
        // The Passed filter narrows the grid, but the summary must still describe the whole class.
        QCOMPARE(RunScoreQuery(CurrentDb(), "一班", subject, GridFilter::Passed).summary, expected);
    }

    void summaryHasTwentyTwoLinesWithoutEmptyScores() {
        AddScore("一班", "数学", "S1", 70, 80, 77);
        const QString text = RunScoreQuery(CurrentDb(), "一班", "数学").summary;
        QVERIFY(text.endsWith("------------------------\r\n"));
        QCOMPARE(text.count("\r\n"), 22);
        // Both counts being 22 means that every line feed follows a carriage return; a bare \n
        // would raise only this one.
        QCOMPARE(text.count('\n'), 22);
        QVERIFY(!text.contains("未录入"));
        // The line ends on both sides make sure the whole line is matched, not the start of a
        // longer number such as 70.5.
        QVERIFY(text.contains("\r\n最低分: 70\r\n"));
    }

    void noRowsGiveNoSummaryAndNoComment() {
        addGoldenFixture();
        // Counted before and after the loop: a query that finds no rows may neither add a comment
        // to tblPy nor remove one.
        const int comments = Scalar("SELECT COUNT(*) FROM tblPy").toInt();
        // Covers a known class and subject with no scores together, an empty subject, an empty
        // class and a class that does not exist.
        for (const auto& [className, subject] :
             {std::pair{"二班", "语文"}, {"一班", ""}, {"", "数学"}, {"三班", "数学"}}) {
            const ScoreQueryResult result = RunScoreQuery(CurrentDb(), className, subject);
            QCOMPARE(result.summary, QString());
            QVERIFY(!result.comment.has_value());
            QCOMPARE(result.rows->RecordCount(), 0);
            // Even an empty result keeps its columns, so a grid can still show its headings.
            QCOMPARE(result.rows->FieldNames(),
                     QStringList({"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"}));
        }
        QCOMPARE(Scalar("SELECT COUNT(*) FROM tblPy").toInt(), comments);
    }

    void gridFilters_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QStringList>("rows"); // student number and subject of each row
        QTest::newRow("全班成绩") << 0 << QStringList{"S101 数学", "S102 数学", "S103 数学", "S104 数学"};
        QTest::newRow("及格成绩") << 1 << QStringList{"S102 数学", "S103 数学"};
        QTest::newRow("不及格成绩") << 2 << QStringList{"S101 数学"};
        // Option 3 drops the condition on the subject but keeps the class: 语文 of S101 joins in,
        // S201 of 二班 does not.
        QTest::newRow("全部成绩") << 3 << QStringList{"S101 数学", "S101 语文", "S102 数学", "S103 数学", "S104 数学"};
        // A number outside the known options falls back to the whole class.
        QTest::newRow("unknown option") << 9 << QStringList{"S101 数学", "S102 数学", "S103 数学", "S104 数学"};
    }
    void gridFilters() {
        QFETCH(int, option);
        QFETCH(QStringList, rows);
        // 59.99 is just below the pass mark, so this row belongs to the failed ones.
        AddScore("一班", "数学", "S101", 50, 50, 59.99);
        AddScore("一班", "数学", "S102", 60, 60, 60);
        AddScore("一班", "数学", "S103", 90, 90, 90);
        AddScore("一班", "数学", "S104", 90, 90, Empty()); // neither passed nor failed
        AddScore("一班", "语文", "S101", 10, 10, 10);
        AddScore("二班", "数学", "S201", 70, 70, 70);

        const ScoreQueryResult result = RunScoreQuery(CurrentDb(), "一班", "数学", GridFilterFromOption(option));
        QStringList seen;
        for (int row = 0; row < result.rows->RecordCount(); ++row)
            seen << result.rows->ValueAt(row, 0).toString() + ' ' + result.rows->ValueAt(row, 2).toString();
        // The expected lists are in sorted order, so the test does not depend on the order in
        // which the query returns its rows.
        seen.sort();
        QCOMPARE(seen, rows);
        // The summary always covers the class and subject, whatever the grid shows.
        QCOMPARE(result.stats, ComputeScoreStats(CurrentDb(), "一班", "数学"));
        QCOMPARE(result.stats.rowCount, 4);
    }

    void namesAreBoundNotSpliced() {
        // Pasted into the SQL text, the quote would end the string and the rest would be true for
        // all rows. Bound as a parameter it is only an odd class name, and exactly one row
        // matches.
        const QString className = QStringLiteral("一班' OR '1'='1");
        AddScore(className, "数学", "S1", 80, 80, 80);
        AddScore("二班", "数学", "S2", 40, 40, 40);
        QCOMPARE(RunScoreQuery(CurrentDb(), className, "数学").stats.rowCount, 1);
        QCOMPARE(RunScoreQuery(CurrentDb(), "一班", "数学").stats.rowCount, 0);
        const SqlStatement statement = GridStatement(GridFilter::Passed, className, "数学");
        QVERIFY(!statement.text.contains(className));
        // Besides being absent from the text, the name must arrive unchanged as the first
        // parameter.
        QCOMPARE(statement.parameters.first().toString(), className);
    }

    // Names compare without regard to letter case, as the school's older files did.
    void namesMatchWithoutRegardToCase() {
        AddScore("A班", "Math", "S1", 55, 80, 80);
        AddScore("A班", "Math", "S2", 65, 40, 40);
        const ScoreQueryResult result = RunScoreQuery(CurrentDb(), "a班", "MATH");
        QCOMPARE(result.rows->RecordCount(), 2);
        // 65 passes and 55 does not, so both rows were found under the other spelling of the
        // names.
        QCOMPARE(result.stats.coursework.passed, 1);
        QCOMPARE(ComputeScoreStats(CurrentDb(), "a班", "mATH"), SummarizeRows(*result.rows, "a班", "mATH"));
        QCOMPARE(PutCharInfo(CurrentDb(), "a班", "math", "50", "60", 1).msTemp, QStringLiteral("^50|1^60|1"));
    }

    void queryFailureIsThrown() {
        // Without the view both calls must throw; figures of zero would look just like a class
        // with no scores.
        Exec("DROP VIEW qryExam");
        QVERIFY_THROWS_EXCEPTION(DbError, RunScoreQuery(CurrentDb(), "一班", "数学"));
        QVERIFY_THROWS_EXCEPTION(DbError, ComputeScoreStats(CurrentDb(), "一班", "数学"));
    }

private:
    // Held by pointers because the test object lives for the whole run, while folder and prompt
    // are made anew for each case.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_GUILESS_MAIN(tst_ScoreSummary)
#include "tst_ScoreSummary.moc"
