/*
 * Shows and edits students through one result set, m_records, shared by the grid and the three
 * fields above it. A move in the grid reaches LoadData, which fills the fields unless an addition
 * or edit is open; m_isAddNew and the toolbar's state together tell that. The toolbar's signals
 * drive addNew, edit, cancel, delData and save. Nothing reaches the result set while the user
 * types: save checks the input first and then has WriteStudent store it.
 */
#include "frmStudent.h"

#include "FormHelpers.h"
#include "MasterLayout.h"
#include "Session.h"
#include "StudentQueries.h"
#include "UsrText.h"
#include "clsCurrentDb.h"
#include "frmClass.h"
#include "usrBar.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>

std::function<void()> frmStudent::OpenClassWindow = StandaloneWindowOpener(frmClass::Create);

QWidget* frmStudent::Create() {
    if (!EditingWindowAllowed())
        return nullptr;
    return new frmStudent;
}

frmStudent::frmStudent(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmStudent"));
    setWindowTitle(tr("学员信息录入"));
    resize(Twips(11295), Twips(5415));

    // Created in the window's control order, which the required-field check follows: the name
    // field comes before the number field.
    m_bar = new usrBar(this);
    m_bar->setObjectName(QStringLiteral("usrBar1"));
    m_bar->move(Twips(120), Twips(840));

    m_dg = new QTableView(this);
    m_dg->setObjectName(QStringLiteral("dg"));
    m_dg->setGeometry(0, Twips(1200), Twips(11175), Twips(3375));
    m_dg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dg->verticalHeader()->setDefaultSectionSize(Twips(285));
    // Key presses go to the view that has the focus, so the filter sits on the grid and not on its
    // viewport.
    m_dg->installEventFilter(this);

    m_frame = new QGroupBox(tr("基本信息"), this);
    m_frame->setObjectName(QStringLiteral("frabaseInfo"));
    m_frame->setGeometry(Twips(120), Twips(120), Twips(10935), Twips(615));

    m_isButton3 = new QPushButton(tr("新增班级"), m_frame);
    m_isButton3->setObjectName(QStringLiteral("isButton3"));
    m_isButton3->setGeometry(Twips(7200), Twips(240), Twips(1095), Twips(300));
    m_isButton3->setAutoDefault(false);

    m_comClass = PlaceEditableCombo(m_frame, "ComClass", TwipsRect(5400, 240, 1695, 300));
    // Marks the class box as required for CheckRequired(), like the two text fields.
    SetTag(m_comClass, QStringLiteral("1"));

    m_name = RequiredUsrText(m_frame, "UsrText5", TwipsRect(3240, 240, 1215, 300));

    m_number = RequiredUsrText(m_frame, "UsrText1", TwipsRect(720, 240, 1695, 300));

    PlaceLabel(m_frame, "Label4", tr("所在班级"), 4560, 240);
    PlaceLabel(m_frame, "Label1", tr("姓  名"), 2520, 240);
    PlaceLabel(m_frame, "Label25", tr("学号"), 120, 240);

    // Typing goes number, name, class; the toolbar and the grid come after.
    setTabOrder(m_number, m_name);
    setTabOrder(m_name, m_comClass);
    setTabOrder(m_comClass, m_isButton3);
    setTabOrder(m_isButton3, m_bar);
    setTabOrder(m_bar, m_dg);

    // OpenClassWindow is read at the click, so the main window may set it after this window was
    // made.
    connect(m_isButton3, &QPushButton::clicked, this, [] {
        if (OpenClassWindow)
            OpenClassWindow();
    });
    connect(m_bar, &usrBar::AddNew, this, &frmStudent::addNew);
    connect(m_bar, &usrBar::Edit, this, &frmStudent::edit);
    connect(m_bar, &usrBar::Cancel, this, &frmStudent::cancel);
    connect(m_bar, &usrBar::DelData, this, &frmStudent::delData);
    connect(m_bar, &usrBar::Save, this, &frmStudent::save);

    FitToMainWindow(this);
    const StudentQuery query = SelectedStudentNo.isEmpty() ? StudentQueries::AllStudents()
                                                           : StudentQueries::StudentsNumbered(SelectedStudentNo);
    // The query holds its own copy of the number. Clearing the shared one lets the next window
    // start with all students.
    SelectedStudentNo.clear();
    openRecords(query);
    // Called directly for the first fill: m_isActiveChild starts as true, and while it is true the
    // activation handler skips the refill.
    becameActive();
}

void frmStudent::openRecords(const StudentQuery& query) {
    // A failed query leaves m_records as it was: null in the constructor, the earlier rows when
    // ShowStudent asks.
    RunGuarded([&] { m_records = CurrentDb().OpenRecordset(query.statement, query.parameters); });
    BindGrid(m_dg, m_records);
    // After the binding's own handlers, which move the result set to the grid's row first.
    const auto rowOrColumnChanged = [this] {
        if (!m_isAddNew)
            LoadData();
    };
    connect(m_dg->selectionModel(), &QItemSelectionModel::currentRowChanged, this, rowOrColumnChanged);
    // A click that changes both row and column runs LoadData twice, with the same result.
    connect(m_dg->selectionModel(), &QItemSelectionModel::currentColumnChanged, this, rowOrColumnChanged);
}

void frmStudent::ShowStudent(const QString& number) {
    if (m_isAddNew || m_bar->CurrentSate() != usrBar::Browsing) {
        ShowMessage(tr("学员信息录入窗口中的添加或修改还没有保存,请先保存或取消,再选择学员。"), MsgInformation);
        return;
    }
    int row = rowNumbered(number);
    // A window opened for student 1001 holds that number's rows only. Asked for 1002, it finds no
    // row, replaces its result set by the one for 1002 and searches again. If that fails too, row
    // stays -1 and the current row is not moved.
    if (row < 0) {
        openRecords(StudentQueries::StudentsNumbered(number));
        row = rowNumbered(number);
    }
    if (row >= 0)
        RunGuarded([&] { m_records->Move(row); });
    // Called outright, so the fields are filled even if the student's row was current already and
    // the grid has no move to report.
    LoadData();
}

int frmStudent::rowNumbered(const QString& number) const {
    // Without a result set the answer is -1 as well, so ShowStudent tries to open one and does not
    // reach Move() on a null pointer.
    if (!m_records)
        return -1;
    const int field = m_records->FieldIndex(QStringLiteral("学号"));
    for (int row = 0; row < m_records->RecordCount(); ++row)
        if (m_records->ValueAt(row, field).toString() == number)
            return row;
    return -1;
}

void frmStudent::becameActive() {
    RunGuarded([this] { FillClassCombo(m_comClass); });
    LoadData();
}

void frmStudent::LoadData() {
    if (m_bar->CurrentSate() == usrBar::Editing || m_isAddNew)
        return;
    showCurrentRow();
}

void frmStudent::showCurrentRow() {
    // With no current row the fields keep what they hold, which is why cancel() empties them
    // first.
    if (!m_records || !m_records->HasCurrent())
        return;
    RunGuarded([this] {
        m_number->setText(m_records->Value(QStringLiteral("学号")).toString());
        m_name->setText(m_records->Value(QStringLiteral("名字")).toString());
        const QVariant classId = m_records->Value(QStringLiteral("ClassID"));
        if (classId.isNull())
            return;
        const QString className =
            LookupField(QStringLiteral("tblClass"), QStringLiteral("班级名称"), QStringLiteral("ID"), classId)
                .toString();
        // findText gives -1 for a class the box does not list, such as one added since it was last
        // filled; setEditText then still shows the name.
        m_comClass->setCurrentIndex(m_comClass->findText(className));
        m_comClass->setEditText(className);
    });
}

void frmStudent::ClearFields() {
    m_number->setText(QString());
    m_name->setText(QString());
    m_comClass->setCurrentIndex(-1);
    m_comClass->clearEditText();
}

void frmStudent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ApplyListResizeRule(m_dg, m_bar, this);
}

void frmStudent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Create() makes the window without a parent, so a surrounding QMdiSubWindow can be found only
    // once the window has been placed in one and is shown.
    followMdiActivation();
}

// A return to this child window from another one refills the class box; the main window
// merely regaining the focus (after a message box, say) does not.
void frmStudent::followMdiActivation() {
    // Show events repeat, and a second connection would refill the box twice. Outside an MDI area
    // the flag stays false and the next showing looks again.
    if (m_followsMdi)
        return;
    QMdiSubWindow* sub = nullptr;
    for (QWidget* widget = parentWidget(); widget && !sub; widget = widget->parentWidget())
        sub = qobject_cast<QMdiSubWindow*>(widget);
    if (!sub || !sub->mdiArea())
        return;
    m_followsMdi = true;
    connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow* active) {
        // The area reports null when no child window is active. m_isActiveChild keeps its value
        // then, so this window coming back afterwards does not count as a return from another one.
        if (!active)
            return;
        if (active != sub) {
            m_isActiveChild = false;
            return;
        }
        if (m_isActiveChild)
            return;
        m_isActiveChild = true;
        becameActive();
    });
}

bool frmStudent::eventFilter(QObject* watched, QEvent* event) {
    // Cells change only through the fields and the toolbar: a character typed into the grid is
    // dropped, and it does not move the current row either.
    if (watched == m_dg && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys carry no text, and Tab and Enter are not printable, so moving through the
        // grid still works. A space is printable and is dropped.
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Only the fields change here; the new row is created in WriteStudent. The grid stays enabled, and
// m_isAddNew keeps its moves from overwriting the input.
void frmStudent::addNew() {
    ClearFields();
    m_isAddNew = true;
}

void frmStudent::edit() {
    // Kept apart from the field's tag, which marks it as required.
    m_numberBeforeEdit = m_number->Text();
    // save() writes to the current row, so that row must not change while the edit is open.
    m_dg->setEnabled(false);
}

void frmStudent::cancel() {
    m_isAddNew = false;
    m_dg->setEnabled(true);
    // The abandoned input goes: left in the fields, a following edit would store it over the
    // current row. The toolbar is still editing while it tells of the cancel.
    ClearFields();
    showCurrentRow();
}

void frmStudent::delData() {
    if (!m_records || !m_records->HasCurrent()) {
        ShowMessage(tr("没有选中要删除的学员,请先在列表中选择一名学员!"), MsgInformation);
        return;
    }
    // Read by position, unlike the ID below, so it depends on the column order of tblStudent.
    const QString name = m_records->Value(2).toString();
    const QVariant id = m_records->Value(QStringLiteral("ID"));
    int scores = 0;
    if (!RunGuarded([&] { scores = StudentQueries::ScoreCount(id); }))
        return;
    // Asked before the transaction begins, so none stays open while the question waits for the
    // user.
    if (!m_bar->DelInfo(tr("名称:") + name + tr("及其 %1 条成绩记录").arg(scores)))
        return;
    const int rowsBefore = m_records->RecordCount();
    // Leaving the guarded block early is no failure to RunGuarded, so this flag has to tell a
    // changed score count from a completed deletion.
    bool scoresChanged = false;
    const bool done = RunGuarded([&] {
        // Scores and student go together or not at all. If the user agreed to lose 5 score rows
        // and a sixth has arrived, DeleteScoresOf returns 6 and the block ends before commit().
        DbTransaction transaction(CurrentDb());
        // Only the score rows the user agreed to lose: one entered meanwhile keeps the student.
        if (StudentQueries::DeleteScoresOf(id) != scores) {
            scoresChanged = true;
            return;
        }
        m_records->Delete();
        transaction.commit();
    });
    if (scoresChanged)
        ShowMessage(tr("学员 %1 的成绩记录刚刚有了变化,没有删除。请重新删除。").arg(name), MsgInformation);
    // The row may have gone from the grid before the store failed; show what the database holds.
    if (!done && m_records->RecordCount() != rowsBefore)
        RunGuarded([this] { m_records->Requery(); });
}

// Every refusal answers the toolbar with SaveStatic(false) and returns before the result set, the
// fields or m_isAddNew are changed, so the user can correct the input and save again.
void frmStudent::save() {
    const int state = m_bar->CurrentSate();
    if (!m_records) {
        ShowMessage(tr("学员信息没有读出,请关闭本窗口后重新打开!"), MsgInformation);
        m_bar->SaveStatic(false);
        return;
    }
    if (!m_isAddNew && !m_records->HasCurrent()) {
        ShowMessage(tr("没有选中要修改的学员,请先在列表中选择一名学员!"), MsgInformation);
        m_bar->SaveStatic(false);
        return;
    }
    if (!CheckRequired(this)) {
        m_bar->SaveStatic(false);
        return;
    }
    const QString number = m_number->Text();
    QVariant classId;
    int sameNumber = 0;
    // Three outcomes are told apart afterwards: a database failure makes `checked` false, an
    // unknown class leaves classId null, and a number in use makes sameNumber positive.
    const bool checked = RunGuarded([&] {
        classId = StudentQueries::ClassId(m_comClass->currentText());
        if (classId.isNull())
            return;
        const bool adding = state == usrBar::Adding;
        // An edit that keeps its number is not counted, so a student whose number is already
        // shared can still be given another name or class. Changing 1001 to 1002 counts the other
        // students numbered 1002.
        if (adding || (state == usrBar::Editing && number != m_numberBeforeEdit)) {
            // An edit is compared with the other students only: its own row may differ in case.
            const QVariant self = adding || m_isAddNew ? QVariant() : m_records->Value(QStringLiteral("ID"));
            sameNumber = StudentQueries::NumberCount(number, self);
        }
    });
    if (!checked) {
        m_bar->SaveStatic(false);
        return;
    }
    // The class box is editable, so its text may name no class at all.
    if (classId.isNull()) {
        ShowMessage(tr("您选择的班级信息错误,请确认"), MsgInformation);
        m_bar->SaveStatic(false);
        return;
    }
    if (sameNumber > 0) {
        m_bar->SaveStatic(false);
        ShowMessage(tr("库中已经存在 ") + number + tr(" 学号的信息! 无法保存..."), MsgInformation);
        m_number->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_bar->SaveStatic(true);
    // m_isAddNew is still set during the write. A grid move caused by AddNew() therefore skips
    // LoadData and cannot replace the fields before WriteStudent has read them.
    if (!RunGuarded([&] { WriteStudent(m_isAddNew, classId); })) {
        m_bar->SaveStatic(false);
        return;
    }
    // Reset only after a successful write: a failed addition stays an addition, and the next save
    // does not write it over the current row.
    m_isAddNew = false;
    m_dg->setEnabled(true);
}

// Reads the number and name from the fields, while the class comes as the ID that save() has
// already looked up. Failures are passed on to the caller's RunGuarded.
void frmStudent::WriteStudent(bool addNew, const QVariant& classId) {
    try {
        if (addNew)
            m_records->AddNew();
        m_records->SetValue(QStringLiteral("学号"), m_number->Text());
        m_records->SetValue(QStringLiteral("名字"), m_name->Text());
        if (!classId.isNull())
            m_records->SetValue(QStringLiteral("ClassID"), classId);
        m_records->Update();
    } catch (...) {
        // Drops the half-written row so that the next attempt starts afresh. The check is needed
        // because AddNew() itself may have thrown, with no edit open.
        if (m_records->IsEditing())
            m_records->CancelUpdate();
        throw;
    }
}
