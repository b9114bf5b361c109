/*
 * Shows the program's questions as modal Qt dialogs and turns what the user does into plain
 * answers. showMessage splits its flags into buttons and an icon, then maps the pressed button
 * back to a number; the other questions run their own dialog and pass on its result. Each dialog
 * gets the parent that dialogParent finds at that moment. endProgram does not return to its
 * caller.
 */
#include "WidgetPrompt.h"

#include "clsCurrentDb.h"
#include "dlgInputBox.h"
#include "dlgNewDatabase.h"

#include <QApplication>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

namespace {

struct Choice {
    QMessageBox::StandardButton button;
    int answer;
};

// The button part of the flags (their low four bits); the first button is the default.
QList<Choice> choicesOf(int flags) {
    // 36 & 0x0F is 4, so Yes and No; 33 gives 1, Ok and Cancel; 64 gives 0 and falls to the lone
    // Ok.
    switch (flags & 0x0F) {
    case 1:
        return {{QMessageBox::Ok, AnswerOk}, {QMessageBox::Cancel, AnswerCancel}};
    case 2:
        return {{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}};
    case 3:
        return {{QMessageBox::Yes, AnswerYes}, {QMessageBox::No, AnswerNo}, {QMessageBox::Cancel, AnswerCancel}};
    case 4:
        return {{QMessageBox::Yes, AnswerYes}, {QMessageBox::No, AnswerNo}};
    case 5:
        return {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, AnswerCancel}};
    default:
        return {{QMessageBox::Ok, AnswerOk}};
    }
}

QMessageBox::Icon iconOf(int flags) {
    // 36 & 0x70 is 32, the question icon, whatever buttons the low bits ask for.
    switch (flags & 0x70) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case 48:
        return QMessageBox::Warning;
    case 64:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// An open modal dialog comes first, so a message raised from inside it lies above it; null when no
// window of the program is active.
QWidget* dialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

} // namespace

int WidgetPrompt::showMessage(const QString& text, int flags) {
    const QList<Choice> choices = choicesOf(flags);
    QMessageBox::StandardButtons buttons;
    for (const Choice& choice : choices)
        buttons |= choice.button;
    QMessageBox box(iconOf(flags), AppTitle(), text, buttons, dialogParent());
    box.setDefaultButton(choices.first().button);
    // Closing the box counts as its way out: Cancel where there is one, else the last button.
    int escapeAnswer = choices.last().answer;
    QMessageBox::StandardButton escape = choices.last().button;
    for (const Choice& choice : choices) {
        if (choice.button == QMessageBox::Cancel) {
            escape = choice.button;
            escapeAnswer = choice.answer;
        }
    }
    box.setEscapeButton(escape);
    box.exec();
    // standardButton gives NoButton for a null button, which matches no choice and ends at
    // escapeAnswer.
    const auto pressed = box.standardButton(box.clickedButton());
    for (const Choice& choice : choices) {
        if (choice.button == pressed)
            return choice.answer;
    }
    return escapeAnswer;
}

InputAnswer WidgetPrompt::inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    dlgInputBox box(prompt, title, defaultText, dialogParent());
    box.exec();
    return box.answer();
}

QString WidgetPrompt::createDatabase() {
    dlgNewDatabase dialog(dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.createdPath();
}

std::optional<QString> WidgetPrompt::askPassword(const QString& what) {
    bool ok = false;
    const QString password =
        QInputDialog::getText(dialogParent(), AppTitle(), QObject::tr("请输入数据库服务器 %1 的密码:").arg(what),
                              QLineEdit::Password, QString(), &ok);
    // An empty password confirmed with OK is returned as an empty string, so only nullopt means
    // cancelled.
    if (!ok)
        return std::nullopt;
    return password;
}

void WidgetPrompt::endProgram() {
    // Leaving the event loop would return into the caller, which may still be in a window's
    // constructor; the program ends here instead, after the database is closed properly.
    ReleaseDatabase();
    std::fflush(nullptr);
    // exit does not unwind the stack: destructors of the callers' local objects never run, so the
    // database must be released before this line.
    std::exit(0);
}

void LoadChineseTranslations(QCoreApplication& application) {
    // installTranslator takes no ownership; the application as parent keeps the translator alive
    // while it is in use.
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
