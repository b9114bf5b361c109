/*
 * Runs the built admin program as a child process on a fresh database of three students in two
 * classes, and compares its exit code, standard output and standard error. Data rows leave out the
 * database path, which each test inserts behind the command name. A successful command exits with
 * 0; a refused one exits with 2, explains itself on standard error and leaves standard output
 * empty. The tests of rules and archived terms run several commands on one database, where each
 * step depends on what the earlier ones stored.
 */
#include "../scores/logic/ScoreFixture.h"
#include "AnalysisTables.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// The build has to define QUORVANE_BIN_DIR as a string literal, because it is joined to the
// program name at compile time.
const QString AdminProgram = QStringLiteral(QUORVANE_BIN_DIR "/quorvane-admin");

struct Result {
    // Stays -1 when the program did not start, ran too long or crashed, so it cannot be mistaken
    // for the 0 and 2 the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

Result runAdmin(const QStringList& args) {
    QProcess process;
    process.start(AdminProgram, args);
    Result result;
    // Allows 30 seconds for the start and 120 for the run. After a timeout the output is dropped
    // and the default Result is returned.
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child is still running.
        process.waitForFinished();
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    // QProcess::exitCode() has a meaning only after a normal exit; a crash is turned into -1, but
    // what the program had printed is kept.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

} // namespace

// analyse, ranks, bands and rules run as the program, on a small school.
class tst_AnalysisCommands : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_database = m_folder->createDatabase();
        // The last two numbers are 考试成绩 and 期评成绩, and the commands use 期评成绩 unless told otherwise.
        // In 数学, 一班 has 90 and 40 in the first and 90 and 50 in the second, hence the means 65.00
        // and 70.00 expected below.
        AddScore("一班", "数学", "S101", 80, 90, 90);
        AddScore("一班", "语文", "S101", 80, 70, 70);
        AddScore("一班", "数学", "S102", 60, 40, 50);
        AddScore("一班", "语文", "S102", 60, 70, 70);
        AddScore("二班", "数学", "S201", 70, 100, 100);
        AddScore("二班", "语文", "S201", 70, 100, 60);
    }
    void cleanup() {
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    void writesTheTables_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        // 标准差 divides by n - 1: the marks 90 and 50 lie 20 from their mean, and the root of 800 /
        // 1 is 28.28. 二班 has a single mark, so its field is empty. 超均率 compares a class mean with
        // the mean of all students: 70 / 80 - 1 is -12.50%, and 100 / 80 - 1 is 25.00%.
        QTest::addRow("analyse csv")
            << QStringList{"analyse", "--subject", "数学", "--format", "csv"}
            << "班级,应考人数,实考人数,平均分,最高分,最低分,中位数,标准差,优秀率,及格率,低分率,"
               "得分率,超均率,名次\n"
               "一班,2,2,70.00,90.00,50.00,70.00,28.28,50.00%,50.00%,0.00%,70.00%,-12.50%,2\n"
               "二班,1,1,100.00,100.00,100.00,100.00,,100.00%,100.00%,0.00%,100.00%,25.00%,1\n"
               "合计,3,3,80.00,100.00,50.00,90.00,26.46,66.67%,66.67%,0.00%,80.00%,,\n";
        // With one class chosen, 合计 covers that class only, so 超均率 is 65 / 65 - 1, or 0.00%. The
        // mark 40 lies exactly on the default 低分线 of 40 and is not counted as low.
        QTest::addRow("analyse 考试成绩 of 一班")
            << QStringList{"analyse", "--subject", "数学", "--classes", "一班", "--score", "考试成绩", "--format=csv"}
            << "班级,应考人数,实考人数,平均分,最高分,最低分,中位数,标准差,优秀率,及格率,低分率,得分率,超均率,名次\n"
               "一班,2,2,65.00,90.00,40.00,65.00,35.36,50.00%,50.00%,0.00%,65.00%,0.00%,1\n"
               "合计,2,2,65.00,90.00,40.00,65.00,35.36,50.00%,50.00%,0.00%,65.00%,,\n";
        // S201 of 二班 also has 160 in total and shares year place 1 with S101. Dense ranking puts
        // S102 at 2 in the year, where competition ranking would give 3.
        QTest::addRow("ranks dense") << QStringList{"ranks", "--class", "一班", "--ties", "dense", "--format", "csv"}
                                     << "学号,名字,数学,语文,总分,班名次,年级名次\n"
                                        "S101,学生S101,90.00,70.00,160.00,1,1\n"
                                        "S102,学生S102,50.00,70.00,120.00,2,2\n";
        // Both students have 70.00 in 语文, so they share place 1. 总分 adds up only the subjects
        // asked for.
        QTest::addRow("ranks of one subject")
            << QStringList{"ranks", "--class", "一班", "--subjects", "语文", "--classes", "一班", "--format", "csv"}
            << "学号,名字,语文,总分,班名次,年级名次\n"
               "S101,学生S101,70.00,70.00,1,1\n"
               "S102,学生S102,70.00,70.00,1,1\n";
        // A band includes its lower edge, so the mark 50 of S102 counts in 50-100. The last band
        // includes its upper edge too, or the 100 of S201 would fall outside the table.
        QTest::addRow("bands of 50") << QStringList{"bands", "--subject", "数学", "--width", "50", "--format", "csv"}
                                     << "班级,0-50,50-100,合计\n"
                                        "一班,0,2,2\n"
                                        "一班 占比,0.00%,100.00%,100.00%\n"
                                        "二班,0,1,1\n"
                                        "二班 占比,0.00%,100.00%,100.00%\n"
                                        "合计,0,3,3\n"
                                        "合计 占比,0.00%,100.00%,100.00%\n";
        // Without --format the table is plain text. A Chinese character is counted as two columns:
        // 二班 占比 is nine wide, and two spaces later the next column begins, just as it does after
        // 班级 and seven spaces.
        QTest::addRow("text lines up") << QStringList{"bands", "--subject", "数学", "--width",
                                                      "50",    "--classes", "二班"}
                                       << "班级       0-50   50-100   合计\n"
                                          "二班       0      1        1\n"
                                          "二班 占比  0.00%  100.00%  100.00%\n"
                                          "合计       0      1        1\n"
                                          "合计 占比  0.00%  100.00%  100.00%\n";
    }
    void writesTheTables() {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        // The database path has to follow the command name directly, before the options.
        args.insert(1, m_database);
        const Result result = runAdmin(args);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, out);
    }

    void writesTheOutFile() {
        const QString file = m_folder->file(QStringLiteral("ranks.csv"));
        const Result result = runAdmin({"ranks", m_database, "--class", "二班", "--format", "csv", "--out", file});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // With --out the table goes to the file alone, so nothing may appear on standard output.
        QVERIFY(result.out.isEmpty());
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()),
                 QStringLiteral("学号,名字,数学,语文,总分,班名次,年级名次\nS201,学生S201,100.00,60.00,160.00,1,1\n"));
    }

    void writesWorkbookAndPages() {
        const QString workbook = m_folder->file(QStringLiteral("bands.xlsx"));
        Result result = runAdmin({"bands", m_database, "--subject", "数学", "--format", "xlsx", "--out", workbook});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QProcess unzip;
        // A workbook is a zip archive, so listing its entries is enough to see that a chart was
        // written. unzip here and pdftotext below must be installed; if one cannot be started,
        // waitForFinished returns false and the test fails.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), workbook});
        QVERIFY(unzip.waitForFinished(60000));
        QVERIFY(QString::fromUtf8(unzip.readAllStandardOutput()).contains(QStringLiteral("xl/charts/chart1.xml")));

        const QString pages = m_folder->file(QStringLiteral("ranks.pdf"));
        result = runAdmin({"ranks", m_database, "--class", "一班", "--format=pdf", "--out", pages});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QProcess pdftotext;
        // -layout keeps the cells of a table row on one text line, which the pattern below relies
        // on, and "-" sends the text to standard output.
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pages, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(60000));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("一班 班级成绩单(期评成绩)")), qPrintable(text));
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("S101\\s+学生S101\\s+90.00\\s+70.00\\s+160.00\\s+1\\s+1"))));
    }

    void refusesWhatItCannotDo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // One class of the list exists and one does not: the whole command is refused, and the
        // message names only the unknown one.
        QTest::addRow("unknown class") << QStringList{"analyse", "--subject", "数学", "--classes", "一班,九班"} << 2
                                       << "数据库中没有班级“九班”";
        QTest::addRow("unknown subject") << QStringList{"bands", "--subject", "化学"} << 2 << "数据库中没有科目“化学”";
        QTest::addRow("unknown class to rank")
            << QStringList{"ranks", "--class", "九班"} << 2 << "数据库中没有班级“九班”";
        QTest::addRow("unknown subject to rank")
            << QStringList{"ranks", "--class", "一班", "--subjects", "数学,化学"} << 2 << "数据库中没有科目“化学”";
        QTest::addRow("no subject") << QStringList{"analyse"} << 2 << "缺少 --subject 科目名称";
        // 总分 is a column of the ranks table, but not a score that --score can choose.
        QTest::addRow("wrong score") << QStringList{"analyse", "--subject", "数学", "--score", "总分"} << 2
                                     << "--score 只能是 期评成绩、平时成绩 或 考试成绩";
        // Only the beginning of the message is given, so the list of formats behind it is not
        // pinned down by this test.
        QTest::addRow("wrong format") << QStringList{"bands", "--subject", "数学", "--format", "html"} << 2
                                      << "--format 只能是";
        QTest::addRow("workbook without a file")
            << QStringList{"analyse", "--subject", "数学", "--format", "xlsx"} << 2 << "--format xlsx 需要 --out 文件";
        QTest::addRow("wrong width") << QStringList{"bands", "--subject", "数学", "--width", "0"} << 2
                                     << "--width 应是大于 0 的数";
        QTest::addRow("wrong ties") << QStringList{"ranks", "--class", "一班", "--ties", "olympic"} << 2
                                    << "--ties 只能是 competition 或 dense";
        // No rules are stored in this database, so 满分 is its default of 100 and a 及格线 of 120 lies
        // above it.
        QTest::addRow("line above 满分") << QStringList{"rules", "--subject", "数学", "--pass", "120"} << 2
                                         << "及格线必须在 0 到满分 100 之间";
        QTest::addRow("not a number") << QStringList{"rules", "--subject", "数学", "--full", "many"} << 2
                                      << "--full 应是一个数,而不是“many”";
    }
    void refusesWhatItCannotDo() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        args.insert(1, m_database);
        const Result result = runAdmin(args);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
    }

    // Lines that were not set follow 满分 as 85%, 60% and 40% of it: with 150 they become 127.5, 90
    // and 60. A line that was set keeps its number and loses the mark 默认. Each call changes only
    // the options it names, so 150 survives the last step.
    void rulesAreShownSetAndReset() {
        Result result = runAdmin({"rules", m_database, "--subject", "数学"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out,
                 QStringLiteral("科目 数学\n满分 100(默认)\n优秀线 85(默认)\n及格线 60(默认)\n低分线 40(默认)\n"));
        result = runAdmin({"rules", m_database, "--subject", "数学", "--full", "150", "--low", "50"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, QStringLiteral("科目 数学\n满分 150\n优秀线 127.5(默认)\n及格线 90(默认)\n低分线 50\n"));
        // An empty value removes the stored line, and 低分线 goes back from 50 to 40% of 150, which
        // is 60.
        result = runAdmin({"rules", m_database, "--subject", "数学", "--low="});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out,
                 QStringLiteral("科目 数学\n满分 150\n优秀线 127.5(默认)\n及格线 90(默认)\n低分线 60(默认)\n"));
        // The analysis reads the stored rules: 得分率 of 150.
        result = runAdmin({"analyse", m_database, "--subject", "数学", "--classes", "二班", "--format", "csv"});
        // The mark 100 is now 100 / 150, or 66.67%, of 满分. It passes the 及格线 of 90 but no longer
        // reaches the 优秀线 of 127.5, so 优秀率 falls to 0.00%.
        QVERIFY2(
            result.out.contains(QStringLiteral("二班,1,1,100.00,100.00,100.00,100.00,,0.00%,100.00%,0.00%,66.67%")),
            qPrintable(result.out));
    }

    // Keeps the output of three analyses of the current scores, archives and clears those scores,
    // then expects the same text from the same analyses with --term added. The first runs
    // therefore have to come before the archiving.
    void archivesATermAndAnalysesIt() {
        const QList<QStringList> analyses{{"analyse", m_database, "--subject", "数学", "--format", "csv"},
                                          {"ranks", m_database, "--class", "一班", "--format", "csv"},
                                          {"bands", m_database, "--subject", "语文", "--format", "csv"}};
        QStringList current;
        for (const QStringList& args : analyses)
            current << runAdmin(args).out;

        Result result = runAdmin({"archive", m_database, "--term", "第一学期", "--clear", "--user", TestAdminName});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // The plan is printed before the result. Its 6 scores are the three students of init with
        // two subjects each.
        QCOMPARE(lines[0], QStringLiteral("将归档学期“第一学期”:班级 2 个,科目 2 个,学生 3 人,成绩 6 条,评议 4 条"));
        // 科目设置 is 0 because no rules command has stored anything in this database.
        QCOMPARE(lines[1], QStringLiteral("已归档学期“第一学期”:成绩 6 条,评议 4 条,科目设置 0 条"));
        // Only the beginning is compared, since the backup named behind it differs from run to
        // run.
        QVERIFY2(lines[2].startsWith(QStringLiteral("已清空本学期成绩 6 条(备份:")), qPrintable(lines[2]));
        // With no current scores left, the matching tables below can only come from the archived
        // term.
        QCOMPARE(Scalar(QStringLiteral("SELECT COUNT(*) FROM tblExam")).toInt(), 0);

        for (qsizetype i = 0; i < analyses.size(); ++i) {
            result = runAdmin(analyses[i] + QStringList{"--term", "第一学期"});
            QVERIFY2(result.exitCode == 0, qPrintable(result.err));
            QCOMPARE(result.out, current[i]);
        }
        // Archiving and clearing must also leave a database that the verify command accepts.
        result = runAdmin({"verify", m_database});
        QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
    }

    void refusesUnknownTermsAndTakenNames_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addRow("analyse of an unknown term")
            << QStringList{"analyse", "--subject", "数学", "--term", "第九学期"} << "数据库中没有学期“第九学期”";
        QTest::addRow("ranks of an unknown term")
            << QStringList{"ranks", "--class", "一班", "--term", "第九学期"} << "数据库中没有学期“第九学期”";
        // An empty --term= is an error; it does not fall back to the current scores.
        QTest::addRow("bands of an empty term name")
            << QStringList{"bands", "--subject", "数学", "--term="} << "--term 需要学期名称";
        // The test adds 三班 after archiving, so the class exists among the current scores but not
        // in the term. This shows that class names are looked up in the term that was asked for.
        QTest::addRow("class not in the term")
            << QStringList{"ranks", "--class", "三班", "--term", "第一学期"} << "学期“第一学期”中没有班级“三班”";
        QTest::addRow("archive under a taken name")
            << QStringList{"archive", "--term", "第一学期"} << "已经有名为“第一学期”的学期,请换一个学期名称";
        QTest::addRow("archive without a name") << QStringList{"archive"} << "缺少 --term 学期名称";
        QTest::addRow("archive by an unknown user")
            << QStringList{"archive", "--term", "第二学期", "--user", "nobody"} << "数据库中没有用户“nobody”";
    }
    void refusesUnknownTermsAndTakenNames() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // Every row needs this term: some ask for it, one tries to take its name, and the count at
        // the end expects it to be the only one.
        Result result = runAdmin({"archive", m_database, "--term", "第一学期"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        AddScore("三班", "数学", "S301", 70, 70, 70);
        args.insert(1, m_database);
        result = runAdmin(args);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
        // A refused archive must not leave a term behind, so only the one archived at the start
        // may be there.
        QCOMPARE(Scalar(QStringLiteral("SELECT COUNT(*) FROM tblTerm")).toInt(), 1);
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QString m_database;
};

QTEST_GUILESS_MAIN(tst_AnalysisCommands)
#include "tst_AnalysisCommands.moc"
