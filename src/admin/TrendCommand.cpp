/*
 * Follows either one student or one class in one subject across the terms and hands the matching
 * report to RunAnalysisReport. The two ways exclude each other, which is settled from the options
 * before the database is used.
 */
#include "AnalysisConsole.h"
#include "Commands.h"
#include "TermTrendReports.h"
#include "clsCurrentDb.h"

#include <QObject>

int RunTrend(const QStringList& args) {
    const QString commandName = QStringLiteral("trend");
    ParsedArguments parsed;
    const QString problem = ParseArguments(args,
                                           AnalysisOptions({QStringLiteral("--student"), QStringLiteral("--class"),
                                                            QStringLiteral("--subject"), QStringLiteral("--ties")}),
                                           {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(commandName, problem);
    const QString student = parsed.values.value(QStringLiteral("--student"));
    const QString className = parsed.values.value(QStringLiteral("--class"));
    const QString subject = parsed.values.value(QStringLiteral("--subject"));
    // Together the two checks leave exactly two cases: a student alone, or a class with a subject.
    // An empty value counts as not given, so the callback can choose by the student alone.
    if (!student.isEmpty() && (!className.isEmpty() || !subject.isEmpty()))
        return BadArguments(commandName, QObject::tr("--student 不能与 --class、--subject 同时使用"));
    if (student.isEmpty() && (className.isEmpty() || subject.isEmpty()))
        return BadArguments(commandName, QObject::tr("需要 --student 学号,或 --class 班级名称 和 --subject 科目名称"));
    // Checked for both ways, although only the student's ranks use it.
    const auto ties = TiesOption(commandName, parsed);
    if (!ties)
        return ExitBadArguments;
    return RunAnalysisReport(commandName, parsed, [&](clsCurrentDb& db) {
        return student.isEmpty() ? ClassTrendReport(FollowClass(db, className, subject))
                                 : StudentTrendReport(FollowStudent(db, student, *ties));
    });
}
