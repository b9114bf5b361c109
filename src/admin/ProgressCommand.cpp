/*
 * Turns the options of the progress command into a comparison of two terms and hands its report to
 * RunAnalysisReport. The options are checked first, so a bad call ends before the callback with
 * the database work is built.
 */
#include "AnalysisConsole.h"
#include "Commands.h"
#include "TermTrendReports.h"
#include "clsCurrentDb.h"

#include <QObject>

int RunProgress(const QStringList& args) {
    const QString commandName = QStringLiteral("progress");
    ParsedArguments parsed;
    const QString problem = ParseArguments(args,
                                           AnalysisOptions({QStringLiteral("--from"), QStringLiteral("--to"),
                                                            QStringLiteral("--classes"), QStringLiteral("--ties")}),
                                           {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(commandName, problem);
    const QString from = parsed.values.value(QStringLiteral("--from"));
    const QString to = parsed.values.value(QStringLiteral("--to"));
    if (from.isEmpty() || to.isEmpty())
        return BadArguments(
            commandName, QObject::tr("需要 --from 学期名称 和 --to 学期名称(当前成绩写“%1”)").arg(CurrentScoresName()));
    // An empty result means the option was refused, so the exit code is returned with no further
    // message here.
    const auto ties = TiesOption(commandName, parsed);
    if (!ties)
        return ExitBadArguments;
    return RunAnalysisReport(commandName, parsed, [&](clsCurrentDb& db) {
        return ProgressReport(CompareTerms(db, from, to, NameList(parsed, QStringLiteral("--classes")), *ties));
    });
}
