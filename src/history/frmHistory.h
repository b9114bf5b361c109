#pragma once
// "成绩修改记录": the score history filtered by class, subject, student number, user, source and
// dates, newest first, in a read-only grid, and exported to a workbook.

#include "HistoryQuery.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class Recordset;

class frmHistory : public QWidget {
    Q_OBJECT
public:
    // Opens a finished workbook; tests replace it.
    static std::function<bool(const QString& path)> openWorkbook;

    explicit frmHistory(QWidget* parent = nullptr);
    ~frmHistory() override;

    HistoryFilter filter() const;
    void query();
    // Writes the lines shown to a workbook in the temporary folder and opens it; returns its path.
    QString exportLines();

private:
    QComboBox* m_comClass;
    QComboBox* m_comSubject;
    QLineEdit* m_txtStudentNo;
    QLineEdit* m_txtUser;
    QComboBox* m_comSource;
    QCheckBox* m_chkFrom;
    QDateEdit* m_dateFrom;
    QCheckBox* m_chkTo;
    QDateEdit* m_dateTo;
    QTableView* m_dgHistory;
    QPushButton* m_cmdExport;
    std::shared_ptr<Recordset> m_records;
};
