#pragma once
// The input box: a prompt, one line of text and the buttons 确定, 取消 and 新建数据库….

#include "Prompt.h"

#include <QDialog>

class QLineEdit;

class dlgInputBox : public QDialog {
    Q_OBJECT
public:
    dlgInputBox(const QString& prompt, const QString& title, const QString& defaultText, QWidget* parent = nullptr);
    InputAnswer answer() const { return m_answer; }

private:
    QLineEdit* m_text;
    InputAnswer m_answer;
};
