#include "AnalysisPrintouts.h"
#include "ExportToExcel.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Fonts whose glyphs map back to their characters, so that the PDF's text can be read and
// searched (as on the score sheet's pages).
QFont pageFont(qreal points, bool bold = false) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("DejaVu Sans"), QStringLiteral("Droid Sans Fallback"), QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

const QColor Palette[] = {QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
                          QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
                          QColor(188, 189, 34),  QColor(23, 190, 207)};

QColor colour(qsizetype index) {
    return Palette[index % std::size(Palette)];
}

// 1, 2 or 5 times a power of ten, at least `value`.
double niceTop(double value) {
    if (!(value > 0))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * magnitude >= value)
            return step * magnitude;
    return 10 * magnitude;
}

void paintChart(QPainter& painter, const ReportChart& chart, const QRectF& area, const QFont& font) {
    painter.save();
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const qreal line = metrics.height();
    painter.drawText(QRectF(area.left(), area.top(), area.width(), line * 1.4), Qt::AlignCenter, chart.title);

    double top = 0;
    for (qsizetype c = 0; c < chart.categories.size(); ++c) {
        double stack = 0;
        for (const ReportChart::Series& series : chart.series) {
            const double value = series.values.value(c).value_or(0);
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
    for (int tick = 0; tick <= 4; ++tick) {
        const double value = top * (chart.reversed ? 4 - tick : tick) / 4;
        const qreal y = plot.bottom() - plot.height() * tick / 4;
        painter.setPen(QPen(QColor(220, 220, 220), 0));
        if (tick > 0)
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QPen(Qt::black, 0));
        const QString label =
            chart.percent ? QString::number(value * 100, 'g', 4) + QLatin1Char('%') : QString::number(value, 'g', 6);
        painter.drawText(QRectF(area.left(), y - line / 2, left - area.left() - line * 0.3, line),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }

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

// What goes on one page, in the order painted.
struct PageContent {
    qsizetype firstRow = 0;
    qsizetype rowCount = 0; // rows of the table, under its repeated header row
    QList<qsizetype> charts;
    QList<qsizetype> notes;
};

} // namespace

void PaintAnalysisPages(QPainter& painter, const AnalysisReport& report, const QString& schoolName, const QDate& date) {
    QPaintDevice* device = painter.device();
    const qreal pageWidth = device->width();
    const qreal pageHeight = device->height();
    const QFont school = pageFont(15, true);
    const QFont title = pageFont(12, true);
    const QFont small = pageFont(9);
    const auto height = [&](const QFont& font) { return QFontMetricsF(font, device).height(); };

    // Cell text shrinks until the widest row fits the page.
    qreal cellPoints = 9;
    QVector<qreal> widths;
    for (;; cellPoints -= 0.5) {
        const QFontMetricsF metrics(pageFont(cellPoints), device);
        widths = QVector<qreal>(report.table.header.size(), 0);
        for (const QStringList& line : QList<QStringList>{report.table.header} + report.table.rows)
            for (qsizetype c = 0; c < line.size() && c < widths.size(); ++c)
                widths[c] = std::max(widths[c], metrics.horizontalAdvance(line[c]) + metrics.height() * 0.6);
        const qreal total = std::accumulate(widths.begin(), widths.end(), qreal(0));
        if (total <= pageWidth || cellPoints <= 5) {
            const qreal extra = widths.isEmpty() ? 0 : std::max<qreal>(0, pageWidth - total) / widths.size();
            for (qreal& width : widths)
                width += extra;
            break;
        }
    }
    const QFont cell = pageFont(cellPoints);
    const QFont heading = pageFont(cellPoints, true);
    const qreal rowHeight = height(cell) * 1.5;
    const qreal headTop = height(school) * 1.6 + height(title) * 1.6;
    const qreal footer = height(small) * 2;
    const qreal bodyBottom = pageHeight - footer;
    const qreal chartHeight = std::min(pageHeight * 0.38, pageWidth * 0.6);
    const qreal noteWidth = pageWidth;
    const auto noteHeight = [&](const QString& note) {
        return QFontMetricsF(small, device)
                   .boundingRect(QRectF(0, 0, noteWidth, pageHeight), Qt::TextWordWrap, note)
                   .height() +
               height(small) * 0.3;
    };

    QList<PageContent> pages{PageContent{}};
    qreal y = headTop + rowHeight;
    for (qsizetype row = 0; row < report.table.rows.size(); ++row) {
        if (y + rowHeight > bodyBottom) {
            pages.append({row, 0, {}, {}});
            y = headTop + rowHeight;
        }
        ++pages.last().rowCount;
        y += rowHeight;
    }
    y += rowHeight;
    for (qsizetype c = 0; c < report.charts.size(); ++c) {
        if (y + chartHeight > bodyBottom) {
            pages.append({report.table.rows.size(), 0, {}, {}});
            y = headTop;
        }
        pages.last().charts << c;
        y += chartHeight;
    }
    for (qsizetype n = 0; n < report.notes.size(); ++n) {
        if (y + noteHeight(report.notes[n]) > bodyBottom) {
            pages.append({report.table.rows.size(), 0, {}, {}});
            y = headTop;
        }
        pages.last().notes << n;
        y += noteHeight(report.notes[n]);
    }

    auto* paged = dynamic_cast<QPagedPaintDevice*>(device);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0) {
            if (!paged)
                break;
            paged->newPage();
        }
        const PageContent& page = pages[p];
        painter.setPen(Qt::black);
        painter.setFont(school);
        painter.drawText(QRectF(0, 0, pageWidth, height(school) * 1.5), Qt::AlignCenter, schoolName);
        painter.setFont(title);
        const QRectF titleLine(0, height(school) * 1.6, pageWidth, height(title) * 1.4);
        painter.drawText(titleLine, Qt::AlignLeft | Qt::AlignVCenter, report.table.title);
        painter.setFont(small);
        painter.drawText(titleLine, Qt::AlignRight | Qt::AlignVCenter,
                         QObject::tr("日期:%1").arg(date.toString(QStringLiteral("yyyy-MM-dd"))));
        qreal top = headTop;
        const bool hasTable = page.rowCount > 0 || p == 0;
        if (hasTable) {
            const auto paintRow = [&](const QStringList& cells, const QFont& font) {
                painter.setFont(font);
                qreal x = 0;
                for (qsizetype c = 0; c < widths.size(); ++c) {
                    const QRectF box(x, top, widths[c], rowHeight);
                    painter.setPen(QPen(QColor(160, 160, 160), 0));
                    painter.drawRect(box);
                    painter.setPen(Qt::black);
                    painter.drawText(box.adjusted(rowHeight * 0.2, 0, -rowHeight * 0.2, 0),
                                     (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, cells.value(c));
                    x += widths[c];
                }
                top += rowHeight;
            };
            paintRow(report.table.header, heading);
            for (qsizetype row = page.firstRow; row < page.firstRow + page.rowCount; ++row)
                paintRow(report.table.rows[row], cell);
            top += rowHeight;
        }
        for (const qsizetype c : page.charts) {
            paintChart(painter, report.charts[c], QRectF(0, top, pageWidth, chartHeight * 0.95), small);
            top += chartHeight;
        }
        painter.setFont(small);
        painter.setPen(Qt::black);
        for (const qsizetype n : page.notes) {
            const qreal noteTop = top;
            painter.drawText(QRectF(0, noteTop, noteWidth, pageHeight - noteTop), Qt::TextWordWrap, report.notes[n]);
            top += noteHeight(report.notes[n]);
        }
        painter.drawText(QRectF(0, pageHeight - footer, pageWidth, footer), Qt::AlignCenter | Qt::AlignBottom,
                         QObject::tr("第 %1 页 / 共 %2 页").arg(p + 1).arg(pages.size()));
    }
}

void WriteAnalysisPdf(const AnalysisReport& report, const QString& schoolName, const QDate& date, const QString& file) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw ExportError(QObject::tr("无法写入文件“%1”:%2").arg(QDir::toNativeSeparators(file), out.errorString()));
    {
        QPdfWriter writer(&out);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Quorvane"));
        writer.setTitle(report.table.title);
        QPainter painter;
        if (!painter.begin(&writer))
            throw ExportError(QObject::tr("无法生成 PDF 文件“%1”。").arg(QDir::toNativeSeparators(file)));
        PaintAnalysisPages(painter, report, schoolName, date);
        painter.end();
    }
    if (!out.commit())
        throw ExportError(QObject::tr("无法保存文件“%1”:%2").arg(QDir::toNativeSeparators(file), out.errorString()));
}
