#pragma once
// Which menu command of the main window each user level may use. The commands are named by the
// object names of their menu entries.

#include <QString>

// The menu entries of the main window.
namespace MenuCommand {
inline const QString UserManagement = QStringLiteral("mnu_UserSetting");
inline const QString Backup = QStringLiteral("mnuCopyData");
inline const QString Verify = QStringLiteral("mnuVerifyData");
inline const QString Restore = QStringLiteral("mnuRestoreData");
inline const QString TermArchive = QStringLiteral("mnuTermArchive");
inline const QString LoginAgain = QStringLiteral("mnu_LoginAgain");
inline const QString Exit = QStringLiteral("mnu_Exit");
inline const QString StudentRecords = QStringLiteral("mnu_AddFolder");
inline const QString StudentFinder = QStringLiteral("mnu_AddSound");
inline const QString ClassList = QStringLiteral("mnuClass");
inline const QString SubjectList = QStringLiteral("mnuSubject");
inline const QString DataImport = QStringLiteral("mnuImport");
inline const QString ScoreEntry = QStringLiteral("mnuMark");
inline const QString ScoreQuery = QStringLiteral("mnuFindClass");
inline const QString QuickScoreEntry = QStringLiteral("mnuQuickMark");
inline const QString ScoreAnalysis = QStringLiteral("mnuAnalysis");
inline const QString SubjectRules = QStringLiteral("mnuSubjectRules");
inline const QString ScoreHistory = QStringLiteral("mnuScoreHistory");
inline const QString About = QStringLiteral("mnu_About");
} // namespace MenuCommand

// True when a user of `level` (1 super administrator, 2 administrator, 3 ordinary user) may use
// the command. A level outside 1 to 3 gets no more than an ordinary user.
bool LevelMayUse(const QString& command, int level);

// The message shown when a level is refused a command.
QString LevelRefusalText();
