#pragma once
// The analysis print-outs: a workbook with the table and native workbook charts (the office can
// restyle them in its spreadsheet program), and A4 pages with the school's name, title, date,
// table, chart and the definitions behind the numbers. No widgets, so the admin tool writes the
// same files; the pages need a QGuiApplication (fonts), the offscreen platform will do.

#include "AnalysisTables.h"
#include "ExportToExcel.h"
#include "ReportChart.h"

#include <QDate>
#include <QDateTime>

class QPainter;

struct AnalysisReport {
    AnalysisTable table;
    QList<ReportChart> charts;
    QStringList notes;
};

// 各班平均分 as columns and the three rates as lines.
AnalysisReport QualityReport(const SubjectQuality& quality);
// Each student's 总分 as columns.
AnalysisReport SheetReport(const ClassSheet& sheet);
// The classes' counts stacked in each band.
AnalysisReport BandReport(const BandCounts& counts);

// A new, empty file in the user's private temporary folder for a print-out of `title` at `when`,
// e.g. "数学 学科质量分析(期评成绩)-20240601-143005.pdf"; " (2)", " (3)" … while the name is taken, and
// characters a file name cannot hold become "_". Throws ExportError.
QString NewAnalysisFilePath(const QString& title, const QDateTime& when, const QString& suffix);

// Writes the workbook; an existing file is replaced only by a complete one. Throws ExportError.
void WriteAnalysisWorkbook(const AnalysisReport& report, const QString& file);

// Paints the pages on the painter's paged device, starting on its current page; long tables go
// on over pages with their header row repeated.
void PaintAnalysisPages(QPainter& painter, const AnalysisReport& report, const QString& schoolName, const QDate& date);
// The same pages as an A4 PDF; the file appears only when complete. Throws ExportError.
void WriteAnalysisPdf(const AnalysisReport& report, const QString& schoolName, const QDate& date, const QString& file);
