/*
 * Lets the user pick a class, a student and a subject and stores one set of scores for them. The
 * class text fills the student list, and a click on a student puts the name into m_lblName and the
 * student number into its tag, which is what save later reads. save checks the input step by step,
 * stops at the first refusal with a message, and only then reads the stored row, asks about
 * overwriting it and writes. Database work runs inside RunGuarded, started from the window's
 * handlers.
 */
#include "frmExam.h"

#include "FormHelpers.h"
#include "ListClick.h"
#include "NumberFormat.h"
#include "ScoreWrite.h"
#include "Session.h"
#include "SubjectRules.h"
#include "UsrText.h"
#include "clsCurrentDb.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

UsrText* scoreField(QWidget* window, const QString& name, const QRect& place, const QString& text) {
    auto* field = new UsrText(window);
    field->setObjectName(name);
    field->setGeometry(place);
    field->setIsNumber(true);
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC")});
    font.setPointSize(9);
    field->setFont(font);
    field->setText(text);
    return field;
}

} // namespace

// Shows the refusal itself, so a caller that gets false, or nullptr from Open, has nothing more to
// tell the user.
bool frmExam::MayOpen() {
    if (CurrentLevelNumber() != 3)
        return true;
    ShowMessage(tr("权限不足,无法完成此动作!"), MsgInformation);
    return false;
}

frmExam* frmExam::Open() {
    return MayOpen() ? new frmExam : nullptr;
}

frmExam::frmExam(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmExam"));
    setWindowTitle(tr("考试信息管理"));

    auto* Label1 = new QLabel(tr("输入每个人人的对应科目的信息"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipsRect(120, 120, 2655, 255));

    PlaceLabel(this, QStringLiteral("Label2(0)"), tr("班级"), 120, 480);
    m_comClass = PlaceEditableCombo(this, QStringLiteral("comClass"), TwipsRect(720, 480, 2055, 300));
    SetTag(m_comClass, QStringLiteral("1"));
    PlaceLabel(this, QStringLiteral("Label2(1)"), tr("科目"), 120, 960);
    m_comSubject = PlaceEditableCombo(this, QStringLiteral("comSubject"), TwipsRect(720, 840, 2055, 300));
    SetTag(m_comSubject, QStringLiteral("1"));

    PlaceLabel(this, QStringLiteral("Label2(2)"), tr("平时成绩"), 120, 1440);
    m_UsrText1 = scoreField(this, QStringLiteral("UsrText1"), TwipsRect(1200, 1320, 1575, 300), QString());
    SetTag(m_UsrText1, QStringLiteral("1"));
    PlaceLabel(this, QStringLiteral("Label2(3)"), tr("考试成绩"), 120, 1920);
    m_UsrText2 = scoreField(this, QStringLiteral("UsrText2"), TwipsRect(1200, 1800, 1575, 300), QString());
    SetTag(m_UsrText2, QStringLiteral("1"));
    PlaceLabel(this, QStringLiteral("Label2(5)"), tr("比率(为小数)"), 120, 2280);
    m_UsrText4 = scoreField(this, QStringLiteral("UsrText4"), TwipsRect(1200, 2160, 1575, 300), QStringLiteral("0"));
    PlaceLabel(this, QStringLiteral("Label2(4)"), tr("期评成绩"), 120, 2760);
    m_UsrText3 = scoreField(this, QStringLiteral("UsrText3"), TwipsRect(1200, 2640, 1575, 300), QStringLiteral("0"));
    // Not for typing: save fills it with the computed term score. Being disabled, it is also
    // passed over by focusNextPrevChild.
    m_UsrText3->setEnabled(false);

    auto* Label3 = new QLabel(tr("期评成绩=平时成绩*a%+考试成绩*（1- a%）"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(TwipsRect(3000, 2280, 1455, 975));
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* lbl = new QLabel(tr("学生信息"), this);
    lbl->setObjectName(QStringLiteral("lbl"));
    lbl->setGeometry(TwipsRect(3600, 360, 975, 255));
    m_lblName = new QLabel(this);
    m_lblName->setObjectName(QStringLiteral("lblName"));
    m_lblName->setGeometry(TwipsRect(3120, 1200, 1335, 255));

    m_lstStudent = new QListWidget(this);
    m_lstStudent->setObjectName(QStringLiteral("lstStudent"));
    m_lstStudent->setGeometry(TwipsRect(4800, 240, 3015, 4200));

    m_isButton1 = new QPushButton(tr("成绩录入"), this);
    m_isButton1->setObjectName(QStringLiteral("isButton1"));
    m_isButton1->setGeometry(TwipsRect(1080, 3240, 1695, 300));
    // Enter on the button saves, as a click does; Enter that moved the focus here does not.
    m_isButton1->setAutoDefault(true);

    // Serves both setTabOrder and focusNextPrevChild, so a new input field has to be added here to
    // be reached by Tab.
    m_tabOrder = {m_comClass, m_comSubject, m_lstStudent, m_UsrText1, m_isButton1, m_UsrText2, m_UsrText3, m_UsrText4};
    for (qsizetype i = 1; i < m_tabOrder.size(); ++i)
        setTabOrder(m_tabOrder[i - 1], m_tabOrder[i]);

    // Choosing an entry can raise both signals; the second run does no harm, as comClass_Change
    // empties the list before filling it.
    connect(m_comClass, &QComboBox::editTextChanged, this, &frmExam::comClass_Change);
    connect(m_comClass, &QComboBox::activated, this, &frmExam::comClass_Change);
    connect(new ListClick(m_lstStudent), &ListClick::clicked, this, &frmExam::lstStudent_Click);
    connect(m_isButton1, &QPushButton::clicked, this, &frmExam::isButton1_Click);

    // Comes after the widgets and connections are made, since it fills the combos; a change of the
    // class text while filling already reaches comClass_Change.
    Form_Load();
}

frmExam::~frmExam() = default;

void frmExam::Form_Load() {
    FitToMainWindow(this);
    RunGuarded([this] {
        FillClassCombo(m_comClass);
        FillSubjectCombo(m_comSubject);
    });
}

bool frmExam::focusNextPrevChild(bool next) {
    // The window's own order, round and round, inside the main window as well as on its own.
    QWidget* focused = focusWidget();
    qsizetype at = -1;
    // The focus may sit on an inner widget, such as the line edit of an editable combo, so
    // ancestors count as well.
    for (qsizetype i = 0; i < m_tabOrder.size() && at < 0; ++i)
        if (focused && (focused == m_tabOrder[i] || m_tabOrder[i]->isAncestorOf(focused)))
            at = i;
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    const qsizetype count = m_tabOrder.size();
    // The last step comes back to the starting widget, so the focus stays there when no other can
    // take it.
    for (qsizetype step = 1; step <= count; ++step) {
        // Going back adds count - step to avoid a negative index: from entry 0 of 8, step 1 gives
        // (0 + 7) % 8 = 7, the last entry. Going forward from m_UsrText2 at 5, entry 6 is disabled
        // and step 2 reaches 7.
        QWidget* candidate = m_tabOrder[(at + (next ? step : count - step)) % count];
        if (candidate->isEnabled() && candidate->isVisibleTo(this)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

// Runs at each change of the typed text, so half-typed names are normal: they match no class and
// leave the list empty without a message.
void frmExam::comClass_Change() {
    RunGuarded([this] {
        // Keeps the list from reporting selection changes while it is emptied and refilled.
        const QSignalBlocker blocker(m_lstStudent);
        m_lstStudent->clear();
        const QVariant classId = LookupField(QStringLiteral("tblClass"), QStringLiteral("id"),
                                             QStringLiteral("班级名称"), m_comClass->currentText());
        if (classId.isNull())
            return;
        const auto students =
            CurrentDb().OpenRecordset(QStringLiteral("Select 学号 From tblStudent Where ClassID = ?"), {classId});
        for (int row = 0; row < students->RecordCount(); ++row)
            m_lstStudent->addItem(students->ValueAt(row, 0).toString());
    });
}

void frmExam::lstStudent_Click(QListWidgetItem* item) {
    if (!item)
        return;
    const QString studentNo = item->text();
    RunGuarded([&] {
        const QVariant name =
            LookupField(QStringLiteral("tblStudent"), QStringLiteral("名字"), QStringLiteral("学号"), studentNo);
        // A student who is no longer found leaves the label blank, which save takes as no student
        // chosen.
        m_lblName->setText(name.isNull() ? QString() : name.toString());
        SetTag(m_lblName, studentNo);
    });
}

void frmExam::isButton1_Click() {
    RunGuarded([this] { save(); });
}

// The order matters: input that can be judged without the database comes first, then the lookups
// of student and subject, then the limits of that subject, and last the question about
// overwriting. A return at any step leaves the stored row as it was.
void frmExam::save() {
    if (!CheckRequired(this))
        return;
    const ScoreEntryCheck check = CheckScoreEntry(m_UsrText1->Text(), m_UsrText2->Text(), m_UsrText4->Text());
    if (!check.entry) {
        ShowMessage(check.message, MsgInformation);
        // Sends the focus to the field the check refused; anything other than coursework or exam
        // means the ratio.
        UsrText* field = check.field == ScoreEntryField::Coursework ? m_UsrText1
                         : check.field == ScoreEntryField::Exam     ? m_UsrText2
                                                                    : m_UsrText4;
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    const ScoreEntry& entry = *check.entry;
    // Shown before the remaining checks, so the user sees the term score even when one of them
    // refuses the entry.
    m_UsrText3->setText(entry.termText);

    if (m_lblName->text().trimmed().isEmpty()) {
        ShowMessage(tr("请您先选择班级,在点击右侧的学号选中学生!"), MsgInformation);
        return;
    }
    const QString studentNo = Tag(m_lblName);
    // The tag holds the number from the time of the click, so the student is looked up again: the
    // row may have been deleted since.
    const QVariant studentId =
        LookupField(QStringLiteral("tblStudent"), QStringLiteral("ID"), QStringLiteral("学号"), studentNo);
    if (studentId.isNull()) {
        ShowMessage(tr("学号为“%1”的学生已经不存在,请重新选择学生").arg(studentNo), MsgInformation);
        return;
    }
    const QVariant subjectId = LookupField(QStringLiteral("tblSubject"), QStringLiteral("ID"), QStringLiteral("科目"),
                                           m_comSubject->currentText());
    if (subjectId.isNull()) {
        ShowMessage(tr("您输入的科目不存在,请先添加科目"), MsgInformation);
        return;
    }
    const SubjectRules rules = ReadSubjectRules(CurrentDb(), subjectId.toInt());
    // Coursework is tested before the exam score, and the first one refused gets the message and
    // the focus.
    for (const auto& [score, field] : {std::pair{entry.coursework, m_UsrText1}, std::pair{entry.exam, m_UsrText2}}) {
        if (const QString refusal = CheckScoreAgainstFullMarks(rules, score); !refusal.isEmpty()) {
            ShowMessage(refusal, MsgInformation);
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    // The overwrite is stored only while the row holds what the question was asked about.
    const std::optional<ScoreValues> existing = ReadScore(CurrentDb(), studentId, subjectId);
    // Without a stored row no question is asked. Any answer but yes ends here with nothing
    // written.
    if (existing && ShowMessage(tr("该学生已经录入一次考试信息,是否覆盖?"), MsgQuestionYesNo) != AnswerYes)
        return;

    // The term score is stored as it is shown.
    const ScoreValues scores{entry.coursework, entry.exam, entry.ratio, entry.termText.toDouble()};
    const ScoreWriteContext context{ScoreSource::Entry, CurrentUserName, {}};
    try {
        // `existing` goes along as the state the user agreed to replace; empty, it says that no
        // row was there.
        WriteScore(CurrentDb(), context, {studentId, subjectId, existing, scores});
    } catch (const ConflictError&) {
        const std::optional<ScoreValues> now = ReadScore(CurrentDb(), studentId, subjectId);
        // Two cases end in the message: a row now exists with other values, or there was none when
        // save looked. Only a row that was there and has gone passes on to the second write, which
        // gives no earlier state. After the message a new click reads the present scores, so the
        // question is then asked about those.
        if (!existing || now) {
            ShowMessage(tr("该记录已被其他用户修改,没有覆盖。\n现在的成绩:%1\n如仍要覆盖,请再点击“成绩录入”。")
                            .arg(now ? ScoreValuesText(*now) : QString()),
                        MsgInformation);
            return;
        }
        // The row went away while the question was open: made again, nothing of anyone's is lost.
        WriteScore(CurrentDb(), context, {studentId, subjectId, std::nullopt, scores});
    }
    // Reached after either write, so the user gets the same message whether the row was new,
    // overwritten or made again.
    ShowMessage(tr("更新成功"), MsgInformation);
}
