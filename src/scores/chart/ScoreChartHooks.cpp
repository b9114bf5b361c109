#include "ScoreChartHooks.h"

#include "frmViewExam.h"

ScoreSheetSource ScoreSheetSourceOf(const frmViewExam& window) {
    return {window.currentClass(), window.currentSubject(),  window.rangeStartText(),
            window.rangeEndText(), window.chartKindOption(), window.records()};
}

void InstallScoreChartHooks() {
    frmViewExam::onShowChart = [](frmViewExam& window) { ShowChart(&window, ScoreSheetSourceOf(window)); };
    frmViewExam::onPrint = [](frmViewExam& window) { PrintScoreDetails(&window, ScoreSheetSourceOf(window)); };
    frmViewExam::onPreview = [](frmViewExam& window) { PreviewScoreSheet(&window, ScoreSheetSourceOf(window)); };
}
