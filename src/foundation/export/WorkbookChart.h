#pragma once
// A ReportChart as a native chart of a libxlsxwriter workbook, over a block of cells that holds its
// figures, so that the office can restyle the chart and see the numbers behind it.

#include "ReportChart.h"

#include <xlsxwriter.h>

// Writes the block at `row` of `sheet` (named `sheetName`): `corner` and the series' names in its
// first row, the categories down column A below, one series a column; the chart's series refer to
// those cells. `row` moves to two rows below the block. `percent` formats shares.
lxw_chart* AddWorkbookChart(lxw_workbook* workbook, lxw_worksheet* sheet, const char* sheetName, lxw_row_t& row,
                            const ReportChart& chart, const QString& corner, lxw_format* percent);
