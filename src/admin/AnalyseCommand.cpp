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
    const auto score =
        AnalysedScoreFromName(parsed.values.value(QStringLiteral("--score"), ScoreColumnName(AnalysedScore::Term)));
    if (!score)
        return BadArguments(commandName, QObject::tr("--score 只能是 期评成绩、平时成绩 或 考试成绩"));
    const auto format = FormatOption(commandName, parsed);
    if (!format)
        return ExitBadArguments;

    int exitCode = ExitDone;
    const auto db = OpenAnalysisDatabase(commandName, parsed, &exitCode);
    if (!db)
        return exitCode;
    try {
        const SubjectQuality quality =
            AnalyseSubject(*db, TermOption(*db, parsed), parsed.values.value(QStringLiteral("--subject")),
                           NameList(parsed, QStringLiteral("--classes")), *score);
        return WriteAnalysisOutput(commandName, parsed, *format, QualityReport(quality));
    } catch (const UnknownNameError& error) {
        return UnknownName(commandName, error);
    } catch (const DbError& failure) {
        return Failed(commandName, failure.userText());
    }
}
