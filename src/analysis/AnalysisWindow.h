#pragma once
// "成绩分析": 学科质量分析, 班级成绩单 and 分数段统计 of the chosen classes, each with its chart,
// of the current scores or of a closed term; and across terms 学生历次成绩, 班级历次对比 and 进退步.
// View only. The numbers are computed on a connection of their own off the window's thread, so
// that a large school never freezes the window.

#include "AnalysisPrintouts.h"
#include "ScoreAnalysis.h"
#include "TermTrend.h"

#include <QWidget>
#include <functional>
#include <optional>

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

class AnalysisWindow : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisWindow(QWidget* parent = nullptr);

    enum Tab { QualityTab = 0, SheetTab = 1, BandTab = 2, StudentTrendTab = 3, ClassTrendTab = 4, ProgressTab = 5 };
    bool isBusy() const { return m_busy; }

    // Hands a finished print-out to the user's program for it; false when none could open it.
    // Tests put a recorder here.
    static std::function<bool(const QString& path)> OpenFile;
    // Opens the student finder, whose chosen student 学生历次成绩 then takes; the main window sets it.
    static std::function<void()> OpenStudentFinder;

private:
    QWidget* qualityPage();
    QWidget* sheetPage();
    QWidget* bandPage();
    QWidget* studentTrendPage();
    QWidget* classTrendPage();
    QWidget* progressPage();
    // The student chosen in the finder since the last one taken, into the 学号 box.
    void takeFoundStudent();
    void fillTerms();
    void fillChoices();
    ScoreSet chosenSet() const;
    QStringList chosenClasses() const;
    void analyse();
    void setBusy(bool busy);
    enum class Printout { Workbook, Pages };
    void print(Printout kind);
    std::optional<AnalysisReport> currentReport() const;
    // Runs `work` on its own connection off this thread, then `show` here with what it gave.
    template <typename Result>
    void compute(std::function<Result(clsCurrentDb&)> work, std::function<void(const Result&)> show);

    QComboBox* m_term;
    QComboBox* m_subject;
    QComboBox* m_score;
    QListWidget* m_classes;
    QTabWidget* m_tabs;
    QPushButton* m_analyse;
    QPushButton* m_workbook;
    QPushButton* m_pages;
    QProgressBar* m_progress;
    QLabel* m_status;

    QTableView* m_qualityGrid;
    QChartView* m_qualityChart;
    QChartView* m_boxChart;
    QComboBox* m_sheetClass;
    QComboBox* m_ties;
    QTableView* m_sheetGrid;
    QChartView* m_sheetChart;
    QSpinBox* m_width;
    QTableView* m_bandGrid;
    QChartView* m_bandChart;
    QLineEdit* m_studentNo;
    QString m_takenStudentNo;
    QTableView* m_studentGrid;
    QChartView* m_studentChart;
    QComboBox* m_trendClass;
    QComboBox* m_trendSubject;
    QTableView* m_classTrendGrid;
    QChartView* m_classTrendChart;
    QComboBox* m_fromTerm;
    QComboBox* m_toTerm;
    QTableView* m_progressGrid;

    bool m_busy = false;
    std::optional<SubjectQuality> m_quality;
    std::optional<ClassSheet> m_sheet;
    std::optional<BandCounts> m_bands;
    std::optional<StudentTrend> m_studentTrend;
    std::optional<ClassTrend> m_classTrend;
    std::optional<Progress> m_termProgress;
};
