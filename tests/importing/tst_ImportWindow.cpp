/*
 * Drives the import window as a user would, against a fresh small school in a temporary database,
 * and checks labels, prompts and tables. A file is opened, checked in a dry run, imported, and for
 * scores undone as a batch. Reading and checking go on after the click returns, so the tests wait
 * on isBusy() or retry a comparison before they look at results. The prompt object records each
 * message in order, and the tests count on those positions.
 */
#include "ImportFixtures.h"
#include "ImportWindow.h"
#include "ScoreImport.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TestFolder.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

class tst_ImportWindow : public QObject {
    Q_OBJECT
private slots:
    // The database is created inside the folder and filled only afterwards, so the order matters.
    // Level 2 is set here because the level is global state that ordinaryUserMayNotOpenIt changes.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddSmallSchool();
        CurrentUserLevel = QStringLiteral("2");
    }
    // Undoes init in reverse. The windows are locals of the tests, so they are gone before the
    // prompt and the folder are.
    void cleanup() {
        CurrentUserLevel.clear();
        m_prompt.reset();
        m_folder.reset();
    }

    void studentListIsCheckedThenImported() {
        const QString file = m_folder->file(QStringLiteral("names.csv"));
        // One row for each outcome: S001 is as stored, S002 has a changed name, S009 is new and
        // brings the new class 三班, and the second S009 repeats a student. With the header as row
        // 1, the repeat is row 5 and points back to row 4.
        QVERIFY(WriteText(file, QStringLiteral("学号,姓名,班级\nS001,张三,一班\nS002,李四改,一班\nS009,新人,三班\n"
                                               "S009,重复,三班\n")));
        ImportWindow window;
        QVERIFY(ShowActive(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("数据导入"));
        openTyped(window, file);
        QCOMPARE(Child<QLabel>(&window, "lblLayout")->text(), QStringLiteral("第 1 行是标题行,格式: 学生名单"));
        // The column boxes count from 0, so cboColumn1 belongs to the second column.
        QCOMPARE(Child<QComboBox>(&window, "cboColumn1")->currentText(), QStringLiteral("姓名"));

        Click(&window, "cmdCheck");
        QTRY_VERIFY(!window.isBusy());
        QCOMPARE(Child<QLabel>(&window, "lblCounts")->text(), QStringLiteral("新增 1, 修改 1, 不变 1, 错误 1"));
        auto* results = Child<QTableView>(&window, "grdResults");
        QCOMPARE(results->model()->rowCount(), 4);
        Child<QComboBox>(&window, "cboFilter")->setCurrentText(QStringLiteral("错误"));
        // The filter narrows the model itself, so index 0 is now the error row, with its sheet row
        // number in column 0 and its text in column 4.
        QCOMPARE(results->model()->rowCount(), 1);
        QCOMPARE(results->model()->index(0, 0).data().toInt(), 5);
        QCOMPARE(results->model()->index(0, 4).data().toString(), QStringLiteral("与第 4 行是同一个学生"));

        Click(&window, "cmdImport");
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages.last().text.startsWith(QStringLiteral("有 1 行错误,没有导入")));
        // Import is all or nothing while errors are not skipped: with S009 written there would be
        // five students.
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblStudent")).toInt(), 4);

        QTest::mouseClick(Child<QCheckBox>(&window, "chkSkipErrors"), Qt::LeftButton);
        Click(&window, "cmdImport");
        QCOMPARE(m_prompt->messages.last().text, QStringLiteral("已导入: 新增学生 1, 修改学生 1, 新建班级 1"));
        QCOMPARE(Scalar(QStringLiteral("Select 名字 From tblStudent Where 学号 = 'S002'")).toString(),
                 QStringLiteral("李四改"));
        // The dry run runs again on the imported school.
        QTRY_COMPARE(Child<QLabel>(&window, "lblCounts")->text(), QStringLiteral("新增 0, 修改 0, 不变 3, 错误 1"));
        // S001, S002 and S009 all match the database now and the repeated row is still an error,
        // so there is nothing left to import.
        QVERIFY(!Child<QPushButton>(&window, "cmdImport")->isEnabled());
    }

    void scoreFileIsCheckedImportedAndUndone() {
        const QString file = m_folder->file(QStringLiteral("scores.xlsx"));
        // The title in row 1 has no known header, so the header is found in row 2. S404 is wrong
        // as a whole and counts as one error, although its 语文 cell is no number either.
        QVERIFY(WriteXlsx(file, {{{"期末成绩"}, {"学号", "数学", "语文"}, {"S001", "80", "70"}, {"S404", "60", "x"}}}));
        ImportWindow window;
        QVERIFY(ShowActive(&window));
        openTyped(window, file);
        QCOMPARE(Child<QLabel>(&window, "lblLayout")->text(),
                 QStringLiteral("第 2 行是标题行,格式: 成绩(每列一个科目)"));
        QVERIFY(!Child<QPushButton>(&window, "cmdUndo")->isEnabled());

        Click(&window, "cmdCheck");
        QTRY_VERIFY(!window.isBusy());
        QCOMPARE(Child<QLabel>(&window, "lblCounts")->text(), QStringLiteral("新增 1, 修改 0, 不变 0, 错误 1"));
        // This pointer is used again after the second check, so the view has to keep the same
        // model.
        const QAbstractItemModel* results = Child<QTableView>(&window, "grdResults")->model();
        QCOMPARE(results->index(0, 4).data().toString(), QStringLiteral("数学: 期评成绩 80; 语文: 期评成绩 70"));

        // 语文 no longer imported: only 数学 is checked.
        Child<QComboBox>(&window, "cboColumn2")->setCurrentText(QStringLiteral("不导入"));
        // A changed column role makes the earlier check stale, so its counts vanish at once and a
        // new check is needed.
        QCOMPARE(Child<QLabel>(&window, "lblCounts")->text(), QString());
        Click(&window, "cmdCheck");
        QTRY_VERIFY(!window.isBusy());
        QCOMPARE(results->index(0, 4).data().toString(), QStringLiteral("数学: 期评成绩 80"));
        // Two checks have run by now and neither may have written a score.
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), 0);

        QTest::mouseClick(Child<QCheckBox>(&window, "chkSkipErrors"), Qt::LeftButton);
        Click(&window, "cmdImport");
        QTRY_COMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages.last().text, QStringLiteral("已导入: 成绩 1 条, 新建科目 0, 批次 1"));
        QCOMPARE(Scalar(QStringLiteral("Select RepairMark From tblExam")).toDouble(), 80.0);
        QTRY_COMPARE(Child<QLabel>(&window, "lblCounts")->text(), QStringLiteral("新增 0, 修改 0, 不变 1, 错误 1"));
        auto* batches = Child<QComboBox>(&window, "cboBatch");
        QCOMPARE(batches->count(), 1);
        QVERIFY(batches->currentText().startsWith(QStringLiteral("批次 1 ")));

        Click(&window, "cmdUndo");
        // Message 0 is the import report, 1 the question before undoing and 2 the result.
        QTRY_COMPARE(m_prompt->messages.size(), 3);
        QCOMPARE(m_prompt->messages.at(1).text, QStringLiteral("撤销批次 1 导入的全部成绩吗?"));
        QCOMPARE(m_prompt->messages.last().text, QStringLiteral("已撤销批次 1: 恢复 0, 删除 1, 未撤销 0"));
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam")).toInt(), 0);
        QTRY_VERIFY(!window.isBusy());
        // An undone batch stays in the list and is only marked.
        QVERIFY(batches->currentText().endsWith(QStringLiteral("(已撤销)")));
    }

    void undoShowsOnlyTheFirstUntouchedScores() {
        QString text = QStringLiteral("学号,数学\n");
        for (int i = 1; i <= 22; ++i) {
            // Padding to two digits gives S101 to S122.
            const QString number = QStringLiteral("S1%1").arg(i, 2, 10, QLatin1Char('0'));
            Exec(QStringLiteral(
                     "Insert Into tblStudent (学号, 名字, ClassID) Values (?, ?, (Select Min(ID) From tblClass))"),
                 {number, QStringLiteral("学生%1").arg(i)});
            text += number + QStringLiteral(",60\n");
        }
        const QString file = m_folder->file(QStringLiteral("many.csv"));
        QVERIFY(WriteText(file, text));
        QCOMPARE(WriteScoreImport(CurrentDb(), DryRunImport(CurrentDb(), file, {}), QStringLiteral("admin")).batchNo,
                 1);
        // Every score now differs from what the batch wrote, so undo must leave all 22 alone
        // rather than lose the later change.
        Exec(QStringLiteral("Update tblExam Set RepairMark = 61"));

        ImportWindow window;
        QVERIFY(ShowActive(&window));
        Click(&window, "cmdUndo");
        QTRY_COMPARE(m_prompt->messages.size(), 2);
        const QStringList lines = m_prompt->messages.last().text.split(QLatin1Char('\n'));
        // One summary line, 20 listed scores and one line for the remaining 22 - 20 = 2.
        QCOMPARE(lines.size(), 22);
        QCOMPARE(lines.first(), QStringLiteral("已撤销批次 1: 恢复 0, 删除 0, 未撤销 22"));
        // The list starts with the score imported last, S122.
        QCOMPARE(lines.at(1), QStringLiteral("未撤销: S122 学生22 数学(导入后又被修改过)"));
        QCOMPARE(lines.last(), QStringLiteral("……另有 2 个未撤销的成绩"));
        QCOMPARE(Scalar(QStringLiteral("Select Count(*) From tblExam Where RepairMark = 61")).toInt(), 22);
    }

    void unreadableFileSaysWhy() {
        ImportWindow window;
        QVERIFY(ShowActive(&window));
        // The file is never created, so opening it fails and the check button stays disabled.
        openTyped(window, m_folder->file(QStringLiteral("gone.xlsx")));
        QVERIFY(Child<QLabel>(&window, "lblLayout")->text().startsWith(QStringLiteral("不能导入: 文件")));
        QVERIFY(!Child<QPushButton>(&window, "cmdCheck")->isEnabled());
    }

    void ordinaryUserMayNotOpenIt() {
        CurrentUserLevel = QStringLiteral("3");
        QCOMPARE(ImportWindow::Create(), nullptr);
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages.first().text, QStringLiteral("权限不足,无法完成此动作!"));
    }

private:
    // Types the path and confirms it with Return, which starts the reading. It waits until the
    // window is idle, so callers can look at the labels straight away.
    static void openTyped(ImportWindow& window, const QString& path) {
        auto* file = Child<QLineEdit>(&window, "txtFile");
        TypeInto(file, path);
        QTest::keyClick(file, Qt::Key_Return);
        QTRY_VERIFY(!window.isBusy());
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

// Widgets need a QApplication, which the guiless main of the other tests does not create.
QTEST_MAIN(tst_ImportWindow)
#include "tst_ImportWindow.moc"
