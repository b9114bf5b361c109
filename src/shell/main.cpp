/*
 * Starts the program, wires the menu commands to their task windows and keeps the event loop
 * running until the end. The factories go into the table that mdiFrm consults when a command runs,
 * and windows that need one another are joined through callbacks set here, so that they go through
 * the main window's level check and its one-window-per-command rule. The prompt and the
 * registrations are in place before the login window is built, since login can lead straight to
 * the main window. On the normal way out the windows go first, then the database, then the prompt.
 */
#include "AnalysisWindow.h"
#include "ImportWindow.h"
#include "LevelRules.h"
#include "ProgramLook.h"
#include "ScoreChartHooks.h"
#include "Session.h"
#include "SubjectRulesDialog.h"
#include "TermArchiveWindow.h"
#include "UpgradeBaseline.h"
#include "WidgetPrompt.h"
#include "clsCurrentDb.h"
#include "frmClass.h"
#include "frmExam.h"
#include "frmFind.h"
#include "frmHistory.h"
#include "frmLogin.h"
#include "frmQuickExam.h"
#include "frmStudent.h"
#include "frmSubject.h"
#include "frmUser.h"
#include "frmVerify.h"
#include "frmViewExam.h"
#include "mdiFrm.h"

#include <QApplication>

namespace {

// Searched afresh on each call instead of being kept in a variable, so a main window that has been
// destroyed leaves no stale pointer behind.
mdiFrm* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<mdiFrm*>(widget))
            return main;
    return nullptr;
}

// Opens a task window through the main window, so that it exists at most once.
void RunMenuCommand(const QString& command) {
    // Without a main window the command is dropped silently.
    if (mdiFrm* main = MainWindow())
        main->runCommand(command);
}

// The task windows of the main window's menus, by the object names of their menu entries.
void RegisterTaskWindows() {
    mdiFrm::RegisterChildWindow(MenuCommand::UserManagement, &frmUser::Create);
    mdiFrm::RegisterChildWindow(MenuCommand::ClassList, &frmClass::Create);
    mdiFrm::RegisterChildWindow(MenuCommand::SubjectList, &frmSubject::Create);
    mdiFrm::RegisterChildWindow(MenuCommand::StudentRecords, &frmStudent::Create);
    mdiFrm::RegisterChildWindow(MenuCommand::StudentFinder, [] { return new frmFind; });
    mdiFrm::RegisterChildWindow(MenuCommand::ScoreEntry, [] { return frmExam::Open(); });
    mdiFrm::RegisterChildWindow(MenuCommand::ScoreQuery, [] { return new frmViewExam; });
    mdiFrm::RegisterChildWindow(MenuCommand::QuickScoreEntry, [] { return frmQuickExam::Open(); });
    mdiFrm::RegisterChildWindow(MenuCommand::ScoreAnalysis, [] { return new AnalysisWindow; });
    mdiFrm::RegisterChildWindow(MenuCommand::SubjectRules, [] { return new SubjectRulesDialog; });
    mdiFrm::RegisterChildWindow(MenuCommand::DataImport, &ImportWindow::Create);
    mdiFrm::RegisterChildWindow(MenuCommand::Verify, [] { return new frmVerify; });
    mdiFrm::RegisterChildWindow(MenuCommand::ScoreHistory, [] { return new frmHistory; });
    mdiFrm::RegisterChildWindow(MenuCommand::TermArchive, [] { return new TermArchiveWindow; });
    frmStudent::OpenClassWindow = [] { RunMenuCommand(MenuCommand::ClassList); };
    // The command may be refused for the user's level or its factory may give no window, so the
    // result is looked up afterwards and can be nullptr.
    frmFind::OpenStudentWindow = []() -> QWidget* {
        RunMenuCommand(MenuCommand::StudentRecords);
        mdiFrm* main = MainWindow();
        return main ? main->child(MenuCommand::StudentRecords) : nullptr;
    };
    frmViewExam::onOpenStudent = [](frmViewExam&) { RunMenuCommand(MenuCommand::StudentRecords); };
    AnalysisWindow::OpenStudentFinder = [] { RunMenuCommand(MenuCommand::StudentFinder); };
    InstallScoreChartHooks();
}

} // namespace

int main(int argc, char* argv[]) {
    PrepareProgramFonts();
    QApplication application(argc, argv);
    ApplyProgramLook(application);
    QApplication::setApplicationName(AppTitle());
    QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    LoadChineseTranslations(application);
    WidgetPrompt prompt;
    // The installed pointer refers to a local object of main, which is why it is withdrawn again
    // before main returns normally.
    InstallPrompt(&prompt);
    RegisterTaskWindows();
    InstallHistoryUpgradeSteps();

    int result = 0;
    {
        // The login window owns the main window, so the end of this block destroys both while the
        // application and the prompt still exist.
        frmLogin login;
        if (login.isEnding())
            return 0;
        login.show();
        result = QApplication::exec();
    }
    ReleaseDatabase();
    InstallPrompt(nullptr);
    return result;
}
