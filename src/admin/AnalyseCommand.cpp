/*
 * Runs the subject analysis: it checks --subject and --score before the database is opened, then
 * hands RunAnalysisReport a lambda that resolves the term and class list against the open database
 * and builds the report.
 */
#include "AnalysisConsole.h"
#include "Commands.h"
#include "clsCurrentDb.h"

#include <QObject>

int RunAnalyse(const QStringList& args) {
    const QString commandName = QStringLiteral("analyse");
    ParsedArguments parsed;
    const QString problem = ParseArguments(
        args, AnalysisOptions({QStringLiteral("--subject"), QStringLiteral("--classes"), QStringLiteral("--score")}),
        {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(commandName, problem);
    if (parsed.values.value(QStringLiteral("--subject")).isEmpty())
        return BadArguments(commandName, QObject::tr("缺少 --subject 科目名称"));
    // ScoreColumnName supplies the default, so a missing --score passes through the same name
    // lookup as a typed one.
    const auto score =
        AnalysedScoreFromName(parsed.values.value(QStringLiteral("--score"), ScoreColumnName(AnalysedScore::Term)));
    if (!score)
        return BadArguments(commandName, QObject::tr("--score 只能是 期评成绩、平时成绩 或 考试成绩"));
    // The lambda captures locals by reference, which holds because RunAnalysisReport calls it
    // before returning.
    return RunAnalysisReport(commandName, parsed, [&](clsCurrentDb& db) {
        return QualityReport(AnalyseSubject(db, TermOption(db, parsed),
                                            parsed.values.value(QStringLiteral("--subject")),
                                            NameList(parsed, QStringLiteral("--classes")), *score));
    });
}
