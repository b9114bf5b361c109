/*
 * Drives the analysis window and the subject rules dialog through their real controls, then checks
 * the grids, charts, messages, stored rows and printed files. Seven scores of four students are
 * added before every test, and the expected figures are worked out from them. An analysis runs for
 * the tab in front and finishes after the click returns, so the tests wait until the window is no
 * longer busy before they read a result. Message boxes go to a scripted prompt that records them,
 * and one test swaps the static OpenFile hook to catch the paths of printed files.
 */
#include "../scores/logic/ScoreFixture.h"
#include "AnalysisWindow.h"
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "SubjectRulesDialog.h"
#include "TermArchive.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"

#include <QBarSeries>
#include <QBarSet>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineSeries>
#include <QProcess>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTimer>

// The analysis window and the subject rules dialog, driven as a user does.
class tst_AnalysisWindow : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        // Unless a test picks another score, the last of the three marks is the one analysed, so
        // 数学 is 90, 50 and 95 in 一班 and 100 in 二班.
        AddScore("一班", "数学", "S101", 80, 90, 90);
        AddScore("一班", "语文", "S101", 80, 70, 70);
        AddScore("一班", "数学", "S102", 60, 40, 50);
        AddScore("一班", "语文", "S102", 60, 90, 90);
        // S103 gets no 语文 score on purpose: this is the student without a total, marked 缺考 in the
        // ranking.
        AddScore("一班", "数学", "S103", 60, 40, 95);
        AddScore("二班", "数学", "S201", 70, 100, 100);
        AddScore("二班", "语文", "S201", 70, 100, 60);
    }
    void cleanup() {
        // OpenFile is static and would outlive the test that replaced it, along with a lambda that
        // refers to that test's local list.
        AnalysisWindow::OpenFile = m_realOpenFile;
        ReleaseDatabase();
        m_prompt.reset();
        m_folder.reset();
    }

    // Every tab shows of a closed term what it showed of the scores the term was closed from.
    void everyTabAnalysesAClosedTerm() {
        const auto allRows = [](const QTableView* grid) {
            QList<QStringList> rows;
            for (int row = 0; row < grid->model()->rowCount(); ++row)
                rows << RowTexts(grid, row);
            return rows;
        };
        // Gives the grid texts in the order quality, sheet, bands. They are copied as strings, so
        // they can still be compared after the window they came from is gone.
        const auto shownOnEveryTab = [&](AnalysisWindow& window) {
            QList<QList<QStringList>> shown;
            auto* tabs = Child<QTabWidget>(&window, "tabAnalysis");
            for (const auto& [tab, grid] :
                 {std::pair{AnalysisWindow::QualityTab, "grdQuality"}, std::pair{AnalysisWindow::SheetTab, "grdSheet"},
                  std::pair{AnalysisWindow::BandTab, "grdBands"}}) {
                tabs->setCurrentIndex(tab);
                Click(&window, "cmdAnalyse");
                // QTRY_VERIFY leaves the enclosing function with a bare return, which does not
                // compile in a lambda that returns a list. The inner lambda returns nothing and
                // gives the macro a place to return from.
                [&] { QTRY_VERIFY(!window.isBusy()); }();
                shown << allRows(Child<QTableView>(&window, grid));
            }
            return shown;
        };
        QList<QList<QStringList>> before;
        {
            AnalysisWindow window;
            window.show();
            auto* term = Child<QComboBox>(&window, "cboTerm");
            // With no term archived yet, the current scores are the one choice.
            QCOMPARE(term->count(), 1);
            QCOMPARE(term->currentText(), QStringLiteral("当前成绩"));
            before = shownOnEveryTab(window);
        }
        QVERIFY(!before[0].isEmpty() && !before[1].isEmpty() && !before[2].isEmpty());
        ArchiveTerm(CurrentDb(), {"第一学期", TestAdminName, true});
        // Renaming the class after archiving shows whether the term keeps its own names: the
        // current list must say 新一班 while the closed term still says 一班. Without this step, a term
        // that looked names up in the live table would pass as well.
        Exec(QStringLiteral("UPDATE tblClass SET 班级名称 = '新一班' WHERE 班级名称 = '一班'"));

        AnalysisWindow window;
        window.show();
        auto* term = Child<QComboBox>(&window, "cboTerm");
        QCOMPARE(term->currentText(), QStringLiteral("当前成绩"));
        QCOMPARE(Items(Child<QListWidget>(&window, "lstClasses")), (QStringList{"新一班", "二班"}));
        // Choosing a term refills the class list and the class box at once, with no click on the
        // analyse button.
        term->setCurrentIndex(term->findText(QStringLiteral("第一学期")));
        QCOMPARE(Items(Child<QListWidget>(&window, "lstClasses")), (QStringList{"一班", "二班"}));
        QCOMPARE(Child<QComboBox>(&window, "cboClass")->currentText(), QStringLiteral("一班"));
        QCOMPARE(shownOnEveryTab(window), before);
    }

    void qualityOfTheChosenClasses() {
        AnalysisWindow window;
        window.show();
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdQuality");
        QCOMPARE(HeaderTexts(grid).first(), QStringLiteral("班级"));
        // One row for each of the two classes and a closing 合计 row.
        QCOMPARE(grid->model()->rowCount(), 3);
        // The mean is 235 / 3 = 78.33 and the median 90. The deviation divides by n - 1: the
        // squares add up to 1216.67, half of that is 608.33, and its root is 24.66. Two of three
        // marks reach 85 and 60, hence 66.67% twice, and none is as low as 40. Against the overall
        // mean 335 / 4 = 83.75, the class stands at (78.33 - 83.75) / 83.75 = -6.47%, second
        // behind 二班.
        QCOMPARE(RowTexts(grid, 0), QStringList({"一班", "3", "3", "78.33", "95.00", "50.00", "90.00", "24.66",
                                                 "66.67%", "66.67%", "0.00%", "78.33%", "-6.47%", "2"}));
        QCOMPARE(RowTexts(grid, 2).first(), QStringLiteral("合计"));
        QChart* chart = Child<QChartView>(&window, "chtQuality")->chart();
        QCOMPARE(chart->series().size(), 4);
        auto* bars = qobject_cast<QBarSeries*>(chart->series().first());
        QVERIFY(bars);
        // Position 1 on the axis is 二班, whose single mark is 100.
        QCOMPARE(bars->barSets().first()->at(1), 100.0);
        auto* excellent = qobject_cast<QLineSeries*>(chart->series().at(1));
        QCOMPARE(excellent->name(), QStringLiteral("优秀率"));
        // The chart holds the unrounded share, 2 of 3 as a percentage, while the grid shows
        // 66.67%.
        QCOMPARE(excellent->at(0).y(), 200.0 / 3);
        auto* boxes =
            qobject_cast<QBoxPlotSeries*>(Child<QChartView>(&window, "chtQualityBox")->chart()->series().first());
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(boxes->boxSets().first()->at(QBoxSet::Median), 90.0);

        // Only 二班, in 考试成绩.
        auto* classes = Child<QListWidget>(&window, "lstClasses");
        // In the first run no class was ticked and both came out; one tick narrows the result to
        // 二班 and its 合计 row.
        classes->item(1)->setCheckState(Qt::Checked);
        Child<QComboBox>(&window, "cboScore")->setCurrentIndex(2);
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(RowTexts(grid, 0).mid(0, 4), QStringList({"二班", "1", "1", "100.00"}));
        // A successful analysis shows no message box.
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void sheetSortsByItsColumns() {
        AnalysisWindow window;
        window.show();
        Child<QTabWidget>(&window, "tabAnalysis")->setCurrentIndex(AnalysisWindow::SheetTab);
        Child<QComboBox>(&window, "cboClass")->setCurrentIndex(0);
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdSheet");
        QCOMPARE(HeaderTexts(grid), QStringList({"学号", "名字", "数学", "语文", "总分", "班名次", "年级名次"}));
        QCOMPARE(ColumnTexts(grid, 0), QStringList({"S101", "S102", "S103"}));
        // S101 has 90 + 70 = 160 and ties with S201 of 二班 at 100 + 60 = 160, so both are first in
        // the grade and S102 with 140 is third, not second. S103 lacks 语文 and gets no rank.
        QCOMPARE(ColumnTexts(grid, 6), QStringList({"1", "3", "缺考"}));
        // 数学 90, 50, 95 in 一班; 100 in 二班.
        QCOMPARE(grid->model()->index(0, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("班名次 2,年级名次 3"));
        QCOMPARE(grid->model()->index(2, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("班名次 1,年级名次 2"));
        // S103 has no mark in 语文, so there is no rank to show in a tooltip.
        QVERIFY(grid->model()->index(2, 3).data(Qt::ToolTipRole).isNull());
        // Numbers stand to the right, names to the left.
        const auto alignment = [grid](int row, int column) {
            // The role may hold vertical flags too; the mask leaves the horizontal part alone for
            // the comparison.
            return Qt::Alignment(grid->model()->index(row, column).data(Qt::TextAlignmentRole).toInt()) &
                   Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(alignment(0, 4), Qt::AlignRight);
        QVERIFY(alignment(0, 1) != Qt::AlignRight);
        // A click on 总分 orders by the number; a second click turns the order round.
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(grid->horizontalHeader()->sectionViewportPosition(4) + 5, 5));
        const QStringList ascending = ColumnTexts(grid, 4);
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(grid->horizontalHeader()->sectionViewportPosition(4) + 5, 5));
        // The blank total of S103 sorts below the numbers: first when ascending, last when
        // descending.
        QCOMPARE(ascending, QStringList({"", "140.00", "160.00"}));
        QCOMPARE(ColumnTexts(grid, 4), QStringList({"160.00", "140.00", ""}));
        auto* boxes = qobject_cast<QBoxPlotSeries*>(Child<QChartView>(&window, "chtSheet")->chart()->series().first());
        QCOMPARE(boxes->count(), 2);
    }

    void bandsOfTheChosenWidth() {
        AnalysisWindow window;
        window.show();
        Child<QTabWidget>(&window, "tabAnalysis")->setCurrentIndex(AnalysisWindow::BandTab);
        Child<QSpinBox>(&window, "spnWidth")->setValue(50);
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        auto* grid = Child<QTableView>(&window, "grdBands");
        QCOMPARE(HeaderTexts(grid), QStringList({"班级", "0-50", "50-100", "合计"}));
        // The 50 of S102 lies on the border and counts in 50-100, so a band includes its lower
        // end. That leaves 0 in the first band and 3 in the second.
        QCOMPARE(RowTexts(grid, 0), QStringList({"一班", "0", "3", "3"}));
        auto* stacked =
            qobject_cast<QStackedBarSeries*>(Child<QChartView>(&window, "chtBands")->chart()->series().first());
        QCOMPARE(stacked->count(), 2);
        // The full mark of 100 in 二班 belongs to the last band, which therefore includes its upper
        // end too.
        QCOMPARE(stacked->barSets().at(1)->at(1), 1.0);
    }

    void aSubjectGoneMeanwhileIsReported() {
        AnalysisWindow window;
        window.show();
        // The window has already filled its subject box, so it still offers 数学 after the rows are
        // gone, and the analysis itself has to notice.
        Exec(QStringLiteral("DELETE FROM tblExam"));
        Exec(QStringLiteral("DELETE FROM tblSubject"));
        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("数据库中没有科目“数学”")});
        // A failed run must give the button back, or the user could not try again.
        QCOMPARE(Child<QPushButton>(&window, "cmdAnalyse")->isEnabled(), true);
    }

    void printOutsAskForTheSchoolOnce() {
        QStringList opened;
        AnalysisWindow::OpenFile = [&](const QString& path) {
            opened << path;
            return true;
        };
        AnalysisWindow window;
        window.show();
        // Printing before any analysis has nothing to print: it shows a hint and opens no file.
        Click(&window, "cmdPdf");
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("请先点击“分析”,再打印结果。")});
        QVERIFY(opened.isEmpty());

        Click(&window, "cmdAnalyse");
        QTRY_VERIFY(!window.isBusy());
        int asked = 0;
        // Runs from a timer because the click that opens the input dialog does not return until
        // the dialog closes. The timer fires inside the dialog's own event loop, finds it as the
        // active modal widget and accepts it. If no dialog is open it does nothing and asked stays
        // as it is.
        const auto answerSchool = [&] {
            if (auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                ++asked;
                ask->setTextValue(QStringLiteral("第一中学"));
                ask->accept();
            }
        };
        QTimer::singleShot(0, this, answerSchool);
        Click(&window, "cmdPdf");
        QCOMPARE(asked, 1);
        QCOMPARE(QString::fromStdString(ReadIniValue("SchoolName")), QStringLiteral("第一中学"));
        // Armed again although no question is expected: if the dialog did come up, it would be
        // answered and counted as 2 instead of blocking the test.
        QTimer::singleShot(0, this, answerSchool);
        Click(&window, "cmdPdf");
        QCOMPARE(asked, 1);
        Click(&window, "cmdWorkbook");
        QCOMPARE(opened.size(), 3);
        QVERIFY(opened[0].endsWith(QStringLiteral(".pdf")) && opened[2].endsWith(QStringLiteral(".xlsx")));
        // Printing the same result twice gives two files, so the second does not overwrite the
        // first.
        QVERIFY(opened[0] != opened[1]);
        for (const QString& path : opened)
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
        QProcess pdftotext;
        // The second PDF is read because it was made without asking, which shows that the school
        // name came from the stored setting.
        pdftotext.start(QStringLiteral("pdftotext"), {opened[1], QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(60000));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("第一中学")) &&
                     text.contains(QStringLiteral("数学 学科质量分析(期评成绩)")),
                 qPrintable(text));
        // These files were written by the window at paths of its own choosing, so the test removes
        // them itself.
        for (const QString& path : opened)
            QFile::remove(path);
    }

    void rulesAreSavedAndRefused() {
        SubjectRulesDialog dialog;
        dialog.show();
        auto* full = Child<QLineEdit>(&dialog, "txtFull");
        auto* pass = Child<QLineEdit>(&dialog, "txtPass");
        QCOMPARE(Child<QComboBox>(&dialog, "cboSubject")->currentText(), QStringLiteral("数学"));
        TypeInto(full, "150");
        // The hint follows the full mark as it is typed, before anything is saved: 60% of 150 is
        // 90.
        QCOMPARE(pass->placeholderText(), QStringLiteral("90"));
        Click(&dialog, "cmdSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("科目“数学”的设置已保存")});
        QCOMPARE(Scalar(QStringLiteral("SELECT 满分 FROM tblSubjectRule")).toDouble(), 150.0);
        // A line left blank is stored as NULL and not as the 90 shown in the hint.
        QVERIFY(Scalar(QStringLiteral("SELECT 及格线 FROM tblSubjectRule")).isNull());

        m_prompt->messages.clear();
        TypeInto(pass, "200");
        Click(&dialog, "cmdSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("及格线必须在 0 到满分 150 之间")});
        // The second character is the letter O, not a zero, so this is not a number.
        TypeInto(pass, "6O");
        Click(&dialog, "cmdSave");
        QCOMPARE(m_prompt->messageTexts().last(), QStringLiteral("“6O”不是一个数"));
        // Neither refused entry reached the table.
        QVERIFY(Scalar(QStringLiteral("SELECT 及格线 FROM tblSubjectRule")).isNull());

        // Another subject shows its own rules; back again, the stored ones.
        Child<QComboBox>(&dialog, "cboSubject")->setCurrentIndex(1);
        QCOMPARE(full->text(), QString());
        // Coming back reloads the stored rule: 150 returns, and the rejected pass line is gone
        // from the box.
        Child<QComboBox>(&dialog, "cboSubject")->setCurrentIndex(0);
        QCOMPARE(full->text(), QStringLiteral("150"));
        QCOMPARE(pass->text(), QString());
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    // Read when the test object is constructed, before any test can replace the hook, so cleanup
    // has the real function to put back.
    const std::function<bool(const QString&)> m_realOpenFile = AnalysisWindow::OpenFile;
};

QTEST_MAIN(tst_AnalysisWindow)
#include "tst_AnalysisWindow.moc"
