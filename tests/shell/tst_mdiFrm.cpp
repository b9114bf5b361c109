#include "IniFile.h"
#include "LevelRules.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"
#include "mdiFrm.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The commands that open a child window. Backup, LoginAgain, Exit and About are left out, as they
// act directly. init and cleanup both walk this list, so a command that gets a child window in a
// test must be listed here to be unregistered afterwards.
const QStringList TaskCommands = {MenuCommand::UserManagement, MenuCommand::StudentRecords,  MenuCommand::StudentFinder,
                                  MenuCommand::ClassList,      MenuCommand::SubjectList,     MenuCommand::ScoreEntry,
                                  MenuCommand::ScoreQuery,     MenuCommand::QuickScoreEntry, MenuCommand::ScoreAnalysis,
                                  MenuCommand::SubjectRules,   MenuCommand::DataImport,      MenuCommand::Verify,
                                  MenuCommand::ScoreHistory,   MenuCommand::TermArchive};

} // namespace

class tst_mdiFrm : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        // The backup test builds its expected file name from this time: 5 March 2009, 14:07:09
        // becomes 20090305140709.
        m_prompt->clock = QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9));
        m_folder->createDatabase();
        CurrentUserLevel = QStringLiteral("1");
        m_created.clear();
        // Each task window is a plain widget with one line edit, counted by command.
        for (const QString& command : TaskCommands) {
            // The command is captured by value, because the factory runs long after this loop has
            // ended. It also holds this, which is why cleanup replaces it with nullptr.
            mdiFrm::RegisterChildWindow(command, [this, command] {
                ++m_created[command];
                auto* window = new QWidget;
                window->setObjectName(QStringLiteral("child-") + command);
                auto* edit = new QLineEdit(window);
                edit->setObjectName(QStringLiteral("edit"));
                return window;
            });
        }
        m_main = std::make_unique<mdiFrm>();
    }
    void cleanup() {
        // The main window goes first, while the factories, the prompt and the database folder
        // still exist.
        m_main.reset();
        for (const QString& command : TaskCommands)
            mdiFrm::RegisterChildWindow(command, nullptr);
        SetProgramStarter(nullptr);
        m_prompt.reset();
        m_folder.reset();
        CurrentUserLevel.clear();
    }

    void menusInOrderWithCaptions() {
        const QList<QAction*> top = m_main->menuBar()->actions();
        QStringList titles;
        for (QAction* action : top)
            titles << action->text();
        QCOMPARE(titles, QStringList({"系统设置(&F)", "基本信息(&A)", "考试信息(&B)", "关于"}));
        QCOMPARE(top[0]->menu()->objectName(), QStringLiteral("mnu_SysTem"));
        QCOMPARE(top[1]->menu()->objectName(), QStringLiteral("mnuAdd"));
        QCOMPARE(top[2]->menu()->objectName(), QStringLiteral("mnubrowse"));
        QCOMPARE(top[3]->objectName(), QStringLiteral("mnu_About"));
        QVERIFY(!top[3]->menu());

        // Joins object name and caption of each entry, so one list comparison covers the order,
        // the names by which commands are found, and the visible texts.
        const auto items = [](QMenu* menu) {
            QStringList entries;
            for (QAction* action : menu->actions())
                entries << action->objectName() + QLatin1Char('=') + action->text();
            return entries;
        };
        QCOMPARE(items(top[0]->menu()),
                 QStringList({"mnu_UserSetting=用户管理(&U)", "mnuCopyData=系统数据备份", "mnuVerifyData=数据校验",
                              "mnuRestoreData=数据恢复", "mnuTermArchive=学期归档", "mnu_LoginAgain=重新登陆(&R)",
                              "mnu_Exit=退出系统(&X)"}));
        QCOMPARE(items(top[1]->menu()),
                 QStringList({"mnu_AddFolder=学生信息录入(&M)...", "mnu_AddSound=学生信息查找(&E)",
                              "mnuClass=班级信息管理", "mnuSubject=科目信息管理", "mnuImport=数据导入"}));
        QCOMPARE(items(top[2]->menu()),
                 QStringList({"mnuMark=成绩录入", "mnuQuickMark=成绩快速录入", "mnuFindClass=成绩查询",
                              "mnuAnalysis=成绩分析", "mnuSubjectRules=科目设置", "mnuScoreHistory=成绩修改记录"}));
        // The search takes in actions at any depth below the window, so a shortcut added to
        // another command by mistake is found as well.
        for (QAction* action : m_main->findChildren<QAction*>()) {
            const QKeySequence expected = action->objectName() == MenuCommand::StudentFinder
                                              ? QKeySequence(Qt::CTRL | Qt::Key_H)
                                              : QKeySequence();
            QCOMPARE(action->shortcut(), expected);
        }
        QCOMPARE(m_main->windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(m_main->mdiArea()->background().color(), QColor(239, 239, 239));
    }

    void levelDecidesWhichWindowsOpen_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("opens");
        const QList<QPair<QString, QList<bool>>> table = {
            // command                          level 1, 2, 3
            {MenuCommand::UserManagement, {true, false, false}}, {MenuCommand::StudentRecords, {true, true, false}},
            {MenuCommand::ClassList, {true, true, false}},       {MenuCommand::SubjectList, {true, true, false}},
            {MenuCommand::ScoreEntry, {true, true, false}},      {MenuCommand::StudentFinder, {true, true, true}},
            {MenuCommand::ScoreQuery, {true, true, true}},       {MenuCommand::QuickScoreEntry, {true, true, false}},
            {MenuCommand::ScoreAnalysis, {true, true, true}},    {MenuCommand::SubjectRules, {true, true, false}},
            {MenuCommand::DataImport, {true, true, false}},      {MenuCommand::Verify, {true, false, false}},
            {MenuCommand::ScoreHistory, {true, true, false}},    {MenuCommand::TermArchive, {true, false, false}},
        };
        // Gives three rows for each of the 14 commands, 42 in all. Levels count from 1 and the
        // list from 0, hence level - 1: for ClassList at level 3, opens[2] is false.
        for (const auto& [command, opens] : table)
            for (int level = 1; level <= 3; ++level)
                QTest::addRow("%s level %d", qPrintable(command), level)
                    << QString::number(level) << command << opens[level - 1];
        // These rows use a level that is null, not a number, or empty. Such a level opens no
        // restricted window, but the finder, which is open to all three levels, still works.
        QTest::newRow("no level, user management") << QString() << MenuCommand::UserManagement << false;
        QTest::newRow("no level, class list") << QStringLiteral("x") << MenuCommand::ClassList << false;
        QTest::newRow("no level, finder") << QStringLiteral("") << MenuCommand::StudentFinder << true;
    }
    void levelDecidesWhichWindowsOpen() {
        QFETCH(QString, level);
        QFETCH(QString, command);
        QFETCH(bool, opens);
        // The main window was built at level 1 in init, so the level has to be read when the
        // command is triggered and not when the menu is made.
        CurrentUserLevel = level;
        trigger(command);
        if (opens) {
            QVERIFY(m_prompt->messages.isEmpty());
            QVERIFY(m_main->child(command));
            QCOMPARE(m_main->mdiArea()->subWindowList().size(), 1);
        } else {
            QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("权限不足,无法完成此动作!")});
            QCOMPARE(m_prompt->messages.first().flags, int(MsgInformation));
            // A count of 0 shows that the refusal comes before the window is built, not that a
            // finished window was thrown away.
            QCOMPARE(m_created.value(command), 0);
            QVERIFY(m_main->mdiArea()->subWindowList().isEmpty());
        }
    }

    void secondCommandBringsTheOpenWindowToFront() {
        trigger(MenuCommand::ClassList);
        QWidget* classes = m_main->child(MenuCommand::ClassList);
        QVERIFY(classes);
        trigger(MenuCommand::SubjectList);
        QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget(), m_main->child(MenuCommand::SubjectList));
        trigger(MenuCommand::ClassList);
        // The count stays at 1 and the pointer below is the same, so the second command reuses the
        // window along with whatever the user has entered in it.
        QCOMPARE(m_created.value(MenuCommand::ClassList), 1);
        QCOMPARE(m_main->mdiArea()->subWindowList().size(), 2);
        QCOMPARE(m_main->child(MenuCommand::ClassList), classes);
        QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget(), classes);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void closedWindowIsCreatedAgain() {
        trigger(MenuCommand::StudentFinder);
        // QPointer turns null when the widget is destroyed, so the test can wait for the real
        // deletion and not just for the window being hidden.
        QPointer<QWidget> finder = m_main->child(MenuCommand::StudentFinder);
        QVERIFY(finder);
        // The task window closes itself, as its toolbar's close button does.
        finder->close();
        // Deletion happens later in the event loop, so both checks wait: first for the task
        // window, then for the frame around it.
        QTRY_VERIFY(!finder);
        QTRY_VERIFY(m_main->mdiArea()->subWindowList().isEmpty());
        trigger(MenuCommand::StudentFinder);
        QCOMPARE(m_created.value(MenuCommand::StudentFinder), 2);
        QVERIFY(m_main->child(MenuCommand::StudentFinder));
    }

    void childFillsTheInnerArea() {
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        trigger(MenuCommand::ScoreQuery);
        QMdiSubWindow* frame = m_main->mdiArea()->activeSubWindow();
        QVERIFY(frame);
        // The frame must cover the viewport from its top left corner; the check waits because
        // layout may need further events.
        QTRY_COMPARE(frame->geometry(), QRect(QPoint(0, 0), m_main->mdiArea()->viewport()->size()));
    }

    // A factory may return null when its window does not want to open. No empty frame may stay
    // behind and nothing is remembered as open, so the second command calls the factory again and
    // makes it 2 calls.
    void windowThatRefusesToOpenLeavesNothing() {
        int calls = 0;
        mdiFrm::RegisterChildWindow(MenuCommand::ScoreEntry, [&calls]() -> QWidget* {
            ++calls;
            return nullptr;
        });
        trigger(MenuCommand::ScoreEntry);
        trigger(MenuCommand::ScoreEntry);
        QCOMPARE(calls, 2);
        QVERIFY(m_main->mdiArea()->subWindowList().isEmpty());
        QVERIFY(!m_main->child(MenuCommand::ScoreEntry));
    }

    void commandWithoutWindowSaysSo() {
        // A null factory stands for a command that has no window, and the user gets a message.
        // That is a different case from a factory that runs and returns null.
        mdiFrm::RegisterChildWindow(MenuCommand::ScoreQuery, nullptr);
        trigger(MenuCommand::ScoreQuery);
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("此功能尚未完成")});
        QVERIFY(m_main->mdiArea()->subWindowList().isEmpty());
    }

    void ctrlHOpensFinderFromAnywhere() {
        m_main->show();
        // Shortcuts work in the active window, so the main window has to be active before any key
        // is sent.
        QApplication::setActiveWindow(m_main.get());
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        trigger(MenuCommand::ClassList);
        auto* edit = m_main->child(MenuCommand::ClassList)->findChild<QLineEdit*>(QStringLiteral("edit"));
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(m_main->child(MenuCommand::StudentFinder));
        QCOMPARE(m_created.value(MenuCommand::StudentFinder), 1);
        // The key press reached the shortcut and not the focused line edit, which would otherwise
        // have taken it.
        QVERIFY(edit->text().isEmpty());
        // From the bare frame as well: the finder comes to the front again, still one.
        trigger(MenuCommand::ClassList);
        QTest::keyClick(m_main.get(), Qt::Key_H, Qt::ControlModifier);
        QTRY_COMPARE(m_main->mdiArea()->activeSubWindow()->widget(), m_main->child(MenuCommand::StudentFinder));
        QCOMPARE(m_created.value(MenuCommand::StudentFinder), 1);
    }

    void backupFromTheMenuForAnOrdinaryUser() {
        // Level 3 is refused most windows in the table above, yet it may make a backup.
        CurrentUserLevel = QStringLiteral("3");
        trigger(MenuCommand::Backup);
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("备份成功!")});
        const QString database = CurrentDb().DatabasePath();
        // With a file database the stamp follows the full file name, extension included, so the
        // result begins with Data.mdb20090305140709. On a server the name begins with that of the
        // database and ends in .sql. Both land in the test folder.
        const QString backup = IsServerDatabase(database)
                                   ? ParsePgUrl(database)->database + QStringLiteral("20090305140709数据库备份.sql")
                                   : QStringLiteral("Data.mdb20090305140709数据库备份.mdb");
        QVERIFY(QFileInfo::exists(m_folder->file(backup)));
        QVERIFY(CurrentDb().IsOpen());
    }

    // The program started is the running one (here the test program), wherever it lies and
    // whatever its name, not a file of a fixed name in the program's folder.
    void loginAgainStartsTheRunningProgramAndEnds() {
        QStringList started;
        // The starter answers whether the session is closed at the moment of the start. If the
        // connection were still open, it would report a failed start, and the checks for one end
        // call and no message would not hold.
        SetProgramStarter([&](const std::string& path) {
            started << QString::fromStdString(path);
            // The new instance finds the connection of this one closed.
            return !HasCurrentDb() || !CurrentDb().IsOpen();
        });
        CurrentUserLevel = QStringLiteral("3");
        // Makes sure there is a session to close, so that the HasCurrentDb check at the end means
        // something. The exit test does the same.
        CurrentDb();
        trigger(MenuCommand::LoginAgain);
        QCOMPARE(started, QStringList{QCoreApplication::applicationFilePath()});
        QCOMPARE(m_prompt->endCalls, 1);
        QVERIFY(!HasCurrentDb());
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void loginAgainThatCannotStartKeepsThisInstance() {
        SetProgramStarter([](const std::string&) { return false; });
        // A task window's result set, opened before and used after the failed start.
        const auto users = CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser"));
        // The address is kept to show that the session is opened again in place. Child windows and
        // result sets refer to this object, so a new one in its stead would leave them with a dead
        // reference.
        const clsCurrentDb* session = &CurrentDb();
        trigger(MenuCommand::LoginAgain);
        QCOMPARE(m_prompt->endCalls, 0);
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages.first().text.contains(QCoreApplication::applicationFilePath()));
        // The open windows go on with the session they hold, open again.
        QVERIFY(HasCurrentDb());
        QCOMPARE(&CurrentDb(), session);
        QVERIFY(CurrentDb().IsOpen());
        // Writing through the old result set proves that it still works on the reopened
        // connection. Scalar then reads the 7 with a query of its own, so the value has reached
        // the table and not just the result set.
        users->SetValue(QStringLiteral("UserID"), 7);
        users->Update();
        users->Requery();
        QCOMPARE(users->RecordCount(), 1);
        QCOMPARE(Scalar("Select UserID From tblUser").toInt(), 7);
    }

    void exitClosesDatabaseAndEnds() {
        int starts = 0;
        // Counts the call and reports success, since ++starts is above 0. Exit must end the
        // program without starting another, so the count has to stay at 0.
        SetProgramStarter([&](const std::string&) { return ++starts > 0; });
        CurrentUserLevel = QStringLiteral("3");
        CurrentDb();
        trigger(MenuCommand::Exit);
        QCOMPARE(m_prompt->endCalls, 1);
        QCOMPARE(starts, 0);
        QVERIFY(!HasCurrentDb());
    }

    void aboutBoxIsModalWithItsTexts() {
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QStringList seen;
        bool wasModal = false;
        // The about box blocks trigger until it is closed, so the checks are queued beforehand and
        // run inside the event loop of the box. The captured locals stay valid because this
        // function is still waiting in trigger.
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            wasModal = box->objectName() == QStringLiteral("frmAbout") && box->parentWidget() == m_main.get();
            seen << box->windowTitle() << box->findChild<QLabel*>(QStringLiteral("lblTitle"))->text()
                 << box->findChild<QLabel*>(QStringLiteral("lblVersion"))->text();
            // Escape closes the box; without it trigger would not return and the test would hang.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        trigger(MenuCommand::About);
        // Also catches the case that the queued checks stopped early or did not run, since
        // wasModal then keeps its starting value.
        QVERIFY(wasModal);
        QCOMPARE(seen, QStringList({"关于 Quorvane", "Quorvane", "版本 1.0.0"}));
        QVERIFY(!QApplication::activeModalWidget());
    }

    void closingTheMainWindowClosesItsChildren() {
        m_main->show();
        trigger(MenuCommand::ClassList);
        trigger(MenuCommand::StudentFinder);
        QPointer<QWidget> classes = m_main->child(MenuCommand::ClassList);
        QPointer<QWidget> finder = m_main->child(MenuCommand::StudentFinder);
        QVERIFY(m_main->close());
        // Both children must really be destroyed, not just hidden along with the main window. The
        // wait is needed because closing defers the deletion.
        QTRY_VERIFY(!classes && !finder);
        QVERIFY(m_prompt->messages.isEmpty());
    }

private:
    // Command constants are at the same time the object names of the menu actions, so this takes
    // the path of a click in the menu. An unknown command fails here with its name, before the
    // null pointer is used.
    void trigger(const QString& command) {
        QAction* action = m_main->findChild<QAction*>(command);
        QVERIFY2(action, qPrintable(command));
        action->trigger();
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<mdiFrm> m_main;
    // Number of windows built by command; value gives 0 for a command that is absent.
    QMap<QString, int> m_created;
};

QTEST_MAIN(tst_mdiFrm)
#include "tst_mdiFrm.moc"
