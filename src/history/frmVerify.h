#pragma once
// "数据校验": the check of the score history, run when the window opens and again on request,
// with each break and each row changed beside the program listed.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class frmVerify : public QWidget {
    Q_OBJECT
public:
    explicit frmVerify(QWidget* parent = nullptr);
    // Runs the check on the shared database and shows its result.
    void runVerify();

private:
    QLabel* m_lblSummary;
    QPlainTextEdit* m_txtFindings;
    QPushButton* m_cmdVerify;
};
