#include "ChartPainter.h"

#include "SlicePalette.h"

#include <KChartBackgroundAttributes>
#include <KChartBarDiagram>
#include <KChartCartesianCoordinatePlane>
#include <KChartChart>
#include <KChartDataValueAttributes>
#include <KChartFrameAttributes>
#include <KChartGridAttributes>
#include <KChartLineDiagram>
#include <KChartPieAttributes>
#include <KChartPieDiagram>
#include <KChartPolarCoordinatePlane>
#include <KChartRelativePosition>
#include <KChartTextAttributes>
#include <KChartThreeDBarAttributes>
#include <KChartThreeDLineAttributes>
#include <KChartThreeDPieAttributes>

#include <QFontMetricsF>
#include <QPainter>
#include <QStandardItemModel>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

const QString kFontFamily = QStringLiteral("Noto Sans CJK SC");
const QColor kSeriesColor(0x2F, 0x6D, 0xB5);
const QColor kTextColor(0x33, 0x33, 0x33);
const QColor kGridColor(0xDD, 0xDD, 0xDD);
const QColor kFrameColor(0xAA, 0xAA, 0xAA);

constexpr int kLegendRowsPerColumn = 15;
constexpr int kPaletteSize = static_cast<int>(kSliceColours.size());

// Past this many slices a pie has no value labels: they could not be kept apart in the picture,
// and KChart places each one at a cost that grows with the number of slices.
constexpr int kMaxLabelledSlices = 64;

QColor sliceColor(int slice) {
    const SliceRgb& rgb = kSliceColours[static_cast<std::size_t>(slice % kPaletteSize)];
    const QColor base(rgb.red, rgb.green, rgb.blue);
    // Past the palette, every round comes darker so that neighbouring slices never share a colour.
    const int round = slice / kPaletteSize;
    return round == 0 ? base : base.darker(100 + 25 * round);
}

KChart::Measure absolute(qreal value) {
    return KChart::Measure(value, KChartEnums::MeasureCalculationModeAbsolute);
}

// The family has every glyph a chart writes (digits, Han, the key's square), so merging in other
// fonts would only cost a search through the system's fallback list.
QFont chartFont(qreal points) {
    QFont font(kFontFamily);
    font.setPointSizeF(points);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

KChart::TextAttributes textAttributes(qreal points) {
    KChart::TextAttributes ta;
    ta.setFont(chartFont(points));
    ta.setFontSize(absolute(points));
    ta.setMinimalFontSize(absolute(points));
    ta.setPen(QPen(kTextColor));
    ta.setAutoRotate(false);
    ta.setAutoShrink(false);
    return ta;
}

QString valueText(double value) {
    return QString::number(value, 'f', 0);
}

// The value beside a small square in its slice's colour, as a spreadsheet's legend key.
QString keyedLabel(const QColor& key, double value) {
    return QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2").arg(key.name(), valueText(value));
}

// Whole steps only: the axis counts students.
struct ValueScale {
    double top;
    double step;
};

ValueScale valueScale(const std::vector<double>& values) {
    const double highest = values.empty() ? 0.0 : std::max(0.0, *std::max_element(values.begin(), values.end()));
    double step = 1.0;
    for (double magnitude = 1.0;; magnitude *= 10.0) {
        bool found = false;
        for (double factor : {1.0, 2.0, 5.0}) {
            step = factor * magnitude;
            if (highest / step <= 6.0) {
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    // One step of headroom above the highest point keeps its label inside the plot.
    return {(std::floor(highest / step) + 1.0) * step, step};
}

// Sizes that keep a label per band readable and apart, from the usual ten bands to a few dozen.
// The usual chart writes all its texts in one size: each further size costs a font match.
struct Fonts {
    qreal axis;
    qreal value;
    qreal legend;
    bool stackedLabels;
    int axisRotation;
    qreal depth;
};

Fonts fontsFor(int bands) {
    if (bands <= 10)
        return {8.0, 8.0, 8.0, false, 0, 10.0};
    if (bands <= 16)
        return {7.0, 7.0, 7.0, false, 0, 8.0};
    return {6.5, 6.0, 7.0, true, 90, 5.0};
}

struct LegendEntry {
    QColor colour;
    QString text;
};

// The key beside the plot. Drawn here, not by KChart's legend, which lays itself out in its own
// default fonts before it takes ours and so loads two more fonts on every run. Rows close up when
// there are too many for `maxHeight`.
class ChartLegend {
public:
    ChartLegend(QVector<LegendEntry> entries, qreal points, qreal maxHeight)
        : m_entries(std::move(entries)), m_font(chartFont(points)), m_metrics(m_font) {
        const qreal natural = std::round(m_metrics.height());
        m_rowHeight =
            m_entries.isEmpty() ? 0.0 : std::min(natural + 5.0, (maxHeight - 2.0 * kPadding) / m_entries.size());
        m_keySide = std::max(1.0, std::min(natural - 1.0, m_rowHeight - 2.0));
        qreal widest = 0.0;
        for (const LegendEntry& entry : m_entries)
            widest = std::max(widest, m_metrics.horizontalAdvance(entry.text));
        m_size = QSizeF(std::ceil(2.0 * kPadding + m_keySide + kKeyGap + widest),
                        std::ceil(2.0 * kPadding + m_entries.size() * m_rowHeight));
    }

    bool isEmpty() const { return m_entries.isEmpty(); }
    QSizeF size() const { return m_size; }

    // Outlines run through the middle of whole pixels, so that they stay crisp.
    void paint(QPainter& painter, const QPoint& topLeft) const {
        painter.setPen(QPen(kFrameColor));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(QPointF(topLeft) + QPointF(0.5, 0.5), m_size));
        painter.setFont(m_font);
        for (int row = 0; row < m_entries.size(); ++row) {
            const LegendEntry& entry = m_entries[row];
            const qreal top = topLeft.y() + kPadding + row * m_rowHeight;
            const QRectF key(topLeft.x() + kPadding + 0.5, std::round(top + (m_rowHeight - m_keySide) / 2.0) + 0.5,
                             m_keySide, m_keySide);
            painter.setPen(QPen(entry.colour.darker(160), 1.0));
            painter.setBrush(entry.colour);
            painter.drawRect(key);
            painter.setPen(kTextColor);
            const qreal baseline = top + (m_rowHeight + m_metrics.ascent() - m_metrics.descent()) / 2.0;
            painter.drawText(QPointF(key.right() + kKeyGap, baseline), entry.text);
        }
    }

private:
    static constexpr qreal kPadding = 4.0;
    static constexpr qreal kKeyGap = 5.0;

    QVector<LegendEntry> m_entries;
    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_rowHeight;
    qreal m_keySide;
    QSizeF m_size;
};

void configureCartesian(KChart::Chart& chart, KChart::AbstractCartesianDiagram* diagram, const ChartSeries& series,
                        const ValueScale& scale) {
    auto* plane = static_cast<KChart::CartesianCoordinatePlane*>(chart.coordinatePlane());
    plane->replaceDiagram(diagram);
    diagram->setPen(0, QPen(kSeriesColor.darker(125)));
    diagram->setBrush(0, kSeriesColor);

    plane->setVerticalRange(qMakePair(0.0, scale.top));
    KChart::GridAttributes valueGrid = plane->gridAttributes(Qt::Vertical);
    valueGrid.setGridStepWidth(scale.step);
    valueGrid.setGridSubStepWidth(scale.step);
    valueGrid.setSubGridVisible(false);
    valueGrid.setGridPen(QPen(kGridColor));
    plane->setGridAttributes(Qt::Vertical, valueGrid);
    KChart::GridAttributes bandGrid = plane->gridAttributes(Qt::Horizontal);
    bandGrid.setGridVisible(false);
    bandGrid.setSubGridVisible(false);
    plane->setGridAttributes(Qt::Horizontal, bandGrid);
    // Half a band of room at either end keeps a line's outer points and their labels off the frame.
    if (qobject_cast<KChart::LineDiagram*>(diagram) && !series.values.empty())
        plane->setHorizontalRange(qMakePair(-0.5, static_cast<double>(series.values.size()) - 0.5));
}

// The axes' ticks, numbers and band names, drawn here rather than by KChart's axes, which lay out
// every label as rich text over and over (to measure it, to place the plot, to draw it).
class ChartAxes {
public:
    ChartAxes(const ChartRequest& request, const ValueScale& scale, const Fonts& fonts)
        : m_columns(request.kind == ChartKind::Columns3D), m_font(chartFont(fonts.axis)), m_metrics(m_font),
          m_rotated(fonts.axisRotation != 0) {
        // With no band there is nothing to label: an empty plot with its key, no stray numbers.
        if (request.series.values.empty())
            return;
        const int steps = static_cast<int>(std::lround(scale.top / scale.step));
        for (int step = 0; step <= steps; ++step)
            m_values.push_back(step * scale.step);
        for (const auto& category : request.series.categories)
            m_bands << QString::fromStdString(category);
    }

    // The room the labels take left of and below the plot.
    int roomLeft() const {
        qreal widest = 0.0;
        for (double value : m_values)
            widest = std::max(widest, m_metrics.horizontalAdvance(valueText(value)));
        return m_values.empty() ? 0 : static_cast<int>(std::ceil(widest + kLabelGap + kTickLength + kTickGap));
    }
    int roomBelow() const {
        if (m_bands.isEmpty())
            return 0;
        qreal extent = m_metrics.height();
        if (m_rotated) {
            extent = 0.0;
            for (const QString& band : m_bands)
                extent = std::max(extent, m_metrics.horizontalAdvance(band));
        }
        return static_cast<int>(std::ceil(kTickGap + kTickLength + kLabelGap + extent));
    }

    void paint(QPainter& painter, const KChart::CartesianCoordinatePlane& plane) const {
        // Columns fill band b from b to b + 1; line points stand on b itself.
        const qreal firstX = m_columns ? 0.0 : -0.5;
        const QPointF origin = plane.translate(QPointF(firstX, 0.0));
        const qreal tickRight = std::round(origin.x() - kTickGap);
        const qreal tickTop = std::round(origin.y() + kTickGap);
        painter.setFont(m_font);
        painter.setPen(QPen(kTextColor, 1.0));
        for (double value : m_values) {
            const qreal y = std::round(plane.translate(QPointF(firstX, value)).y()) + 0.5;
            painter.drawLine(QPointF(tickRight - kTickLength, y), QPointF(tickRight, y));
            const QString text = valueText(value);
            const qreal width = m_metrics.horizontalAdvance(text);
            painter.drawText(QPointF(tickRight - kTickLength - kLabelGap - width, y + middleToBaseline()), text);
        }
        for (int b = 0; b < m_bands.size(); ++b) {
            const qreal x = std::round(plane.translate(QPointF(b + (m_columns ? 0.5 : 0.0), 0.0)).x()) + 0.5;
            painter.drawLine(QPointF(x, tickTop), QPointF(x, tickTop + kTickLength));
            const qreal top = tickTop + kTickLength + kLabelGap;
            if (m_rotated) {
                // Read from top to bottom, centred on the band.
                painter.save();
                painter.translate(x - middleToBaseline(), top);
                painter.rotate(90);
                painter.drawText(QPointF(0.0, 0.0), m_bands[b]);
                painter.restore();
            } else {
                const qreal width = m_metrics.horizontalAdvance(m_bands[b]);
                painter.drawText(QPointF(x - width / 2.0, top + m_metrics.ascent()), m_bands[b]);
            }
        }
    }

private:
    static constexpr qreal kTickLength = 3.0;
    static constexpr qreal kTickGap = 2.0;
    static constexpr qreal kLabelGap = 3.0;

    // From the middle of a line of text down to its baseline.
    qreal middleToBaseline() const { return (m_metrics.ascent() - m_metrics.descent()) / 2.0; }

    bool m_columns;
    QFont m_font;
    QFontMetricsF m_metrics;
    bool m_rotated;
    std::vector<double> m_values;
    QStringList m_bands;
};

KChart::DataValueAttributes valueLabels(const KChart::DataValueAttributes& base, const Fonts& fonts) {
    KChart::DataValueAttributes dva = base;
    dva.setVisible(true);
    dva.setShowRepetitiveDataLabels(true);
    dva.setShowOverlappingDataLabels(true);
    dva.setTextAttributes(textAttributes(fonts.value));
    return dva;
}

// A label above a point of a line goes to the side the line leaves free: left of a rising point,
// right of a falling one, straight above a peak. -1, 0 or 1.
int lineLabelShift(const std::vector<double>& values, std::size_t b) {
    const double here = values[b];
    const double before = b > 0 ? values[b - 1] : here;
    const double after = b + 1 < values.size() ? values[b + 1] : here;
    if (before < here && here < after)
        return -1;
    if (before > here && here > after)
        return 1;
    if (before == here && here < after)
        return -1;
    if (before > here && here == after)
        return 1;
    return 0;
}

// The series' own colour in any of its shades: the columns' faces, the ribbon, their outlines.
bool isSeriesPixel(QRgb pixel) {
    const QColor colour = QColor::fromRgb(pixel);
    return std::abs(colour.hsvHue() - kSeriesColor.hsvHue()) <= 12 && colour.hsvSaturation() >= 90 &&
           colour.value() >= 60;
}

bool touchesSeries(const QImage& chart, const QRectF& area) {
    const QRect pixels = area.toAlignedRect().intersected(chart.rect());
    // Most of what a label covers is the background: one colour, judged once.
    QRgb judged = 0;
    bool judgedIsSeries = false;
    bool anyJudged = false;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(chart.constScanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (!anyJudged || line[x] != judged) {
                judged = line[x];
                judgedIsSeries = isSeriesPixel(judged);
                anyJudged = true;
            }
            if (judgedIsSeries)
                return true;
        }
    }
    return false;
}

// KChart places cartesian value labels at the corner of a 3-D column and lets them overlap it, so
// these are drawn here: centred above each point, and raised until they are clear of whatever of
// the series `drawn` shows there (a column's top face, a ribbon rising beside a valley). All are
// placed before any is drawn, so that `drawn` may be the picture being painted.
void paintValueLabels(QPainter& painter, KChart::Chart& chart, const QImage& drawn, const ChartRequest& request,
                      const Fonts& fonts) {
    struct Placed {
        QRectF key;
        QPointF textAt;
        QString text;
    };
    std::vector<Placed> placed;
    auto* plane = static_cast<KChart::CartesianCoordinatePlane*>(chart.coordinatePlane());
    const QFont font = chartFont(fonts.value);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal keySide = std::round(metrics.ascent() * 0.6);
    const qreal gap = 2.0;
    const qreal lift = request.kind == ChartKind::Columns3D ? fonts.depth * 0.4 + 2.0 : fonts.depth * 0.6 + 3.0;
    for (std::size_t b = 0; b < request.series.values.size(); ++b) {
        const double value = request.series.values[b];
        // Columns fill band b from b to b + 1; line points stand on b itself.
        const qreal x = static_cast<qreal>(b) + (request.kind == ChartKind::Columns3D ? 0.5 : 0.0);
        QPointF anchor = plane->translate(QPointF(x, value));
        if (request.kind == ChartKind::Columns3D)
            anchor.rx() += fonts.depth * 0.5;
        const QString text = valueText(value);
        const qreal textWidth = metrics.horizontalAdvance(text);
        if (request.kind != ChartKind::Columns3D)
            anchor.rx() += lineLabelShift(request.series.values, b) * ((keySide + gap + textWidth) / 2.0 + 3.0);
        QRectF keyRect;
        QPointF textAt;
        for (qreal pointLift = lift;; pointLift += 1.0) {
            if (fonts.stackedLabels) {
                const qreal bottom = anchor.y() - pointLift;
                textAt = QPointF(anchor.x() - textWidth / 2.0, bottom - metrics.descent());
                keyRect = QRectF(anchor.x() - keySide / 2.0,
                                 bottom - metrics.descent() - metrics.capHeight() - keySide - 1.0, keySide, keySide);
            } else {
                const qreal width = keySide + gap + textWidth;
                const qreal left = anchor.x() - width / 2.0;
                const qreal baseline = anchor.y() - pointLift - metrics.descent();
                keyRect = QRectF(left, baseline - metrics.ascent() * 0.5 - keySide / 2.0 + 1.0, keySide, keySide);
                textAt = QPointF(left + keySide + gap, baseline);
            }
            const QRectF label =
                keyRect.united(QRectF(textAt.x(), textAt.y() - metrics.ascent(), textWidth, metrics.height()));
            if (label.top() <= 0.0 || !touchesSeries(drawn, label.adjusted(-1.0, -1.0, 1.0, 2.0)))
                break;
        }
        placed.push_back({keyRect, textAt, text});
    }
    painter.setPen(kTextColor);
    for (const Placed& label : placed) {
        painter.fillRect(label.key, kSeriesColor);
        painter.drawText(label.textAt, label.text);
    }
}

} // namespace

QImage PaintChart(const ChartRequest& request, QSize size) {
    const auto& series = request.series;
    const int bands = static_cast<int>(series.values.size());
    const bool pie = request.kind == ChartKind::ExplodedPie3D;
    const Fonts fonts = fontsFor(bands);

    // A pie takes its slices from the columns of one row; the other kinds plot one column.
    QStandardItemModel model(pie ? 1 : bands, pie ? bands : 1);
    for (int b = 0; b < bands; ++b) {
        const QString category = QString::fromStdString(series.categories[b]);
        if (pie) {
            model.setData(model.index(0, b), series.values[b]);
            model.setHeaderData(b, Qt::Horizontal, category);
        } else {
            model.setData(model.index(b, 0), series.values[b]);
            model.setHeaderData(b, Qt::Vertical, category);
        }
    }
    if (!pie)
        model.setHeaderData(0, Qt::Horizontal, QString::fromStdString(series.name));

    // A pie of many bands gets its key on both sides so that every band name stays inside the picture.
    const int legendColumns = pie && bands > kLegendRowsPerColumn ? 2 : 1;
    const int perColumn = (bands + legendColumns - 1) / legendColumns;
    const qreal legendPoints = perColumn > kLegendRowsPerColumn ? 6.0 : fonts.legend;
    QVector<LegendEntry> east;
    QVector<LegendEntry> west;
    if (pie) {
        for (int b = 0; b < bands; ++b)
            (b < perColumn ? east : west).append({sliceColor(b), QString::fromStdString(series.categories[b])});
    } else {
        east.append({kSeriesColor, QString::fromStdString(series.name)});
    }
    constexpr int kMargin = 6;
    const ChartLegend eastLegend(east, legendPoints, size.height() - 2 * kMargin);
    const ChartLegend westLegend(west, legendPoints, size.height() - 2 * kMargin);
    const auto sideRoom = [&](const ChartLegend& legend) {
        return legend.isEmpty() ? kMargin : kMargin + static_cast<int>(legend.size().width()) + kMargin;
    };

    const ValueScale scale = valueScale(series.values);
    const ChartAxes axes(request, scale, fonts);

    KChart::Chart chart;
    chart.resize(size);
    chart.setGlobalLeading(sideRoom(westLegend) + (pie ? 0 : axes.roomLeft()), 10, sideRoom(eastLegend),
                           4 + (pie ? 0 : axes.roomBelow()));

    KChart::AbstractDiagram* diagram = nullptr;
    if (pie) {
        auto* plane = new KChart::PolarCoordinatePlane(&chart);
        chart.replaceCoordinatePlane(plane);
        auto* pieDiagram = new KChart::PieDiagram;
        pieDiagram->setModel(&model);
        KChart::PieAttributes pa = pieDiagram->pieAttributes();
        pa.setExplodeFactor(0.08);
        pieDiagram->setPieAttributes(pa);
        KChart::ThreeDPieAttributes td = pieDiagram->threeDPieAttributes();
        td.setEnabled(true);
        td.setDepth(12);
        pieDiagram->setThreeDPieAttributes(td);
        pieDiagram->setLabelDecorations(KChart::PieDiagram::LineFromSliceDecoration);
        // Moving labels apart tests every label against every other.
        pieDiagram->setLabelCollisionAvoidanceEnabled(bands <= kMaxLabelledSlices);
        for (int b = 0; b < bands; ++b) {
            pieDiagram->setBrush(b, sliceColor(b));
            pieDiagram->setPen(b, QPen(sliceColor(b).darker(130), 0.8));
        }
        plane->replaceDiagram(pieDiagram);
        diagram = pieDiagram;
    } else if (request.kind == ChartKind::Columns3D) {
        auto* bars = new KChart::BarDiagram;
        bars->setModel(&model);
        KChart::ThreeDBarAttributes td = bars->threeDBarAttributes();
        td.setEnabled(true);
        td.setDepth(fonts.depth);
        bars->setThreeDBarAttributes(td);
        configureCartesian(chart, bars, series, scale);
        diagram = bars;
    } else {
        // Lines are also the library's own kind for a new chart, in 2-D.
        auto* lines = new KChart::LineDiagram;
        lines->setModel(&model);
        if (request.kind == ChartKind::Lines3D) {
            KChart::ThreeDLineAttributes td = lines->threeDLineAttributes();
            td.setEnabled(true);
            td.setDepth(fonts.depth);
            lines->setThreeDLineAttributes(td);
        }
        configureCartesian(chart, lines, series, scale);
        diagram = lines;
    }

    if (pie && bands <= kMaxLabelledSlices) {
        const KChart::DataValueAttributes dva = valueLabels(diagram->dataValueAttributes(), fonts);
        diagram->setDataValueAttributes(dva);
        for (int b = 0; b < bands; ++b) {
            KChart::DataValueAttributes slice = dva;
            slice.setDataLabel(keyedLabel(sliceColor(b), series.values[b]));
            KChart::BackgroundAttributes background;
            background.setVisible(true);
            background.setBrush(Qt::white);
            slice.setBackgroundAttributes(background);
            KChart::FrameAttributes frame;
            frame.setVisible(true);
            frame.setPen(QPen(kFrameColor));
            frame.setPadding(1);
            slice.setFrameAttributes(frame);
            diagram->setDataValueAttributes(b, slice);
        }
    }

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    chart.paint(&painter, QRect(QPoint(0, 0), size));
    if (!pie) {
        axes.paint(painter, *static_cast<KChart::CartesianCoordinatePlane*>(chart.coordinatePlane()));
        paintValueLabels(painter, chart, image, request, fonts);
    }
    const auto middle = [&](const ChartLegend& legend) {
        return (size.height() - static_cast<int>(legend.size().height())) / 2;
    };
    if (!eastLegend.isEmpty())
        eastLegend.paint(
            painter, QPoint(size.width() - kMargin - static_cast<int>(eastLegend.size().width()), middle(eastLegend)));
    if (!westLegend.isEmpty())
        westLegend.paint(painter, QPoint(kMargin, middle(westLegend)));
    painter.end();
    return image;
}
