/*
 * Shows records of score changes in a grid, narrowed by filter widgets, and exports the listed
 * rows to a workbook. The constructor builds the widgets, fills the combo boxes and runs query()
 * once; later runs come from the query button. query() turns the widgets' state into a statement
 * with parameters and keeps the opened recordset in m_records, which feeds both grid and export.
 * An export therefore follows the last query, not filter edits made since.
 */
#include "frmHistory.h"

#include "ExportToExcel.h"
#include "FormHelpers.h"
#include "Prompt.h"
#include "ScoreWrite.h"
#include "clsCurrentDb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

// A static std::function, so another opener can be put in its place for all instances;
// exportLines() copes with an empty one and with a false result.
std::function<bool(const QString& path)> frmHistory::openWorkbook = [](const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

namespace {

// Row 0 must be the "all" entry: it gives a null string instead of its caption, whatever the
// translation. A combo box without rows has index -1 and an empty current text, so it yields an
// empty string too.
QString allOrText(const QComboBox* combo) {
    return combo->currentIndex() == 0 ? QString() : combo->currentText();
}

} // namespace

frmHistory::frmHistory(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(tr("成绩修改记录"));
    // Returns the plain QWidget pointer, so each caller casts back to the type it has just
    // created.
    const auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    m_comClass = static_cast<QComboBox*>(named(new QComboBox(this), "comClass"));
    m_comSubject = static_cast<QComboBox*>(named(new QComboBox(this), "comSubject"));
    m_txtStudentNo = static_cast<QLineEdit*>(named(new QLineEdit(this), "txtStudentNo"));
    m_txtUser = static_cast<QLineEdit*>(named(new QLineEdit(this), "txtUser"));
    m_comSource = static_cast<QComboBox*>(named(new QComboBox(this), "comSource"));
    m_chkFrom = static_cast<QCheckBox*>(named(new QCheckBox(tr("从"), this), "chkFrom"));
    // The range starts out as the last 30 days, but a date counts only while its check box is
    // ticked.
    m_dateFrom = static_cast<QDateEdit*>(named(new QDateEdit(QDate::currentDate().addDays(-30), this), "dateFrom"));
    m_chkTo = static_cast<QCheckBox*>(named(new QCheckBox(tr("到"), this), "chkTo"));
    m_dateTo = static_cast<QDateEdit*>(named(new QDateEdit(QDate::currentDate(), this), "dateTo"));
    for (QDateEdit* date : {m_dateFrom, m_dateTo}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto* cmdQuery = static_cast<QPushButton*>(named(new QPushButton(tr("查询"), this), "cmdQuery"));
    m_cmdExport = static_cast<QPushButton*>(named(new QPushButton(tr("导出"), this), "cmdExport"));
    m_dgHistory = static_cast<QTableView*>(named(new QTableView(this), "dgHistory"));
    m_dgHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dgHistory->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(tr("班级"), this), 0, 0);
    filters->addWidget(m_comClass, 0, 1);
    filters->addWidget(new QLabel(tr("科目"), this), 0, 2);
    filters->addWidget(m_comSubject, 0, 3);
    filters->addWidget(new QLabel(tr("学号"), this), 0, 4);
    filters->addWidget(m_txtStudentNo, 0, 5);
    filters->addWidget(new QLabel(tr("用户"), this), 1, 0);
    filters->addWidget(m_txtUser, 1, 1);
    filters->addWidget(new QLabel(tr("来源"), this), 1, 2);
    filters->addWidget(m_comSource, 1, 3);
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_chkFrom);
    dates->addWidget(m_dateFrom);
    dates->addWidget(m_chkTo);
    dates->addWidget(m_dateTo);
    filters->addLayout(dates, 1, 4, 1, 2);
    filters->addWidget(cmdQuery, 0, 6);
    filters->addWidget(m_cmdExport, 1, 6);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_dgHistory, 1);

    connect(cmdQuery, &QPushButton::clicked, this, &frmHistory::query);
    connect(m_cmdExport, &QPushButton::clicked, this, [this] { RunGuarded([this] { exportLines(); }); });

    RunGuarded([this] {
        FillClassComboWithAll(m_comClass);
        FillSubjectCombo(m_comSubject);
    });
    // Inserted after the filling so that it lands in row 0, where allOrText() expects it. Qt keeps
    // the former current item selected on an insert, hence the explicit index.
    m_comSubject->insertItem(0, tr("全部科目"));
    m_comSubject->setCurrentIndex(0);
    m_comSource->addItem(tr("全部来源"));
    m_comSource->addItems(ScoreSourceTexts());
    // Comes last because it reads every filter widget and sets the state of the export button.
    query();
}

frmHistory::~frmHistory() = default;

HistoryFilter frmHistory::filter() const {
    HistoryFilter filter;
    filter.className = allOrText(m_comClass);
    filter.subjectName = allOrText(m_comSubject);
    filter.studentNo = m_txtStudentNo->text();
    filter.userName = m_txtUser->text();
    filter.source = allOrText(m_comSource);
    if (m_chkFrom->isChecked())
        filter.from = m_dateFrom->date();
    if (m_chkTo->isChecked())
        filter.to = m_dateTo->date();
    return filter;
}

void frmHistory::query() {
    RunGuarded([this] {
        const HistoryStatement statement = HistoryQuery(filter());
        m_records = CurrentDb().OpenRecordset(statement.statement, statement.parameters);
        BindGrid(m_dgHistory, m_records);
        m_dgHistory->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    });
    // Null and empty recordsets both disable the export, the same test exportLines() makes.
    m_cmdExport->setEnabled(m_records && m_records->RecordCount() > 0);
}

// Returns the path written, even when opening it failed, or a null string when there are no rows.
QString frmHistory::exportLines() {
    if (!m_records || m_records->RecordCount() == 0)
        return {};
    // A clock at 14:07:09 on 5 March 2024 gives a name ending in "-20240305-140709.xlsx".
    const QString path = QDir::temp().filePath(
        tr("成绩修改记录-%1.xlsx").arg(CurrentPrompt().now().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    WriteWorkbook(*m_records, QString(), path);
    // The emptiness test goes first, since calling an empty std::function throws. If nothing
    // opened the workbook, the message tells the user where it lies.
    if (!openWorkbook || !openWorkbook(path))
        ShowMessage(tr("已导出到“%1”").arg(path), MsgInformation);
    return path;
}
