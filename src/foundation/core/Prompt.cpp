#include "Prompt.h"

#include "HiddenInput.h"

#include <QObject>
#include <cstdio>
#include <cstdlib>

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
        const auto line = ReadHiddenLine(QObject::tr("数据库服务器 %1 的密码:").arg(what));
        if (!line)
            return std::nullopt;
        return QString::fromLocal8Bit(line->data(), static_cast<qsizetype>(line->size()));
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
