// The report file of one class and subject, with the real plotwick drawing its chart; the names
// of the batch's files.

#include "ChartFixture.h"
#include "ScoreReport.h"
#include "ScriptedPrompt.h"
#include "XlsxParts.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs the pdftotext program on a file and returns what it prints; "-layout" keeps the table's
// columns side by side and "-" sends the text to standard output. A program that cannot start, or
// needs more than 60 seconds, gives an empty string, so a test must look for some expected text
// before it relies on the absence of another.
QString pdfText(const QString& file) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000))
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// An xlsx package keeps embedded images under xl/media/, so one such part is enough. Neither the
// image's content nor its place on the sheet is looked at.
bool hasPicture(const QString& workbook) {
    for (const QString& part : XlsxPartNames(workbook)) {
        if (part.startsWith(QStringLiteral("xl/media/")))
            return true;
    }
    return false;
}

} // namespace

// Each test writes a report into a fresh folder with its own database and its own copy of
// plotwick, then reads the file back with independent tools: the zip parts for workbooks,
// pdftotext for pages. WriteScoreReport tells its outcome as text, where an empty string means
// success.
class tst_ScoreReport : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    // Built before m_folder and reset after it, so it exists while the folder is set up and torn
    // down. Implicit destruction would run the other way round, which is why cleanup() resets both
    // by hand.
    std::unique_ptr<ScriptedPrompt> m_prompt;

    QString file(const QString& name) const { return m_folder->file(name); }

    // The hand-off is idle again: whatever the outcome, the next request starts clean. A request
    // refused before plotwick was asked for leaves the flag unwritten.
    void verifyIdle() const {
        // A QVERIFY that fails in here returns from this helper only: the test counts as failed,
        // but its caller runs on.
        QVERIFY(IniValue("isOk") != QStringLiteral("1"));
        QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
    }

private slots:
    // Qt Test runs this before every test function and every data row, so a test may delete or
    // change anything in the folder. The order matters: the database needs the folder, and the
    // school's rows need the database.
    void init() {
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder = std::make_unique<TestFolder>();
        m_folder->createDatabase();
        AddChartSchool();
        QVERIFY(CopyPlotwick(*m_folder));
    }
    void cleanup() {
        m_folder.reset();
        m_prompt.reset();
    }

    void workbookHoldsRowsAndChart() {
        const QString workbook = file(QStringLiteral("out/一班数学.xlsx"));
        // The target's directory is made here, so the test says nothing about whether the writer
        // would create it.
        QDir().mkpath(file(QStringLiteral("out")));
        QVector<int> progress;
        ScoreReportOptions options;
        options.progress = [&](int done, int) { progress << done; };
        const QString problem = WriteScoreReport(CurrentDb(), QStringLiteral("一班"), QStringLiteral("数学"),
                                                 ScoreReportFormat::Workbook, workbook, options);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const auto cells = XlsxCells(workbook);
        // The headings fix the order of the columns too: the first must stand in A1 and the
        // seventh in G1.
        const QStringList names = {"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"};
        for (int column = 0; column < names.size(); ++column)
            QCOMPARE(cells.value(CellRef(1, column + 1)).text, names[column]);
        QStringList numbers;
        // Row 1 holds the headings, so the first record is in row 2. With five numbers the loop
        // would read A2 to A6, and the check after it would want A7 empty, which catches surplus
        // rows.
        for (int row = 2; row <= 1 + kClassOneNumbers.size(); ++row)
            numbers << cells.value(CellRef(row, 1)).text;
        QCOMPARE(numbers, kClassOneNumbers);
        QVERIFY(!cells.value(CellRef(2 + kClassOneNumbers.size(), 1)).hasValue);
        QVERIFY(hasPicture(workbook));
        QVERIFY(!progress.isEmpty());
        // Only the last report is fixed, to the number of rows; how many steps come before it is
        // left open.
        QCOMPARE(progress.last(), kClassOneNumbers.size());
        verifyIdle();
    }

    void pagesHoldClassSubjectAndNumbers() {
        const QString pdf = file(QStringLiteral("一班数学.pdf"));
        const QString problem = WriteScoreReport(CurrentDb(), QStringLiteral("一班"), QStringLiteral("数学"),
                                                 ScoreReportFormat::Pages, pdf);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("一班")) && text.contains(QStringLiteral("数学")), qPrintable(text));
        for (const QString& number : kClassOneNumbers)
            QVERIFY2(text.contains(number), qPrintable(number));
        // S201 is not one of the class's numbers, so finding it would mean that foreign rows got
        // in. The checks above already fail on an empty text, so this one cannot pass just because
        // nothing was extracted.
        QVERIFY(!text.contains(QStringLiteral("S201")));
        verifyIdle();
    }

    // The problem column is the beginning of the expected message, not the whole of it. The empty
    // one in "not a number" fits any message, so that row only asks that there is one.
    void nothingWrittenWithoutChartOrRows_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("plotwick");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no rows") << "三班"
                                 << "0"
                                 << "100" << true << "三班 的 数学 没有成绩记录。";
        QTest::newRow("no band") << "一班"
                                 << "100"
                                 << "0" << true << "从 100 至 0 的范围内没有分数段:“从”的数值不能大于“至”的数值。";
        QTest::newRow("not a number") << "一班"
                                      << "abc"
                                      << "100" << true << "";
        QTest::newRow("plotwick missing") << "一班"
                                          << "0"
                                          << "100" << false << "找不到图形程序";
    }
    void nothingWrittenWithoutChartOrRows() {
        QFETCH(QString, className);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, plotwick);
        QFETCH(QString, problem);
        // Removes this row's copy only; init() puts a new one in place for the next row.
        if (!plotwick)
            QVERIFY(QFile::remove(file(QStringLiteral("plotwick"))));
        ScoreReportOptions options;
        options.startText = start;
        options.endText = end;
        // Both formats run in the same folder, so the second pass also shows that a refused
        // request does not block the next one.
        for (const ScoreReportFormat format : {ScoreReportFormat::Workbook, ScoreReportFormat::Pages}) {
            const QString target = file(QStringLiteral("report"));
            const QString got =
                WriteScoreReport(CurrentDb(), className, QStringLiteral("数学"), format, target, options);
            QVERIFY(!got.isEmpty());
            QVERIFY2(got.startsWith(problem), qPrintable(got));
            QVERIFY(!QFile::exists(target));
            verifyIdle();
        }
    }

    void fileNames_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("subjectName");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "一班"
                               << "数学" << int(ScoreReportFormat::Workbook) << "一班-数学.xlsx";
        QTest::newRow("pages") << "一班"
                               << "数学" << int(ScoreReportFormat::Pages) << "一班-数学.pdf";
        QTest::newRow("forbidden") << "a/b\\c:d"
                                   << "e*f?g\"h<i>j|k" << int(ScoreReportFormat::Pages) << "a_b_c_d-e_f_g_h_i_j_k.pdf";
        QTest::newRow("line break") << "一\n班"
                                    << "数学" << int(ScoreReportFormat::Workbook) << "一_班-数学.xlsx";
    }
    void fileNames() {
        QFETCH(QString, className);
        QFETCH(QString, subjectName);
        QFETCH(int, format);
        QFETCH(QString, name);
        QCOMPARE(ScoreReportFileName({className, subjectName}, ScoreReportFormat(format)), name);
        // Here the name carries the number 2 and may take 20 bytes, counted as encoded for the
        // file system. In UTF-8, "一班-数学.xlsx" already takes 18, so a " (2)" on top makes 22 and
        // the name has to be shortened.
        QVERIFY(
            QFile::encodeName(ScoreReportFileName({className, subjectName}, ScoreReportFormat(format), 2, 20)).size() <=
            20);
    }
};

QTEST_MAIN(tst_ScoreReport)
#include "tst_ScoreReport.moc"
