/*
 * Lays records and an optional chart out on pages and paints them, on a given painter or into a
 * PDF file. The `tableOf` overloads and the two chart adapters hide where the data comes from, so
 * one layout and one painting routine serve all public functions. `paintSheet` computes the layout
 * anew on the painter's own device and then walks through its pages; `writePdf` wraps that in a
 * file that is committed last. The adapters hold references, so the records and the chart must
 * outlive the call that uses them.
 */
#include "ScoreSheetPages.h"

#include "ExportToExcel.h"
#include "Recordset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("ScoreSheetPages", text);
}

// Text must come out of the PDF as real text (searchable, copyable). Qt's PDF writer maps each
// glyph back to one character: Noto CJK shares its glyphs for 高, 一, 目, 页 … with the Kangxi
// radicals, and its digits after a letter are alternates without a character, so a reader would
// extract "⾼⼀" and "K" for "高一" and "K0001". DejaVu Sans (letters, digits) and Droid Sans
// Fallback (Chinese) map cleanly; Noto CJK only stands in where those are missing.
QFont sheetFont(qreal points, bool bold = false) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("DejaVu Sans"), QStringLiteral("Droid Sans Fallback"), QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

struct Fonts {
    QFont title = sheetFont(15, true);
    QFont info = sheetFont(10);
    QFont heading = sheetFont(10, true);
    QFont cell = sheetFont(10);
    QFont footer = sheetFont(9);
};

// Everything the layout and the painting agree on, measured on one device.
struct Metrics {
    explicit Metrics(QPaintDevice& device)
        : dpi(device.logicalDpiY()), width(device.width()), height(device.height()),
          titleHeight(QFontMetricsF(fonts.title, &device).height() * 1.5),
          infoHeight(QFontMetricsF(fonts.info, &device).height() * 1.6),
          rowHeight(QFontMetricsF(fonts.cell, &device).height() * 1.6),
          footerHeight(QFontMetricsF(fonts.footer, &device).height() * 2.0) {}
    // An inch is 25.4 mm, so 1.5 mm at 300 dpi is about 17.7 pixels.
    qreal mm(qreal millimetres) const { return millimetres * dpi / 25.4; }
    qreal tableTop() const { return titleHeight + infoHeight + mm(2); }
    qreal bodyBottom() const { return height - footerHeight; }

    // Must stay ahead of the heights: members are initialised in the order of declaration, and the
    // heights are measured with these fonts.
    Fonts fonts;
    qreal dpi;
    qreal width;
    qreal height;
    qreal titleHeight;
    qreal infoHeight;
    qreal rowHeight;
    qreal footerHeight;
};

// The records to print, whatever holds them.
struct SheetTable {
    int records = 0;
    QStringList fields;
    std::function<QVariant(int record, int field)> valueAt;
};

SheetTable tableOf(const Recordset& rows) {
    return {rows.RecordCount(), rows.FieldNames(),
            [&rows](int record, int field) { return rows.ValueAt(record, field); }};
}

// A record with fewer values than there are fields yields invalid values for the rest, which print
// as empty cells.
SheetTable tableOf(const SheetRows& rows) {
    return {int(rows.records.size()), rows.fields,
            [&rows](int record, int field) { return rows.records[record].value(field); }};
}

// What stands below the table: its size on the page, and how it is painted into its place.
struct SheetChart {
    std::function<QSizeF(const Metrics&)> size;
    std::function<void(QPainter&, const QRectF&)> paint;
};

// Decides which cells are aligned to the right. It goes by the stored type, so a number kept as
// text stays on the left.
bool isNumeric(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return !value.isNull();
    default:
        return false;
    }
}

// Measures the heading and every record, not just those of one page, so that the columns stand at
// the same place on all pages.
QVector<qreal> columnWidths(QPaintDevice& device, const Metrics& m, const SheetTable& rows) {
    const QFontMetricsF heading(m.fonts.heading, &device);
    const QFontMetricsF cell(m.fonts.cell, &device);
    const qreal padding = 2 * m.mm(1.5);
    QVector<qreal> widths;
    for (int column = 0; column < rows.fields.size(); ++column) {
        qreal widest = heading.horizontalAdvance(rows.fields[column]);
        for (int row = 0; row < rows.records; ++row)
            widest = std::max(widest, cell.horizontalAdvance(ScoreSheetCellText(rows.valueAt(row, column))));
        widths << widest + padding;
    }
    // The natural widths are scaled by page width over sum: 100 and 300 on a page 800 wide become
    // 200 and 600. Without fields the sum is 0 and there is nothing to scale.
    qreal sum = 0;
    for (const qreal width : widths)
        sum += width;
    // The table always spans the page: narrow tables look lost, wide ones are squeezed and elided.
    if (sum > 0)
        for (qreal& width : widths)
            width *= m.width / sum;
    return widths;
}

QSizeF chartSize(const Metrics& m, const QImage& chart) {
    // The image gives dots per metre, and 0.0254 m is one inch; 3780 comes to about 96 dpi, which
    // is also assumed when the image gives no density.
    const qreal imageDpi = chart.dotsPerMeterX() > 0 ? chart.dotsPerMeterX() * 0.0254 : 96.0;
    // Keeps the physical size of the picture: 960 pixels at 96 dpi are 10 inches, hence 3000
    // pixels on a 300 dpi device.
    QSizeF size(chart.width() * m.dpi / imageDpi, chart.height() * m.dpi / imageDpi);
    const QSizeF room(m.width, m.bodyBottom() - m.tableTop());
    // The limit is the space under the header of an empty page, so `layoutSheet` can always fall
    // back to a page for the chart alone.
    if (size.width() > room.width() || size.height() > room.height())
        size.scale(room, Qt::KeepAspectRatio);
    return size;
}

void paintFrame(QPainter& painter, const Metrics& m, const ScoreSheetHeader& header, int page, int pages) {
    painter.setPen(Qt::black);
    painter.setFont(m.fonts.title);
    painter.drawText(QRectF(0, 0, m.width, m.titleHeight), Qt::AlignHCenter | Qt::AlignVCenter, tr("成绩单"));
    painter.setFont(m.fonts.info);
    // Both names are put in by one call, so a "%2" inside a class name is not taken for a
    // placeholder.
    const QString info = tr("班级:%1    科目:%2").arg(header.className, header.subjectName);
    const QRectF infoRect(0, m.titleHeight, m.width, m.infoHeight);
    painter.drawText(infoRect, Qt::AlignLeft | Qt::AlignVCenter, info);
    painter.drawText(infoRect, Qt::AlignRight | Qt::AlignVCenter,
                     tr("日期:%1").arg(header.date.toString(QStringLiteral("yyyy-MM-dd"))));
    painter.setFont(m.fonts.footer);
    painter.drawText(QRectF(0, m.bodyBottom(), m.width, m.footerHeight), Qt::AlignHCenter | Qt::AlignBottom,
                     tr("第 %1 页 / 共 %2 页").arg(page).arg(pages));
}

// Serves the field names and the records alike. Texts or alignments missing for a column count as
// empty and left-aligned, and a heading is centred without looking at `rightAligned`, so its
// caller passes an empty list.
void paintRow(QPainter& painter, const Metrics& m, const ScoreSheetLayout& layout, qreal top, const QStringList& texts,
              const QVector<bool>& rightAligned, bool heading) {
    // Has to be the same font as the painter's, or texts would be cut at the wrong width.
    const QFontMetricsF metrics(heading ? m.fonts.heading : m.fonts.cell, painter.device());
    painter.setFont(heading ? m.fonts.heading : m.fonts.cell);
    const qreal padding = m.mm(1.5);
    qreal left = 0;
    for (int column = 0; column < layout.columnWidths.size(); ++column) {
        const QRectF cell(left, top, layout.columnWidths[column], layout.rowHeight);
        // The fill comes before the frame and the text, which it would otherwise cover.
        if (heading)
            painter.fillRect(cell, QColor(230, 230, 230));
        painter.drawRect(cell);
        const QRectF inner = cell.adjusted(padding, 0, -padding, 0);
        const QString text = metrics.elidedText(texts.value(column), Qt::ElideRight, inner.width());
        const Qt::Alignment align = (heading                      ? Qt::AlignHCenter
                                     : rightAligned.value(column) ? Qt::AlignRight
                                                                  : Qt::AlignLeft);
        painter.drawText(inner, align | Qt::AlignVCenter, text);
        left += layout.columnWidths[column];
    }
}

ScoreSheetLayout layoutSheet(QPaintDevice& device, const SheetTable& rows, const std::optional<SheetChart>& chart) {
    const Metrics m(device);
    ScoreSheetLayout layout;
    layout.columnWidths = columnWidths(device, m, rows);
    layout.tableTop = m.tableTop();
    layout.rowHeight = m.rowHeight;
    // One row is taken off for the field names, so room for 40 rows holds 39 records. At least 1,
    // because the loop below advances by this number and would not end with 0.
    const int perPage = std::max(1, static_cast<int>((m.bodyBottom() - m.tableTop()) / m.rowHeight) - 1);
    const int total = rows.records;
    // 85 records at 39 a page give pages of 39, 39 and 7. The second condition gives an empty
    // table one page with just its field names.
    for (int first = 0; first < total || layout.pages.isEmpty(); first += perPage) {
        ScoreSheetPage page;
        page.firstRow = first;
        page.rowCount = std::min(perPage, total - first);
        page.hasTable = true;
        layout.pages << page;
    }
    if (chart) {
        QSizeF size = chart->size(m);
        const ScoreSheetPage& last = layout.pages.back();
        // The extra row is the one with the field names; 6 mm separate the chart from the table.
        const qreal below = m.tableTop() + m.rowHeight * (last.rowCount + 1) + m.mm(6);
        qreal top = below;
        // A chart a little too tall is shrunk rather than given a page of its own.
        const qreal room = m.bodyBottom() - below;
        if (size.height() > room && room >= size.height() * 0.6)
            size.scale(size.width(), room, Qt::KeepAspectRatio);
        if (below + size.height() > m.bodyBottom()) {
            // This page keeps `hasTable` false and no rows, so only the frame and the chart are
            // painted on it. `firstRow` points past the last record.
            ScoreSheetPage page;
            page.firstRow = total;
            layout.pages << page;
            top = m.tableTop();
        }
        // Looked up again because appending a page may have moved the list's storage, which leaves
        // `last` dangling.
        ScoreSheetPage& page = layout.pages.back();
        page.hasChart = true;
        page.chartRect = QRectF(QPointF((m.width - size.width()) / 2, top), size);
    }
    return layout;
}

void paintSheet(QPainter& painter, const SheetTable& rows, const std::optional<SheetChart>& chart,
                const ScoreSheetHeader& header) {
    QPaintDevice* device = painter.device();
    // A painter that is not active has no device, and everything below is measured on one.
    if (!device)
        return;
    const Metrics m(*device);
    const ScoreSheetLayout layout = layoutSheet(*device, rows, chart);
    // Null for a device without pages, such as an image; the loop then stops after the first page.
    auto* paged = dynamic_cast<QPagedPaintDevice*>(device);
    painter.save();
    QPen pen(Qt::black);
    pen.setWidthF(m.mm(0.2));
    for (int index = 0; index < layout.pages.size(); ++index) {
        // The first page is already open on the device, so a new one is requested only from the
        // second on. If that fails, the remaining pages are dropped.
        if (index > 0 && (!paged || !paged->newPage()))
            break;
        const ScoreSheetPage& page = layout.pages[index];
        paintFrame(painter, m, header, index + 1, static_cast<int>(layout.pages.size()));
        // Set again on each page, since `paintFrame` leaves its own plain black pen behind and the
        // cell borders need the 0.2 mm one.
        painter.setPen(pen);
        if (page.hasTable) {
            paintRow(painter, m, layout, layout.tableTop, rows.fields, {}, true);
            for (int offset = 0; offset < page.rowCount; ++offset) {
                const int row = page.firstRow + offset;
                QStringList texts;
                QVector<bool> right;
                for (int column = 0; column < rows.fields.size(); ++column) {
                    const QVariant value = rows.valueAt(row, column);
                    texts << ScoreSheetCellText(value);
                    // Alignment is decided cell by cell, so a text within a column of numbers
                    // stands on the left.
                    right << isNumeric(value);
                }
                paintRow(painter, m, layout, layout.tableTop + layout.rowHeight * (offset + 1), texts, right, false);
            }
        }
        // `layoutSheet` sets `hasChart` only when there is a chart, so `chart` holds a value here.
        if (page.hasChart)
            chart->paint(painter, page.chartRect);
    }
    painter.restore();
}

void writePdf(const QString& file, const SheetTable& rows, const std::optional<SheetChart>& chart,
              const ScoreSheetHeader& header) {
    const auto failed = [](const QString& reason) { return ExportError(tr("导出 PDF 文件"), reason); };
    // The data goes to a temporary file that replaces the target on commit. Any throw before that
    // leaves an existing file of this name as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw failed(tr("无法写入文件“%1”:%2").arg(QDir::toNativeSeparators(file), out.errorString()));
    {
        // The inner scope destroys the writer before the commit, so nothing writes to `out`
        // afterwards.
        QPdfWriter writer(&out);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        // Must precede the painting, which measures in these pixels: A4 less 15 mm margins is 180
        // by 267 mm, about 2126 by 3154 pixels.
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Quorvane"));
        writer.setTitle(tr("%1 %2 成绩单").arg(header.className, header.subjectName).trimmed());
        QPainter painter;
        if (!painter.begin(&writer))
            throw failed(tr("无法生成 PDF 文件“%1”。").arg(QDir::toNativeSeparators(file)));
        paintSheet(painter, rows, chart, header);
        // Finishes the PDF document, so its closing parts reach `out` before the commit.
        painter.end();
    }
    // Write errors during the painting surface here too: QSaveFile remembers them and refuses to
    // commit.
    if (!out.commit())
        throw failed(tr("无法保存文件“%1”:%2").arg(QDir::toNativeSeparators(file), out.errorString()));
}

std::optional<SheetChart> pictureChart(const QImage& picture) {
    // Without a picture there is no chart at all, so `layoutSheet` reserves no space and adds no
    // page for it.
    if (picture.isNull())
        return std::nullopt;
    return SheetChart{[&picture](const Metrics& m) { return chartSize(m, picture); },
                      [&picture](QPainter& painter, const QRectF& rect) { painter.drawImage(rect, picture); }};
}

// As wide as the page and 9 cm high, a little less than the chart maker's picture at its size.
std::optional<SheetChart> paintedChart(const ReportChart& chart) {
    // Unlike `pictureChart` this always yields a chart, even for one without series. The height is
    // capped at the room of an empty page, for devices with low pages.
    return SheetChart{
        [](const Metrics& m) { return QSizeF(m.width, std::min(m.mm(90), m.bodyBottom() - m.tableTop())); },
        [&chart](QPainter& painter, const QRectF& rect) { PaintReportChart(painter, chart, rect, sheetFont(9)); }};
}

} // namespace

QString ScoreSheetCellText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        // Infinity and NaN have no decimals to trim.
        if (!std::isfinite(number))
            return value.toString();
        // The C locale ensures a point as the decimal separator, which the trimming relies on.
        // 87.5 becomes "87.50" and then "87.5"; 90 becomes "90.00", "90." and "90".
        QString text = QLocale::c().toString(number, 'f', 2);
        // Stops at the point at the latest, so the zeros of 100 itself are kept.
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        // A small negative such as -0.001 is rounded to "-0.00" and trimmed to "-0".
        return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
    }
    return value.toString();
}

// The result holds only for a device of the same resolution and page size as the one painted on,
// since all measures are taken from it.
ScoreSheetLayout LayoutScoreSheet(QPaintDevice& device, const Recordset& rows, const QImage& chart) {
    return layoutSheet(device, tableOf(rows), pictureChart(chart));
}

void PaintScoreSheet(QPainter& painter, const Recordset& rows, const QImage& chart, const ScoreSheetHeader& header) {
    paintSheet(painter, tableOf(rows), pictureChart(chart), header);
}

void WriteScoreSheetPdf(const QString& file, const Recordset& rows, const QImage& chart,
                        const ScoreSheetHeader& header) {
    writePdf(file, tableOf(rows), pictureChart(chart), header);
}

// The chart enters the PDF as lines, fills and text rather than as the pixels of a picture.
void WriteScoreSheetPdf(const QString& file, const SheetRows& rows, const ReportChart& chart,
                        const ScoreSheetHeader& header) {
    writePdf(file, tableOf(rows), paintedChart(chart), header);
}
