/*
 * Archives, renames and deletes terms through the archive window, and compares the grid, the
 * messages and the table counts after each action. The scripted prompt records the texts shown,
 * supplies the clock and gives the answers: a queued answer is used first, and with none queued a
 * question counts as answered yes. Work that changes data may still be running when a click
 * returns, so the tests wait for the window to be idle before reading results. The signed-in user
 * is a global, set before and cleared after every test.
 */
#include "../scores/logic/ScoreFixture.h"
#include "ScoreSet.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TermArchive.h"
#include "TermArchiveWindow.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>

namespace {

// Reads the display texts through the grid's model, so rows come in the order the view shows them,
// and whole tables can be compared at once.
QList<QStringList> gridRows(const QTableView* grid) {
    QList<QStringList> rows;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            cells << grid->model()->index(row, column).data().toString();
        rows << cells;
    }
    return rows;
}

// The table name becomes part of the SQL text, since a bound value cannot stand for an identifier.
int count(const QString& table) {
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

} // namespace

// The 学期归档 window, driven as a user does; its questions are answered through the prompt.
class tst_TermArchiveWindow : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        // A fixed clock makes the archive time in the grid predictable: 2027-01-20 09:05.
        m_prompt->clock = QDateTime(QDate(2027, 1, 20), QTime(9, 5));
        m_folder->createDatabase();
        CurrentUserName = TestAdminName;
        AddScore("一班", "数学", "S101", 80, 90, 90);
        AddScore("一班", "语文", "S101", 80, 70, 70);
        AddScore("二班", "数学", "S201", 70, 100, 100);
    }
    void cleanup() {
        CurrentUserName.clear();
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    void archivesAfterTheQuestion_data() {
        QTest::addColumn<bool>("clear");
        QTest::addRow("scores kept") << false;
        QTest::addRow("清空本学期成绩") << true;
    }
    void archivesAfterTheQuestion() {
        QFETCH(bool, clear);
        TermArchiveWindow window;
        window.show();
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdTerms");
        QCOMPARE(grid->model()->rowCount(), 0);
        // The three scores cover two classes, two subjects and the students S101 and S201. The
        // four 评议 are not added here; they come with the new database.
        QCOMPARE(Child<QLabel>(&window, "lblSummary")->text(),
                 QStringLiteral("本学期:班级 2 个,科目 2 个,学生 2 人,成绩 3 条,评议 4 条"));
        TypeInto(Child<QLineEdit>(&window, "txtTermName"), QStringLiteral("2026-2027学年第一学期"));
        auto* clearBox = Child<QCheckBox>(&window, "chkClear");
        // The click goes to the left edge, where the tick box is drawn; the middle of a wide check
        // box can lie beyond its label and have no effect.
        if (clear)
            QTest::mouseClick(clearBox, Qt::LeftButton, {}, QPoint(6, clearBox->height() / 2));
        QCOMPARE(clearBox->isChecked(), clear);
        Click(&window, "cmdArchive");
        QTRY_VERIFY(!window.isBusy());

        const QStringList messages = m_prompt->messageTexts();
        // One question before the work and one report after it.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(m_prompt->messages[0].flags, int(MsgQuestionYesNo));
        QString question = QStringLiteral("把当前成绩归档为学期“2026-2027学年第一学期”?\n"
                                          "本学期:班级 2 个,科目 2 个,学生 2 人,成绩 3 条,评议 4 条");
        // The warning about emptying the scores appears in the question just when the box is
        // ticked.
        if (clear)
            question += QStringLiteral("\n归档后将先备份数据库,再清空本学期成绩(学生、班级和科目保留)。");
        QCOMPARE(messages[0], question);
        QVERIFY2(messages[1].startsWith(
                     QStringLiteral("已归档学期“2026-2027学年第一学期”:成绩 3 条,评议 4 条,科目设置 0 条。")),
                 qPrintable(messages[1]));
        QCOMPARE(messages[1].contains(QStringLiteral("已清空本学期成绩 3 条;备份:")), clear);
        QCOMPARE(gridRows(grid), (QList<QStringList>{{"2026-2027学年第一学期", "2027-01-20 09:05", "admin", "3"}}));
        QCOMPARE(count("tblExam"), clear ? 0 : 3);
        // The archived copy has its three rows whether or not the current scores were emptied.
        QCOMPARE(count("tblTermScore"), 3);
        // The summary counts what has scores: after emptying, classes, subjects and students all
        // drop to 0 although their records are kept, and the 评议 remain.
        QCOMPARE(Child<QLabel>(&window, "lblSummary")->text(),
                 clear ? QStringLiteral("本学期:班级 0 个,科目 0 个,学生 0 人,成绩 0 条,评议 4 条")
                       : QStringLiteral("本学期:班级 2 个,科目 2 个,学生 2 人,成绩 3 条,评议 4 条"));
        QVERIFY(Child<QLineEdit>(&window, "txtTermName")->text().isEmpty());
    }

    void refusesOrStops_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::addRow("no name") << "" << int(AnswerYes) << "请输入学期名称";
        // The name differs from the existing "Term A" in upper and lower case alone, and still
        // counts as taken.
        QTest::addRow("a taken name, other case")
            << "TERM a" << int(AnswerYes) << "已经有名为“TERM a”的学期,请换一个学期名称";
        QTest::addRow("answered no") << "第二学期" << int(AnswerNo) << "把当前成绩归档为学期“第二学期”?";
    }
    void refusesOrStops() {
        QFETCH(QString, name);
        QFETCH(int, answer);
        QFETCH(QString, message);
        // Archived directly, without the window, so that one term exists and the count of 1 below
        // means nothing was added.
        ArchiveTerm(CurrentDb(), {"Term A", TestAdminName, false});
        TermArchiveWindow window;
        window.show();
        QTRY_VERIFY(!window.isBusy());
        TypeInto(Child<QLineEdit>(&window, "txtTermName"), name);
        // Queued for each row, but it decides the outcome just in the last one; the other two are
        // refused before the question is asked.
        m_prompt->messageAnswers.enqueue(answer);
        Click(&window, "cmdArchive");
        // Checked without waiting: a refusal or a no must not start any work.
        QVERIFY(!window.isBusy());
        QCOMPARE(m_prompt->messageTexts().size(), 1);
        QVERIFY2(m_prompt->messageTexts()[0].startsWith(message), qPrintable(m_prompt->messageTexts()[0]));
        QCOMPARE(count("tblTerm"), 1);
        // The typed name stays, so the user can correct it instead of typing it again.
        QCOMPARE(Child<QLineEdit>(&window, "txtTermName")->text(), name);
    }

    void renamesTheSelectedTerm() {
        ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, false});
        ArchiveTerm(CurrentDb(), {"第二学期", TestAdminName, false});
        TermArchiveWindow window;
        window.show();
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdTerms");
        auto* name = Child<QLineEdit>(&window, "txtTermName");
        TypeInto(name, QStringLiteral("上学期"));
        // Nothing is selected yet, so the name alone is not enough.
        Click(&window, "cmdRename");
        QCOMPARE(m_prompt->messageTexts().takeLast(), QStringLiteral("请先在列表中选择一个学期"));

        ClickCell(grid, 0, 0);
        // This is the name of the other term. The rename fails, and the next attempt works without
        // selecting the row again, so the selection outlasts the failure.
        TypeInto(name, QStringLiteral("第二学期"));
        Click(&window, "cmdRename");
        QTRY_VERIFY(!window.isBusy());
        QVERIFY2(
            m_prompt->messageTexts().last().contains(QStringLiteral("已经有名为“第二学期”的学期,请换一个学期名称")),
            qPrintable(m_prompt->messageTexts().last()));
        QCOMPARE(name->text(), QStringLiteral("第二学期"));
        TypeInto(name, QStringLiteral("上学期"));
        Click(&window, "cmdRename");
        QTRY_VERIFY(!window.isBusy());
        QVERIFY(name->text().isEmpty());
        QCOMPARE(m_prompt->messageTexts().last(), QStringLiteral("学期“第一学期”已改名为“上学期”"));
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("上学期"));
        QCOMPARE(grid->model()->index(1, 0).data().toString(), QStringLiteral("第二学期"));
        // The renamed term keeps its place in the list and is still selected after the reload.
        QCOMPARE(grid->selectionModel()->selectedRows().value(0).row(), 0);
        // The new name leads to the same id as the first term: the row was changed, not replaced.
        QCOMPARE(ScoreSetNamed(CurrentDb(), "上学期").termId(), ListTerms(CurrentDb()).first().id);
    }

    void deletesAfterABackupAndAQuestionNamingItsRows() {
        ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, false});
        // A fourth score between the two archives gives the terms different sizes, 3 and 4, so the
        // question shows which one it counted.
        AddScore("二班", "语文", "S201", 60, 60, 60);
        ArchiveTerm(CurrentDb(), {"第二学期", TestAdminName, false});
        TermArchiveWindow window;
        window.show();
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdTerms");
        ClickCell(grid, 1, 0);
        // The no is used up by the first click. The second click on delete finds the queue empty
        // and goes ahead.
        m_prompt->messageAnswers.enqueue(AnswerNo);
        Click(&window, "cmdDelete");
        const QString question =
            QStringLiteral("学期“第二学期”共有 4 条成绩。删除前将先备份数据库。\n确定删除这个学期吗?");
        QCOMPARE(m_prompt->messageTexts(), QStringList{question});
        QCOMPARE(count("tblTerm"), 2);

        Click(&window, "cmdDelete");
        QTRY_VERIFY(!window.isBusy());
        // The refused question, the repeated question and the closing report.
        QCOMPARE(m_prompt->messageTexts().size(), 3);
        const QString done = m_prompt->messageTexts().last();
        QVERIFY2(done.startsWith(QStringLiteral("已删除学期“第二学期”;备份:")), qPrintable(done));
        // The text after the label is the path of the backup, and that file must exist on disk.
        QVERIFY(QFile::exists(done.section(QStringLiteral("备份:"), 1)));
        QCOMPARE(gridRows(grid).size(), 1);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("第一学期"));
        // Of the 3 + 4 archived scores, the 3 of the first term remain.
        QCOMPARE(count("tblTermScore"), 3);
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_MAIN(tst_TermArchiveWindow)
#include "tst_TermArchiveWindow.moc"
