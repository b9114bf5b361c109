// The chart viewer and the print-outs of the query window, on real widgets with the real plotwick.

#include "ChartFixture.h"
#include "ChartHandOff.h"
#include "Recordset.h"
#include "ScorePrinting.h"
#include "ScoreSummary.h"
#include "ScriptedPrompt.h"
#include "clsCurrentDb.h"
#include "frmChart.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

class tst_ScorePrinting : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<QWidget> m_host; // stands in for the query window
    QStringList m_opened;

    QString file(const QString& name) const { return m_folder->file(name); }

    ScoreSheetSource source(const QString& start = QStringLiteral("0"), const QString& end = QStringLiteral("100")) {
        return {QStringLiteral("一班"),
                QStringLiteral("数学"),
                start,
                end,
                1,
                QueryScoreRows(CurrentDb(), QStringLiteral("一班"), QStringLiteral("数学"))};
    }

    QStringList workbooks() const {
        return QDir(m_folder->path()).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
    }

    void verifyIdle() const {
        QCOMPARE(IniValue("isOk"), QStringLiteral("0"));
        QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
    }

    // The host answers clicks once no modal window is in the way.
    void verifyHostUsable() {
        auto* button = m_host->findChild<QPushButton*>(QStringLiteral("isButtonProbe"));
        int clicks = 0;
        const auto connection = connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        QTest::mouseClick(button, Qt::LeftButton);
        disconnect(connection);
        QCOMPARE(clicks, 1);
    }

private slots:
    void init() {
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder = std::make_unique<TestFolder>();
        m_folder->createDatabase();
        AddChartSchool();
        QVERIFY(CopyPlotwick(*m_folder));
        // The workbooks go to the temporary folder; keep them where the test can count them.
        qputenv("TMPDIR", m_folder->path().toUtf8());
        m_opened.clear();
        SetWorkbookOpener([this](const QString& path) {
            m_opened << path;
            return true;
        });
        ChartHandOff::setDefaultTimeout(2s);
        m_host = std::make_unique<QWidget>();
        auto* probe = new QPushButton(QStringLiteral("probe"), m_host.get());
        probe->setObjectName(QStringLiteral("isButtonProbe"));
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }

    void cleanup() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != m_host.get() && window->isVisible())
                window->close();
        }
        m_host.reset();
        SetWorkbookOpener({});
        SetProgramStarter({});
        ChartHandOff::setDefaultTimeout(0ms);
        m_folder.reset();
        m_prompt.reset();
        qunsetenv("TMPDIR");
    }

    void viewerShowsThePicture() {
        QPointer<frmChart> viewer = ShowChart(m_host.get(), source());
        QVERIFY(viewer);
        QCOMPARE(viewer->windowTitle(), QStringLiteral("图像报表"));
        QVERIFY(viewer->isWindow());
        QCOMPARE(viewer->windowModality(), Qt::ApplicationModal);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isWaiting(), 20000);
        QVERIFY2(viewer->outcome().ok(), qPrintable(viewer->outcome().failure));

        const QImage gif(file(QStringLiteral("MyChart.gif")));
        QVERIFY(!gif.isNull());
        auto* surface = viewer->findChild<QLabel*>(QStringLiteral("lblChart"));
        QVERIFY(surface);
        QCOMPARE(surface->pixmap().size(), gif.size());
        QCOMPARE(surface->pos(), QPoint(0, 0));
        QCOMPARE(surface->alignment(), Qt::AlignLeft | Qt::AlignTop);
        // The whole picture fits the viewer.
        QVERIFY(viewer->rect().contains(QRect(QPoint(0, 0), gif.size())));
        QCOMPARE(surface->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                 gif.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(IniValue("msTemp"), QStringLiteral("^0|0^10|0^20|0^30|0^40|0^50|1^60|1^70|1^80|1^90|1^100|0"));
        QCOMPARE(IniValue("msI"), QStringLiteral("1"));

        viewer->close();
        QTRY_VERIFY(viewer.isNull());
        verifyIdle();
        verifyHostUsable();
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void viewerReportsFailure_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plotwick missing") << "missing"
                                          << "找不到图形程序";
        QTest::newRow("plotwick never answers") << "silent"
                                                << "图形程序在 0.5 秒内没有完成";
    }
    void viewerReportsFailure() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        if (setup == "missing")
            QVERIFY(QFile::remove(file(QStringLiteral("plotwick"))));
        else
            SetProgramStarter([](const std::string&) { return true; });
        ChartHandOff::setDefaultTimeout(500ms);
        QPointer<frmChart> viewer = ShowChart(m_host.get(), source());
        QVERIFY(viewer);
        auto* surface = viewer->findChild<QLabel*>(QStringLiteral("lblChart"));
        QTRY_COMPARE(surface->text(), QStringLiteral("生成失败"));
        QVERIFY(surface->pixmap().isNull());
        auto* why = viewer->findChild<QLabel*>(QStringLiteral("lblReason"));
        QVERIFY2(why->text().startsWith(reason), qPrintable(why->text()));
        viewer->close();
        QTRY_VERIFY(viewer.isNull());
        verifyIdle();
        verifyHostUsable();
    }

    // A viewer closed before plotwick answers gives up the request.
    void closingWhileWaiting() {
        SetProgramStarter([](const std::string&) { return true; });
        ChartHandOff::setDefaultTimeout(60s);
        QPointer<frmChart> viewer = ShowChart(m_host.get(), source());
        QVERIFY(viewer->isWaiting());
        viewer->close();
        QTRY_VERIFY(viewer.isNull());
        verifyIdle();
    }

    void requestRefused_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("no band") << "100"
                                 << "0"
                                 << "从 100 至 0 的范围内没有分数段:“从”的数值不能大于“至”的数值。";
        QTest::newRow("not a number") << "abc"
                                      << "100"
                                      << "";
    }
    void requestRefused() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, message);
        WriteIniValue("msTemp", "untouched");
        QVERIFY(ShowChart(m_host.get(), source(start, end)) == nullptr);
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY2(m_prompt->messages[0].text.startsWith(message), qPrintable(m_prompt->messages[0].text));
        QCOMPARE(IniValue("msTemp"), QStringLiteral("untouched"));

        m_prompt->messages.clear();
        QVERIFY(PrintScoreDetails(m_host.get(), source(start, end)).isEmpty());
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages[0].text.startsWith(message));
        QVERIFY(workbooks().isEmpty());
        QVERIFY(m_opened.isEmpty());
        verifyIdle();
    }

    void printDetailsTwiceGivesTwoWorkbooks() {
        const ScoreSheetSource rows = source();
        const QString first = PrintScoreDetails(m_host.get(), rows);
        QVERIFY2(!first.isEmpty(), qPrintable(m_prompt->messageTexts().join('\n')));
        verifyIdle();
        QCOMPARE(workbooks().size(), 1);
        // The export leaves the result set after its last record.
        QVERIFY(rows.rows->IsEof());
        const QString second = PrintScoreDetails(m_host.get(), rows);
        QVERIFY(!second.isEmpty());
        QVERIFY(first != second);
        QCOMPARE(workbooks().size(), 2);
        QCOMPARE(m_opened, QStringList({first, second}));
        QVERIFY(QFile::exists(first) && QFile::exists(second));
        verifyIdle();
        QVERIFY(m_prompt->messages.isEmpty());
        verifyHostUsable();
    }

    void printDetailsWithoutChart() {
        QVERIFY(QFile::remove(file(QStringLiteral("plotwick"))));
        QVERIFY(PrintScoreDetails(m_host.get(), source()).isEmpty());
        QCOMPARE(m_prompt->messages.size(), 1);
        const QString text = m_prompt->messages[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("找不到图形程序")) && text.endsWith(QStringLiteral("成绩单没有导出。")),
                 qPrintable(text));
        QVERIFY(workbooks().isEmpty());
        verifyIdle();
    }

    void printDetailsWithoutRows_data() {
        QTest::addColumn<bool>("queried");
        QTest::addColumn<QString>("message");
        QTest::newRow("no query yet") << false << "请先选择班级和科目查询成绩,然后再打印。";
        QTest::newRow("no rows") << true << "没有可以打印的成绩记录。";
    }
    void printDetailsWithoutRows() {
        QFETCH(bool, queried);
        QFETCH(QString, message);
        ScoreSheetSource empty = source();
        empty.className = QStringLiteral("三班");
        empty.rows = queried ? QueryScoreRows(CurrentDb(), empty.className, empty.subjectName) : nullptr;
        QVERIFY(PrintScoreDetails(m_host.get(), empty).isEmpty());
        QCOMPARE(m_prompt->messageTexts(), QStringList({message}));
        QVERIFY(workbooks().isEmpty());
        verifyIdle();
    }

    // With nothing to open the workbook, the user learns where it is.
    void printDetailsWithoutSpreadsheetProgram() {
        SetWorkbookOpener([](const QString&) { return false; });
        const QString workbook = PrintScoreDetails(m_host.get(), source());
        QVERIFY(QFile::exists(workbook));
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages[0].text.contains(QDir::toNativeSeparators(workbook)));
        verifyIdle();
    }

    void previewShowsTheSheet() {
        int pages = 0;
        bool seen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto* widget = dialog->findChild<QPrintPreviewWidget*>();
            if (!widget || widget->pageCount() == 0)
                return;
            seen = true;
            pages = widget->pageCount();
            // The picture is in memory by now; the hand-off is idle while the preview is open.
            QCOMPARE(IniValue("isOk"), QStringLiteral("0"));
            QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
            dialog->reject();
        });
        poll.start(50);
        QVERIFY(PreviewScoreSheet(m_host.get(), source()));
        poll.stop();
        QVERIFY(seen);
        QCOMPARE(pages, 1);
        verifyIdle();
        QVERIFY(m_prompt->messages.isEmpty());
    }
};

QTEST_MAIN(tst_ScorePrinting)
#include "tst_ScorePrinting.moc"
