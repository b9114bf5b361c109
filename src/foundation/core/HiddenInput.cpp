#include "HiddenInput.h"

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_savedTerminal;
volatile std::sig_atomic_t g_terminalQuiet = 0;

void restoreTerminalAndStop(int signalNumber) {
    if (g_terminalQuiet)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace

std::optional<std::string> ReadInputLine() {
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
std::optional<std::string> ReadHiddenLine(const QString& prompt) {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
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

    std::optional<std::string> line = ReadInputLine();

    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_terminalQuiet = 0;
    for (int i = 0; i < 4; ++i)
        sigaction(stopSignals[i], &previous[i], nullptr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return line;
}
