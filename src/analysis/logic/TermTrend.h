#pragma once
// Students and classes across terms: the closed terms of the archive in the order they were
// closed, then the current scores. Students are followed by 学号, classes and subjects by the
// names they had in each term; every number is the one the analysis of that term gives.

#include "ScoreAnalysis.h"
#include "ScoreSet.h"

#include <QList>
#include <QString>
#include <optional>

class clsCurrentDb;

// The archived terms by the time they were closed (then by ID), then the current scores when they
// hold any row. Throws DbError.
QList<ScoreSet> TermsInOrder(clsCurrentDb& db);

// The class / subject names of the current list and of every archived term, sorted.
QStringList ClassNamesOfAllTerms(clsCurrentDb& db);
QStringList SubjectNamesOfAllTerms(clsCurrentDb& db);

// One term of a student: the class, the 期评成绩 of each subject of the trend, and 总分 and its
// ranks as the class sheet of that term has them (the class's subjects; 年级名次 among every class).
struct StudentTerm {
    ScoreSet term;
    bool present = false; // false: the student has no score row in this term
    QString name;
    NamedId schoolClass;
    QVector<std::optional<double>> scores; // one per subject of the trend
    std::optional<double> total;
    std::optional<int> classRank;
    std::optional<int> gradeRank;
};

struct StudentTrend {
    QString number;           // 学号
    QString name;             // as in the latest term that holds the student
    QStringList subjects;     // every subject the student has a row in, in the order of their IDs
    QList<StudentTerm> terms; // every term, in order
};

// Stores each student's 总分 and ranks of the closed term, as FollowStudent shows them, in both tie
// styles; run once when the term is closed. Throws DbError.
void StoreTermRanks(clsCurrentDb& db, int termId);

// The closed terms' ranks are the stored ones. Throws DbError, UnknownNameError (no term holds the
// number).
StudentTrend FollowStudent(clsCurrentDb& db, const QString& number, TieStyle ties = TieStyle::Competition);

// One class in one subject over the terms: its row of that term's 学科质量分析 (期评成绩, every
// class with scores in the subject compared), none where it has no score in the subject.
struct ClassTerm {
    ScoreSet term;
    std::optional<QualityRow> row;
    SubjectRules rules;
};

struct ClassTrend {
    QString className;
    QString subject;
    QList<ClassTerm> terms; // every term, in order
};

// Throws DbError, UnknownNameError (no term knows the class or the subject).
ClassTrend FollowClass(clsCurrentDb& db, const QString& className, const QString& subjectName);

// Each student's 年级名次 in two terms, ranked in each among the chosen classes of that term as
// their class sheets rank them, and its change (positive: moved up).
struct ProgressRow {
    QString number;
    QString name;
    QString fromClass; // empty when the student is not in the classes in that term
    QString toClass;
    bool inFrom = false;
    bool inTo = false;
    std::optional<int> fromRank; // none: not there, or a score missing ("缺考")
    std::optional<int> toRank;
    std::optional<int> change() const;
    enum class Mark { None, Rose, Fell };
    Mark mark = Mark::None;
};

struct Progress {
    ScoreSet from;
    ScoreSet to;
    QStringList classes;
    // By the change, largest rise first (then by 学号), students without a change last. The ten
    // who rose most and the ten who fell most are marked, with any who tie the tenth.
    QList<ProgressRow> students;
};

// `classes` empty: every class with scores in either term. Throws DbError, UnknownNameError.
Progress CompareTerms(clsCurrentDb& db, const QString& fromTerm, const QString& toTerm, const QStringList& classes = {},
                      TieStyle ties = TieStyle::Competition);
