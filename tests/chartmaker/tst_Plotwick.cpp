// Runs the built plotwick in a folder of its own, on a real settings file, as Quorvane does.

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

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
