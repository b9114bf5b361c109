/*
 * Reads the score query window's state into a ScoreSheetSource at each click and passes it to
 * ShowChart, PrintScoreDetails or PreviewScoreSheet through the static hooks of frmViewExam.
 */
#include "ScoreChartHooks.h"

#include "ScoreSummary.h"
#include "frmChart.h"
#include "frmViewExam.h"

ScoreSheetSource ScoreSheetSourceOf(const frmViewExam& window) {
    // Filled by position: the order has to follow the fields of ScoreSheetSource, as two swapped
    // texts would still compile.
    return {window.currentClass(),
            window.currentSubject(),
            window.rangeStartText(),
            window.rangeEndText(),
            window.chartKindOption(),
            window.records(),
            GridFilterFromOption(window.gridFilterOption()) == GridFilter::AllSubjects};
}

void InstallScoreChartHooks() {
    frmViewExam::onShowChart = [](frmViewExam& window) {
        // The viewer holds the hand-off until it closes: its request, then its picture.
        if (frmChart* viewer = ShowChart(&window, ScoreSheetSourceOf(window)))
            window.holdChartButtonsWhile(viewer);
    };
    frmViewExam::onPrint = [](frmViewExam& window) { PrintScoreDetails(&window, ScoreSheetSourceOf(window)); };
    frmViewExam::onPreview = [](frmViewExam& window) { PreviewScoreSheet(&window, ScoreSheetSourceOf(window)); };
}
