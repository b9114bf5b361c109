// quorvane-admin report writing score sheets: the built tool and plotwick in a folder of their
// own, on the demo school; the workbook read back by LibreOffice, the pages by pdftotext.

#include "ChartRequest.h"
#include "DataFolder.h"
#include "LibreOfficeSheet.h"
#include "Recordset.h"
#include "ScoreSummary.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>

namespace {

// An exitCode of -1 stands for a program that didn't start, ran out of time or crashed, so a check
// for 0, 1 or 2 fails in each of these cases.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

QString describe(const Result& result) {
    // Output and errors go in with a single arg() call, so a "%1" inside the tool's own text is
    // not taken for a placeholder.
    return QStringLiteral("exit %1\n%2\n%3").arg(result.exitCode).arg(result.out, result.err);
}

// Runs a program to its end and gathers what it wrote. The default limit of 300000 ms is five
// minutes.
Result run(const QString& program, const QStringList& args, const QByteArray& input = {}, int timeout = 300000) {
    QProcess process;
    process.start(program, args);
    Result result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    // Closed even when there is no input, so a program that reads its standard input sees the end
    // and doesn't wait forever.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeout)) {
        // After the time limit the process is killed and waited for, so none is still running when
        // the QProcess is destroyed. The result then has no output at all.
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    // After a crash the exit code means nothing, so it becomes -1; the output is kept for the
    // message.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Compares a cell's text with a database value: null must be an empty cell, a number may differ by
// less than 1e-9, and text must match exactly.
bool sameCell(const QString& cell, const QVariant& value) {
    if (value.isNull())
        return cell.isEmpty();
    bool number = false;
    const double expected = value.toDouble(&number);
    // Text that looks like a number is still compared as text: a student number "007" must not
    // pass as "7".
    if (number && value.typeId() != QMetaType::QString)
        return qAbs(cell.toDouble() - expected) < 1e-9;
    return cell == value.toString();
}

} // namespace

// The tests share one folder, one copy of the tool and one demo database, all made in
// initTestCase(). So each test writes to file names of its own, and what it changes for a while it
// puts back.
class tst_AdminReportFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the copied tool, not of the built one: the tool looks for plotwick in its own
    // folder, and the tests take plotwick away there or check what is left behind.
    QString m_tool;
    QString m_database;
    QString m_class;
    QString m_subject;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    Result admin(const QStringList& args) const { return run(m_tool, args); }

    // The expected rows come from the database directly. The recordset is read after db has gone
    // out of scope, so it must not depend on that object.
    std::shared_ptr<Recordset> rowsOf(const QString& className, const QString& subjectName) const {
        clsCurrentDb db(m_database);
        return QueryScoreRows(db, className, subjectName);
    }

    // Nothing of the hand-off stays behind in the tool's folder.
    void verifyIdle() const {
        QVERIFY(!QFile::exists(file(QStringLiteral("tool/MyChart.gif"))));
        // The flag is read through the tool itself, so the test needs to know neither where the
        // settings lie nor how they are written. A 1 would mean that the hand-off is still marked
        // as pending.
        const Result flag = admin({QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("isOk")});
        QVERIFY2(!flag.out.contains(QLatin1Char('1')), qPrintable(describe(flag)));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(file(QStringLiteral("tool"))));
        m_tool = file(QStringLiteral("tool/quorvane-admin"));
        // QFile::copy takes the permissions along, so the copy can be run.
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_BIN_DIR "/quorvane-admin"), m_tool));
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_BIN_DIR "/plotwick"), file(QStringLiteral("tool/plotwick"))));
        m_database = file(QStringLiteral("Data.mdb"));
        // The password is passed on standard input, on two identical lines. The database must
        // exist before the demo school can be put in.
        const Result init = run(m_tool, {"init", m_database, "--password-stdin"}, "Geheim-42\nGeheim-42\n");
        QVERIFY2(init.exitCode == 0, qPrintable(describe(init)));
        const Result demo = admin({"demo", m_database});
        QVERIFY2(demo.exitCode == 0, qPrintable(describe(demo)));
        clsCurrentDb db(m_database);
        // Taken from the scores themselves, so this pair is sure to have a sheet, and sorted, so
        // that each run picks the same one.
        const auto first =
            db.OpenRecordset(QStringLiteral("SELECT 班级名称, 科目 FROM qryExam ORDER BY 班级名称, 科目 LIMIT 1"));
        QCOMPARE(first->RecordCount(), 1);
        m_class = first->Value(0).toString();
        m_subject = first->Value(1).toString();
    }

    void workbookOpensInLibreOffice() {
        const QString workbook = file(QStringLiteral("一份成绩单.xlsx"));
        const Result report =
            admin({"report", m_database, "--class", m_class, "--subject", m_subject, "--xlsx", workbook});
        QVERIFY2(report.exitCode == 0, qPrintable(describe(report)));
        // The summary is still printed, as without a file.
        QVERIFY(report.out.contains(m_class));
        verifyIdle();

        QString log;
        const QList<QStringList> cells = LibreOfficeSheetCells(workbook, &log);
        QVERIFY2(!cells.isEmpty(), qPrintable(log));
        QCOMPARE(cells[0].mid(0, 7),
                 QStringList({"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"}));
        const auto rows = rowsOf(m_class, m_subject);
        // With a single record, a mix-up of rows would go unnoticed. The next check keeps the loop
        // from reading past the end of the cells.
        QVERIFY(rows->RecordCount() > 1);
        QVERIFY(cells.size() >= 1 + rows->RecordCount());
        for (int row = 0; row < rows->RecordCount(); ++row) {
            const QStringList& line = cells[row + 1];
            for (int field = 0; field < rows->FieldCount(); ++field)
                QVERIFY2(sameCell(line.value(field), rows->ValueAt(row, field)),
                         qPrintable(QStringLiteral("row %1: %2").arg(row + 2).arg(line.join(QLatin1Char(',')))));
        }
        // Below the table only the picture follows, which a CSV does not hold.
        for (int row = 1 + rows->RecordCount(); row < cells.size(); ++row)
            QVERIFY(cells[row].join(QString()).trimmed().isEmpty());
    }

    void pagesHoldClassSubjectAndEveryNumber() {
        const QString pdf = file(QStringLiteral("一份成绩单.pdf"));
        const Result report = admin({"report", m_database, "--class", m_class, "--subject", m_subject, "--pdf", pdf});
        QVERIFY2(report.exitCode == 0, qPrintable(describe(report)));
        verifyIdle();
        // The "-" makes pdftotext write to standard output. If the program isn't installed, run()
        // gives -1 and the test fails at the next line.
        const Result text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.out.contains(m_class) && text.out.contains(m_subject), qPrintable(text.out.left(400)));
        const auto rows = rowsOf(m_class, m_subject);
        // Looks for each student number, field 0, somewhere in the text; neither the order nor the
        // marks are checked here.
        for (int row = 0; row < rows->RecordCount(); ++row)
            QVERIFY2(text.out.contains(rows->ValueAt(row, 0).toString()), qPrintable(rows->ValueAt(row, 0).toString()));
    }

    void allWritesOneFilePerClassAndSubject_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("workbooks") << "xlsx";
        QTest::newRow("pages") << "pdf";
    }
    void allWritesOneFilePerClassAndSubject() {
        QFETCH(QString, format);
        // A folder for each format, so the files of one data row don't show up in the list of the
        // other.
        const QString folder = file(QStringLiteral("期末-") + format);
        const Result report = admin({"report", m_database, "--all", folder, "--format", format});
        QVERIFY2(report.exitCode == 0, qPrintable(describe(report)));
        verifyIdle();

        clsCurrentDb db(m_database);
        const auto pairs = db.OpenRecordset(QStringLiteral("SELECT DISTINCT 班级名称, 科目 FROM qryExam"));
        QStringList expected;
        for (int row = 0; row < pairs->RecordCount(); ++row)
            expected << pairs->ValueAt(row, 0).toString() + QLatin1Char('-') + pairs->ValueAt(row, 1).toString() +
                            QLatin1Char('.') + format;
        // Both lists are sorted the same way, because a directory listing follows sorting rules of
        // its own.
        expected.sort();
        QStringList written = QDir(folder).entryList(QDir::Files);
        written.sort();
        QCOMPARE(written, expected);
        // Progress names each pair as it goes.
        const QString last = QStringLiteral("[%1/%1]").arg(pairs->RecordCount());
        QVERIFY2(report.err.contains(last), qPrintable(report.err.right(400)));
    }

    // The batch's workbook, read back by LibreOffice, holds the single sheet's rows, and below them
    // the bands its native chart is drawn from.
    void batchWorkbookHoldsTheSingleSheetsNumbers() {
        const QString single = file(QStringLiteral("单张.xlsx"));
        const Result one = admin({"report", m_database, "--class", m_class, "--subject", m_subject, "--xlsx", single});
        QVERIFY2(one.exitCode == 0, qPrintable(describe(one)));
        const QString folder = file(QStringLiteral("期末-对照"));
        // No --format is given, and the batch then writes workbooks. Three jobs work side by side.
        const Result all = admin({"report", m_database, "--all", folder, "--jobs", "3"});
        QVERIFY2(all.exitCode == 0, qPrintable(describe(all)));

        QString log;
        const QList<QStringList> singleCells = LibreOfficeSheetCells(single, &log);
        QVERIFY2(!singleCells.isEmpty(), qPrintable(log));
        const QList<QStringList> batchCells =
            LibreOfficeSheetCells(folder + QLatin1Char('/') + m_class + QLatin1Char('-') + m_subject + ".xlsx", &log);
        QVERIFY2(!batchCells.isEmpty(), qPrintable(log));
        const int records = rowsOf(m_class, m_subject)->RecordCount();
        // One line of headings, the records, one line between, the heading of the bands and ten
        // bands: 1 + n + 1 + 1 + 10 = n + 13. With 40 records that makes 53 lines.
        QVERIFY(batchCells.size() >= records + 13);
        const auto table = [records](const QList<QStringList>& cells) {
            QList<QStringList> rows;
            for (int row = 1; row <= records; ++row)
                rows << cells[row].mid(0, 7);
            // Sorted before comparing, so only the contents of the two tables count and not the
            // order of their rows.
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        QCOMPARE(batchCells[0].mid(0, 7), singleCells[0].mid(0, 7));
        QCOMPARE(table(batchCells), table(singleCells));

        clsCurrentDb db(m_database);
        // Counted afresh from the database, in ten bands of ten marks starting at 0. A band nobody
        // falls into may be absent from the map and is then expected as 0.
        const QMap<int, int> counts = CountBands(db, m_class, m_subject, BandRange{0, 10});
        QCOMPARE(batchCells[records + 2].mid(0, 2), QStringList({"分数段", "人数"}));
        // Band 3 is labelled "30--40" and stands at index records + 6.
        for (int band = 0; band < 10; ++band)
            QCOMPARE(batchCells[records + 3 + band].mid(0, 2),
                     QStringList({QStringLiteral("%1--%2").arg(10 * band).arg(10 * band + 10),
                                  QString::number(counts.value(band))}));
    }

    // Ctrl+C stops the batch after the sheets in flight: the files there are whole, none lies under
    // a hidden name, and the tool says what it left undone.
    void interruptedBatchLeavesOnlyWholeFiles() {
        // Works on a copy, since the 600 added classes would swell the batches of the other tests.
        const QString school = file(QStringLiteral("大学校.mdb"));
        QVERIFY(QFile::copy(m_database, school));
        {
            // The inner block ends the use of the database before the tool opens it.
            clsCurrentDb db(school);
            // Makes classes 停1 to 停600, then one student in each, numbered X and the class ID, and
            // a score for every such student in every subject. Each pair of class and subject is a
            // file, so the batch is long enough to be caught while running.
            db.ExeSql(QStringLiteral("INSERT INTO tblClass (班级名称) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                     "SELECT i + 1 FROM n WHERE i < 600) SELECT '停' || i FROM n"));
            db.ExeSql(QStringLiteral("INSERT INTO tblStudent (学号, 名字, ClassID) SELECT 'X' || ID, '学生', ID "
                                     "FROM tblClass WHERE 班级名称 LIKE '停%'"));
            db.ExeSql(QStringLiteral("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
                                     "SELECT sub.ID, st.ID, 70, 70, 70, 0.3 FROM tblStudent st, tblSubject sub "
                                     "WHERE st.学号 LIKE 'X%'"));
        }
        const QString folder = file(QStringLiteral("期末-中断"));
        QProcess process;
        process.start(m_tool, {"report", school, "--all", folder, "--jobs", "1"});
        QVERIFY(process.waitForStarted(30000));
        QByteArray err;
        // The first "[" in the error output is a progress mark, so the batch is under way by then.
        // The loop also ends if the process does, which the check after it reports.
        while (!err.contains("[") && process.state() == QProcess::Running) {
            // This waits for standard output, while progress goes to the error channel, so it is
            // the limit of 100 ms that brings the loop back to read the errors.
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
        }
        QVERIFY2(process.state() == QProcess::Running, "the batch ended before it could be stopped");
        QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
        QVERIFY(process.waitForFinished(120000));
        err += process.readAllStandardError();
        // A normal exit shows that the tool dealt with the signal itself and wasn't ended by it.
        // The code 130 is the usual 128 + 2 for SIGINT.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 130, err.constData());
        QVERIFY2(err.contains("已停止"), err.constData());

        // Hidden files are listed as well, or a leftover under a dotted name would escape the
        // check below.
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(!left.isEmpty());
        QVERIFY2(left.size() < 600 * 9, qPrintable(QString::number(left.size())));
        for (const QString& name : left) {
            QVERIFY2(!name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".xlsx")), qPrintable(name));
            // A whole zip ends with its central directory's end record.
            QFile workbook(folder + QLatin1Char('/') + name);
            QVERIFY(workbook.open(QIODevice::ReadOnly));
            // The record is 22 bytes long when the archive has no comment, so a file that was cut
            // short doesn't have this signature at that place.
            QVERIFY2(workbook.readAll().right(22).startsWith("PK\x05\x06"), qPrintable(name));
        }
        // The number the tool reports must agree with the files really there.
        QVERIFY2(err.contains(QStringLiteral("写入了 %1 个文件").arg(left.size()).toUtf8()), err.constData());
    }

    // Installed read-only, the tool and plotwick still meet: both keep the hand-off in the user's
    // data folder, and the tool starts plotwick from its own folder.
    void installedToolMeetsPlotwickInDataFolder() {
        QVERIFY(QDir().mkpath(file(QStringLiteral("installed"))));
        const QString tool = file(QStringLiteral("installed/quorvane-admin"));
        QVERIFY(QFile::copy(m_tool, tool));
        QVERIFY(QFile::copy(file(QStringLiteral("tool/plotwick")), file(QStringLiteral("installed/plotwick"))));
        // The marker file beside the tool is what makes it count as installed; its content doesn't
        // matter, so it stays empty.
        QFile marker(file(QStringLiteral("installed/")) + InstalledMarkerName);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        // Listed after the marker is made, for the comparison at the end: the run must add nothing
        // to this folder.
        const QStringList installed = QDir(file(QStringLiteral("installed"))).entryList(QDir::Files);

        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        // The tool, and whatever it starts, inherits this variable, so the test doesn't touch the
        // real data folder of the user.
        qputenv("XDG_DATA_HOME", file(QStringLiteral("data")).toLocal8Bit());
        const QString workbook = file(QStringLiteral("装好的成绩单.xlsx"));
        const Result report =
            run(tool, {"report", m_database, "--class", m_class, "--subject", m_subject, "--xlsx", workbook});
        // Put back before the first check, as a failing check leaves the function at once. A null
        // value means the variable wasn't set, which is different from being empty.
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);

        QVERIFY2(report.exitCode == 0, qPrintable(describe(report)));
        QVERIFY(QFileInfo(workbook).size() > 0);
        QCOMPARE(QDir(file(QStringLiteral("installed"))).entryList(QDir::Files), installed);
        // The settings and the hand-off, each with the lock file that guards it.
        QCOMPARE(QDir(file(QStringLiteral("data/Quorvane"))).entryList(QDir::Files, QDir::Name),
                 QStringList({"MyChart.lock", "UserDefault.ini", "UserDefault.ini.lock"}));
    }

    // Files that cannot be written are each reported at the end, after all the others.
    void allReportsEveryFailureAndGoesOn() {
        const QString folder = file(QStringLiteral("期末-受阻"));
        const QStringList blocked = {m_class + "-" + m_subject + ".xlsx", m_class + "-语文.xlsx"};
        // A directory under the name of the workbook stands in the way of writing it, whatever
        // rights the user has.
        for (const QString& name : blocked)
            QVERIFY(QDir().mkpath(folder + "/" + name));
        const Result report = admin({"report", m_database, "--all", folder});
        QCOMPARE(report.exitCode, 1);
        for (const QString& name : blocked)
            QVERIFY2(report.err.contains(name), qPrintable(report.err.right(800)));
        clsCurrentDb db(m_database);
        const int pairs = db.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT 班级名称, 科目 FROM "
                                                          "qryExam) AS p"))
                              ->Value(0)
                              .toInt();
        // The two directories don't count as files, so all pairs but two must have been written.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), pairs - 2);
        QVERIFY2(report.err.contains(QStringLiteral("已写入 %1 个文件").arg(pairs - 2)),
                 qPrintable(report.err.right(400)));
        verifyIdle();
    }

    void refusedReports_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("plotwick");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        // Exit code 2 goes with arguments that don't fit together, 1 with a run that fails
        // although its arguments are right.
        QTest::newRow("all with a class") << QStringList{"--all", "out", "--class", "x"} << true << 2 << "--all";
        QTest::newRow("unknown format") << QStringList{"--all", "out", "--format", "doc"} << true << 2 << "--format";
        QTest::newRow("format without all")
            << QStringList{"--class", "c", "--subject", "s", "--format", "pdf"} << true << 2 << "--format";
        QTest::newRow("plotwick missing") << QStringList{"--xlsx", "out"} << false << 1 << "找不到图形程序";
    }
    void refusedReports() {
        QFETCH(QStringList, args);
        QFETCH(bool, plotwick);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const QString maker = file(QStringLiteral("tool/plotwick"));
        if (!plotwick)
            QVERIFY(QFile::rename(maker, maker + QStringLiteral(".away")));
        // This row gives only the file to write; the class and subject found in initTestCase() are
        // put in front, so that the missing plotwick is the one thing wrong.
        if (args.first() == QLatin1String("--xlsx"))
            args = QStringList{"--class", m_class, "--subject", m_subject} + args;
        // The word "out" stands for a path in the test folder, so a file written by mistake lands
        // there and can be found below.
        for (QString& arg : args) {
            if (arg == QLatin1String("out"))
                arg = file(QStringLiteral("refused"));
        }
        const Result report = admin(QStringList{"report", m_database} + args);
        // Brought back right after the run and before the checks, so a failure here doesn't leave
        // the other tests without plotwick.
        if (!plotwick)
            QVERIFY(QFile::rename(maker + QStringLiteral(".away"), maker));
        QVERIFY2(report.exitCode == exitCode, qPrintable(describe(report)));
        QVERIFY2(report.err.contains(reason), qPrintable(report.err));
        // A refused report leaves neither a file nor a folder at the target.
        QVERIFY(!QFile::exists(file(QStringLiteral("refused"))));
        verifyIdle();
    }
};

// The test itself shows no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_AdminReportFiles)
#include "tst_AdminReportFiles.moc"
