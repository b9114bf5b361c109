#pragma once
// The record toolbar above the editing lists: add, edit, delete, save, cancel and close. It owns the
// enabling of its buttons and the browse/add/edit state; the hosting window owns the data.

#include <QWidget>

class QPushButton;

class usrBar : public QWidget {
    Q_OBJECT

public:
    enum State : int { Browsing = 0, Adding = 1, Editing = 2 };

    explicit usrBar(QWidget* parent = nullptr);

    // 0 browsing, 1 adding, 2 editing. Each event below is raised before the state changes.
    int CurrentSate() const { return m_state; }
    // Called from the Save handler on every path: true when the record was stored.
    void SaveStatic(bool accepted) { m_saveAccepted = accepted; }
    // Asks "您确定要删除 <text> 的信息?"; false only when the user answers No. An empty text asks nothing.
    bool DelInfo(const QString& text);
    // From now on the add button only raises AddNew and disables itself.
    void AddNewEnable() { m_addLocked = true; }

signals:
    // In the order containers number them.
    void AddNew();
    void Cancel();
    // Raised only for a level-1 user; others are refused by the bar itself.
    void DelData();
    void Edit();
    void Save();
    // Raised before the bar closes the window that holds it.
    void CloseForm();

private:
    void addNewClicked();
    void editClicked();
    void delDataClicked();
    void saveClicked();
    void cancelClicked();
    void closeClicked();
    void browseLayout();
    void editLayout();
    void closeHost();

    QPushButton* m_addNew;
    QPushButton* m_edit;
    QPushButton* m_delData;
    QPushButton* m_save;
    QPushButton* m_cancel;
    QPushButton* m_close;
    int m_state = Browsing;
    bool m_saveAccepted = false;
    bool m_addLocked = false;
};
