#pragma once
// Plugs the chart viewer and the print-outs into the score query window's buttons.

#include "ScorePrinting.h"

class frmViewExam;

// The window's class, subject, band range, chart kind and grid rows at this moment.
ScoreSheetSource ScoreSheetSourceOf(const frmViewExam& window);

// "查看对应图形", "打印明细" and "打印预览" of every score query window from now on. The program
// calls it once at start.
void InstallScoreChartHooks();
