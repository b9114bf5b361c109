#pragma once
// The score list and its chart laid out on A4 pages for printing without a spreadsheet program:
// class, subject and date at the top of every page, the field names repeated above the rows of
// each page, the chart after the table, and "第 1 页 / 共 2 页" at the foot. The same painting
// serves the window's print preview (a QPrinter) and the admin tool's PDF (a QPdfWriter).
// Needs a QGuiApplication (fonts); the offscreen platform will do.

#include "ReportChart.h"
#include "SheetRows.h"

#include <QDate>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;
class QPaintDevice;
class Recordset;

struct ScoreSheetHeader {
    QString className;
    QString subjectName;
    QDate date;
};

// One page of the sheet. Coordinates are device pixels inside the page's margins.
struct ScoreSheetPage {
    int firstRow = 0;      // the first record on this page
    int rowCount = 0;      // records on this page
    bool hasTable = false; // the row of field names (and the rows, if any) is on this page
    bool hasChart = false;
    QRectF chartRect;
};

struct ScoreSheetLayout {
    QVector<qreal> columnWidths; // together as wide as the page
    qreal tableTop = 0;          // where the row of field names starts on every page with a table
    qreal rowHeight = 0;
    QVector<ScoreSheetPage> pages; // never empty
};

// Splits the rows over pages of `device` (its width and height are the area inside the margins).
ScoreSheetLayout LayoutScoreSheet(QPaintDevice& device, const Recordset& rows, const QImage& chart);

// Paints every page on the painter's device, starting on its current page; new pages come from
// QPagedPaintDevice::newPage(). On a device without pages only the first page is painted.
// A null `chart` prints the table alone. The position of `rows` is not touched.
void PaintScoreSheet(QPainter& painter, const Recordset& rows, const QImage& chart, const ScoreSheetHeader& header);

// The same pages as an A4 PDF file; the file appears only when complete. Throws ExportError.
void WriteScoreSheetPdf(const QString& file, const Recordset& rows, const QImage& chart,
                        const ScoreSheetHeader& header);

// The same pages of records in memory, with `chart` painted in-process below the table where the
// picture would stand.
void WriteScoreSheetPdf(const QString& file, const SheetRows& rows, const ReportChart& chart,
                        const ScoreSheetHeader& header);

// How a value reads in a printed cell: empty for null, numbers without trailing zeros.
QString ScoreSheetCellText(const QVariant& value);
