/*
 * Builds a window of six tabs, runs the analysis the open tab asks for on a worker thread, and
 * turns the finished result into a grid, in most tabs with charts, and on request into a workbook
 * or PDF. A run starts in analyse, which copies the choices out of the widgets and hands compute
 * two functions: one that reads the database in the worker and one that shows the result back on
 * the window's thread. That second function also keeps the result in a member of its tab, and
 * printing works from that member, not from the widgets. A busy flag lets one run at a time
 * through. The tab pages must be built in the order of the Tab enum, and the class sheet page
 * before the student page, which copies its list of tie styles.
 */
#include "AnalysisWindow.h"

#include "AnalysisCharts.h"
#include "AnalysisTables.h"
#include "ExportToExcel.h"
#include "FormHelpers.h"
#include "IniFile.h"
#include "Session.h"
#include "TermTrendReports.h"
#include "TermTrendTables.h"
#include "clsCurrentDb.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// What a worker run hands back across threads. Either value is set, or it is empty and error holds
// the text to show the user; compute tells the two apart by value alone.
template <typename Result> struct Outcome {
    std::optional<Result> value;
    QString error;
};

// Read-only grid that selects whole rows. It starts without a model; showTable supplies one with
// each result.
QTableView* newGrid(QWidget* parent, const QString& name) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    return grid;
}

// Qt gives a new chart view an empty chart of its own, so showChart has something to replace and
// delete even on the first result.
QChartView* newChartView(QWidget* parent, const QString& name) {
    auto* view = new QChartView(parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

// A cell's place in the order of its column: numbers (rates too) by value, a student without
// ranks after all others, an empty score before all others, names by their text.
QVariant sortKey(const QString& text) {
    // Minus one lies below a score of 0, so an empty cell stays apart from a real zero when
    // sorted.
    if (text.isEmpty())
        return -1.0;
    // Far above any ordinary rank or score, so in ascending order these rows come last, after the
    // last ranked student.
    if (text == QObject::tr("缺考"))
        return 1e9;
    bool ok = false;
    // The percent sign is dropped before reading the number: "87.5%" becomes 87.5 and sorts after
    // "9%", which plain text order would reverse. Text that is not a number after that, such as a
    // name, is kept as text.
    const double value = QString(text).remove(QLatin1Char('%')).toDouble(&ok);
    return ok ? QVariant(value) : QVariant(text);
}

// Replaces what the grid shows with a new model built from the table. The model returned is the
// source model, even when the grid shows a sorting proxy over it, so callers can address a cell by
// its row in the table however the user has sorted the view.
QStandardItemModel* showTable(QTableView* grid, const AnalysisTable& table, bool sortable) {
    auto* model = new QStandardItemModel(int(table.rows.size()), int(table.header.size()), grid);
    model->setHorizontalHeaderLabels(table.header);
    for (int row = 0; row < table.rows.size(); ++row)
        for (int column = 0; column < table.rows[row].size(); ++column) {
            auto* item = new QStandardItem(table.rows[row][column]);
            // The key sits beside the displayed text in its own role. The proxy sorts by this
            // role, so 100 follows 99 although its text would come first.
            item->setData(sortKey(table.rows[row][column]), Qt::UserRole);
            // The first column stays left-aligned even when its text reads as a number. Elsewhere
            // numbers, rates, empty cells and 缺考 all have numeric keys and line up on the right.
            if (column > 0 && sortKey(table.rows[row][column]).typeId() == QMetaType::Double)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            model->setItem(row, column, item);
        }
    // Must be read before setModel below, after which the grid no longer knows its former model.
    QAbstractItemModel* old = grid->model();
    if (sortable) {
        auto* proxy = new QSortFilterProxyModel(grid);
        proxy->setSortRole(Qt::UserRole);
        proxy->setSourceModel(model);
        grid->setModel(proxy);
    } else {
        grid->setModel(model);
    }
    grid->setSortingEnabled(sortable);
    // Switching sorting on sorts at once by whatever column the header last marked. Column -1
    // undoes that, so a new result opens in the order of the table's own rows until the user
    // clicks a header.
    if (sortable)
        grid->sortByColumn(-1, Qt::AscendingOrder);
    grid->resizeColumnsToContents();
    // A view does not own its model, so setting another one leaves the former alive. It is deleted
    // only now, when the grid no longer points to it, and only if the grid is its parent.
    if (old && old->parent() == grid)
        delete old;
    return model;
}

// setChart passes the new chart to the view and releases the former one to the caller, who has to
// delete it. The order matters: the view must let go of the old chart before it is destroyed.
void showChart(QChartView* view, QChart* chart) {
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

} // namespace

// The local path is made into a file URL first, so that a drive letter or a special character in
// it is not read as part of a web address.
std::function<bool(const QString& path)> AnalysisWindow::OpenFile = [](const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

// Empty until it is set. Calling an empty std::function throws, so the find button tests it first
// and does nothing when it is unset.
std::function<void()> AnalysisWindow::OpenStudentFinder;

// Builds the widgets, then fills them. The lists are filled after all the pages exist, because
// fillTerms and fillChoices write into combo boxes that the page functions create.
AnalysisWindow::AnalysisWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(tr("成绩分析"));

    m_term = new QComboBox(this);
    m_term->setObjectName(QStringLiteral("cboTerm"));
    m_subject = new QComboBox(this);
    m_subject->setObjectName(QStringLiteral("cboSubject"));
    m_score = new QComboBox(this);
    m_score->setObjectName(QStringLiteral("cboScore"));
    // The enum value travels as item data, and analyse casts it back, so the order and wording of
    // the items can change without changing their meaning.
    for (const AnalysedScore score : {AnalysedScore::Term, AnalysedScore::Coursework, AnalysedScore::Exam})
        m_score->addItem(ScoreColumnName(score), int(score));
    m_classes = new QListWidget(this);
    m_classes->setObjectName(QStringLiteral("lstClasses"));
    m_classes->setToolTip(tr("不选时比较全部有成绩的班级"));

    auto* choices = new QGroupBox(tr("分析范围"), this);
    choices->setMaximumWidth(220);
    auto* choiceLayout = new QVBoxLayout(choices);
    choiceLayout->addWidget(new QLabel(tr("学期"), choices));
    choiceLayout->addWidget(m_term);
    choiceLayout->addWidget(new QLabel(tr("科目"), choices));
    choiceLayout->addWidget(m_subject);
    choiceLayout->addWidget(new QLabel(tr("成绩"), choices));
    choiceLayout->addWidget(m_score);
    choiceLayout->addWidget(new QLabel(tr("比较班级(不选为全部)"), choices));
    choiceLayout->addWidget(m_classes, 1);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabAnalysis"));
    // The tabs are added in the order of the Tab enum, since analyse and currentReport compare the
    // current index with its values. A page inserted here without a matching enum value would
    // shift every later tab to the wrong analysis.
    m_tabs->addTab(qualityPage(), tr("学科质量分析"));
    m_tabs->addTab(sheetPage(), tr("班级成绩单"));
    m_tabs->addTab(bandPage(), tr("分数段统计"));
    m_tabs->addTab(studentTrendPage(), tr("学生历次成绩"));
    m_tabs->addTab(classTrendPage(), tr("班级历次对比"));
    m_tabs->addTab(progressPage(), tr("进退步"));

    m_analyse = new QPushButton(tr("分析"), this);
    m_analyse->setObjectName(QStringLiteral("cmdAnalyse"));
    m_workbook = new QPushButton(tr("导出工作簿"), this);
    m_workbook->setObjectName(QStringLiteral("cmdWorkbook"));
    m_pages = new QPushButton(tr("打印 PDF"), this);
    m_pages->setObjectName(QStringLiteral("cmdPdf"));
    auto* close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgBusy"));
    // A range from 0 to 0 makes Qt show a moving busy bar instead of a percentage, as a run
    // reports no progress on its way.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(160);
    m_progress->hide();
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_progress);
    buttons->addWidget(m_analyse);
    buttons->addWidget(m_workbook);
    buttons->addWidget(m_pages);
    buttons->addWidget(close);
    auto* right = new QVBoxLayout;
    right->addWidget(m_tabs, 1);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(choices);
    layout->addLayout(right, 1);

    connect(m_analyse, &QPushButton::clicked, this, &AnalysisWindow::analyse);
    connect(m_workbook, &QPushButton::clicked, this, [this] { print(Printout::Workbook); });
    connect(m_pages, &QPushButton::clicked, this, [this] { print(Printout::Pages); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Runs before the term box is connected to fillChoices. Adding the first term changes the
    // current index, which would otherwise read the subjects and classes once here and again in
    // the direct call below.
    fillTerms();
    // The tabs across terms have their own terms, subject and class; only 进退步 takes the classes.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
        // Relies on the enum order: tabs 3 to 5 work across terms. Tab 5 thus disables term,
        // subject and score but leaves the classes usable, while tab 3 disables all four.
        const bool acrossTerms = tab >= StudentTrendTab;
        m_term->setEnabled(!acrossTerms);
        m_subject->setEnabled(!acrossTerms);
        m_score->setEnabled(!acrossTerms);
        m_classes->setEnabled(!acrossTerms || tab == ProgressTab);
        // A student picked in the finder while another tab was open appears in the box as soon as
        // this tab is entered.
        if (tab == StudentTrendTab)
            takeFoundStudent();
    });
    // Called directly because the signal is connected only afterwards, and because with an empty
    // term list no change of index would ever call it.
    fillChoices();
    connect(m_term, &QComboBox::currentIndexChanged, this, &AnalysisWindow::fillChoices);
    resize(1000, 680);
}

// Both charts and the grid are fed from one SubjectQuality, so they always describe the same run.
QWidget* AnalysisWindow::qualityPage() {
    auto* page = new QWidget(this);
    m_qualityGrid = newGrid(page, QStringLiteral("grdQuality"));
    m_qualityChart = newChartView(page, QStringLiteral("chtQuality"));
    m_boxChart = newChartView(page, QStringLiteral("chtQualityBox"));
    auto* charts = new QHBoxLayout;
    charts->addWidget(m_qualityChart);
    charts->addWidget(m_boxChart);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_qualityGrid, 1);
    layout->addLayout(charts, 1);
    return page;
}

// The class list here follows the chosen term and is refilled by fillChoices. The tie style also
// serves the student tab, which has a second box kept in step with this one.
QWidget* AnalysisWindow::sheetPage() {
    auto* page = new QWidget(this);
    m_sheetClass = new QComboBox(page);
    m_sheetClass->setObjectName(QStringLiteral("cboClass"));
    m_ties = new QComboBox(page);
    m_ties->setObjectName(QStringLiteral("cboTies"));
    m_ties->addItem(tr("同分同名次,后续跳过(1, 1, 3)"), int(TieStyle::Competition));
    m_ties->addItem(tr("同分同名次,后续连续(1, 1, 2)"), int(TieStyle::Dense));
    m_sheetGrid = newGrid(page, QStringLiteral("grdSheet"));
    m_sheetChart = newChartView(page, QStringLiteral("chtSheet"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("班级"), page));
    top->addWidget(m_sheetClass);
    top->addWidget(new QLabel(tr("名次"), page));
    top->addWidget(m_ties);
    top->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(m_sheetGrid, 2);
    layout->addWidget(m_sheetChart, 1);
    return page;
}

QWidget* AnalysisWindow::bandPage() {
    auto* page = new QWidget(this);
    m_width = new QSpinBox(page);
    m_width->setObjectName(QStringLiteral("spnWidth"));
    // The lower limit of 1 keeps a width of zero or less from reaching CountBands, so analyse
    // needs no check of its own.
    m_width->setRange(1, 1000);
    m_width->setValue(10);
    m_bandGrid = newGrid(page, QStringLiteral("grdBands"));
    m_bandChart = newChartView(page, QStringLiteral("chtBands"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("段宽"), page));
    top->addWidget(m_width);
    top->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(m_bandGrid, 1);
    layout->addWidget(m_bandChart, 1);
    return page;
}

// Needs m_ties, so sheetPage has to run first; the constructor's order of tabs sees to that.
QWidget* AnalysisWindow::studentTrendPage() {
    auto* page = new QWidget(this);
    m_studentNo = new QLineEdit(page);
    m_studentNo->setObjectName(QStringLiteral("txtStudentNo"));
    m_studentNo->setToolTip(tr("输入学号,或用“查找学生”选出的学生"));
    auto* find = new QPushButton(tr("查找学生…"), page);
    find->setObjectName(QStringLiteral("cmdFindStudent"));
    m_studentGrid = newGrid(page, QStringLiteral("grdStudentTrend"));
    m_studentChart = newChartView(page, QStringLiteral("chtStudentTrend"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("学号"), page));
    top->addWidget(m_studentNo);
    top->addWidget(find);
    top->addWidget(new QLabel(tr("名次"), page));
    // A second view of the same choice, needed because a widget can sit on only one page. It is
    // not kept in a member: analyse reads m_ties for both tabs.
    auto* ties = new QComboBox(page);
    ties->setObjectName(QStringLiteral("cboTrendTies"));
    for (int i = 0; i < m_ties->count(); ++i)
        ties->addItem(m_ties->itemText(i), m_ties->itemData(i));
    // The two boxes drive each other without looping, since setting an index already current emits
    // nothing. Choosing item 1 here sets m_ties to 1, whose signal sets this box to 1 again, and
    // there it ends.
    connect(ties, &QComboBox::currentIndexChanged, m_ties, &QComboBox::setCurrentIndex);
    connect(m_ties, &QComboBox::currentIndexChanged, ties, &QComboBox::setCurrentIndex);
    top->addWidget(ties);
    top->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(m_studentGrid, 1);
    layout->addWidget(m_studentChart, 1);
    connect(m_studentNo, &QLineEdit::returnPressed, this, &AnalysisWindow::analyse);
    connect(find, &QPushButton::clicked, this, [] {
        if (OpenStudentFinder)
            OpenStudentFinder();
    });
    return page;
}

// Class and subject come from the names of all terms and are filled once by fillTerms, so a change
// of the term on the left leaves them as they are.
QWidget* AnalysisWindow::classTrendPage() {
    auto* page = new QWidget(this);
    m_trendClass = new QComboBox(page);
    m_trendClass->setObjectName(QStringLiteral("cboTrendClass"));
    m_trendSubject = new QComboBox(page);
    m_trendSubject->setObjectName(QStringLiteral("cboTrendSubject"));
    m_classTrendGrid = newGrid(page, QStringLiteral("grdClassTrend"));
    m_classTrendChart = newChartView(page, QStringLiteral("chtClassTrend"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("班级"), page));
    top->addWidget(m_trendClass);
    top->addWidget(new QLabel(tr("科目"), page));
    top->addWidget(m_trendSubject);
    top->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(m_classTrendGrid, 1);
    layout->addWidget(m_classTrendChart, 1);
    return page;
}

QWidget* AnalysisWindow::progressPage() {
    auto* page = new QWidget(this);
    m_fromTerm = new QComboBox(page);
    m_fromTerm->setObjectName(QStringLiteral("cboFromTerm"));
    m_toTerm = new QComboBox(page);
    m_toTerm->setObjectName(QStringLiteral("cboToTerm"));
    m_progressGrid = newGrid(page, QStringLiteral("grdProgress"));
    // The colours and the count of ten are stated here as text only. The shades are painted in
    // analyse and the marks come with the result, so a change there needs a change of this
    // sentence.
    auto* legend = new QLabel(tr("绿色:进步最多的十名;红色:退步最多的十名。名次在左侧所选班级中排列。"), page);
    legend->setObjectName(QStringLiteral("lblProgressLegend"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("从"), page));
    top->addWidget(m_fromTerm);
    top->addWidget(new QLabel(tr("到"), page));
    top->addWidget(m_toTerm);
    top->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(m_progressGrid, 1);
    layout->addWidget(legend);
    return page;
}

// Remembering the number last taken protects what the user types. If 1001 was taken from the
// finder and 1002 is then typed, the selection is still 1001, equal to the remembered one, and the
// box keeps 1002.
void AnalysisWindow::takeFoundStudent() {
    if (SelectedStudentNo.isEmpty() || SelectedStudentNo == m_takenStudentNo)
        return;
    m_takenStudentNo = SelectedStudentNo;
    m_studentNo->setText(SelectedStudentNo);
}

// Fills the lists that do not depend on the chosen term, once per window. Terms in the first box
// carry their id for chosenSet; the two boxes of 进退步 carry names only, which is what CompareTerms
// is given.
void AnalysisWindow::fillTerms() {
    RunGuarded([&] {
        for (const ScoreSet& set : ScoreSetChoices(CurrentDb()))
            m_term->addItem(set.name(), set.termId());
        m_trendClass->addItems(ClassNamesOfAllTerms(CurrentDb()));
        m_trendSubject->addItems(SubjectNamesOfAllTerms(CurrentDb()));
        for (const ScoreSet& term : TermsInOrder(CurrentDb())) {
            m_fromTerm->addItem(term.name());
            m_toTerm->addItem(term.name());
        }
        // The last two terms, the usual question.
        m_toTerm->setCurrentIndex(m_toTerm->count() - 1);
        // With five terms this picks index 3 against 4. With a single term both boxes show the
        // same one, and with none both stay empty; analyse turns down either case.
        m_fromTerm->setCurrentIndex(std::max(0, m_fromTerm->count() - 2));
    });
}

// Id 0 stands for the current scores. An empty term box gives 0 as well, because a missing value
// converts to 0, so there is always a set to work with.
ScoreSet AnalysisWindow::chosenSet() const {
    const int termId = m_term->currentData().toInt();
    return termId == 0 ? ScoreSet::Current() : ScoreSet::OfTerm(termId, m_term->currentText());
}

// The subjects and classes of the chosen term, as it had them.
void AnalysisWindow::fillChoices() {
    // The lists are emptied before reading, so nothing of the former term remains if the reading
    // fails. Ticks on classes are lost with a change of term.
    m_subject->clear();
    m_classes->clear();
    m_sheetClass->clear();
    const ScoreSet set = chosenSet();
    RunGuarded([&] {
        for (const NamedId& subject : AllSubjects(CurrentDb(), set))
            m_subject->addItem(subject.name, subject.id);
        for (const NamedId& schoolClass : AllClasses(CurrentDb(), set)) {
            auto* item = new QListWidgetItem(schoolClass.name, m_classes);
            // Every class starts unticked, which chosenClasses reports as an empty list, meaning
            // no restriction.
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            m_sheetClass->addItem(schoolClass.name, schoolClass.id);
        }
    });
}

// Gives names in the order of the list. An empty result means all classes, not none, and is passed
// on to the analyses that way.
QStringList AnalysisWindow::chosenClasses() const {
    QStringList names;
    for (int row = 0; row < m_classes->count(); ++row)
        if (m_classes->item(row)->checkState() == Qt::Checked)
            names << m_classes->item(row)->text();
    return names;
}

// Called on the window's thread at the start and end of each run. Only the three action buttons
// are blocked; choices may change during a run, because analyse has already copied them.
void AnalysisWindow::setBusy(bool busy) {
    m_busy = busy;
    m_analyse->setEnabled(!busy);
    m_workbook->setEnabled(!busy);
    m_pages->setEnabled(!busy);
    m_progress->setVisible(busy);
    m_status->setText(busy ? tr("正在计算……") : QString());
}

template <typename Result>
void AnalysisWindow::compute(std::function<Result(clsCurrentDb&)> work, std::function<void(const Result&)> show) {
    // Read here, on the window's thread; the worker gets only this copy of the path and opens a
    // connection for itself.
    const QString path = CurrentDb().DatabasePath();
    setBusy(true);
    // A child of the window, so if the window is destroyed during a run the watcher goes too and
    // show is not called on dead widgets. The worker holds copies and does not use the window, so
    // work must not capture it or touch a widget.
    auto* watcher = new QFutureWatcher<Outcome<Result>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, show] {
        // The result is copied out first. The watcher is then deleted by way of the event loop, as
        // it is still in the middle of emitting its own signal here.
        const Outcome<Result> outcome = watcher->result();
        watcher->deleteLater();
        // Comes before the result or message is shown, so the window does not still look busy
        // behind a message.
        setBusy(false);
        if (outcome.value)
            show(*outcome.value);
        else
            ShowMessage(outcome.error, MsgInformation);
    });
    // The future is set only after the signal is connected, so that even a run that ends at once
    // is noticed.
    watcher->setFuture(QtConcurrent::run([path, work] {
        Outcome<Result> outcome;
        try {
            // Created inside the worker's function, so the connection is used only on the thread
            // that made it and is gone before the outcome is delivered.
            clsCurrentDb db(path);
            if (!db.IsOpen())
                outcome.error = db.OpenError();
            else
                outcome.value = work(db);
        } catch (const UnknownNameError& error) {
            // Errors become text here because a message may be shown only on the window's thread.
            // The value stays empty, which is how the finished handler knows to show the text.
            outcome.error = error.message();
        } catch (const DbError& error) {
            outcome.error = error.userText();
        }
        return outcome;
    }));
}

// Each case checks its choices, starts a run and returns at once; the grid and charts change
// later, when the show function runs. A refused choice or a failed run leaves the tab's former
// result on screen and available for printing.
void AnalysisWindow::analyse() {
    // Disabling the button is not enough: Return in the student number box also leads here.
    if (m_busy)
        return;
    const QStringList classes = chosenClasses();
    const ScoreSet set = chosenSet();
    const QString subject = m_subject->currentText();
    const auto score = static_cast<AnalysedScore>(m_score->currentData().toInt());
    switch (m_tabs->currentIndex()) {
    case QualityTab:
        if (subject.isEmpty()) {
            ShowMessage(tr("请先选择科目"), MsgInformation);
            return;
        }
        compute<SubjectQuality>([=](clsCurrentDb& db) { return AnalyseSubject(db, set, subject, classes, score); },
                                [this](const SubjectQuality& quality) {
                                    // Kept so that a print-out matches what the tab shows. The
                                    // other tabs do the same with their own member.
                                    m_quality = quality;
                                    showTable(m_qualityGrid, QualityTable(quality), false);
                                    showChart(m_qualityChart, QualityChart(quality));
                                    showChart(m_boxChart, ClassBoxChart(quality));
                                });
        break;
    case SheetTab: {
        const QString className = m_sheetClass->currentText();
        if (className.isEmpty()) {
            ShowMessage(tr("请先选择班级"), MsgInformation);
            return;
        }
        const auto ties = static_cast<TieStyle>(m_ties->currentData().toInt());
        compute<ClassSheet>([=](clsCurrentDb& db) { return RankClass(db, set, className, classes, {}, ties); },
                            [this](const ClassSheet& sheet) {
                                m_sheet = sheet;
                                // Row and column address the source model, so the tips stay with
                                // their scores after sorting. Subject columns begin at index 2, so
                                // subject 0 is column 2 and subject 3 is column 5; SheetTable must
                                // keep that layout and the order of the students. A subject
                                // without a class rank gets no tip.
                                QStandardItemModel* model = showTable(m_sheetGrid, SheetTable(sheet), true);
                                // The ranks of each subject, where the score is.
                                for (qsizetype row = 0; row < sheet.students.size(); ++row)
                                    for (qsizetype s = 0; s < sheet.subjects.size(); ++s)
                                        if (const auto rank = sheet.students[row].subjectClassRanks[s])
                                            model->item(int(row), int(2 + s))
                                                ->setToolTip(
                                                    tr("班名次 %1,年级名次 %2")
                                                        .arg(*rank)
                                                        .arg(sheet.students[row].subjectGradeRanks[s].value_or(0)));
                                showChart(m_sheetChart, SheetBoxChart(sheet));
                            });
        break;
    }
    case BandTab: {
        if (subject.isEmpty()) {
            ShowMessage(tr("请先选择科目"), MsgInformation);
            return;
        }
        const double width = m_width->value();
        compute<BandCounts>([=](clsCurrentDb& db) { return CountBands(db, set, subject, width, classes, score); },
                            [this](const BandCounts& counts) {
                                m_bands = counts;
                                showTable(m_bandGrid, BandTable(counts), false);
                                showChart(m_bandChart, BandChart(counts));
                            });
        break;
    }
    case StudentTrendTab: {
        // The finder may have been used while this tab was already open, when no change of tab
        // would bring the student over.
        takeFoundStudent();
        const QString number = m_studentNo->text().trimmed();
        if (number.isEmpty()) {
            ShowMessage(tr("请先输入学号,或用“查找学生”选出学生"), MsgInformation);
            return;
        }
        const auto ties = static_cast<TieStyle>(m_ties->currentData().toInt());
        compute<StudentTrend>([=](clsCurrentDb& db) { return FollowStudent(db, number, ties); },
                              [this](const StudentTrend& trend) {
                                  m_studentTrend = trend;
                                  showTable(m_studentGrid, StudentTrendTable(trend), false);
                                  showChart(m_studentChart, StudentRankChart(trend));
                              });
        break;
    }
    case ClassTrendTab: {
        // Uses the tab's own two boxes; the term, subject, score and classes on the left play no
        // part.
        const QString className = m_trendClass->currentText();
        const QString trendSubject = m_trendSubject->currentText();
        if (className.isEmpty() || trendSubject.isEmpty()) {
            ShowMessage(tr("请先选择班级和科目"), MsgInformation);
            return;
        }
        compute<ClassTrend>([=](clsCurrentDb& db) { return FollowClass(db, className, trendSubject); },
                            [this](const ClassTrend& trend) {
                                m_classTrend = trend;
                                showTable(m_classTrendGrid, ClassTrendTable(trend), false);
                                showChart(m_classTrendChart, ClassTrendChart(trend));
                            });
        break;
    }
    case ProgressTab: {
        const QString from = m_fromTerm->currentText();
        const QString to = m_toTerm->currentText();
        // Only equality is refused. An earlier term may be chosen as the second one, and the
        // comparison is then made in that direction.
        if (from.isEmpty() || to.isEmpty() || from == to) {
            ShowMessage(tr("请选择两个不同的学期"), MsgInformation);
            return;
        }
        compute<Progress>([=](clsCurrentDb& db) { return CompareTerms(db, from, to, classes); },
                          [this](const Progress& progress) {
                              m_termProgress = progress;
                              // Row n of the model must be student n of the result, with a cell in
                              // every column, since the loop below shades items without testing
                              // for missing ones. The shade belongs to the item, so it moves with
                              // the student when the grid is sorted.
                              QStandardItemModel* model = showTable(m_progressGrid, ProgressTable(progress), true);
                              for (qsizetype row = 0; row < progress.students.size(); ++row) {
                                  const ProgressRow::Mark mark = progress.students[row].mark;
                                  if (mark == ProgressRow::Mark::None)
                                      continue;
                                  // None has been skipped above, so whatever is not Rose gets the
                                  // red shade; a further mark added to the enum would turn red
                                  // too.
                                  const QColor shade =
                                      mark == ProgressRow::Mark::Rose ? QColor(214, 240, 214) : QColor(246, 214, 214);
                                  for (int column = 0; column < model->columnCount(); ++column)
                                      model->item(int(row), column)->setBackground(shade);
                              }
                          });
        break;
    }
    }
}

// Builds the report from the result kept for the open tab, or gives nothing if that tab has had no
// successful run. Choices changed since then do not count: after analysing one subject and
// selecting another, the first is still printed.
std::optional<AnalysisReport> AnalysisWindow::currentReport() const {
    switch (m_tabs->currentIndex()) {
    case QualityTab:
        if (m_quality)
            return QualityReport(*m_quality);
        break;
    case SheetTab:
        if (m_sheet)
            return SheetReport(*m_sheet);
        break;
    case BandTab:
        if (m_bands)
            return BandReport(*m_bands);
        break;
    case StudentTrendTab:
        if (m_studentTrend)
            return StudentTrendReport(*m_studentTrend);
        break;
    case ClassTrendTab:
        if (m_classTrend)
            return ClassTrendReport(*m_classTrend);
        break;
    case ProgressTab:
        if (m_termProgress)
            return ProgressReport(*m_termProgress);
        break;
    }
    return std::nullopt;
}

// Writes the open tab's result to a new file and then opens it. Nothing is computed again, so the
// database is not read for the figures.
void AnalysisWindow::print(Printout kind) {
    const std::optional<AnalysisReport> report = currentReport();
    if (!report) {
        ShowMessage(tr("请先点击“分析”,再打印结果。"), MsgInformation);
        return;
    }
    QString school = QString::fromStdString(ReadIniValue("SchoolName"));
    // Only the PDF carries the school's name, so a workbook is written without asking.
    if (kind == Printout::Pages && school.isEmpty()) {
        // Asked once: the name is kept in the settings file for every later print-out.
        QInputDialog ask(this);
        ask.setObjectName(QStringLiteral("dlgSchoolName"));
        ask.setWindowTitle(AppTitle());
        ask.setLabelText(tr("请输入学校名称(印在每页的顶端):"));
        // Cancelling or entering only spaces does not stop the print-out: the PDF is made with an
        // empty name, nothing is stored, and the question comes again next time.
        if (ask.exec() == QDialog::Accepted && !ask.textValue().trimmed().isEmpty()) {
            school = ask.textValue().trimmed();
            WriteIniValue("SchoolName", school.toStdString());
        }
    }
    // Read once, so that the file name and the date given to the PDF agree even if midnight passes
    // in between.
    const QDateTime now = CurrentPrompt().now();
    QString path;
    // Path is declared outside because it is needed after the guarded part, and holds a usable
    // name only when written is true.
    const bool written = RunGuarded([&] {
        path = NewAnalysisFilePath(report->table.title, now,
                                   kind == Printout::Pages ? QStringLiteral("pdf") : QStringLiteral("xlsx"));
        if (kind == Printout::Pages)
            WriteAnalysisPdf(*report, school, now.date(), path);
        else
            WriteAnalysisWorkbook(*report, path);
    });
    // The file is opened only after it was written. The message is therefore limited to one case,
    // a saved file that no program would open, and gives the path so the user can still find it.
    if (written && !OpenFile(path))
        ShowMessage(tr("文件已保存在“%1”,但没有可以打开它的程序。").arg(QDir::toNativeSeparators(path)),
                    MsgInformation);
}
