/*
 * Shows the archived terms in a grid and archives, renames or deletes them. These actions, and the
 * first listing too, go through runInBackground(), which opens a second connection on a worker
 * thread, runs the action there, rereads the list and hands the results back to the window's
 * thread. One worker runs at a time: m_worker marks the window as busy, and setBusy() disables the
 * buttons that could start another. The threads share a progress counter and a few result holders;
 * the worker itself doesn't touch widgets.
 */
#include "TermArchiveWindow.h"

#include "FormHelpers.h"
#include "Session.h"
#include "TermArchive.h"
#include "clsCurrentDb.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

TermArchiveWindow::TermArchiveWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TermArchiveWindow"));
    setWindowTitle(tr("学期归档"));

    m_terms = new QStandardItemModel(0, 4, this);
    m_terms->setHorizontalHeaderLabels({tr("学期名称"), tr("归档时间"), tr("归档人"), tr("成绩条数")});
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdTerms"));
    m_grid->setModel(m_terms);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->setWordWrap(false);
    m_grid->horizontalHeader()->setStretchLastSection(true);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtTermName"));
    m_name->setPlaceholderText(tr("例如 2026-2027学年第一学期"));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    m_summary->setWordWrap(true);
    m_clear = new QCheckBox(tr("清空本学期成绩"), this);
    m_clear->setObjectName(QStringLiteral("chkClear"));
    m_clear->setToolTip(tr("归档后删除当前成绩(先备份数据库,每条删除记入成绩修改记录);学生、班级和科目保留"));
    m_archive = new QPushButton(tr("归档"), this);
    m_archive->setObjectName(QStringLiteral("cmdArchive"));
    m_rename = new QPushButton(tr("重命名"), this);
    m_rename->setObjectName(QStringLiteral("cmdRename"));
    m_rename->setToolTip(tr("把选中的学期改为上面输入的名称"));
    m_delete = new QPushButton(tr("删除"), this);
    m_delete->setObjectName(QStringLiteral("cmdDelete"));
    m_close = new QPushButton(tr("关闭"), this);
    m_close->setObjectName(QStringLiteral("cmdClose"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgProgress"));
    // The scale is thousandths, matching what the worker stores in m_permille.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_poll = new QTimer(this);
    m_poll->setInterval(100);

    auto* closing = new QGroupBox(tr("归档当前成绩"), this);
    auto* closingLayout = new QVBoxLayout(closing);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("学期名称"), closing));
    nameRow->addWidget(m_name, 1);
    closingLayout->addLayout(nameRow);
    closingLayout->addWidget(m_summary);
    closingLayout->addWidget(m_clear);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status);
    buttons->addWidget(m_progress, 1);
    buttons->addStretch();
    buttons->addWidget(m_archive);
    buttons->addWidget(m_rename);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("已归档的学期"), this));
    layout->addWidget(m_grid, 1);
    layout->addWidget(closing);
    layout->addLayout(buttons);

    connect(m_archive, &QPushButton::clicked, this, &TermArchiveWindow::archive);
    connect(m_rename, &QPushButton::clicked, this, &TermArchiveWindow::rename);
    connect(m_delete, &QPushButton::clicked, this, &TermArchiveWindow::remove);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // The worker can't update the bar itself, because widgets belong to the window's thread. It
    // stores into the atomic counter, and this timer copies the value over every 100 ms.
    connect(m_poll, &QTimer::timeout, this, [this] { m_progress->setValue(m_permille->load()); });
    // Comes after the widgets and connections, because it calls setBusy() and starts the timer,
    // which use them.
    refresh();
    resize(720, 520);
}

TermArchiveWindow::~TermArchiveWindow() {
    // Blocks until the worker has ended, so that its work on the database isn't cut off when the
    // window is destroyed.
    if (m_worker)
        m_worker->wait();
}

// A term half closed is never left behind: the window stays until the work is done.
void TermArchiveWindow::closeEvent(QCloseEvent* event) {
    // The disabled 关闭 button doesn't cover the title bar or a close from the program, which arrive
    // here. Reading the list counts as busy as well.
    if (isBusy()) {
        ShowMessage(tr("正在处理,请等它完成后再关闭"), MsgInformation);
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TermArchiveWindow::refresh() {
    // Work that does nothing and gives an empty message: runInBackground() still rereads the list,
    // but shows no message and leaves the typed name alone.
    runInBackground([](clsCurrentDb&) { return QString(); });
}

// The term selected stays selected while it is there.
void TermArchiveWindow::showTerms(const QList<TermInfo>& terms, const TermSummary& summary) {
    // Must be read before the rows are removed, since removing them clears the selection.
    const QModelIndexList selected = m_grid->selectionModel()->selectedRows();
    // 0 stands for no selection, which is why it is excluded again when a row to select is looked
    // for.
    const int selectedId = selected.isEmpty() ? 0 : m_terms->item(selected.first().row(), 0)->data().toInt();
    m_terms->removeRows(0, m_terms->rowCount());
    for (const TermInfo& term : terms) {
        auto* name = new QStandardItem(term.name);
        // Stored under the item's default data role, apart from the displayed text, so the ID
        // travels with the row without a column of its own.
        name->setData(term.id);
        auto* rows = new QStandardItem(QString::number(term.scoreRows));
        // The count is kept as a number too, so that selectedTerm() needn't parse the cell's text.
        rows->setData(term.scoreRows);
        rows->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_terms->appendRow(
            {name, new QStandardItem(TermTimeText(term.archivedAt)), new QStandardItem(term.archivedBy), rows});
    }
    for (int row = 0; row < m_terms->rowCount(); ++row)
        if (selectedId != 0 && m_terms->item(row, 0)->data().toInt() == selectedId)
            m_grid->selectRow(row);
    m_grid->resizeColumnsToContents();
    m_summary->setText(tr("本学期:") + TermSummaryText(summary));
}

// The three outputs are written only when the result is true; otherwise they keep the values the
// caller gave them.
bool TermArchiveWindow::selectedTerm(int& id, QString& name, int& rows) const {
    const QModelIndexList selected = m_grid->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        ShowMessage(tr("请先在列表中选择一个学期"), MsgInformation);
        return false;
    }
    const int row = selected.first().row();
    id = m_terms->item(row, 0)->data().toInt();
    name = m_terms->item(row, 0)->text();
    rows = m_terms->item(row, 3)->data().toInt();
    return true;
}

void TermArchiveWindow::archive() {
    const QString name = m_name->text().trimmed();
    QString problem;
    // A quick check on the window's own connection, so that an unusable name is reported before
    // the user is asked to confirm. A failed query ends the action here.
    if (!RunGuarded([&] { problem = CheckTermName(CurrentDb(), name); }))
        return;
    if (!problem.isEmpty()) {
        ShowMessage(problem, MsgInformation);
        m_name->setFocus();
        return;
    }
    // Read once, before the question, so that the text the user confirms and the request sent to
    // the worker agree.
    const bool clear = m_clear->isChecked();
    QString question = tr("把当前成绩归档为学期“%1”?\n%2").arg(name, m_summary->text());
    if (clear)
        question += tr("\n归档后将先备份数据库,再清空本学期成绩(学生、班级和科目保留)。");
    if (ShowMessage(question, MsgQuestionYesNo) != AnswerYes)
        return;
    const ArchiveRequest request{name, CurrentUserName, clear};
    // The worker gets its own share of the counter, so the progress callback doesn't need the
    // window.
    const auto permille = m_permille;
    runInBackground([=](clsCurrentDb& db) {
        const ArchiveResult result = ArchiveTerm(db, request, [=](const QString&, int done, int total) {
            // A total of 0 would divide by zero, so it is skipped. 250 of 2000 rows give 1000 *
            // 250 / 2000 = 125, an eighth of the bar.
            if (total > 0)
                permille->store(1000 * done / total);
        });
        QString message = tr("已归档学期“%1”:成绩 %2 条,评议 %3 条,科目设置 %4 条。")
                              .arg(request.termName)
                              .arg(result.scoreRows)
                              .arg(result.comments)
                              .arg(result.subjectRules);
        if (request.clear)
            message += tr("\n已清空本学期成绩 %1 条;备份:%2").arg(result.cleared).arg(result.backupPath);
        return message;
    });
}

void TermArchiveWindow::rename() {
    int id = 0;
    int rows = 0;
    QString oldName;
    if (!selectedTerm(id, oldName, rows))
        return;
    const QString name = m_name->text().trimmed();
    // Captures copies of the ID and both names, since the worker must not read the grid or the
    // name field.
    runInBackground([=](clsCurrentDb& db) {
        RenameTerm(db, id, name);
        return tr("学期“%1”已改名为“%2”").arg(oldName, name);
    });
}

void TermArchiveWindow::remove() {
    int id = 0;
    int rows = 0;
    QString name;
    if (!selectedTerm(id, name, rows))
        return;
    if (ShowMessage(tr("学期“%1”共有 %2 条成绩。删除前将先备份数据库。\n确定删除这个学期吗?").arg(name).arg(rows),
                    MsgQuestionYesNo) != AnswerYes)
        return;
    runInBackground([=](clsCurrentDb& db) {
        // Gives back the path of the backup, which the message passes on to the user.
        const QString backup = DeleteTerm(db, id);
        return tr("已删除学期“%1”;备份:%2").arg(name, backup);
    });
}

// The grid stays enabled, so the user can still scroll and select while the worker runs; the
// selection at the end is the one showTerms() restores.
void TermArchiveWindow::setBusy(bool busy) {
    for (QWidget* control : std::initializer_list<QWidget*>{m_archive, m_rename, m_delete, m_close, m_name, m_clear})
        control->setEnabled(!busy);
    m_status->setText(busy ? tr("正在处理……") : QString());
    m_progress->setValue(0);
    m_progress->setVisible(busy);
}

// Control returns at once; the outcome arrives later in the finished handler. The caller must make
// sure that no worker is running, because m_worker is overwritten here.
void TermArchiveWindow::runInBackground(std::function<QString(clsCurrentDb&)> work) {
    // Only the path crosses to the worker. A Qt database connection may be used only on the thread
    // that created it, so the worker opens its own.
    const QString database = CurrentDb().DatabasePath();
    // These holders are written by the worker and read after it has finished, so they need no
    // lock. Shared ownership keeps them alive for both lambdas.
    auto message = std::make_shared<QString>();
    auto failure = std::make_shared<QString>();
    auto terms = std::make_shared<std::optional<std::pair<QList<TermInfo>, TermSummary>>>();
    m_permille->store(0);
    m_worker = QThread::create([=] {
        clsCurrentDb db(database);
        if (!db.IsOpen()) {
            *failure = db.OpenError();
            return;
        }
        try {
            *message = work(db);
        } catch (const DbError& error) {
            *failure = error.userText();
        }
        // A separate try, so that the list is brought up to date even when the work failed.
        try {
            *terms = std::pair{ListTerms(db), SummarizeCurrentScores(db)};
        } catch (const DbError& error) {
            // The error of the work itself comes first; a later one from rereading the list
            // doesn't replace it.
            if (failure->isEmpty())
                *failure = error.userText();
        }
    });
    // With `this` as the context, the handler runs on the window's thread and may touch widgets.
    // It is connected before start(), so even a very short run can't finish unnoticed.
    connect(m_worker, &QThread::finished, this, [=, this] {
        m_worker->deleteLater();
        // Ends the busy state before any message box opens, so the window can be used or closed
        // from then on.
        m_worker = nullptr;
        m_poll->stop();
        setBusy(false);
        // Empty when the database didn't open or the list couldn't be read; the grid then keeps
        // its old rows.
        if (*terms)
            showTerms((*terms)->first, (*terms)->second);
        if (!failure->isEmpty())
            ShowMessage(*failure, MsgInformation);
        else if (!message->isEmpty()) {
            // The typed name is cleared only after success, so after a failure it can be corrected
            // and sent again.
            m_name->clear();
            ShowMessage(*message, MsgInformation);
        }
    });
    setBusy(true);
    m_poll->start();
    m_worker->start();
}
