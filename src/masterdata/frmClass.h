#pragma once
// The school's list of classes.

#include "NameListWindow.h"

class frmClass : public NameListWindow {
    Q_OBJECT
public:
    explicit frmClass(QWidget* parent = nullptr);
    // The window as the main window opens it; nullptr for a user of level 3, who has been told why.
    static QWidget* Create();
};
