#pragma once
// Driving the master-data windows in tests: the shared widget driving and the record toolbar's state.

#include "WidgetDriver.h"

// The enabled state of the toolbar's six buttons: add, edit, delete, save, cancel, close.
inline QString BarLayout(const QWidget* window) {
    QString layout;
    for (const char* name : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"})
        layout += Child<QPushButton>(window, QLatin1String(name))->isEnabled() ? '1' : '0';
    return layout;
}

inline const QString BrowseLayout = QStringLiteral("111011");
inline const QString EditLayout = QStringLiteral("000111");
