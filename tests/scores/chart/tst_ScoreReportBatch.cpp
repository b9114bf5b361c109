// The term-end batch: every class and subject written on several threads, with the band chart
// native in workbooks and painted on pages; no chart maker in the folder.

#include "ChartFixture.h"
#include "ChartRequest.h"
#include "Recordset.h"
#include "ScoreReportBatch.h"
#include "ScoreSummary.h"
#include "ScriptedPrompt.h"
#include "XlsxParts.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <numeric>

namespace {

// Two parallel lists: the category and the value at the same index belong to one band.
struct ChartPoints {
    QStringList categories;
    QList<double> values;
};

// The cached points of the chart's one series, as xl/charts/chart1.xml holds them.
ChartPoints chartPoints(const QString& workbook) {
    ChartPoints points;
    QXmlStreamReader xml(XlsxPart(workbook, QStringLiteral("xl/charts/chart1.xml")));
    // Name of the c:cat or c:val element being read, empty outside both. The c:v elements
    // elsewhere, such as the one in a series title, are skipped because of it.
    QString inside;
    // atEnd() also turns true on a parse error, so a missing or broken chart part ends the loop
    // with too few points, and the comparisons in the tests then fail.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && (xml.qualifiedName() == u"c:cat" || xml.qualifiedName() == u"c:val"))
            inside = xml.qualifiedName().toString();
        else if (xml.isEndElement() && xml.qualifiedName() == inside)
            inside.clear();
        else if (xml.isStartElement() && xml.qualifiedName() == u"c:v" && !inside.isEmpty()) {
            // Reads up to the closing tag of c:v, so the end-element branch above never sees that
            // tag.
            const QString text = xml.readElementText();
            if (inside == QLatin1String("c:cat"))
                points.categories << text;
            else
                points.values << text.toDouble();
        }
    }
    return points;
}

// Without "-layout" the text comes in pdftotext's own order, so callers look for single pieces and
// not for lines or columns. An empty string means that the program did not start or did not finish
// in a minute.
QString pdfText(const QString& file) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000))
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// A cell as the workbook holds it and the value the single sheet's query gives, as numbers when
// the value is one.
bool sameCell(const SheetCell& cell, const QVariant& value) {
    // Null comes first: a null number would otherwise be compared as 0, and an empty cell has to
    // stay distinct from a score of 0.
    if (value.isNull())
        return !cell.hasValue;
    // Numbers are compared by value with a small tolerance, since the cell's text may write the
    // same number differently, for example 70 and 70.0.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
        value.typeId() == QMetaType::LongLong)
        return qAbs(cell.text.toDouble() - value.toDouble()) < 1e-9;
    return cell.text == value.toString();
}

// Whole files only: the workbooks open as zips with their chart, the PDFs end as a PDF ends.
bool isWhole(const QString& file) {
    if (file.endsWith(QLatin1String(".xlsx")))
        return !XlsxPart(file, QStringLiteral("xl/charts/chart1.xml")).isEmpty();
    QFile pdf(file);
    // A line break may follow the %%EOF marker, hence the trimming. A PDF cut off while being
    // written would lack the marker at its end.
    return pdf.open(QIODevice::ReadOnly) && pdf.readAll().trimmed().endsWith("%%EOF");
}

} // namespace

// Each test runs WriteAllScoreReports on a fresh database and compares the files in the target
// folder with the returned list of items. The expected numbers come from the single sheet's own
// queries, QueryScoreRows and CountBands, so batch and single report cannot drift apart unnoticed.
class tst_ScoreReportBatch : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    // Outlives m_folder in each test: made first in init(), reset last in cleanup().
    std::unique_ptr<ScriptedPrompt> m_prompt;

    QString file(const QString& name) const { return m_folder->file(name); }

private slots:
    // After this the database holds four pairs of class and subject: 一班-数学, 一班-语文, 二班-数学 and
    // 三班-物理. The totals in the tests below build on that four, so a pair added here changes them
    // all.
    void init() {
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder = std::make_unique<TestFolder>();
        m_folder->createDatabase();
        AddChartSchool();
        // Band edges: 0 and 10 start their bands, 99.5 is in the top one, and what lies outside
        // 0 … 100 or is no number counts in none.
        const QVariantList coursework = {0, 10, 99.5, 105, -5, Empty()};
        // Gives the numbers S300 to S305. The other two scores are 70 throughout, so a chart drawn
        // from the wrong column would pile up in the band 70--80 and be noticed.
        for (int i = 0; i < coursework.size(); ++i)
            AddScore(QStringLiteral("三班"), QStringLiteral("物理"), QStringLiteral("S30%1").arg(i), coursework[i], 70,
                     70);
    }
    void cleanup() {
        m_folder.reset();
        m_prompt.reset();
    }

    // Both rows expect the same files and the same progress, so the number of threads must not
    // show in the result.
    void workbooksHoldTheSingleSheetsNumbersAndBands_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("three threads") << 3;
    }
    void workbooksHoldTheSingleSheetsNumbersAndBands() {
        QFETCH(int, threads);
        const QString folder = file(QStringLiteral("期末"));
        QList<int> done;
        ScoreReportBatchOptions options;
        options.threads = threads;
        // The list has no lock, so this relies on the callback never running on two threads at
        // once. The counts must also arrive as 1, 2, 3, 4, whichever sheet is finished first.
        options.progress = [&](int count, int total) {
            QCOMPARE(total, 4);
            done << count;
        };
        const ScoreReportBatch batch = WriteAllScoreReports(CurrentDb(), folder, ScoreReportFormat::Workbook, options);
        QCOMPARE(done, QList<int>({1, 2, 3, 4}));
        QCOMPARE(batch.total, 4);
        QVERIFY(!batch.stopped);
        QCOMPARE(batch.items.size(), 4);
        const BandRange range{0, 10};
        for (const ScoreReportBatchItem& item : batch.items) {
            QVERIFY2(item.problem.isEmpty(), qPrintable(item.problem));
            QCOMPARE(QFileInfo(item.file).fileName(),
                     item.pair.className + QLatin1Char('-') + item.pair.subjectName + QStringLiteral(".xlsx"));
            // The rows of the single sheet, by 学号.
            const auto rows = QueryScoreRows(CurrentDb(), item.pair.className, item.pair.subjectName);
            // Sorts row indexes and leaves the recordset as it is: order[n] is the recordset row
            // expected as the n-th record of the sheet. Field 0 is compared as text, so "S10"
            // would come before "S2".
            QList<int> order(rows->RecordCount());
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(),
                      [&](int a, int b) { return rows->ValueAt(a, 0).toString() < rows->ValueAt(b, 0).toString(); });
            const QMap<QString, SheetCell> cells = XlsxCells(item.file);
            // Fields count from 0 and sheet columns from 1, hence the + 1. Records start in row 2,
            // below the headings, hence the row + 2 further down.
            for (int field = 0; field < rows->FieldCount(); ++field)
                QCOMPARE(cells.value(CellRef(1, field + 1)).text, rows->FieldName(field));
            for (int row = 0; row < rows->RecordCount(); ++row)
                for (int field = 0; field < rows->FieldCount(); ++field)
                    QVERIFY2(sameCell(cells.value(CellRef(row + 2, field + 1)), rows->ValueAt(order[row], field)),
                             qPrintable(QStringLiteral("%1 %2").arg(item.file, CellRef(row + 2, field + 1))));
            // One point per plotted band, with the single sheet's chart request counts.
            const ChartPoints points = chartPoints(item.file);
            QCOMPARE(points.categories.size(), 10);
            QCOMPARE(points.categories.first(), QStringLiteral("0--10"));
            QCOMPARE(points.categories.last(), QStringLiteral("90--100"));
            const QMap<int, int> counts = CountBands(CurrentDb(), item.pair.className, item.pair.subjectName, range);
            // value() gives 0 for a band that the map does not hold, so the list has ten entries
            // even where bands are empty, just as the chart must plot them.
            QList<double> expected;
            for (int band = 0; band < 10; ++band)
                expected << counts.value(band);
            QCOMPARE(points.values, expected);
            // The block the chart refers to stands below the rows.
            const int blockTop = rows->RecordCount() + 3;
            // One row stays blank between the records and the block. For 三班-物理 the six records
            // fill rows 2 to 7, row 8 is blank, the heading stands in row 9 and the ten bands in
            // rows 10 to 19.
            QCOMPARE(cells.value(CellRef(blockTop, 1)).text, QStringLiteral("分数段"));
            QCOMPARE(cells.value(CellRef(blockTop + 10, 1)).text, QStringLiteral("90--100"));
            QCOMPARE(cells.value(CellRef(blockTop + 10, 2)).text.toDouble(), expected.last());
        }
        const auto pointsOf = [&](const QString& name) { return chartPoints(folder + QLatin1Char('/') + name).values; };
        // Fixed numbers as a second guard: the loop above would not notice an error that
        // CountBands and the chart have in common.
        QCOMPARE(pointsOf(QStringLiteral("一班-数学.xlsx")), QList<double>({0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
        // Of the six coursework scores 0 falls in the first band, 10 in the second and 99.5 in the
        // last; 105, -5 and the empty one are not counted, so three of six show up.
        QCOMPARE(pointsOf(QStringLiteral("三班-物理.xlsx")), QList<double>({1, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
        // Hidden files are counted too, so a temporary file left behind would fail here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }

    void pagesHoldRowsAndThePaintedChart() {
        const QString folder = file(QStringLiteral("期末-pdf"));
        ScoreReportBatchOptions options;
        options.threads = 2;
        const ScoreReportBatch batch = WriteAllScoreReports(CurrentDb(), folder, ScoreReportFormat::Pages, options);
        QCOMPARE(batch.items.size(), 4);
        for (const ScoreReportBatchItem& item : batch.items)
            QVERIFY2(item.problem.isEmpty(), qPrintable(item.problem));
        const QString text = pdfText(folder + QStringLiteral("/一班-数学.pdf"));
        // The last four strings belong to the chart. They are found only if its title and labels
        // are drawn as text, not as part of a picture.
        for (const QString& part : kClassOneNumbers + QStringList{"平时成绩分数段", "0--10", "90--100", "人数"})
            QVERIFY2(text.contains(part), qPrintable(part + QLatin1Char('\n') + text.left(600)));
        // No trace of the plotwick hand-off: the batch paints the chart itself.
        QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
    }

    // Two class names that clean to the same file name must not overwrite each other; names
    // beyond the file system's limit are shortened and kept apart; a file that cannot be written
    // is reported and the others are written all the same.
    void namesAndFailuresStopNoOtherFile() {
        // The slash is cleaned to an underscore, so this class and the next both ask for
        // "三_班-数学.xlsx" and one of them has to take a number.
        AddScore(QStringLiteral("三/班"), QStringLiteral("数学"), QStringLiteral("S501"), 70, 70, 70);
        AddScore(QStringLiteral("三_班"), QStringLiteral("数学"), QStringLiteral("S502"), 71, 71, 71);
        const QString longName = QString(100, QChar(0x73ED)); // 300 bytes of "班"
        // The two long names differ only in their last character, which lies beyond the cut, so
        // shortening makes them equal and they need a number as well.
        AddScore(longName + QStringLiteral("甲"), QStringLiteral("数学"), QStringLiteral("S401"), 70, 70, 70);
        AddScore(longName + QStringLiteral("乙"), QStringLiteral("数学"), QStringLiteral("S402"), 71, 71, 71);
        const QString folder = file(QStringLiteral("期末"));
        // A directory under the report's own name makes that one file impossible to write,
        // whatever rights the test runs with.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/一班-语文.xlsx")));
        ScoreReportBatchOptions options;
        options.threads = 4;
        const ScoreReportBatch batch = WriteAllScoreReports(CurrentDb(), folder, ScoreReportFormat::Workbook, options);
        // The four pairs from init() and the four added above; the one that fails is listed too.
        QCOMPARE(batch.items.size(), 8);
        QStringList written;
        QSet<QString> classes;
        for (const auto& item : batch.items) {
            // A failed item has no file, and its message names the file that could not be written.
            if (item.pair.className == QStringLiteral("一班") && item.pair.subjectName == QStringLiteral("语文")) {
                QVERIFY(item.file.isEmpty());
                QVERIFY2(item.problem.contains(QStringLiteral("一班-语文.xlsx")), qPrintable(item.problem));
                continue;
            }
            QVERIFY2(item.problem.isEmpty(), qPrintable(item.problem));
            const QString name = QFileInfo(item.file).fileName();
            // The limit counts encoded bytes, not characters: 83 characters of three bytes and
            // ".xlsx" make 254, while 82 and " (2).xlsx" make exactly 255.
            QVERIFY2(QFile::encodeName(name).size() <= 255, qPrintable(name));
            // D is the class column and row 2 the first record, so this shows that each file holds
            // its own class and was not overwritten by the one with the similar name.
            QCOMPARE(XlsxCells(item.file).value(QStringLiteral("D2")).text, item.pair.className);
            classes << item.pair.className;
            written << name;
        }
        QCOMPARE(classes.size(), 7);
        // 255 bytes hold 83 characters of three bytes and ".xlsx", or 82 and " (2).xlsx".
        QStringList expected = {"一班-数学.xlsx",
                                "三_班-数学.xlsx",
                                "三_班-数学 (2).xlsx",
                                "三班-物理.xlsx",
                                "二班-数学.xlsx",
                                QString(83, QChar(0x73ED)) + ".xlsx",
                                QString(82, QChar(0x73ED)) + " (2).xlsx"};
        // Sorting both lists keeps the test free of the order of the items. Which of two clashing
        // pairs gets the " (2)" is left open as well.
        std::sort(expected.begin(), expected.end());
        std::sort(written.begin(), written.end());
        QCOMPARE(written, expected);
        // The blocking directory is not counted, as QDir::Files leaves directories out.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 7);
    }

    // Asked to stop after the first sheet, the batch finishes what is in flight, begins nothing
    // else, and leaves only whole files under their own names.
    void stoppedBatchLeavesOnlyWholeFiles_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("workbooks") << int(ScoreReportFormat::Workbook);
        QTest::newRow("pages") << int(ScoreReportFormat::Pages);
    }
    void stoppedBatchLeavesOnlyWholeFiles() {
        QFETCH(int, format);
        // Adds the classes 班00 to 班39 with one pupil each, 44 pairs with those from init(). That
        // is far more than two threads have in hand when the stop comes, so a batch that ignored
        // it would be noticed.
        for (int i = 0; i < 40; ++i)
            AddScore(QStringLiteral("班%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("数学"),
                     QStringLiteral("T%1").arg(i), 60 + i, 70, 70);
        const QString folder = file(QStringLiteral("停下"));
        // Shared with the batch through a pointer, so it has to live until WriteAllScoreReports
        // returns; atomic, because it may be set on one thread and read on another.
        std::atomic<bool> stop{false};
        ScoreReportBatchOptions options;
        options.threads = 2;
        options.stop = &stop;
        options.progress = [&](int, int) { stop.store(true); };
        const ScoreReportBatch batch = WriteAllScoreReports(CurrentDb(), folder, ScoreReportFormat(format), options);
        QVERIFY(batch.stopped);
        // The total counts the pairs that were planned, while items holds only those that were
        // begun before the stop.
        QCOMPARE(batch.total, 44);
        // The first sheet and at most the others in flight on the two threads.
        QVERIFY2(!batch.items.isEmpty() && batch.items.size() <= 2, qPrintable(QString::number(batch.items.size())));
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // As many files as items, hidden ones included, so a sheet given up halfway leaves nothing
        // behind.
        QCOMPARE(left.size(), batch.items.size());
        for (const ScoreReportBatchItem& item : batch.items) {
            QVERIFY2(item.problem.isEmpty(), qPrintable(item.problem));
            QVERIFY(left.contains(QFileInfo(item.file).fileName()));
            QVERIFY2(isWhole(item.file), qPrintable(item.file));
        }
    }

    void schoolWithoutScoresWritesNothing() {
        // Classes and subjects stay in the database; without exam rows there is no pair to report.
        // The options are left out here, so the batch must also manage without a progress callback
        // or a stop flag.
        Exec(QStringLiteral("DELETE FROM tblExam"));
        const QString folder = file(QStringLiteral("空"));
        const ScoreReportBatch batch = WriteAllScoreReports(CurrentDb(), folder, ScoreReportFormat::Workbook);
        QCOMPARE(batch.total, 0);
        QVERIFY(batch.items.isEmpty());
        // The target folder is created even when there is nothing to put in it.
        QVERIFY(QDir(folder).exists());
        // Hidden is named so that leftovers of that kind count as content; NoDotAndDotDot is
        // needed because the entries "." and ".." would otherwise make every folder look filled.
        QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
};

QTEST_MAIN(tst_ScoreReportBatch)
#include "tst_ScoreReportBatch.moc"
