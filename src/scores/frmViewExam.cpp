/*
 * Queries the scores of one class in one subject and shows rows, summary and comment side by side,
 * with buttons for the chart, the print-out and publishing the comment. A click in either list
 * runs runQuery, which stores the pair in m_queryClass and m_querySubject and passes the rows to
 * bindRows; the filter options fetch the rows alone again for that stored pair. bindRows keeps
 * m_records and the grid in step, which takeStudentNo relies on when it reads a number by grid
 * row. Chart and print work is done by plugged-in hooks, run through runChartHook so that their
 * buttons are off meanwhile.
 */
#include "frmViewExam.h"

#include "FormHelpers.h"
#include "ListClick.h"
#include "NumberFormat.h"
#include "Recordset.h"
#include "RecordsetModel.h"
#include "ScoreQuery.h"
#include "Session.h"
#include "clsCurrentDb.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace {

// The designed inner size; a smaller main window scrolls it rather than cutting it off.
constexpr int ContentWidth = 14415;
// Like the width, this is in twips and goes through Twips() before a widget gets it.
constexpr int ContentHeight = 7815;

QListWidget* nameList(QWidget* parent, const QString& name, const QRect& place) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setGeometry(place);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QPlainTextEdit* textBox(QWidget* parent, const QString& name, const QString& text, const QRect& place) {
    auto* box = new QPlainTextEdit(text, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return box;
}

QPushButton* kitButton(QWidget* parent, const QString& name, const QString& text, const QRect& place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(8.25);
    button->setFont(font);
    return button;
}

// The id is what the group's checkedId() returns later, so it has to agree with the numbers that
// chartKindOption and gridFilterOption promise.
QRadioButton* option(QWidget* parent, QButtonGroup* group, int id, const QString& name, const QString& text,
                     const QRect& place) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    group->addButton(button, id);
    return button;
}

// The grid reports a double-click anywhere on it, also where there is no row, and the user's
// start of an edit; the rows themselves are changed in score entry, not here.
class ScoreGrid final : public QTableView {
public:
    using QTableView::edit;
    using QTableView::QTableView;

    // Either callback may be left empty; it is tested before it is called.
    std::function<void()> onDoubleClick;
    std::function<void()> onEditStart;

protected:
    // The base class handles the event first, so the grid has dealt with the click before the
    // callback reads the current row.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QTableView::mouseDoubleClickEvent(event);
        if (onDoubleClick)
            onDoubleClick();
    }
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        // The view also calls edit() for other triggers, such as a double-click or a change of the
        // current cell. The test lets just the two keyboard triggers count as the start of an
        // edit; whether an editor opens is still up to the base class.
        if (index.isValid() && (trigger == EditKeyPressed || trigger == AnyKeyPressed) && onEditStart)
            onEditStart();
        return QTableView::edit(index, trigger, event);
    }
};

} // namespace

frmViewExam::frmViewExam(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmViewExam"));
    setWindowTitle(tr("成绩查询"));
    resize(Twips(14325), Twips(7965));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content has a fixed size and no layout: its children are placed by coordinates, and the
    // scroll area takes ownership of it.
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("content"));
    w->setFixedSize(Twips(ContentWidth), Twips(ContentHeight));
    m_scroll->setWidget(w);
    m_scroll->setGeometry(rect());

    PlaceLabel(w, QStringLiteral("Label1"), tr("班级信息"), 240, 120);
    m_lstClass = nameList(w, QStringLiteral("lstClass"), TwipsRect(120, 360, 1335, 6000));
    PlaceLabel(w, QStringLiteral("Label2"), tr("科目信息"), 1680, 120);
    m_lstSubject = nameList(w, QStringLiteral("lstSubject"), TwipsRect(1560, 360, 1335, 6000));

    m_lblClass = PlaceLabel(w, "lblClass", QString(), 3120, 480);
    PlaceLabel(w, QStringLiteral("Label3"), tr("双击显示对应的学生信息"), 3720, 720);

    auto* grid = new ScoreGrid(w);
    m_dg = grid;
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->setGeometry(TwipsRect(3120, 960, 8055, 3615));
    m_dg->setToolTip(tr("双击显示对应的学生数据"));
    // Double-click is left out of the triggers, so it opens the student and does not start an
    // edit.
    m_dg->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The seven columns of qryExam side by side in the grid's width, rows one line high.
    m_dg->horizontalHeader()->setDefaultSectionSize(Twips(1080));
    m_dg->verticalHeader()->setDefaultSectionSize(m_dg->fontMetrics().height() + Twips(90));
    // The callbacks are set through the local pointer because m_dg is declared as a plain
    // QTableView, which does not have them.
    grid->onDoubleClick = [this] { dg_DblClick(); };
    grid->onEditStart = [this] { takeStudentNo(); };

    m_txtNote = textBox(w, QStringLiteral("txtNote"), QStringLiteral("Note"), TwipsRect(11280, 600, 3015, 6255));
    // The summary is the database's figures; it is read and copied, not typed. A long average
    // stays on its line and the box scrolls sideways instead.
    m_txtNote->setReadOnly(true);
    m_txtNote->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* frame = new QGroupBox(w);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(TwipsRect(3120, 4680, 3135, 1095));
    m_OptKind = new QButtonGroup(this);
    // The position in this list becomes the button id and then the filter number, so the order
    // must not change without GridFilterFromOption.
    const QStringList kinds = {tr("全班成绩"), tr("及格成绩"), tr("不及格成绩"), tr("全部成绩")};
    for (int i = 0; i < kinds.size(); ++i)
        option(frame, m_OptKind, i, QStringLiteral("OptKind(%1)").arg(i), kinds[i],
               TwipsRect(120 + (i % 2) * 1500, 240 + (i / 2) * 420, 1400, 300));
    // The group reports clicks by the user, not setChecked, so choosing the start button runs no
    // query.
    m_OptKind->button(0)->setChecked(true);

    m_isButton2 = kitButton(w, QStringLiteral("isButton2"), tr("打印明细"), TwipsRect(6360, 4800, 1335, 375));

    auto* lbl = new QLabel(tr("输入分数段"), w);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->setGeometry(TwipsRect(1560, 6480, 975, 255));
    PlaceLabel(w, QStringLiteral("Label5"), tr("从"), 2520, 6480);
    m_txtS = new QLineEdit(QStringLiteral("0"), w);
    m_txtS->setObjectName(QStringLiteral("txtS"));
    m_txtS->setGeometry(TwipsRect(2880, 6480, 855, 270));
    PlaceLabel(w, QStringLiteral("Label4"), tr("至"), 2520, 6840);
    m_txtE = new QLineEdit(QStringLiteral("100"), w);
    m_txtE->setObjectName(QStringLiteral("txtE"));
    m_txtE->setGeometry(TwipsRect(2880, 6840, 855, 270));

    m_chartKind = new QButtonGroup(this);
    // These ids start at 1, unlike the filter options, which start at 0.
    option(w, m_chartKind, 1, QStringLiteral("Opt1"), tr("三维柱形图"), TwipsRect(120, 6600, 1335, 255));
    option(w, m_chartKind, 2, QStringLiteral("Opt2"), tr("三维曲线图"), TwipsRect(120, 6960, 1335, 255));
    option(w, m_chartKind, 3, QStringLiteral("Opt3"), tr("三维饼形图"), TwipsRect(120, 7320, 1335, 255));
    m_chartKind->button(1)->setChecked(true);

    m_isButton1 = kitButton(w, QStringLiteral("isButton1"), tr("查看对应图形"), TwipsRect(1560, 7200, 1695, 420));
    m_isButton3 = kitButton(w, QStringLiteral("isButton3"), tr("发表评议"), TwipsRect(3360, 7200, 1695, 420));
    m_txtPy = textBox(w, QStringLiteral("txtPy"), QStringLiteral("py"), TwipsRect(5160, 6480, 5415, 1215));

    connect(new ListClick(m_lstClass), &ListClick::clicked, this, &frmViewExam::lstClass_Click);
    connect(new ListClick(m_lstSubject), &ListClick::clicked, this, &frmViewExam::lstSubject_Click);
    connect(m_OptKind, &QButtonGroup::idClicked, this, &frmViewExam::OptKind_Click);
    m_isButton4 = kitButton(w, QStringLiteral("isButton4"), tr("打印预览"), TwipsRect(7800, 4800, 1335, 375));
    // The lambda reads the hook at the click, so a hook assigned after this window was built still
    // takes effect. The print and preview buttons work the same way.
    connect(m_isButton1, &QPushButton::clicked, this, [this] { runChartHook(onShowChart); });
    connect(m_isButton2, &QPushButton::clicked, this, [this] { runChartHook(onPrint); });
    connect(m_isButton4, &QPushButton::clicked, this, [this] { runChartHook(onPreview); });
    connect(m_isButton3, &QPushButton::clicked, this, &frmViewExam::isButton3_Click);

    // Comes last because it fills the lists created above.
    Form_Load();
}

frmViewExam::~frmViewExam() = default;

void frmViewExam::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window itself has no layout, so the scroll area must be given the new size by hand.
    m_scroll->setGeometry(rect());
}

void frmViewExam::Form_Load() {
    FitToMainWindow(this);
    RunGuarded([this] {
        FillClassList(m_lstClass);
        FillSubjectList(m_lstSubject);
    });
}

QString frmViewExam::rangeStartText() const {
    return m_txtS->text();
}

QString frmViewExam::rangeEndText() const {
    return m_txtE->text();
}

int frmViewExam::chartKindOption() const {
    return m_chartKind->checkedId();
}

int frmViewExam::gridFilterOption() const {
    return m_OptKind->checkedId();
}

QString frmViewExam::summaryText() const {
    const QString shown = m_txtNote->toPlainText();
    if (shown.isEmpty())
        return {};
    // The box keeps lines, not line ends.
    QString text = shown;
    // A box text of "A\nB\n" comes back as "A\r\nB\r\n".
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void frmViewExam::lstClass_Click(QListWidgetItem* item) {
    // The label, not the list's selection, is where runQuery takes the class from, so it must be
    // set first. Without an item it is emptied and the query runs with an empty class name.
    m_lblClass->setText(item ? item->text() : QString());
    // The label stands in no layout and would cut off a name longer than the one before.
    m_lblClass->adjustSize();
    runQuery();
}

void frmViewExam::lstSubject_Click() {
    runQuery();
}

void frmViewExam::runQuery() {
    // The old texts go before the query runs, so a failure cannot leave the summary or comment of
    // another pair on screen.
    m_txtNote->clear();
    m_txtPy->clear();
    m_shownComment.clear();
    m_queryClass = m_lblClass->text();
    const QList<QListWidgetItem*> selected = m_lstSubject->selectedItems();
    // With no subject selected the query runs with an empty name.
    m_querySubject = selected.isEmpty() ? QString() : selected.first()->text();
    const QString className = m_queryClass;
    const QString subjectName = m_querySubject;
    const bool done = RunGuarded([&] {
        const ScoreQueryResult result =
            RunScoreQuery(CurrentDb(), className, subjectName, GridFilterFromOption(gridFilterOption()));
        m_txtNote->setPlainText(result.summary);
        // Without a stored comment the box and m_shownComment both stay empty, and a later publish
        // starts from an empty text.
        if (result.comment) {
            m_txtPy->setPlainText(result.comment->text);
            m_shownComment = result.comment->text;
        }
        bindRows(result.rows);
    });
    // A grid of an earlier choice beside an empty summary would be taken for this one.
    if (!done)
        bindRows(nullptr);
}

void frmViewExam::OptKind_Click() {
    // There is nothing to filter before the first query or after one that failed.
    if (!m_records)
        return;
    const QString className = currentClass();
    const QString subjectName = currentSubject();
    // Only the rows are read again, so the summary and a comment being typed are kept. If the
    // query fails the grid is emptied, since its old rows would contradict the chosen option;
    // m_records is then null and the options do nothing until a list is clicked again.
    if (!RunGuarded([&] {
            bindRows(QueryScoreRows(CurrentDb(), className, subjectName, GridFilterFromOption(gridFilterOption())));
        }))
        bindRows(nullptr);
}

void frmViewExam::bindRows(std::shared_ptr<Recordset> rows) {
    // m_records is assigned nowhere else. Binding other rows to the grid without it would make
    // takeStudentNo read the wrong student.
    m_records = std::move(rows);
    RecordsetModel* model = BindGrid(m_dg, m_records);
    // With no rows to show the grid has been unbound, and there are no columns to format or size.
    if (!m_records)
        return;
    // Scores in the general number form: 89.2, not 89.2000000000000.
    for (int column = 0; column < m_records->FieldCount(); ++column)
        model->setDisplayFunction(column, [](const QVariant& value) { return QVariant(GeneralValueText(value)); });
    // 学号 holds numbers of ten digits; the other columns share what is left, so that all of them
    // still stand side by side (room kept for a vertical scroll bar).
    const int defaultWidth = m_dg->horizontalHeader()->defaultSectionSize();
    // Column 0 is taken to be the student number, here and in takeStudentNo.
    const int studentNoWidth =
        std::max(defaultWidth, m_dg->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + Twips(240));
    m_dg->setColumnWidth(0, studentNoWidth);
    const int others = m_records->FieldCount() - 1;
    // Also keeps the division below from dividing by zero when there is a single column.
    if (others <= 0)
        return;
    const int available = m_dg->width() - 2 * m_dg->frameWidth() - m_dg->verticalHeader()->sizeHint().width() -
                          m_dg->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_dg);
    // Columns shrink to fit but do not grow past the default. With 480 pixels available, 90 for
    // the number and six other columns, (480 - 90) / 6 gives 65; a default of 72 is cut to 65,
    // while a default of 60 stays.
    const int otherWidth = std::min(defaultWidth, (available - studentNoWidth) / others);
    for (int column = 1; column <= others; ++column)
        m_dg->setColumnWidth(column, otherWidth);
}

void frmViewExam::takeStudentNo() {
    const QModelIndex current = m_dg->currentIndex();
    // Without a current row SelectedStudentNo keeps its earlier value.
    if (!m_records || !current.isValid() || current.row() >= m_records->RecordCount())
        return;
    SelectedStudentNo = m_records->ValueAt(current.row(), 0).toString();
}

void frmViewExam::dg_DblClick() {
    // The number is taken first because the hook reads it from SelectedStudentNo.
    takeStudentNo();
    if (!onOpenStudent)
        return;
    try {
        onOpenStudent(*this);
    } catch (...) {
        // A student window that cannot open is passed over, as the double-click promises no more.
    }
}

void frmViewExam::isButton3_Click() {
    // Level 3 may look at the data, not change it.
    if (CurrentLevelNumber() == 3) {
        ShowMessage(tr("权限不足,无法完成此动作!"), MsgInformation);
        return;
    }
    // The key comes from the pair on screen, so a subject deselected since the query does not
    // redirect the comment.
    const QString key = PairKey(currentClass(), currentSubject());
    const QString text = m_txtPy->toPlainText();
    RunGuarded([&] {
        const PublishResult result = PublishComment(CurrentDb(), key, m_shownComment, text);
        // The published text becomes the base of the next publish. Otherwise a second one from the
        // same window would still start from the text the query read.
        if (result.rowsChanged > 0)
            m_shownComment = text;
        ShowMessage(result.message, MsgInformation);
    });
}

void frmViewExam::runChartHook(const WindowHook& hook) {
    if (!hook)
        return;
    setChartButtonsEnabled(false);
    // The hook may let events run, and the window can be deleted in that time; the pointer then
    // turns null and no member is touched.
    const QPointer<frmViewExam> alive(this);
    // A failure is dealt with inside RunGuarded, so the buttons come back on after it too. They
    // stay off if the hook called holdChartButtonsWhile and that request still lives.
    RunGuarded([&] { hook(*this); });
    // The window may have been closed while the hook waited.
    if (alive)
        setChartButtonsEnabled(!m_chartHold);
}

void frmViewExam::holdChartButtonsWhile(QObject* request) {
    // The pointer clears itself when the request is destroyed. A request that ends before its hook
    // returns therefore does not keep the buttons off.
    m_chartHold = request;
    setChartButtonsEnabled(false);
    // With this window as the context, the connection ends with it, and a request that outlives
    // the window calls nothing.
    connect(request, &QObject::destroyed, this, [this] { setChartButtonsEnabled(true); });
}

void frmViewExam::setChartButtonsEnabled(bool enabled) {
    // The comment button is left out, since publishing does not use the hand-off shared by the
    // other three.
    for (QPushButton* button : {m_isButton1, m_isButton2, m_isButton4})
        button->setEnabled(enabled);
}
