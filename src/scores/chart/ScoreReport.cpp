#include "ScoreReport.h"

#include "Prompt.h"
#include "Recordset.h"
#include "ScoreSheetPages.h"
#include "ScoreSummary.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <unistd.h>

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

// Whole characters only, so that the name stays valid text.
QString cutToBytes(QString text, qsizetype maxBytes) {
    while (!text.isEmpty() && QFile::encodeName(text).size() > maxBytes) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// The longest file name the file system of `folder` takes, in bytes.
int nameLimitOf(const QString& folder) {
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<int>(std::min(limit, 4096L)) : DefaultFileNameBytes;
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

QString ScoreReportFileName(const ScoreReportPair& pair, ScoreReportFormat format, int number, int maxNameBytes) {
    const QString tail = (number > 1 ? QStringLiteral(" (%1)").arg(number) : QString()) +
                         (format == ScoreReportFormat::Workbook ? QStringLiteral(".xlsx") : QStringLiteral(".pdf"));
    const QString name = cleanFileName(pair.className + QLatin1Char('-') + pair.subjectName);
    return cleanFileName(cutToBytes(name, maxNameBytes - QFile::encodeName(tail).size())) + tail;
}

QVector<ScoreReportBatchItem> WriteAllScoreReports(clsCurrentDb& db, const QString& folder, ScoreReportFormat format,
                                                   const ScoreReportOptions& options,
                                                   const ScoreReportBatchProgress& progress) {
    if (!QDir().mkpath(folder))
        throw ExportError(tr("无法创建文件夹“%1”。").arg(QDir::toNativeSeparators(folder)));
    const QDir target(folder);
    const int nameLimit = nameLimitOf(target.absolutePath());
    const QVector<ScoreReportPair> pairs = ScoreReportPairs(db);
    QVector<ScoreReportBatchItem> items;
    QSet<QString> taken;
    for (int index = 0; index < pairs.size(); ++index) {
        const ScoreReportPair& pair = pairs[index];
        if (progress)
            progress(index, pairs.size(), pair);
        QString name;
        for (int number = 1; name.isEmpty() || taken.contains(name.toCaseFolded()); ++number)
            name = ScoreReportFileName(pair, format, number, nameLimit);
        taken.insert(name.toCaseFolded());
        ScoreReportBatchItem item{pair, target.filePath(name), {}};
        // One file that cannot be written stops none of the others.
        try {
            item.problem = WriteScoreReport(db, pair.className, pair.subjectName, format, item.file, options);
        } catch (const DbError& error) {
            item.problem = error.userText();
        }
        if (!item.problem.isEmpty())
            item.file.clear();
        items.append(item);
    }
    if (progress && !pairs.isEmpty())
        progress(pairs.size(), pairs.size(), {});
    return items;
}
