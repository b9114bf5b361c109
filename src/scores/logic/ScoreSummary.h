#pragma once
// The statistics of one class in one subject, their 22-line summary, and the grid's statements.

#include "ScoreSet.h"

#include <QString>
#include <QVariantList>
#include <memory>

class clsCurrentDb;
class Recordset;

inline constexpr double PassMark = 60;

// A statement text of the program's own with its bound values.
struct SqlStatement {
    QString text;
    QVariantList parameters;
};

// One of the three scores. Rows whose score is empty (or no number) are left out of everything here.
struct ScoreColumnStats {
    int scored = 0; // rows with a score
    double average = 0;
    double highest = 0;
    double lowest = 0;
    int passed = 0; // score ≥ 60
    int failed = 0; // score < 60
    bool operator==(const ScoreColumnStats&) const = default;
};

struct ScoreStats {
    QString className;
    QString subjectName;
    int rowCount = 0;
    ScoreColumnStats coursework; // 平时成绩
    ScoreColumnStats exam;       // 考试成绩
    ScoreColumnStats term;       // 期评成绩
    bool operator==(const ScoreStats&) const = default;
};

// The statistics over qryExam (or a closed term's copy of it) for the class and subject, in one
// aggregate statement. Throws DbError.
ScoreStats ComputeScoreStats(clsCurrentDb& db, const QString& className, const QString& subjectName,
                             const ScoreSet& set = {});
// The same statistics from the rows of the class and subject already read (columns found by name).
ScoreStats SummarizeRows(const Recordset& rows, const QString& className, const QString& subjectName);

// The summary as the query window shows it: 22 lines, each ending in CR LF, and one more line when
// some scores are empty. Empty when there are no rows.
QString SummaryText(const ScoreStats& stats);

// The OptKind buttons of the query window, by index.
enum class GridFilter {
    ClassRows = 0,  // 全班成绩: every row of the class and subject
    Passed = 1,     // 及格成绩: term score 60 or more
    Failed = 2,     // 不及格成绩: term score below 60
    AllSubjects = 3 // 全部成绩: every row of the class, in every subject
};
// Unknown indexes give ClassRows, the button selected at start.
GridFilter GridFilterFromOption(int index);
// All columns of qryExam (or a closed term's copy of it) for the grid.
SqlStatement GridStatement(GridFilter filter, const QString& className, const QString& subjectName,
                           const ScoreSet& set = {});

// The grid's rows. Throws DbError.
std::shared_ptr<Recordset> QueryScoreRows(clsCurrentDb& db, const QString& className, const QString& subjectName,
                                          GridFilter filter = GridFilter::ClassRows, const ScoreSet& set = {});
