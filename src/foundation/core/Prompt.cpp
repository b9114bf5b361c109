#include "Prompt.h"

#include <QObject>
#include <cstdio>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace {

// Without a screen (the admin tool) messages go to standard error and nothing is asked.
class ConsolePrompt final : public Prompt {
public:
    int showMessage(const QString& text, int flags) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return flags == MsgQuestionYesNo ? AnswerNo : (flags == MsgQuestionOkCancel ? AnswerCancel : AnswerOk);
    }
    InputAnswer inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString createDatabase() override { return {}; }
    void endProgram() override { std::exit(0); }
    // On a terminal the password is read without echo; without one nothing is asked.
    std::optional<QString> askPassword(const QString& what) override {
        if (!isatty(STDIN_FILENO))
            return std::nullopt;
        std::fprintf(stderr, "%s", QObject::tr("数据库服务器 %1 的密码:").arg(what).toLocal8Bit().constData());
        std::fflush(stderr);
        termios saved{};
        const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        }
        char buffer[1024];
        const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
        if (quiet)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
        if (!got)
            return std::nullopt;
        QString password = QString::fromLocal8Bit(buffer);
        while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
            password.chop(1);
        return password;
    }
};

ConsolePrompt g_consolePrompt;
Prompt* g_prompt = nullptr;

} // namespace

Prompt& CurrentPrompt() {
    return g_prompt ? *g_prompt : g_consolePrompt;
}

void InstallPrompt(Prompt* prompt) {
    g_prompt = prompt;
}

QString AppTitle() {
    return QStringLiteral("Quorvane");
}
