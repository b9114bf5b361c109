#pragma once
// Asks where a new database goes and for its first super administrator, and creates it.

#include <QDialog>

class QLineEdit;

class dlgNewDatabase : public QDialog {
    Q_OBJECT
public:
    explicit dlgNewDatabase(QWidget* parent = nullptr);
    // The file created; empty until the dialog was accepted.
    QString createdPath() const { return m_created; }

private:
    void browse();
    void create();
    // The first mistake of what was typed, with the field to correct; null when all is well.
    QLineEdit* refusal(QString& message) const;

    QLineEdit* m_path;
    QLineEdit* m_adminName;
    QLineEdit* m_password;
    QLineEdit* m_passwordAgain;
    QString m_created;
};
