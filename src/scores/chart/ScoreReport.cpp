#include "ScoreReport.h"

#include "Prompt.h"
#include "Recordset.h"
#include "ScoreSheetPages.h"
#include "ScoreSummary.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("ScoreReport", text);
}

QString cleanFileName(QString name) {
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    name = name.trimmed();
    // Names of only dots would mean the folder itself or its parent.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("_") + name;
    return name;
}

} // namespace

QString ChartRequestProblem(const ChartRequest& request, const QString& startText, const QString& endText) {
    if (!request.message.isEmpty())
        return request.message;
    if (!request.hasBands())
        return tr("从 %1 至 %2 的范围内没有分数段:“从”的数值不能大于“至”的数值。")
            .arg(startText.trimmed(), endText.trimmed());
    return {};
}

QString WriteScoreReport(clsCurrentDb& db, const QString& className, const QString& subjectName,
                         ScoreReportFormat format, const QString& file, const ScoreReportOptions& options) {
    const std::shared_ptr<Recordset> rows = QueryScoreRows(db, className, subjectName);
    if (!rows || rows->RecordCount() == 0)
        return tr("%1 的 %2 没有成绩记录。").arg(className, subjectName);
    const ChartRequest request =
        PutCharInfo(db, className, subjectName, options.startText, options.endText, options.kindOption);
    if (const QString problem = ChartRequestProblem(request, options.startText, options.endText); !problem.isEmpty())
        return problem;

    ChartHandOff handOff(options.timeout);
    if (options.chartQueued)
        QObject::connect(&handOff, &ChartHandOff::queued, options.chartQueued);
    const ChartOutcome outcome = handOff.run(request.msTemp, request.msI);
    // The outcome holds the hand-off until the picture is in the file.
    if (!outcome.ok())
        return outcome.failure;
    if (format == ScoreReportFormat::Workbook) {
        WriteWorkbook(*rows, outcome.picturePath, file, options.progress);
    } else {
        const ScoreSheetHeader header{className, subjectName, CurrentPrompt().now().date()};
        WriteScoreSheetPdf(file, *rows, QImage(outcome.picturePath), header);
    }
    return {};
}

QVector<ScoreReportPair> ScoreReportPairs(clsCurrentDb& db) {
    const auto rows =
        db.OpenRecordset(QStringLiteral("SELECT DISTINCT 班级名称, 科目 FROM qryExam ORDER BY 班级名称, 科目"));
    QVector<ScoreReportPair> pairs;
    pairs.reserve(rows->RecordCount());
    for (int row = 0; row < rows->RecordCount(); ++row)
        pairs.append({rows->ValueAt(row, 0).toString(), rows->ValueAt(row, 1).toString()});
    return pairs;
}

QString ScoreReportFileName(const ScoreReportPair& pair, ScoreReportFormat format) {
    const QString suffix = format == ScoreReportFormat::Workbook ? QStringLiteral(".xlsx") : QStringLiteral(".pdf");
    return cleanFileName(pair.className + QLatin1Char('-') + pair.subjectName) + suffix;
}

QVector<ScoreReportBatchItem> WriteAllScoreReports(clsCurrentDb& db, const QString& folder, ScoreReportFormat format,
                                                   const ScoreReportOptions& options,
                                                   const ScoreReportBatchProgress& progress) {
    if (!QDir().mkpath(folder))
        throw ExportError(tr("无法创建文件夹“%1”。").arg(QDir::toNativeSeparators(folder)));
    const QDir target(folder);
    const QVector<ScoreReportPair> pairs = ScoreReportPairs(db);
    QVector<ScoreReportBatchItem> items;
    QSet<QString> taken;
    for (int index = 0; index < pairs.size(); ++index) {
        const ScoreReportPair& pair = pairs[index];
        if (progress)
            progress(index, pairs.size(), pair);
        const QString name = ScoreReportFileName(pair, format);
        QString candidate = name;
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        for (int n = 2; taken.contains(candidate.toCaseFolded()); ++n)
            candidate = name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
        taken.insert(candidate.toCaseFolded());
        const QString file = target.filePath(candidate);
        ScoreReportBatchItem item{
            pair, {}, WriteScoreReport(db, pair.className, pair.subjectName, format, file, options)};
        if (item.problem.isEmpty())
            item.file = file;
        items.append(item);
    }
    if (progress && !pairs.isEmpty())
        progress(pairs.size(), pairs.size(), {});
    return items;
}
