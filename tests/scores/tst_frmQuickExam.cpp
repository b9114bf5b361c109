/*
 * Drives the whole-class score window with key presses, clipboard pastes and button clicks, then
 * checks both what the grid shows and what the database holds. Before each test, init builds a
 * fresh database, sets an administrator as the user and opens the window; cleanup takes it all
 * down again. The tests edit cells through setCell or raw keys, and mathRows reads back what was
 * stored. Questions go through the scripted prompt, so a test queues its answer before the action
 * that asks and reads the message texts afterwards.
 */
#include "ScoreGridView.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "SubjectRules.h"
#include "TestFolder.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"
#include "frmQuickExam.h"

#include <QClipboard>
#include <QComboBox>
#include <QTest>

namespace {

// The values serve directly as model column numbers, so their order has to follow the grid's:
// StudentNo is column 0 and Term is column 5.
enum Column { StudentNo, Name, Coursework, Exam, Ratio, Term };

// Every score row of 数学 as "学号 平时 考试 比率 期评".
QStringList mathRows() {
    // Reads the tables and not the grid, so an edit that has not been saved does not appear here.
    // The sort by 学号 gives the lines a fixed order to compare with, S001 before S005.
    const auto rows = CurrentDb().OpenRecordset(
        QStringLiteral("Select tblStudent.学号, psRepair, Mark, Per, RepairMark From tblExam Inner Join tblStudent On "
                       "tblStudent.ID = tblExam.StudentID Inner Join tblSubject On tblSubject.ID = tblExam.SubjectID "
                       "Where tblSubject.科目 = '数学' Order By tblStudent.学号"));
    QStringList lines;
    for (int row = 0; row < rows->RecordCount(); ++row) {
        QStringList fields;
        for (int field = 0; field < rows->FieldCount(); ++field)
            fields << rows->ValueAt(row, field).toString();
        lines << fields.join(QLatin1Char(' '));
    }
    return lines;
}

// Types as a keyboard does: each key goes to whatever has the focus, the cell's editor once the
// first key has opened it.
// The cell's editor commits an Enter through the event loop.
void pressEnter() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
}

// toLatin1 limits the text to Latin-1 characters such as digits and letters; a Chinese character
// would be sent as 0.
void typeKeys(const QString& text) {
    for (const QChar ch : text)
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
}

} // namespace

// The whole-class grid on 一班 (S001 with a 数学 row, S002 and S005 without) in 数学.
class tst_frmQuickExam : public QObject {
    Q_OBJECT
private slots:
    // The order counts: the school is stored before the window reads it, and the user level is set
    // before Open, which refuses level 3.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddSmallSchool();
        Exec("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES ('S005', '孙七', "
             "(SELECT ID FROM tblClass WHERE 班级名称 = '一班'))");
        // The stored term score agrees with the ratio: 80 × 0.3 + 90 × 0.7 = 24 + 63 = 87.
        Exec("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) VALUES ((SELECT ID FROM "
             "tblSubject WHERE 科目 = '数学'), (SELECT ID FROM tblStudent WHERE 学号 = 'S001'), 80, 90, 87, 0.3)");
        CurrentUserLevel = QStringLiteral("2");
        CurrentUserName = TestAdminName;
        openWindow();
    }
    // Answers left over from the test are dropped and a No is queued while the prompt still
    // exists, so a question about unsaved edits at this point would store nothing. The window goes
    // before the prompt and the folder it works with.
    void cleanup() {
        m_prompt->messageAnswers.clear();
        m_prompt->messageAnswers << AnswerNo;
        m_window.reset();
        m_prompt.reset();
        m_folder.reset();
        CurrentUserLevel.clear();
        CurrentUserName.clear();
    }

    void showsTheClassWithTheUsualRatio() {
        QCOMPARE(Child<QComboBox>(m_window.get(), "comClass")->currentText(), QStringLiteral("一班"));
        QCOMPARE(Child<QComboBox>(m_window.get(), "comSubject")->currentText(), QStringLiteral("数学"));
        QCOMPARE(Child<QLineEdit>(m_window.get(), "txtRatio")->text(), QStringLiteral("0.3"));
        QCOMPARE(grid()->model()->rowCount(), 3);
        QCOMPARE(cell(0, StudentNo), QStringLiteral("S001"));
        QCOMPARE(cell(0, Term), QStringLiteral("87"));
        QCOMPARE(cell(2, Name), QStringLiteral("孙七"));
    }

    void typingDownAColumnWithEnter() {
        // The cursor starts in the first coursework cell and each Enter moves it down a row, so
        // three scores fill rows 0 to 2 without a click.
        QCOMPARE(grid()->currentIndex(), grid()->model()->index(0, Coursework));
        for (const char* score : {"61", "62", "63"}) {
            typeKeys(score);
            pressEnter();
        }
        QCOMPARE(cell(0, Coursework), QStringLiteral("61"));
        QCOMPARE(cell(1, Coursework), QStringLiteral("62"));
        QCOMPARE(cell(2, Coursework), QStringLiteral("63"));
        // Typing replaced the stored 80; Tab goes across to the examination score.
        QTest::keyClick(grid(), Qt::Key_Tab);
        QCOMPARE(grid()->currentIndex().column(), int(Exam));
        // Undo takes back the latest entry alone: the 63 goes and its cell is empty as before,
        // while the 62 above it stays.
        QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(cell(2, Coursework), QString());
        QCOMPARE(cell(1, Coursework), QStringLiteral("62"));
    }

    void pasteOfABlockFromASpreadsheet() {
        // Tabs separate columns and line ends separate rows, filled in from the current cell, here
        // row 0 of Coursework. The line end after the last row must not count as a fourth row, or
        // the surplus message would appear.
        QApplication::clipboard()->setText("61\t71\r\n62\t72\r\n63\t73\r\n");
        QTest::keyClick(grid(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(cell(0, Exam), QStringLiteral("71"));
        QCOMPARE(cell(2, Coursework), QStringLiteral("63"));
        // 63 × 0.3 + 73 × 0.7
        QCOMPARE(cell(2, Term), QStringLiteral("70"));
        QVERIFY(m_prompt->messages.isEmpty());

        // From row 1 there is room for two of the three copied rows, which leaves the one surplus
        // row that the message counts.
        grid()->setCurrentIndex(grid()->model()->index(1, Coursework));
        QTest::keyClick(grid(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_prompt->messageTexts(), QStringList{"粘贴的内容比表格多出 1 行,这些行没有粘贴"});
    }

    void badCellIsMarkedAndRefusesTheSave() {
        grid()->setCurrentIndex(grid()->model()->index(1, Exam));
        typeKeys("abc");
        pressEnter();
        const QModelIndex bad = grid()->model()->index(1, Exam);
        QCOMPARE(bad.data(Qt::ToolTipRole).toString(), QStringLiteral("“abc”不是数字"));
        QVERIFY(bad.data(Qt::BackgroundRole).isValid());
        // One bad cell holds back the whole save. The message names the student and the column,
        // and the table still has S001's row alone, with no row for S002.
        QTest::keyClick(grid(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(m_prompt->messageTexts(), QStringList{"没有保存:学号 S002 的考试成绩:“abc”不是数字"});
        QCOMPARE(mathRows(), QStringList{"S001 80 90 0.3 87"});
        // Emptied again, the cell is fine and the row is no longer a change.
        grid()->setCurrentIndex(bad);
        QTest::keyClick(grid(), Qt::Key_Delete);
        QVERIFY(!bad.data(Qt::ToolTipRole).isValid());
    }

    void scoresUpToTheSubjectsFullMarksAreTaken() {
        // The rules are stored first and the window opened again afterwards, because the one from
        // init was opened before they existed. With full marks of 150, 120 is accepted and 151 is
        // marked.
        SaveSubjectRules(CurrentDb(), Scalar("SELECT ID FROM tblSubject WHERE 科目 = '数学'").toInt(),
                         SubjectRules{150.0, {}, {}, {}});
        openWindow();
        setCell(1, Exam, "120");
        QVERIFY(!grid()->model()->index(1, Exam).data(Qt::ToolTipRole).isValid());
        setCell(1, Coursework, "151");
        QCOMPARE(grid()->model()->index(1, Coursework).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("成绩不能大于满分150"));
    }

    void savingWritesTheChangedRowsWithTheirHistoryLines() {
        // S001 becomes 80 × 0.3 + 100 × 0.7 = 94, and S005, who had no row, gets 50 × 0.3 + 60 ×
        // 0.7 = 57. Three cells were edited but two rows changed, so the message and the history
        // both count 2. The untouched S002 gets no row.
        setCell(0, Exam, "100");
        setCell(2, Coursework, "50");
        setCell(2, Exam, "60");
        Click(m_window.get(), "cmdSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList{"已保存 2 条"});
        QCOMPARE(mathRows(), (QStringList{"S001 80 100 0.3 94", "S005 50 60 0.3 57"}));
        QCOMPARE(Scalar("SELECT count(*) FROM tblScoreHistory WHERE Source = '成绩快速录入'").toInt(), 2);
        QCOMPARE(
            Scalar("SELECT UserName FROM tblScoreHistory WHERE Source = '成绩快速录入' AND 学号 = 'S005'").toString(),
            TestAdminName);
        // Saved rows are no longer changes: closing asks nothing.
        m_window->close();
        QCOMPARE(m_prompt->messages.size(), 1);
    }

    void rowChangedMeanwhileStopsTheSave() {
        setCell(0, Exam, "100");
        setCell(1, Coursework, "70");
        setCell(1, Exam, "70");
        {
            // A second connection plays the other workstation, and the block closes it before the
            // save. The new term score fits the new mark: 80 × 0.3 + 95 × 0.7 = 90.5.
            clsCurrentDb other(CurrentDb().DatabasePath());
            other.ExeSql("UPDATE tblExam SET Mark = 95, RepairMark = 90.5");
        }
        Click(m_window.get(), "cmdSave");
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY2(m_prompt->messages[0].text.contains("S001") && !m_prompt->messages[0].text.contains("S002"),
                 qPrintable(m_prompt->messages[0].text));
        // The save is all or nothing: S002 had no conflict, yet its new row is not stored either
        // and no history line is written.
        QCOMPARE(mathRows(), QStringList{"S001 80 95 0.3 90.5"});
        QCOMPARE(Scalar("SELECT count(*) FROM tblScoreHistory WHERE Source = '成绩快速录入'").toInt(), 0);
        // The grid shows what the other workstation stored; the other row's edit is still there.
        QCOMPARE(cell(0, Exam), QStringLiteral("95"));
        QCOMPARE(cell(1, Coursework), QStringLiteral("70"));
    }

    void leavingWithUnsavedChangesAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("stored");
        // Saved on 是, S002 gets 70 × 0.3 + 80 × 0.7 = 21 + 56 = 77. The other two answers leave
        // the table alone and differ in whether the window closes.
        QTest::newRow("是") << int(AnswerYes) << true << QStringList{"S001 80 90 0.3 87", "S002 70 80 0.3 77"};
        QTest::newRow("否") << int(AnswerNo) << true << QStringList{"S001 80 90 0.3 87"};
        QTest::newRow("取消") << int(AnswerCancel) << false << QStringList{"S001 80 90 0.3 87"};
    }
    void leavingWithUnsavedChangesAsks() {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QStringList, stored);
        setCell(1, Coursework, "70");
        setCell(1, Exam, "80");
        m_prompt->messageAnswers << answer;
        QCOMPARE(m_window->close(), closed);
        // value(0) yields an empty message when nothing was asked, so the comparison fails cleanly
        // where an index would run past the end of the list.
        QCOMPARE(m_prompt->messages.value(0).text, QStringLiteral("是否保存修改?"));
        QCOMPARE(mathRows(), stored);
        if (!closed)
            QCOMPARE(cell(1, Term), QStringLiteral("77"));
    }

    void changingTheClassAsksAndCancelKeepsIt() {
        setCell(1, Coursework, "70");
        auto* classes = Child<QComboBox>(m_window.get(), "comClass");
        m_prompt->messageAnswers << AnswerCancel;
        // The question comes up inside this call, so the answer has to be queued before it. After
        // Cancel the box must be back on 一班, otherwise it would name a class other than the one in
        // the grid.
        classes->setCurrentIndex(classes->findText("二班"));
        QCOMPARE(m_prompt->messageTexts(), QStringList{"是否保存修改?"});
        QCOMPARE(classes->currentText(), QStringLiteral("一班"));
        QCOMPARE(cell(1, Coursework), QStringLiteral("70"));
        m_prompt->messageAnswers << AnswerNo;
        classes->setCurrentIndex(classes->findText("二班"));
        QCOMPARE(cell(0, StudentNo), QStringLiteral("S003"));
    }

    void ordinaryUserIsRefused() {
        // The level is checked when Open is called, so lowering it here is enough although init
        // has already opened a window as administrator.
        CurrentUserLevel = QStringLiteral("3");
        QCOMPARE(frmQuickExam::Open(), nullptr);
        QCOMPARE(m_prompt->messageTexts(), QStringList{"权限不足,无法完成此动作!"});
    }

private:
    void openWindow() {
        // On a second call the new window is created before reset deletes the old one, so both
        // exist for a moment. The focus is put on the grid because the typing helpers send their
        // keys to whatever has it.
        m_window.reset(frmQuickExam::Open());
        QVERIFY(m_window);
        QVERIFY(ShowActive(m_window.get()));
        grid()->setFocus();
    }
    ScoreGridView* grid() const { return Child<ScoreGridView>(m_window.get(), "grdScores"); }
    QString cell(int row, int column) const { return grid()->model()->index(row, column).data().toString(); }
    // The closing check compares the shown text with the typed text, so pass a score the way the
    // grid displays it. It holds for a refused score too: 151 stays visible in its cell and is
    // marked there.
    void setCell(int row, int column, const QString& text) {
        grid()->setCurrentIndex(grid()->model()->index(row, column));
        typeKeys(text);
        pressEnter();
        QCOMPARE(cell(row, column), text);
    }

    // Members are destroyed in reverse order, so the window would go first here as well, as it
    // does in cleanup.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmQuickExam> m_window;
};

QTEST_MAIN(tst_frmQuickExam)
#include "tst_frmQuickExam.moc"
