#pragma once
// The score list as a spreadsheet file: field names in row 1, one record per row below, the
// chart two rows under the last record. Written with libxlsxwriter in constant-memory mode, so
// a sheet of a million rows costs no more memory than one of a hundred.

#include "DbError.h"
#include "ReportChart.h"
#include "SheetRows.h"

#include <QDateTime>
#include <QString>
#include <functional>

class Recordset;

// A failure of the export (unreadable picture, full disk, too many rows). It is a DbError, so
// the windows' usual handling of database errors shows it.
class ExportError : public DbError {
public:
    // A failure of the spreadsheet export.
    explicit ExportError(const QString& reason);
    // A failure of another print-out, named by `operation` (e.g. "导出 PDF 文件").
    ExportError(const QString& operation, const QString& reason);
};

// Called now and then while the rows are written, and once at the end with done == total.
using ExportProgress = std::function<void(int done, int total)>;

// Opens a finished workbook in the user's spreadsheet program; false when nothing could open it.
// The window passes one that starts xdg-open and watches how it ends; tests pass a recorder.
using WorkbookOpener = std::function<bool(const QString& path)>;

// The most records one sheet holds below its row of field names.
constexpr int MaxWorkbookRecords = 1048575;

// Writes `records` to `targetFile` (an existing file there is replaced only once the new one is
// complete; a failure leaves nothing new behind). The picture, when `picturePath` is not empty,
// has its top-left corner at A(N + 3); any format Qt reads will do (GIF is stored as PNG).
// The records stand at the first one while they are written and after the last one at the end.
// Returns `targetFile`, or empty when there are no records: then nothing is written and the
// position is not touched. Throws ExportError.
QString WriteWorkbook(Recordset& records, const QString& picturePath, const QString& targetFile,
                      const ExportProgress& progress = {});

// Writes `rows` as WriteWorkbook writes records, then, two rows below the last record, the block of
// `chart`'s figures ("分数段" and the series' names, one row per category) with a native workbook
// chart over those cells beside it. Nothing new stays behind on a failure; leftovers of killed
// runs are not looked for (RemoveStaleWorkbookLeftovers, once a folder). Throws ExportError.
void WriteChartWorkbook(const SheetRows& rows, const ReportChart& chart, const QString& targetFile);

// Removes what killed exports left in `folder` and nobody writes any more.
void RemoveStaleWorkbookLeftovers(const QString& folder);

// The folder of this user's print-outs in the temporary folder, made when missing, that only this
// user may enter (0700). Throws ExportError when it cannot be made or is somebody else's.
QString PrivateTempFolder();

// A path in PrivateTempFolder() for a new workbook of one class and subject at `when`,
// e.g. "一班-数学-成绩单-20240601-143005.xlsx"; " (2)", " (3)" … are added while the name is taken.
// Characters a file name cannot hold become "_".
QString NewWorkbookPath(const QString& className, const QString& subjectName, const QDateTime& when);

// What the window does for "打印明细": writes the records (and picture) into a new workbook named
// after what it holds (`className`, `subjectName`) and the prompt's clock, then hands it to
// `open`. When `open` fails, a message tells the user where the file is. An empty `open` only
// writes. Returns the workbook's path; empty for an empty result set, which writes and opens
// nothing. Throws ExportError.
QString ExportToExcel(Recordset& records, const QString& picturePath, const QString& className,
                      const QString& subjectName, const WorkbookOpener& open, const ExportProgress& progress = {});

// The message for a workbook that nothing opened: where it is and what to do with it.
QString WorkbookNotOpenedMessage(const QString& path);
