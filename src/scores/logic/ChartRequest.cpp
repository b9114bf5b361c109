/*
 * Turns the two typed range texts into band indexes, counts coursework scores per band in SQL, and
 * joins the counts into the text for the chart. PutCharInfo runs these steps in order and stops
 * before the database if the range is refused. The band rule lives in one place, bandIndex, so the
 * counts for a single pair and the statement that reads all rows put a score in the same band.
 */
#include "ChartRequest.h"

#include "NumberFormat.h"
#include "Recordset.h"
#include "ScoreSql.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr std::int64_t BoundMin = -32768;
constexpr std::int64_t BoundMax = 32767;

std::optional<std::int64_t> wholeNumber(const QString& text, const QString& label, QString& message) {
    const auto value = ParseNumberText(text);
    if (!value) {
        message = text.trimmed().isEmpty()
                      ? QObject::tr("请输入分数段的%1").arg(label)
                      : QObject::tr("分数段的%1“%2”不是一个数字,请重新输入").arg(label, text.trimmed());
        return std::nullopt;
    }
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const double rounded = std::nearbyint(*value);
    // This wider limit keeps the cast and the band arithmetic within their types; the narrower
    // limit is applied to the band bounds later.
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max()) {
        message = QObject::tr("分数段的%1“%2”超出范围,请输入 -32768 至 32767 之间的分数").arg(label, text.trimmed());
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace

BandRangeCheck BandRangeFromTexts(const QString& startText, const QString& endText) {
    BandRangeCheck check;
    const auto s = wholeNumber(startText, QObject::tr("起点"), check.message);
    if (!s)
        return check;
    const auto e = wholeNumber(endText, QObject::tr("终点"), check.message);
    if (!e)
        return check;
    const std::int64_t first = *s / 10;
    // With 55 and 95, first is 5 and last is 9 + 1 = 10: the plotted bands run from 50 to 100, and
    // the closing entry reaches 110. An end of 100 also gives 10, as it leaves no remainder.
    const std::int64_t last = *e / 10 + (*e % 10 != 0 ? 1 : 0);
    // The upper bound of the closing entry counts too: last = 3275 ends at 32760 and passes, 3276
    // ends at 32770 and is refused.
    if (first <= last && (10 * first < BoundMin || 10 * last + 10 > BoundMax)) {
        check.message = QObject::tr("分数段超出范围:各段的分数界限必须在 -32768 至 32767 之间,请重新输入");
        return check;
    }
    // An empty range is no error: the click then does nothing, whatever the numbers.
    check.range = BandRange{static_cast<int>(first), static_cast<int>(last)};
    return check;
}

namespace {

// The band index of the coursework score `s` as CountBands counts it; NULL for a score in no band.
// The scores are shifted to start at the range's lower bound, so that cutting the quotient toward
// zero is the floor also for negative bounds. With a single entry there is no plotted band to take
// a score equal to its lower bound.
SqlStatement bandIndex(const BandRange& range) {
    const int base = 10 * range.first;
    const int top = 10 * range.last;
    const QVariant topBand = range.last > range.first ? QVariant(range.last - 1) : QVariant(QMetaType(QMetaType::Int));
    // The values follow the order of the question marks, and the order of the branches matters.
    // For bands 0 to 10, 105 gives 10, exactly 100 gives 9, 89.5 gives 8 and 111 gives NULL. From
    // a lower bound of -20, -15 is shifted to 5 and lands in band -2. A NULL score fails each test
    // and stays NULL through the sum.
    return {QStringLiteral("CASE WHEN s < ? OR s > ? THEN NULL WHEN s > ? THEN ? WHEN s = ? THEN ? "
                           "ELSE ? + CAST((s - ?) / 10.0 AS INTEGER) END"),
            {base, top + 10, top, range.last, top, topBand, range.first, base}};
}

QString courseworkNumber() {
    return ScoreSql::NumericScore(QStringLiteral("平时成绩"));
}

} // namespace

QMap<int, int> CountBands(clsCurrentDb& db, const QString& className, const QString& subjectName,
                          const BandRange& range) {
    QMap<int, int> counts;
    if (range.isEmpty())
        return counts;
    const SqlStatement band = bandIndex(range);
    // The band placeholders stand before those of the pair condition in the text, so their values
    // must come first in the list. One arg() call with three texts fills all places at once, so
    // inserted text is not searched for markers.
    const auto rows = db.OpenRecordset(
        QStringLiteral("SELECT band, COUNT(*) FROM (SELECT %1 AS band FROM (SELECT %2 AS s FROM qryExam WHERE %3)) "
                       "WHERE band IS NOT NULL GROUP BY band")
            .arg(band.text, courseworkNumber(), ScoreSql::PairCondition()),
        band.parameters + QVariantList{className, subjectName});
    for (int row = 0; row < rows->RecordCount(); ++row)
        counts[rows->ValueAt(row, 0).toInt()] = rows->ValueAt(row, 1).toInt();
    return counts;
}

SqlStatement RowsWithBandsStatement(const BandRange& range) {
    const SqlStatement band = bandIndex(range);
    // The inner query gives the score the name s, which the band expression needs; q.* carries it
    // along just before the band.
    return {QStringLiteral("SELECT q.*, %1 AS band FROM (SELECT qryExam.*, %2 AS s FROM qryExam) AS q "
                           "ORDER BY q.班级名称, q.科目, q.学号")
                .arg(band.text, courseworkNumber()),
            band.parameters};
}

QString ChartDataText(const BandRange& range, const QMap<int, int>& counts) {
    QString text;
    // Bands 0 to 2 with counts 3 for band 0 and 1 for band 2 give "^0|3^10|0^20|1". An empty range
    // gives an empty text.
    for (int i = range.first; i <= range.last; ++i)
        text += QLatin1Char('^') + QString::number(10 * i) + QLatin1Char('|') + QString::number(counts.value(i, 0));
    return text;
}

QString ChartKindFromOption(int option) {
    return QString::number(option >= 1 && option <= 3 ? option : 1);
}

ChartRequest PutCharInfo(clsCurrentDb& db, const QString& className, const QString& subjectName,
                         const QString& startText, const QString& endText, int kindOption) {
    ChartRequest request;
    // The kind is set before the range is checked, so a refused request carries it too.
    request.msI = ChartKindFromOption(kindOption);
    const BandRangeCheck check = BandRangeFromTexts(startText, endText);
    if (!check.range) {
        request.message = check.message;
        return request;
    }
    // An empty range also comes here: text and message both stay empty, which tells it apart from
    // a refused one.
    request.msTemp = ChartDataText(*check.range, CountBands(db, className, subjectName, *check.range));
    return request;
}
