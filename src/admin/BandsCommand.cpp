/*
 * Counts a subject's scores in bands of a chosen width, 10 by default. Subject and width are
 * checked first; RunAnalysisReport then opens the database, calls the lambda and writes the
 * report.
 */
#include "AnalysisConsole.h"
#include "Commands.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <cmath>

int RunBands(const QStringList& args) {
    const QString commandName = QStringLiteral("bands");
    ParsedArguments parsed;
    const QString problem = ParseArguments(
        args, AnalysisOptions({QStringLiteral("--subject"), QStringLiteral("--width"), QStringLiteral("--classes")}),
        {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(commandName, problem);
    if (parsed.values.value(QStringLiteral("--subject")).isEmpty())
        return BadArguments(commandName, QObject::tr("缺少 --subject 科目名称"));
    bool ok = true;
    const double width = parsed.values.value(QStringLiteral("--width"), QStringLiteral("10")).toDouble(&ok);
    if (!ok || !std::isfinite(width) || width <= 0)
        return BadArguments(commandName, QObject::tr("--width 应是大于 0 的数"));
    return RunAnalysisReport(commandName, parsed, [&](clsCurrentDb& db) {
        return BandReport(CountBands(db, TermOption(db, parsed), parsed.values.value(QStringLiteral("--subject")),
                                     width, NameList(parsed, QStringLiteral("--classes"))));
    });
}
