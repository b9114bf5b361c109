/*
 * Writes the figures of a chart into a block of cells and builds a native chart whose series refer
 * to those cells. The header row and the column of each series are used both for writing and for
 * the ranges, so a change to the block's shape must be made in both places. The caller's `row` is
 * moved on at the end, so that blocks can follow one another down the sheet.
 */
#include "WorkbookChart.h"

lxw_chart* AddWorkbookChart(lxw_workbook* workbook, lxw_worksheet* sheet, const char* sheetName, lxw_row_t& row,
                            const ReportChart& chart, const QString& corner, lxw_format* percent) {
    const uint8_t type = chart.kind == ReportChart::Kind::StackedColumns ? LXW_CHART_COLUMN_STACKED
                         : chart.kind == ReportChart::Kind::Lines        ? LXW_CHART_LINE
                                                                         : LXW_CHART_COLUMN;
    lxw_chart* made = workbook_add_chart(workbook, type);
    const QByteArray title = chart.title.toUtf8();
    chart_title_set_name(made, title.constData());
    const lxw_row_t header = row;
    worksheet_write_string(sheet, header, 0, corner.toUtf8().constData(), nullptr);
    for (qsizetype c = 0; c < chart.categories.size(); ++c)
        worksheet_write_string(sheet, header + 1 + lxw_row_t(c), 0, chart.categories[c].toUtf8().constData(), nullptr);
    for (qsizetype s = 0; s < chart.series.size(); ++s) {
        // Column 0 holds the categories, so the first series goes to column 1.
        const auto column = lxw_col_t(s + 1);
        worksheet_write_string(sheet, header, column, chart.series[s].name.toUtf8().constData(), nullptr);
        // A missing value leaves its cell empty instead of writing a 0.
        for (qsizetype c = 0; c < chart.series[s].values.size(); ++c)
            if (const auto value = chart.series[s].values[c])
                worksheet_write_number(sheet, header + 1 + lxw_row_t(c), column, *value,
                                       chart.percent ? percent : nullptr);
        // Without categories the range would end above its first row, so the series gets its name
        // cell but no place in the chart.
        if (chart.categories.isEmpty())
            continue;
        // The last row is included: with the header in row 4 and three categories the figures fill
        // rows 5 to 7.
        const lxw_row_t last = header + lxw_row_t(chart.categories.size());
        lxw_chart_series* series = chart_add_series(made, nullptr, nullptr);
        chart_series_set_categories(series, sheetName, header + 1, 0, last, 0);
        chart_series_set_values(series, sheetName, header + 1, column, last, column);
        chart_series_set_name_range(series, sheetName, header, column);
        if (chart.kind == ReportChart::Kind::Lines)
            chart_series_set_marker_type(series, LXW_CHART_MARKER_AUTOMATIC);
    }
    if (chart.percent)
        chart_axis_set_num_format(made->y_axis, "0%");
    chart_axis_set_min(made->y_axis, 0);
    if (chart.reversed)
        chart_axis_set_reverse(made->y_axis);
    // In that example this gives 9, which leaves row 8 blank between two blocks.
    row = header + lxw_row_t(chart.categories.size()) + 2;
    return made;
}
