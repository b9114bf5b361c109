#pragma once
// The program-wide values of one run. Nothing else in the program is global.

#include <QString>

// Set by the login window when a login succeeds.
extern bool LoginOk;
// The logged-in user's level as text: "1" super administrator, "2" administrator, "3" ordinary user.
extern QString CurrentUserLevel;
// The logged-in user's name as stored in tblUser, for the score history.
extern QString CurrentUserName;
// The student number handed from the finder or the score query to the student window.
extern QString SelectedStudentNo;

// CurrentUserLevel as a number, as every check reads it; 0 when it is no number.
int CurrentLevelNumber();
