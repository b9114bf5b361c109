#pragma once
// The student records: a grid over the window's result set of tblStudent, the number, name and
// class of its current row above it, and the record toolbar to add, edit and delete students.

#include "Recordset.h"
#include "StudentQueries.h"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;
class UsrText;
class usrBar;

class frmStudent : public QWidget {
    Q_OBJECT
public:
    // Opens the class list, or brings it to the front when it is open. The main window sets it so
    // that the class list lives there once; by default the class list is a window of its own.
    static std::function<void()> OpenClassWindow;

    // Shows the students numbered SelectedStudentNo when that is set, else all, and clears it.
    explicit frmStudent(QWidget* parent = nullptr);
    // The window as the main window opens it; nullptr for a user of level 3, who has been told why.
    static QWidget* Create();

    // Makes the student numbered `number` the current row; a student the window's rows do not hold
    // is shown alone, as the window shows it when opened for that student. Refused with a message
    // while an addition or an edit is open, which a move would write over another student.
    void ShowStudent(const QString& number);
    // Copies the grid's current row into the three fields (not while adding or editing).
    void LoadData();
    // Empties the number field, the name field and the class box's text.
    void ClearFields();
    bool IsAddNew() const { return m_isAddNew; }
    // The window's result set; nullptr when its query failed.
    const std::shared_ptr<Recordset>& records() const { return m_records; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openRecords(const StudentQuery& query);
    // The row whose number is exactly `number`, or -1.
    int rowNumbered(const QString& number) const;
    // Copies the current row into the fields, whatever the toolbar's state.
    void showCurrentRow();
    void becameActive();
    void followMdiActivation();
    void addNew();
    void edit();
    void cancel();
    void delData();
    void save();
    // Writes the fields into a new row (`addNew`) or the current row and stores it.
    void WriteStudent(bool addNew, const QVariant& classId);

    usrBar* m_bar;
    QTableView* m_dg;
    QGroupBox* m_frame;
    QPushButton* m_isButton3;
    QComboBox* m_comClass;
    UsrText* m_name;
    UsrText* m_number;
    std::shared_ptr<Recordset> m_records;
    bool m_isAddNew = false;
    QString m_numberBeforeEdit;
    bool m_followsMdi = false;
    bool m_isActiveChild = true;
};
