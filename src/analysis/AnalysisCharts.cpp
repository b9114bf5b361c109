/*
 * Builds the charts of the analysis reports from figures that are already computed. The public
 * functions collect names and values in the same order, since bars, boxes and line points meet
 * their category by position alone. Small helpers create the chart and its axes and attach the
 * series, and two larger ones draw the box plots and the averages with their rates. A finished
 * chart owns its series and axes and is itself handed to the caller without a parent.
 */
#include "AnalysisCharts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QChart>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

namespace {

QChart* newChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // The chart is complete as soon as it is built, so it can be drawn at once without catching an
    // animation halfway.
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

QBarCategoryAxis* categories(QChart* chart, const QStringList& names) {
    auto* axis = new QBarCategoryAxis;
    axis->append(names);
    chart->addAxis(axis, Qt::AlignBottom);
    return axis;
}

QValueAxis* valueAxis(QChart* chart, double top, const QString& title, Qt::Alignment side) {
    auto* axis = new QValueAxis;
    axis->setRange(0, top);
    axis->setTitleText(title);
    // Drops needless zeros, so 20 is not labelled 20.0.
    axis->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(axis, side);
    return axis;
}

void attach(QAbstractSeries* series, QChart* chart, QAbstractAxis* x, QAbstractAxis* y) {
    // The order matters: a series can be attached only to axes of the chart it already belongs to,
    // and the helpers above have added the axes by then.
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

QChart* boxChart(const QString& title, const QStringList& names, const QVector<QVector<double>>& scores, double top) {
    QChart* chart = newChart(title);
    auto* series = new QBoxPlotSeries;
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto* box = new QBoxSet(names[i]);
        // The five values go in by position, from lowest to highest. Without figures the box is
        // still appended, so that the later boxes stay above their own names.
        if (const auto figures = BoxFiguresOf(scores[i]))
            *box << figures->lowest << figures->lowerQuartile << figures->median << figures->upperQuartile
                 << figures->highest;
        series->append(box);
    }
    chart->legend()->hide();
    attach(series, chart, categories(chart, names), valueAxis(chart, top, QObject::tr("分数"), Qt::AlignLeft));
    return chart;
}

// Each row's 平均分 as bars, with 优秀率, 及格率 and 低分率 as lines on a percentage axis; a row
// that is null has neither.
QChart* averagesAndRates(const QString& title, const QStringList& names, const QList<const QualityRow*>& rows,
                         double fullMarks) {
    QChart* chart = newChart(title);
    auto* averages = new QBarSet(QObject::tr("平均分"));
    // lines is filled in this order, so index r means the same rate in both.
    const std::pair<QString, std::optional<double> QualityRow::*> rates[] = {
        {QObject::tr("优秀率"), &QualityRow::excellentRate},
        {QObject::tr("及格率"), &QualityRow::passRate},
        {QObject::tr("低分率"), &QualityRow::lowRate}};
    QList<QLineSeries*> lines;
    for (const auto& [name, field] : rates) {
        lines << new QLineSeries;
        lines.last()->setName(name);
        lines.last()->setPointsVisible(true);
    }
    // A missing row or average adds a bar of 0 to hold the place of its name. A missing rate adds
    // no point, and the line then runs straight from the point before to the one after.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        *averages << (rows[i] ? rows[i]->average.value_or(0) : 0);
        // Category i lies at x = i, and the rates are fractions: 0.85 in the third row becomes the
        // point (2, 85).
        for (qsizetype r = 0; r < lines.size() && rows[i]; ++r)
            if (const auto rate = rows[i]->*rates[r].second)
                lines[r]->append(double(i), *rate * 100);
    }
    auto* bars = new QBarSeries;
    bars->append(averages);
    // Shared by the bars and the lines, so that both stand above the same names; only the vertical
    // axes differ.
    QBarCategoryAxis* x = categories(chart, names);
    attach(bars, chart, x, valueAxis(chart, fullMarks, QObject::tr("平均分"), Qt::AlignLeft));
    QValueAxis* percent = valueAxis(chart, 100, QObject::tr("比率(%)"), Qt::AlignRight);
    for (QLineSeries* line : lines)
        attach(line, chart, x, percent);
    return chart;
}

} // namespace

QChart* QualityChart(const SubjectQuality& quality) {
    QStringList names;
    QList<const QualityRow*> rows;
    // Taken by reference because the addresses are kept: a copy would leave pointers to a row that
    // is gone after each round.
    for (const QualityRow& row : quality.classes) {
        names << row.group.name;
        rows << &row;
    }
    return averagesAndRates(QObject::tr("%1 各班平均分与三率").arg(quality.subject.name), names, rows,
                            quality.rules.fullMarks());
}

QChart* ClassTrendChart(const ClassTrend& trend) {
    QStringList names;
    QList<const QualityRow*> rows;
    // Terms may differ in full marks, and the axis must hold the largest: 100 and 150 give 150. It
    // stays at 100 when no term has a row.
    double top = 100;
    for (const ClassTerm& term : trend.terms) {
        names << term.term.name();
        rows << (term.row ? &*term.row : nullptr);
        if (term.row)
            top = std::max(top, term.rules.fullMarks());
    }
    return averagesAndRates(QObject::tr("%1 %2 历次平均分与三率").arg(trend.className, trend.subject), names, rows,
                            top);
}

QChart* StudentRankChart(const StudentTrend& trend) {
    QChart* chart = newChart(QObject::tr("%1 %2 历次名次").arg(trend.number, trend.name));
    QStringList names;
    const std::pair<QString, std::optional<int> StudentTerm::*> ranks[] = {
        {QObject::tr("班名次"), &StudentTerm::classRank}, {QObject::tr("年级名次"), &StudentTerm::gradeRank}};
    QList<QLineSeries*> lines;
    // The largest rank number seen, which is the worst place. Starting at 1 keeps the axis usable
    // when no term has a rank.
    int lowest = 1;
    for (const auto& [name, field] : ranks) {
        lines << new QLineSeries;
        lines.last()->setName(name);
        lines.last()->setPointsVisible(true);
        lines.last()->setPointLabelsVisible(true);
        lines.last()->setPointLabelsFormat(QStringLiteral("@yPoint"));
    }
    for (qsizetype i = 0; i < trend.terms.size(); ++i) {
        names << trend.terms[i].term.name();
        // A term without a rank keeps its name on the axis but gets no point.
        for (qsizetype r = 0; r < lines.size(); ++r)
            if (const auto rank = trend.terms[i].*ranks[r].second) {
                lines[r]->append(double(i), *rank);
                lowest = std::max(lowest, *rank);
            }
    }
    QBarCategoryAxis* x = categories(chart, names);
    // Rank 1 at the top, so that a rising line is a student moving up.
    // Whole ranks on the ticks: a step of 1, 2 or 5 times a power of ten, at most about six of them.
    int step = 1;
    // Steps through 1, 2, 5, 10, 20 and so on until six steps cover lowest + 1. For a lowest rank
    // of 23, the steps 1 and 2 reach 6 and 12, and 5 reaches 30, so the step is 5.
    for (int scale = 1; step * 6 < lowest + 1; scale *= 10)
        for (const int factor : {1, 2, 5})
            if (step * 6 < lowest + 1)
                step = factor * scale;
    // The top is the next multiple of the step above the lowest rank, never the rank itself, so
    // its point stays off the edge: 23 with step 5 gives 25, and 25 gives 30.
    QValueAxis* y = valueAxis(chart, step * ((lowest + step) / step), QString(), Qt::AlignLeft);
    y->setTickType(QValueAxis::TicksDynamic);
    // Dynamic ticks are counted from the anchor, so with 0 they fall on multiples of the step.
    y->setTickAnchor(0);
    y->setTickInterval(step);
    y->setReverse(true);
    y->setLabelFormat(QStringLiteral("%d"));
    for (QLineSeries* line : lines)
        attach(line, chart, x, y);
    return chart;
}

QChart* ClassBoxChart(const SubjectQuality& quality) {
    QStringList names;
    for (const QualityRow& row : quality.classes)
        names << row.group.name;
    // The names come from quality.classes, so quality.scores must hold one list for each class in
    // the same order.
    return boxChart(QObject::tr("%1 各班成绩分布").arg(quality.subject.name), names, quality.scores,
                    quality.rules.fullMarks());
}

QChart* SheetBoxChart(const ClassSheet& sheet) {
    QStringList names;
    // Sized at once, so that a subject without any score still has its empty list for boxChart.
    QVector<QVector<double>> scores(sheet.subjects.size());
    double top = 100;
    for (qsizetype s = 0; s < sheet.subjects.size(); ++s) {
        names << sheet.subjects[s].name;
        for (const StudentRanks& student : sheet.students)
            if (const auto score = student.scores.value(s)) {
                scores[s].append(*score);
                // Raised by the scores themselves, as no rules are at hand here: a score of 120
                // lifts the axis from 100 to 120.
                top = std::max(top, *score);
            }
        // The scores arrive in the order of the students and are put in ascending order before the
        // box figures are taken from them.
        std::sort(scores[s].begin(), scores[s].end());
    }
    return boxChart(QObject::tr("%1 各科成绩分布").arg(sheet.schoolClass.name), names, scores, top);
}

QChart* BandChart(const BandCounts& counts) {
    QChart* chart = newChart(QObject::tr("%1 分数段人数").arg(counts.subject.name));
    QStringList labels;
    for (const ScoreBand& band : counts.bands)
        labels << band.label;
    auto* series = new QStackedBarSeries;
    // Starts at 1, so that the axis does not shrink to nothing when all bands are empty.
    int highest = 1;
    for (const BandRow& row : counts.classes) {
        auto* set = new QBarSet(row.group.name);
        // Counts meet the labels by position, so a row must follow the order of counts.bands.
        for (const int count : row.counts)
            *set << count;
        series->append(set);
    }
    // The classes are stacked, so the height of a bar is the count of all of them: 3 and 5 in one
    // band need an axis up to 8, which no single row would show.
    for (const int count : counts.total.counts)
        highest = std::max(highest, count);
    attach(series, chart, categories(chart, labels), valueAxis(chart, highest, QString(), Qt::AlignLeft));
    return chart;
}
