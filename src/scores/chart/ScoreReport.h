#pragma once
// The score sheet of a class and subject with its chart, as a workbook or as A4 pages, for the
// windows' print-outs and the admin tool's report files. No widgets: Qt Core and Gui only.

#include "ChartHandOff.h"
#include "ChartRequest.h"
#include "ExportToExcel.h"

#include <QImage>
#include <functional>
#include <memory>

class clsCurrentDb;
class Recordset;

// Why a chart request cannot go on: the range was refused, or it holds no band. Empty when it can.
QString ChartRequestProblem(const ChartRequest& request, const QString& startText, const QString& endText);

enum class ScoreReportFormat { Workbook, Pages };

struct ScoreReportOptions {
    QString startText = QStringLiteral("0");
    QString endText = QStringLiteral("100");
    int kindOption = 1;
    std::chrono::milliseconds timeout = ChartHandOff::defaultTimeout();
    ExportProgress progress;           // rows written, for workbooks
    std::function<void()> chartQueued; // the chart waits for another requester's hand-off
};

// Writes the score list of one class and subject (all columns of qryExam) with its chart to
// `file`. Returns empty when the file was written, otherwise why nothing was written (no rows,
// no band, no chart). Throws DbError (ExportError for the file).
QString WriteScoreReport(clsCurrentDb& db, const QString& className, const QString& subjectName,
                         ScoreReportFormat format, const QString& file, const ScoreReportOptions& options = {});

struct ScoreReportPair {
    QString className;
    QString subjectName;
};
// Every class and subject with score rows, by class name and subject name. Throws DbError.
QVector<ScoreReportPair> ScoreReportPairs(clsCurrentDb& db);

// What most file systems take as the longest file name.
inline constexpr int DefaultFileNameBytes = 255;

// A file name for one class and subject: "一班-数学.xlsx" or ".pdf", characters a file name
// cannot hold replaced by "_"; number 2, 3 … adds " (2)", " (3)" …. Names too long for
// `maxNameBytes` lose the end of "class-subject", never the number or the suffix.
QString ScoreReportFileName(const ScoreReportPair& pair, ScoreReportFormat format, int number = 1,
                            int maxNameBytes = DefaultFileNameBytes);
