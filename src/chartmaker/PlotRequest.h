#pragma once
// The chart request that Quorvane leaves in the settings file (msTemp, msI), turned into the
// worksheet of bands and counts and the series to draw. Plain C++17: no Qt, so the Qt 6 tests
// link it without meeting plotwick's Qt 5.

#include <optional>
#include <string>
#include <vector>

enum class ChartKind { Columns3D, Lines3D, ExplodedPie3D, LibraryDefault };

struct ChartEntry {
    std::string lowerBound;
    std::string count;
};

// One worksheet row: column A and column B, as the texts written into the cells.
struct WorksheetRow {
    std::string a;
    std::string b;
};

struct ChartSeries {
    std::string name;
    std::vector<std::string> categories;
    std::vector<double> values;
};

// Only a text holding "|" asks for a chart; any other text makes none.
bool HasChartData(const std::string& chartData);

// The most entries Quorvane asks for: bands of ten from -32760 up to the closing entry 32750, each
// bound within 16 bits.
inline constexpr std::size_t MaxChartEntries = 6552;

// The entries after the first "^"; whatever stands before it is no entry. Empty when an entry
// has no "|" (its count is missing), or when there are more than MaxChartEntries.
std::optional<std::vector<ChartEntry>> ParseChartData(const std::string& chartData);

// Heading row "分数段"/"人数", then one row per entry: "lower--next lower" for every entry but the
// last, which stands alone and only closes the range. Empty when an entry is malformed or a next
// lower bound is no 16-bit whole number.
std::optional<std::vector<WorksheetRow>> BuildWorksheetRows(const std::vector<ChartEntry>& entries);

// The chart's source A1:B(n): the heading row and every row but the last. Empty when there is no
// entry row or a plotted count is no whole number.
std::optional<ChartSeries> ChartSource(const std::vector<WorksheetRow>& rows);

// "1", "2", "3" and any other whole number; empty for a text that is no whole number.
std::optional<ChartKind> ParseChartKind(const std::string& kindText);

struct ChartRequest {
    ChartKind kind = ChartKind::LibraryDefault;
    ChartSeries series;
};

// The whole request, or empty when no chart can be made from it.
std::optional<ChartRequest> ParseChartRequest(const std::string& chartData, const std::string& kindText);
