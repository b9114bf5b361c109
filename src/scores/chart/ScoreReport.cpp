/*
 * Writes the score report of one class and subject to a workbook or PDF file, and lists and names
 * such reports. WriteScoreReport reads the rows, checks the chart request, waits for the picture
 * and writes both to the file. A failure found on the way ends it and comes back as a text for the
 * user; an empty text means it got to the end.
 */
#include "ScoreReport.h"

#include "Prompt.h"
#include "Recordset.h"
#include "ScoreSheetPages.h"
#include "ScoreSummary.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("ScoreReport", text);
}

QString cleanFileName(QString name) {
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name) {
        // "3/4:A" becomes "3_4_A"; control characters are replaced too.
        if (c.unicode() < 0x20 || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    // Trimmed before the test below, so a name of blanks counts as empty and becomes "_".
    name = name.trimmed();
    // Names of only dots would mean the folder itself or its parent.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("_") + name;
    return name;
}

// Whole characters only, so that the name stays valid text.
QString cutToBytes(QString text, qsizetype maxBytes) {
    // The limit counts encoded bytes, not characters: in UTF-8 a common Chinese character takes
    // three, so 85 of them fill 255.
    while (!text.isEmpty() && QFile::encodeName(text).size() > maxBytes) {
        text.chop(1);
        // A character beyond 16 bits is two QChars; once its low half is gone, the high half has
        // to follow.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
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
    // Rows and request are checked before the hand-off, so a report that cannot be made neither
    // waits for the lock nor starts plotwick.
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
    // The tail is kept whole and the name gives way: number 2 of a workbook ends in " (2).xlsx", 9
    // bytes, so a limit of 255 leaves 246.
    const QString tail = (number > 1 ? QStringLiteral(" (%1)").arg(number) : QString()) +
                         (format == ScoreReportFormat::Workbook ? QStringLiteral(".xlsx") : QStringLiteral(".pdf"));
    const QString name = cleanFileName(pair.className + QLatin1Char('-') + pair.subjectName);
    // Cleaned again because the cut may leave a blank at the end or nothing at all.
    return cleanFileName(cutToBytes(name, maxNameBytes - QFile::encodeName(tail).size())) + tail;
}
