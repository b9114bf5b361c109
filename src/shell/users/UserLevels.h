#pragma once
// The rules of user management that need no window: level names, the masked password cell and
// which user may be deleted.

#include <QString>

// 1 for "超级管理员", 2 for "管理员", 3 for "普通用户"; 0 for any other text (the names are
// compared exactly, without trimming).
int UserLevelFromText(const QString& text);

// What the password column shows for every user, whatever is stored.
QString MaskedPasswordText();

// A user of `level` may be deleted unless it is a super administrator and `superAdministrators`
// (the level-1 users stored, itself included) leaves no other.
bool MayDeleteUser(int level, int superAdministrators);
