#pragma once
// The prompt of the tests: records every message and answers from a script.

#include "Prompt.h"

#include <QList>
#include <QQueue>
#include <functional>

class ScriptedPrompt final : public Prompt {
public:
    struct Message {
        QString text;
        int flags;
    };
    struct InputCall {
        QString prompt;
        QString title;
        QString defaultText;
    };

    ScriptedPrompt();
    ~ScriptedPrompt() override;

    // Answers of message boxes, in order; when none is queued a box answers with its first
    // button (OK or Yes).
    QQueue<int> messageAnswers;
    QQueue<InputAnswer> inputAnswers; // when empty, the input box answers Cancel
    QQueue<QString> createdDatabases; // paths createDatabase() returns; empty when none is queued
    // Answers of the password box; when none is queued it is cancelled.
    QQueue<std::optional<QString>> passwordAnswers;
    // Runs while a question (any box but a plain information message) waits for its answer: what
    // another workstation does while the user thinks.
    std::function<void()> atQuestion;



    QList<Message> messages;
    QList<InputCall> inputs;
    // What each password box named.
    QStringList passwordRequests;
    int createDatabaseCalls = 0;
    int endCalls = 0;
    QDateTime clock; // when valid, now() returns it

    int showMessage(const QString& text, int flags) override;
    InputAnswer inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString createDatabase() override;
    void endProgram() override { ++endCalls; }
    std::optional<QString> askPassword(const QString& what) override;
    QDateTime now() override { return clock.isValid() ? clock : Prompt::now(); }

    QStringList messageTexts() const;
    static InputAnswer ok(const QString& text) { return {InputAnswer::Kind::Ok, text}; }
    static InputAnswer cancel() { return {InputAnswer::Kind::Cancel, {}}; }
};
