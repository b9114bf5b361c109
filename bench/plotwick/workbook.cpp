// The default chart request as a workbook: the same sheet of bands and counts and a column chart
// of A1:B11 with value labels and legend keys, for a spreadsheet program to draw.
// Usage: plotwick_workbook <xlsx path>

#include <xlsxwriter.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    static const char* const bands[] = {"0--10",  "10--20", "20--30", "30--40",  "40--50", "50--60",
                                        "60--70", "70--80", "80--90", "90--100", "100"};
    static const int counts[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};
    lxw_workbook* workbook = workbook_new(argv[1]);
    if (!workbook)
        return 1;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "分数段", nullptr);
    worksheet_write_string(sheet, 0, 1, "人数", nullptr);
    for (int r = 0; r < 11; ++r) {
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), 0, bands[r], nullptr);
        worksheet_write_number(sheet, static_cast<lxw_row_t>(r + 1), 1, counts[r], nullptr);
    }
    lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_COLUMN);
    lxw_chart_series* series = chart_add_series(chart, "=Sheet1!$A$2:$A$11", "=Sheet1!$B$2:$B$11");
    chart_series_set_name(series, "=Sheet1!$B$1");
    chart_series_set_labels(series);
    chart_series_set_labels_legend(series);
    chart_title_off(chart);
    worksheet_insert_chart(sheet, 1, 3, chart);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
