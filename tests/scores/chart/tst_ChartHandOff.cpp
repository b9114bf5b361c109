// The request-and-wait of the chart, against the real plotwick and against starts that fail.

#include "ChartFixture.h"
#include "ChartHandOff.h"
#include "FileLock.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Eleven entries, 0 to 100 in steps of ten, each a caret, a value, a bar and a number; 50 to 90
// carry 1 and the rest 0. The tests compare msTemp with this string whole, so the entry order
// matters.
const QString kRequest = QStringLiteral("^0|0^10|0^20|0^30|0^40|0^50|1^60|1^70|1^80|1^90|1^100|0");

} // namespace

// Each test works in its own TestFolder and judges a request by its outcome, its signals, the
// settings keys and the MyChart.gif left in the folder. A plotwick that never answers is imitated
// by a starter that reports success and launches nothing. The starter and the default time-out are
// shared by the whole process, so a test that changes them depends on cleanup() to undo it.
class tst_ChartHandOff : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test and every data row, also when a check ended the test
    // early. Without it a silent starter or a shortened time-out would reach the next test.
    void cleanup() {
        SetProgramStarter({});
        ChartHandOff::setDefaultTimeout(0ms);
    }

    void realPlotwickLeavesItsPicture() {
        TestFolder folder;
        QVERIFY(CopyPlotwick(folder));
        ChartHandOff handOff;
        ChartOutcome outcome = handOff.run(kRequest, QStringLiteral("2"));
        QVERIFY2(outcome.ok(), qPrintable(outcome.failure));
        // Canonical paths keep a symbolic link in the temporary folder's path from making one file
        // look like two.
        QCOMPARE(QFileInfo(outcome.picturePath).canonicalFilePath(),
                 QFileInfo(folder.file(QStringLiteral("MyChart.gif"))).canonicalFilePath());
        QVERIFY(!QImage(outcome.picturePath).isNull());
        QCOMPARE(IniValue("msTemp"), kRequest);
        QCOMPARE(IniValue("msI"), QStringLiteral("2"));
        QCOMPARE(IniValue("isOk"), QStringLiteral("1"));

        // The picture stays until both the hand-off and the requester's outcome let it go.
        handOff.release();
        QVERIFY(QFile::exists(outcome.picturePath));
        // The outcome held the last claim on the picture, so the file goes at this assignment and
        // not at release() above.
        outcome = {};
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("MyChart.gif"))));
        QCOMPARE(IniValue("isOk"), QStringLiteral("0"));
    }

    // The program keeps handling its events while it waits.
    void waitingKeepsTheEventLoopRunning() {
        TestFolder folder;
        QVERIFY(CopyPlotwick(folder));
        bool handled = false;
        // A zero timer fires only from a running event loop. Nothing else in this test runs one,
        // so the flag can turn true only inside run().
        QTimer::singleShot(0, this, [&] { handled = true; });
        ChartHandOff handOff;
        const ChartOutcome outcome = handOff.run(kRequest, QStringLiteral("1"));
        QVERIFY2(outcome.ok(), qPrintable(outcome.failure));
        QVERIFY(handled);
    }

    void failures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("failure");
        // Only the silent plotwick waits for the time-out; the others must end well before it.
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("plotwick missing") << "missing" << kRequest << "找不到图形程序" << 20000;
        QTest::newRow("plotwick cannot start") << "not executable" << kRequest << "无法启动图形程序" << 20000;
        // The 300 ms of this row appear in the message as 0.3 seconds.
        QTest::newRow("plotwick never answers") << "silent" << kRequest << "图形程序在 0.3 秒内没有完成" << 300;
        // The shell kills itself with signal 11, and 128 + 11 gives the 139 in the expected text.
        QTest::newRow("plotwick crashes") << "#!/bin/sh\nkill -SEGV $$\n"
                                          << kRequest << "图形程序意外结束(退出状态 139)" << 20000;
        QTest::newRow("plotwick ends without the flag") << "#!/bin/sh\nexit 0\n"
                                                        << kRequest << "图形程序意外结束(退出状态 0)" << 20000;
        // Here the real program runs and it is the request that yields no picture.
        QTest::newRow("no picture made") << "real"
                                         << "no entries"
                                         << "图形程序没有生成图片" << 20000;
    }
    void failures() {
        QFETCH(QString, setup);
        QFETCH(QString, request);
        QFETCH(QString, failure);
        QFETCH(int, timeoutMs);
        TestFolder folder;
        const QString maker = folder.file(QStringLiteral("plotwick"));
        // The "missing" row matches none of these branches, so its folder stays without a
        // plotwick.
        if (setup == "real") {
            QVERIFY(CopyPlotwick(folder));
        } else if (setup == "not executable") {
            // The file exists but has no execute permission, which separates "cannot start" from
            // "not found".
            QFile file(maker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a program");
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (setup.startsWith("#!")) {
            // The script is closed before it is run: Linux refuses to execute a file that is still
            // open for writing.
            QFile file(maker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(setup.toUtf8());
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        } else if (setup == "silent") {
            QVERIFY(CopyPlotwick(folder));
            // Reporting a start without making one leaves the hand-off waiting for an answer that
            // never comes, so only the time-out can end the request.
            SetProgramStarter([](const std::string&) { return true; });
        }
        // What an earlier run left: neither may pass for this request's answer.
        WriteIniValue("isOk", "1");
        // The format is named because Qt's own GIF support only reads; going by the suffix, save()
        // would fail. The last check of the test needs this old picture gone too.
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(folder.file(QStringLiteral("MyChart.gif")), "PNG"));

        ChartHandOff handOff{std::chrono::milliseconds(timeoutMs)};
        QSignalSpy finished(&handOff, &ChartHandOff::finished);
        const ChartOutcome outcome = handOff.run(request, QStringLiteral("1"));
        QVERIFY(!outcome.ok());
        // Only the beginning is compared, so a message may go on with further detail.
        QVERIFY2(outcome.failure.startsWith(failure), qPrintable(outcome.failure));
        // A failure is announced exactly once, just like a success, and the hand-off is no longer
        // running afterwards.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!handOff.isRunning());
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("MyChart.gif"))));
    }

    void cancelEndsTheWait() {
        TestFolder folder;
        QVERIFY(CopyPlotwick(folder));
        SetProgramStarter([](const std::string&) { return true; });
        ChartHandOff handOff(60s);
        // The 60 second time-out lies far beyond these 100 ms, so it is the cancel that ends
        // run().
        QTimer::singleShot(100ms, &handOff, &ChartHandOff::cancel);
        const ChartOutcome outcome = handOff.run(kRequest, QStringLiteral("1"));
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.failure, QStringLiteral("已取消生成图形。"));
    }

    // A second requester in the folder waits until the first has read its picture, and meanwhile
    // leaves the request keys and the picture alone.
    void secondRequesterWaitsForTheFirst() {
        TestFolder folder;
        QVERIFY(CopyPlotwick(folder));
        const QString secondRequest = QStringLiteral("^0|3^10|4");
        ChartHandOff first;
        ChartOutcome firstOutcome = first.run(kRequest, QStringLiteral("2"));
        QVERIFY2(firstOutcome.ok(), qPrintable(firstOutcome.failure));
        // The image is decoded into memory here, so it can still be compared after the file has
        // been removed or replaced.
        const QImage firstPicture(firstOutcome.picturePath);

        ChartHandOff second;
        QSignalSpy queued(&second, &ChartHandOff::queued);
        QSignalSpy finished(&second, &ChartHandOff::finished);
        second.start(secondRequest, QStringLiteral("3"));
        // No event loop has run since start(), so queued must have been emitted from within that
        // call.
        QCOMPARE(queued.count(), 1);
        QVERIFY(second.isRunning() && second.isQueued());
        // The wait handles events, which gives the second request every chance to go ahead too
        // early before the checks below.
        QTest::qWait(300);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(IniValue("msTemp"), kRequest);
        QCOMPARE(IniValue("isOk"), QStringLiteral("1"));
        QCOMPARE(QImage(firstOutcome.picturePath), firstPicture);

        first.release();
        // The first outcome also keeps the picture in place, so release() alone would not clear
        // the way for the second request.
        firstOutcome = {};
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY2(second.outcome().ok(), qPrintable(second.outcome().failure));
        QCOMPARE(IniValue("msTemp"), secondRequest);
        QCOMPARE(IniValue("msI"), QStringLiteral("3"));
        // A different picture shows that the second requester was not handed the first one's file.
        QVERIFY(QImage(second.outcome().picturePath) != firstPicture);
    }

    // The lock is the file beside the settings: another process holding it makes the request
    // wait, a holder killed frees it, and a holder that never lets go is given up on.
    void lockHeldByAnotherProcess_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("holder ends") << "ends";
        QTest::newRow("holder killed") << "killed";
        QTest::newRow("holder never lets go") << "never";
        QTest::newRow("cancelled while waiting") << "cancel";
    }
    void lockHeldByAnotherProcess() {
        QFETCH(QString, ending);
        TestFolder folder;
        QVERIFY(CopyPlotwick(folder));
        WriteIniValue("msTemp", "untouched");
        // With -o, flock closes its descriptor before it runs sleep. Otherwise sleep would inherit
        // the lock and keep it for its 5 seconds even after flock had been terminated or killed.
        QProcess holder;
        // flock itself holds the lock, not the command it waits for.
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("-o"), ChartLockPath(), QStringLiteral("sleep"), QStringLiteral("5")});
        QVERIFY(holder.waitForStarted());
        // A started process has not necessarily taken the lock yet, so the test goes on only once
        // its own attempt reports Busy.
        const auto held = [] { return FileLock(ChartLockPath().toStdString()).tryLock() == FileLock::State::Busy; };
        QTRY_VERIFY(held());

        // The queue wait is longer than the request's own time-out: 100 ms here leads to the 0.4
        // seconds in the message expected below, four times as much. The holder's 5 seconds
        // outlast that.
        ChartHandOff handOff(ending == "never" ? 100ms : 10s);
        QSignalSpy queued(&handOff, &ChartHandOff::queued);
        QSignalSpy finished(&handOff, &ChartHandOff::finished);
        handOff.start(kRequest, QStringLiteral("1"));
        QCOMPARE(queued.count(), 1);
        // 200 ms is still inside the 0.4 second wait of the "never" row, so the request is queued
        // in every row when msTemp is checked.
        QTest::qWait(200);
        QCOMPARE(IniValue("msTemp"), QStringLiteral("untouched"));
        // "never" has no branch: the holder simply keeps the lock until the request gives up.
        if (ending == "ends") {
            holder.terminate();
        } else if (ending == "killed") {
            holder.kill();
        } else if (ending == "cancel") {
            handOff.cancel();
            // The outcome is read straight after cancel(), so it must be set before that call
            // returns.
            QCOMPARE(handOff.outcome().failure, QStringLiteral("已取消生成图形。"));
            QVERIFY(!handOff.isQueued());
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        if (ending == "never") {
            QCOMPARE(handOff.outcome().failure, QStringLiteral("另一个图形请求在 0.4 秒内没有结束,已放弃等待。"));
            QCOMPARE(IniValue("msTemp"), QStringLiteral("untouched"));
        } else if (ending == "cancel") {
            QCOMPARE(IniValue("msTemp"), QStringLiteral("untouched"));
        } else {
            QVERIFY2(handOff.outcome().ok(), qPrintable(handOff.outcome().failure));
            QCOMPARE(IniValue("msTemp"), kRequest);
        }
        // In some rows the holder is still running. It is ended and waited for so that its
        // QProcess is not destroyed with a live process.
        holder.kill();
        holder.waitForFinished();
    }

    void defaultTimeoutCanBeShortened() {
        TestFolder folder;
        QVERIFY(CopyPlotwick(folder));
        SetProgramStarter([](const std::string&) { return true; });
        ChartHandOff::setDefaultTimeout(200ms);
        // Made without a time-out of its own, so it takes the 200 ms set above, which the message
        // gives as 0.2 seconds.
        ChartHandOff handOff;
        const ChartOutcome outcome = handOff.run(kRequest, QStringLiteral("1"));
        QVERIFY2(outcome.failure.startsWith(QStringLiteral("图形程序在 0.2 秒内没有完成")),
                 qPrintable(outcome.failure));
        // Zero is not a time-out of no length: it brings back the built-in default, as the next
        // check shows.
        ChartHandOff::setDefaultTimeout(0ms);
        QCOMPARE(ChartHandOff::defaultTimeout(), ChartHandOff::DefaultTimeout);
    }
};

// Timers, signals and QImage work without a GUI application, so this test needs no display.
QTEST_GUILESS_MAIN(tst_ChartHandOff)
#include "tst_ChartHandOff.moc"
