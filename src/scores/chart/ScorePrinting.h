#pragma once
// What the query window's chart and print buttons do: "查看对应图形" opens the chart viewer,
// "打印明细" hands the grid's rows and the chart to the spreadsheet program, "打印预览" lays them
// out on A4 pages for the printer. Each leaves the hand-off idle (isOk = "0", no picture).

#include "ExportToExcel.h"

#include <QString>
#include <memory>

class QWidget;
class Recordset;
class frmChart;

// The query window's state at the click.
struct ScoreSheetSource {
    QString className;
    QString subjectName;
    QString startText;               // txtS
    QString endText;                 // txtE
    int kindOption = 1;              // 1 … 3 for Opt1 … Opt3
    std::shared_ptr<Recordset> rows; // the grid's result set; null before the first query
    bool allSubjects = false;        // "全部成绩": the rows hold every subject of the class
};

// "查看对应图形": the chart request, then the viewer (application-modal, deletes itself on close).
// Returns the viewer, or nullptr when the request was refused; a message said why.
frmChart* ShowChart(QWidget* queryWindow, const ScoreSheetSource& source);

// "打印明细": the chart, then a new workbook with the rows and the chart, handed to xdg-open.
// Returns the workbook's path; empty when nothing was exported (a message said why). When the
// opener fails, now or later, a message tells the user where the workbook is.
QString PrintScoreDetails(QWidget* queryWindow, const ScoreSheetSource& source);

// "打印预览": the chart, then the print preview of the score sheet. Returns false when it could
// not be shown (a message said why).
bool PreviewScoreSheet(QWidget* queryWindow, const ScoreSheetSource& source);
