/*
 * Exercises the message box, input box, password prompt and new-database dialog by clicking and
 * typing in real windows. Calls such as ShowMessage() and createDatabase() block while their
 * window is open, so a test first arms whenModal() with a callback, then makes the call; a timer
 * finds the window and the callback answers it. Callbacks store what they saw in locals of the
 * test, and the checks run after the call returns. Qt Test runs init() and cleanup() around each
 * test function and each data row, so a row starts with m_prompt installed and a fresh test
 * folder.
 */
#include "FormHelpers.h"
#include "IniFile.h"
#include "PasswordHash.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "WidgetPrompt.h"
#include "clsCurrentDb.h"
#include "dlgNewDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Answers the next modal window (other than `outer`) once it is up. Should none come, the
// open one is closed so that the test fails instead of waiting for ever.
void whenModal(std::function<void(QWidget*)> answer, QWidget* outer = nullptr) {
    // Has no parent because whenModal() returns long before the window opens; the timer deletes
    // itself on both ways out of the callback below.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // `answer` is copied into the closure, so a lambda passed as a temporary stays usable. `tries`
    // lives in the closure too, which is why the lambda is mutable.
    QObject::connect(timer, &QTimer::timeout, [timer, answer, outer, tries = 0]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        // While a nested window is awaited, `outer` is still the active modal one and has to be
        // passed over, or the answer would go to the wrong window.
        if (modal && modal != outer && modal->isVisible()) {
            // Stopped before `answer` runs, since the answer may itself open a window with its own
            // event loop, where a live timer would fire again and answer twice.
            timer->stop();
            timer->deleteLater();
            answer(modal);
            return;
        }
        // At 10 ms a tick, giving up after 1000 misses means about ten seconds. The window closed
        // then may be `outer` itself, if nothing ever opened above it.
        if (++tries > 1000) {
            timer->stop();
            timer->deleteLater();
            if (modal)
                modal->close();
        }
    });
    timer->start();
}

template <typename T> T* child(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}

// Returns only when the button's handler is done. If that handler opens a modal window, this
// blocks until the window closes, so the answer to it must be armed beforehand.
void click(QWidget* window, const char* name) {
    if (auto* button = child<QPushButton>(window, name))
        QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the present text, so prefilled boxes can be filled the same way as empty ones.
void fill(QWidget* window, const char* name, const QString& text) {
    if (auto* box = child<QLineEdit>(window, name)) {
        box->clear();
        // Typed as keys where a key exists; other characters come as an input method gives them.
        for (const QChar c : text) {
            // In "/srv/学校/Data.mdb" the slash (47) is sent as a key press, while 学 (U+5B66) lies
            // above 127 and is inserted directly.
            if (c.unicode() < 128)
                QTest::keyClick(box, c.toLatin1());
            else
                box->insert(QString(c));
        }
    }
}

} // namespace

class tst_WidgetPrompt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadChineseTranslations(*qApp); }
    // The installed prompt is a member of this test object, so it is taken out before the object
    // goes away.
    void cleanupTestCase() { InstallPrompt(nullptr); }
    void init() {
        // A test that used the scripted prompt leaves the default one behind.
        InstallPrompt(&m_prompt);
        m_folder = std::make_unique<TestFolder>();
    }
    void cleanup() {
        // Windows left open by a failed test are closed, topmost first, before the folder goes, so
        // that they can't be mistaken for the next test's window.
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        m_folder.reset();
    }

    void standardButtonsReadChinese() {
        // The box is built but never shown: the button texts are already set at construction.
        // Comparing with contains() leaves room for additions such as a shortcut letter.
        QMessageBox box(QMessageBox::Question, "t", "x",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        QVERIFY(box.button(QMessageBox::Ok)->text().contains(QStringLiteral("确定")));
        QVERIFY(box.button(QMessageBox::Cancel)->text().contains(QStringLiteral("取消")));
        QVERIFY(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("是")));
        QVERIFY(box.button(QMessageBox::No)->text().contains(QStringLiteral("否")));
    }

    // Each row ties a flags value to the icon, the buttons and the returned number: 36 gives a
    // question with Yes and No, answering 6 or 7; 33 gives OK and Cancel, answering 1 or 2. Escape
    // counts as the declining button, and as OK (1) where OK is the only one.
    void messageFlagsAndAnswers_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("press"); // a standard button, or 0 for the Escape key
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        // Held as int because the values streamed into a row must have exactly the type declared
        // for the column; the enum values in the rows are cast for the same reason.
        const int info = QMessageBox::Information;
        const int question = QMessageBox::Question;
        const int yesNo = QMessageBox::Yes | QMessageBox::No;
        const int okCancel = QMessageBox::Ok | QMessageBox::Cancel;
        QTest::newRow("64 OK") << 64 << int(QMessageBox::Ok) << info << int(QMessageBox::Ok) << 1;
        QTest::newRow("64 escape") << 64 << 0 << info << int(QMessageBox::Ok) << 1;
        QTest::newRow("36 Yes") << 36 << int(QMessageBox::Yes) << question << yesNo << 6;
        QTest::newRow("36 No") << 36 << int(QMessageBox::No) << question << yesNo << 7;
        QTest::newRow("36 escape") << 36 << 0 << question << yesNo << 7;
        QTest::newRow("33 OK") << 33 << int(QMessageBox::Ok) << question << okCancel << 1;
        QTest::newRow("33 Cancel") << 33 << int(QMessageBox::Cancel) << question << okCancel << 2;
        QTest::newRow("33 escape") << 33 << 0 << question << okCancel << 2;
    }
    void messageFlagsAndAnswers() {
        QFETCH(int, flags);
        QFETCH(int, press);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(int, answer);
        QString title, text;
        // No icon or button set has the value -1, so the comparisons fail if the callback never
        // met a message box.
        int seenIcon = -1, seenButtons = -1;
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            // Read before the click, while the box is surely still there. The checks wait until
            // after ShowMessage(), since a failing QCOMPARE in here would only return from the
            // lambda.
            title = box->windowTitle();
            text = box->text();
            seenIcon = box->icon();
            seenButtons = int(box->standardButtons());
            if (press)
                QTest::mouseClick(box->button(QMessageBox::StandardButton(press)), Qt::LeftButton);
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(ShowMessage(QStringLiteral("确认删除这条记录?"), flags), answer);
        QCOMPARE(title, AppTitle());
        QCOMPARE(text, QStringLiteral("确认删除这条记录?"));
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenButtons, buttons);
    }

    // The callback types a path in each row, yet only the "ok" row expects it back: for the other
    // answers the text must come back empty.
    void inputBoxAnswers_data() {
        QTest::addColumn<QString>("button"); // empty for the Escape key
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("ok") << "cmdOk" << int(InputAnswer::Kind::Ok) << "/srv/学校/Data.mdb";
        QTest::newRow("cancel") << "cmdCancel" << int(InputAnswer::Kind::Cancel) << "";
        QTest::newRow("new database") << "cmdNewDatabase" << int(InputAnswer::Kind::CreateDatabase) << "";
        QTest::newRow("escape") << "" << int(InputAnswer::Kind::Cancel) << "";
    }
    void inputBoxAnswers() {
        QFETCH(QString, button);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QString prompt, title, prefilled;
        whenModal([&](QWidget* box) {
            if (auto* label = child<QLabel>(box, "lblPrompt"))
                prompt = label->text();
            title = box->windowTitle();
            // The default text has to be taken before fill() overwrites it.
            if (auto* input = child<QLineEdit>(box, "txtInput"))
                prefilled = input->text();
            fill(box, "txtInput", "/srv/学校/Data.mdb");
            if (button.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            else
                click(box, button.toLatin1().constData());
        });
        const InputAnswer reply = CurrentPrompt().inputBox(QStringLiteral("请输入数据位置!"), AppTitle(),
                                                           QStringLiteral("\\\\server\\share\\Data.mdb"));
        QCOMPARE(prompt, QStringLiteral("请输入数据位置!"));
        QCOMPARE(title, AppTitle());
        QCOMPARE(prefilled, QStringLiteral("\\\\server\\share\\Data.mdb"));
        QCOMPARE(int(reply.kind), kind);
        QCOMPARE(reply.text, text);
    }

    void enterInTheInputBoxIsOk() {
        whenModal([](QWidget* box) {
            fill(box, "txtInput", "a.mdb");
            // The key goes to the text box, not to a button, so this checks that Return typed
            // there confirms the whole dialog.
            QTest::keyClick(child<QLineEdit>(box, "txtInput"), Qt::Key_Return);
        });
        const InputAnswer reply = CurrentPrompt().inputBox("p", "t", "");
        QCOMPARE(int(reply.kind), int(InputAnswer::Kind::Ok));
        QCOMPARE(reply.text, QStringLiteral("a.mdb"));
    }

    void serverPasswordIsMasked_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }
    void serverPasswordIsMasked() {
        QFETCH(bool, accept);
        QString label;
        int echo = -1;
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            label = dialog->labelText();
            echo = dialog->textEchoMode();
            // Looked up by type alone, as this is Qt's own input dialog and its line edit has no
            // name given by our code.
            auto* box = dialog->findChild<QLineEdit*>();
            QTest::keyClicks(box, "s3cret");
            QTest::keyClick(box, accept ? Qt::Key_Return : Qt::Key_Escape);
        });
        // The optional separates the two outcomes: a cancelled prompt yields no value at all,
        // rather than an empty password.
        const std::optional<QString> password = m_prompt.askPassword("teacher@db:5432/school");
        QCOMPARE(label, QStringLiteral("请输入数据库服务器 teacher@db:5432/school 的密码:"));
        QCOMPARE(echo, int(QLineEdit::Password));
        QCOMPARE(password.has_value(), accept);
        if (accept)
            QCOMPARE(*password, QStringLiteral("s3cret"));
    }

    void newDatabaseDialogDefaults() {
        // Never shown, so these are the values the constructor leaves in the boxes.
        dlgNewDatabase dialog;
        QCOMPARE(child<QLineEdit>(&dialog, "txtPath")->text(), QString::fromUtf8(AppFolder().c_str()) + "Data.mdb");
        QCOMPARE(child<QLineEdit>(&dialog, "txtAdminName")->text(), QStringLiteral("admin"));
        QCOMPARE(child<QLineEdit>(&dialog, "txtPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(&dialog, "txtPasswordAgain")->echoMode(), QLineEdit::Password);
    }

    // In `message`, "@" stands for the test folder, whose path is known only at run time. `focus`
    // names the box that must hold the cursor after the refusal.
    void newDatabaseRefusals_data() {
        QTest::addColumn<QString>("path"); // relative to the test folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no path") << "  "
                                 << "admin"
                                 << "pw"
                                 << "pw"
                                 << "请输入新数据库文件的位置!"
                                 << "txtPath";
        QTest::newRow("no name") << "new.mdb"
                                 << ""
                                 << "pw"
                                 << "pw"
                                 << "超级管理员的用户名不能为空!"
                                 << "txtAdminName";
        QTest::newRow("name of spaces") << "new.mdb"
                                        << "   "
                                        << "pw"
                                        << "pw"
                                        << "超级管理员的用户名不能为空!"
                                        << "txtAdminName";
        // Both boxes are empty and therefore equal, so this row shows that an empty password is
        // refused in its own right and not as a mismatch.
        QTest::newRow("no password") << "new.mdb"
                                     << "admin"
                                     << ""
                                     << ""
                                     << "超级管理员的密码不能为空!"
                                     << "txtPassword";
        QTest::newRow("passwords differ") << "new.mdb"
                                          << "admin"
                                          << "pw1"
                                          << "pw2"
                                          << "两次输入的密码不一致,请重新输入!"
                                          << "txtPassword";
        // "Pw" against "pw" must be refused, so the comparison has to respect case.
        QTest::newRow("passwords differ in case") << "new.mdb"
                                                  << "admin"
                                                  << "Pw"
                                                  << "pw"
                                                  << "两次输入的密码不一致,请重新输入!"
                                                  << "txtPassword";
        QTest::newRow("file exists") << "old.mdb"
                                     << "admin"
                                     << "pw"
                                     << "pw"
                                     << "“@/old.mdb”已经存在,请另选一个文件名!"
                                     << "txtPath";
        QTest::newRow("folder missing") << "nowhere/new.mdb"
                                        << "admin"
                                        << "pw"
                                        << "pw"
                                        << "文件夹“@/nowhere”不存在,请另选一个位置!"
                                        << "txtPath";
    }
    void newDatabaseRefusals() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, again);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // Takes the place of the default prompt, so a refusal is recorded instead of opening a box
        // that would block click().
        ScriptedPrompt scripted;
        QFile old(m_folder->file("old.mdb"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("keep me");
        old.close();

        dlgNewDatabase dialog;
        dialog.show();
        dialog.activateWindow();
        // Without an active window there is no focus widget, and the focus check further down
        // would have nothing to look at.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // A blank path is entered as it stands; joined to the folder it would no longer be blank
        // and the "no path" row would test something else.
        fill(&dialog, "txtPath", path.trimmed().isEmpty() ? path : m_folder->file(path));
        fill(&dialog, "txtAdminName", name);
        fill(&dialog, "txtPassword", password);
        fill(&dialog, "txtPasswordAgain", again);
        click(&dialog, "cmdOk");

        // Comparing the whole list also proves that exactly one message was given, which makes
        // messages[0] below valid.
        QCOMPARE(scripted.messageTexts(),
                 QStringList{QString(message).replace("@", QDir::toNativeSeparators(m_folder->path()))});
        QCOMPARE(scripted.messages[0].flags, 64);
        // Rejected is also the result of a dialog that has not finished yet, so only its being
        // visible shows that the refusal left it open for correction.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.createdPath().isEmpty());
        // Retries for a while, because the focus may move only once pending events have been
        // handled.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
        QVERIFY(!QFileInfo::exists(m_folder->file("new.mdb")));
        // Most telling for the "file exists" row: the file already there must keep its content,
        // not be overwritten or emptied.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("keep me"));
        // A mismatch must clear both boxes, so the user retypes the pair. In the "no password" row
        // they were empty from the start.
        if (focus == "txtPassword") {
            QVERIFY(child<QLineEdit>(&dialog, "txtPassword")->text().isEmpty());
            QVERIFY(child<QLineEdit>(&dialog, "txtPasswordAgain")->text().isEmpty());
        }
    }

    void createDatabaseMakesAUsableDatabase() {
        const QString target = m_folder->file("学校/新库.mdb");
        // The subfolder must exist beforehand, as the dialog refuses a path in a missing folder.
        QVERIFY(QDir(m_folder->path()).mkdir("学校"));
        QString refusal;
        // Runs in two rounds: the first OK has differing passwords and brings up the refusal, the
        // second has matching ones and ends the dialog.
        whenModal([&](QWidget* dialog) {
            fill(dialog, "txtPath", target);
            fill(dialog, "txtAdminName", "校长");
            fill(dialog, "txtPassword", "Gut-Pass 1");
            fill(dialog, "txtPasswordAgain", "Gut-Pass 2");
            // The refusal is a real message box above the dialog; after it the user corrects.
            whenModal(
                [&, dialog](QWidget* box) {
                    if (auto* message = qobject_cast<QMessageBox*>(box)) {
                        refusal = message->text();
                        QTest::mouseClick(message->button(QMessageBox::Ok), Qt::LeftButton);
                    }
                    // Deferred so that this callback can return and the message box can close
                    // before the dialog is used again. With `dialog` as context, the call is
                    // dropped should the dialog be destroyed first.
                    QTimer::singleShot(0, dialog, [dialog] {
                        fill(dialog, "txtPassword", "Gut-Pass 1");
                        fill(dialog, "txtPasswordAgain", "Gut-Pass 1");
                        click(dialog, "cmdOk");
                    });
                },
                dialog);
            click(dialog, "cmdOk");
        });
        QCOMPARE(CurrentPrompt().createDatabase(), target);
        QCOMPARE(refusal, QStringLiteral("两次输入的密码不一致,请重新输入!"));

        // The new file is opened through a connection of the test's own, so the checks see what
        // was really stored: one user with the typed name, level 1, and the password as a hash
        // only.
        clsCurrentDb db(target);
        QVERIFY(db.IsOpen());
        const auto users = db.OpenRecordset("Select * From tblUser");
        QCOMPARE(users->RecordCount(), 1);
        QCOMPARE(users->Value("UserName").toString(), QStringLiteral("校长"));
        QCOMPARE(users->Value("UserLevel").toInt(), 1);
        const QString stored = users->Value("Password").toString();
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(PasswordMatches(stored, "Gut-Pass 1"));
        QVERIFY(!PasswordMatches(stored, "Gut-Pass 2"));
        QCOMPARE(db.OpenRecordset("Select id From tblPy")->RecordCount(), 4);
    }

    void browseFillsThePath() {
        const QString chosen = m_folder->file("gewählt.mdb");
        QString shown;
        whenModal([&](QWidget* dialog) {
            whenModal(
                [&, dialog](QWidget* modal) {
                    // `dialog` is captured by value because it is a parameter of the outer
                    // callback, while `chosen` and `shown` belong to the test function, which
                    // stays blocked until all this has run.
                    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                        files->selectFile(chosen);
                        // accept() is protected in QFileDialog, so it is called by name through
                        // the meta-object.
                        QMetaObject::invokeMethod(files, "accept");
                    } else {
                        modal->close();
                    }
                    // The path box is read only after the file dialog has closed and the Browse
                    // handler has had its chance to copy the choice over.
                    QTimer::singleShot(0, dialog, [&, dialog] {
                        shown = child<QLineEdit>(dialog, "txtPath")->text();
                        click(dialog, "cmdCancel");
                    });
                },
                dialog);
            click(dialog, "cmdBrowse");
        });
        QVERIFY(CurrentPrompt().createDatabase().isEmpty());
        QCOMPARE(shown, QDir::toNativeSeparators(chosen));
        // Choosing a name must not create the file; that is left to OK.
        QVERIFY(!QFileInfo::exists(chosen));
    }

    void cancelCreatesNothing() {
        // The matching passwords join the default path and user name, so no box is blank and it is
        // Cancel that ends the dialog.
        whenModal([&](QWidget* dialog) {
            fill(dialog, "txtPassword", "pw");
            fill(dialog, "txtPasswordAgain", "pw");
            click(dialog, "cmdCancel");
        });
        QVERIFY(CurrentPrompt().createDatabase().isEmpty());
        QVERIFY(QDir(m_folder->path()).entryList(QDir::Files).isEmpty());
    }

    void endProgramEndsAtOnce() {
        const QString database = m_folder->createDatabase();
        QProcess helper;
        // Run as a separate process, since ending the program here would end the tests with it.
        // END_HELPER comes from the build as a string literal.
        helper.start(QStringLiteral(END_HELPER), {database});
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        // Any output beyond "before" would mean that the helper went on running after the call
        // that should have ended it.
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("before\n"));
    }

private:
    // Must live as long as it is installed: init() hands out its address, and cleanupTestCase()
    // withdraws it.
    WidgetPrompt m_prompt;
    std::unique_ptr<TestFolder> m_folder;
};

// Creates the QApplication before the test object runs, which is why initTestCase() can already
// use qApp.
QTEST_MAIN(tst_WidgetPrompt)
#include "tst_WidgetPrompt.moc"
