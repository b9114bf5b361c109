/*
 * Finds students and passes the chosen one to the student window. The three buttons each replace
 * m_query and run ListViewLoadData, which opens it, binds the rows to the grid and listens for the
 * user's moves. A chosen row puts its number into SelectedStudentNo, which a new frmStudent reads
 * and clears. A double-click also opens that window and then calls ShowStudent, because a window
 * already open does not read SelectedStudentNo again.
 */
#include "frmFind.h"

#include "FormHelpers.h"
#include "MasterLayout.h"
#include "Session.h"
#include "UsrText.h"
#include "clsCurrentDb.h"
#include "frmStudent.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

std::function<QWidget*()> frmFind::OpenStudentWindow = StandaloneWindowOpener(frmStudent::Create);

frmFind::frmFind(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(tr("学员信息查找"));
    resize(Twips(11745), Twips(6210));

    const auto button = [this](const char* name, const QString& text, int left, int top, int width) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(QLatin1String(name));
        made->setGeometry(Twips(left), Twips(top), Twips(width), Twips(300));
        made->setAutoDefault(false);
        return made;
    };

    m_isButton1 = button("isButton1", tr("筛选"), 5520, 120, 1215);

    m_comClass = PlaceEditableCombo(this, "ComClass", TwipsRect(3720, 120, 1575, 300));

    m_dg = new QTableView(this);
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->setGeometry(Twips(120), Twips(720), Twips(9495), Twips(5415));
    m_dg->setToolTip(tr("双击显示会员对应信息"));
    m_dg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dg->verticalHeader()->setDefaultSectionSize(Twips(285));
    // Mouse events of an item view arrive at its viewport; a filter on m_dg itself would miss the
    // double-clicks.
    m_dg->viewport()->installEventFilter(this);

    m_byName = new QRadioButton(tr("姓名"), this);
    m_byName->setObjectName(QStringLiteral("OptOp(1)"));
    m_byName->setGeometry(Twips(7680), Twips(120), Twips(855), Twips(255));
    m_byNumber = new QRadioButton(tr("学号"), this);
    m_byNumber->setObjectName(QStringLiteral("OptOp(0)"));
    m_byNumber->setGeometry(Twips(6960), Twips(120), Twips(855), Twips(255));
    auto* options = new QButtonGroup(this);
    options->addButton(m_byNumber, 0);
    options->addButton(m_byName, 1);
    // One option is checked from the start and the group keeps them exclusive, so find() has to
    // look at m_byNumber only.
    m_byNumber->setChecked(true);

    m_cmdFind = button("cmdFind", tr("查找"), 8760, 120, 1095);

    m_usrText1 = RequiredUsrText(this, "UsrText1", TwipsRect(720, 75, 2775, 300));

    m_cmdAll = button("cmdAll", tr("全部"), 10920, 75, 1095);

    PlaceLabel(this, "Label1", tr("双击显示会员对应信息"), 120, 480);
    PlaceLabel(this, "lbl", tr("信息"), 120, 195);

    setTabOrder(m_usrText1, m_comClass);
    setTabOrder(m_comClass, m_isButton1);
    setTabOrder(m_isButton1, m_byNumber);
    setTabOrder(m_byNumber, m_byName);
    setTabOrder(m_byName, m_cmdFind);
    setTabOrder(m_cmdFind, m_cmdAll);
    setTabOrder(m_cmdAll, m_dg);

    connect(m_isButton1, &QPushButton::clicked, this, &frmFind::filter);
    connect(m_cmdFind, &QPushButton::clicked, this, &frmFind::find);
    connect(m_cmdAll, &QPushButton::clicked, this, &frmFind::startAgain);

    startAgain();
}

// Filling the class box is guarded on its own, so that a failure there does not stop the rows from
// loading. The search text and the number/name option stay as they are.
void frmFind::startAgain() {
    RunGuarded([this] { FillClassComboWithAll(m_comClass); });
    FitToMainWindow(this);
    m_query = StudentQueries::AllStudents();
    ListViewLoadData();
}

void frmFind::filter() {
    RunGuarded([this] {
        // Replaces the whole query instead of narrowing it: a filter after a search drops the text
        // condition.
        m_query = StudentQueries::StudentsOfClass(StudentQueries::ClassCondition(m_comClass->currentText()));
        ListViewLoadData();
    });
}

void frmFind::find() {
    // Only a search needs the text field, which is why filter() has no such check.
    if (!CheckRequired(this))
        return;
    RunGuarded([this] {
        const QVariant classId = StudentQueries::ClassCondition(m_comClass->currentText());
        m_query = StudentQueries::FindStudents(classId, m_byNumber->isChecked(), m_usrText1->Text());
        ListViewLoadData();
    });
}

void frmFind::ListViewLoadData() {
    std::shared_ptr<Recordset> found;
    // The result goes into a local first, so a failed query leaves m_records and the grid
    // untouched. m_query already holds the new query by then.
    if (!RunGuarded([&] { found = CurrentDb().OpenRecordset(m_query.statement, m_query.parameters); }))
        return;
    m_records = std::move(found);
    BindGrid(m_dg, m_records);
    // Connected after the binding, which puts the grid on its first row: only the user's moves
    // through the grid choose a student.
    connect(m_dg->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        const QVariant number = currentNumber();
        if (!number.isNull())
            SelectedStudentNo = number.toString();
    });
}

QVariant frmFind::currentNumber() const {
    const QModelIndex current = m_dg->currentIndex();
    if (!current.isValid() || !m_dg->model() || m_dg->model()->columnCount() < 2)
        return {};
    // The number is taken by position, as the second column of "Select *", and so depends on the
    // column order of tblStudent.
    const QVariant number = m_dg->model()->index(current.row(), 1).data();
    return number.isValid() ? QVariant(number.toString()) : QVariant();
}

bool frmFind::eventFilter(QObject* watched, QEvent* event) {
    // On the viewport, so that a double-click below the last row (or on an empty grid) counts too.
    if (watched == m_dg->viewport() && event->type() == QEvent::MouseButtonDblClick)
        doubleClicked();
    // Passed on after the double-click is handled, so the grid still gets its own event.
    return QWidget::eventFilter(watched, event);
}

void frmFind::doubleClicked() {
    m_usrText1->setFocus(Qt::OtherFocusReason);
    const QVariant number = currentNumber();
    if (!number.isNull()) {
        m_usrText1->setText(number.toString());
        // Stored here as well because the row the grid starts on is current without a move by the
        // user. It has to happen before the window opens, since the constructor of frmStudent
        // reads it.
        SelectedStudentNo = number.toString();
    }
    if (!OpenStudentWindow)
        return;
    // A student window that was open already shows its own rows: it moves to the chosen student.
    auto* students = qobject_cast<frmStudent*>(OpenStudentWindow());
    // The cast gives null when the window refused to open. Without a current row the window is
    // opened but left on the row it shows.
    if (students && !number.isNull())
        students->ShowStudent(number.toString());
}
