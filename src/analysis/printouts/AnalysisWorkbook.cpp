/*
 * Writes a report as a workbook with two sheets, one for the title, table, notes and charts and
 * one for the charts' data. Table texts are turned back into numbers on the way. The library
 * writes to a temporary file in the target's folder, which is renamed to the target after the
 * workbook has closed without error. Until then a failure throws and the temporary file is
 * removed, leaving an existing target untouched.
 */
#include "AnalysisPrintouts.h"
#include "ExportToExcel.h"
#include "WorkbookChart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <xlsxwriter.h>

namespace {

// Frees the workbook when an exception leaves the function before it is closed.
struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

// Names the sheet and is also handed to the chart helper, so both use the same name.
const char* const DataSheetName = "图表数据";

// The sheet holds numbers, not texts, so that the office can compute with them: "66.67%" is the
// share 0.6667 shown as a percentage, "75.00" the number 75 with two decimals.
void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const QString& text, lxw_format* decimals,
               lxw_format* percent) {
    bool ok = false;
    if (text.endsWith(QLatin1Char('%'))) {
        const double share = text.chopped(1).toDouble(&ok) / 100;
        if (ok) {
            worksheet_write_number(sheet, row, column, share, percent);
            return;
        }
    }
    // Reached also by a text that ends in % without being a number. What does not parse here, such
    // as 缺考, is written as text, and an empty cell is not written at all.
    const double number = text.toDouble(&ok);
    if (ok && !text.isEmpty()) {
        worksheet_write_number(sheet, row, column, number, text.contains(QLatin1Char('.')) ? decimals : nullptr);
        return;
    }
    if (!text.isEmpty())
        worksheet_write_string(sheet, row, column, text.toUtf8().constData(), nullptr);
}

} // namespace

void WriteAnalysisWorkbook(const AnalysisReport& report, const QString& file) {
    const QFileInfo target(file);
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw ExportError(QObject::tr("文件夹“%1”不存在。").arg(QDir::toNativeSeparators(folder)));
    // The workbook grows under a hidden name beside the target and takes its name only when complete.
    QTemporaryFile partial(folder + QStringLiteral("/.quorvane-analysis-XXXXXX.xlsx"));
    if (!partial.open())
        throw ExportError(
            QObject::tr("无法在文件夹“%1”中写入文件:%2").arg(QDir::toNativeSeparators(folder), partial.errorString()));
    const QString partialName = partial.fileName();
    // The library opens the file by name itself; closing it here keeps the file and its automatic
    // removal.
    partial.close();

    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(workbook_new(QFile::encodeName(partialName).constData()));
    if (!workbook)
        throw ExportError(QObject::tr("无法创建电子表格。"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), "分析");
    lxw_worksheet* data = workbook_add_worksheet(workbook.get(), DataSheetName);
    lxw_format* bold = workbook_add_format(workbook.get());
    format_set_bold(bold);
    lxw_format* decimals = workbook_add_format(workbook.get());
    format_set_num_format(decimals, "0.00");
    lxw_format* percent = workbook_add_format(workbook.get());
    format_set_num_format(percent, "0.00%");

    worksheet_write_string(sheet, 0, 0, report.table.title.toUtf8().constData(), bold);
    for (qsizetype column = 0; column < report.table.header.size(); ++column)
        worksheet_write_string(sheet, 2, lxw_col_t(column), report.table.header[column].toUtf8().constData(), bold);
    // Row 0 holds the title, row 1 stays blank and row 2 is the header. With 10 table rows and 4
    // notes, the table fills rows 3 to 12, the notes 14 to 17, and the charts start at rows 19 and
    // 36.
    lxw_row_t row = 3;
    for (const QStringList& cells : report.table.rows) {
        for (qsizetype column = 0; column < cells.size(); ++column)
            writeCell(sheet, row, lxw_col_t(column), cells[column], decimals, percent);
        ++row;
    }
    ++row;
    for (const QString& note : report.notes)
        worksheet_write_string(sheet, row++, 0, note.toUtf8().constData(), nullptr);
    ++row;
    // Declared outside the loop, so all charts work with one position in the data sheet.
    lxw_row_t dataRow = 0;
    for (const ReportChart& chart : report.charts) {
        worksheet_insert_chart(
            sheet, row, 0, AddWorkbookChart(workbook.get(), data, DataSheetName, dataRow, chart, chart.title, percent));
        row += 17;
    }

    // workbook_close() writes the file and frees the workbook even on failure, so ownership is
    // released first to avoid freeing it twice.
    const lxw_error closed = workbook_close(workbook.release());
    if (closed != LXW_NO_ERROR)
        throw ExportError(QObject::tr("无法保存电子表格“%1”:%2")
                              .arg(QDir::toNativeSeparators(file), QString::fromUtf8(lxw_strerror(closed))));
    // Temporary files are created for their owner alone, and the rename would carry that over to
    // the finished workbook.
    QFile::setPermissions(partialName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ReadOther);
    // rename() replaces an existing target in one step, so no reader ever sees half a workbook.
    if (std::rename(QFile::encodeName(partialName).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw ExportError(
            QObject::tr("无法保存电子表格“%1”:%2").arg(QDir::toNativeSeparators(file), qt_error_string(errno)));
    // After the rename the temporary name no longer belongs to this object, so there is nothing
    // left for it to remove.
    partial.setAutoRemove(false);
}
