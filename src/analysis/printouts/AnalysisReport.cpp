/*
 * Builds the reports for a subject's quality, a class sheet and the score bands, and reserves file
 * names for print-outs. Each report joins the finished table with charts filled from the same
 * result and with the definition notes. In a chart, values belong to categories by position, so
 * both are collected by walking the same list in the same order.
 */
#include "AnalysisPrintouts.h"

#include "ExportToExcel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>

namespace {

ReportChart chart(ReportChart::Kind kind, const QString& title, const QStringList& categories) {
    ReportChart made;
    made.kind = kind;
    made.title = title;
    made.categories = categories;
    return made;
}

} // namespace

AnalysisReport QualityReport(const SubjectQuality& quality) {
    QStringList classes;
    for (const QualityRow& row : quality.classes)
        classes << row.group.name;
    ReportChart averages = chart(ReportChart::Kind::Columns, QObject::tr("各班平均分"), classes);
    ReportChart rates = chart(ReportChart::Kind::Lines, QObject::tr("各班优秀率、及格率、低分率"), classes);
    rates.percent = true;
    // The series are created empty and then filled by index, so the order of the names here must
    // match the indices in the loop.
    averages.series = {{QObject::tr("平均分"), {}}};
    rates.series = {{QObject::tr("优秀率"), {}}, {QObject::tr("及格率"), {}}, {QObject::tr("低分率"), {}}};
    for (const QualityRow& row : quality.classes) {
        averages.series[0].values << row.average;
        rates.series[0].values << row.excellentRate;
        rates.series[1].values << row.passRate;
        rates.series[2].values << row.lowRate;
    }
    return {QualityTable(quality), {averages, rates}, DefinitionNotes(quality.rules)};
}

AnalysisReport SheetReport(const ClassSheet& sheet) {
    QStringList names;
    // Each student adds one name and one total, so two students with the same name remain two
    // columns.
    ReportChart::Series totals{QObject::tr("总分"), {}};
    for (const StudentRanks& student : sheet.students) {
        names << student.name;
        totals.values << student.total;
    }
    ReportChart totalChart = chart(ReportChart::Kind::Columns, QObject::tr("学生总分"), names);
    totalChart.series = {totals};
    return {SheetTable(sheet), {totalChart}, DefinitionNotes(std::nullopt)};
}

AnalysisReport BandReport(const BandCounts& counts) {
    QStringList bands;
    for (const ScoreBand& band : counts.bands)
        bands << band.label;
    ReportChart stacked = chart(ReportChart::Kind::StackedColumns, QObject::tr("各分数段人数"), bands);
    // Here the classes are the series and the bands the categories, so each class needs one count
    // per band, in the order of the bands.
    for (const BandRow& row : counts.classes) {
        ReportChart::Series series{row.group.name, {}};
        for (const int count : row.counts)
            series.values << double(count);
        stacked.series << series;
    }
    return {BandTable(counts), {stacked}, DefinitionNotes(counts.rules)};
}

QString NewAnalysisFilePath(const QString& title, const QDateTime& when, const QString& suffix) {
    static const QRegularExpression unsafe(QStringLiteral(R"([/\\:*?"<>|\x00-\x1f])"));
    // The title is cleaned before it is joined to the folder, as a slash in it would otherwise
    // count as a folder separator: "a/b" becomes "a_b".
    const QString base = QDir(PrivateTempFolder())
                             .filePath(QString(title).replace(unsafe, QStringLiteral("_")) + QLatin1Char('-') +
                                       when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // The name is taken by making the file, so that two print-outs of the same second, in this
    // program or another, never get the same one.
    for (int number = 1;; ++number) {
        const QString candidate =
            base + (number == 1 ? QString() : QStringLiteral(" (%1)").arg(number)) + QLatin1Char('.') + suffix;
        QFile reserved(candidate);
        // NewOnly makes creation fail if the file exists, so checking and taking the name are one
        // step. The empty file stays behind as the reservation.
        if (reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        // If the open failed although no such file exists, the name is not the problem, and trying
        // further numbers could go on forever.
        if (!reserved.exists())
            throw ExportError(QObject::tr("无法写入文件“%1”:%2").arg(candidate, reserved.errorString()));
    }
}
