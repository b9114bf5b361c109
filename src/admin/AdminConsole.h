#pragma once
// Argument parsing and error reports shared by the commands of quorvane-admin.

#include "ConsoleOutput.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Reports `message` and the command's usage on standard error; returns ExitBadArguments.
int BadArguments(const QString& commandName, const QString& message);
// Reports `message` on standard error; returns ExitFailed.
int Failed(const QString& commandName, const QString& message);

struct ParsedArguments {
    QStringList positional;
    QHash<QString, QString> values; // "--seed 5" and "--seed=5" both give values["--seed"] = "5"
    QSet<QString> flags;
    bool has(const QString& option) const { return flags.contains(option) || values.contains(option); }
};

// A whole number from `low` up, as an option's value is typed ("3", not "+3" or "3.0").
std::optional<int> IntegerArgument(const QString& text, int low);

// Splits `args` into positional arguments and the options named in `valueOptions` (which take
// a value) and `flagOptions`. Everything after "--" is positional. Returns the reason for an
// unknown option, a missing value or a repeated option; empty when all is well.
QString ParseArguments(const QStringList& args, const QStringList& valueOptions, const QStringList& flagOptions,
                       ParsedArguments& parsed);
