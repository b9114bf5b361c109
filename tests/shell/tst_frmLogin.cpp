/*
 * Drives the login window as a user would, against a fresh test database, and checks what it
 * leaves behind. logIn fills both boxes and clicks IsBOK; the outcome is read from LoginOk,
 * CurrentUserLevel, the prompt's recorded messages and end calls, the remembered UserName setting
 * and the tables. LoginOk outlives a window, so init and cleanup reset it, and a test that plays a
 * further program start drops m_login and clears LoginOk after a success. Failures are counted in
 * two places: by the window across names, and in the database by name.
 */
#include "FormHelpers.h"
#include "IniFile.h"
#include "PasswordHash.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "Session.h"
#include "TestFolder.h"
#include "UsrText.h"
#include "clsCurrentDb.h"
#include "frmLogin.h"
#include "mdiFrm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

class tst_frmLogin : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        LoginOk = false;
        CurrentUserLevel.clear();
    }
    void cleanup() {
        // The window goes first, while the prompt and the folder with its database still exist.
        m_login.reset();
        m_prompt.reset();
        m_folder.reset();
        LoginOk = false;
        CurrentUserLevel.clear();
    }

    // The fallback "-" tells a UserName entry that is missing from one that is stored empty; the
    // next test covers the stored empty one. Both must show admin.
    void firstStartShowsAdminAndFocusesPassword() {
        // Nothing remembered yet (on a server, the settings file holds only its address).
        if (TestsUseServer())
            QCOMPARE(QString::fromStdString(ReadIniValue("UserName", "-")), QStringLiteral("-"));
        else
            QVERIFY(!QFileInfo::exists(m_folder->file(QStringLiteral("UserDefault.ini"))));
        open();
        QCOMPARE(userBox()->Text(), QStringLiteral("admin"));
        // Focus arrives through the event loop, so the check is repeated until it holds or times
        // out.
        QTRY_VERIFY(passwordBox()->hasFocus());
        QCOMPARE(m_login->windowTitle(), QStringLiteral("用户登陆"));
        QVERIFY(m_login->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!m_login->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!m_login->windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
        QCOMPARE(passwordBox()->echoMode(), QLineEdit::Password);
        QCOMPARE(passwordBox()->text(), QString());
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void emptyRememberedNameReadsAsAdmin() {
        WriteIniValue("UserName", "");
        open();
        QCOMPARE(userBox()->Text(), QStringLiteral("admin"));
        QTRY_VERIFY(passwordBox()->hasFocus());
    }

    void controlsAtTheirPlaces_data() {
        QTest::addColumn<QString>("name");
        // The rectangle carries four plain numbers in twips: left, top, width and height. A width
        // of 0, as for the two labels, means that the size is left unchecked; QRect(960, 180, 0,
        // 0) pins just the position.
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("text");
        QTest::newRow("imgKey") << "imgKey" << QRect(120, 120, 600, 705) << QString();
        QTest::newRow("TxtUser") << "TxtUser" << QRect(1680, 120, 2295, 300) << QString();
        QTest::newRow("txtPws") << "txtPws" << QRect(1680, 480, 2295, 300) << QString();
        QTest::newRow("IsBOK") << "IsBOK" << QRect(1680, 840, 855, 375) << "登陆";
        QTest::newRow("IsBCancel") << "IsBCancel" << QRect(3000, 840, 975, 375) << "取消";
        QTest::newRow("lblUser(0)") << "lblUser(0)" << QRect(960, 180, 0, 0) << "用户名:";
        QTest::newRow("lblUser(1)") << "lblUser(1)" << QRect(960, 540, 0, 0) << "密码:";
    }
    void controlsAtTheirPlaces() {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(QString, text);
        open();
        QCOMPARE(m_login->size(), QSize(Twips(4125), Twips(1275)));
        auto* control = m_login->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->pos(), QPoint(Twips(twips.x()), Twips(twips.y())));
        if (twips.width() > 0)
            QCOMPARE(control->size(), QSize(Twips(twips.width()), Twips(twips.height())));
        if (auto* button = qobject_cast<QPushButton*>(control))
            QCOMPARE(button->text(), text);
        // The kind of control decides what is compared: push buttons and labels have their text
        // checked, and a label is skipped when its row gives no text.
        if (auto* label = qobject_cast<QLabel*>(control); label && !text.isEmpty())
            QCOMPARE(label->text(), text);
    }

    void placedCentredAtAQuarterOfTheHeight() {
        open();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect outer = m_login->frameGeometry();
        // frameGeometry includes the title bar and borders, so it is the outer window that is
        // placed. With a screen 1080 high and a frame 100 high, the top lies (1080 - 100) / 4 =
        // 245 below the top of the screen.
        QCOMPARE(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
        QCOMPARE(outer.top(), screen.top() + (screen.height() - outer.height()) / 4);
    }

    void rememberedUserIsShown() {
        addUser(QStringLiteral("teacher"), HashPassword(QStringLiteral("t-pass")), 3);
        open();
        logIn(QStringLiteral("teacher"), QStringLiteral("t-pass"));
        QVERIFY(LoginOk);
        m_login.reset();
        // LoginOk is a global that the first login has set; clearing it makes the second window
        // start as in a new program run.
        LoginOk = false;
        open();
        QCOMPARE(userBox()->Text(), QStringLiteral("teacher"));
        QTRY_VERIFY(passwordBox()->hasFocus());
    }

    void nameAndPasswordRules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("level"); // empty when the login fails
        QTest::newRow("admin") << "admin" << TestAdminPassword << "1";
        // Passwords are compared with regard to case. Upper and lower case are both tried, since
        // one of them alone could equal the password itself.
        QTest::newRow("password in other case") << "admin" << TestAdminPassword.toUpper() << "";
        QTest::newRow("password in lower case") << "admin" << TestAdminPassword.toLower() << "";
        // Names, unlike passwords, match without regard to case.
        QTest::newRow("name in other case") << "ADMIN" << TestAdminPassword << "1";
        QTest::newRow("password with a space") << "admin" << TestAdminPassword + " "
                                               << "";
        QTest::newRow("unknown name") << "nobody" << TestAdminPassword << "";
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "";
        QTest::newRow("apostrophe") << "O'Brien"
                                    << "ob-pass"
                                    << "2";
        // "ab-pass" is the valid password of "a;b", so this row shows that a password counts just
        // for its own user.
        QTest::newRow("apostrophe, other's password") << "O'Brien"
                                                      << "ab-pass"
                                                      << "";
        QTest::newRow("semicolon") << "a;b"
                                   << "ab-pass"
                                   << "3";
        // "ab2-pass" belongs to the user "ab". If the semicolon were dropped from the typed name,
        // "a;b" would turn into "ab" and this login would succeed.
        QTest::newRow("semicolon is not dropped") << "a;b"
                                                  << "ab2-pass"
                                                  << "";
        QTest::newRow("name without semicolon") << "ab"
                                                << "ab2-pass"
                                                << "2";
        // This name and the next would change the meaning of a query if they were pasted into its
        // text. Taken as plain values they are unknown names, so even the admin password must not
        // help.
        QTest::newRow("injected condition") << "x' OR '1'='1" << TestAdminPassword << "";
        QTest::newRow("injected comment") << "admin'--" << TestAdminPassword << "";
        // The user "nopass" is added with an invalid QVariant for its password, and "emptypass"
        // with an empty string. Typing nothing must open neither of them.
        QTest::newRow("row without password") << "nopass"
                                              << ""
                                              << "";
        QTest::newRow("row with empty password") << "emptypass"
                                                 << ""
                                                 << "";
    }
    void nameAndPasswordRules() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, level);
        // The same users are added for each row, so a name is always looked up beside its near
        // neighbours, such as "a;b" beside "ab".
        addUser(QStringLiteral("O'Brien"), HashPassword(QStringLiteral("ob-pass")), 2);
        addUser(QStringLiteral("a;b"), HashPassword(QStringLiteral("ab-pass")), 3);
        addUser(QStringLiteral("ab"), HashPassword(QStringLiteral("ab2-pass")), 2);
        addUser(QStringLiteral("nopass"), QVariant(), 1);
        addUser(QStringLiteral("emptypass"), QStringLiteral(""), 1);
        open();
        logIn(name, password);
        if (level.isEmpty()) {
            QVERIFY(!LoginOk);
            // One failure leaves 10 - 1 = 9 tries, the number in the message below.
            QCOMPARE(m_login->failedAttempts(), 1);
            QCOMPARE(m_prompt->messageTexts(),
                     QStringList{QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有9机会!")});
            QCOMPARE(m_prompt->messages.first().flags, int(MsgInformation));
            QVERIFY(m_login->isVisible());
            QVERIFY(!m_login->mainWindow());
            QCOMPARE(userBox()->Text(), name);
            QTRY_VERIFY(passwordBox()->hasFocus());
            // The rejected password stays in the box fully selected, so that typing replaces it.
            QCOMPARE(passwordBox()->selectedText(), password);
            // The fallback "-" comes back because a failed login must not store the typed name.
            QCOMPARE(QString::fromStdString(ReadIniValue("UserName", "-")), QStringLiteral("-"));
        } else {
            // The window hides itself but is not deleted: m_login still owns it, and it gives
            // access to the main window it opened.
            QVERIFY(LoginOk);
            QCOMPARE(CurrentUserLevel, level);
            QVERIFY(m_prompt->messages.isEmpty());
            QVERIFY(!m_login->isVisible());
            // The name is remembered as typed.
            QCOMPARE(QString::fromStdString(ReadIniValue("UserName")), name);
            mdiFrm* main = m_login->mainWindow();
            QVERIFY(main);
            QVERIFY(main->isVisible());
            QCOMPARE(main->windowTitle(), QStringLiteral("Quorvane"));
            QCOMPARE(main->menuBar()->actions().size(), 4);
        }
    }

    void countdownAndEndOnTheTenthFailure() {
        open();
        QStringList expected;
        // Attempts 1 to 9 announce 9 down to 1 remaining tries. The whole list is compared on each
        // pass, so an extra or missing message is caught at the attempt that caused it.
        for (int attempt = 1; attempt <= 9; ++attempt) {
            logIn(QStringLiteral("nobody"), QStringLiteral("wrong"));
            expected << QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有%1机会!").arg(10 - attempt);
            QCOMPARE(m_prompt->messageTexts(), expected);
            QCOMPARE(m_prompt->endCalls, 0);
        }
        // A wrong password of a real user counts the same as an unknown name.
        logIn(QStringLiteral("admin"), QStringLiteral("wrong"));
        expected << QStringLiteral(
            "连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");
        // The table counts by name: the tenth failure was made as admin, so "nobody" stays at 9,
        // although the window has reached its own limit of ten. For the same reason the last
        // message carries no line about a refused name.
        QCOMPARE(Scalar(QStringLiteral("SELECT Failures FROM tblLoginFailure WHERE UserName = ?"),
                        {QStringLiteral("nobody")})
                     .toInt(),
                 9);
        QCOMPARE(m_prompt->messageTexts(), expected);
        QCOMPARE(m_prompt->messages.last().flags, int(MsgInformation));
        QCOMPARE(m_prompt->endCalls, 1);
        QVERIFY(m_login->isEnding());
        QVERIFY(!LoginOk);
        QVERIFY(!m_login->mainWindow());
    }

    void successAfterFailuresOpensMainWindow() {
        open();
        logIn(QStringLiteral("admin"), QStringLiteral("wrong"));
        logIn(QStringLiteral("admin"), QStringLiteral("wrong"));
        QCOMPARE(m_prompt->messages.last().text, QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有8机会!"));
        logIn(QStringLiteral("admin"), TestAdminPassword);
        QVERIFY(LoginOk);
        QVERIFY(m_login->mainWindow());
        QCOMPARE(m_prompt->endCalls, 0);
    }

    // The count of a name is kept in the database: it goes on in the next start, ten in a row
    // refuse the name for five minutes even with the right password, and then it may log in.
    void tenFailuresInARowRefuseTheNameAcrossStarts() {
        // A fixed clock makes the refusal exact to the second: the tenth failure falls at
        // 08:00:00, so the name is refused until 08:05:00.
        m_prompt->clock = QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0));
        open();
        // Six failures here and three in the next window make nine for this name, so the second
        // window announces 1 remaining try and not 7, which its own count alone would give.
        for (int attempt = 1; attempt <= 6; ++attempt)
            logIn(TestAdminName, QStringLiteral("wrong"));
        QCOMPARE(m_prompt->messages.last().text, QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有4机会!"));
        m_login.reset();
        m_prompt->messages.clear();
        open();
        for (int attempt = 1; attempt <= 3; ++attempt)
            logIn(TestAdminName, QStringLiteral("wrong"));
        QCOMPARE(m_prompt->messages.last().text, QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有1机会!"));
        logIn(TestAdminName, QStringLiteral("wrong"));
        QCOMPARE(m_prompt->messages.last().text,
                 QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!"
                                "\r\n用户“admin”在 5 分钟内不能登录。"));
        QCOMPARE(m_prompt->endCalls, 1);

        m_login.reset();
        m_prompt->messages.clear();
        // 08:04:59, the last second in which the name is still refused.
        m_prompt->clock = m_prompt->clock.addSecs(299);
        open();
        // Another spelling of the name is the same name.
        logIn(QStringLiteral("ADMIN"), TestAdminPassword);
        QVERIFY(!LoginOk);
        QCOMPARE(m_prompt->messageTexts(),
                 QStringList{QStringLiteral("用户“ADMIN”连续10次没有输入正确的密码,暂停登录到 08:05:00,请稍后再试,"
                                            "或与管理员联系!")});
        // The refused try does not use up one of the window's ten tries.
        QCOMPARE(m_login->failedAttempts(), 0);
        // Other names are not held up.
        addUser(QStringLiteral("teacher"), HashPassword(QStringLiteral("t-pass")), 3);
        logIn(QStringLiteral("teacher"), QStringLiteral("t-pass"));
        QVERIFY(LoginOk);

        m_login.reset();
        LoginOk = false;
        m_prompt->messages.clear();
        // 08:05:00. The end of the pause no longer belongs to it, so the right password is
        // accepted now.
        m_prompt->clock = m_prompt->clock.addSecs(1);
        open();
        logIn(TestAdminName, TestAdminPassword);
        QVERIFY2(LoginOk, qPrintable(m_prompt->messageTexts().join('\n')));
    }

    // Nine failures, a success and one more failure must announce 9 remaining tries. If the
    // success left the stored count standing, that last failure would be the tenth in a row and
    // would refuse the name.
    void successStartsTheCountAgain() {
        open();
        for (int attempt = 1; attempt <= 9; ++attempt)
            logIn(TestAdminName, QStringLiteral("wrong"));
        logIn(TestAdminName, TestAdminPassword);
        QVERIFY(LoginOk);
        m_login.reset();
        LoginOk = false;
        m_prompt->messages.clear();
        open();
        logIn(TestAdminName, QStringLiteral("wrong"));
        QCOMPARE(m_prompt->messageTexts(),
                 QStringList{QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有9机会!")});
    }

    void enterInPasswordBoxLogsIn() {
        open();
        QTRY_VERIFY(passwordBox()->hasFocus());
        QTest::keyClicks(passwordBox(), TestAdminPassword);
        // Key_Return is the main Enter key; the next test sends Key_Enter, the one on the number
        // pad, so both are covered.
        QTest::keyClick(passwordBox(), Qt::Key_Return);
        QVERIFY(LoginOk);
        QCOMPARE(CurrentUserLevel, QStringLiteral("1"));
        QVERIFY(m_login->mainWindow());
    }

    void enterWithWrongPasswordCountsLikeTheButton() {
        open();
        QTRY_VERIFY(passwordBox()->hasFocus());
        QTest::keyClicks(passwordBox(), QStringLiteral("nope"));
        QTest::keyClick(passwordBox(), Qt::Key_Enter);
        QCOMPARE(m_login->failedAttempts(), 1);
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(passwordBox()->selectedText(), QStringLiteral("nope"));
    }

    // A password stored as plain text is still accepted, with regard to case, and the first
    // successful login replaces it by a hash. The failed try before it must leave the row
    // untouched, or a wrong password would be written in place of the right one.
    void plainPasswordRowIsUpgradedToHash() {
        addUser(QStringLiteral("old"), QStringLiteral("Plain-1"), 2);
        open();
        logIn(QStringLiteral("old"), QStringLiteral("plain-1"));
        QVERIFY(!LoginOk);
        QCOMPARE(storedPassword(QStringLiteral("old")), QStringLiteral("Plain-1"));
        logIn(QStringLiteral("old"), QStringLiteral("Plain-1"));
        QVERIFY(LoginOk);
        QCOMPARE(CurrentUserLevel, QStringLiteral("2"));
        const QString stored = storedPassword(QStringLiteral("old"));
        QVERIFY(IsPasswordHash(stored));
        // Checked against the hash in both spellings, so the change of format must keep the
        // password exactly as it was, including its case.
        QVERIFY(PasswordMatches(stored, QStringLiteral("Plain-1")));
        QVERIFY(!PasswordMatches(stored, QStringLiteral("plain-1")));
        // A hashed row stays as it was.
        const QString adminHash = storedPassword(TestAdminName);
        m_login.reset();
        LoginOk = false;
        open();
        logIn(TestAdminName, TestAdminPassword);
        QVERIFY(LoginOk);
        QCOMPARE(storedPassword(TestAdminName), adminHash);
    }

    void cancelEndsTheProgram() {
        open();
        // Cancelling asks the prompt to end the program. The scripted prompt just counts that
        // call, so the test runs on and can look at the window afterwards.
        QTest::mouseClick(m_login->findChild<QPushButton*>(QStringLiteral("IsBCancel")), Qt::LeftButton);
        QCOMPARE(m_prompt->endCalls, 1);
        QVERIFY(!m_login->isVisible());
        QVERIFY(!LoginOk);
        QVERIFY(!m_login->mainWindow());
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void noDatabaseEndsBeforeTheWindowShows() {
        loseTheDatabase();
        // The answer has to be queued before the window is built, because the constructor itself
        // asks for the database: the question is already recorded when it returns, without any
        // call to show. open cannot be used here, as it requires a window that is not ending.
        m_prompt->inputAnswers.enqueue(ScriptedPrompt::cancel());
        m_login = std::make_unique<frmLogin>();
        QCOMPARE(m_prompt->inputs.size(), 1);
        QCOMPARE(m_prompt->endCalls, 1);
        QVERIFY(m_login->isEnding());
    }

    void databaseAskedBeforeTheFirstTry() {
        // The second database is made while the first still exists; then the first is removed, so
        // the path given as the answer is the one that can be opened.
        const QString elsewhere = m_folder->createDatabase(QStringLiteral("school.mdb"));
        loseTheDatabase();
        m_prompt->inputAnswers.enqueue(ScriptedPrompt::ok(elsewhere));
        open();
        QCOMPARE(m_prompt->inputs.size(), 1);
        QVERIFY(!m_login->isEnding());
        logIn(TestAdminName, TestAdminPassword);
        QVERIFY(LoginOk);
        // Still one question: the login uses the database chosen at the start and does not ask
        // again.
        QCOMPARE(m_prompt->inputs.size(), 1);
        QCOMPARE(CurrentDb().DatabasePath(), elsewhere);
    }

    void databaseFailureIsShownAndNotCounted() {
        open();
        // Dropping the table makes the login query itself fail. That is no wrong password, so the
        // count stays at 0, and the user sees a message that names the table.
        Exec(QStringLiteral("DROP TABLE tblUser"));
        logIn(TestAdminName, TestAdminPassword);
        QVERIFY(!LoginOk);
        QCOMPARE(m_login->failedAttempts(), 0);
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY2(m_prompt->messages.first().text.contains(QStringLiteral("tblUser")),
                 qPrintable(m_prompt->messages.first().text));
        QVERIFY(m_login->isVisible());
    }

private:
    // The database the program would open is gone: the file beside the program, or on a server
    // the database the settings file names.
    void loseTheDatabase() {
        if (TestsUseServer())
            WriteIniValue("DataBaseFilePath", TestServerUrlFor(QStringLiteral("quorvane_gone")).toStdString());
        else
            QFile::remove(m_folder->file(QStringLiteral("Data.mdb")));
    }

    // Plays one program start. Tests that open a second window reset m_login first, because the
    // assignment builds the new window before it destroys the old one, and the two would exist
    // side by side.
    void open() {
        m_login = std::make_unique<frmLogin>();
        QVERIFY(!m_login->isEnding());
        m_login->show();
        QVERIFY(QTest::qWaitForWindowActive(m_login.get()));
    }
    UsrText* userBox() const { return m_login->findChild<UsrText*>(QStringLiteral("TxtUser")); }
    QLineEdit* passwordBox() const { return m_login->findChild<QLineEdit*>(QStringLiteral("txtPws")); }
    void logIn(const QString& name, const QString& password) {
        userBox()->setText(name);
        passwordBox()->setText(password);
        QTest::mouseClick(m_login->findChild<QPushButton*>(QStringLiteral("IsBOK")), Qt::LeftButton);
    }
    // The level is stored as UserID too, so users of the same level share an ID; these tests tell
    // them apart by name. Values are bound to the placeholders, which lets names with an
    // apostrophe go in unchanged.
    static void addUser(const QString& name, const QVariant& password, int level) {
        Exec(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserID, UserLevel) VALUES (?, ?, ?, ?)"),
             {name, password, level, level});
    }
    static QString storedPassword(const QString& name) {
        return Scalar(QStringLiteral("Select Password From tblUser Where UserName = ?"), {name}).toString();
    }

    // Members are destroyed in reverse order, so the window goes before the prompt and the folder
    // even if cleanup has not run.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmLogin> m_login;
};

QTEST_MAIN(tst_frmLogin)
#include "tst_frmLogin.moc"
