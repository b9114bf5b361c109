#pragma once
// The first window of the program: checks a user name and password against tblUser, ten tries
// per run and ten failures in a row per user name (kept in the database), records the user's
// level and opens the main window.

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class UsrText;
class mdiFrm;

class frmLogin : public QWidget {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);
    ~frmLogin() override;

    // True once the program is ending because of this window: no database, the tenth failure, or
    // Cancel. The caller does not show the window then.
    bool isEnding() const { return m_ending; }
    int failedAttempts() const { return m_failedAttempts; }
    // The main window opened by a successful login, or nullptr.
    mdiFrm* mainWindow() const { return m_main.get(); }

    static constexpr int AllowedAttempts = 10;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void placeOnScreen();
    void IsBOK_Click();
    void IsBCancel_Click();
    bool checkLogin();
    void readyForNewTry();

    QLabel* m_imgKey;
    UsrText* m_TxtUser;
    QLineEdit* m_txtPws;
    QPushButton* m_IsBOK;
    QPushButton* m_IsBCancel;
    int m_failedAttempts = 0;
    bool m_ending = false;
    bool m_shownOnce = false;
    std::unique_ptr<mdiFrm> m_main;
};
