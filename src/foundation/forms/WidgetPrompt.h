#pragma once
// The prompt of the running program: real message boxes, the database input box, the new
// database dialog, and the end of the program.

#include "Prompt.h"

#include <optional>

class QCoreApplication;

class WidgetPrompt final : public Prompt {
public:
    // Flags 64, 36 and 33, and the other standard combinations of icon and buttons.
    int showMessage(const QString& text, int flags) override;
    InputAnswer inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString createDatabase() override;
    // The password of a database server, typed into a masked box; nullopt on 取消.
    std::optional<QString> askPassword(const QString& what);
    // Closes the database session and ends the process at once, wherever it is called from.
    void endProgram() override;
};

// Loads Qt's own Chinese texts, so standard buttons read 确定, 取消, 是, 否.
void LoadChineseTranslations(QCoreApplication& application);
