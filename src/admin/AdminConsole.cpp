/*
 * Splits a command's arguments into positionals, values and flags, and turns failures into a
 * message on standard error plus an exit code. ParseArguments prints nothing: it returns the
 * reason as text, which suits BadArguments, while Failed reports without the usage line.
 */
#include "AdminConsole.h"

#include "Commands.h"

#include <QObject>

int BadArguments(const QString& commandName, const QString& message) {
    PrintErr(QStringLiteral("quorvane-admin %1: %2").arg(commandName, message));
    if (const Command* command = FindCommand(commandName))
        PrintErr(QObject::tr("用法: ") + UsageLine(*command));
    return ExitBadArguments;
}

int Failed(const QString& commandName, const QString& message) {
    PrintErr(QStringLiteral("quorvane-admin %1: %2").arg(commandName, message));
    return ExitFailed;
}

std::optional<int> IntegerArgument(const QString& text, int low) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // toInt accepts a leading plus sign, so that is refused separately. With low = 0, " 7 " gives
    // 7, while "+7" and "-1" give nothing.
    if (!ok || text.trimmed().startsWith(QLatin1Char('+')) || value < low)
        return std::nullopt;
    return value;
}

QString ParseArguments(const QStringList& args, const QStringList& valueOptions, const QStringList& flagOptions,
                       ParsedArguments& parsed) {
    // Clears what an earlier call left. After an error, parsed keeps the options read so far.
    parsed = {};
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            parsed.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        // The name is cut before "=", so "--seed 5 --seed=6" is caught as a repeat.
        if (parsed.has(name))
            return QObject::tr("选项 %1 给了不止一次").arg(name);
        if (flagOptions.contains(name)) {
            if (equals >= 0)
                return QObject::tr("选项 %1 不带值").arg(name);
            parsed.flags.insert(name);
        } else if (valueOptions.contains(name)) {
            if (equals >= 0) {
                parsed.values.insert(name, arg.mid(equals + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, even "--", and the increment
                // keeps it from being parsed again.
                parsed.values.insert(name, args.at(++i));
            } else {
                return QObject::tr("选项 %1 后面缺少值").arg(name);
            }
        } else {
            return QObject::tr("不认识的选项 %1").arg(name);
        }
    }
    return {};
}
