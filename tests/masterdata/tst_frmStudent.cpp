/*
 * Works the student window frmStudent from outside, with clicks, keys and typed text on widgets
 * looked up by object name, and compares the screen, the recorded prompts and the stored rows.
 * Every test starts from a new database with the four students of SmallSchool. What was saved is
 * read back with SQL instead of from the window, so a display that merely looks right can't pass
 * for a save. CurrentUserLevel, CurrentUserName and SelectedStudentNo are globals the window works
 * with; a test that needs special values sets them before it opens the window, and cleanup()
 * clears them for the next one.
 */
#include "FormHelpers.h"
#include "HistoryLines.h"
#include "RecordsetModel.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TestFolder.h"
#include "WindowDriver.h"
#include "clsCurrentDb.h"
#include "frmClass.h"
#include "frmStudent.h"
#include "usrBar.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Has a quote, a semicolon and a comment start in it: pasted raw into SQL text, the quote would
// end the literal early. It comes back unchanged only if the window hands it over as a plain
// value.
const QString Injection = QStringLiteral("x'; DROP TABLE tblStudent;--");

// Every student as "number/name/class", in ID order.
QStringList StoredStudents() {
    // The class name comes from a subquery and not from a join, so a student with no class or a
    // vanished one still gives a line, with nothing after the last slash. Ordering by ID keeps a
    // student in place when the number changes and puts a new one last, which the comparisons with
    // SmallSchool + one entry rely on.
    const auto rows = CurrentDb().OpenRecordset(
        "SELECT 学号, 名字, (SELECT 班级名称 FROM tblClass WHERE tblClass.ID = tblStudent.ClassID) "
        "FROM tblStudent ORDER BY ID");
    QStringList texts;
    for (int row = 0; row < rows->RecordCount(); ++row)
        texts << rows->ValueAt(row, 0).toString() + '/' + rows->ValueAt(row, 1).toString() + '/' +
                     rows->ValueAt(row, 2).toString();
    return texts;
}

// What AddSmallSchool() must have stored. The position here is also the grid row: clickRow(1)
// selects S002.
const QStringList SmallSchool = {"S001/张三/一班", "S002/李四/一班", "S003/王五/二班", "S004/赵六/二班"};

// Gives the student one score of 80 in each of the subjects with ID 1 to count; a count of 0 adds
// nothing. A second call for the same student starts at subject 1 again. An unknown number inserts
// no row and raises no complaint, as the SELECT then finds nobody.
void AddScores(const QString& number, int count) {
    for (int i = 0; i < count; ++i)
        Exec("INSERT INTO tblExam (SubjectID, StudentID, Mark) SELECT ?, ID, 80 FROM tblStudent WHERE 学号 = ?",
             {i + 1, number});
}

// Finds the scores by way of the student, so it gives 0 once the student is gone, even if score
// rows were left behind. After a deletion, count tblExam itself as well.
int ScoresOf(const QString& number) {
    return Scalar("SELECT Count(*) FROM tblExam WHERE StudentID IN (SELECT ID FROM tblStudent WHERE 学号 = ?)",
                  {number})
        .toInt();
}

} // namespace

class tst_frmStudent : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // what an earlier one stored. The folder must exist before the database, and the database
    // before the school. Level 1 may open the window; level 3 is the one levelThreeIsRefused()
    // tries.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddSmallSchool();
        CurrentUserLevel = QStringLiteral("1");
        SelectedStudentNo.clear();
    }
    // Runs after a failed test too. The windows go first, while the prompt and the database folder
    // they work with still exist. The globals outlive the window, so a number left in
    // SelectedStudentNo would narrow the next test's grid.
    void cleanup() {
        m_window.reset();
        m_area.reset();
        m_prompt.reset();
        m_folder.reset();
        CurrentUserLevel.clear();
        CurrentUserName.clear();
        SelectedStudentNo.clear();
    }

    void opensWithEveryStudentAndTheFirstRowInTheFields() {
        open();
        QCOMPARE(m_window->windowTitle(), QStringLiteral("学员信息录入"));
        QCOMPARE(grid()->model()->rowCount(), 4);
        QStringList headings;
        for (int column = 0; column < grid()->model()->columnCount(); ++column)
            headings << grid()->model()->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headings, QStringList({"ID", "学号", "名字", "ClassID"}));
        // Nothing has been clicked yet: opening alone makes the first row current and loads it
        // into the fields.
        QCOMPARE(number()->Text(), QStringLiteral("S001"));
        QCOMPARE(name()->Text(), QStringLiteral("张三"));
        QCOMPARE(classBox()->currentText(), QStringLiteral("一班"));
        QCOMPARE(classBox()->count(), 2);
        QCOMPARE(classBox()->itemText(1), QStringLiteral("二班"));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // Places in twips as designed; the captions (labels: top-left corner only, as large as their text).
    void controlsAreAtTheirDesignedPlaces_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("caption");
        // Twips are converted by TwipsRect when the row is built. An empty caption marks a control
        // whose text isn't compared, such as the class box.
        QTest::newRow("frame") << "frabaseInfo" << TwipsRect(120, 120, 10935, 615) << "基本信息";
        QTest::newRow("new class") << "isButton3" << TwipsRect(7200, 240, 1095, 300) << "新增班级";
        QTest::newRow("class box") << "ComClass" << TwipsRect(5400, 240, 1695, 300) << "";
        QTest::newRow("name") << "UsrText5" << TwipsRect(3240, 240, 1215, 300) << "";
        QTest::newRow("number") << "UsrText1" << TwipsRect(720, 240, 1695, 300) << "";
        QTest::newRow("class caption") << "Label4" << TwipsRect(4560, 240, 0, 0) << "所在班级";
        QTest::newRow("name caption") << "Label1" << TwipsRect(2520, 240, 0, 0) << "姓  名";
        QTest::newRow("number caption") << "Label25" << TwipsRect(120, 240, 0, 0) << "学号";
    }
    void controlsAreAtTheirDesignedPlaces() {
        QFETCH(QString, control);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        open();
        const QWidget* widget = Child<QWidget>(m_window.get(), control);
        // Labels are listed with a width and height of 0, which makes the rectangle empty; for
        // them just the corner counts, since their size depends on the font.
        if (place.isEmpty())
            QCOMPARE(widget->pos(), place.topLeft());
        else
            QCOMPARE(widget->geometry(), place);
        // Only labels, buttons and group boxes have a caption to compare; for other widgets the
        // chain ends without a check.
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            QCOMPARE(label->text(), caption);
        else if (const auto* button = qobject_cast<const QPushButton*>(widget))
            QCOMPARE(button->text(), caption);
        else if (const auto* frame = qobject_cast<const QGroupBox*>(widget))
            QCOMPARE(frame->title(), caption);
        // The toolbar begins at 840 twips, below the frame, which ends at 120 + 615 = 735.
        QCOMPARE(Child<QWidget>(m_window.get(), "usrBar1")->pos(), QPoint(Twips(120), Twips(840)));
    }

    void levelThreeIsRefused() {
        CurrentUserLevel = QStringLiteral("3");
        // Asks Create() and not the constructor that open() uses, because the refusal shows as a
        // null result. The unique_ptr frees the window should one be made after all.
        std::unique_ptr<QWidget> refused(frmStudent::Create());
        QVERIFY(!refused);
        QCOMPARE(m_prompt->messageTexts(), QStringList({"权限不足,无法完成此动作!"}));
    }

    void selectedStudentNoChoosesTheRowsAndIsCleared_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("shownNumber");
        QTest::newRow("known") << "S003" << 1 << "S003";
        // An unknown number gives an empty grid and empty fields; it doesn't fall back to the
        // whole list as an empty selection does.
        QTest::newRow("unknown") << "S999" << 0 << "";
        QTest::newRow("none") << "" << 4 << "S001";
    }
    void selectedStudentNoChoosesTheRowsAndIsCleared() {
        QFETCH(QString, selected);
        QFETCH(int, rows);
        QFETCH(QString, shownNumber);
        // Must be set before open(), as the window takes the selection while it opens.
        SelectedStudentNo = selected;
        open();
        QCOMPARE(grid()->model()->rowCount(), rows);
        QCOMPARE(number()->Text(), shownNumber);
        // The selection is good for one opening. Were it kept, the second open() below would show
        // one row, or none, instead of four.
        QVERIFY(SelectedStudentNo.isEmpty());
        open();
        QCOMPARE(grid()->model()->rowCount(), 4);
    }

    void movingThroughTheGridLoadsTheFields() {
        // The two extra students land in rows 4 and 5: S005 with no class at all, S006 with a
        // class ID that no class has.
        Exec("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES ('S005', '孙七', NULL), ('S006', '周八', 999)");
        open();
        clickRow(2);
        QCOMPARE(number()->Text(), QStringLiteral("S003"));
        QCOMPARE(name()->Text(), QStringLiteral("王五"));
        QCOMPARE(classBox()->currentText(), QStringLiteral("二班"));
        // A row without a class keeps the previous row's class; one whose class is gone shows none.
        QTest::keyClick(grid(), Qt::Key_Down);
        // From row 2 the two presses end on row 4, S005. The 二班 still shown there comes from S004
        // in row 3.
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(number()->Text(), QStringLiteral("S005"));
        QCOMPARE(classBox()->currentText(), QStringLiteral("二班"));
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(number()->Text(), QStringLiteral("S006"));
        QCOMPARE(classBox()->currentText(), QString());
        // Saving that student is refused until a class is chosen.
        Click(m_window.get(), "IsBEdit");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"您选择的班级信息错误,请确认"}));
        // The refused save left the window in edit mode, so choosing a class and saving again is
        // enough; IsBEdit isn't clicked a second time.
        TypeInto(classBox()->lineEdit(), "一班");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(StoredStudents().last(), QStringLiteral("S006/周八/一班"));
    }

    void addingStoresANewStudent() {
        open();
        // Starting from a filled row shows that IsBAddNew empties the fields; from an empty form
        // the three checks below would prove nothing.
        clickRow(1);
        Click(m_window.get(), "IsBAddNew");
        QVERIFY(window()->IsAddNew());
        QCOMPARE(number()->Text(), QString());
        QCOMPARE(name()->Text(), QString());
        QCOMPARE(classBox()->currentText(), QString());
        TypeInto(number(), "S005");
        TypeInto(name(), "孙七");
        TypeInto(classBox()->lineEdit(), "二班");
        // While adding, moving in the grid leaves the fields alone.
        clickRow(0);
        QCOMPARE(number()->Text(), QStringLiteral("S005"));
        Click(m_window.get(), "IsBSave");

        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(StoredStudents(), SmallSchool + QStringList({"S005/孙七/二班"}));
        QCOMPARE(grid()->model()->rowCount(), 5);
        // The saved student becomes the current row, here the fifth, and does not leave the
        // selection on the row clicked while adding.
        QCOMPARE(grid()->currentIndex().row(), 4);
        QVERIFY(!window()->IsAddNew());
        QCOMPARE(BarLayout(m_window.get()), BrowseLayout);
        // With the addition over, the grid must feed the fields again.
        clickRow(0);
        QCOMPARE(number()->Text(), QStringLiteral("S001"));
    }

    // The checks of a save, in their order: required fields (name first), class, duplicate number.
    void addingIsCheckedInOrder_data() {
        // Where a row has two faults, the expected message and focus tell which check comes first.
        // An empty focus column means that the focus isn't compared.
        QTest::addColumn<QString>("newNumber");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Name and number are both missing; the focus on UsrText5, the name, shows that the name
        // is looked at first.
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "一班"
                                    << "必填项,不允许为空!"
                                    << "UsrText5";
        QTest::newRow("number empty") << ""
                                      << "孙七"
                                      << "一班"
                                      << "必填项,不允许为空!"
                                      << "UsrText1";
        QTest::newRow("name empty") << "S005"
                                    << ""
                                    << "一班"
                                    << "必填项,不允许为空!"
                                    << "UsrText5";
        // S001 is taken and the class is empty. The class message must win, so the lookup for
        // duplicates comes after the class check.
        QTest::newRow("class empty before duplicate") << "S001"
                                                      << "孙七"
                                                      << ""
                                                      << "您选择的班级信息错误,请确认"
                                                      << "";
        QTest::newRow("class unknown") << "S005"
                                       << "孙七"
                                       << "九班"
                                       << "您选择的班级信息错误,请确认"
                                       << "";
        QTest::newRow("duplicate number") << "S002"
                                          << "孙七"
                                          << "一班"
                                          << "库中已经存在 S002 学号的信息! 无法保存..."
                                          << "UsrText1";
        // Numbers are compared without regard to case, so s002 collides with S002, while the
        // message repeats the number as it was typed.
        QTest::newRow("duplicate number in other case") << "s002"
                                                        << "孙七"
                                                        << "一班"
                                                        << "库中已经存在 s002 学号的信息! 无法保存..."
                                                        << "UsrText1";
    }
    void addingIsCheckedInOrder() {
        QFETCH(QString, newNumber);
        QFETCH(QString, newName);
        QFETCH(QString, className);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        open();
        Click(m_window.get(), "IsBAddNew");
        TypeInto(number(), newNumber);
        TypeInto(name(), newName);
        TypeInto(classBox()->lineEdit(), className);
        Click(m_window.get(), "IsBSave");

        QCOMPARE(m_prompt->messageTexts(), QStringList({message}));
        // Exactly the information flag, so a changed icon or an added button fails here too.
        QCOMPARE(m_prompt->messages[0].flags, int(MsgInformation));
        if (!focus.isEmpty())
            QVERIFY(HasFocus(Child<QWidget>(m_window.get(), focus)));
        QCOMPARE(StoredStudents(), SmallSchool);
        QCOMPARE(BarLayout(m_window.get()), EditLayout);
        // Still adding: the corrected entry below needs no new click on IsBAddNew and must be
        // inserted, not written over a student.
        QVERIFY(window()->IsAddNew());
        // The entry can be corrected and saved again.
        TypeInto(number(), "S009");
        TypeInto(name(), "孙七");
        TypeInto(classBox()->lineEdit(), "一班");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(StoredStudents(), SmallSchool + QStringList({"S009/孙七/一班"}));
    }

    // The search for duplicates has to leave out the edited student itself; otherwise S002, saved
    // with its number unchanged, would be refused as already present.
    void editKeepingTheNumberIsSaved() {
        open();
        clickRow(1);
        Click(m_window.get(), "IsBEdit");
        // The grid is locked while editing, so the row being edited can't change under the fields.
        // During an addition it stays usable, see addingStoresANewStudent().
        QVERIFY(!grid()->isEnabled());
        TypeInto(name(), "李思");
        TypeInto(classBox()->lineEdit(), "二班");
        Click(m_window.get(), "IsBSave");
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(StoredStudents(),
                 QStringList({"S001/张三/一班", "S002/李思/二班", "S003/王五/二班", "S004/赵六/二班"}));
        QVERIFY(grid()->isEnabled());
        QCOMPARE(BarLayout(m_window.get()), BrowseLayout);
        // Column 2 is 名字. The grid shows the new name without the window being reopened.
        QCOMPARE(grid()->model()->index(1, 2).data().toString(), QStringLiteral("李思"));
    }

    void editChangingTheNumber_data() {
        QTest::addColumn<QString>("newNumber");
        QTest::addColumn<bool>("saved");
        // Three cases of one rule: a number is taken only if another student has it. S003 belongs
        // to 王五 and is refused, S010 is free, and s002 matches only the edited student, so the
        // change of case is stored.
        QTest::newRow("onto another student's number") << "S003" << false;
        QTest::newRow("to a free number") << "S010" << true;
        QTest::newRow("own number in other case") << "s002" << true;
    }
    void editChangingTheNumber() {
        QFETCH(QString, newNumber);
        QFETCH(bool, saved);
        open();
        clickRow(1);
        Click(m_window.get(), "IsBEdit");
        TypeInto(number(), newNumber);
        Click(m_window.get(), "IsBSave");
        // Starts from the unchanged school, so the refused case needs no list of its own. Entry 1
        // is S002, and it stays second after renumbering because StoredStudents() sorts by ID.
        QStringList expected = SmallSchool;
        if (saved) {
            expected[1] = newNumber + "/李四/一班";
            QVERIFY(m_prompt->messages.isEmpty());
            QCOMPARE(BarLayout(m_window.get()), BrowseLayout);
        } else {
            QCOMPARE(m_prompt->messageTexts(), QStringList({"库中已经存在 " + newNumber + " 学号的信息! 无法保存..."}));
            QVERIFY(HasFocus(number()));
            QCOMPARE(BarLayout(m_window.get()), EditLayout);
        }
        QCOMPARE(StoredStudents(), expected);
    }

    // After 取消 the fields show the grid's current row, so a following edit stores nothing of
    // the abandoned input.
    void cancelShowsTheCurrentRow_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("shown");
        // During an addition the user can move on, here from row 1 to row 3, and cancelling must
        // show S004 and not the row where the addition began. An edit locks the grid, so it ends
        // on row 1 where it started.
        QTest::newRow("addition, then another row") << "IsBAddNew" << 3 << "S004/赵六/二班";
        QTest::newRow("edit") << "IsBEdit" << 1 << "S002/李四/一班";
    }
    void cancelShowsTheCurrentRow() {
        QFETCH(QString, button);
        QFETCH(int, row);
        QFETCH(QString, shown);
        open();
        clickRow(1);
        Click(m_window.get(), button);
        TypeInto(number(), "S100");
        TypeInto(name(), "新生");
        // Sets the text directly, without the key presses that TypeInto stands for.
        classBox()->setEditText(QStringLiteral("二班"));
        if (button == QLatin1String("IsBAddNew"))
            clickRow(row);
        Click(m_window.get(), "IsBCancel");
        QCOMPARE(number()->Text() + '/' + name()->Text() + '/' + classBox()->currentText(), shown);
        QCOMPARE(grid()->currentIndex().row(), row);
        // An edit saved with no typing writes back whatever the fields hold, so a remainder such
        // as S100 would turn up in the database.
        Click(m_window.get(), "IsBEdit");
        Click(m_window.get(), "IsBSave");
        QVERIFY2(m_prompt->messages.isEmpty(), qPrintable(m_prompt->messageTexts().join('|')));
        QCOMPARE(StoredStudents(), SmallSchool);
    }

    // Cancelling must also end the adding mode. If it lingered, the later save of S004 would be
    // treated as a new student and run into its own number instead of updating the row.
    void addThenCancelThenEditUpdatesTheCurrentRow() {
        open();
        clickRow(2);
        Click(m_window.get(), "IsBAddNew");
        Click(m_window.get(), "IsBCancel");
        QVERIFY(!window()->IsAddNew());
        clickRow(3);
        Click(m_window.get(), "IsBEdit");
        TypeInto(name(), "赵陆");
        Click(m_window.get(), "IsBSave");
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(StoredStudents(),
                 QStringList({"S001/张三/一班", "S002/李四/一班", "S003/王五/二班", "S004/赵陆/二班"}));
    }

    // The question says how many score rows go with the student.
    void deletingAStudentDeletesItsScores_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("scores");
        QTest::newRow("yes") << int(AnswerYes) << 2;
        QTest::newRow("no") << int(AnswerNo) << 2;
        QTest::newRow("yes, no scores") << int(AnswerYes) << 0;
    }
    void deletingAStudentDeletesItsScores() {
        QFETCH(int, answer);
        QFETCH(int, scores);
        // The history lines checked below carry the name of the current user.
        CurrentUserName = TestAdminName;
        AddScores("S002", scores);
        // A score of another student, which must survive each of the cases.
        AddScores("S001", 1);
        open();
        clickRow(1);
        // The question is asked within the click, so the answer has to be queued before it.
        m_prompt->messageAnswers << answer;
        Click(m_window.get(), "IsBDelData");
        QCOMPARE(m_prompt->messageTexts(),
                 QStringList({QStringLiteral("您确定要删除 名称:李四及其 %1 条成绩记录 的信息?").arg(scores)}));
        QCOMPARE(ScoresOf("S001"), 1);
        if (answer == AnswerNo) {
            QCOMPARE(StoredStudents(), SmallSchool);
            QCOMPARE(ScoresOf("S002"), scores);
            return;
        }
        QCOMPARE(StoredStudents(), QStringList({"S001/张三/一班", "S003/王五/二班", "S004/赵六/二班"}));
        // Just the one score of S001 is left in the whole table. ScoresOf("S002") would give 0
        // here even with orphaned rows.
        QCOMPARE(Scalar("SELECT Count(*) FROM tblExam").toInt(), 1);
        // One history line per deleted score, holding the old values and then the emptied ones.
        // With 0 scores, mid(0, 0) makes the expected list empty: a student without scores leaves
        // no line.
        QCOMPARE(HistoryLineTexts(), QStringList({"删除学生 admin S002 数学 -/80/-/- → -/-/-/-",
                                                  "删除学生 admin S002 语文 -/80/-/- → -/-/-/-"})
                                         .mid(0, scores));
        QCOMPARE(grid()->model()->rowCount(), 3);
        // Row 1 is now S003, the student after the deleted one, and the fields have followed.
        QCOMPARE(number()->Text(), QStringLiteral("S003"));
    }

    // A score entered for the student while the question was open was not part of the answer.
    void aScoreEnteredDuringTheQuestionKeepsTheStudent() {
        AddScores("S002", 1);
        open();
        clickRow(1);
        // Runs while the question is open, so a question that spoke of one score is answered when
        // there are two. The new score takes subject 2, since AddScores() used subject 1.
        m_prompt->atQuestion = [] {
            Exec("INSERT INTO tblExam (SubjectID, StudentID, Mark) SELECT 2, ID, 90 FROM tblStudent WHERE 学号 = "
                 "'S002'");
        };
        Click(m_window.get(), "IsBDelData");
        // The question itself and then the refusal.
        QCOMPARE(m_prompt->messages.size(), 2);
        QCOMPARE(m_prompt->messages[1].text, QStringLiteral("学员 李四 的成绩记录刚刚有了变化,没有删除。请重新删除。"));
        QCOMPARE(StoredStudents(), SmallSchool);
        QCOMPARE(ScoresOf("S002"), 2);
        QCOMPARE(grid()->model()->rowCount(), 4);
    }

    // Another workstation changed the row meanwhile: the student stays, and so do the scores.
    void aFailedDeletionKeepsTheScores() {
        AddScores("S002", 2);
        open();
        clickRow(1);
        // The window still holds 李四 from when it opened, so the row it wants to delete is no
        // longer the one stored.
        Exec("UPDATE tblStudent SET 名字 = '李肆' WHERE 学号 = 'S002'");
        Click(m_window.get(), "IsBDelData");
        QCOMPARE(m_prompt->messages.size(), 2);
        // Both scores must still be there, so removing them can't stand on its own when removing
        // the student fails.
        QCOMPARE(ScoresOf("S002"), 2);
        QCOMPARE(StoredStudents()[1], QStringLiteral("S002/李肆/一班"));
        QVERIFY(m_window->isVisible());
    }

    void databaseFailureOnSavingKeepsTheToolbarState() {
        open();
        clickRow(1);
        Click(m_window.get(), "IsBEdit");
        TypeInto(name(), "李思");
        // Comes after the edit has begun, so the save meets a row that differs from the one
        // loaded.
        Exec("UPDATE tblStudent SET 名字 = '李肆' WHERE 学号 = 'S002'");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(BarLayout(m_window.get()), EditLayout);
        // The state number is checked besides the layout, since the buttons could look right while
        // the bar reports another state.
        QCOMPARE(static_cast<usrBar*>(Child<usrBar>(m_window.get(), "usrBar1"))->CurrentSate(), 2);
        QCOMPARE(StoredStudents()[1], QStringLiteral("S002/李肆/一班"));
        // The typed name stays in the field though the database holds another, so the user's input
        // isn't lost with the failed save.
        QCOMPARE(name()->Text(), QStringLiteral("李思"));
    }

    void noCurrentRowIsRefused_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("delete") << "IsBDelData"
                                << "没有选中要删除的学员,请先在列表中选择一名学员!";
        QTest::newRow("save an edit") << "IsBSave"
                                      << "没有选中要修改的学员,请先在列表中选择一名学员!";
    }
    void noCurrentRowIsRefused() {
        QFETCH(QString, button);
        QFETCH(QString, message);
        // No student has this number, so the grid is empty and there is no current row.
        SelectedStudentNo = QStringLiteral("S999");
        open();
        // The save button is reached by way of IsBEdit. The fields are filled in completely, so
        // that neither a missing entry nor a wrong class can be the reason for the refusal.
        if (button == QLatin1String("IsBSave")) {
            Click(m_window.get(), "IsBEdit");
            TypeInto(number(), "S100");
            TypeInto(name(), "无名");
            TypeInto(classBox()->lineEdit(), "一班");
        }
        Click(m_window.get(), button);
        QCOMPARE(m_prompt->messageTexts(), QStringList({message}));
        QCOMPARE(StoredStudents(), SmallSchool);
    }

    void charactersTypedIntoTheGridChangeNothing() {
        open();
        clickRow(1);
        grid()->setFocus();
        // "S" would otherwise move to the next row whose number starts with it.
        QTest::keyClick(grid(), 'S');
        QCOMPARE(grid()->currentIndex().row(), 1);
        // A letter that begins no number, digits and a space: no such key may search, select or
        // edit. F2 follows because it is the usual key for opening a cell editor.
        QTest::keyClicks(grid(), "z0 9");
        QTest::keyClick(grid(), Qt::Key_F2);
        QCOMPARE(grid()->currentIndex().row(), 1);
        QCOMPARE(grid()->model()->index(1, 1).data().toString(), QStringLiteral("S002"));
        QCOMPARE(number()->Text(), QStringLiteral("S002"));
        QCOMPARE(StoredStudents(), SmallSchool);
        // The arrow keys must still work, so the grid may not simply swallow every key.
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(number()->Text(), QStringLiteral("S003"));
    }

    void classBoxIsRefilledOnReturningToTheWindow() {
        // Refilling depends on the window being activated among others, so this test needs a real
        // MDI area and not the lone window of open().
        m_area = std::make_unique<QMdiArea>();
        m_area->resize(900, 600);
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
        // A plain pointer, because the area takes ownership through addSubWindow; cleanup() frees
        // both windows with m_area.
        auto* student = new frmStudent;
        QMdiSubWindow* studentSub = m_area->addSubWindow(student);
        student->show();
        QMdiSubWindow* otherSub = m_area->addSubWindow(new QWidget);
        otherSub->widget()->show();
        m_area->setActiveSubWindow(studentSub);
        // The student window is to fill the area. The size may settle only after further events,
        // hence the retrying comparison.
        QTRY_COMPARE(studentSub->size(), m_area->viewport()->size());

        Click(student, "IsBAddNew");
        TypeInto(Child<UsrText>(student, "UsrText1"), "S005");
        TypeInto(Child<UsrText>(student, "UsrText5"), "孙七");
        auto* box = Child<QComboBox>(student, "ComClass");
        TypeInto(box->lineEdit(), "一班");
        Exec("INSERT INTO tblClass (班级名称) VALUES ('三班')");
        m_area->setActiveSubWindow(otherSub);
        // Leaving the window doesn't refill the box; the new class appears on returning.
        QCOMPARE(box->count(), 2);
        m_area->setActiveSubWindow(studentSub);
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(2), QStringLiteral("三班"));
        // Refilling drops the class that was typed, while the number and name of the unfinished
        // addition stay.
        QCOMPARE(box->currentText(), QString());
        QCOMPARE(Child<UsrText>(student, "UsrText1")->Text(), QStringLiteral("S005"));
        QCOMPARE(Child<UsrText>(student, "UsrText5")->Text(), QStringLiteral("孙七"));
    }

    void newClassButtonOpensTheClassList() {
        // OpenClassWindow is a replaceable static function, shared by all windows. The standard
        // one is kept so that it can be put back for the second half.
        const auto standard = frmStudent::OpenClassWindow;
        int opened = 0;
        frmStudent::OpenClassWindow = [&opened] { ++opened; };
        open();
        Click(m_window.get(), "isButton3");
        QCOMPARE(opened, 1);
        // Without the main window the class list is a window of its own, opened once.
        frmStudent::OpenClassWindow = standard;
        Click(m_window.get(), "isButton3");
        Click(m_window.get(), "isButton3");
        QList<frmClass*> lists;
        // The class list belongs to no widget the test knows, so it is looked for among the
        // top-level windows. Hidden ones don't count, and two clicks must leave exactly one
        // visible.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* list = qobject_cast<frmClass*>(top); list && list->isVisible())
                lists << list;
        QCOMPARE(lists.size(), 1);
        QVERIFY(m_window->isVisible());
        // Closed here because cleanup() knows nothing of this window.
        lists.first()->close();
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void namesAreStoredAndFoundAsTyped() {
        open();
        Click(m_window.get(), "IsBAddNew");
        TypeInto(number(), Injection);
        TypeInto(name(), Injection);
        TypeInto(classBox()->lineEdit(), "一班");
        Click(m_window.get(), "IsBSave");
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(StoredStudents().last(), Injection + "/" + Injection + "/一班");
        // The same number again: the duplicate is recognised only if the lookup treats the text
        // just as the insert did.
        Click(m_window.get(), "IsBAddNew");
        TypeInto(number(), Injection);
        TypeInto(name(), "又一个");
        TypeInto(classBox()->lineEdit(), "一班");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"库中已经存在 " + Injection + " 学号的信息! 无法保存..."}));
        // The third way the text reaches a query, as the selection on opening; one matching row
        // must come back.
        SelectedStudentNo = Injection;
        open();
        QCOMPARE(grid()->model()->rowCount(), 1);
        QCOMPARE(name()->Text(), Injection);
    }

    void resizeRuleKeepsTheGridAtTheLeftEdge() {
        open();
        m_window->resize(800, 500);
        const auto* bar = Child<usrBar>(m_window.get(), "usrBar1");
        // The grid starts right below the toolbar. Its width is the window's less 500 twips, its
        // height the window's less the top of the bar and 1000 twips.
        QCOMPARE(grid()->geometry(),
                 QRect(0, bar->y() + bar->height(), 800 - Twips(500), 500 - bar->y() - Twips(1000)));
        const QRect before = grid()->geometry();
        // At a height of 40 the rule leaves no room for the grid, so the old height is kept, while
        // the width still follows.
        m_window->resize(800, 40);
        QCOMPARE(grid()->height(), before.height());
        QCOMPARE(grid()->width(), 800 - Twips(500));
    }

private:
    // Can be called again within a test: the new window is built before the assignment destroys
    // the old one. It waits until the window is active, since focus checks and key presses depend
    // on that. A failed QVERIFY returns from open() only, not from the calling test.
    void open() {
        m_window = std::make_unique<frmStudent>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    frmStudent* window() const { return m_window.get(); }
    QTableView* grid() const { return Child<QTableView>(m_window.get(), "dg"); }
    // UsrText1 holds the student number and UsrText5 the name; the focus columns above use the
    // same object names.
    UsrText* number() const { return Child<UsrText>(m_window.get(), "UsrText1"); }
    UsrText* name() const { return Child<UsrText>(m_window.get(), "UsrText5"); }
    QComboBox* classBox() const { return Child<QComboBox>(m_window.get(), "ComClass"); }
    // Clicks in column 1, the number, and makes sure that the row became current, so that a missed
    // click is reported here and not as a puzzling difference later.
    void clickRow(int row) {
        ClickCell(grid(), row, 1);
        QCOMPARE(grid()->currentIndex().row(), row);
    }

    // Members are destroyed in reverse order, so the windows would go before the prompt and the
    // folder even without cleanup().
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmStudent> m_window;
    std::unique_ptr<QMdiArea> m_area;
};

// Creates a full QApplication, which widgets need.
QTEST_MAIN(tst_frmStudent)
#include "tst_frmStudent.moc"
