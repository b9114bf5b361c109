#pragma once
// The school's list of subjects, the twin of the class list.

#include "NameListWindow.h"

class frmSubject : public NameListWindow {
    Q_OBJECT
public:
    explicit frmSubject(QWidget* parent = nullptr);
    // The window as the main window opens it; nullptr for a user of level 3, who has been told why.
    static QWidget* Create();
};
