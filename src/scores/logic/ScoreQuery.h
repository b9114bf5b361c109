#pragma once
// What a click on a subject of the query window does: the grid's rows, the summary of the class
// and subject, and the comment step. The window and the benchmarks call this one function.

#include "GradeComment.h"
#include "ScoreSummary.h"

#include <optional>

struct ScoreQueryResult {
    std::shared_ptr<Recordset> rows;    // for the grid, filtered as asked
    ScoreStats stats;                   // always the whole class and subject
    QString summary;                    // SummaryText(stats); empty when there are no rows
    std::optional<PairComment> comment; // only when the class and subject have rows
};

// On a closed term nothing is written: the comment is the one the term kept. Throws DbError.
ScoreQueryResult RunScoreQuery(clsCurrentDb& db, const QString& className, const QString& subjectName,
                               GridFilter filter = GridFilter::ClassRows, const ScoreSet& set = {});
