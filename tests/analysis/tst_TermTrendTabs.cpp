/*
 * Drives the trend and progress tabs of AnalysisWindow through their widgets and compares grid
 * cells, chart series and message texts with known marks. A test picks a tab, fills in its inputs,
 * clicks cmdAnalyse, waits until isBusy turns false and only then reads the result. The tests
 * share process-wide state, namely the open database, SelectedStudentNo and the static hooks
 * OpenFile and OpenStudentFinder, so init and cleanup set it up and put it back around every test.
 */
#include "AnalysisWindow.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TermSchoolFixture.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QLineSeries>
#include <QTabWidget>
#include <QValueAxis>

namespace {

QList<QPointF> points(const QLineSeries* series) {
    return series->points();
}

} // namespace

// The tabs across terms of the analysis window, driven as a user does, on the school of three terms.
class tst_TermTrendTabs : public QObject {
    Q_OBJECT
private slots:
    // The order matters: the database is created through the folder, and the school is then added
    // to that database.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddThreeTermSchool();
        SelectedStudentNo.clear();
    }
    // Runs after a failed test too. The hooks go back first because the lambdas stored in them
    // refer to locals of the finished test. The database is released before the folder that
    // created it is destroyed.
    void cleanup() {
        AnalysisWindow::OpenFile = m_realOpenFile;
        AnalysisWindow::OpenStudentFinder = nullptr;
        SelectedStudentNo.clear();
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    void studentTrendWithItsRankChart() {
        AnalysisWindow window;
        window.show();
        Child<QTabWidget>(&window, "tabAnalysis")->setCurrentIndex(AnalysisWindow::StudentTrendTab);
        Click(&window, "cmdAnalyse");
        // Without a student number the click only yields this message, so there is no analysis to
        // wait for.
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("请先输入学号,或用“查找学生”选出学生")});

        TypeInto(Child<QLineEdit>(&window, "txtStudentNo"), "S03");
        Click(&window, "cmdAnalyse");
        // The analysis ends while the event loop runs, so the wait must come before the grid or
        // chart is read.
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdStudentTrend");
        QCOMPARE(HeaderTexts(grid), QStringList({"学期", "班级", "数学", "语文", "总分", "班名次", "年级名次"}));
        // Row 0 is the first term and row 2 the current marks. The total is 80 + 80 = 160.
        QCOMPARE(RowTexts(grid, 0), QStringList({FirstTerm, "一班", "80.00", "80.00", "160.00", "2", "3"}));
        QCOMPARE(RowTexts(grid, 2), QStringList({"当前成绩", "二班", "100.00", "95.00", "195.00", "1", "1"}));
        QChart* chart = Child<QChartView>(&window, "chtStudentTrend")->chart();
        QCOMPARE(chart->series().size(), 2);
        auto* grade = qobject_cast<QLineSeries*>(chart->series().at(1));
        QCOMPARE(grade->name(), QStringLiteral("年级名次"));
        // x is the position of the term, counted from 0, and y is the rank, so S03 climbs from
        // third to first.
        QCOMPARE(points(grade), (QList<QPointF>{{0, 3}, {1, 2}, {2, 1}}));
        auto* axis = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).first());
        // Rank 1 is the best, so the axis is reversed to make a rise in rank go upwards.
        QVERIFY(axis->isReverse());

        // A student missing from a term has no point there.
        SelectAllAndType(Child<QLineEdit>(&window, "txtStudentNo"), "S05");
        // Return in the number field must start the analysis just as the button does.
        QTest::keyClick(Child<QLineEdit>(&window, "txtStudentNo"), Qt::Key_Return);
        QTRY_VERIFY(!window.isBusy());
        // The missing term keeps its row, with the term's name and blank cells.
        QCOMPARE(RowTexts(grid, 1), QStringList({SecondTerm, "", "", "", "", "", ""}));
        // Fetched again, as a new analysis may have replaced the series that the earlier pointer
        // refers to.
        grade = qobject_cast<QLineSeries*>(Child<QChartView>(&window, "chtStudentTrend")->chart()->series().at(1));
        // The last point stays at x = 2 and does not move up to 1, so the points remain aligned
        // with their terms.
        QCOMPARE(points(grade), (QList<QPointF>{{0, 5}, {2, 6}}));

        SelectAllAndType(Child<QLineEdit>(&window, "txtStudentNo"), "S99");
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        // The list still holds the message about the missing number, hence last().
        QCOMPARE(m_prompt->messageTexts().last(), QStringLiteral("数据库中没有学号为“S99”的学生成绩"));
    }

    void theFindersStudentIsTaken() {
        int finderOpened = 0;
        // Stands in for the finder dialog: it leaves its choice in SelectedStudentNo before it
        // returns.
        AnalysisWindow::OpenStudentFinder = [&] {
            ++finderOpened;
            SelectedStudentNo = QStringLiteral("S06");
        };
        AnalysisWindow window;
        window.show();
        Child<QTabWidget>(&window, "tabAnalysis")->setCurrentIndex(AnalysisWindow::StudentTrendTab);
        Click(&window, "cmdFindStudent");
        QCOMPARE(finderOpened, 1);
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        QCOMPARE(Child<QLineEdit>(&window, "txtStudentNo")->text(), QStringLiteral("S06"));
        auto* grid = Child<QTableView>(&window, "grdStudentTrend");
        // S06 has one mark but not the other. The mark is shown, the total stays blank and both
        // ranks read 缺考.
        QCOMPARE(RowTexts(grid, 1), QStringList({SecondTerm, "一班", "75.00", "", "", "缺考", "缺考"}));
        // A number typed afterwards is not overwritten by the same choice again.
        SelectAllAndType(Child<QLineEdit>(&window, "txtStudentNo"), "S01");
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        // SelectedStudentNo still holds S06 here, so a row with the marks of S01 proves that the
        // typed number won.
        QCOMPARE(RowTexts(grid, 0).mid(0, 3), QStringList({FirstTerm, "一班", "90.00"}));
    }

    void classTrendWithItsChart() {
        AnalysisWindow window;
        window.show();
        Child<QTabWidget>(&window, "tabAnalysis")->setCurrentIndex(AnalysisWindow::ClassTrendTab);
        // This tab has its own class and subject boxes, so the general ones are switched off.
        QVERIFY(!Child<QListWidget>(&window, "lstClasses")->isEnabled());
        QVERIFY(!Child<QComboBox>(&window, "cboSubject")->isEnabled());
        Child<QComboBox>(&window, "cboTrendClass")->setCurrentText("二班");
        Child<QComboBox>(&window, "cboTrendSubject")->setCurrentText("数学");
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdClassTrend");
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(RowTexts(grid, 2),
                 QStringList({"当前成绩", "3", "75.00", "66.67%", "66.67%", "33.33%", "-1.10%", "2"}));
        QChart* chart = Child<QChartView>(&window, "chtClassTrend")->chart();
        auto* bars = qobject_cast<QBarSeries*>(chart->series().first());
        QCOMPARE(bars->barSets().first()->at(0), 77.5);
        QCOMPARE(bars->barSets().first()->at(1), 80.0);
        auto* low = qobject_cast<QLineSeries*>(chart->series().at(3));
        QCOMPARE(low->name(), QStringLiteral("低分率"));
        // The chart holds the exact third, while the grid shows it rounded to 33.33%.
        QCOMPARE(low->at(2).y(), 100.0 / 3);
    }

    void progressHighlightsWhoRoseAndFell() {
        AnalysisWindow window;
        window.show();
        Child<QTabWidget>(&window, "tabAnalysis")->setCurrentIndex(AnalysisWindow::ProgressTab);
        QVERIFY(!Child<QComboBox>(&window, "cboTerm")->isEnabled());
        QVERIFY(Child<QListWidget>(&window, "lstClasses")->isEnabled());
        auto* from = Child<QComboBox>(&window, "cboFromTerm");
        auto* to = Child<QComboBox>(&window, "cboToTerm");
        QCOMPARE(from->currentText(), SecondTerm);
        QCOMPARE(to->currentText(), QStringLiteral("当前成绩"));
        // The other box already stands on SecondTerm, so both terms are now the same and the
        // analysis is refused.
        to->setCurrentText(SecondTerm);
        Click(&window, "cmdAnalyse");
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("请选择两个不同的学期")});

        from->setCurrentText(FirstTerm);
        to->setCurrentText(QStringLiteral("当前成绩"));
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdProgress");
        QCOMPARE(HeaderTexts(grid), QStringList({"学号", "名字", "班级", FirstTerm + "名次", "当前成绩名次", "变化"}));
        // The change is the old rank minus the new one: 3 - 1 = +2, so a positive number is a
        // rise.
        QCOMPARE(RowTexts(grid, 0), QStringList({"S03", "学生S03", "一班 → 二班", "3", "1", "+2"}));
        const auto shade = [&](int row) {
            return grid->model()->index(row, 3).data(Qt::BackgroundRole).value<QBrush>();
        };
        QCOMPARE(shade(0).color(), QColor(214, 240, 214));
        // A cell without a background gives a default QBrush. Its colour is black, so the style is
        // what tells that nothing is shaded.
        QCOMPARE(shade(1).style(), Qt::NoBrush); // S02 unchanged
        QCOMPARE(RowTexts(grid, 4).first(), QStringLiteral("S01"));
        QCOMPARE(shade(4).color(), QColor(246, 214, 214));

        // Ranked within the class chosen on the left.
        auto* classes = Child<QListWidget>(&window, "lstClasses");
        classes->findItems("一班", Qt::MatchExactly).first()->setCheckState(Qt::Checked);
        from->setCurrentText(SecondTerm);
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        QCOMPARE(grid->model()->rowCount(), 3);
        // With no rank in the earlier term there is nothing to subtract, so the change is blank,
        // yet the student is still listed.
        QCOMPARE(RowTexts(grid, 2), QStringList({"S06", "学生S06", "一班", "缺考", "3", ""}));
    }

    void printsTheTabShown() {
        QStringList opened;
        // Records the path and reports success in place of opening the workbook.
        AnalysisWindow::OpenFile = [&](const QString& path) {
            opened << path;
            return true;
        };
        AnalysisWindow window;
        window.show();
        Child<QTabWidget>(&window, "tabAnalysis")->setCurrentIndex(AnalysisWindow::ClassTrendTab);
        Click(&window, "cmdWorkbook");
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("请先点击“分析”,再打印结果。")});
        Child<QComboBox>(&window, "cboTrendClass")->setCurrentText("一班");
        Child<QComboBox>(&window, "cboTrendSubject")->setCurrentText("数学");
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        Click(&window, "cmdWorkbook");
        QCOMPARE(opened.size(), 1);
        // Only the start of the name is compared: class, subject, kind of table and kind of mark.
        // What follows the dash is left open.
        QVERIFY2(QFileInfo(opened.first()).fileName().startsWith(QStringLiteral("一班 数学 历次对比(期评成绩)-")),
                 qPrintable(opened.first()));
        QVERIFY(QFileInfo(opened.first()).size() > 0);
        QFile::remove(opened.first());
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    // Initialised when the test object is constructed, before any test replaces the hook, so
    // cleanup has the original to restore.
    std::function<bool(const QString&)> m_realOpenFile = AnalysisWindow::OpenFile;
};

QTEST_MAIN(tst_TermTrendTabs)
#include "tst_TermTrendTabs.moc"
