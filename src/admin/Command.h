#pragma once
// One command of quorvane-admin: its name, its usage and the function that runs it.

#include <QStringList>

// ExitStopped: stopped by Ctrl+C before the work was done, as shells count an interrupt.
enum ExitCode : int { ExitDone = 0, ExitFailed = 1, ExitBadArguments = 2, ExitStopped = 130 };

struct Command {
    const char* name;
    const char* usage;   // what follows the name, e.g. "PATH [--seed N]"
    const char* summary; // one line of the general help
    // Gets the arguments after the command's name; returns an ExitCode.
    int (*run)(const QStringList& args);
};
