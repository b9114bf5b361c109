/*
 * Lays an analysis report out on pages and paints them, either on a painter the caller supplies or
 * into a PDF file. Layout comes first: it settles the cell font and column widths, then assigns
 * table rows, charts and notes to pages by adding up heights. Painting then walks that page list
 * and advances through the same heights again. The two passes share no position, only the page
 * list and the measures, so a change of spacing in one has to be made in the other.
 */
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
#include <numeric>

namespace {

// Fonts whose glyphs map back to their characters, so that the PDF's text can be read and
// searched (as on the score sheet's pages).
QFont pageFont(qreal points, bool bold = false) {
    QFont font;
    // The families are tried in order for each character, so Latin text and digits come from the
    // first and Chinese falls through to the later ones.
    font.setFamilies(
        {QStringLiteral("DejaVu Sans"), QStringLiteral("Droid Sans Fallback"), QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// What goes on one page, in the order painted.
struct PageContent {
    // Index of the page's first row in the report's table; the charts and notes below are indices
    // into the report's lists too.
    qsizetype firstRow = 0;
    qsizetype rowCount = 0; // rows of the table, under its repeated header row
    QList<qsizetype> charts;
    QList<qsizetype> notes;
};

} // namespace

// The painter must already be active, since all sizes come from its device. Every page is planned
// before the first is painted because the footer states the total number of pages.
void PaintAnalysisPages(QPainter& painter, const AnalysisReport& report, const QString& schoolName, const QDate& date) {
    QPaintDevice* device = painter.device();
    const qreal pageWidth = device->width();
    const qreal pageHeight = device->height();
    const QFont school = pageFont(15, true);
    const QFont title = pageFont(12, true);
    const QFont small = pageFont(9);
    // Measuring against the device gives heights in its own dots; without it the metrics would be
    // those of the screen.
    const auto height = [&](const QFont& font) { return QFontMetricsF(font, device).height(); };

    // Cell text shrinks until the widest row fits the page.
    qreal cellPoints = 9;
    QVector<qreal> widths;
    // Tries 9 points, then 8.5 and so on. At 5 points the widths are accepted even if they exceed
    // the page, which also guarantees that the loop ends.
    for (;; cellPoints -= 0.5) {
        const QFontMetricsF metrics(pageFont(cellPoints), device);
        widths = QVector<qreal>(report.table.header.size(), 0);
        // The header sets the number of columns, and cells beyond it are ignored. The added 0.6 of
        // a text height is the padding that paintRow takes off again: 0.2 of a row on each side,
        // with a row 1.5 text heights tall.
        for (const QStringList& line : QList<QStringList>{report.table.header} + report.table.rows)
            for (qsizetype c = 0; c < line.size() && c < widths.size(); ++c)
                widths[c] = std::max(widths[c], metrics.horizontalAdvance(line[c]) + metrics.height() * 0.6);
        const qreal total = std::accumulate(widths.begin(), widths.end(), qreal(0));
        if (total <= pageWidth || cellPoints <= 5) {
            // Spare width is shared equally: with 2100 dots of page, 1800 used and 6 columns, each
            // column gains 50.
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
    // On an A4 page with 15 mm margins, 180 by 267 mm, the first limit decides: about 101 mm
    // against 108 mm.
    const qreal chartHeight = std::min(pageHeight * 0.38, pageWidth * 0.6);
    const qreal noteWidth = pageWidth;
    // Must use the same font, width and wrapping as the drawing of the notes below, or the planned
    // and painted positions drift apart.
    const auto noteHeight = [&](const QString& note) {
        return QFontMetricsF(small, device)
                   .boundingRect(QRectF(0, 0, noteWidth, pageHeight), Qt::TextWordWrap, note)
                   .height() +
               height(small) * 0.3;
    };

    // There is a first page from the start, so an empty table still yields one with its header.
    QList<PageContent> pages{PageContent{}};
    qreal y = headTop + rowHeight;
    for (qsizetype row = 0; row < report.table.rows.size(); ++row) {
        // Each new page again reserves the repeated header row. If 40 rows fit under it, 90 rows
        // make pages starting at rows 0, 40 and 80 with 40, 40 and 10 rows.
        if (y + rowHeight > bodyBottom) {
            pages.append({row, 0, {}, {}});
            y = headTop + rowHeight;
        }
        ++pages.last().rowCount;
        y += rowHeight;
    }
    // One blank row after the table, matched by the extra step after the rows when painting.
    y += rowHeight;
    for (qsizetype c = 0; c < report.charts.size(); ++c) {
        if (y + chartHeight > bodyBottom) {
            // No rows are left, so this page has no table and its content starts directly at
            // headTop.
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

    // Null for a device without pages, such as an image; painting then stops after the first page.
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
        // The first page paints its header even without rows, because the layout reserved the
        // space for it.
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
                    // value() gives an empty text where a row has fewer cells than the header, so
                    // the box is still drawn.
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
            PaintReportChart(painter, report.charts[c], QRectF(0, top, pageWidth, chartHeight * 0.95), small);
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
    // The data goes to a temporary file until commit(); when an exception leaves this function
    // earlier, that file is discarded and an existing target stays as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw ExportError(QObject::tr("无法写入文件“%1”:%2").arg(QDir::toNativeSeparators(file), out.errorString()));
    {
        // The writer lives in its own block so that it is gone before commit() closes the file it
        // writes to.
        QPdfWriter writer(&out);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        // The pages are laid out in these dots: 180 mm of usable width is about 2126 of them.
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
