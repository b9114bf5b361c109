/*
 * Paints a whole chart in one pass: title, value axis with its ticks, category labels and bars,
 * line series, and the key at the foot. The highest value is found first, because the top of the
 * scale derived from it feeds both the tick labels and `yOf`, which turns values into heights for
 * bars and points alike. Vertical distances are multiples of the font's line height on the
 * painter's device, so the picture keeps its proportions at any resolution. The index of a series
 * picks its colour in the plot and again in the key.
 */
#include "ReportChart.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

const QColor Palette[] = {QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
                          QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
                          QColor(188, 189, 34),  QColor(23, 190, 207)};

// The colours repeat after ten, so an eleventh series looks like the first.
QColor colour(qsizetype index) {
    return Palette[index % std::size(Palette)];
}

// 1, 2 or 5 times a power of ten, at least `value`.
double niceTop(double value) {
    // Written as a negation so that NaN is caught as well as zero and negatives, for which the
    // logarithm is no use. The 1 also keeps `yOf` from dividing by zero.
    if (!(value > 0))
        return 1;
    // For 37 the magnitude is 10; 10 and 20 are too small, so the result is 50.
    const double magnitude = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * magnitude >= value)
            return step * magnitude;
    // Reached only if rounding in the logarithm or the power leaves all four steps below `value`.
    return 10 * magnitude;
}

} // namespace

void PaintReportChart(QPainter& painter, const ReportChart& chart, const QRectF& area, const QFont& font) {
    painter.save();
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const qreal line = metrics.height();
    painter.drawText(QRectF(area.left(), area.top(), area.width(), line * 1.4), Qt::AlignCenter, chart.title);

    double top = 0;
    for (qsizetype c = 0; c < chart.categories.size(); ++c) {
        double stack = 0;
        for (const ReportChart::Series& series : chart.series) {
            // A missing figure, or a series shorter than the categories, counts as 0 here.
            const double value = series.values.value(c).value_or(0);
            // Stacked columns need room for their sum, the others only for the tallest value: 3
            // and 4 give 7 or 4.
            stack = chart.kind == ReportChart::Kind::StackedColumns ? stack + value : std::max(stack, value);
        }
        top = std::max(top, stack);
    }
    top = chart.percent ? 1.0 : niceTop(top);

    const qreal left = area.left() + metrics.horizontalAdvance(QStringLiteral("00000"));
    const QRectF plot(left, area.top() + line * 1.6, area.right() - left - line, area.height() - line * 5);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    // Five steps of a top of 1, 2 or 5 times ten or more are whole numbers, as counts of students are.
    constexpr int Steps = 5;
    for (int tick = 0; tick <= Steps; ++tick) {
        // Ticks are counted from the bottom upwards, so a reversed axis with a top of 50 reads 50,
        // 40, 30, 20, 10, 0 in that order.
        const double value = top * (chart.reversed ? Steps - tick : tick) / Steps;
        const qreal y = plot.bottom() - plot.height() * tick / Steps;
        painter.setPen(QPen(QColor(220, 220, 220), 0));
        // Tick 0 lies on the category axis, which a grey line would paint over.
        if (tick > 0)
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QPen(Qt::black, 0));
        const QString label =
            chart.percent ? QString::number(value * 100, 'g', 4) + QLatin1Char('%') : QString::number(value, 'g', 6);
        painter.drawText(QRectF(area.left(), y - line / 2, left - area.left() - line * 0.3, line),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }

    // At least one, so that a chart without categories does not divide by zero.
    const qsizetype categories = std::max<qsizetype>(chart.categories.size(), 1);
    const qreal slot = plot.width() / categories;
    const auto yOf = [&](double value) {
        const qreal share = plot.height() * std::min(value / top, 1.0);
        return chart.reversed ? plot.top() + share : plot.bottom() - share;
    };
    // Labels of a crowded axis are thinned out so that they stay readable.
    qreal widest = 0;
    for (const QString& category : chart.categories)
        widest = std::max(widest, metrics.horizontalAdvance(category));
    // With a widest label of 100 and slots of 40 this gives 3: every third label is drawn, centred
    // under its own slot in a box three slots wide.
    const auto every = std::max<qsizetype>(1, qsizetype(std::ceil(widest * 1.2 / slot)));
    for (qsizetype c = 0; c < chart.categories.size(); ++c) {
        const qreal x = plot.left() + slot * c;
        if (c % every == 0)
            painter.drawText(QRectF(x - slot * (every - 1) / 2.0, plot.bottom() + line * 0.2, slot * every, line),
                             Qt::AlignHCenter | Qt::AlignTop, chart.categories[c]);
        if (chart.kind == ReportChart::Kind::Lines)
            continue;
        double stack = 0;
        const qsizetype seriesCount = std::max<qsizetype>(chart.series.size(), 1);
        for (qsizetype s = 0; s < chart.series.size(); ++s) {
            const double value = chart.series[s].values.value(c).value_or(0);
            QRectF bar;
            if (chart.kind == ReportChart::Kind::StackedColumns) {
                bar = QRectF(QPointF(x + slot * 0.2, yOf(stack + value)), QPointF(x + slot * 0.8, yOf(stack)));
                stack += value;
            } else {
                // The columns of one category share 70% of its slot, so two series get 35% each,
                // with 15% left free on either side.
                const qreal width = slot * 0.7 / seriesCount;
                bar = QRectF(QPointF(x + slot * 0.15 + width * s, yOf(value)),
                             QPointF(x + slot * 0.15 + width * (s + 1), plot.bottom()));
            }
            painter.fillRect(bar, colour(s));
        }
    }
    if (chart.kind == ReportChart::Kind::Lines)
        for (qsizetype s = 0; s < chart.series.size(); ++s) {
            painter.setPen(QPen(colour(s), line * 0.12));
            QPolygonF points;
            // Missing values are skipped rather than drawn as 0, so the line joins the points on
            // both sides of a gap. The markers keep a series with a single point visible.
            for (qsizetype c = 0; c < chart.series[s].values.size(); ++c)
                if (const auto value = chart.series[s].values[c])
                    points << QPointF(plot.left() + slot * (c + 0.5), yOf(*value));
            painter.drawPolyline(points);
            for (const QPointF& point : points)
                painter.drawEllipse(point, line * 0.15, line * 0.15);
        }

    qreal x = plot.left();
    const qreal legendY = area.bottom() - line * 1.5;
    painter.setPen(QPen(Qt::black, 0));
    for (qsizetype s = 0; s < chart.series.size(); ++s) {
        painter.fillRect(QRectF(x, legendY + line * 0.25, line * 0.6, line * 0.6), colour(s));
        x += line * 0.9;
        painter.drawText(QRectF(x, legendY, area.right() - x, line), Qt::AlignLeft | Qt::AlignVCenter,
                         chart.series[s].name);
        x += metrics.horizontalAdvance(chart.series[s].name) + line;
    }
    painter.restore();
}
