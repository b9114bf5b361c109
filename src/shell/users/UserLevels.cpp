#include "UserLevels.h"

#include <QObject>

int UserLevelFromText(const QString& text) {
    if (text == QObject::tr("超级管理员"))
        return 1;
    if (text == QObject::tr("管理员"))
        return 2;
    if (text == QObject::tr("普通用户"))
        return 3;
    return 0;
}

QString MaskedPasswordText() {
    // A fixed width: the stored hash's length says nothing about the password's.
    return QStringLiteral("******");
}

bool MayDeleteUser(int level, int superAdministrators) {
    return level != 1 || superAdministrators > 1;
}
