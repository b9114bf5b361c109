#include "PasswordInput.h"

#include "Commands.h"

#include <QObject>
#include <QRandomGenerator>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_savedTerminal;
volatile std::sig_atomic_t g_terminalQuiet = 0;

// Ctrl-C while echo is off must not leave the user's terminal without echo.
void restoreTerminalAndStop(int signalNumber) {
    if (g_terminalQuiet)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// One line without its line end; nullopt at the end of the input.
std::optional<std::string> readLine() {
    std::string line;
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Echo goes off before the prompt appears, so that nothing typed after the prompt is shown.
std::optional<std::string> readHidden(const QString& prompt) {
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return std::nullopt;
    const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction stop = {};
    stop.sa_handler = restoreTerminalAndStop;
    struct sigaction previous[4];
    for (int i = 0; i < 4; ++i)
        sigaction(stopSignals[i], &stop, &previous[i]);
    termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_terminalQuiet = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    const QByteArray text = prompt.toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);

    std::optional<std::string> line = readLine();

    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_terminalQuiet = 0;
    for (int i = 0; i < 4; ++i)
        sigaction(stopSignals[i], &previous[i], nullptr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return line;
}

PasswordOutcome failure(const QString& error, int exitCode = ExitFailed) {
    PasswordOutcome outcome;
    outcome.error = error;
    outcome.exitCode = exitCode;
    return outcome;
}

PasswordOutcome success(const std::string& password) {
    if (password.empty())
        return failure(QObject::tr("密码不能为空"));
    PasswordOutcome outcome;
    outcome.ok = true;
    outcome.password = QString::fromStdString(password);
    outcome.exitCode = ExitDone;
    return outcome;
}

} // namespace

PasswordOutcome ReadNewPassword(bool fromStdin) {
    if (fromStdin) {
        const std::optional<std::string> first = readLine();
        if (!first)
            return failure(QObject::tr("标准输入中没有密码"));
        if (first->empty())
            return failure(QObject::tr("密码不能为空"));
        // An empty second line is only the end of a here-document, not a confirmation.
        const std::optional<std::string> second = readLine();
        if (second && !second->empty() && *second != *first)
            return failure(QObject::tr("标准输入的第二行与第一行的密码不一致"));
        return success(*first);
    }
    if (!isatty(STDIN_FILENO))
        return failure(QObject::tr("标准输入不是终端,无法不回显地输入密码;请改用 --password-stdin"), ExitBadArguments);
    const std::optional<std::string> first = readHidden(QObject::tr("密码:"));
    if (!first)
        return failure(QObject::tr("没有输入密码"));
    if (first->empty())
        return failure(QObject::tr("密码不能为空"));
    const std::optional<std::string> second = readHidden(QObject::tr("再输入一次:"));
    if (!second || *second != *first)
        return failure(QObject::tr("两次输入的密码不一致"));
    return success(*first);
}

QString GeneratePassword() {
    static const QString letters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QRandomGenerator* random = QRandomGenerator::system();
    for (;;) {
        QString password;
        for (int i = 0; i < 12; ++i)
            password += letters.at(static_cast<qsizetype>(random->bounded(static_cast<quint32>(letters.size()))));
        bool upper = false, lower = false, digit = false;
        for (const QChar c : password) {
            upper = upper || c.isUpper();
            lower = lower || c.isLower();
            digit = digit || c.isDigit();
        }
        if (upper && lower && digit)
            return password;
    }
}
