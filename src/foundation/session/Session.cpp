/*
 * Holds the program-wide login state and selected student, and parses the level.
 */
#include "Session.h"

bool LoginOk = false;
QString CurrentUserLevel;
QString CurrentUserName;
QString SelectedStudentNo;

int CurrentLevelNumber() {
    bool ok = false;
    const int level = CurrentUserLevel.trimmed().toInt(&ok);
    return ok ? level : 0;
}
