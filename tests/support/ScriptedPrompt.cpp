/*
 * Installs itself as the program's prompt for as long as it lives, records what it is asked and
 * answers from queues the test fills. An empty queue falls back to a fixed answer, so no call
 * waits for a user.
 */
#include "ScriptedPrompt.h"

ScriptedPrompt::ScriptedPrompt() {
    InstallPrompt(this);
}

ScriptedPrompt::~ScriptedPrompt() {
    InstallPrompt(nullptr);
}

int ScriptedPrompt::showMessage(const QString& text, int flags) {
    messages << Message{text, flags};
    // Runs after the message is recorded and before an answer is taken, so the callback can
    // inspect the message and still queue its answer.
    if (flags != MsgInformation && atQuestion)
        atQuestion();
    if (!messageAnswers.isEmpty())
        return messageAnswers.dequeue();
    return flags == MsgQuestionYesNo ? AnswerYes : AnswerOk;
}

InputAnswer ScriptedPrompt::inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    inputs << InputCall{prompt, title, defaultText};
    return inputAnswers.isEmpty() ? cancel() : inputAnswers.dequeue();
}

QString ScriptedPrompt::createDatabase() {
    ++createDatabaseCalls;
    return createdDatabases.isEmpty() ? QString() : createdDatabases.dequeue();
}

QStringList ScriptedPrompt::messageTexts() const {
    QStringList texts;
    for (const Message& message : messages)
        texts << message.text;
    return texts;
}

std::optional<QString> ScriptedPrompt::askPassword(const QString& what) {
    passwordRequests << what;
    return passwordAnswers.isEmpty() ? std::nullopt : passwordAnswers.dequeue();
}
