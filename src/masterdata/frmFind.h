#pragma once
// The student finder: lists students, narrowed by class, by number or by name, and hands the
// chosen student's number to the student window. It never writes to the database.

#include "Recordset.h"
#include "StudentQueries.h"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;
class UsrText;

class frmFind : public QWidget {
    Q_OBJECT
public:
    // Opens the student window, or brings it to the front when it is open, and returns it; nullptr
    // when it refuses to open. The main window sets it so that the student window lives there
    // once; by default it is a window of its own.
    static std::function<QWidget*()> OpenStudentWindow;

    explicit frmFind(QWidget* parent = nullptr);

    // Runs the current query and shows its rows; on a failure the previous rows stay.
    void ListViewLoadData();
    const std::shared_ptr<Recordset>& records() const { return m_records; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startAgain();
    void filter();
    void find();
    void doubleClicked();
    // The student number of the grid's current row; null when there is none.
    QVariant currentNumber() const;

    QPushButton* m_isButton1;
    QComboBox* m_comClass;
    QTableView* m_dg;
    QRadioButton* m_byName;
    QRadioButton* m_byNumber;
    QPushButton* m_cmdFind;
    UsrText* m_usrText1;
    QPushButton* m_cmdAll;
    std::shared_ptr<Recordset> m_records;
    StudentQuery m_query;
};
