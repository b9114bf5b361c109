/*
 * Lets the user pick a class and a subject and edit that pair's scores in one grid. A change of
 * either box goes to choosePair, which lets mayLeave settle unsaved edits first, then records the
 * new indexes and calls loadSheet to look up the IDs and hand a fresh sheet to the model. The
 * sheet held by the model is the shared state: the ratio box changes its default, showStatus
 * counts its changed rows, and save writes them or reports conflicts. Closing the window passes
 * through the same mayLeave question.
 */
#include "frmQuickExam.h"

#include "ClassScoreSheet.h"
#include "FormHelpers.h"
#include "NumberFormat.h"
#include "ScoreGridView.h"
#include "ScoreSheetModel.h"
#include "Session.h"
#include "SubjectRules.h"
#include "clsCurrentDb.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

frmQuickExam* frmQuickExam::Open() {
    if (CurrentLevelNumber() == 3) {
        ShowMessage(tr("权限不足,无法完成此动作!"), MsgInformation);
        return nullptr;
    }
    // The window gets no parent and is not shown yet; both are left to the caller.
    return new frmQuickExam;
}

frmQuickExam::frmQuickExam(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmQuickExam"));
    setWindowTitle(tr("成绩快速录入"));

    m_comClass = new QComboBox(this);
    m_comClass->setObjectName(QStringLiteral("comClass"));
    m_comClass->setMinimumContentsLength(10);
    m_comSubject = new QComboBox(this);
    m_comSubject->setObjectName(QStringLiteral("comSubject"));
    m_comSubject->setMinimumContentsLength(8);
    m_txtRatio = new QLineEdit(this);
    m_txtRatio->setObjectName(QStringLiteral("txtRatio"));
    m_txtRatio->setMaximumWidth(80);
    m_txtRatio->setToolTip(tr("比率为小数,例如30%请输入0.3;比率一栏空着的学生用它计算期评成绩"));
    m_cmdSave = new QPushButton(tr("保存"), this);
    m_cmdSave->setObjectName(QStringLiteral("cmdSave"));
    m_cmdSave->setToolTip(tr("保存全部修改(Ctrl+S)"));

    auto* choices = new QHBoxLayout;
    choices->addWidget(new QLabel(tr("班级"), this));
    choices->addWidget(m_comClass);
    choices->addSpacing(12);
    choices->addWidget(new QLabel(tr("科目"), this));
    choices->addWidget(m_comSubject);
    choices->addSpacing(12);
    choices->addWidget(new QLabel(tr("比率"), this));
    choices->addWidget(m_txtRatio);
    choices->addStretch();
    choices->addWidget(m_cmdSave);

    m_model = new ScoreSheetModel(this);
    m_grid = new ScoreGridView(this);
    m_grid->setObjectName(QStringLiteral("grdScores"));
    m_grid->setSheetModel(m_model);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 8);

    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_lblStatus);

    connect(m_comClass, &QComboBox::currentIndexChanged, this, &frmQuickExam::choosePair);
    connect(m_comSubject, &QComboBox::currentIndexChanged, this, &frmQuickExam::choosePair);
    connect(m_txtRatio, &QLineEdit::editingFinished, this, &frmQuickExam::ratioEdited);
    connect(m_cmdSave, &QPushButton::clicked, this, [this] { save(); });
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    // The shortcut works while the focus is in this window or one of its children. With the
    // default context it would also react to Ctrl+S typed elsewhere in a main window that holds
    // this one.
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] { save(); });
    connect(m_model, &QAbstractItemModel::dataChanged, this, &frmQuickExam::showStatus);
    connect(m_model, &QAbstractItemModel::modelReset, this, &frmQuickExam::showStatus);
    connect(m_grid, &ScoreGridView::pasteOverflowed, this,
            [](int lines) { ShowMessage(tr("粘贴的内容比表格多出 %1 行,这些行没有粘贴").arg(lines), MsgInformation); });

    resize(720, 520);
    RunGuarded([this] {
        // Filling the boxes moves their current index. Without the blockers choosePair would run
        // while the second box is still empty.
        const QSignalBlocker classes(m_comClass);
        const QSignalBlocker subjects(m_comSubject);
        FillClassCombo(m_comClass);
        FillSubjectCombo(m_comSubject);
        // The grid shows a class from the start: the first one and the first subject.
        for (QComboBox* box : {m_comClass, m_comSubject})
            if (box->currentIndex() < 0 && box->count() > 0)
                box->setCurrentIndex(0);
    });
    // The remembered indexes are still -1, so this loads the first pair once. If both boxes stayed
    // empty the indexes match and nothing is loaded.
    choosePair();
    // Typing starts in the grid, at the first student's coursework score.
    m_grid->setFocus();
}

frmQuickExam::~frmQuickExam() = default;

void frmQuickExam::choosePair() {
    if (m_comClass->currentIndex() == m_classIndex && m_comSubject->currentIndex() == m_subjectIndex)
        return;
    // The boxes already show the new pair, but m_subjectId and the sheet still belong to the old
    // one. A save started from the question therefore writes under the subject that was edited,
    // which is why loadSheet must not run earlier.
    if (!mayLeave()) {
        // Both boxes go back to the remembered pair with their signals blocked, so the restore
        // does not enter choosePair again.
        const QSignalBlocker classes(m_comClass);
        const QSignalBlocker subjects(m_comSubject);
        m_comClass->setCurrentIndex(m_classIndex);
        m_comSubject->setCurrentIndex(m_subjectIndex);
        return;
    }
    m_classIndex = m_comClass->currentIndex();
    m_subjectIndex = m_comSubject->currentIndex();
    loadSheet();
}

void frmQuickExam::loadSheet() {
    RunGuarded([this] {
        m_classId = LookupField(QStringLiteral("tblClass"), QStringLiteral("ID"), QStringLiteral("班级名称"),
                                m_comClass->currentText());
        m_subjectId = LookupField(QStringLiteral("tblSubject"), QStringLiteral("ID"), QStringLiteral("科目"),
                                  m_comSubject->currentText());
        // A name without an ID empties the grid, so that rows of the previous pair do not stand
        // under the new names.
        if (m_classId.isNull() || m_subjectId.isNull()) {
            m_model->setSheet({});
            return;
        }
        ClassScoreSheet sheet = ClassScoreSheet::Read(CurrentDb(), m_classId, m_subjectId);
        sheet.setDefaultRatio(ClassScoreSheet::UsualRatio(CurrentDb(), m_classId, m_subjectId));
        sheet.setFullMarks(ReadSubjectRules(CurrentDb(), m_subjectId.toInt()).fullMarks());
        m_txtRatio->setText(GeneralNumber(sheet.defaultRatio()));
        // Takes away the red mark that a refused ratio of the previous pair may have left.
        m_txtRatio->setStyleSheet(QString());
        // The sheet is moved away here, so its ratio and full marks are set, and the ratio text
        // read from it, before this line.
        m_model->setSheet(std::move(sheet));
        m_grid->setCurrentIndex(m_model->index(0, static_cast<int>(SheetColumn::Coursework)));
    });
}

void frmQuickExam::ratioEdited() {
    const auto ratio = ParseNumberText(m_txtRatio->text());
    // 0 and 1 themselves are accepted; 0.3 passes and 30 is refused. Refused text stays in the box
    // for correction while the sheet keeps its earlier default.
    if (!ratio || *ratio < 0 || *ratio > 1) {
        m_txtRatio->setStyleSheet(QStringLiteral("background: rgb(255, 205, 205)"));
        m_txtRatio->setToolTip(tr("比率必须是0到1之间的小数(例如30%请输入0.3)"));
        return;
    }
    m_txtRatio->setStyleSheet(QString());
    m_model->sheet().setDefaultRatio(*ratio);
    // Students whose own ratio is empty are calculated with the default, so the grid has to follow
    // the new value.
    m_model->refresh();
}

void frmQuickExam::showStatus() {
    // The count is taken afresh from the sheet at each model signal, so no counter can drift from
    // it. With 40 students and 3 changed rows the label shows both numbers, with no changed row
    // just the 40.
    int changed = 0;
    const ClassScoreSheet& sheet = m_model->sheet();
    for (int row = 0; row < sheet.rowCount(); ++row)
        changed += sheet.isChanged(row) ? 1 : 0;
    m_lblStatus->setText(changed > 0 ? tr("%1 名学生,%2 行已修改未保存").arg(sheet.rowCount()).arg(changed)
                                     : tr("%1 名学生").arg(sheet.rowCount()));
}

bool frmQuickExam::save() {
    ClassScoreSheet& sheet = m_model->sheet();
    QString problem;
    const std::vector<SheetChange> changes = sheet.changes(&problem);
    // One bad cell stops the whole save, so good rows are not written without it.
    if (!problem.isEmpty()) {
        ShowMessage(tr("没有保存:%1").arg(problem), MsgInformation);
        return false;
    }
    // Nothing to write counts as success.
    if (changes.empty()) {
        ShowMessage(tr("没有需要保存的修改"), MsgInformation);
        return true;
    }
    // Turns true after the last write step only. A database failure handled by RunGuarded leaves
    // it false, and mayLeave then keeps the user on this sheet.
    bool saved = false;
    RunGuarded([&] {
        const SheetSaveResult result = SaveSheetChanges(CurrentDb(), m_subjectId, sheet, changes, CurrentUserName);
        if (!result.conflicts.isEmpty()) {
            QStringList numbers;
            for (const int row : result.conflicts)
                numbers << sheet.row(row).studentNo;
            // The conflicting rows alone are read again, so the user compares the other user's
            // scores there. Returning with saved still false also cancels a pending change of pair
            // or close.
            sheet.reloadRows(CurrentDb(), result.conflicts, m_subjectId);
            m_model->refresh();
            ShowMessage(
                tr("以下学生的成绩在读出后已被其他用户修改:%1。\n没有保存任何成绩;表格中这些学生现在显示新的成绩,"
                   "请核对后再保存。")
                    .arg(numbers.join(QStringLiteral("、"))),
                MsgInformation);
            return;
        }
        // The change marks are cleared before the refresh, so that whatever is drawn or counted
        // from the sheet sees the rows as saved.
        sheet.markSaved();
        m_model->refresh();
        saved = true;
        ShowMessage(tr("已保存 %1 条").arg(result.saved), MsgInformation);
    });
    return saved;
}

bool frmQuickExam::mayLeave() {
    if (!m_model->sheet().hasChanges())
        return true;
    switch (ShowMessage(tr("是否保存修改?"), MsgQuestionYesNoCancel)) {
    case AnswerYes:
        return save();
    case AnswerNo:
        // The edits are not undone here: the caller drops them by loading another sheet or closing
        // the window.
        return true;
    // Any answer other than yes or no, such as a cancelled question, means staying.
    default:
        return false;
    }
}

void frmQuickExam::closeEvent(QCloseEvent* event) {
    if (mayLeave())
        event->accept();
    else
        event->ignore();
}
