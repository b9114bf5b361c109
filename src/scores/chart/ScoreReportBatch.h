#pragma once
// The term-end print-outs: one score sheet file per class and subject with scores. Two statements
// on the caller's connection read everything (the pairs, then the rows of all pairs in order, each
// with its band index, so the bands are counted as the rows go by); worker threads write the
// files, each its own, with the band chart native in workbooks and painted in-process on pages, so
// no chart maker runs. Pages need a QGuiApplication.

#include "ReportChart.h"
#include "ScoreReport.h"

#include <atomic>
#include <functional>

struct ScoreReportBatchItem {
    ScoreReportPair pair;
    QString file;    // the file written; empty when none
    QString problem; // why none was written
};

struct ScoreReportBatchOptions {
    int threads = 1;
    // Set from outside (Ctrl+C): the sheets in flight are finished, no other is begun.
    const std::atomic<bool>* stop = nullptr;
    // After each sheet, with the number of sheets done and of pairs; one call at a time, from the
    // thread that finished the sheet.
    std::function<void(int done, int total)> progress;
};

struct ScoreReportBatch {
    QVector<ScoreReportBatchItem> items; // every pair begun, in the order of the pairs
    int total = 0;                       // pairs with score rows
    bool stopped = false;                // some pairs were never begun
};

// The batch's chart of coursework counts per band (as CountBands gives them): the ten bands
// "0--10" … "90--100" of the query window's default chart request, one column each.
ReportChart BatchBandChart(const QMap<int, int>& counts);

// One file per class and subject with rows into `folder` (made when missing), named by
// ScoreReportFileName; two pairs whose names clean or shorten to the same file name get " (2)",
// " (3)" …. A file appears only when whole. A pair whose file cannot be written is reported in its
// item and the others go on. Throws DbError, and ExportError when the folder cannot be made.
ScoreReportBatch WriteAllScoreReports(clsCurrentDb& db, const QString& folder, ScoreReportFormat format,
                                      const ScoreReportBatchOptions& options = {});
