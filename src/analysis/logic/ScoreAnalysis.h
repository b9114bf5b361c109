#pragma once
// Score analysis by the school's conventions, for any set of classes and subjects: 三率一分 and
// the comparison of classes, score bands, and the students' ranks by 总分. The window, the
// print-outs, the admin tool and the benchmarks all compute through these functions.

#include "ScoreSet.h"
#include "SubjectRules.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <stdexcept>

class clsCurrentDb;
class QSqlQuery;

// A class or subject name that the database does not hold.
class UnknownNameError : public std::runtime_error {
public:
    explicit UnknownNameError(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Statement pieces and the streamed read of the analysis. "?, ?, …" for `count` values:
QString Placeholders(qsizetype count);
// The condition that `column` holds a number: a NULL, or a text left by an old import, is no score.
QString IsNumber(const QString& column);
// Each row of a large read, one at a time, without holding them all. Throws DbError.
void ForEachRow(clsCurrentDb& db, const QString& statement, const QVariantList& parameters,
                const std::function<void(const QSqlQuery&)>& take);

enum class AnalysedScore { Term, Coursework, Exam }; // 期评成绩, 平时成绩, 考试成绩
QString ScoreColumnName(AnalysedScore score);
// Nullopt for a name that is none of the three.
std::optional<AnalysedScore> AnalysedScoreFromName(const QString& name);

struct NamedId {
    int id = 0;
    QString name;
    bool operator==(const NamedId&) const = default;
};

// Every class / subject in the order of their IDs: of the database for the current scores, of the
// term's rows (with the names they had) for a closed term.
QList<NamedId> AllClasses(clsCurrentDb& db, const ScoreSet& set);
QList<NamedId> AllSubjects(clsCurrentDb& db, const ScoreSet& set);
QList<NamedId> AllClasses(clsCurrentDb& db);
QList<NamedId> AllSubjects(clsCurrentDb& db);
// The classes / subjects of these names, in the order given, as AllClasses / AllSubjects know
// them. Throws UnknownNameError.
QList<NamedId> ClassesNamed(clsCurrentDb& db, const ScoreSet& set, const QStringList& names);
NamedId SubjectNamed(clsCurrentDb& db, const ScoreSet& set, const QString& name);
QList<NamedId> SubjectsNamed(clsCurrentDb& db, const ScoreSet& set, const QStringList& names);
QList<NamedId> ClassesNamed(clsCurrentDb& db, const QStringList& names);
NamedId SubjectNamed(clsCurrentDb& db, const QString& name);
QList<NamedId> SubjectsNamed(clsCurrentDb& db, const QStringList& names);

// The numbers of one class, or of the whole group (合计), in one subject.
struct QualityRow {
    NamedId group;    // the class; for 合计 id 0 and the name "合计"
    int enrolled = 0; // 应考人数: students of the class (of a closed term: those with a score in it)
    int sat = 0;      // 实考人数: those with a number in the analysed score
    std::optional<double> average, highest, lowest, median, deviation;
    std::optional<double> excellentRate, passRate, lowRate, scoreRate;
    std::optional<double> aboveAverage; // 超均率; never for 合计
    std::optional<int> rank;            // 名次 by 平均分; never for 合计
};

struct SubjectQuality {
    ScoreSet set;
    NamedId subject;
    SubjectRules rules;
    AnalysedScore score = AnalysedScore::Term;
    QList<QualityRow> classes; // in the order of their class IDs
    QualityRow total;
    // The analysed scores of each class, lowest first, in the order of `classes`.
    QVector<QVector<double>> scores;
};

// One subject of the set, by the rules the set has, over the comparison group: `classes` (empty:
// every class with scores in the subject). Throws DbError, UnknownNameError.
SubjectQuality AnalyseSubject(clsCurrentDb& db, const ScoreSet& set, const QString& subjectName,
                              const QStringList& classes = {}, AnalysedScore score = AnalysedScore::Term);
SubjectQuality AnalyseSubject(clsCurrentDb& db, const QString& subjectName, const QStringList& classes = {},
                              AnalysedScore score = AnalysedScore::Term);

// Score bands [a, a + width) from 0 to 满分, the top band closed.
struct ScoreBand {
    double from = 0;
    double to = 0;
    QString label; // "0-10", …, "90-100"
};
QVector<ScoreBand> ScoreBands(double fullMarks, double width);
// The band a score falls into, or -1 for a score below 0 or above 满分.
int BandOf(const QVector<ScoreBand>& bands, double score);

struct BandRow {
    NamedId group;
    QVector<int> counts; // one per band
    int total = 0;       // 实考人数; a score outside 0 … 满分 counts here but in no band
    std::optional<double> share(int band) const;
};

struct BandCounts {
    ScoreSet set;
    NamedId subject;
    SubjectRules rules;
    QVector<ScoreBand> bands;
    QList<BandRow> classes;
    BandRow total;
};

// Bands of `width` (> 0) over the comparison group, as AnalyseSubject chooses it. Throws DbError,
// UnknownNameError.
BandCounts CountBands(clsCurrentDb& db, const ScoreSet& set, const QString& subjectName, double width = 10,
                      const QStringList& classes = {}, AnalysedScore score = AnalysedScore::Term);
BandCounts CountBands(clsCurrentDb& db, const QString& subjectName, double width = 10, const QStringList& classes = {},
                      AnalysedScore score = AnalysedScore::Term);
BandCounts CountBands(const SubjectQuality& quality, double width);

// What a box plot draws of sorted scores: the extremes, the quartiles (medians of the lower and the
// upper half, the middle score left out of both) and the median. Nullopt for no score.
struct BoxFigures {
    double lowest = 0, lowerQuartile = 0, median = 0, upperQuartile = 0, highest = 0;
    bool operator==(const BoxFigures&) const = default;
};
std::optional<BoxFigures> BoxFiguresOf(const QVector<double>& sorted);

enum class TieStyle { Competition, Dense }; // 1, 1, 3 or 1, 1, 2

// The rank of a value among `values`, highest first: competition style counts every higher value,
// dense style every higher distinct value.
class RankTable {
public:
    RankTable() = default;
    RankTable(QVector<double> values, TieStyle ties);
    int rankOf(double value) const;

private:
    QVector<double> m_values;
};

// 总分 over a set of subjects with its ranks in the comparison group and in each class, from the
// group's scores given one at a time (one per student and subject) or as sums. A student has a
// 总分 only with a score in every subject.
class TotalRanking {
public:
    TotalRanking(qsizetype subjectCount, TieStyle ties);
    void add(int studentId, int classId, double score) { addSum(studentId, classId, score, 1); }
    // The sum of `count` of the student's scores at once.
    void addSum(int studentId, int classId, double sum, qsizetype count);
    // After the last score.
    void rank();
    std::optional<double> total(int studentId) const;
    std::optional<int> gradeRank(int studentId) const;
    std::optional<int> classRank(int studentId) const;

private:
    struct Total {
        int classId = 0;
        double sum = 0;
        qsizetype count = 0;
    };
    const Total* complete(int studentId) const;
    qsizetype m_subjectCount;
    TieStyle m_ties;
    QHash<int, Total> m_totals;
    RankTable m_grade;
    QHash<int, RankTable> m_classes;
};

struct StudentRanks {
    int studentId = 0;
    QString number; // 学号
    QString name;
    QVector<std::optional<double>> scores; // 期评成绩, one per subject of the sheet
    QVector<std::optional<int>> subjectClassRanks;
    QVector<std::optional<int>> subjectGradeRanks;
    std::optional<double> total;                        // only when every subject has a score
    std::optional<int> classRank;                       // 班名次 by 总分
    std::optional<int> gradeRank;                       // 年级名次 by 总分
    bool missing() const { return !total.has_value(); } // shown as "缺考"
};

struct ClassSheet {
    ScoreSet set;
    NamedId schoolClass;
    QList<NamedId> subjects;
    QList<NamedId> group; // the comparison group of 年级名次, the class among them; empty: the default
    TieStyle ties = TieStyle::Competition;
    QList<StudentRanks> students; // in the order of 学号
};

// The sheet of one class: each student's 期评成绩 in `subjects` (empty: every subject with scores
// in the class), 总分 and ranks within the class and within `group` (empty: every class with scores
// in those subjects; the class itself always belongs to it). A closed term's class is its students
// with scores in it, under the names they had. Throws DbError, UnknownNameError.
ClassSheet RankClass(clsCurrentDb& db, const ScoreSet& set, const QString& className, const QStringList& group = {},
                     const QStringList& subjects = {}, TieStyle ties = TieStyle::Competition);
ClassSheet RankClass(clsCurrentDb& db, const QString& className, const QStringList& group = {},
                     const QStringList& subjects = {}, TieStyle ties = TieStyle::Competition);
