/*
 * Supplies passwords, either read from the user or generated at random. Reading works from piped
 * standard input or from hidden prompts on a terminal, and both ways end in one outcome value
 * holding the password or an error with its exit code.
 */
#include "PasswordInput.h"

#include "Commands.h"
#include "HiddenInput.h"

#include <QObject>
#include <QRandomGenerator>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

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
        const std::optional<std::string> first = ReadInputLine();
        if (!first)
            return failure(QObject::tr("标准输入中没有密码"));
        if (first->empty())
            return failure(QObject::tr("密码不能为空"));
        // An empty second line is only the end of a here-document, not a confirmation.
        const std::optional<std::string> second = ReadInputLine();
        // A single line is enough here: "abc" alone passes, while "abc" followed by "abd" is
        // refused.
        if (second && !second->empty() && *second != *first)
            return failure(QObject::tr("标准输入的第二行与第一行的密码不一致"));
        return success(*first);
    }
    // Hiding what is typed needs a terminal, so this is settled before the first prompt.
    if (!isatty(STDIN_FILENO))
        return failure(QObject::tr("标准输入不是终端,无法不回显地输入密码;请改用 --password-stdin"), ExitBadArguments);
    const std::optional<std::string> first = ReadHiddenLine(QObject::tr("密码:"));
    if (!first)
        return failure(QObject::tr("没有输入密码"));
    if (first->empty())
        return failure(QObject::tr("密码不能为空"));
    const std::optional<std::string> second = ReadHiddenLine(QObject::tr("再输入一次:"));
    // Unlike with piped input, the repetition is required, and a missing second entry counts as a
    // mismatch.
    if (!second || *second != *first)
        return failure(QObject::tr("两次输入的密码不一致"));
    return success(*first);
}

QString GeneratePassword() {
    // I, O, l, 0 and 1 are left out because they are easily misread.
    static const QString letters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QRandomGenerator* random = QRandomGenerator::system();
    // Draws 12 characters and starts over until upper case, lower case and a digit all occur. With
    // 8 digits among 57 characters, about one draw in six has no digit. Discarding the whole draw
    // avoids forcing a kind of character into a fixed position.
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
