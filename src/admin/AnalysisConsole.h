#pragma once
// What the analysis commands of quorvane-admin share: the database they read, the comparison
// group and subject lists of their options, and the table they write in the chosen format.

#include "AdminConsole.h"
#include "AnalysisPrintouts.h"

#include <functional>
#include <memory>

class clsCurrentDb;

// The database named by the command's one positional argument (or the usual one), which must
// exist and hold our schema; nullptr after reporting why not. `exitCode` tells how to end.
std::unique_ptr<clsCurrentDb> OpenAnalysisDatabase(const QString& commandName, const ParsedArguments& parsed,
                                                   int* exitCode);

// "A,B,…" as a list of names; empty for an option not given.
QStringList NameList(const ParsedArguments& parsed, const QString& option);

enum class AnalysisFormat { Text, Csv, Workbook, Pages };
// The --format of the command; reports a wrong one and gives nullopt.
std::optional<AnalysisFormat> FormatOption(const QString& commandName, const ParsedArguments& parsed);

// Text and CSV go to standard output or the --out file; a workbook or PDF (with the school's name
// of the settings file) needs --out. Returns the exit code.
int WriteAnalysisOutput(const QString& commandName, const ParsedArguments& parsed, AnalysisFormat format,
                        const AnalysisReport& report);

// The --ties of the command (competition unless given); reports a wrong one and gives nullopt.
std::optional<TieStyle> TiesOption(const QString& commandName, const ParsedArguments& parsed);

// A name the database does not hold ends the command with ExitBadArguments.
int UnknownName(const QString& commandName, const UnknownNameError& error);

// The value options every analysis command takes besides its own.
QStringList AnalysisOptions(const QStringList& own);

// The scores named by --term; the current scores without it. Throws UnknownNameError, DbError.
ScoreSet TermOption(clsCurrentDb& db, const ParsedArguments& parsed);

// The common end of every analysis command, once its own options are checked: reads --format,
// opens the database, makes the report and writes it. A name the database does not hold and a
// failure of the database end the command with their message. Returns the exit code.
int RunAnalysisReport(const QString& commandName, const ParsedArguments& parsed,
                      const std::function<AnalysisReport(clsCurrentDb& db)>& makeReport);
