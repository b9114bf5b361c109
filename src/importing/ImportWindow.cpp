/*
 * Takes a file through three stages: readPlan finds the header and the column meanings,
 * startDryRun checks the rows with the meanings chosen, and importRows writes what the resulting
 * report holds. Each stage needs the result of the one before it, kept in m_plan and m_report, and
 * a change to the file or a column drops the results that depended on it. Slow work goes through
 * runInBackground, which runs one job at a time and hands its result back to the window's thread.
 * setBusy then works out again from that state which controls may be used.
 */
#include "ImportWindow.h"

#include "DbError.h"
#include "FormHelpers.h"
#include "ImportTemplate.h"
#include "MasterLayout.h"
#include "NumberFormat.h"
#include "Recordset.h"
#include "ScoreImport.h"
#include "Session.h"
#include "StudentImport.h"
#include "clsCurrentDb.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

// The dry run's rows, all or those of one result.
class ImportResultModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The filter is applied inside the reset because m_shown holds positions in the old report; a
    // view that read between the two steps could ask for a row the new report lacks. A null report
    // empties the table.
    void setReport(std::shared_ptr<const ImportReport> report) {
        beginResetModel();
        m_report = std::move(report);
        refilter();
        endResetModel();
    }
    // Nullopt shows every row.
    void setFilter(std::optional<RowOutcome> outcome) {
        beginResetModel();
        m_filter = outcome;
        refilter();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_shown.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // The view's row is a position in m_shown, not in the report. m_report can't be null here,
        // since refilter leaves m_shown empty without a report and the view then has no rows to
        // ask for.
        const RowResult& row = m_report->rows.at(m_shown.at(size_t(index.row())));
        switch (index.column()) {
        case 0:
            return row.row;
        case 1:
            return OutcomeText(row.outcome);
        case 2:
            return row.column;
        case 3:
            return row.value;
        default:
            return RowDetail(row);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const QStringList headers = {tr("行"), tr("结果"), tr("列"), tr("值"), tr("说明")};
        return headers.value(section);
    }

private:
    // Must run between beginResetModel and endResetModel, as it changes the row count without
    // telling the views.
    void refilter() {
        m_shown.clear();
        if (!m_report)
            return;
        for (size_t i = 0; i < m_report->rows.size(); ++i)
            if (!m_filter || m_report->rows.at(i).outcome == *m_filter)
                m_shown.push_back(i);
    }

    std::shared_ptr<const ImportReport> m_report;
    std::optional<RowOutcome> m_filter;
    // Positions in m_report->rows, in the report's order. For the outcomes Added, Error, Added and
    // the filter Added it holds 0 and 2.
    std::vector<size_t> m_shown;
};

namespace {

// A database error is shown to the user and the names read so far are returned, so the window
// still opens, if need be with no subjects.
QStringList subjectNames() {
    QStringList names;
    try {
        const auto subjects = CurrentDb().OpenRecordset(QStringLiteral("Select 科目 From tblSubject Order By ID"));
        for (int i = 0; i < subjects->RecordCount(); ++i)
            names.append(subjects->ValueAt(i, 0).toString());
    } catch (const DbError& error) {
        ShowMessage(error.userText());
    }
    return names;
}

// The counts and the first untouched scores: a message box does not scroll.
QString undoMessage(qint64 batchNo, const ImportUndoResult& result) {
    constexpr int Shown = 20;
    QStringList lines = UndoReportLines(batchNo, result);
    // The first line is the summary and doesn't count against the limit. With 26 lines, 26 - 1 -
    // 20 = 5 are hidden: the summary and 20 scores stay, and a last line tells of the other 5.
    const qsizetype hidden = lines.size() - 1 - Shown;
    if (hidden > 0) {
        lines = lines.mid(0, Shown + 1);
        lines.append(QObject::tr("……另有 %1 个未撤销的成绩").arg(hidden));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QWidget* ImportWindow::Create() {
    if (!EditingWindowAllowed())
        return nullptr;
    return new ImportWindow;
}

ImportWindow::ImportWindow(QWidget* parent)
    : QWidget(parent), m_permille(std::make_shared<std::atomic<int>>(0)),
      m_stop(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(tr("数据导入"));
    m_subjects = subjectNames();

    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("txtFile"));
    m_file->setPlaceholderText(tr(".xlsx、.xls、.ods、.csv 或 .txt 文件"));
    auto* browse = new QPushButton(tr("选择文件..."), this);
    browse->setObjectName(QStringLiteral("cmdBrowse"));
    m_sheet = new QSpinBox(this);
    m_sheet->setObjectName(QStringLiteral("spnSheet"));
    // Counts from 1 for the user; options() takes 1 off, as ImportOptions counts sheets from 0.
    m_sheet->setRange(1, 255);
    m_subject = new QComboBox(this);
    m_subject->setObjectName(QStringLiteral("cboSubject"));
    m_subject->setEditable(true);
    // The blank first entry is the starting choice, so no subject is applied to a file until the
    // user picks or types one.
    m_subject->addItem(QString());
    m_subject->addItems(m_subjects);
    m_ratio = new QLineEdit(this);
    m_ratio->setObjectName(QStringLiteral("txtRatio"));
    m_ratio->setPlaceholderText(tr("例如 0.3"));
    m_layout = new QLabel(this);
    m_layout->setObjectName(QStringLiteral("lblLayout"));
    m_columns = new QTableWidget(0, 2, this);
    m_columns->setObjectName(QStringLiteral("tblColumns"));
    m_columns->setHorizontalHeaderLabels({tr("文件中的列"), tr("导入为")});
    m_columns->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_columns->verticalHeader()->hide();
    m_check = new QPushButton(tr("试导入"), this);
    m_check->setObjectName(QStringLiteral("cmdCheck"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("lblCounts"));
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("cboFilter"));
    // This entry has no item data, and the filter's handler takes the invalid QVariant as "show
    // every row". The entries after it carry their outcome as a number.
    m_filter->addItem(tr("全部"));
    for (const RowOutcome outcome : {RowOutcome::Added, RowOutcome::Changed, RowOutcome::Unchanged, RowOutcome::Error})
        m_filter->addItem(OutcomeText(outcome), int(outcome));
    m_model = new ImportResultModel(this);
    m_results = new QTableView(this);
    m_results->setObjectName(QStringLiteral("grdResults"));
    m_results->setModel(m_model);
    m_results->horizontalHeader()->setStretchLastSection(true);
    m_results->verticalHeader()->hide();
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_skipErrors = new QCheckBox(tr("跳过错误的行"), this);
    m_skipErrors->setObjectName(QStringLiteral("chkSkipErrors"));
    m_import = new QPushButton(tr("导入"), this);
    m_import->setObjectName(QStringLiteral("cmdImport"));
    auto* saveTemplates = new QPushButton(tr("保存模板"), this);
    saveTemplates->setObjectName(QStringLiteral("cmdTemplate"));
    m_cancel = new QPushButton(tr("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_batches = new QComboBox(this);
    m_batches->setObjectName(QStringLiteral("cboBatch"));
    m_undo = new QPushButton(tr("撤销导入"), this);
    m_undo->setObjectName(QStringLiteral("cmdUndo"));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);
    fileRow->addWidget(saveTemplates);
    auto* optionsRow = new QHBoxLayout;
    optionsRow->addWidget(new QLabel(tr("工作表"), this));
    optionsRow->addWidget(m_sheet);
    optionsRow->addWidget(new QLabel(tr("科目(文件中没有科目列时)"), this));
    optionsRow->addWidget(m_subject, 1);
    optionsRow->addWidget(new QLabel(tr("比率(文件中没有比率列时)"), this));
    optionsRow->addWidget(m_ratio);
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(m_counts, 1);
    resultRow->addWidget(new QLabel(tr("显示"), this));
    resultRow->addWidget(m_filter);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_check);
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(m_skipErrors);
    buttons->addWidget(m_import);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(optionsRow);
    layout->addWidget(m_layout);
    layout->addWidget(m_columns, 1);
    layout->addLayout(resultRow);
    layout->addWidget(m_results, 2);
    layout->addLayout(buttons);
    auto* batchRow = new QHBoxLayout;
    batchRow->addWidget(new QLabel(tr("已导入的批次"), this));
    batchRow->addWidget(m_batches, 1);
    batchRow->addWidget(m_undo);
    layout->addLayout(batchRow);
    resize(760, 620);

    // The worker only stores its progress in an atomic; this timer reads it on the window's
    // thread, so no widget is touched from the worker.
    m_poll = new QTimer(this);
    m_poll->setInterval(50);
    connect(m_poll, &QTimer::timeout, this, [this] { m_progress->setValue(m_permille->load()); });
    connect(browse, &QPushButton::clicked, this, &ImportWindow::chooseFile);
    connect(saveTemplates, &QPushButton::clicked, this, &ImportWindow::saveTemplates);
    connect(m_file, &QLineEdit::returnPressed, this, &ImportWindow::readPlan);
    // Another sheet has another header row, so the plan is read again, but not before a file has
    // been named.
    connect(m_sheet, &QSpinBox::valueChanged, this, [this] {
        if (!m_file->text().isEmpty())
            readPlan();
    });
    connect(m_check, &QPushButton::clicked, this, &ImportWindow::startDryRun);
    connect(m_import, &QPushButton::clicked, this, &ImportWindow::importRows);
    connect(m_cancel, &QPushButton::clicked, this, &ImportWindow::cancel);
    connect(m_undo, &QPushButton::clicked, this, &ImportWindow::undoBatch);
    connect(m_filter, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant outcome = m_filter->itemData(index);
        m_model->setFilter(outcome.isValid() ? std::optional(RowOutcome(outcome.toInt())) : std::nullopt);
    });
    // The batches come first because setBusy enables the undo button by their count.
    showBatches();
    setBusy(false);
}

// The worker is disconnected before the wait so that its finished handler can't run on a window
// being destroyed. Waiting is needed because a QThread must not be deleted while it runs. The stop
// flag shortens only a dry run; a read, a score import or an undo is waited for to its end.
ImportWindow::~ImportWindow() {
    m_stop->store(true);
    if (m_worker) {
        m_worker->disconnect(this);
        m_worker->wait();
        delete m_worker;
    }
}

void ImportWindow::openFile(const QString& path) {
    m_file->setText(path);
    // Setting the text doesn't emit returnPressed, so the plan has to be read explicitly.
    readPlan();
}

void ImportWindow::chooseFile() {
    const QString path = QFileDialog::getOpenFileName(this, tr("选择要导入的文件"), QString(),
                                                      tr("工作簿和文本文件 (*.xlsx *.xls *.ods *.csv *.txt)"));
    if (!path.isEmpty())
        openFile(path);
}

void ImportWindow::saveTemplates() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("选择保存模板的文件夹"));
    if (folder.isEmpty())
        return;
    QString error;
    const QStringList written = WriteImportTemplates(folder, m_subjects, &error);
    ShowMessage(error.isEmpty() ? tr("已保存 %1 个模板到“%2”").arg(written.size()).arg(folder) : error);
}

ImportOptions ImportWindow::options() const {
    ImportOptions options;
    options.sheet = m_sheet->value() - 1;
    options.subject = m_subject->currentText().trimmed();
    // Text that is no number leaves the ratio unset, the same as a blank field; startDryRun
    // refuses such text before it uses these options.
    if (const auto ratio = ParseNumberText(m_ratio->text()))
        options.ratio = *ratio;
    return options;
}

void ImportWindow::readPlan() {
    if (isBusy())
        return;
    // The old plan and report go before the work starts. If the read then fails with a database
    // error, the finishing callback doesn't run, and the buttons for the dry run and the import
    // stay disabled.
    m_plan.reset();
    m_report.reset();
    m_model->setReport(nullptr);
    const QString path = m_file->text().trimmed();
    const ImportOptions chosen = options();
    // Shared with both lambdas: the worker fills these, and the window reads them once the thread
    // has finished, so they need no lock.
    auto plan = std::make_shared<std::optional<ImportPlan>>();
    auto failure = std::make_shared<QString>();
    runInBackground([=](clsCurrentDb& db) { *plan = ReadImportPlan(db, path, chosen, failure.get()); },
                    [=, this] {
                        m_plan = *plan;
                        m_failure = *failure;
                        showPlan();
                    });
}

void ImportWindow::showPlan() {
    // Removing the rows also deletes the combo boxes of the previous plan, with their connections.
    m_columns->setRowCount(0);
    m_counts->clear();
    if (!m_plan) {
        m_layout->setText(tr("不能导入: %1").arg(m_failure));
        setBusy(false);
        return;
    }
    m_layout->setText(tr("第 %1 行是标题行,格式: %2").arg(m_plan->headerRow).arg(LayoutText(m_plan->layout())));
    m_columns->setRowCount(int(m_plan->headers.size()));
    for (int i = 0; i < m_plan->headers.size(); ++i) {
        auto* header = new QTableWidgetItem(m_plan->headers.at(i));
        header->setFlags(Qt::ItemIsEnabled);
        m_columns->setItem(i, 0, header);
        auto* meaning = new QComboBox(m_columns);
        meaning->setObjectName(QStringLiteral("cboColumn%1").arg(i));
        const QList<ColumnRole> roles = ChoosableRoles(m_plan->headers.at(i), m_subjects);
        for (const ColumnRole& role : roles) {
            // The choices include a subject named by the header itself. One that the database
            // lacks is marked as new, so the user sees that choosing it means a subject that does
            // not exist yet.
            const bool isNew = role.meaning == ColumnMeaning::SubjectTerm && !m_subjects.contains(role.subject);
            meaning->addItem(isNew ? tr("%1(新科目)").arg(RoleText(role)) : RoleText(role),
                             QVariant::fromValue(QStringList{QString::number(int(role.meaning)), role.subject}));
        }
        // A role that isn't among the choices gives -1, which becomes the first entry rather than
        // an empty combo box.
        meaning->setCurrentIndex(std::max(0, int(roles.indexOf(m_plan->columns.value(i)))));
        // Connected only after the starting choice is set. The handler reads the combo box of each
        // row through chosenColumns, and while this loop runs the rows below have none yet.
        connect(meaning, &QComboBox::currentIndexChanged, this, [this] {
            m_plan->columns = chosenColumns();
            m_layout->setText(tr("第 %1 行是标题行,格式: %2").arg(m_plan->headerRow).arg(LayoutText(m_plan->layout())));
            // The report was made with the old column meanings, so importing from it would write
            // values under the wrong ones. Without it setBusy disables the import until the next
            // dry run.
            m_report.reset();
            m_model->setReport(nullptr);
            m_counts->clear();
            setBusy(false);
        });
        m_columns->setCellWidget(i, 1, meaning);
    }
    setBusy(false);
}

// Turns the item data that showPlan stored back into roles, one for each row and so one for each
// header. The pair "9" and 语文 becomes SubjectTerm for 语文; inserting a value into ColumnMeaning is
// harmless here, as the numbers live no longer than the combo boxes.
QList<ColumnRole> ImportWindow::chosenColumns() const {
    QList<ColumnRole> columns;
    for (int i = 0; i < m_columns->rowCount(); ++i) {
        const auto* meaning = static_cast<QComboBox*>(m_columns->cellWidget(i, 1));
        const QStringList chosen = meaning->currentData().toStringList();
        columns.append({ColumnMeaning(chosen.value(0).toInt()), chosen.value(1)});
    }
    return columns;
}

void ImportWindow::startDryRun() {
    if (isBusy() || !m_plan)
        return;
    // A blank ratio is allowed, as the file may have a column for it. Other text must be a number
    // from 0 to 1: 0.3 passes, while 30 is refused instead of being taken as a percentage.
    if (!m_ratio->text().trimmed().isEmpty()) {
        const auto ratio = ParseNumberText(m_ratio->text());
        if (!ratio || *ratio < 0 || *ratio > 1) {
            ShowMessage(tr("比率必须是0到1之间的小数(例如30%请输入0.3),请重新输入"));
            return;
        }
    }
    // Asked before any row is checked, so a missing column is told once and not as an error on
    // each row.
    const QString problem = MissingColumns(*m_plan, options());
    if (!problem.isEmpty()) {
        ShowMessage(problem);
        return;
    }
    const QString path = m_file->text().trimmed();
    const ImportOptions chosen = options();
    const QList<ColumnRole> columns = m_plan->columns;
    auto report = std::make_shared<ImportReport>();
    // Copies of the shared pointers, so the callback on the worker reaches both atomics without
    // going through the window.
    const auto permille = m_permille;
    const auto stop = m_stop;
    runInBackground(
        [=](clsCurrentDb& db) {
            *report = DryRunImport(db, path, chosen, columns, [=](double done) {
                // A quarter done is stored as 250 on the bar's scale of 0 to 1000. The result
                // tells the dry run whether to go on: false once cancel() or the destructor has
                // set the flag.
                permille->store(int(done * 1000));
                return !stop->load();
            });
        },
        [=, this] {
            m_report = report;
            showReport();
        });
}

// A failed report is still shown with the rows it has, but its text replaces the counts, and both
// setBusy and importRows refuse to import from it.
void ImportWindow::showReport() {
    m_model->setReport(m_report);
    if (!m_report->failure.isEmpty())
        m_counts->setText(tr("试导入没有完成: %1").arg(m_report->failure));
    else
        m_counts->setText(CountsLine(m_report->counts));
    setBusy(false);
}

void ImportWindow::importRows() {
    if (isBusy() || !m_report || !m_report->failure.isEmpty())
        return;
    // Rows with errors block the whole import unless the user has agreed to skip them.
    if (m_report->counts.errors > 0 && !m_skipErrors->isChecked()) {
        ShowMessage(
            tr("有 %1 行错误,没有导入。请改正文件后重新试导入,或选择“跳过错误的行”。").arg(m_report->counts.errors));
        return;
    }
    // The layout comes from the report's own plan, so what is written follows the plan that was
    // checked.
    if (m_report->plan.layout() == ImportLayout::Students)
        importStudents();
    else
        importScores();
}

// Unlike the scores, students are written on the window's thread with the current session, so the
// window doesn't respond until this ends.
void ImportWindow::importStudents() {
    try {
        const StudentImportResult written = WriteStudentImport(CurrentDb(), *m_report);
        ShowMessage(tr("已导入: 新增学生 %1, 修改学生 %2, 新建班级 %3")
                        .arg(written.addedStudents)
                        .arg(written.changedStudents)
                        .arg(written.addedClasses));
    } catch (const DbError& error) {
        ShowMessage(error.userText() + tr(" 没有导入任何内容。"));
    }
    // Runs after a success and after a failure alike: the report compared the file with the
    // database before the write, and a new one shows where the two stand now.
    startDryRun();
}

void ImportWindow::importScores() {
    // The worker holds this report by its own pointer, so it stays alive and the same even if
    // m_report is replaced.
    const std::shared_ptr<const ImportReport> report = m_report;
    // Copied here so that the worker doesn't read a global of the window's thread.
    const QString user = CurrentUserName;
    auto written = std::make_shared<ScoreImportResult>();
    // The scores are written as one batch, which tells nothing of its progress: the bar shows
    // that the work goes on.
    m_progress->setRange(0, 0);
    runInBackground(
        [=](clsCurrentDb& db) {
            // Caught only to add that nothing was imported. The new DbError goes on to
            // runInBackground, which shows its text and doesn't run the callback below.
            try {
                *written = WriteScoreImport(db, *report, user);
            } catch (const DbError& error) {
                throw DbError(error.operation(), error.databaseMessage() + tr(" 没有导入任何内容。"));
            }
        },
        [=, this] {
            ShowMessage(tr("已导入: 成绩 %1 条, 新建科目 %2, 批次 %3")
                            .arg(written->writtenScores)
                            .arg(written->addedSubjects)
                            .arg(written->batchNo));
            // The import may have added subjects, and the choices for columns and the templates
            // are built from this list.
            m_subjects = subjectNames();
            showBatches();
            // Needed although a dry run follows: startDryRun returns early when the ratio or the
            // columns don't suffice, and the controls would then stay disabled.
            setBusy(false);
            startDryRun();
        });
}

void ImportWindow::showBatches() {
    m_batches->clear();
    try {
        for (const ImportBatch& batch : ImportBatches(CurrentDb())) {
            const QString text = tr("批次 %1  %2  %3  成绩 %4 条%5")
                                     .arg(batch.batchNo)
                                     .arg(batch.importedAt, batch.userName)
                                     .arg(batch.scores)
                                     .arg(batch.undone ? tr("(已撤销)") : QString());
            // The batch number travels as item data, from which undoBatch reads it; the text is
            // for the user alone.
            m_batches->addItem(text, batch.batchNo);
        }
    } catch (const DbError& error) {
        ShowMessage(error.userText());
    }
}

void ImportWindow::undoBatch() {
    if (isBusy() || m_batches->currentIndex() < 0)
        return;
    const qint64 batchNo = m_batches->currentData().toLongLong();
    if (ShowMessage(tr("撤销批次 %1 导入的全部成绩吗?").arg(batchNo), MsgQuestionYesNo) != AnswerYes)
        return;
    const QString user = CurrentUserName;
    auto result = std::make_shared<ImportUndoResult>();
    runInBackground([=](clsCurrentDb& db) { *result = UndoScoreImport(db, batchNo, user); },
                    [=, this] {
                        // A refusal is an ordinary result and not an exception, so this callback
                        // runs for it too and shows the reason in place of the counts.
                        ShowMessage(result->refusal.isEmpty() ? undoMessage(batchNo, *result) : result->refusal);
                        showBatches();
                        setBusy(false);
                        // The report was compared with scores that the undo may have changed, so
                        // it is made again.
                        if (m_report)
                            startDryRun();
                    });
}

// One button with two uses, matching the text setBusy gives it. While a job runs it only sets the
// flag; the window stays open and the controls come back when the thread finishes.
void ImportWindow::cancel() {
    if (isBusy())
        m_stop->store(true);
    else
        close();
}

// `work` runs on the worker and must touch no widget or window member, so the callers give it
// copies and shared pointers. `done` runs here, and only if the database opened and `work` threw
// no DbError; it has to call setBusy(false) itself or through what it calls. Callers check
// isBusy() first, because m_worker holds a single thread.
void ImportWindow::runInBackground(std::function<void(clsCurrentDb&)> work, std::function<void()> done) {
    const QString database = CurrentDb().DatabasePath();
    auto failure = std::make_shared<QString>();
    // Cleared before each job; a stop left over from the last one would end the next dry run at
    // its first progress report.
    m_stop->store(false);
    m_permille->store(0);
    m_worker = QThread::create([=] {
        clsCurrentDb db(database);
        if (!db.IsOpen()) {
            *failure = db.OpenError();
            return;
        }
        // An exception must not leave the thread's function, so a DbError is kept as text and
        // shown by the finished handler.
        try {
            work(db);
        } catch (const DbError& error) {
            *failure = error.userText();
        }
    });
    // With the window as context the handler runs on the window's thread, though the signal comes
    // from the worker.
    connect(m_worker, &QThread::finished, this, [=, this] {
        m_worker->deleteLater();
        // Cleared before done(), which may start the next job: startDryRun would see a busy
        // window, and a later reset would lose the new thread.
        m_worker = nullptr;
        m_poll->stop();
        // Brings back the normal scale after importScores has set the bar to its endless mode.
        m_progress->setRange(0, 1000);
        m_progress->setValue(0);
        if (failure->isEmpty()) {
            done();
            return;
        }
        setBusy(false);
        ShowMessage(*failure);
    });
    setBusy(true);
    m_poll->start();
    m_worker->start();
}

// Works out each control from m_plan, m_report and the batch list, so it has to be called again
// after any of them changes. The import needs a report without failure and with something to
// write: 40 unchanged rows and none added or changed leave it disabled.
void ImportWindow::setBusy(bool busy) {
    m_check->setEnabled(!busy && m_plan.has_value());
    m_columns->setEnabled(!busy);
    m_file->setEnabled(!busy);
    m_sheet->setEnabled(!busy);
    m_import->setEnabled(!busy && m_report && m_report->failure.isEmpty() &&
                         m_report->counts.added + m_report->counts.changed > 0);
    m_undo->setEnabled(!busy && m_batches->count() > 0);
    m_cancel->setText(busy ? tr("停止") : tr("取消"));
}
