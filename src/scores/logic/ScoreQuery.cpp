#include "ScoreQuery.h"

#include "Recordset.h"
#include "clsCurrentDb.h"

ScoreQueryResult RunScoreQuery(clsCurrentDb& db, const QString& className, const QString& subjectName,
                               GridFilter filter, const ScoreSet& set) {
    ScoreQueryResult result;
    result.rows = QueryScoreRows(db, className, subjectName, filter, set);
    // The unfiltered grid already holds every row the summary needs; read them once, not twice.
    result.stats = filter == GridFilter::ClassRows ? SummarizeRows(*result.rows, className, subjectName)
                                                   : ComputeScoreStats(db, className, subjectName, set);
    result.summary = SummaryText(result.stats);
    if (result.stats.rowCount > 0) {
        std::optional<double> average;
        if (result.stats.term.scored > 0)
            average = result.stats.term.average;
        result.comment = CommentForPair(db, className, subjectName, average, set);
    }
    return result;
}
