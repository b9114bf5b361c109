/*
 * Runs the import command on a fresh database holding a small school of four students, and checks
 * the report, the exit code and what was stored. Standard output carries a line of counts, then a
 * line for each faulty row, then the batch number when scores were written. The exit code is 0 for
 * success, 1 when faulty rows were found and not skipped or a batch was already undone, and 2 when
 * the arguments or the file cannot be used. Written scores form a numbered batch, which --undo
 * takes back.
 */
#include "../importing/ImportFixtures.h"
#include "AdminProcess.h"
#include "Recordset.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QTest>

namespace {

// Drops the empty part behind the last newline, so expected lists hold only lines with text; blank
// lines in the output go unnoticed.
QStringList outputLines(const AdminRun& run) {
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int studentCount() {
    return Scalar(QStringLiteral("Select Count(*) From tblStudent")).toInt();
}

} // namespace

class tst_ImportCommand : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_database = m_folder->createDatabase();
        AddSmallSchool();
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void studentListIsWrittenOnceThenUnchanged() {
        // S001 is already stored with this name and class, so it counts as unchanged. S009 and
        // S010 are new and share 三班, which is created once; the four students become six.
        const QString file = csv(QStringLiteral("学号,姓名,班级\nS001,张三,一班\nS009,新人,三班\nS010,又一人,三班\n"));
        const AdminRun first = RunAdminTool({"import", m_database, file});
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(outputLines(first), QStringList{"新增 2, 修改 0, 不变 1, 错误 0"});
        QVERIFY2(first.err.contains("已写入: 新增学生 2, 修改学生 0, 新建班级 1"), qPrintable(first.err));
        QCOMPARE(studentCount(), 6);

        // The same file again finds all three rows stored, so an import can be repeated without
        // adding anyone twice.
        const AdminRun again = RunAdminTool({"import", m_database, file});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(outputLines(again), QStringList{"新增 0, 修改 0, 不变 3, 错误 0"});
        QCOMPARE(studentCount(), 6);
    }

    void errorsStopTheImportUnlessSkipped_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("students");
        QTest::newRow("errors stop it") << QStringList{} << 1 << 4;
        QTest::newRow("dry run") << QStringList{"--dry-run"} << 1 << 4;
        QTest::newRow("errors skipped") << QStringList{"--skip-errors"} << 0 << 5;
        // A dry run exits with 1 when there are faulty rows, even if they are to be skipped, and
        // writes nothing.
        QTest::newRow("dry run with errors skipped") << QStringList{"--dry-run", "--skip-errors"} << 1 << 4;
    }
    void errorsStopTheImportUnlessSkipped() {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(int, students);
        const QString file = csv(QStringLiteral("学号,姓名,班级\nS009,新人,三班\nS010,,三班\nS009,重复,一班\n"));
        const AdminRun run = RunAdminTool(QStringList{"import", m_database, file} + options);
        QCOMPARE(run.exitCode, exitCode);
        // The report is the same for all four sets of options. The extra parentheses keep the
        // macro from splitting the list at its commas.
        QCOMPARE(outputLines(run), (QStringList{"新增 1, 修改 0, 不变 0, 错误 2", "第 3 行: “姓名”是空的",
                                                "第 4 行: 与第 2 行是同一个学生"}));
        QCOMPARE(studentCount(), students);
    }

    void dryRunWithoutErrorsWritesNothing() {
        const QString file = csv(QStringLiteral("学号,姓名,班级\nS009,新人,三班\n"));
        const AdminRun run = RunAdminTool({"import", m_database, file, "--dry-run"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(outputLines(run), QStringList{"新增 1, 修改 0, 不变 0, 错误 0"});
        QCOMPARE(studentCount(), 4);
    }

    void scoreFilesAreWrittenAsABatch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("scores");
        QTest::newRow("errors stop it") << QStringLiteral("学号,平时成绩,考试成绩\nS001,80,70\nS002,80,170\n")
                                        << QStringList{"--subject", "数学", "--ratio", "0.3"} << 1
                                        << QStringList{"新增 1, 修改 0, 不变 0, 错误 1",
                                                       "第 3 行: 考试成绩“170”不在 0 到 100 之间"}
                                        << 0;
        QTest::newRow("errors skipped") << QStringLiteral("学号,平时成绩,考试成绩\nS001,80,70\nS002,80,170\n")
                                        << QStringList{"--subject", "数学", "--ratio", "0.3", "--skip-errors"} << 0
                                        << QStringList{"新增 1, 修改 0, 不变 0, 错误 1",
                                                       "第 3 行: 考试成绩“170”不在 0 到 100 之间", "批次 1"}
                                        << 1;
        // In the wide form each subject has its own column. The counts are of rows, not scores:
        // one new row here stores two scores.
        QTest::newRow("wide form") << QStringLiteral("学号,数学,语文\nS001,80,70\n") << QStringList{} << 0
                                   << QStringList{"新增 1, 修改 0, 不变 0, 错误 0", "批次 1"} << 2;
        QTest::newRow("dry run") << QStringLiteral("学号,数学,语文\nS001,80,70\n") << QStringList{"--dry-run"} << 0
                                 << QStringList{"新增 1, 修改 0, 不变 0, 错误 0"} << 0;
    }
    void scoreFilesAreWrittenAsABatch() {
        QFETCH(QString, text);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(int, scores);
        const AdminRun run = RunAdminTool(QStringList{"import", m_database, csv(text)} + options);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(outputLines(run), lines);
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), scores);
        // Each written score also has a history entry under batch 1, the first in a new database.
        // Where nothing is written, the expected 0 shows that no history was left either.
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblScoreHistory Where BatchNo = 1 And Source = '导入'"))
                     .toInt(),
                 scores);
    }

    void batchIsUndoneOnce() {
        // This import becomes batch 1 and the next one batch 2, which changes S001 from 80 to 85.
        // Undoing batch 1 deletes the score it added for S002 but leaves S001 alone, because
        // undoing that would lose the later change.
        const QString file = csv(QStringLiteral("学号,数学\nS001,80\nS002,70\n"));
        QCOMPARE(RunAdminTool({"import", m_database, file}).exitCode, 0);
        QCOMPARE(RunAdminTool({"import", m_database, csv(QStringLiteral("学号,数学\nS001,85\n"))}).exitCode, 0);

        const AdminRun undo = RunAdminTool({"import", m_database, "--undo", "1"});
        QCOMPARE(undo.exitCode, 0);
        QCOMPARE(outputLines(undo),
                 (QStringList{"已撤销批次 1: 恢复 0, 删除 1, 未撤销 1", "未撤销: S001 张三 数学(导入后又被修改过)"}));
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), 1);

        // Here --undo stands before the database path, so the order of the two is free. The second
        // undo is refused, and the 85 has to survive it.
        const AdminRun again = RunAdminTool({"import", "--undo", "1", m_database});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains("批次 1 已经撤销过了"), qPrintable(again.err));
        QCOMPARE(Scalar(QStringLiteral("Select RepairMark From tblExam")).toDouble(), 85.0);
    }

    void chosenSheetIsRead() {
        const QString file = m_folder->file(QStringLiteral("school.xlsx"));
        // The first sheet holds only a note and no student list, so the new student can only be
        // found if --sheet 2 means the second sheet, counted from 1.
        QVERIFY(WriteXlsx(file, {{{"说明"}}, {{"学号", "姓名", "班级"}, {"S009", "新人", "三班"}}}));
        const AdminRun run = RunAdminTool({"import", m_database, file, "--sheet", "2", "--dry-run"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(outputLines(run), QStringList{"新增 1, 修改 0, 不变 0, 错误 0"});
    }

    // DB, FILE, HEADERLESS and gone.csv are placeholders: the rows are built before init creates
    // the folder, so the real paths are filled in by the test.
    void mistakesAreRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no file") << QStringList{"--dry-run"} << "缺少要导入的文件";
        QTest::newRow("three names") << QStringList{"DB", "FILE", "FILE"} << "参数太多";
        QTest::newRow("ratio above 1") << QStringList{"DB", "FILE", "--ratio", "30"} << "比率“30”必须是 0 到 1 之间";
        QTest::newRow("sheet 0") << QStringList{"DB", "FILE", "--sheet", "0"} << "第一个工作表是 1";
        QTest::newRow("unknown option") << QStringList{"DB", "FILE", "--redo", "3"} << "不认识的选项 --redo";
        QTest::newRow("undo without a batch number") << QStringList{"DB", "--undo", "x"} << "--undo 要给导入的批次号";
        QTest::newRow("undo with a file") << QStringList{"DB", "FILE", "--undo", "3"} << "撤销导入只能给 DATABASE";
        QTest::newRow("unknown user") << QStringList{"DB", "FILE", "--user", "nobody"} << "没有用户“nobody”";
        QTest::newRow("missing file") << QStringList{"DB", "gone.csv"} << "不存在";
        QTest::newRow("no header") << QStringList{"DB", "HEADERLESS"} << "找不到标题行";
        // FILE is a workbook with one sheet, so asking for sheet 2 goes past its end.
        QTest::newRow("sheet beyond the last") << QStringList{"DB", "FILE", "--sheet", "2"} << "没有第 2 个";
    }
    void mistakesAreRefused() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString file = m_folder->file(QStringLiteral("one.xlsx"));
        QVERIFY(WriteXlsx(file, {{{"学号", "姓名", "班级"}, {"S009", "新人", "三班"}}}));
        const QString headerless = csv(QStringLiteral("a,b\n1,2\n"));
        // gone.csv only gets a path in the test folder and is never created, while the other files
        // exist by now.
        for (QString& arg : args) {
            if (arg == QLatin1String("DB"))
                arg = m_database;
            else if (arg == QLatin1String("FILE"))
                arg = file;
            else if (arg == QLatin1String("HEADERLESS"))
                arg = headerless;
            else if (arg == QLatin1String("gone.csv"))
                arg = m_folder->file(arg);
        }
        const AdminRun run = RunAdminTool(QStringList{"import"} + args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(run.out, QByteArray());
        // FILE holds a valid new student, so a command that went on despite its mistake would
        // raise the count to 5.
        QCOMPARE(studentCount(), 4);
    }

private:
    // Gives each file a new number, so a test can import several without overwriting one. The
    // counter is not reset between tests. If writing fails the path is empty, and the import then
    // has no file to read.
    QString csv(const QString& text) {
        const QString path = m_folder->file(QStringLiteral("import%1.csv").arg(++m_files));
        return WriteText(path, text) ? path : QString();
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QString m_database;
    int m_files = 0;
};

QTEST_GUILESS_MAIN(tst_ImportCommand)
#include "tst_ImportCommand.moc"
