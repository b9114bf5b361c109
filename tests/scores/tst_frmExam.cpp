/*
 * Drives the score entry window the way a user would, by typing, clicking and pressing keys, and
 * then looks at the fields, the messages and the stored rows. Each test starts with a new
 * database, a small school, an administrator's level and an open window. The helpers at the end
 * choose a student and fill in an entry; ScriptedPrompt records the messages and answers the
 * questions in place of message boxes. Results are read from the database itself, so a success
 * message alone does not pass. The user level and name are globals that cleanup must clear.
 */
#include "HistoryLines.h"
#include "NumberFormat.h"
#include "ScoreWrite.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "Session.h"
#include "SubjectRules.h"
#include "TestFolder.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"
#include "frmExam.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

// Gives all stored scores as one text, such as "S001 数学 80 90 87 0.3": student number, subject,
// coursework, exam, term score, ratio. Rows are parted by "; " and an empty table gives an empty
// text. The fixed order by student and subject is needed to compare it with a literal.
QString scoreRows() {
    const auto rows = CurrentDb().OpenRecordset(QStringLiteral(
        "Select tblStudent.学号, tblSubject.科目, psRepair, Mark, RepairMark, Per From tblExam "
        "Inner Join tblStudent On tblStudent.ID = tblExam.StudentID "
        "Inner Join tblSubject On tblSubject.ID = tblExam.SubjectID Order By tblStudent.学号, tblSubject.科目"));
    QStringList lines;
    for (int row = 0; row < rows->RecordCount(); ++row) {
        QStringList fields;
        for (int field = 0; field < rows->FieldCount(); ++field)
            fields << rows->ValueAt(row, field).toString();
        lines << fields.join(QLatin1Char(' '));
    }
    return lines.join(QStringLiteral("; "));
}

} // namespace

class tst_frmExam : public QObject {
    Q_OBJECT
private slots:
    // The order matters: the school has to be in the database before the window is built, because
    // the window's class and subject lists are expected to be filled from the start.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddSmallSchool();
        // Level 2 is one of the two levels that may open the window;
        // levelDecidesWhetherTheWindowOpens covers the others.
        CurrentUserLevel = QStringLiteral("2");
        m_window = std::make_unique<frmExam>();
        // The focus tests need the active window, since key presses and focus changes depend on
        // it.
        QVERIFY(ShowActive(m_window.get()));
    }
    // The window goes first, while the prompt and the database it works with still exist. The
    // globals are cleared because they would otherwise carry over into the next test.
    void cleanup() {
        m_window.reset();
        m_prompt.reset();
        m_folder.reset();
        CurrentUserLevel.clear();
        CurrentUserName.clear();
    }

    void controlsWithTheirTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label1") << "Label1"
                                << "输入每个人人的对应科目的信息";
        QTest::newRow("Label2(0)") << "Label2(0)"
                                   << "班级";
        QTest::newRow("Label2(1)") << "Label2(1)"
                                   << "科目";
        QTest::newRow("Label2(2)") << "Label2(2)"
                                   << "平时成绩";
        QTest::newRow("Label2(3)") << "Label2(3)"
                                   << "考试成绩";
        QTest::newRow("Label2(4)") << "Label2(4)"
                                   << "期评成绩";
        QTest::newRow("Label2(5)") << "Label2(5)"
                                   << "比率(为小数)";
        QTest::newRow("Label3") << "Label3"
                                << "期评成绩=平时成绩*a%+考试成绩*（1- a%）";
        QTest::newRow("lbl") << "lbl"
                             << "学生信息";
        // Empty because no student is chosen yet; a click in the student list fills it.
        QTest::newRow("lblName") << "lblName"
                                 << "";
    }
    // The texts are compared in full, so any change of wording in the window has to be made in the
    // table too.
    void controlsWithTheirTexts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(Child<QLabel>(m_window.get(), name)->text(), text);
    }

    void startingState() {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("考试信息管理"));
        QCOMPARE(Child<QPushButton>(m_window.get(), "isButton1")->text(), QStringLiteral("成绩录入"));
        auto* classes = Child<QComboBox>(m_window.get(), "comClass");
        auto* subjects = Child<QComboBox>(m_window.get(), "comSubject");
        QVERIFY(classes->isEditable());
        // The lists are filled but nothing is preselected, so the user has to choose both class
        // and subject.
        QCOMPARE(classes->currentText(), QString());
        QCOMPARE(subjects->currentText(), QString());
        QStringList classNames, subjectNames;
        for (int i = 0; i < classes->count(); ++i)
            classNames << classes->itemText(i);
        for (int i = 0; i < subjects->count(); ++i)
            subjectNames << subjects->itemText(i);
        QCOMPARE(classNames, QStringList({"一班", "二班"}));
        QCOMPARE(subjectNames, QStringList({"数学", "语文"}));
        QCOMPARE(field("UsrText1")->Text(), QString());
        QCOMPARE(field("UsrText2")->Text(), QString());
        // The term score and the ratio start at "0" while the two scores start empty; an untouched
        // ratio therefore counts as 0 and not as missing.
        QCOMPARE(field("UsrText3")->Text(), QStringLiteral("0"));
        QCOMPARE(field("UsrText4")->Text(), QStringLiteral("0"));
        // The term score is worked out by the window and cannot be typed.
        QVERIFY(!field("UsrText3")->isEnabled());
        for (const char* name : {"UsrText1", "UsrText2", "UsrText3", "UsrText4"})
            QVERIFY2(field(name)->isNumber(), name);
        // Students appear only after a class is chosen.
        QVERIFY(Items(students()).isEmpty());
        QCOMPARE(Child<QWidget>(m_window.get(), "lstStudent")->geometry(), QRect(320, 16, 201, 280));
        QCOMPARE(Child<QWidget>(m_window.get(), "isButton1")->geometry(), QRect(72, 216, 113, 20));
    }

    void tabAndEnterFollowTheWindowOrder() {
        Child<QComboBox>(m_window.get(), "comClass")->setFocus(Qt::OtherFocusReason);
        QStringList visited;
        // There are seven stops; the eighth step shows that Tab returns to the first one.
        for (int i = 0; i < 8; ++i) {
            visited << focusedControl();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The save button comes between the two scores in this order, and UsrText3 is skipped
        // because it is disabled.
        QCOMPARE(visited, QStringList({"comClass", "comSubject", "lstStudent", "UsrText1", "isButton1", "UsrText2",
                                       "UsrText4", "comClass"}));

        // Enter in a field moves on to the same control that Tab would reach.
        const QList<QPair<QString, QString>> enterMoves = {
            {"UsrText1", "isButton1"}, {"UsrText2", "UsrText4"}, {"UsrText4", "comClass"}};
        for (const auto& [from, to] : enterMoves) {
            // The key goes to the inner edit of the field, because that is the widget that really
            // holds the focus.
            field(from)->txtText1()->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(field(from)->txtText1(), Qt::Key_Return);
            // Waits for the expected control, so a focus change that arrives a little later
            // through the event loop still counts.
            QTRY_COMPARE(focusedControl(), to);
        }
        // Enter on the save button saves.
        QTest::keyClick(Child<QPushButton>(m_window.get(), "isButton1"), Qt::Key_Return);
        // Nothing has been typed, so the message about a required field is the sign that the save
        // was started, and exactly once.
        QCOMPARE(m_prompt->messageTexts(), QStringList({"必填项,不允许为空!"}));
    }

    void classChoiceFillsTheStudentList() {
        chooseClass("一班");
        QCOMPARE(Items(students()), QStringList({"S001", "S002"}));
        chooseClass("二班");
        QCOMPARE(Items(students()), QStringList({"S003", "S004"}));
        // There is no such class, and the list must become empty instead of keeping the students
        // of the class before.
        chooseClass("三班");
        QVERIFY(Items(students()).isEmpty());
        // Picked from the list, not typed.
        auto* classes = Child<QComboBox>(m_window.get(), "comClass");
        classes->setFocus(Qt::OtherFocusReason);
        // None of the typed names selected a list item, so Down lands on the first one, 一班. The
        // student list has to follow a pick just as it follows typing.
        QTest::keyClick(classes, Qt::Key_Down);
        QCOMPARE(classes->currentText(), QStringLiteral("一班"));
        QCOMPARE(Items(students()), QStringList({"S001", "S002"}));
    }

    // The chosen student is kept apart from the list on show: after the change to 二班 the list has
    // other students, yet the name stays and the score goes to S002.
    void studentChoiceOutlivesAClassChange() {
        chooseClass("一班");
        QVERIFY(ClickItem(students(), "S002"));
        QCOMPARE(Child<QLabel>(m_window.get(), "lblName")->text(), QStringLiteral("李四"));
        chooseClass("二班");
        QCOMPARE(Items(students()), QStringList({"S003", "S004"}));
        QCOMPARE(Child<QLabel>(m_window.get(), "lblName")->text(), QStringLiteral("李四"));
        enter("数学", "80", "90", "0.3");
        QCOMPARE(scoreRows(), QStringLiteral("S002 数学 80 90 87 0.3"));
    }

    void termScoreInTheGeneralForm_data() {
        QTest::addColumn<QString>("coursework");
        QTest::addColumn<QString>("exam");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("term");
        QTest::newRow("87") << "80"
                            << "90"
                            << "0.3"
                            << "87";
        QTest::newRow("89.2, not 89.19999999999999") << "85"
                                                     << "92"
                                                     << "0.4"
                                                     << "89.2";
        QTest::newRow("ratio 0 takes the exam") << "60"
                                                << "70"
                                                << "0"
                                                << "70";
        QTest::newRow("ratio 1 takes the coursework") << "60"
                                                      << "70"
                                                      << "1"
                                                      << "60";
        // 77.5 × 0.5 + 88.5 × 0.5 = 38.75 + 44.25 = 83; the ratio is typed with the point first,
        // which is allowed.
        QTest::newRow("fractions") << "77.5"
                                   << "88.5"
                                   << ".5"
                                   << "83";
    }
    void termScoreInTheGeneralForm() {
        QFETCH(QString, coursework);
        QFETCH(QString, exam);
        QFETCH(QString, ratio);
        QFETCH(QString, term);
        chooseStudent("一班", "S001");
        enter("数学", coursework, exam, ratio);
        // The field shows the text form, so 89.19999999999999 would fail here.
        QCOMPARE(field("UsrText3")->Text(), term);
        QCOMPARE(m_prompt->messageTexts(), QStringList({"更新成功"}));
        // Student and subject are new to the table, so it holds just this one row and no condition
        // is needed.
        QCOMPARE(Scalar("Select RepairMark From tblExam").toDouble(), term.toDouble());
        QCOMPARE(Scalar("Select Per From tblExam").toDouble(), ratio.toDouble());
    }

    // The question about overwriting depends on student and subject together: a second subject for
    // the same student is stored as a new row without being asked about.
    void secondSubjectAddsARow() {
        chooseStudent("一班", "S001");
        enter("数学", "80", "90", "0.3");
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages[0].text, QStringLiteral("更新成功"));
        QCOMPARE(m_prompt->messages[0].flags, 64);
        QCOMPARE(scoreRows(), QStringLiteral("S001 数学 80 90 87 0.3"));

        // Cleared so that the next check sees only the messages of the second entry.
        m_prompt->messages.clear();
        enter("语文", "70", "60", "0.5");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"更新成功"}));
        QCOMPARE(scoreRows(), QStringLiteral("S001 数学 80 90 87 0.3; S001 语文 70 60 65 0.5"));
    }

    void sameSubjectAsksBeforeOverwriting_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messagesAfterQuestion");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("newLines");
        // 50 × 0.3 + 40 × 0.7 = 15 + 28 = 43. The history line has the values before and after the
        // arrow in the order coursework, exam, ratio, term, which is not the order of scoreRows.
        QTest::newRow("yes") << int(AnswerYes) << QStringList({"更新成功"})
                             << "S001 数学 50 40 43 0.3; S001 语文 70 60 65 0.5"
                             << QStringList({"成绩录入 admin S001 数学 80/90/0.3/87 → 50/40/0.3/43"});
        // A refusal leaves the row as it was, shows no further message and writes no history line.
        QTest::newRow("no") << int(AnswerNo) << QStringList() << "S001 数学 80 90 87 0.3; S001 语文 70 60 65 0.5"
                            << QStringList();
    }
    void sameSubjectAsksBeforeOverwriting() {
        QFETCH(int, answer);
        QFETCH(QStringList, messagesAfterQuestion);
        QFETCH(QString, rows);
        QFETCH(QStringList, newLines);
        // The history lines name the user, so the name has to be set before the first save.
        CurrentUserName = TestAdminName;
        chooseStudent("一班", "S001");
        enter("数学", "80", "90", "0.3");
        enter("语文", "70", "60", "0.5");
        m_prompt->messages.clear();
        // Queued before the button is pressed, because the question comes up and is answered
        // inside enter.
        m_prompt->messageAnswers.enqueue(answer);
        enter("数学", "50", "40", "0.3");
        // Stops the test here if nothing was asked, since the next lines read the first message.
        QVERIFY(!m_prompt->messages.isEmpty());
        QCOMPARE(m_prompt->messages[0].text, QStringLiteral("该学生已经录入一次考试信息,是否覆盖?"));
        QCOMPARE(m_prompt->messages[0].flags, 36);
        QCOMPARE(m_prompt->messageTexts().mid(1), messagesAfterQuestion);
        QCOMPARE(scoreRows(), rows);
        // Counts the table itself, as the joins in scoreRows would hide a row without a matching
        // student or subject.
        QCOMPARE(Scalar("Select Count(*) From tblExam").toInt(), 2);
        // The first two entries had no row before them, which the history shows as -/-/-/-.
        QCOMPARE(HistoryLineTexts(), QStringList({"成绩录入 admin S001 数学 -/-/-/- → 80/90/0.3/87",
                                                  "成绩录入 admin S001 语文 -/-/-/- → 70/60/0.5/65"}) +
                                         newLines);
    }

    // Another workstation changes the row while the overwrite question is open.
    void overwriteReplacesOnlyTheValuesAskedAbout_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("messagesAfterQuestion");
        QTest::addColumn<QString>("rows");
        // Builds the expected refusal around the values stored at that moment, so the user sees
        // what another workstation has put there.
        const auto refused = [](const QString& now) {
            return QStringList(
                {"该记录已被其他用户修改,没有覆盖。\n现在的成绩:" + now + "\n如仍要覆盖,请再点击“成绩录入”。"});
        };
        // The other workstation's row is consistent in itself: 81 × 0.3 + 90 × 0.7 = 87.3.
        QTest::newRow("score changed") << "Update tblExam Set psRepair = 81, RepairMark = 87.3"
                                       << refused("平时成绩 81,考试成绩 90,期评成绩 87.3,比率 0.3")
                                       << "S001 数学 81 90 87.3 0.3";
        // Scores and term are the same as before and only the ratio differs; that too must stop
        // the overwrite, so the ratio has to be part of the comparison.
        QTest::newRow("only the ratio changed")
            << "Update tblExam Set Per = 0.5" << refused("平时成绩 80,考试成绩 90,期评成绩 87,比率 0.5")
            << "S001 数学 80 90 87 0.5";
        // With the row gone there is nothing of another user's to lose, and the entry is stored as
        // a new row.
        QTest::newRow("row deleted") << "Delete From tblExam" << QStringList({"更新成功"}) << "S001 数学 50 40 43 0.3";
        // The control case: with the row untouched, the overwrite goes through.
        QTest::newRow("nothing changed") << "" << QStringList({"更新成功"}) << "S001 数学 50 40 43 0.3";
    }
    void overwriteReplacesOnlyTheValuesAskedAbout() {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, messagesAfterQuestion);
        QFETCH(QString, rows);
        chooseStudent("一班", "S001");
        enter("数学", "80", "90", "0.3");
        m_prompt->messages.clear();
        // A second connection to the same database, so the change comes from outside the
        // connection the window uses.
        clsCurrentDb otherWorkstation(CurrentDb().DatabasePath());
        // Called while the question is open, which is after the window has read the old values and
        // before it writes the new ones.
        m_prompt->atQuestion = [&] {
            if (!meanwhile.isEmpty())
                otherWorkstation.ExeSql(meanwhile);
        };
        // No answer is queued, so this test relies on the prompt's own answer letting the
        // overwrite go on.
        enter("数学", "50", "40", "0.3");
        // The function refers to local variables of this test and must not outlive them. It also
        // must not run again at the second question below, or the row would change once more.
        m_prompt->atQuestion = nullptr;
        // value(0) gives an empty text if there was no message, so the comparison fails instead of
        // the test crashing.
        QCOMPARE(m_prompt->messageTexts().value(0), QStringLiteral("该学生已经录入一次考试信息,是否覆盖?"));
        QCOMPARE(m_prompt->messageTexts().mid(1), messagesAfterQuestion);
        // After a refusal these are the other workstation's values, not a mixture of both entries.
        QCOMPARE(scoreRows(), rows);

        // Asked again over the values now stored, the overwrite goes through.
        if (messagesAfterQuestion.first() != QStringLiteral("更新成功")) {
            m_prompt->messages.clear();
            // The refusal has left the typed 50, 40 and 0.3 in the fields, so pressing the button
            // again is enough.
            Click(m_window.get(), "isButton1");
            QCOMPARE(m_prompt->messageTexts(), QStringList({"该学生已经录入一次考试信息,是否覆盖?", "更新成功"}));
            QCOMPARE(scoreRows(), QStringLiteral("S001 数学 50 40 43 0.3"));
        }
    }

    // Calls WriteScore directly, without the window, to reach the case in which a row appears
    // after the window found none.
    void rowMadeElsewhereIsNotOverwrittenUnasked() {
        const QVariant student = Scalar("Select ID From tblStudent Where 学号 = 'S001'");
        const QVariant subject = Scalar("Select ID From tblSubject Where 科目 = '数学'");
        // The values 1, 2 and 1 × 0.3 + 2 × 0.7 = 1.7 differ from those written below, so an
        // overwrite could not go unnoticed. In the write, std::nullopt stands where the earlier
        // values would be and says that no row was seen.
        Exec(
            "Insert Into tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) Values (?, ?, 1, 2, 1.7, 0.3)",
            {subject, student});
        // Asked about no row: the row another workstation made meanwhile stays.
        QVERIFY_THROWS_EXCEPTION(ConflictError,
                                 WriteScore(CurrentDb(), {ScoreSource::Entry, TestAdminName, {}},
                                            {student, subject, std::nullopt, ScoreValues{80, 90, 0.3, 87}}));
        QCOMPARE(ScoreValuesText(*ReadScore(CurrentDb(), student, subject)),
                 QStringLiteral("平时成绩 1,考试成绩 2,期评成绩 1.7,比率 0.3"));
        QCOMPARE(scoreRows(), QStringLiteral("S001 数学 1 2 1.7 0.3"));
    }

    void noStudentStillFillsTheTermFirst() {
        chooseClass("一班");
        // No student has been clicked. The term score is worked out and shown first, 85 × 0.4 + 92
        // × 0.6 = 89.2, and only then is the entry refused.
        enter("数学", "85", "92", "0.4");
        QCOMPARE(field("UsrText3")->Text(), QStringLiteral("89.2"));
        QCOMPARE(m_prompt->messageTexts(), QStringList({"请您先选择班级,在点击右侧的学号选中学生!"}));
        QCOMPARE(Scalar("Select Count(*) From tblExam").toInt(), 0);
    }

    void refusalsStoreNothing_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("coursework");
        QTest::addColumn<QString>("exam");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("message");
        // The control that should have the focus after the message, so the user can correct the
        // value at once; empty where the test does not check it.
        QTest::addColumn<QString>("focused");
        QTest::newRow("no coursework") << "数学"
                                       << ""
                                       << "90"
                                       << "0.3"
                                       << "必填项,不允许为空!"
                                       << "UsrText1";
        QTest::newRow("no exam") << "数学"
                                 << "80"
                                 << ""
                                 << "0.3"
                                 << "必填项,不允许为空!"
                                 << "UsrText2";
        QTest::newRow("coursework with two points") << "数学"
                                                    << "1.2.3"
                                                    << "90"
                                                    << "0.3"
                                                    << "平时成绩“1.2.3”不是一个数字,请重新输入"
                                                    << "UsrText1";
        QTest::newRow("exam only a point") << "数学"
                                           << "80"
                                           << "."
                                           << "0.3"
                                           << "考试成绩“.”不是一个数字,请重新输入"
                                           << "UsrText2";
        // The field starts at "0", so an empty ratio arises only when the user clears it; it is
        // refused and not taken as 0.
        QTest::newRow("ratio emptied") << "数学"
                                       << "80"
                                       << "90"
                                       << ""
                                       << "请输入比率"
                                       << "UsrText4";
        QTest::newRow("ratio as a percentage") << "数学"
                                               << "60"
                                               << "70"
                                               << "30"
                                               << "比率必须是0到1之间的小数(例如30%请输入0.3),请重新输入"
                                               << "UsrText4";
        // Just above the upper limit. Ratio 1 itself is accepted, as the test of the term score
        // shows.
        QTest::newRow("ratio above 1") << "数学"
                                       << "60"
                                       << "70"
                                       << "1.01"
                                       << "比率必须是0到1之间的小数(例如30%请输入0.3),请重新输入"
                                       << "UsrText4";
        // Full marks are set to 100 for 数学 in the test below, and a fraction above them is already
        // too much.
        QTest::newRow("coursework above 满分") << "数学"
                                               << "100.5"
                                               << "90"
                                               << "0.3"
                                               << "成绩 100.5 超过了本科目的满分 100"
                                               << "UsrText1";
        QTest::newRow("exam above 满分") << "数学"
                                         << "80"
                                         << "101"
                                         << "0.3"
                                         << "成绩 101 超过了本科目的满分 100"
                                         << "UsrText2";
        // The subject box can be typed into, so a name that is not in its list can reach the save.
        QTest::newRow("unknown subject") << "物理"
                                         << "80"
                                         << "90"
                                         << "0.3"
                                         << "您输入的科目不存在,请先添加科目"
                                         << "";
        QTest::newRow("no subject") << ""
                                    << "80"
                                    << "90"
                                    << "0.3"
                                    << "您输入的科目不存在,请先添加科目"
                                    << "";
    }
    void refusalsStoreNothing() {
        QFETCH(QString, subject);
        QFETCH(QString, coursework);
        QFETCH(QString, exam);
        QFETCH(QString, ratio);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        SubjectRules rules;
        rules.full = 100;
        // Set for 数学 only and for all rows alike; the rows that fail for another reason stay below
        // 100 or never reach a known subject.
        SaveSubjectRules(CurrentDb(), Scalar("Select ID From tblSubject Where 科目 = '数学'").toInt(), rules);
        chooseStudent("一班", "S001");
        enter(subject, coursework, exam, ratio);
        // Exactly one message: an entry is refused for its first problem and the others are not
        // listed.
        QCOMPARE(m_prompt->messageTexts(), QStringList({message}));
        if (!focused.isEmpty())
            QCOMPARE(focusedControl(), focused);
        QCOMPARE(Scalar("Select Count(*) From tblExam").toInt(), 0);
    }

    void scoresUpToFullMarksAreStored() {
        SubjectRules rules;
        rules.full = 150;
        SaveSubjectRules(CurrentDb(), Scalar("Select ID From tblSubject Where 科目 = '语文'").toInt(), rules);
        chooseStudent("一班", "S001");
        // 150 equals the full marks and is accepted, so the limit itself belongs to the allowed
        // range.
        enter("语文", "150", "120", "0.5");
        enter("数学", "120", "100", "0.5"); // no 满分 set: nothing to refuse
        QCOMPARE(m_prompt->messageTexts(), QStringList({"更新成功", "更新成功"}));
        // 150 × 0.5 + 120 × 0.5 = 135 and 120 × 0.5 + 100 × 0.5 = 110, together 245, so both rows
        // were stored with their own scores.
        QCOMPARE(Scalar("Select Sum(RepairMark) From tblExam").toDouble(), 245.0);
    }

    void failedInsertIsShownNotReportedAsSaved() {
        if (TestsUseServer())
            QSKIP("the failing trigger is written for SQLite");
        // The trigger makes the insert itself fail, after all checks of the window have passed,
        // and gives a known text to look for.
        Exec("Create Trigger refuseScores Before Insert On tblExam Begin Select Raise(Abort, '磁盘已满'); End");
        chooseStudent("一班", "S001");
        enter("数学", "80", "90", "0.3");
        // One message only, so the error is not followed by the message of success.
        QCOMPARE(m_prompt->messages.size(), 1);
        // The database's own reason has to reach the user; the words around it are left open.
        QVERIFY2(m_prompt->messages[0].text.contains("磁盘已满"), qPrintable(m_prompt->messages[0].text));
        QCOMPARE(Scalar("Select Count(*) From tblExam").toInt(), 0);
        // The window stays usable: once the fault is gone the same entry is stored.
        Exec("Drop Trigger refuseScores");
        m_prompt->messages.clear();
        // The fields still hold the entry after the failure, so it can be saved again without
        // typing.
        Click(m_window.get(), "isButton1");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"更新成功"}));
        QCOMPARE(scoreRows(), QStringLiteral("S001 数学 80 90 87 0.3"));
    }

    void levelDecidesWhetherTheWindowOpens_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("opens");
        QTest::newRow("super administrator") << "1" << true;
        QTest::newRow("administrator") << "2" << true;
        QTest::newRow("ordinary user") << "3" << false;
    }
    // Replaces the level given by init. The window from init stays open and plays no part here;
    // Open is asked for another one.
    void levelDecidesWhetherTheWindowOpens() {
        QFETCH(QString, level);
        QFETCH(bool, opens);
        CurrentUserLevel = level;
        // Open returns null when the level is too low; otherwise the window belongs to the caller,
        // and the unique_ptr deletes it at the end of the test.
        std::unique_ptr<frmExam> window(frmExam::Open());
        QCOMPARE(bool(window), opens);
        QCOMPARE(m_prompt->messageTexts(), opens ? QStringList() : QStringList({"权限不足,无法完成此动作!"}));
    }

private:
    UsrText* field(const QString& name) const { return Child<UsrText>(m_window.get(), name); }
    QListWidget* students() const { return Child<QListWidget>(m_window.get(), "lstStudent"); }

    // The described name of the control that has the focus.
    QString focusedControl() const {
        // The focus usually sits on an inner edit, such as txtText1 or the line edit of a combo
        // box, so the search climbs through the parents until a name with one of the known
        // prefixes turns up.
        for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
            const QString name = widget->objectName();
            if (name.startsWith("com") || name.startsWith("UsrText") || name.startsWith("lst") ||
                name.startsWith("isButton"))
                return name;
        }
        return QStringLiteral("(none)");
    }

    // Types the name instead of picking it, so a class that does not exist can be entered as well.
    // A failed check in here ends only this helper; the calling test is marked as failed but runs
    // on.
    void chooseClass(const QString& name) {
        auto* classes = Child<QComboBox>(m_window.get(), "comClass");
        TypeInto(classes->lineEdit(), name);
        QCOMPARE(classes->currentText(), name);
    }
    // The class comes first because the student list is empty until one is chosen.
    void chooseStudent(const QString& className, const QString& studentNo) {
        chooseClass(className);
        QVERIFY(ClickItem(students(), studentNo));
    }
    // Fills the fields and presses the save button.
    void enter(const QString& subject, const QString& coursework, const QString& exam, const QString& ratio) {
        TypeInto(Child<QComboBox>(m_window.get(), "comSubject")->lineEdit(), subject);
        // UsrText3 is left out of the filling because the window works out the term score itself.
        TypeInto(field("UsrText1"), coursework);
        TypeInto(field("UsrText2"), exam);
        TypeInto(field("UsrText4"), ratio);
        Click(m_window.get(), "isButton1");
    }

    // Members are destroyed in reverse order, so even without cleanup the window would go before
    // the prompt and the folder.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmExam> m_window;
};

// Widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(tst_frmExam)
#include "tst_frmExam.moc"
