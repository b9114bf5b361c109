/*
 * Turns the results of the analyses across terms into tables of finished texts, each a title, a
 * header and one row per term or student. The small helpers at the top decide when a missing rank
 * becomes an empty cell and when it becomes 缺考. Rows keep the order of the data they are given,
 * and a cell belongs to its heading by position alone, so a header and the code filling its rows
 * have to change together.
 */
#include "TermTrendTables.h"

#include <QObject>

namespace {

QString rank(const std::optional<int>& value) {
    return value ? QString::number(*value) : QString();
}

// The order of the checks matters: absence from the term gives an empty cell, and only then does a
// missing total mean 缺考. A student with a total but no rank gets an empty cell from rank().
QString termRank(bool present, const std::optional<double>& total, const std::optional<int>& value) {
    if (!present)
        return {};
    return total ? rank(value) : QObject::tr("缺考");
}

// QString::number writes a minus but no plus, so only rises need the sign added: 3 gives "+3", 0
// gives "0", -2 gives "-2".
QString signedChange(const std::optional<int>& change) {
    if (!change)
        return {};
    return *change > 0 ? QLatin1Char('+') + QString::number(*change) : QString::number(*change);
}

// The arrow appears only when both terms hold the student and the names differ; otherwise the
// class of the later term is preferred, then that of the earlier one.
QString classCell(const ProgressRow& row) {
    if (row.inFrom && row.inTo && row.fromClass != row.toClass)
        return row.fromClass + QStringLiteral(" → ") + row.toClass;
    return row.inTo ? row.toClass : row.fromClass;
}

// Unlike termRank there is no total to consult here, so for a student who is present the missing
// rank itself stands for 缺考.
QString progressRank(bool present, const std::optional<int>& value) {
    if (!present)
        return {};
    return value ? rank(value) : QObject::tr("缺考");
}

} // namespace

AnalysisTable StudentTrendTable(const StudentTrend& trend) {
    AnalysisTable table;
    table.title = QObject::tr("%1 %2 历次成绩").arg(trend.number, trend.name);
    table.header = QStringList{QObject::tr("学期"), QObject::tr("班级")} + trend.subjects +
                   QStringList{QObject::tr("总分"), QObject::tr("班名次"), QObject::tr("年级名次")};
    for (const StudentTerm& term : trend.terms) {
        QStringList cells{term.term.name(), term.schoolClass.name};
        // Needs one entry per subject, empty ones included; a shorter list would slide 总分 and the
        // ranks under the wrong headings.
        for (const auto& score : term.scores)
            cells << TwoDecimals(score);
        cells << TwoDecimals(term.total) << termRank(term.present, term.total, term.classRank)
              << termRank(term.present, term.total, term.gradeRank);
        table.rows << cells;
    }
    return table;
}

AnalysisTable ClassTrendTable(const ClassTrend& trend) {
    AnalysisTable table;
    table.title = QObject::tr("%1 %2 历次对比(期评成绩)").arg(trend.className, trend.subject);
    table.header =
        QStringList{QObject::tr("学期"),   QObject::tr("实考人数"), QObject::tr("平均分"), QObject::tr("优秀率"),
                    QObject::tr("及格率"), QObject::tr("低分率"),   QObject::tr("超均率"), QObject::tr("名次")};
    for (const ClassTerm& term : trend.terms) {
        if (!term.row) {
            // Seven empty cells after the term's name fill the eight columns, so a term without
            // the class keeps its row.
            table.rows << (QStringList{term.term.name()} + QStringList(7, QString()));
            continue;
        }
        const QualityRow& row = *term.row;
        table.rows << QStringList{term.term.name(),
                                  QString::number(row.sat),
                                  TwoDecimals(row.average),
                                  Percentage(row.excellentRate),
                                  Percentage(row.passRate),
                                  Percentage(row.lowRate),
                                  Percentage(row.aboveAverage),
                                  rank(row.rank)};
    }
    return table;
}

AnalysisTable ProgressTable(const Progress& progress) {
    AnalysisTable table;
    table.title = QObject::tr("进退步(%1 → %2)").arg(progress.from.name(), progress.to.name());
    table.header = QStringList{QObject::tr("学号"),
                               QObject::tr("名字"),
                               QObject::tr("班级"),
                               progress.from.name() + QObject::tr("名次"),
                               progress.to.name() + QObject::tr("名次"),
                               QObject::tr("变化")};
    for (const ProgressRow& row : progress.students)
        table.rows << QStringList{row.number,
                                  row.name,
                                  classCell(row),
                                  progressRank(row.inFrom, row.fromRank),
                                  progressRank(row.inTo, row.toRank),
                                  signedChange(row.change())};
    return table;
}

QStringList TermTrendNotes() {
    return {
        QObject::tr("学期按归档的先后排列,“当前成绩”为尚未归档的成绩;学生按学号跟踪,班级和科目按各学期当时的名称。"),
        QObject::tr("每个学期的数字与该学期的成绩分析相同:总分为本班各科期评成绩之和,缺少任一科成绩者记“缺考”,"
                    "不排名次;同分同名次。"),
        QObject::tr("班级历次对比中,超均率与名次相对于该学期该科目有成绩的全部班级。"),
        QObject::tr("进退步中,年级名次在所选班级中排列,变化 = 前一学期名次 − 后一学期名次,正数为进步。")};
}
