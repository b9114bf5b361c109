#pragma once
// What quorvane-admin prints: lines of UTF-8 text, progress and usage lines. Used by the command
// table and by every command, so it depends on neither.

#include "Command.h"

#include <QString>

// One line of UTF-8 text on standard output / standard error.
void PrintOut(const QString& line);
void PrintErr(const QString& line);
// Progress that rewrites its own line on a terminal and prints whole lines elsewhere.
void PrintProgress(const QString& line, bool last);

// "quorvane-admin NAME USAGE".
QString UsageLine(const Command& command);
