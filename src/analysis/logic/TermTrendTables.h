#pragma once
// The analyses across terms as tables of texts, in the forms of AnalysisTables.h: what the admin
// tool prints, the window's grids show and the print-outs hold.

#include "AnalysisTables.h"
#include "TermTrend.h"

// 学期, 班级, the subjects, 总分, 班名次, 年级名次: one row per term, empty but for the term where
// the student has no score; "缺考" for the ranks of a term with a score missing.
AnalysisTable StudentTrendTable(const StudentTrend& trend);
// 学期, 实考人数, 平均分, 优秀率, 及格率, 低分率, 超均率, 名次: one row per term.
AnalysisTable ClassTrendTable(const ClassTrend& trend);
// 学号, 名字, 班级, <from>名次, <to>名次, 变化 ("+3", "-2", "0"); the class as "一班 → 二班" for a
// student who changed class; a rank empty where the student is not in the classes that term and
// "缺考" where a score is missing.
AnalysisTable ProgressTable(const Progress& progress);
// The definitions behind the numbers across terms, for the footnote of a print-out.
QStringList TermTrendNotes();
