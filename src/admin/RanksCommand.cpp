/*
 * Ranks one class by the chosen subjects and classes and passes the sheet on as a report. Options
 * are checked first; the ranking itself runs in a callback that receives the database from
 * RunAnalysisReport.
 */
#include "AnalysisConsole.h"
#include "Commands.h"
#include "clsCurrentDb.h"

#include <QObject>

int RunRanks(const QStringList& args) {
    const QString commandName = QStringLiteral("ranks");
    ParsedArguments parsed;
    const QString problem = ParseArguments(args,
                                           AnalysisOptions({QStringLiteral("--class"), QStringLiteral("--classes"),
                                                            QStringLiteral("--subjects"), QStringLiteral("--ties")}),
                                           {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(commandName, problem);
    if (parsed.values.value(QStringLiteral("--class")).isEmpty())
        return BadArguments(commandName, QObject::tr("缺少 --class 班级名称"));
    const auto ties = TiesOption(commandName, parsed);
    if (!ties)
        return ExitBadArguments;
    // TermOption needs the database as well as the arguments, so the term is settled in here and
    // not with the checks above.
    return RunAnalysisReport(commandName, parsed, [&](clsCurrentDb& db) {
        return SheetReport(RankClass(db, TermOption(db, parsed), parsed.values.value(QStringLiteral("--class")),
                                     NameList(parsed, QStringLiteral("--classes")),
                                     NameList(parsed, QStringLiteral("--subjects")), *ties));
    });
}
