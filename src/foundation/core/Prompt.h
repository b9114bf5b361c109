#pragma once
// The one replaceable interface between the program and the person at the screen: message box,
// input box, the end of the program and the clock. The real implementation lives with the
// widgets; tests install a scripted one.

#include <QDateTime>
#include <QString>
#include <optional>

// Style flags of the message box, and the numbers of the answers.
enum MessageFlags : int {
    MsgInformation = 64,   // information icon, OK
    MsgQuestionYesNo = 36, // question icon, Yes and No
    MsgQuestionOkCancel = 33,
    MsgQuestionYesNoCancel = 35,
};
enum MessageAnswer : int { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

struct InputAnswer {
    enum class Kind { Ok, Cancel, CreateDatabase };
    Kind kind = Kind::Cancel;
    QString text;
};

class Prompt {
public:
    virtual ~Prompt() = default;
    // A modal message box with the application title; returns the number of the button pressed.
    virtual int showMessage(const QString& text, int flags) = 0;
    // The input box that asks for the database. It also offers "新建数据库".
    virtual InputAnswer inputBox(const QString& prompt, const QString& title, const QString& defaultText) = 0;
    // Asks where a new database goes and for its first super administrator, creates it, and
    // returns its path; empty when the user gave up.
    virtual QString createDatabase() = 0;
    // Ends the program at once. The scripted prompt of the tests records the call and returns,
    // so every caller must return right after it.
    virtual void endProgram() = 0;
    // Asks for the password of the database server `what` ("user@host:port/dbname"); nullopt
    // when the user gave up. The answer is kept in memory for the rest of the run only.
    virtual std::optional<QString> askPassword(const QString& what) {
        (void)what;
        return std::nullopt;
    }
    virtual QDateTime now() { return QDateTime::currentDateTime(); }
};

// The prompt in force. Without an installed one, messages go to standard error, the input box
// answers Cancel and the end of the program is std::exit(0).
Prompt& CurrentPrompt();
// Installs `prompt` (not owned); nullptr restores the default.
void InstallPrompt(Prompt* prompt);

// Application title shown on every message box and the input box.
QString AppTitle();
