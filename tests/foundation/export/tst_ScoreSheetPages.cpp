/*
 * Checks the printed score sheet in two ways: LayoutScoreSheet is measured on an in-memory A4
 * device, and WriteScoreSheetPdf writes a real file that is read back with pdfinfo, pdftotext and
 * pdffonts. Before each test init makes a temporary directory with a database holding table s;
 * insertScores fills it with computed rows and open hands them over in seq order. The geometry
 * checks depend on A4Device having the same page setup as the writer, so the two must change
 * together.
 */
#include "ExportToExcel.h"
#include "ScoreSheetPages.h"
#include "clsCurrentDb.h"

#include <QBuffer>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A tool that is missing, takes longer than 60 seconds or exits with a non-zero code gives an
// empty string, so the caller's comparison fails instead of this function reporting the cause.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Pages count from 1; 0 means the whole document. The trailing "-" makes pdftotext write to
// standard output, which is where run reads.
QString pdfText(const QString& file, int page = 0) {
    QStringList arguments = {"-enc", "UTF-8"};
    if (page > 0)
        arguments << "-f" << QString::number(page) << "-l" << QString::number(page);
    return run("pdftotext", arguments << file << "-");
}

// Without a match captured(1) is empty and toInt gives 0, so 0 pages means that pdfinfo failed or
// could not read the file.
int pdfPages(const QString& file) {
    static const QRegularExpression pages(QStringLiteral(R"(Pages:\s+(\d+))"));
    return pages.match(run("pdfinfo", {file})).captured(1).toInt();
}

QImage chartOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

// The device WriteScoreSheetPdf paints on, for looking at the layout alone.
struct A4Device {
    // The buffer is declared before the writer, so it exists when the writer takes its address and
    // outlives it on destruction. At 300 dpi the 180 x 267 mm inside the margins come to roughly
    // 2126 x 3153 dots, the unit of the layout checks below.
    A4Device() : writer(&buffer) {
        buffer.open(QIODevice::WriteOnly);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
    }
    QBuffer buffer;
    QPdfWriter writer;
};

const ScoreSheetHeader Header{QStringLiteral("高一(3)班"), QStringLiteral("数学"), QDate(2024, 6, 28)};

} // namespace

class tst_ScoreSheetPages : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString database = m_dir->filePath("scores.db");
        // The temporary QFile leaves a zero-length file behind, which SQLite accepts as an empty
        // database.
        QFile(database).open(QIODevice::WriteOnly);
        m_db = std::make_unique<clsCurrentDb>(database);
        m_db->ExeSql("CREATE TABLE s (seq INTEGER, 学号 TEXT, 名字 TEXT, 平时成绩 REAL, 考试成绩 REAL, 期评成绩 REAL)");
    }
    void cleanup() {
        // The database object goes before the directory that contains its file, because some
        // systems refuse to delete a file that is still open.
        m_db.reset();
        m_dir.reset();
    }

    void pdfHoldsHeaderEveryStudentAndPageNumbers_data() {
        QTest::addColumn<int>("students");
        QTest::addColumn<bool>("withChart");
        QTest::newRow("one page with chart") << 3 << true;
        QTest::newRow("several pages with chart") << 150 << true;
        QTest::newRow("several pages, no chart") << 100 << false;
        QTest::newRow("no students") << 0 << true;
    }
    void pdfHoldsHeaderEveryStudentAndPageNumbers() {
        QFETCH(int, students);
        QFETCH(bool, withChart);
        insertScores(students);
        auto rows = open();
        const QString file = m_dir->filePath("sheet.pdf");
        WriteScoreSheetPdf(file, *rows, withChart ? chartOf(640, 480) : QImage(), Header);

        const int pages = pdfPages(file);
        QVERIFY(pages >= 1);
        if (students > 60)
            QVERIFY(pages >= 2);
        A4Device device;
        // The same result set has just been written to the PDF, so this also fails if writing used
        // up the rows or left them unreadable for a second pass.
        QCOMPARE(pages, LayoutScoreSheet(device.writer, *rows, withChart ? chartOf(640, 480) : QImage()).pages.size());
        for (int page = 1; page <= pages; ++page) {
            // Word gaps are the reader's guess; the characters are what the PDF holds.
            const QString text = pdfText(file, page).remove(QRegularExpression(QStringLiteral("\\s")));
            QVERIFY2(text.contains(QStringLiteral("第%1页/共%2页").arg(page).arg(pages)), qPrintable(text));
            QVERIFY(text.contains(Header.className));
            QVERIFY(text.contains(Header.subjectName));
            QVERIFY(text.contains("2024-06-28"));
        }
        const QString all = pdfText(file);
        // Exactly one hit per student shows that no row is lost or repeated where the table breaks
        // to a new page.
        for (int student = 1; student <= students; ++student)
            QCOMPARE(all.count(studentNo(student)), 1);
        // The field names head the table on every page that holds rows.
        const int headed = all.count(QStringLiteral("期评成绩"));
        // With a chart one page may carry no table, so one heading fewer is accepted. Without
        // students a single heading row is still required.
        QVERIFY(headed >= (students > 0 ? pages - (withChart ? 1 : 0) : 1));
        QVERIFY(run("pdffonts", {file}).contains("DroidSansFallback"));
    }

    void rowsAreSplitOverPagesAndFit_data() {
        QTest::addColumn<int>("students");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("many") << 333;
    }
    void rowsAreSplitOverPagesAndFit() {
        QFETCH(int, students);
        insertScores(students);
        auto rows = open();
        A4Device device;
        const ScoreSheetLayout layout = LayoutScoreSheet(device.writer, *rows, QImage());
        QVERIFY(!layout.pages.isEmpty());
        qreal sum = 0;
        for (const qreal width : layout.columnWidths)
            sum += width;
        QCOMPARE(layout.columnWidths.size(), 5);
        QVERIFY(qAbs(sum - device.writer.width()) < 1);
        // next is the row the coming page has to start with, so the pages must cover the rows
        // without gap or overlap. With no students there is still a page, with a table of 0 rows.
        int next = 0;
        for (const ScoreSheetPage& page : layout.pages) {
            QVERIFY(page.hasTable);
            QCOMPARE(page.firstRow, next);
            next += page.rowCount;
            // The added 1 is the heading row, which takes the same height as a data row.
            QVERIFY(layout.tableTop + layout.rowHeight * (page.rowCount + 1) <= device.writer.height());
        }
        QCOMPARE(next, students);
    }

    void chartFollowsTheTable() {
        A4Device device;
        insertScores(400);
        // 400 rows are meant to overflow the first page, so its row count is the capacity of a
        // full page. Measuring it keeps the test independent of font and row height.
        const int perPage = LayoutScoreSheet(device.writer, *open(), QImage()).pages.first().rowCount;
        QVERIFY(perPage > 10);

        m_db->ExeSql("DELETE FROM s");
        insertScores(3);
        ScoreSheetLayout layout = LayoutScoreSheet(device.writer, *open(), chartOf(640, 480));
        QCOMPARE(layout.pages.size(), 1);
        QVERIFY(layout.pages[0].hasChart);
        // Three students and the heading row make four row heights, and the chart may not start
        // above their lower edge.
        QVERIFY(layout.pages[0].chartRect.top() >= layout.tableTop + layout.rowHeight * 4);
        QVERIFY(layout.pages[0].chartRect.bottom() <= device.writer.height());

        // A full last page leaves no room: the chart goes on a page of its own.
        m_db->ExeSql("DELETE FROM s");
        insertScores(perPage);
        layout = LayoutScoreSheet(device.writer, *open(), chartOf(640, 480));
        QCOMPARE(layout.pages.size(), 2);
        QVERIFY(!layout.pages[0].hasChart);
        QCOMPARE(layout.pages[0].rowCount, perPage);
        QVERIFY(layout.pages[1].hasChart);
        QVERIFY(!layout.pages[1].hasTable);
        QCOMPARE(layout.pages[1].chartRect.top(), layout.tableTop);
    }

    void hugeChartIsScaledIntoThePage() {
        insertScores(2);
        A4Device device;
        // 8000 / 20000 gives the ratio 0.4 that the scaled rectangle must keep, whichever side
        // limits it.
        const ScoreSheetLayout layout = LayoutScoreSheet(device.writer, *open(), chartOf(8000, 20000));
        const ScoreSheetPage& page = layout.pages.back();
        QVERIFY(page.hasChart);
        const QRectF rect = page.chartRect;
        QVERIFY(rect.left() >= 0 && rect.right() <= device.writer.width() + 0.5);
        QVERIFY(rect.top() >= 0 && rect.bottom() <= device.writer.height() + 0.5);
        QVERIFY(qAbs(rect.width() / rect.height() - 0.4) < 0.01);
    }

    void unwritableFileIsReported() {
        insertScores(1);
        // The directory "missing" is never created, so the file cannot be opened for writing.
        const QString file = m_dir->filePath("missing/sheet.pdf");
        try {
            WriteScoreSheetPdf(file, *open(), QImage(), Header);
            QFAIL("no ExportError");
        } catch (const ExportError& error) {
            // Named as what it is, not as a spreadsheet.
            QVERIFY2(error.userText().startsWith(QStringLiteral("导出 PDF 文件失败:\n无法写入文件")),
                     qPrintable(error.userText()));
        }
        QVERIFY(!QFileInfo::exists(file));
    }

    void cellTexts_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        // A null that still carries the type double must give empty text, not "0".
        QTest::newRow("null") << QVariant(QMetaType::fromType<double>()) << "";
        QTest::newRow("whole") << QVariant(87.0) << "87";
        QTest::newRow("half") << QVariant(87.5) << "87.5";
        QTest::newRow("weighted") << QVariant(59.75) << "59.75";
        // Numbers are rounded to two decimals and lose their trailing zeros: 86.99999999 becomes
        // 87.00 and then "87", while 59.75 keeps both digits.
        QTest::newRow("float noise") << QVariant(86.99999999) << "87";
        QTest::newRow("third") << QVariant(1.0 / 3) << "0.33";
        QTest::newRow("integer") << QVariant(91) << "91";
        QTest::newRow("text") << QVariant("S001") << "S001";
    }
    void cellTexts() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(ScoreSheetCellText(value), text);
    }

private:
    // Padding to four digits keeps one number from being part of another: K1 would also be found
    // in K10, K0001 is not found in K0010. The printf in insertScores must use the same format.
    static QString studentNo(int i) { return QStringLiteral("K%1").arg(i, 4, 10, QChar('0')); }
    std::shared_ptr<Recordset> open() {
        return m_db->OpenRecordset("SELECT 学号, 名字, 平时成绩, 考试成绩, 期评成绩 FROM s ORDER BY seq");
    }
    void insertScores(int count) {
        // The recursive query yields its first row before it tests the limit, so a count of 0
        // would still insert one student.
        if (count == 0)
            return;
        // Every seventh overall score is NULL. Row 7 gets 67, 57 and NULL; row 8 gets 68, 58 and
        // 63.5.
        m_db->ExeSql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                     "INSERT INTO s SELECT i, printf('K%04d', i), '学生' || i, 60 + i % 40, 50 + i % 50, "
                     "CASE WHEN i % 7 = 0 THEN NULL ELSE 55.5 + i % 40 END FROM n",
                     {count});
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<clsCurrentDb> m_db;
};

QTEST_MAIN(tst_ScoreSheetPages)
#include "tst_ScoreSheetPages.moc"
