#pragma once
// The About box: title, version, what the program was made with, a warning, and a way to the
// platform's system-information viewer.

#include <QDialog>

class QLabel;
class QPushButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // The program's version as major.minor.revision.
    static QString Version();
    // Starts the first system-information viewer found on PATH; without one, says so.
    static void StartSysInfo();

private:
    QLabel* m_lblTitle;
    QLabel* m_lblVersion;
    QLabel* m_lblDescription;
    QLabel* m_lblDisclaimer;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdSysInfo;
};
