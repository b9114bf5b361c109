#pragma once
// A chart of the print-outs as plain figures, and the one painter that draws it with QPainter on
// any device: the analysis pages and the batch's score sheets share it, so no chart maker process
// is needed for pages. Needs a QGuiApplication (fonts); the offscreen platform will do.

#include <QList>
#include <QStringList>
#include <QVector>
#include <optional>

class QFont;
class QPainter;
class QRectF;

struct ReportChart {
    enum class Kind { Columns, StackedColumns, Lines };
    Kind kind = Kind::Columns;
    QString title;
    QStringList categories;
    struct Series {
        QString name;
        QVector<std::optional<double>> values; // one per category
    };
    QList<Series> series;
    bool percent = false;  // values are shares (0 … 1), shown as percentages
    bool reversed = false; // the value axis runs downwards from 0, so that rank 1 is at the top
};

// The title on top, the value axis on the left, the categories below and the series' key at the
// foot, all inside `area`; labels of a crowded axis are thinned out.
void PaintReportChart(QPainter& painter, const ReportChart& chart, const QRectF& area, const QFont& font);
