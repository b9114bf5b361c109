/*
 * Runs the trend and progress commands on the three-term school and compares what they write with
 * figures worked out by hand from that school's table. init builds the school anew for each data
 * row, and the test methods slip the database path into the argument list before calling
 * RunAdminTool. CSV output is compared whole, workbooks and PDF pages are opened with the external
 * programs unzip and pdftotext, and refused arguments must end with exit code 2 and no output.
 */
#include "AdminProcess.h"
#include "ScriptedPrompt.h"
#include "TermSchoolFixture.h"
#include "clsCurrentDb.h"

#include <QRegularExpression>
#include <QTest>

// trend and progress run as the program, on the school of three terms.
class tst_TrendCommands : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_database = m_folder->createDatabase();
        AddThreeTermSchool();
    }
    void cleanup() {
        // The session lets go of the database before the folder that holds its file is dropped.
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    // The rows leave out the database path, because Qt Test calls this function before init has
    // created the database; writesTheTables inserts it.
    void writesTheTables_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        // S03 changes class between the terms, and each line shows the class of its own term. In
        // the first term 160 ties with S02 behind S01, giving class rank 2; S01 and S04 both have
        // 170, so the school rank is 3.
        QTest::addRow("a student's trend")
            << QStringList{"trend", "--student", "S03", "--format", "csv"}
            << "学期,班级,数学,语文,总分,班名次,年级名次\n" + FirstTerm + ",一班,80.00,80.00,160.00,2,3\n" +
                   SecondTerm + ",二班,90.00,90.00,180.00,1,2\n当前成绩,二班,100.00,95.00,195.00,1,1\n";
        QTest::addRow("dense ties") << QStringList{"trend", "--student", "S01", "--ties", "dense", "--format", "csv"}
                                    << "学期,班级,数学,语文,总分,班名次,年级名次\n" + FirstTerm +
                                           ",一班,90.00,80.00,170.00,1,1\n" + SecondTerm +
                                           ",一班,85.00,80.00,165.00,2,3\n当前成绩,一班,80.00,80.00,160.00,1,3\n";
        // 超均率 compares the class average with that of the whole school. In the first term 二班 has
        // (95 + 60) / 2 = 77.50 and the school 415 / 5 = 83, so 77.50 / 83 - 1 = -6.63%.
        QTest::addRow("a class's trend")
            << QStringList{"trend", "--class", "二班", "--subject", "数学", "--format", "csv"}
            << "学期,实考人数,平均分,优秀率,及格率,低分率,超均率,名次\n" + FirstTerm +
                   ",2,77.50,50.00%,100.00%,0.00%,-6.63%,2\n" + SecondTerm +
                   ",2,80.00,50.00%,100.00%,0.00%,-3.61%,2\n当前成绩,3,75.00,66.67%,66.67%,33.33%,-1.10%,2\n";
        // Ranks are taken among the chosen classes only: S01's 165 is second within 一班 but third
        // in the school. The change is the old rank minus the new one, so 2 to 1 gives +1. S06 has
        // no 语文 in the earlier term, hence 缺考 and an empty change.
        QTest::addRow("progress of 一班")
            << QStringList{"progress", "--from", SecondTerm, "--to", "当前成绩", "--classes", "一班", "--format=csv"}
            << "学号,名字,班级," + SecondTerm +
                   "名次,当前成绩名次,变化\nS01,学生S01,一班,2,1,+1\nS02,学生S02,一班,1,1,0\nS06,学生S06,一班,缺考,3,"
                   "\n";
        // An empty rank differs from 缺考: it means the student was not in the chosen classes in
        // that term. S03 was still in 一班 at first and S05 has no scores in the second term, so
        // neither gets a change.
        QTest::addRow("progress of 二班: one came from 一班, one left")
            << QStringList{"progress", "--from", FirstTerm, "--to", SecondTerm, "--classes", "二班", "--format", "csv"}
            << "学号,名字,班级," + FirstTerm + "名次," + SecondTerm +
                   "名次,变化\nS04,学生S04,二班,1,2,-1\nS03,学生S03,二班,,1,\nS05,学生S05,二班,2,,\n";
    }
    void writesTheTables() {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        // Index 1 is the place straight after the command name, ahead of the options.
        args.insert(1, m_database);
        const AdminRun result = RunAdminTool(args);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(QString::fromUtf8(result.out), out);
    }

    void writesWorkbookAndPages_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("title");
        // Columns are joined by \s+ because the number of blanks between them depends on the page
        // layout.
        QTest::addColumn<QString>("row"); // a table row as the PDF's text shows it
        QTest::addColumn<int>("charts");
        QTest::addColumn<bool>("ranksDown"); // the first chart has rank 1 at the top
        // The current totals are 195, 170, 160, 160, 140 and 90, so S05 with 35 + 55 = 90 is third
        // in 二班 and sixth in the school.
        QTest::addRow("student") << QStringList{"trend", "--student", "S05"} << "S05 学生S05 历次成绩"
                                 << "当前成绩\\s+二班\\s+35.00\\s+55.00\\s+90.00\\s+3\\s+6" << 2 << true;
        QTest::addRow("class") << QStringList{"trend", "--class", "一班", "--subject", "数学"}
                               << "一班 数学 历次对比(期评成绩)"
                               << "当前成绩\\s+3\\s+76.67\\s+0.00%\\s+100.00%\\s+0.00%\\s+1.10%\\s+1" << 2 << false;
        // No classes are chosen, so ranks run over the whole school: S03 goes from 3 to 1, which
        // is +2, and the class cell shows the move.
        QTest::addRow("progress") << QStringList{"progress", "--from", FirstTerm, "--to", "当前成绩"}
                                  << "进退步(" + FirstTerm + " → 当前成绩)"
                                  << "S03\\s+学生S03\\s+一班 → 二班\\s+3\\s+1\\s+\\+2" << 1 << false;
    }
    void writesWorkbookAndPages() {
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        QFETCH(QString, row);
        QFETCH(int, charts);
        QFETCH(bool, ranksDown);
        args.insert(1, m_database);
        const QString workbook = m_folder->file(QStringLiteral("trend.xlsx"));
        // The format is given here as two arguments and below as --format=pdf, so both spellings
        // get exercised.
        AdminRun result = RunAdminTool(args + QStringList{"--format", "xlsx", "--out", workbook});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), workbook});
        // This wait also fails when unzip cannot be started, so the test needs unzip, and further
        // down pdftotext, to be installed.
        QVERIFY(unzip.waitForFinished(60000));
        const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
        // An xlsx file is a zip archive with one XML part per chart, so counting the part names
        // counts the charts. The pattern does not match relationship files, which lie in a
        // subfolder.
        QCOMPARE(listing.count(QRegularExpression(QStringLiteral("xl/charts/chart\\d+\\.xml"))), charts);
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), workbook, QStringLiteral("xl/charts/chart1.xml")});
        QVERIFY(unzip.waitForFinished(60000));
        // maxMin turns the value axis upside down, which puts rank 1 at the top. Charts whose
        // larger values are better must not have it.
        QCOMPARE(unzip.readAllStandardOutput().contains("<c:orientation val=\"maxMin\"/>"), ranksDown);

        const QString pages = m_folder->file(QStringLiteral("trend.pdf"));
        result = RunAdminTool(args + QStringList{"--format=pdf", "--out", pages});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QProcess pdftotext;
        // -layout keeps the cells of a table row on one text line, which the row pattern relies
        // on, and the final dash sends the text to standard output.
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pages, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(60000));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(text.contains(title), qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression(row)), qPrintable(text));
    }

    void refusesWhatItCannotDo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // With the command name alone, inserting the path at index 1 simply appends it.
        QTest::addRow("nothing to follow")
            << QStringList{"trend"} << "需要 --student 学号,或 --class 班级名称 和 --subject 科目名称";
        QTest::addRow("class without subject") << QStringList{"trend", "--class", "一班"}
                                               << "需要 --student 学号,或 --class 班级名称 和 --subject 科目名称";
        QTest::addRow("student and class") << QStringList{"trend", "--student", "S01", "--class", "一班"}
                                           << "--student 不能与 --class、--subject 同时使用";
        QTest::addRow("unknown student") << QStringList{"trend", "--student", "S99"}
                                         << "数据库中没有学号为“S99”的学生成绩";
        QTest::addRow("unknown subject") << QStringList{"trend", "--class", "一班", "--subject", "化学"}
                                         << "数据库中没有科目“化学”";
        QTest::addRow("no terms") << QStringList{"progress", "--from", FirstTerm}
                                  << "需要 --from 学期名称 和 --to 学期名称";
        QTest::addRow("unknown term") << QStringList{"progress", "--from", "2030学年", "--to", "当前成绩"}
                                      << "数据库中没有学期“2030学年”";
        // The class has to be missing from both terms to be refused, as the message says.
        QTest::addRow("unknown class") << QStringList{"progress", "--from",    FirstTerm, "--to",
                                                      "当前成绩", "--classes", "九班"}
                                       << "两个学期中都没有班级“九班”";
        QTest::addRow("wrong ties") << QStringList{"progress", "--from", FirstTerm, "--to", "当前成绩", "--ties", "x"}
                                    << "--ties 只能是 competition 或 dense";
    }
    void refusesWhatItCannotDo() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        args.insert(1, m_database);
        const AdminRun result = RunAdminTool(args);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // A refusal must leave standard output empty, so that a caller redirecting it to a file
        // gets no half-made table.
        QVERIFY(result.out.isEmpty());
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QString m_database;
};

// A QCoreApplication is enough here, since the charts and pages are drawn by the program that is
// run and not by the test.
QTEST_GUILESS_MAIN(tst_TrendCommands)
#include "tst_TrendCommands.moc"
