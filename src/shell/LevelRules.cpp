#include "LevelRules.h"

#include <QObject>

bool LevelMayUse(const QString& command, int level) {
    if (command == MenuCommand::UserManagement || command == MenuCommand::Verify || command == MenuCommand::Restore ||
        command == MenuCommand::TermArchive)
        return level == 1;
    if (command == MenuCommand::StudentRecords || command == MenuCommand::ClassList ||
        command == MenuCommand::SubjectList || command == MenuCommand::ScoreEntry ||
        command == MenuCommand::QuickScoreEntry || command == MenuCommand::SubjectRules ||
        command == MenuCommand::DataImport || command == MenuCommand::ScoreHistory)
        return level == 1 || level == 2;
    return true;
}

QString LevelRefusalText() {
    return QObject::tr("权限不足,无法完成此动作!");
}
