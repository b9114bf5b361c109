/*
 * Turns two settings texts into a drawable series in steps, each of which may refuse and so end
 * the whole request. The data text is cut into entries, the entries become worksheet rows with
 * range labels, and the rows become categories and numbers; the kind text is read on its own.
 * Counts stay text until the series is built, so a bad count is only found there.
 */
#include "PlotRequest.h"

#include <cstdint>
#include <limits>

namespace {

// Gives one part more than there are separators and keeps empty ones: an empty text gives one
// empty part, and "a||b" cut at "|" gives three.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A whole number in decimal digits, optionally signed and surrounded by spaces, as a spreadsheet
// or a basic-style conversion reads it; nothing else (no fraction, no exponent, no thousands).
std::optional<std::int64_t> parseWhole(const std::string& text, std::int64_t lowest, std::int64_t highest) {
    std::string::size_type i = 0;
    const auto n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const auto firstDigit = i;
    std::int64_t magnitude = 0;
    // One above the largest 32-bit value, so that -2147483648 can still be read. Stopping at the
    // first digit that passes it also keeps the 64-bit magnitude from overflowing on long texts.
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max() + std::int64_t{1};
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            return std::nullopt;
        ++i;
    }
    if (i == firstDigit)
        return std::nullopt;
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n)
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

bool HasChartData(const std::string& chartData) {
    return chartData.find('|') != std::string::npos;
}

std::optional<std::vector<ChartEntry>> ParseChartData(const std::string& chartData) {
    auto parts = split(chartData, '^');
    if (parts.size() > MaxChartEntries + 1)
        return std::nullopt;
    std::vector<ChartEntry> entries;
    // Starts at 1 to skip the part before the first "^": "x^0|3^10|5^20|0" gives 0/3, 10/5 and
    // 20/0. Fields after the second are ignored, and a text without "^" gives an empty list rather
    // than a refusal.
    for (std::size_t p = 1; p < parts.size(); ++p) {
        const auto fields = split(parts[p], '|');
        if (fields.size() < 2)
            return std::nullopt;
        entries.push_back({fields[0], fields[1]});
    }
    return entries;
}

std::optional<std::vector<WorksheetRow>> BuildWorksheetRows(const std::vector<ChartEntry>& entries) {
    // The row number is a 16-bit counter in the worksheet the office knows; more rows than that
    // are refused rather than wrapped.
    if (entries.size() + 1 > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        return std::nullopt;
    std::vector<WorksheetRow> rows;
    rows.reserve(entries.size() + 1);
    rows.push_back({"分数段", "人数"});
    for (std::size_t e = 0; e < entries.size(); ++e) {
        if (e + 1 == entries.size()) {
            rows.push_back({entries[e].lowerBound, entries[e].count});
            break;
        }
        // With bounds 0, 10 and 20 the rows read "0--10", "10--20" and "20". The next bound is
        // printed from its number, so " +10" appears as "10", while the row's own bound is copied
        // as it stands.
        const auto next = parseWhole(entries[e + 1].lowerBound, std::numeric_limits<std::int16_t>::min(),
                                     std::numeric_limits<std::int16_t>::max());
        if (!next)
            return std::nullopt;
        rows.push_back({entries[e].lowerBound + "--" + std::to_string(*next), entries[e].count});
    }
    return rows;
}

std::optional<ChartSeries> ChartSource(const std::vector<WorksheetRow>& rows) {
    // A1:B(n) needs n >= 1: a text with no entry at all names no range.
    if (rows.size() < 2)
        return std::nullopt;
    ChartSeries series;
    series.name = rows.front().b;
    // Stops before the last row, whose count is therefore never checked. A single entry gives a
    // series with a name but no values.
    for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
        const auto count =
            parseWhole(rows[r].b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        if (!count)
            return std::nullopt;
        series.categories.push_back(rows[r].a);
        series.values.push_back(static_cast<double>(*count));
    }
    return series;
}

std::optional<ChartKind> ParseChartKind(const std::string& kindText) {
    const auto kind =
        parseWhole(kindText, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!kind)
        return std::nullopt;
    switch (*kind) {
    case 1:
        return ChartKind::Columns3D;
    case 2:
        return ChartKind::Lines3D;
    case 3:
        return ChartKind::ExplodedPie3D;
    // Zero, negative numbers and those above 3 still make a chart; only a text that is no 32-bit
    // whole number is refused.
    default:
        return ChartKind::LibraryDefault;
    }
}

std::optional<ChartRequest> ParseChartRequest(const std::string& chartData, const std::string& kindText) {
    if (!HasChartData(chartData))
        return std::nullopt;
    const auto entries = ParseChartData(chartData);
    if (!entries)
        return std::nullopt;
    const auto rows = BuildWorksheetRows(*entries);
    if (!rows)
        return std::nullopt;
    const auto kind = ParseChartKind(kindText);
    if (!kind)
        return std::nullopt;
    auto series = ChartSource(*rows);
    if (!series)
        return std::nullopt;
    return ChartRequest{*kind, std::move(*series)};
}
