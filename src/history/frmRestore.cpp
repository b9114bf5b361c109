/*
 * Lets the user pick a backup and swaps it in for the shared database. The constructor builds the
 * list and calls refresh(), which keeps m_backups and the table in step, one entry to a row. The
 * list button and the file dialog both lead to restoreFrom(), which inspects the file, asks,
 * closes the shared session, restores and opens the session again. Whether the restore worked or
 * threw a DbError, the session is reopened and the list reread before the user is told the
 * outcome.
 */
#include "frmRestore.h"

#include "FormHelpers.h"
#include "Session.h"
#include "clsCurrentDb.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

frmRestore::frmRestore(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(tr("数据恢复"));
    auto* label = new QLabel(tr("选择一个备份来替换当前的数据库。恢复之前,当前的数据库会先另存为一个安全备份。"), this);
    label->setWordWrap(true);
    m_lstBackups = new QTableWidget(0, 5, this);
    m_lstBackups->setObjectName(QStringLiteral("lstBackups"));
    m_lstBackups->setHorizontalHeaderLabels({tr("时间"), tr("大小"), tr("学生"), tr("成绩"), tr("文件")});
    m_lstBackups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstBackups->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstBackups->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstBackups->horizontalHeader()->setStretchLastSection(true);
    auto* cmdRestore = new QPushButton(tr("恢复所选备份"), this);
    cmdRestore->setObjectName(QStringLiteral("cmdRestore"));
    auto* cmdChoose = new QPushButton(tr("选择其他文件…"), this);
    cmdChoose->setObjectName(QStringLiteral("cmdChoose"));
    auto* cmdClose = new QPushButton(tr("关闭"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdChoose);
    buttons->addStretch();
    buttons->addWidget(cmdRestore);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_lstBackups, 1);
    layout->addLayout(buttons);
    resize(760, 360);

    connect(cmdRestore, &QPushButton::clicked, this, &frmRestore::restoreSelected);
    connect(cmdChoose, &QPushButton::clicked, this, &frmRestore::chooseFile);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it fills m_lstBackups, which must exist by then. The list is therefore
    // complete before the dialog is first shown, at the cost of inspecting the listed backups
    // here.
    refresh();
}

// Rebuilds the list from the backups found for the current database path. Row n of the table
// stands for m_backups[n], and restoreSelected() relies on that, so sorting the table by itself
// would make it restore the wrong file.
void frmRestore::refresh() {
    m_backups.clear();
    m_backups = ListBackups(CurrentDb().DatabasePath());
    m_lstBackups->setRowCount(static_cast<int>(m_backups.size()));
    const QLocale locale;
    for (int row = 0; row < m_backups.size(); ++row) {
        const BackupInfo& backup = m_backups[row];
        // A backup that failed inspection stays in the list: its student cell reads 无法恢复, its
        // score cell is empty and its tooltip gives the reason instead of the path. That keeps the
        // -1 counts of such a backup off the screen.
        const bool usable = backup.problem.isEmpty();
        const QStringList cells = {
            backup.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), locale.formattedDataSize(backup.size),
            usable ? QString::number(backup.students) : tr("无法恢复"),
            usable ? QString::number(backup.scores) : QString(), QFileInfo(backup.path).fileName()};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(usable ? backup.path : backup.problem);
            m_lstBackups->setItem(row, column, item);
        }
    }
    m_lstBackups->resizeColumnsToContents();
    // ListBackups() puts the newest first, so row 0 preselects the latest backup, even one marked
    // as unusable; restoreFrom() turns that one down.
    if (!m_backups.isEmpty())
        m_lstBackups->selectRow(0);
}

void frmRestore::restoreSelected() {
    const int row = m_lstBackups->currentRow();
    // currentRow() is -1 when nothing is current, as with an empty list.
    if (row < 0 || row >= m_backups.size()) {
        ShowMessage(tr("请先在列表中选择一个备份!"), MsgInformation);
        return;
    }
    restoreFrom(m_backups[row].path);
}

void frmRestore::chooseFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("选择备份文件"), QFileInfo(CurrentDb().DatabasePath()).absolutePath());
    // The path is empty when the dialog was cancelled; that ends here without a message.
    if (!path.isEmpty())
        restoreFrom(path);
}

// Takes a path from either source and trusts neither: the file is inspected now, since it may have
// changed after the list was filled. False covers a refused backup, a "no" from the user and a
// failed restore alike.
bool frmRestore::restoreFrom(const QString& backupPath) {
    clsCurrentDb& db = CurrentDb();
    const QString databasePath = db.DatabasePath();
    const BackupInfo backup = InspectBackup(backupPath);
    if (!backup.problem.isEmpty()) {
        ShowMessage(tr("恢复失败!") + QStringLiteral("\n") + backup.problem + QStringLiteral("\n") +
                        tr("数据库没有任何改动。"),
                    MsgInformation);
        return false;
    }
    if (ShowMessage(tr("确定用备份“%1”(%2 名学生,%3 条成绩)替换当前的数据库吗?")
                        .arg(QFileInfo(backupPath).fileName())
                        .arg(backup.students)
                        .arg(backup.scores),
                    MsgQuestionYesNo) != AnswerYes)
        return false;
    QString failure;
    QString safety;
    // RestoreDatabase() needs the caller's own connection closed, as it replaces the file or loads
    // the dump through connections of its own. Everything that can still stop the restore without
    // touching the session, the inspection and the question, comes before this.
    db.Class_Terminate();
    try {
        safety = RestoreDatabase(databasePath, backupPath, CurrentUserName, CurrentPrompt().now());
    } catch (const DbError& error) {
        // The text is kept and shown later, so that the session is open again before any message
        // box appears.
        failure = error.userText();
    }
    // Runs after success and after a DbError alike, so the rest of the program gets its session
    // back. It must come before refresh(), which asks CurrentDb() for the path.
    db.Class_Initialize();
    // Also brings the new safety backup into the list. backupPath can refer to an entry of
    // m_backups, which this call replaces, so it must not be read from here on.
    refresh();
    if (!failure.isEmpty()) {
        ShowMessage(tr("恢复失败!") + QStringLiteral("\n") + failure + QStringLiteral("\n") +
                        tr("数据库没有任何改动。"),
                    MsgInformation);
        return false;
    }
    ShowMessage(tr("恢复成功!恢复前的数据库已另存为“%1”。").arg(QFileInfo(safety).fileName()), MsgInformation);
    return true;
}
