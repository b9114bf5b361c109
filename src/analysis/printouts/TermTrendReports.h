#pragma once
// The print-outs across terms, in the form of the analysis print-outs (AnalysisPrintouts.h).

#include "AnalysisPrintouts.h"
#include "TermTrend.h"

// 班名次 and 年级名次 over the terms as lines, 总分 as columns.
AnalysisReport StudentTrendReport(const StudentTrend& trend);
// 平均分 over the terms as columns, 优秀率, 及格率 and 低分率 as lines.
AnalysisReport ClassTrendReport(const ClassTrend& trend);
// The 年级名次 of both terms of the students who rose and fell most, as columns.
AnalysisReport ProgressReport(const Progress& progress);
