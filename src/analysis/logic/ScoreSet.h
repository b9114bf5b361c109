#pragma once
// Which score rows an analysis reads: the current ones (tblExam, with the names as they stand) or
// the copy kept for one closed term (tblTermScore, with the names it had, and its own subject
// rules and comments). Every statistic, rank and band reads through one of these.

#include <QList>
#include <QString>
#include <QVariantList>

class clsCurrentDb;

class ScoreSet {
public:
    ScoreSet() = default; // the current scores
    static ScoreSet Current() { return {}; }
    static ScoreSet OfTerm(int termId, const QString& termName);

    bool isCurrent() const { return m_termId == 0; }
    int termId() const { return m_termId; } // 0 for the current scores
    // The term's 学期名称; "当前成绩" for the current scores.
    QString name() const;
    bool operator==(const ScoreSet&) const = default;

private:
    int m_termId = 0;
    QString m_termName;
};

// "当前成绩", as the term boxes and the print-outs name the current scores.
QString CurrentScoresName();

// The current scores, then every closed term in the order it was closed. Throws DbError.
QList<ScoreSet> ScoreSetChoices(clsCurrentDb& db);
// The closed term of this name (case as the database compares it); the current scores for an
// empty name or "当前成绩". Throws UnknownNameError for a name no term has, DbError.
ScoreSet ScoreSetNamed(clsCurrentDb& db, const QString& name);

// A relation of a statement's FROM with its values, bound before any of the rest of the statement.
struct ScoreSetSql {
    QString text;
    QVariantList parameters;
};
// Rows with the seven columns of qryExam (学号, 名字, 科目, 班级名称, 平时成绩, 考试成绩, 期评成绩):
// qryExam itself for the current scores.
ScoreSetSql ExamRows(const ScoreSet& set);
