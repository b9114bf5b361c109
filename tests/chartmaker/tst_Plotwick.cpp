// Runs the built plotwick in a folder of its own, on a real settings file, as Quorvane does.

#include "IniFile.h"
#include "SlicePalette.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kDefaultRequest = QStringLiteral("^0|0^10|0^20|0^30|0^40|0^50|1^60|1^70|1^80|1^90|1^100|0");
// The chart viewer's inner area: a larger picture would be cut.
const QSize kViewerArea(516, 310);

QString longRequest() {
    QString text;
    for (int lower = 0; lower <= 300; lower += 10)
        text += QStringLiteral("^%1|%2").arg(lower).arg(lower / 10 % 9);
    return text;
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// The series colour of the columns and lines, in all its shaded faces: a clear, fairly deep blue.
bool isSeriesBlue(QRgb pixel) {
    const QColor c = QColor::fromRgb(pixel);
    return c.hsvHue() >= 200 && c.hsvHue() <= 230 && c.hsvSaturation() >= 90 && c.value() >= 60;
}

// Text: dark grey of any shade the antialiasing leaves.
bool isText(QRgb pixel) {
    const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return high - low < 24 && high < 150;
}

// The plot, without the key on the right.
int plotWidth(const QImage& image) {
    return image.width() * 3 / 4;
}

struct Column {
    int left;
    int right;
    int height; // the tallest stretch of series colour in it
    int centre() const { return (left + right) / 2; }
};

// Runs of x over which some stretch of series colour is taller than the value labels' keys.
QList<Column> columnsOf(const QImage& image) {
    constexpr int minHeight = 25;
    QList<Column> columns;
    for (int x = 0; x < plotWidth(image); ++x) {
        int tallest = 0;
        for (int y = 0, run = 0; y < image.height(); ++y) {
            run = isSeriesBlue(image.pixel(x, y)) ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
        if (tallest < minHeight)
            continue;
        if (!columns.isEmpty() && columns.last().right == x - 1) {
            columns.last().right = x;
            columns.last().height = std::max(columns.last().height, tallest);
        } else {
            columns.append({x, x, tallest});
        }
    }
    return columns;
}

// Pixels of about `colour` in the columns from `left` to `right` (the plot by default).
int pixelsNear(const QImage& image, const SliceRgb& colour, int left = 0, int right = -1) {
    if (right < 0)
        right = plotWidth(image) - 1;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x <= right; ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - colour.red) <= 12 && std::abs(qGreen(p) - colour.green) <= 12 &&
                std::abs(qBlue(p) - colour.blue) <= 12)
                ++count;
        }
    return count;
}

} // namespace

class tst_Plotwick : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    QString file(const QString& name) const { return m_folder.filePath(name); }

    // Writes the request into the folder's UserDefault.ini the way Quorvane does, then runs plotwick.
    void runPlotwick(const QString& chartData, const QString& kind, bool writeData = true) {
        SetAppFolderOverride(m_folder.path().toStdString());
        WriteIniValue("isOk", "0");
        if (writeData) {
            WriteIniValue("msTemp", chartData.toStdString());
            WriteIniValue("msI", kind.toStdString());
        }
        QProcess plotwick;
        plotwick.setProgram(file(QStringLiteral("plotwick")));
        plotwick.setWorkingDirectory(QDir::tempPath());
        // Plotwick must not rely on the caller's platform choice.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        plotwick.setProcessEnvironment(env);
        plotwick.start();
        QVERIFY2(plotwick.waitForFinished(60000), "plotwick did not end");
        QCOMPARE(plotwick.exitStatus(), QProcess::NormalExit);
        QCOMPARE(plotwick.exitCode(), 0);
        QCOMPARE(QString::fromStdString(ReadIniValue("isOk")), QStringLiteral("1"));
    }

    QImage picture(const QString& chartData, const QString& kind) {
        runPlotwick(chartData, kind);
        QImage decoded;
        if (!decoded.load(file(QStringLiteral("MyChart.gif")), "GIF"))
            qWarning("MyChart.gif cannot be decoded");
        return decoded.convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        const QString built = QStringLiteral(QUORVANE_BIN_DIR "/plotwick");
        QVERIFY2(QFile::exists(built), qPrintable(built));
        QVERIFY(QFile::copy(built, file(QStringLiteral("plotwick"))));
    }

    void init() {
        QFile::remove(file(QStringLiteral("MyChart.gif")));
        QFile::remove(file(QStringLiteral("UserDefault.ini")));
    }

    void cleanupTestCase() { SetAppFolderOverride(std::string()); }

    void eachKindMakesItsPicture_data() {
        QTest::addColumn<QString>("chartData");
        QTest::addColumn<QString>("kind");
        QTest::newRow("columns") << kDefaultRequest << "1";
        QTest::newRow("lines") << kDefaultRequest << "2";
        QTest::newRow("pie") << kDefaultRequest << "3";
        QTest::newRow("library default") << kDefaultRequest << "7";
        QTest::newRow("longer than 78 characters, range 0 to 300") << longRequest() << "1";
        QTest::newRow("long pie") << longRequest() << "3";
        QTest::newRow("one entry: a chart without bands") << "^60|3"
                                                          << "1";
    }
    void eachKindMakesItsPicture() {
        QFETCH(QString, chartData);
        QFETCH(QString, kind);
        runPlotwick(chartData, kind);
        QImage picture;
        QVERIFY(picture.load(file(QStringLiteral("MyChart.gif")), "GIF"));
        QVERIFY(picture.width() <= kViewerArea.width());
        QVERIFY(picture.height() <= kViewerArea.height());
        QVERIFY(picture.width() >= 400);
        QVERIFY(picture.height() >= 250);
        QVERIFY2(distinctColours(picture) > 2, "the picture is blank");
        QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif.part"))));
    }

    // The kinds differ on the picture, so msI really chooses the chart.
    void kindsDrawDifferentCharts() {
        QList<QImage> pictures;
        for (const QString& kind : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
            runPlotwick(kDefaultRequest, kind);
            QImage picture;
            QVERIFY(picture.load(file(QStringLiteral("MyChart.gif")), "GIF"));
            pictures << picture.convertToFormat(QImage::Format_RGB32);
        }
        QVERIFY(pictures[0] != pictures[1]);
        QVERIFY(pictures[1] != pictures[2]);
        QVERIFY(pictures[0] != pictures[2]);
    }

    void noPictureButTheFlag_data() {
        QTest::addColumn<QString>("chartData");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("writeData");
        QTest::newRow("no bar in the text") << "^0^10^20"
                                            << "1" << true;
        QTest::newRow("empty text") << ""
                                    << "1" << true;
        QTest::newRow("no request in the file") << ""
                                                << "" << false;
        QTest::newRow("last entry cut before its bar") << "^0|0^10|2^20"
                                                       << "1" << true;
        QTest::newRow("next bound is no number") << "^0|0^x|2^20|1"
                                                 << "1" << true;
        QTest::newRow("kind is no number") << kDefaultRequest << "饼" << true;
        QTest::newRow("kind is empty") << kDefaultRequest << "" << true;
    }
    void noPictureButTheFlag() {
        QFETCH(QString, chartData);
        QFETCH(QString, kind);
        QFETCH(bool, writeData);
        runPlotwick(chartData, kind, writeData);
        QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
    }

    // What the columns show: counts 0, 1, 2 give no column for the empty band and a column for 2
    // about twice as tall as the one for 1. The same bands with a count in the first show where
    // its column would stand.
    void columnsShowTheCounts() {
        const QImage counts = picture(QStringLiteral("^0|0^10|1^20|2^30|0"), QStringLiteral("1"));
        const QImage filled = picture(QStringLiteral("^0|3^10|1^20|2^30|0"), QStringLiteral("1"));
        const QList<Column> shown = columnsOf(counts);
        const QList<Column> all = columnsOf(filled);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(all.size(), 3);
        QVERIFY(std::abs(shown[0].centre() - all[1].centre()) <= 3);
        QVERIFY(std::abs(shown[1].centre() - all[2].centre()) <= 3);
        QVERIFY2(shown[1].height > shown[0].height * 3 / 2 && shown[1].height < shown[0].height * 5 / 2,
                 qPrintable(QStringLiteral("%1 and %2").arg(shown[0].height).arg(shown[1].height)));
    }

    // The pie of counts 0, 1, 2: the slice of 2 is about twice that of 1; the empty band has none,
    // only its key.
    void pieShowsTheCounts() {
        const QImage pie = picture(QStringLiteral("^0|0^10|1^20|2^30|0"), QStringLiteral("3"));
        const int empty = pixelsNear(pie, kSliceColours[0]);
        const int one = pixelsNear(pie, kSliceColours[1]);
        const int two = pixelsNear(pie, kSliceColours[2]);
        const QString counts = QStringLiteral("%1, %2, %3").arg(empty).arg(one).arg(two);
        QVERIFY2(one > 2000, qPrintable(counts));
        QVERIFY2(two > one * 3 / 2 && two < one * 5 / 2, qPrintable(counts));
        QVERIFY2(empty < one / 20, qPrintable(counts));
    }

    // Each band keeps its key, the empty one too; each column stands on its band's name.
    void keysAndBandNamesAreShown() {
        const QImage pie = picture(QStringLiteral("^0|0^10|1^20|2^30|0"), QStringLiteral("3"));
        for (int slice = 0; slice < 3; ++slice) {
            const int inKey =
                pixelsNear(pie, kSliceColours[static_cast<std::size_t>(slice)], plotWidth(pie), pie.width() - 1);
            QVERIFY2(inKey >= 40, qPrintable(QStringLiteral("slice %1: %2 pixels").arg(slice).arg(inKey)));
        }

        const QImage columns = picture(QStringLiteral("^0|3^10|1^20|2^30|0"), QStringLiteral("1"));
        const QList<Column> shown = columnsOf(columns);
        QCOMPARE(shown.size(), 3);
        for (const Column& column : shown) {
            int bottom = 0;
            for (int y = 0; y < columns.height(); ++y)
                if (isSeriesBlue(columns.pixel(column.centre(), y)))
                    bottom = y;
            int text = 0;
            for (int y = bottom + 1; y < columns.height(); ++y)
                for (int x = column.left; x <= column.right; ++x)
                    text += isText(columns.pixel(x, y)) ? 1 : 0;
            QVERIFY2(text >= 10, qPrintable(QStringLiteral("under x %1: %2 pixels").arg(column.centre()).arg(text)));
        }
    }

    // The value labels of a flat 3-D line of ten bands stand clear above its ribbon, not on it.
    void lineLabelsStandClearOfTheRibbon() {
        const QImage lines =
            picture(QStringLiteral("^0|0^10|0^20|0^30|0^40|0^50|0^60|0^70|0^80|0^90|0^100|0"), QStringLiteral("2"));
        int ribbonTop = -1;
        int left = plotWidth(lines);
        int right = 0;
        for (int y = 0; y < lines.height() && ribbonTop < 0; ++y) {
            int blue = 0;
            for (int x = 0; x < plotWidth(lines); ++x)
                blue += isSeriesBlue(lines.pixel(x, y)) ? 1 : 0;
            if (blue > plotWidth(lines) / 3)
                ribbonTop = y;
        }
        QVERIFY(ribbonTop > 0);
        for (int x = 0; x < plotWidth(lines); ++x) {
            if (isSeriesBlue(lines.pixel(x, ribbonTop + 2))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // The lowest text over the ribbon, searched down to well inside it.
        int labelBottom = -1;
        for (int y = 0; y <= ribbonTop + 4; ++y)
            for (int x = left; x <= right; ++x)
                if (isText(lines.pixel(x, y)))
                    labelBottom = y;
        QVERIFY(labelBottom > 0);
        QVERIFY2(labelBottom <= ribbonTop - 4,
                 qPrintable(QStringLiteral("label to row %1, ribbon from row %2").arg(labelBottom).arg(ribbonTop)));
    }

    // A picture left by an earlier run must not be taken for the answer to a failed request.
    void failedRequestLeavesNoOldPicture() {
        runPlotwick(kDefaultRequest, QStringLiteral("1"));
        QVERIFY(QFile::exists(file(QStringLiteral("MyChart.gif"))));
        runPlotwick(kDefaultRequest, QStringLiteral("x"));
        QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
    }

    // The request stays in the file as Quorvane wrote it; plotwick only adds its flag.
    void requestKeysAreLeftAlone() {
        const QString text = longRequest();
        runPlotwick(text, QStringLiteral("2"));
        QCOMPARE(QString::fromStdString(ReadIniValue("msTemp")), text);
        QCOMPARE(QString::fromStdString(ReadIniValue("msI")), QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(tst_Plotwick)
#include "tst_Plotwick.moc"
