#pragma once
// Draws the score-band chart of one request into an image, with KChart on Qt 5.

#include "PlotRequest.h"

#include <QImage>
#include <QSize>

// The picture's size: the chart viewer's inner area shows it whole.
constexpr QSize kChartPictureSize(508, 304);

// Needs a QApplication (KChart's chart is a widget even when it only paints into an image).
QImage PaintChart(const ChartRequest& request, QSize size = kChartPictureSize);
