/*
 * Builds the reports for a student's terms, a class's terms and the progress between two terms.
 * Each one joins the table made by the matching table function with charts filled from the same
 * data and the shared notes on trends. Every term, or every marked student, adds exactly one entry
 * to each series, which keeps the values in line with the categories.
 */
#include "TermTrendReports.h"

#include "TermTrendTables.h"

#include <QObject>

namespace {

ReportChart termChart(ReportChart::Kind kind, const QString& title, const QList<ScoreSet>& terms) {
    ReportChart chart;
    chart.kind = kind;
    chart.title = title;
    for (const ScoreSet& term : terms)
        chart.categories << term.name();
    return chart;
}

// A missing rank stays missing; turned into 0 it would look like a rank better than first.
std::optional<double> asNumber(const std::optional<int>& value) {
    return value ? std::optional<double>(*value) : std::nullopt;
}

} // namespace

AnalysisReport StudentTrendReport(const StudentTrend& trend) {
    QList<ScoreSet> terms;
    for (const StudentTerm& term : trend.terms)
        terms << term.term;
    ReportChart ranks = termChart(ReportChart::Kind::Lines, QObject::tr("历次名次"), terms);
    ReportChart totals = termChart(ReportChart::Kind::Columns, QObject::tr("历次总分"), terms);
    ranks.series = {{QObject::tr("班名次"), {}}, {QObject::tr("年级名次"), {}}};
    // Set for this chart because a smaller rank is the better one, unlike the totals beside it.
    ranks.reversed = true;
    totals.series = {{QObject::tr("总分"), {}}};
    for (const StudentTerm& term : trend.terms) {
        ranks.series[0].values << asNumber(term.classRank);
        ranks.series[1].values << asNumber(term.gradeRank);
        totals.series[0].values << term.total;
    }
    return {StudentTrendTable(trend), {ranks, totals}, TermTrendNotes()};
}

AnalysisReport ClassTrendReport(const ClassTrend& trend) {
    QList<ScoreSet> terms;
    for (const ClassTerm& term : trend.terms)
        terms << term.term;
    ReportChart averages = termChart(ReportChart::Kind::Columns, QObject::tr("历次平均分"), terms);
    ReportChart rates = termChart(ReportChart::Kind::Lines, QObject::tr("历次优秀率、及格率、低分率"), terms);
    rates.percent = true;
    averages.series = {{QObject::tr("平均分"), {}}};
    rates.series = {{QObject::tr("优秀率"), {}}, {QObject::tr("及格率"), {}}, {QObject::tr("低分率"), {}}};
    for (const ClassTerm& term : trend.terms) {
        // A term without a row for the class still adds an entry to each series, taken from a
        // default row. Skipping it would shift later values to earlier terms.
        const QualityRow row = term.row.value_or(QualityRow{});
        averages.series[0].values << row.average;
        rates.series[0].values << row.excellentRate;
        rates.series[1].values << row.passRate;
        rates.series[2].values << row.lowRate;
    }
    return {ClassTrendTable(trend), {averages, rates}, TermTrendNotes()};
}

AnalysisReport ProgressReport(const Progress& progress) {
    ReportChart ranks;
    ranks.kind = ReportChart::Kind::Columns;
    ranks.title = QObject::tr("进步、退步最多的学生的名次");
    ranks.series = {{progress.from.name(), {}}, {progress.to.name(), {}}};
    // Keeps the order of the progress list but takes only the marked students, so the chart stays
    // readable for a large grade while the table lists everyone. Each student gets two columns,
    // the rank in the earlier and in the later term.
    for (const ProgressRow& row : progress.students) {
        if (row.mark == ProgressRow::Mark::None)
            continue;
        ranks.categories << row.name;
        ranks.series[0].values << asNumber(row.fromRank);
        ranks.series[1].values << asNumber(row.toRank);
    }
    return {ProgressTable(progress), {ranks}, TermTrendNotes()};
}
