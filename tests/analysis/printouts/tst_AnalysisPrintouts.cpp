/*
 * Checks analysis reports after they have been written to disk, by reading the workbook and PDF
 * back with outside programs. Scores go into a fresh database, an analysis function turns them
 * into figures, a report function lays those out as title, table, notes and charts, and a writer
 * saves the file. LibreOffice, pdftotext and pdfinfo then return plain text to compare with the
 * report or with fixed wording. QtTest calls init and cleanup around every test and data row, so
 * no scores carry over.
 */
#include "AnalysisPrintouts.h"
#include "LibreOfficeSheet.h"
#include "ScoreFixture.h"
#include "ScriptedPrompt.h"
#include "XlsxParts.h"
#include "clsCurrentDb.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// Pages count from 1, and giving the same number to -f and -l limits the output to that page. The
// -layout switch keeps the cells of a table row on one line, which the patterns for header and
// class rows rely on. A run that does not finish within a minute gives an empty string.
QString pdfText(const QString& file, int page) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                     QString::number(page), file, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000))
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

int pdfPages(const QString& file) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file});
    info.waitForFinished(60000);
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    // pdfinfo prints a line such as "Pages:   3"; the 6 skips the label, and the rest of that line
    // is trimmed to "3". Without the label the count is 0, which fails the caller's minimum of two
    // pages.
    const qsizetype at = text.indexOf(QStringLiteral("Pages:"));
    return at < 0 ? 0 : text.mid(at + 6).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
}

// 一班 with `students` students in 数学 and 语文, 二班 with two.
void addSchool(int students) {
    for (int i = 1; i <= students; ++i) {
        // Padding to three digits gives S001 to S070, so sorting by text and by number agree.
        const QString number = QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0'));
        // The remainder keeps marks within range for a large class: student 70 gets 40 + 10 = 50
        // in 数学 and 50 + 20 = 70 in 语文.
        AddScore("一班", "数学", number, 60, 60, 40 + i % 60);
        AddScore("一班", "语文", number, 60, 60, 50 + i % 50);
    }
    AddScore("二班", "数学", "T01", 90, 90, 90);
    AddScore("二班", "数学", "T02", 70, 70, 72.5);
}

} // namespace

class tst_AnalysisPrintouts : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
    }
    void cleanup() {
        // The database is let go while the folder it was created in still exists.
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    void workbookReadsAsTheTable_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("charts");
        QTest::addRow("学科质量分析") << 0 << 2;
        QTest::addRow("班级成绩单") << 1 << 1;
        QTest::addRow("分数段统计") << 2 << 1;
    }
    void workbookReadsAsTheTable() {
        QFETCH(int, kind);
        QFETCH(int, charts);
        // A missing soffice is a failure and not a skip, so a machine without it cannot pass
        // unnoticed.
        if (QStandardPaths::findExecutable("soffice").isEmpty())
            QFAIL("LibreOffice (soffice) is not installed; scripts/setup installs it");
        addSchool(6);
        clsCurrentDb& db = CurrentDb();
        const AnalysisReport report = kind == 0   ? QualityReport(AnalyseSubject(db, QStringLiteral("数学")))
                                      : kind == 1 ? SheetReport(RankClass(db, QStringLiteral("一班")))
                                                  : BandReport(CountBands(db, QStringLiteral("数学"), 20));
        const QString file = m_folder->file(QStringLiteral("analysis.xlsx"));
        WriteAnalysisWorkbook(report, file);

        QString log;
        const QList<QStringList> cells = LibreOfficeSheetCells(file, &log);
        QVERIFY2(cells.size() >= 3 + report.table.rows.size(), qPrintable(log));
        // The sheet has the title in row 1, the headings in row 3 and the data from row 4. With 3
        // data rows, indexes 3 to 5 hold them, index 6 is passed over and the first note is at
        // index 7.
        QCOMPARE(cells[0].first(), report.table.title);
        QCOMPARE(cells[2].mid(0, report.table.header.size()), report.table.header);
        for (qsizetype row = 0; row < report.table.rows.size(); ++row)
            QCOMPARE(cells[3 + row].mid(0, report.table.rows[row].size()), report.table.rows[row]);
        QCOMPARE(cells[4 + report.table.rows.size()].first(), report.notes.first());

        // Numbers are numbers, and each chart is a workbook chart over the data sheet.
        QCOMPARE(XlsxCells(file).value(QStringLiteral("C4")).type, QString());
        for (int chart = 1; chart <= charts; ++chart) {
            const QString part = XlsxPart(file, QStringLiteral("xl/charts/chart%1.xml").arg(chart));
            QVERIFY2(part.contains(QStringLiteral("'图表数据'!$A$")), qPrintable(part.left(400)));
        }
        // Asking for one part beyond the expected number proves there are no extra charts.
        QVERIFY(XlsxPart(file, QStringLiteral("xl/charts/chart%1.xml").arg(charts + 1)).isEmpty());
    }

    void pagesReadBackWithTheirHeaderRepeated() {
        // Seventy rows are enough to push the table onto a second page.
        addSchool(70);
        const AnalysisReport report = SheetReport(RankClass(CurrentDb(), QStringLiteral("一班")));
        const QString file = m_folder->file(QStringLiteral("sheet.pdf"));
        WriteAnalysisPdf(report, QStringLiteral("第一中学"), QDate(2024, 6, 28), file);
        const int pages = pdfPages(file);
        QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
        for (int page = 1; page <= pages; ++page) {
            const QString text = pdfText(file, page);
            QVERIFY2(text.contains(QStringLiteral("第一中学")), qPrintable(text.left(300)));
            QVERIFY(text.contains(QStringLiteral("一班 班级成绩单(期评成绩)")));
            QVERIFY(text.contains(QStringLiteral("日期:2024-06-28")));
            // The optional spaces allow for gaps that text extraction may put between digits and
            // characters.
            QVERIFY(text.contains(QRegularExpression(QStringLiteral("第\\s*%1\\s*页\\s*/\\s*共\\s*%2\\s*页").arg(page).arg(pages))));
            // The table ends on page 2, where S070 is looked for below, so a later page may hold
            // notes alone and need no column headings.
            if (page <= 2)
                QVERIFY2(text.contains(QRegularExpression(
                             QStringLiteral("学号\\s+名字\\s+数学\\s+语文\\s+总分\\s+班名次\\s+年级名次"))),
                         qPrintable(text.left(600)));
        }
        QVERIFY(pdfText(file, 1).contains(QStringLiteral("S001")));
        QVERIFY(pdfText(file, 2).contains(QStringLiteral("S070")));
        QVERIFY(!pdfText(file, 1).contains(QStringLiteral("S070")));
        const QString last = pdfText(file, pages);
        QVERIFY2(last.contains(QStringLiteral("超均率 = (班级平均分 − 合计平均分) / 合计平均分")), qPrintable(last));
        QVERIFY(last.contains(QStringLiteral("缺少任一科成绩者记“缺考”")));
    }

    void qualityPagesNameTheRules() {
        addSchool(3);
        SubjectRules rules;
        // Just the full mark is set. The other lines follow as shares of it: 85% of 150 is 127.5,
        // 60% is 90 and 40% is 60.
        rules.full = 150;
        SaveSubjectRules(CurrentDb(), SubjectNamed(CurrentDb(), QStringLiteral("数学")).id, rules);
        const QString file = m_folder->file(QStringLiteral("quality.pdf"));
        WriteAnalysisPdf(QualityReport(AnalyseSubject(CurrentDb(), QStringLiteral("数学"))), QString(),
                         QDate(2024, 6, 28), file);
        // Joining two pages keeps the checks independent of where the page break falls.
        const QString text = pdfText(file, 1) + pdfText(file, 2);
        QVERIFY2(text.contains(QStringLiteral("满分 150,优秀线 127.5,及格线 90,低分线 60。")), qPrintable(text));
        // Both students of 二班 count, and their mean is (90 + 72.5) / 2 = 81.25.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("二班\\s+2\\s+2\\s+81.25"))));
    }

    void aFolderThatIsNotThereIsReported() {
        addSchool(1);
        const AnalysisReport report = BandReport(CountBands(CurrentDb(), QStringLiteral("数学"), 10));
        // The folder "none" is never created, so both writers have to report the failure as an
        // ExportError.
        QVERIFY_THROWS_EXCEPTION(ExportError, WriteAnalysisWorkbook(report, m_folder->file("none/a.xlsx")));
        QVERIFY_THROWS_EXCEPTION(ExportError,
                                 WriteAnalysisPdf(report, QString(), QDate(), m_folder->file("none/a.pdf")));
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_MAIN(tst_AnalysisPrintouts)
#include "tst_AnalysisPrintouts.moc"
