#pragma once
// The rules a subject's scores are analysed by: 满分 and the lines of 优秀, 及格 and 低分. A line
// that was never set is its share of 满分, so that a subject of 150 marks needs only 满分.

#include <QString>
#include <optional>

class clsCurrentDb;
class ScoreSet;

struct SubjectRules {
    std::optional<double> full; // 满分 as stored; 100 when never set
    std::optional<double> excellent;
    std::optional<double> pass;
    std::optional<double> low;

    double fullMarks() const { return full.value_or(100); }
    double excellentLine() const { return excellent.value_or(fullMarks() * 0.85); }
    double passLine() const { return pass.value_or(fullMarks() * 0.6); }
    double lowLine() const { return low.value_or(fullMarks() * 0.4); }
    bool operator==(const SubjectRules&) const = default;
};

// The rules of the subject with this ID; all unset when it has none. Throws DbError.
SubjectRules ReadSubjectRules(clsCurrentDb& db, int subjectId);
// The rules the subject had in the set: those of today for the current scores, the copy kept with
// a closed term for it.
SubjectRules ReadSubjectRules(clsCurrentDb& db, const ScoreSet& set, int subjectId);
// Why these rules cannot be stored (满分 not above 0, a line outside 0 … 满分, the lines out of
// order); empty when they can.
QString CheckSubjectRules(const SubjectRules& rules);
// Stores the rules of the subject, replacing what it had, in one transaction. Throws DbError,
// also for rules that CheckSubjectRules refuses.
void SaveSubjectRules(clsCurrentDb& db, int subjectId, const SubjectRules& rules);

// The refusal of a typed score above the subject's 满分, when one is set; empty otherwise.
QString CheckScoreAgainstFullMarks(const SubjectRules& rules, double score);
