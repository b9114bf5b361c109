#pragma once
// The table of users, kept by a super administrator: adds a user with a name, a password typed
// twice and a level, deletes the grid's current user, and changes a password typed into the grid.

#include "Recordset.h"

#include <QWidget>
#include <memory>

class PasswordDelegate;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class UsrText;

class frmUser : public QWidget {
    Q_OBJECT
public:
    explicit frmUser(QWidget* parent = nullptr);
    ~frmUser() override;
    // The window as the main window opens it; nullptr for anyone but a super administrator, who
    // has been told why.
    static QWidget* Create();

    // The window's user list; nullptr when its query failed.
    const std::shared_ptr<Recordset>& records() const { return m_records; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openRecords();
    // The level check; the chosen level, 0 when the box holds no level's name.
    int checkLevel();
    // The name check; true when no stored user has the typed name.
    bool checkName();
    // True when the focus left a field for somewhere its check should not follow: the cancel
    // button, a click on the add button, or outside this window.
    bool leftForElsewhere(Qt::FocusReason reason) const;
    void addUser();
    void deleteUser();
    void deleteRow(int row, const QString& name);
    bool beforeChange(int column, QVariant& value);
    void commitOpenEdit();

    QGroupBox* m_frame;
    UsrText* m_userName;
    QLineEdit* m_password[2];
    QComboBox* m_level;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_cancel;
    QLabel* m_explanation;
    QTableView* m_grid;
    PasswordDelegate* m_passwordDelegate;
    std::shared_ptr<Recordset> m_records;
    int m_chosenLevel = 0;
    bool m_nameAccepted = false;
    bool m_closing = false;
    Qt::FocusReason m_nameFocusOutReason = Qt::OtherFocusReason;
};
