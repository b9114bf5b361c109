// The chart viewer and the print-outs on the real score query window, with the real plotwick
// beside the test's program folder.

#include "ChartFixture.h"
#include "ChartHandOff.h"
#include "Recordset.h"
#include "ScoreChartHooks.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"
#include "frmChart.h"
#include "frmViewExam.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTimer>

using namespace std::chrono_literals;

// Each test clicks the buttons of a real frmViewExam and reads the result from what the click
// leaves behind: viewer windows, messages in the scripted prompt, workbooks in the temporary
// folder, settings keys and MyChart.gif. init() builds the whole surrounding for every row and
// cleanup() takes it down again. Previews and progress boxes block inside Click(), so tests that
// must look at them do so from a timer started beforehand.
class tst_ScorePrinting : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPrompt> m_prompt;
    // Declared before the window, so it would outlive the window even if both were left to the
    // destructor, since members are destroyed in reverse order.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<frmViewExam> m_window;
    QStringList m_opened;                            // workbooks handed to xdg-open
    QList<std::shared_ptr<ProgramRun>> m_openerRuns; // its runs, ended as a test tells
    // False makes the starter refuse xdg-open, while plotwick can still be started.
    bool m_openerStarts = true;

    QString file(const QString& name) const { return m_folder->file(name); }

    // Both clicks are needed before the window has a result set. A check that fails in here
    // returns from this helper only: the test is marked as failed but its next lines still run.
    void choose(const QString& className, const QString& subjectName) {
        QVERIFY(ClickItem(Child<QListWidget>(m_window.get(), QStringLiteral("lstClass")), className));
        QVERIFY(ClickItem(Child<QListWidget>(m_window.get(), QStringLiteral("lstSubject")), subjectName));
        QVERIFY(m_window->records());
    }

    void setRange(const QString& start, const QString& end) {
        TypeInto(Child<QLineEdit>(m_window.get(), QStringLiteral("txtS")), start);
        TypeInto(Child<QLineEdit>(m_window.get(), QStringLiteral("txtE")), end);
    }

    // The viewer is a window of its own that the test gets no pointer to, so it is looked up by
    // type. Hidden ones are skipped, because a closed viewer can exist until its deletion is
    // handled. Null means that none is showing, which the refused requests count on.
    static frmChart* openViewer() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* viewer = qobject_cast<frmChart*>(window); viewer && viewer->isVisible())
                return viewer;
        }
        return nullptr;
    }

    // Returns bare file names sorted by name, so callers add the folder themselves. A folder that
    // does not exist yet gives an empty list.
    QStringList workbooks() const {
        return QDir(PrivateTempFolder()).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
    }

    void verifyIdle() const {
        // Asks for "not 1" rather than "0", so it also holds after requests that never reached an
        // answer.
        QVERIFY(IniValue("isOk") != QStringLiteral("1"));
        QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
    }

    // The query window still answers: another subject brings its rows.
    void verifyWindowUsable() {
        // This changes only the subject, so the class from an earlier choose() still counts. For
        // 一班 the subject has one record, hence the 1 below.
        QVERIFY(ClickItem(Child<QListWidget>(m_window.get(), QStringLiteral("lstSubject")), QStringLiteral("语文")));
        QCOMPARE(m_window->records()->RecordCount(), 1);
    }

private slots:
    // Runs before every test and every data row. The window comes last because the prompt, the
    // database, the user level, the starter and the hooks should all be in place before it exists.
    void init() {
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder = std::make_unique<TestFolder>();
        m_folder->createDatabase();
        AddChartSchool();
        QVERIFY(CopyPlotwick(*m_folder));
        CurrentUserLevel = QStringLiteral("3");
        // The workbooks go to a folder in the temporary folder; keep it where the test can count them.
        qputenv("TMPDIR", m_folder->path().toUtf8());
        m_opened.clear();
        m_openerRuns.clear();
        m_openerStarts = true;
        // The real plotwick runs; the spreadsheet opener is this test's.
        SetProgramStarter([this](const ProgramLaunch& launch) {
            // Everything but the spreadsheet opener is launched for real, so charts are drawn by
            // the copied plotwick.
            if (launch.path != "xdg-open")
                return SpawnProgram(launch);
            if (!m_openerStarts)
                return false;
            // The first argument is the workbook's path. Only accepted starts are recorded, so
            // m_opened stays empty when the opener is refused.
            m_opened << QString::fromStdString(launch.arguments.at(0));
            // Keeping the run lets a test decide later, through setEnded(), when and with which
            // status the opener ends.
            m_openerRuns << launch.run;
            return true;
        });
        ChartHandOff::setDefaultTimeout(20s);
        InstallScoreChartHooks();
        m_window = std::make_unique<frmViewExam>();
        QVERIFY(ShowActive(m_window.get()));
    }

    void cleanup() {
        // A failed check can leave a viewer or dialog open. These are closed first, while the
        // query window, the hooks and the folder still exist.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != m_window.get() && window->isVisible())
                window->close();
        }
        // One round of event handling lets those closings take effect before the query window is
        // destroyed.
        QTest::qWait(0);
        // The window goes before the hooks, the folder and the prompt, so nothing it was built on
        // disappears under it.
        m_window.reset();
        // The hooks are static members and would otherwise outlast this test.
        frmViewExam::onShowChart = nullptr;
        frmViewExam::onPrint = nullptr;
        frmViewExam::onPreview = nullptr;
        SetProgramStarter({});
        ChartHandOff::setDefaultTimeout(0ms);
        CurrentUserLevel.clear();
        m_folder.reset();
        m_prompt.reset();
        // Otherwise TMPDIR would go on naming the folder of a test that is over.
        qunsetenv("TMPDIR");
    }

    // The kind column is the value expected in msI: option Opt1 asks for 1 and Opt3 for 3.
    void viewerShowsThePicture_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("kind");
        QTest::newRow("columns") << "Opt1"
                                 << "1";
        QTest::newRow("pie") << "Opt3"
                             << "3";
    }
    void viewerShowsThePicture() {
        QFETCH(QString, option);
        QFETCH(QString, kind);
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        QTest::mouseClick(Child<QRadioButton>(m_window.get(), option), Qt::LeftButton);
        Click(m_window.get(), QStringLiteral("isButton1"));
        // The viewer deletes itself after closing. QPointer turns null at that moment, which is
        // how the tests see that it has gone.
        QPointer<frmChart> viewer = openViewer();
        QVERIFY(viewer);
        QCOMPARE(viewer->windowTitle(), QStringLiteral("图像报表"));
        QVERIFY(viewer->isWindow());
        QCOMPARE(viewer->windowModality(), Qt::ApplicationModal);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isWaiting(), 20000);
        QVERIFY2(viewer->outcome().ok(), qPrintable(viewer->outcome().failure));
        QCOMPARE(IniValue("msTemp"), QStringLiteral("^0|0^10|0^20|0^30|0^40|0^50|1^60|1^70|1^80|1^90|1^100|0"));
        QCOMPARE(IniValue("msI"), kind);

        // The picture is in the viewer: the hand-off is free for the next requester meanwhile.
        verifyIdle();
        auto* surface = Child<QLabel>(viewer, QStringLiteral("lblChart"));
        QCOMPARE(surface->pos(), QPoint(0, 0));
        QCOMPARE(surface->alignment(), Qt::AlignLeft | Qt::AlignTop);
        // QImage's comparison takes the pixel format into account, and a GIF usually loads with a
        // colour table. Both images are therefore brought to RGB32 first.
        const QImage shown = surface->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        QImage gif;
        {
            // The viewer's file is already gone, so the same request is drawn once more for
            // comparison. The inner block ends the hold of both the outcome and the hand-off,
            // while gif keeps the pixels in memory.
            ChartHandOff again;
            const ChartOutcome drawn = again.run(IniValue("msTemp"), kind);
            QVERIFY2(drawn.ok(), qPrintable(drawn.failure));
            gif = QImage(drawn.picturePath);
        }
        QVERIFY(!gif.isNull());
        // Equal pixels also show that the viewer neither scaled nor recoloured the picture.
        QCOMPARE(shown, gif.convertToFormat(QImage::Format_RGB32));
        // Nothing of the picture is cut.
        QVERIFY(viewer->rect().contains(QRect(QPoint(0, 0), gif.size())));

        viewer->close();
        // Deletion comes through the event loop after close(), so it has to be waited for.
        QTRY_VERIFY(viewer.isNull());
        verifyIdle();
        verifyWindowUsable();
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void viewerReportsFailure_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plotwick missing") << "missing"
                                          << "找不到图形程序";
        // The 0.5 seconds in the text are the 500 ms that the test sets for the rows other than
        // the crash.
        QTest::newRow("plotwick never answers") << "silent"
                                                << "图形程序在 0.5 秒内没有完成";
        QTest::newRow("plotwick crashes") << "crash"
                                          << "图形程序意外结束(退出状态 139)";
    }
    void viewerReportsFailure() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        if (setup == "missing") {
            QVERIFY(QFile::remove(file(QStringLiteral("plotwick"))));
        } else if (setup == "crash") {
            // Truncating the copied program keeps its execute permission, so the script can run in
            // its place. The file is closed at the end of this block, before the click that starts
            // it.
            QFile maker(file(QStringLiteral("plotwick")));
            QVERIFY(maker.open(QIODevice::WriteOnly | QIODevice::Truncate));
            maker.write("#!/bin/sh\nkill -SEGV $$\n");
        } else {
            SetProgramStarter([](const std::string&) { return true; });
        }
        // A crash is seen at once, long before the time-out.
        ChartHandOff::setDefaultTimeout(setup == "crash" ? 20s : 500ms);
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        Click(m_window.get(), QStringLiteral("isButton1"));
        QPointer<frmChart> viewer = openViewer();
        QVERIFY(viewer);
        auto* surface = Child<QLabel>(viewer, QStringLiteral("lblChart"));
        // This gives up after 5 seconds by default, so the crash row passes only if the crash is
        // noticed well before its 20 second time-out.
        QTRY_COMPARE(surface->text(), QStringLiteral("生成失败"));
        QVERIFY(surface->pixmap().isNull());
        const QString why = Child<QLabel>(viewer, QStringLiteral("lblReason"))->text();
        QVERIFY2(why.startsWith(reason), qPrintable(why));
        viewer->close();
        QTRY_VERIFY(viewer.isNull());
        verifyIdle();
        verifyWindowUsable();
    }

    // A viewer closed before plotwick answers gives up the request.
    void closingWhileWaiting() {
        SetProgramStarter([](const std::string&) { return true; });
        // With a minute to go, the request cannot time out during the test, so closing the viewer
        // is what ends it.
        ChartHandOff::setDefaultTimeout(60s);
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        Click(m_window.get(), QStringLiteral("isButton1"));
        QPointer<frmChart> viewer = openViewer();
        QVERIFY(viewer && viewer->isWaiting());
        viewer->close();
        QTRY_VERIFY(viewer.isNull());
        verifyIdle();
    }

    // Closed before plotwick has answered: what plotwick leaves afterwards goes as well.
    void closingBeforePlotwickAnswers() {
        // The delayed start below uses these two by reference, so they must live until it has
        // fired; the wait on started further down sees to that.
        QProcess plotwick;
        bool started = false;
        SetProgramStarter([&](const std::string& path) {
            // The path is copied because the reference ends with the starter's call, 300 ms before
            // it is used. That delay leaves time to close the viewer before plotwick runs.
            QTimer::singleShot(300ms, this, [&, path] {
                plotwick.start(QString::fromStdString(path));
                started = true;
            });
            return true;
        });
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        Click(m_window.get(), QStringLiteral("isButton1"));
        QPointer<frmChart> viewer = openViewer();
        QVERIFY(viewer && viewer->isWaiting());
        viewer->close();
        QTRY_VERIFY(viewer.isNull());
        // A QProcess that was never started also reports NotRunning, so started has to be checked
        // along with the state.
        QTRY_VERIFY_WITH_TIMEOUT(started && plotwick.state() == QProcess::NotRunning, 20000);
        // An exit status of 0 means that plotwick ran to its normal end after the viewer had gone.
        // The next two checks therefore concern a late answer that must be cleared away, not one
        // that never came.
        QCOMPARE(plotwick.exitCode(), 0);
        QTRY_COMPARE(IniValue("isOk"), QStringLiteral("0"));
        QTRY_VERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
        verifyWindowUsable();
    }

    // A request given up keeps the hand-off until its plotwick could answer; a newer request
    // waits for it with its state shown, then gets a chart of its own.
    void newerRequestWaitsForTheOneGivenUp() {
        SetProgramStarter([](const std::string&) { return true; });
        // With a plotwick that stays silent, this second bounds how long the abandoned request
        // holds up the next one.
        ChartHandOff::setDefaultTimeout(1s);
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        Click(m_window.get(), QStringLiteral("isButton1"));
        QPointer<frmChart> first = openViewer();
        QVERIFY(first && first->isWaiting());
        first->close();
        QTRY_VERIFY(first.isNull());
        // The first request has already had its silent start. From here the standard starter is
        // back, so the second request gets a real plotwick.
        SetProgramStarter({});
        Click(m_window.get(), QStringLiteral("isButton1"));
        QPointer<frmChart> second = openViewer();
        QVERIFY(second && second->isWaiting());
        // The text is checked before the event loop runs again, so the viewer must show the queued
        // state as soon as it opens.
        QCOMPARE(Child<QLabel>(second, QStringLiteral("lblChart"))->text(),
                 QStringLiteral("另一个图形请求正在进行,正在等待它结束…"));
        QTRY_VERIFY_WITH_TIMEOUT(!second->isWaiting(), 20000);
        QVERIFY2(second->outcome().ok(), qPrintable(second->outcome().failure));
        QVERIFY(!Child<QLabel>(second, QStringLiteral("lblChart"))->pixmap().isNull());
        second->close();
        QTRY_VERIFY(second.isNull());
        verifyIdle();
    }

    void requestRefused_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        // The range is turned round, 100 to 0, and the message names both limits as they were
        // typed.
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
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        setRange(start, end);
        // A marker that no request would write: if it is still there, the refusal came before the
        // hand-off was touched.
        WriteIniValue("msTemp", "untouched");
        // All three buttons must refuse the same range in the same way. Clearing the messages on
        // each pass makes the count of one apply to a single click.
        for (const char* button : {"isButton1", "isButton2", "isButton4"}) {
            m_prompt->messages.clear();
            Click(m_window.get(), QString::fromLatin1(button));
            QVERIFY(!openViewer());
            QCOMPARE(m_prompt->messages.size(), 1);
            QVERIFY2(m_prompt->messages[0].text.startsWith(message), qPrintable(m_prompt->messages[0].text));
            QCOMPARE(IniValue("msTemp"), QStringLiteral("untouched"));
        }
        QVERIFY(workbooks().isEmpty());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(IniValue("isOk") != QStringLiteral("1"));
        QVERIFY(!QFile::exists(file(QStringLiteral("MyChart.gif"))));
    }

    // Another program holds the hand-off: the print-out waits in its progress box, saying so, and
    // the window keeps painting; then it gets a chart of its own.
    void printDetailsWaitsForAnotherRequester() {
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("-o"), ChartLockPath(), QStringLiteral("sleep"), QStringLiteral("5")});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY(QFile::exists(ChartLockPath()));
        // flock creates the file before it takes the lock, so the file's existence alone does not
        // prove that the lock is held. The pause covers the gap.
        QTest::qWait(200);
        QString shown;
        int ticks = 0;
        QTimer watch;
        // Click() does not return until the print-out is done, so the progress box can only be
        // seen from a timer that fires during the wait.
        connect(&watch, &QTimer::timeout, this, [&] {
            ++ticks;
            auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            // The box is told from other modal windows by its object name. Requiring shown to be
            // empty means that the text is taken and the holder ended only once.
            if (box && box->objectName() == QStringLiteral("dlgChartWait") && box->isVisible() && shown.isEmpty()) {
                shown = box->labelText();
                // Ending the holder frees the lock, and the print-out waiting inside Click() can
                // go on to its own chart.
                holder.terminate();
            }
        });
        watch.start(50);
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        Click(m_window.get(), QStringLiteral("isButton2"));
        watch.stop();
        holder.waitForFinished();
        QCOMPARE(shown, QStringLiteral("另一个图形请求正在进行,正在等待它结束…"));
        // More than one tick shows that events were still being handled while the click was in
        // progress.
        QVERIFY(ticks > 1);
        QVERIFY2(m_prompt->messages.isEmpty(), qPrintable(m_prompt->messageTexts().join('\n')));
        QCOMPARE(workbooks().size(), 1);
        verifyIdle();
    }

    void printDetailsTwiceGivesTwoWorkbooks() {
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        Click(m_window.get(), QStringLiteral("isButton2"));
        QVERIFY2(m_prompt->messages.isEmpty(), qPrintable(m_prompt->messageTexts().join('\n')));
        verifyIdle();
        QCOMPARE(workbooks().size(), 1);
        QCOMPARE(m_opened.size(), 1);
        // The export leaves the grid's result set after its last record.
        QVERIFY(m_window->records()->IsEof());
        // The second print-out starts from a result set that stands after its last record, so the
        // export has to go back to the first one by itself.
        Click(m_window.get(), QStringLiteral("isButton2"));
        QCOMPARE(workbooks().size(), 2);
        QCOMPARE(m_opened.size(), 2);
        // The second export must get a file name of its own; overwriting the first would change a
        // workbook that may be open.
        QVERIFY(m_opened[0] != m_opened[1]);
        for (const QString& path : m_opened)
            QVERIFY(QFile::exists(path));
        verifyIdle();
        QVERIFY(m_prompt->messages.isEmpty());
        verifyWindowUsable();
    }

    void printDetailsWithoutChart() {
        // Removing the program makes the chart fail before anything is exported.
        QVERIFY(QFile::remove(file(QStringLiteral("plotwick"))));
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        Click(m_window.get(), QStringLiteral("isButton2"));
        QCOMPARE(m_prompt->messages.size(), 1);
        const QString text = m_prompt->messages[0].text;
        // One message carries both parts: the hand-off's reason comes first and the consequence
        // for the print-out last.
        QVERIFY2(text.startsWith(QStringLiteral("找不到图形程序")) && text.endsWith(QStringLiteral("成绩单没有导出。")),
                 qPrintable(text));
        QVERIFY(workbooks().isEmpty());
        verifyIdle();
    }

    void printDetailsWithoutRows_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("message");
        QTest::newRow("no query yet") << ""
                                      << "请先选择班级和科目查询成绩,然后再打印。";
        QTest::newRow("no rows") << "二班"
                                 << "没有可以打印的成绩记录。";
    }
    void printDetailsWithoutRows() {
        QFETCH(QString, className);
        QFETCH(QString, message);
        // With an empty class name nothing is chosen, so the button is pressed before any query
        // has run.
        if (!className.isEmpty())
            choose(className, QStringLiteral("语文"));
        Click(m_window.get(), QStringLiteral("isButton2"));
        // Comparing the whole list also rules out a second message.
        QCOMPARE(m_prompt->messageTexts(), QStringList({message}));
        QVERIFY(workbooks().isEmpty());
        verifyIdle();
    }

    // xdg-open ends non-zero when it has no program for the workbook: the user learns where it is.
    // Its end is watched while the window goes on; the message follows once it has ended.
    void printDetailsWhenTheOpenerFails_data() {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("exitStatus"); // -1: still running
        QTest::addColumn<bool>("told");
        QTest::newRow("opener opens it") << true << 0 << false;
        QTest::newRow("opener has no method") << true << 3 << true;
        QTest::newRow("opener still running") << true << -1 << false;
        QTest::newRow("opener cannot start") << false << -1 << true;
    }
    void printDetailsWhenTheOpenerFails() {
        QFETCH(bool, starts);
        QFETCH(int, exitStatus);
        QFETCH(bool, told);
        m_openerStarts = starts;
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        Click(m_window.get(), QStringLiteral("isButton2"));
        QCOMPARE(workbooks().size(), 1);
        const QString workbook = QDir(PrivateTempFolder()).filePath(workbooks().first());
        // The message is expected to show the path with the platform's own separators.
        const QString path = QDir::toNativeSeparators(workbook);
        if (starts) {
            QCOMPARE(m_opened, QStringList({workbook}));
            // The click is over before the opener has ended.
            QVERIFY(m_prompt->messages.isEmpty());
            // With -1 the run is never marked as ended, so the opener counts as still running for
            // the rest of the test.
            if (exitStatus >= 0)
                m_openerRuns.first()->setEnded(exitStatus);
        }
        if (told) {
            // The message comes through the event loop some time after the end is set, so it is
            // polled for.
            QTRY_COMPARE(m_prompt->messages.size(), 1);
            QVERIFY2(m_prompt->messages[0].text.contains(path), qPrintable(m_prompt->messages[0].text));
            QCOMPARE(m_prompt->messages[0].flags, int(MsgInformation));
        } else {
            // A message that must not come cannot be polled for. The test gives it 400 ms to turn
            // up and then checks that there is none.
            QTest::qWait(400);
            QVERIFY(m_prompt->messages.isEmpty());
        }
        verifyIdle();
        verifyWindowUsable();
    }

    // "全部成绩" prints every subject of the class; the print-out says so instead of naming one.
    void allSubjectsPrintOutIsNamedSo() {
        // The fixed clock makes the workbook's name predictable: 09:00:00 on 1 June 2024 becomes
        // 20240601-090000.
        m_prompt->clock = QDateTime(QDate(2024, 6, 1), QTime(9, 0, 0));
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        QTest::mouseClick(Child<QRadioButton>(m_window.get(), QStringLiteral("OptKind(3)")), Qt::LeftButton);
        Click(m_window.get(), QStringLiteral("isButton2"));
        QCOMPARE(workbooks(), QStringList({QStringLiteral("一班-全部科目-成绩单-20240601-090000.xlsx")}));

        QString documentName;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // The preview runs modally inside Click(). The timer reads the document name from its
            // printer and then closes it; without the reject() the click would not return.
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
                documentName = dialog->printer()->docName();
                dialog->reject();
            }
        });
        poll.start(50);
        Click(m_window.get(), QStringLiteral("isButton4"));
        poll.stop();
        QCOMPARE(documentName, QStringLiteral("一班 全部科目 成绩单"));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // The three buttons share one hand-off: while a request runs none of them starts another.
    void chartRequestsRunOneAtATime() {
        SetProgramStarter([](const std::string&) { return true; });
        // Long enough for the 100 ms timer below to fire while the print-out is waiting, and short
        // enough for the silent request to end soon.
        ChartHandOff::setDefaultTimeout(800ms);
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        const QStringList buttons = {QStringLiteral("isButton1"), QStringLiteral("isButton2"),
                                     QStringLiteral("isButton4")};
        // Names come back in the order of buttons, so the result can be compared with that list
        // directly.
        const auto enabledButtons = [&] {
            QStringList enabled;
            for (const QString& name : buttons)
                if (Child<QPushButton>(m_window.get(), name)->isEnabled())
                    enabled << name;
            return enabled;
        };
        // Both start with values that fail the checks below, so the test cannot pass if the timer
        // never fires during the print-out.
        QStringList enabledDuringThePrint = {QStringLiteral("not checked")};
        bool viewerDuringThePrint = true;
        // Before the wait's box appears, the window takes clicks.
        QTimer::singleShot(100ms, this, [&] {
            enabledDuringThePrint = enabledButtons();
            Click(m_window.get(), QStringLiteral("isButton1"));
            viewerDuringThePrint = openViewer() != nullptr;
        });
        Click(m_window.get(), QStringLiteral("isButton2"));
        QCOMPARE(enabledDuringThePrint, QStringList());
        QVERIFY(!viewerDuringThePrint);
        // The click has returned after the time-out, and a failed request must give all three
        // buttons back.
        QCOMPARE(enabledButtons(), buttons);

        Click(m_window.get(), QStringLiteral("isButton1"));
        QPointer<frmChart> viewer = openViewer();
        QVERIFY(viewer);
        QCOMPARE(enabledButtons(), QStringList());
        // plotwick stays silent, so this wait ends through the 800 ms time-out. The viewer stays
        // open afterwards, and it is its closing that enables the buttons again.
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isWaiting(), 5000);
        // Its picture is still in use until it closes.
        QCOMPARE(enabledButtons(), QStringList());
        viewer->close();
        QTRY_VERIFY(viewer.isNull());
        QCOMPARE(enabledButtons(), buttons);
    }

    // The query window may go while the print-out waits for the chart; nothing of it is used after.
    void queryWindowClosedDuringTheWait_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("打印明细") << "isButton2";
        QTest::newRow("打印预览") << "isButton4";
    }
    void queryWindowClosedDuringTheWait() {
        QFETCH(QString, button);
        SetProgramStarter([](const std::string&) { return true; });
        ChartHandOff::setDefaultTimeout(600ms);
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        // The window is destroyed after 100 ms, while its own click handler is still waiting in
        // the 600 ms request. Code that runs after the wait must not touch the window any more.
        QTimer::singleShot(100ms, this, [this] { m_window.reset(); });
        Click(m_window.get(), button);
        // Shows that the window really went during the click; otherwise the checks below would
        // prove nothing about this case.
        QVERIFY(!m_window);
        QVERIFY(workbooks().isEmpty());
        QVERIFY(m_prompt->messages.isEmpty());
        verifyIdle();
    }

    void previewShowsTheSheet() {
        choose(QStringLiteral("一班"), QStringLiteral("数学"));
        // Zero means that no preview was seen, a positive number that the hand-off was still in
        // use while it was open, and a negative one that it was idle. The expected -1 therefore
        // stands for one page with the hand-off idle.
        int pages = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            auto* widget = dialog ? dialog->findChild<QPrintPreviewWidget*>() : nullptr;
            // The dialog can be open before its pages are laid out, so the check is left to the
            // next tick, 50 ms later.
            if (!widget || widget->pageCount() == 0)
                return;
            pages = widget->pageCount();
            // The chart is in memory by now: the hand-off is idle while the preview is open.
            if (IniValue("isOk") == QStringLiteral("0") && !QFile::exists(file(QStringLiteral("MyChart.gif"))))
                pages = -pages;
            dialog->reject();
        });
        poll.start(50);
        Click(m_window.get(), QStringLiteral("isButton4"));
        poll.stop();
        QCOMPARE(pages, -1);
        verifyIdle();
        QVERIFY(m_prompt->messages.isEmpty());
        verifyWindowUsable();
    }
};

// Widgets need a full QApplication, unlike the hand-off test, which runs without a GUI.
QTEST_MAIN(tst_ScorePrinting)
#include "tst_ScorePrinting.moc"
