#pragma once
// The charts of the analysis window, drawn with Qt Charts from the analysis numbers.

#include "ScoreAnalysis.h"
#include "TermTrend.h"

class QChart;

// Each class's 平均分 as bars, with 优秀率, 及格率 and 低分率 as lines on a percentage axis.
QChart* QualityChart(const SubjectQuality& quality);
// One box per class of its analysed scores.
QChart* ClassBoxChart(const SubjectQuality& quality);
// One box per subject of the class's 期评成绩.
QChart* SheetBoxChart(const ClassSheet& sheet);
// The band counts, the classes stacked in each band.
QChart* BandChart(const BandCounts& counts);
// A student's 班名次 and 年级名次 over the terms as lines, rank 1 at the top.
QChart* StudentRankChart(const StudentTrend& trend);
// A class's 平均分 over the terms as bars, with 优秀率, 及格率 and 低分率 as lines.
QChart* ClassTrendChart(const ClassTrend& trend);
