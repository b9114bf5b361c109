/*
 * Builds the main window's menus and carries out their commands, keeping each task window in a
 * frame of the MDI area. Every menu action ends in runCommand, which checks the user's level first
 * and then either handles the command here or passes it to openChild. That method looks for an
 * open frame in m_children and otherwise asks the shared factory table for a new window. The
 * factories have to be registered before their command is run, but not before the main window is
 * built. Restoring and logging in again depend on a strict order between windows, connection and
 * session.
 */
#include "mdiFrm.h"

#include "Backup.h"
#include "FormHelpers.h"
#include "IniFile.h"
#include "LevelRules.h"
#include "Session.h"
#include "clsCurrentDb.h"
#include "frmAbout.h"
#include "frmRestore.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTimer>

namespace {

// A static inside the function is built on first use, so registering needs no mdiFrm object and
// does not depend on the initialisation order of other files.
QMap<QString, mdiFrm::ChildFactory>& childFactories() {
    static QMap<QString, mdiFrm::ChildFactory> factories;
    return factories;
}

} // namespace

// Registering a command a second time replaces its factory; a window already open stays as it is.
void mdiFrm::RegisterChildWindow(const QString& command, ChildFactory factory) {
    if (factory)
        childFactories().insert(command, std::move(factory));
    else
        childFactories().remove(command);
}

bool mdiFrm::HasChildWindow(const QString& command) {
    return childFactories().contains(command);
}

mdiFrm::mdiFrm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mdiFrm"));
    setWindowTitle(AppTitle());

    m_area = new QMdiArea(this);
    m_area->setObjectName(QStringLiteral("mdiArea"));
    m_area->setBackground(QColor(239, 239, 239));
    setCentralWidget(m_area);

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));

    QMenu* system = bar->addMenu(tr("系统设置(&F)"));
    system->setObjectName(QStringLiteral("mnu_SysTem"));
    addCommand(system, MenuCommand::UserManagement, tr("用户管理(&U)"));
    addCommand(system, MenuCommand::Backup, tr("系统数据备份"));
    addCommand(system, MenuCommand::Verify, tr("数据校验"));
    addCommand(system, MenuCommand::Restore, tr("数据恢复"));
    addCommand(system, MenuCommand::TermArchive, tr("学期归档"));
    addCommand(system, MenuCommand::LoginAgain, tr("重新登陆(&R)"));
    addCommand(system, MenuCommand::Exit, tr("退出系统(&X)"));

    QMenu* basic = bar->addMenu(tr("基本信息(&A)"));
    basic->setObjectName(QStringLiteral("mnuAdd"));
    addCommand(basic, MenuCommand::StudentRecords, tr("学生信息录入(&M)..."));
    QAction* finder = addCommand(basic, MenuCommand::StudentFinder, tr("学生信息查找(&E)"));
    finder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    addCommand(basic, MenuCommand::ClassList, tr("班级信息管理"));
    addCommand(basic, MenuCommand::SubjectList, tr("科目信息管理"));
    addCommand(basic, MenuCommand::DataImport, tr("数据导入"));

    QMenu* exams = bar->addMenu(tr("考试信息(&B)"));
    exams->setObjectName(QStringLiteral("mnubrowse"));
    addCommand(exams, MenuCommand::ScoreEntry, tr("成绩录入"));
    addCommand(exams, MenuCommand::QuickScoreEntry, tr("成绩快速录入"));
    addCommand(exams, MenuCommand::ScoreQuery, tr("成绩查询"));
    addCommand(exams, MenuCommand::ScoreAnalysis, tr("成绩分析"));
    addCommand(exams, MenuCommand::SubjectRules, tr("科目设置"));
    addCommand(exams, MenuCommand::ScoreHistory, tr("成绩修改记录"));

    addCommand(bar, MenuCommand::About, tr("关于"));

    // The restored size gives the inner area 11325 × 6915 twips.
    resize(Twips(11325), Twips(6915) + bar->sizeHint().height());
}

// The object name doubles as the command: the action carries it for lookup, and the lambda keeps
// its own copy for runCommand. The menu only displays the action, while the main window is its
// parent and deletes it.
QAction* mdiFrm::addCommand(QWidget* menu, const QString& name, const QString& caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    menu->addAction(action);
    // Also on the window itself, so that its shortcut works wherever the focus is inside it.
    addAction(action);
    connect(action, &QAction::triggered, this, [this, name] { runCommand(name); });
    return action;
}

void mdiFrm::runCommand(const QString& command) {
    // Checked here and not in the menu, so that commands started from code, such as the callbacks
    // set in main.cpp, obey the same levels.
    if (!LevelMayUse(command, CurrentLevelNumber())) {
        ShowMessage(LevelRefusalText(), MsgInformation);
        return;
    }
    if (command == MenuCommand::Backup)
        BackupDatabase();
    else if (command == MenuCommand::Restore)
        openRestore();
    else if (command == MenuCommand::LoginAgain)
        loginAgain();
    else if (command == MenuCommand::Exit)
        exitProgram();
    else if (command == MenuCommand::About)
        showAbout();
    else
        openChild(command);
}

// The entry of a closed window stays in the map, but its QPointer has become null, so the answer
// is nullptr just as for a command that was never opened.
QWidget* mdiFrm::child(const QString& command) const {
    const QPointer<QMdiSubWindow> window = m_children.value(command);
    return window ? window->widget() : nullptr;
}

void mdiFrm::openChild(const QString& command) {
    // A null entry, left by a closed window, falls through to the factory, and the new frame then
    // overwrites it. An open window is brought forward instead of being created twice.
    if (QMdiSubWindow* open = m_children.value(command)) {
        if (open->isMinimized())
            open->showNormal();
        m_area->setActiveSubWindow(open);
        open->raise();
        return;
    }
    const ChildFactory factory = childFactories().value(command);
    if (!factory) {
        ShowMessage(tr("此功能尚未完成"), MsgInformation);
        return;
    }
    QWidget* window = nullptr;
    // If the factory fails or refuses, window stays nullptr and nothing has been entered in
    // m_children, so the command can simply be tried again.
    RunGuarded([&] { window = factory(); });
    if (!window)
        return;
    // Both the task window and its frame must be deleted on closing, not just hidden: the deleted
    // frame clears the QPointer in m_children, and that is what lets the command open a new window
    // later.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* frame = m_area->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    m_children.insert(command, frame);
    // A task window may close itself (its toolbar's close button); its frame goes with it. Queued,
    // so that a frame that is itself being destroyed is no longer there.
    connect(window, &QObject::destroyed, qApp, [frame = QPointer<QMdiSubWindow>(frame)] {
        // The timer waits for the next turn of the event loop. If the frame was being closed
        // itself, the QPointer is null by then; if only the task window went, the empty frame is
        // still there and is closed now.
        QTimer::singleShot(0, qApp, [frame] {
            if (frame)
                frame->close();
        });
    });
    FitToMainWindow(window);
    window->show();
    m_area->setActiveSubWindow(frame);
}

void mdiFrm::openRestore() {
    // The database is replaced under the open windows' result sets: they go first.
    m_area->closeAllSubWindows();
    // A window may decline to close, and its frame is then still listed. The restore is given up
    // in that case, because its result set would still be in use.
    if (!m_area->subWindowList().isEmpty())
        return;
    frmRestore restore(this);
    restore.exec();
}

void mdiFrm::loginAgain() {
    // Only the connection is closed for the new instance: the result sets of the open windows
    // still refer to the session, which must outlive a start that fails.
    if (HasCurrentDb())
        CurrentDb().Class_Terminate();
    // The running program's own file: a renamed copy or a second build starts itself again.
    const std::string program = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    // The connection is already closed here, so a failed start has to open it again below before
    // the user can go on working. The session is released only once the new instance has been
    // started.
    if (!ShellOpen(program)) {
        ShowMessage(tr("无法启动新的程序“%1”,请手动重新启动程序。").arg(QString::fromStdString(program)),
                    MsgInformation);
        if (HasCurrentDb())
            CurrentDb().Class_Initialize();
        return;
    }
    ReleaseDatabase();
    CurrentPrompt().endProgram();
}

void mdiFrm::exitProgram() {
    ReleaseDatabase();
    CurrentPrompt().endProgram();
}

void mdiFrm::showAbout() {
    frmAbout about(this);
    about.exec();
}

void mdiFrm::closeEvent(QCloseEvent* event) {
    // Closing through the area gives each task window its own close event, in which frmUser, for
    // example, stores a password that is still being typed.
    m_area->closeAllSubWindows();
    event->accept();
}
