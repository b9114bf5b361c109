#pragma once
// The chart request of the query window: the band range typed by the user, the band counts of the
// coursework scores, and the texts msTemp and msI handed to the chart maker.

#include "ScoreSummary.h"

#include <QMap>
#include <QString>
#include <optional>

class clsCurrentDb;

// Band indexes from `first` to `last`; band i starts at 10·i. No band when first > last.
struct BandRange {
    int first = 0;
    int last = -1;
    bool isEmpty() const { return first > last; }
    bool operator==(const BandRange&) const = default;
};

struct BandRangeCheck {
    std::optional<BandRange> range;
    QString message; // why the texts were refused
};

// From the texts of txtS and txtE: each a number rounded to a whole one (a half to the even one);
// first = s / 10 and last = e / 10 rounded up for a remainder, both cut toward zero. Every band
// bound must lie within −32768 … 32767.
BandRangeCheck BandRangeFromTexts(const QString& startText, const QString& endText);

// Coursework scores of the class and subject per band index, in one grouped statement. Plotted
// bands i < last count 10·i ≤ score < 10·i + 10, the top one (last − 1) also its upper bound; the
// closing entry `last` counts 10·last < score ≤ 10·last + 10. Bands without scores are absent.
// Throws DbError.
QMap<int, int> CountBands(clsCurrentDb& db, const QString& className, const QString& subjectName,
                          const BandRange& range);

// Every row of qryExam by class name, subject name and 学号, followed by two columns: the coursework
// score as a number, and its band index as CountBands counts it (NULL where it counts in none). For
// the batch, which counts the bands of every class and subject as it reads their rows.
SqlStatement RowsWithBandsStatement(const BandRange& range);

// "^lower|count" for every index of the range in ascending order; a missing count is 0.
QString ChartDataText(const BandRange& range, const QMap<int, int>& counts);

// msI for the chart option buttons Opt1 … Opt3 (1 … 3); anything else is Opt1, selected at start.
QString ChartKindFromOption(int option);

struct ChartRequest {
    QString msTemp;
    QString msI;
    QString message; // set when the range was refused; msTemp is then empty
    // The click stops quietly when the range holds no band.
    bool hasBands() const { return msTemp.contains(QLatin1Char('|')); }
};

// Builds the texts to write; writes nothing. Throws DbError.
ChartRequest PutCharInfo(clsCurrentDb& db, const QString& className, const QString& subjectName,
                         const QString& startText, const QString& endText, int kindOption);
