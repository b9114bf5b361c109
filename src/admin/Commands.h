#pragma once
// The commands of quorvane-admin. A command is one source file with a run function and one
// entry in the table of Commands.cpp; the program finds it there by name.

#include "Command.h"

#include <span>

std::span<const Command> AdminCommands();
// Nullptr for an unknown name.
const Command* FindCommand(const QString& name);

// The whole program on the arguments after the program's name: help, dispatch, exit code.
int RunAdmin(const QStringList& args);

int RunInit(const QStringList& args);
int RunDemo(const QStringList& args);
int RunReport(const QStringList& args);
int RunSettings(const QStringList& args);
int RunMigrate(const QStringList& args);
int RunRules(const QStringList& args);
int RunAnalyse(const QStringList& args);
int RunRanks(const QStringList& args);
int RunBands(const QStringList& args);
int RunTrend(const QStringList& args);
int RunProgress(const QStringList& args);
int RunArchive(const QStringList& args);
int RunImport(const QStringList& args);
int RunVerify(const QStringList& args);
int RunBackup(const QStringList& args);
int RunRestore(const QStringList& args);
int RunHistory(const QStringList& args);
