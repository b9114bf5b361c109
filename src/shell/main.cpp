#include "IniFile.h"
#include "WidgetPrompt.h"
#include "clsCurrentDb.h"
#include "frmLogin.h"
#include "mdiFrm.h"

#include <QApplication>

namespace {

// The task windows of the main window's menus, by the object names of their menu entries.
void RegisterTaskWindows() {}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(AppTitle());
    QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    LoadChineseTranslations(application);
    WidgetPrompt prompt;
    InstallPrompt(&prompt);
    RegisterTaskWindows();

    int result = 0;
    {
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
