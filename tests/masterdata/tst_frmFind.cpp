/*
 * Drives the student finder window with simulated clicks and keys and checks its rows, its
 * messages and the global SelectedStudentNo. A fresh database with eight students in three classes
 * is built before a test, and the prompt is replaced by one that records its messages. Opening a
 * student window goes through the replaceable function frmFind::OpenStudentWindow, which is
 * swapped for a counter unless a test needs a real window. The tests call open() before the
 * helpers that look up the finder's widgets, and numbers() turns the grid into a list to compare
 * with AllNumbers, whose order is that of the seeding.
 */
#include "FormHelpers.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "StudentQueries.h"
#include "TestFolder.h"
#include "WindowDriver.h"
#include "clsCurrentDb.h"
#include "frmFind.h"
#include "frmStudent.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

namespace {

// Serves as both number and name of one student. Its quote would end an SQL literal if the text
// were pasted into a statement, so finding this student again shows that it was handled as plain
// data.
const QString Injection = QStringLiteral("x'; DROP TABLE tblStudent;--");

// Numbers chosen for the search: wildcards, a backslash and letters in both cases.
void AddFinderSchool() {
    Exec("INSERT INTO tblClass (班级名称) VALUES ('一班'), ('二班'), ('三班')");
    // Each entry is number, name, class. The order matters: AllNumbers repeats it, and tests use a
    // row index as a position in that list. No student is in 三班, which gives the class filter an
    // empty result to show.
    const QList<QStringList> students = {
        {"10", "张三", "一班"},  {"21", "李四", "一班"},  {"A1B", "王五", "二班"},  {"33", "赵六", "二班"},
        {"4_5", "孙七", "一班"}, {"50%", "周八", "二班"}, {"7\\8", "吴九", "一班"}, {Injection, Injection, "二班"}};
    // The class is given by name and turned into its ID by the subquery, so the classes must be
    // inserted before this loop runs.
    for (const QStringList& student : students)
        Exec("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES (?, ?, (SELECT ID FROM tblClass WHERE 班级名称 = ?))",
             {student[0], student[1], student[2]});
}

// What an unfiltered grid shows, top to bottom. Row 2 is A1B, for example, and a student added to
// the seeding must be added here at the same place.
const QStringList AllNumbers = {"10", "21", "A1B", "33", "4_5", "50%", "7\\8", Injection};

} // namespace

// Qt Test runs each private slot as a test, except init and cleanup, which wrap every test and
// every data row, and the _data slots, which supply the rows. State therefore doesn't carry over
// from one data row to the next.
class tst_frmFind : public QObject {
    Q_OBJECT
private slots:
    // The folder has to exist before the database is made in it, and the database before it is
    // seeded. The level starts at "3"; the two tests that build real student windows change it to
    // "1".
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddFinderSchool();
        CurrentUserLevel = QStringLiteral("3");
        SelectedStudentNo.clear();
        m_opened = 0;
        // Saved before the replacement below, so that cleanup can put it back and a test can ask
        // for the real opener. The replacement returns null, so a double-click is counted without
        // any window appearing.
        m_standardOpen = frmFind::OpenStudentWindow;
        frmFind::OpenStudentWindow = [this]() -> QWidget* {
            ++m_opened;
            return nullptr;
        };
    }
    // Windows go first, while the prompt and the database they may use still exist; the folder
    // goes last. The globals are reset because they outlive the test object's windows and would
    // otherwise leak into the next test.
    void cleanup() {
        m_window.reset();
        frmFind::OpenStudentWindow = m_standardOpen;
        // Student windows opened by the finder belong to no member here, so they are looked up and
        // deleted. The list is a copy, so deleting a window doesn't disturb the loop.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<frmStudent*>(top))
                delete top;
        m_prompt.reset();
        m_folder.reset();
        CurrentUserLevel.clear();
        SelectedStudentNo.clear();
    }

    // Every user may open the finder; it starts with every student and leaves the chosen student alone.
    void opensWithEveryStudent() {
        SelectedStudentNo = QStringLiteral("earlier");
        open();
        QCOMPARE(m_window->windowTitle(), QStringLiteral("学员信息查找"));
        QCOMPARE(numbers(), AllNumbers);
        QCOMPARE(classBox()->currentText(), QStringLiteral("全部班级"));
        QCOMPARE(classBox()->count(), 4);
        QVERIFY(byNumber()->isChecked());
        QVERIFY(!byName()->isChecked());
        QCOMPARE(byNumber()->text(), QStringLiteral("学号"));
        QCOMPARE(byName()->text(), QStringLiteral("姓名"));
        QCOMPARE(Child<QPushButton>(m_window.get(), "isButton1")->text(), QStringLiteral("筛选"));
        QCOMPARE(Child<QPushButton>(m_window.get(), "cmdFind")->text(), QStringLiteral("查找"));
        QCOMPARE(Child<QPushButton>(m_window.get(), "cmdAll")->text(), QStringLiteral("全部"));
        QCOMPARE(Child<QLabel>(m_window.get(), "Label1")->text(), QStringLiteral("双击显示会员对应信息"));
        QCOMPARE(Child<QLabel>(m_window.get(), "lbl")->text(), QStringLiteral("信息"));
        QCOMPARE(grid()->toolTip(), QStringLiteral("双击显示会员对应信息"));
        QCOMPARE(searchText()->Text(), QString());
        QCOMPARE(SelectedStudentNo, QStringLiteral("earlier"));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void filterByClass_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("class") << "一班" << QStringList({"10", "21", "4_5", "7\\8"});
        QTest::newRow("class without students") << "三班" << QStringList();
        QTest::newRow("no such class") << "九班" << AllNumbers;
        QTest::newRow("all classes") << "全部班级" << AllNumbers;
    }
    // Search text and the name option are set beforehand to show that the class button takes no
    // notice of either. A class name that doesn't exist filters nothing, unlike an existing class
    // without students, which gives an empty grid.
    void filterByClass() {
        QFETCH(QString, className);
        QFETCH(QStringList, found);
        open();
        TypeInto(searchText(), "ignored");
        byName()->click();
        TypeInto(classBox()->lineEdit(), className);
        Click(m_window.get(), "isButton1");
        QCOMPARE(numbers(), found);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // "Number contains": the user's % and _ stay wildcards, everything else stands for itself.
    void findByNumber_data() {
        // The text is matched anywhere in the number. "1_" becomes %1_%, which needs a character
        // after the 1: 10 and A1B fit, 21 ends in 1 and does not. "0%" becomes %0%%, which fits 10
        // and 50%. Within 一班, "1" loses A1B, which is in 二班.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("1") << "1"
                           << "全部班级" << QStringList({"10", "21", "A1B"});
        QTest::newRow("letters in other case") << "a1b"
                                               << "全部班级" << QStringList({"A1B"});
        QTest::newRow("one-character wildcard") << "1_"
                                                << "全部班级" << QStringList({"10", "A1B"});
        QTest::newRow("any-characters wildcard") << "0%"
                                                 << "全部班级" << QStringList({"10", "50%"});
        QTest::newRow("backslash is plain") << "\\"
                                            << "全部班级" << QStringList({"7\\8"});
        QTest::newRow("quote is plain") << "'; DROP"
                                        << "全部班级" << QStringList({Injection});
        QTest::newRow("nothing") << "9"
                                 << "全部班级" << QStringList();
        QTest::newRow("within a class") << "1"
                                        << "一班" << QStringList({"10", "21"});
        QTest::newRow("no such class") << "1"
                                       << "九班" << QStringList({"10", "21", "A1B"});
    }
    void findByNumber() {
        QFETCH(QString, text);
        QFETCH(QString, className);
        QFETCH(QStringList, found);
        open();
        TypeInto(classBox()->lineEdit(), className);
        TypeInto(searchText(), text);
        Click(m_window.get(), "cmdFind");
        QCOMPARE(numbers(), found);
        QVERIFY(m_prompt->messages.isEmpty());
        // The table must still be there with all eight students after every search, including the
        // one with the quote.
        QCOMPARE(Scalar("SELECT Count(*) FROM tblStudent").toInt(), AllNumbers.size());
    }

    // With the name option the whole name must match: 王五 finds A1B, while 王 and 王% find nothing,
    // in contrast to the search by number.
    void findByName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("whole name") << "王五" << QStringList({"A1B"});
        QTest::newRow("part of a name") << "王" << QStringList();
        QTest::newRow("wildcard is no wildcard here") << "王%" << QStringList();
        QTest::newRow("injection name") << Injection << QStringList({Injection});
    }
    void findByName() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        open();
        byName()->click();
        TypeInto(searchText(), text);
        Click(m_window.get(), "cmdFind");
        QCOMPARE(numbers(), found);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // Each search stands on its own conditions: the class of the one before does not linger.
    void searchesInARowUseTheirOwnClass() {
        open();
        TypeInto(searchText(), "1");
        TypeInto(classBox()->lineEdit(), "一班");
        Click(m_window.get(), "cmdFind");
        QCOMPARE(numbers(), QStringList({"10", "21"}));
        // A1B returns because the unknown class sets no condition. Had 一班 been kept from the first
        // search, the result would still be 10 and 21.
        TypeInto(classBox()->lineEdit(), "不是班级");
        Click(m_window.get(), "cmdFind");
        QCOMPARE(numbers(), QStringList({"10", "21", "A1B"}));
    }

    void emptySearchTextIsRequired() {
        open();
        // The class button works with the search box empty; only the find button insists on text.
        // The second click leaves the four students of 一班, so a refused search that reloaded the
        // grid would show up as a difference.
        Click(m_window.get(), "isButton1");
        TypeInto(classBox()->lineEdit(), "一班");
        Click(m_window.get(), "isButton1");
        const QStringList before = numbers();
        Click(m_window.get(), "cmdFind");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"必填项,不允许为空!"}));
        // The focus may be on the box itself or on a widget inside it; both count.
        QVERIFY(searchText()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == searchText());
        QCOMPARE(numbers(), before);
    }

    // Rows and class go back to the start, while the search text and the chosen option stay as the
    // user left them.
    void allStartsAgainButKeepsTheSearch() {
        open();
        byName()->click();
        TypeInto(searchText(), "王五");
        Click(m_window.get(), "cmdFind");
        QCOMPARE(numbers(), QStringList({"A1B"}));
        TypeInto(classBox()->lineEdit(), "一班");
        Click(m_window.get(), "cmdAll");
        QCOMPARE(numbers(), AllNumbers);
        QCOMPARE(classBox()->currentText(), QStringLiteral("全部班级"));
        QCOMPARE(searchText()->Text(), QStringLiteral("王五"));
        QVERIFY(byName()->isChecked());
    }

    void movingThroughTheGridChoosesEachStudent() {
        open();
        clickRow(0);
        QCOMPARE(SelectedStudentNo, QStringLiteral("10"));
        // Row 0 was chosen by the click, so the keys cover rows 1 to 3 and end on 33. After the
        // reload below, the choice must still be 33 and not 10, the number on the first row.
        for (int row = 1; row < 4; ++row) {
            QTest::keyClick(grid(), Qt::Key_Down);
            QCOMPARE(SelectedStudentNo, AllNumbers[row]);
        }
        // A new query that puts the grid on its first row is no choice of the user's.
        Click(m_window.get(), "cmdAll");
        QCOMPARE(SelectedStudentNo, QStringLiteral("33"));
    }

    // Column 2 holds the name; row 1 is student 21, 李四. An editor opened by F2 or by typing would
    // take the focus, so the focus staying on the grid shows that none opened. The value is then
    // checked in both the model and the table.
    void gridIsReadOnly() {
        open();
        clickRow(1);
        QVERIFY(!(grid()->model()->flags(grid()->model()->index(1, 2)) & Qt::ItemIsEditable));
        QTest::keyClick(grid(), Qt::Key_F2);
        QTest::keyClicks(grid(), "xyz");
        QTest::keyClick(grid(), Qt::Key_Delete);
        QCOMPARE(QApplication::focusWidget(), grid());
        QCOMPARE(grid()->model()->index(1, 2).data().toString(), QStringLiteral("李四"));
        QCOMPARE(Scalar("SELECT 名字 FROM tblStudent WHERE 学号 = '21'").toString(), QStringLiteral("李四"));
    }

    void doubleClickChoosesAndOpensTheStudentWindow() {
        open();
        clickRow(2);
        // The double-click chooses the row itself, also when the row was current already.
        SelectedStudentNo = QStringLiteral("other");
        doubleClickRow(2);
        QCOMPARE(searchText()->Text(), QStringLiteral("A1B"));
        QCOMPARE(SelectedStudentNo, QStringLiteral("A1B"));
        QCOMPARE(m_opened, 1);
        QVERIFY(searchText()->isAncestorOf(QApplication::focusWidget()));
    }

    // A student window already open with every student moves to the double-clicked one, on every
    // row; one with an addition or an edit open stays where it is and says why.
    void doubleClickMovesAnOpenStudentWindow_data() {
        QTest::addColumn<QString>("pending");
        QTest::newRow("browsing") << "";
        QTest::newRow("adding") << "IsBAddNew";
        QTest::newRow("editing") << "IsBEdit";
    }
    void doubleClickMovesAnOpenStudentWindow() {
        QFETCH(QString, pending);
        CurrentUserLevel = QStringLiteral("1");
        auto student = std::make_unique<frmStudent>();
        student->show();
        // The finder is handed this existing window instead of opening one. The lambda refers to
        // the local pointer, so it must not be called after the test body ends; cleanup destroys
        // the finder before restoring the opener.
        frmFind::OpenStudentWindow = [&student] { return student.get(); };
        if (!pending.isEmpty())
            Click(student.get(), pending);
        open();
        // The rows go forward and then back: A1B, 50%, 21. Both windows list the students in the
        // same order, so the grid row equals the zero-based record position. With an addition or
        // edit pending, the position stays 0 and each of the three double-clicks adds one message.
        for (const int row : {2, 5, 1}) {
            doubleClickRow(row);
            if (pending.isEmpty()) {
                QCOMPARE(Child<UsrText>(student.get(), "UsrText1")->Text(), AllNumbers[row]);
                QCOMPARE(student->records()->AbsolutePosition(), row);
            } else {
                QCOMPARE(student->records()->AbsolutePosition(), 0);
            }
        }
        QCOMPARE(student->records()->RecordCount(), AllNumbers.size());
        QCOMPARE(m_prompt->messages.size(), pending.isEmpty() ? 0 : 3);
        if (!pending.isEmpty())
            QCOMPARE(m_prompt->messages[0].text,
                     QStringLiteral("学员信息录入窗口中的添加或修改还没有保存,请先保存或取消,再选择学员。"));
    }

    void doubleClickOnAnEmptyGridStillOpensTheStudentWindow() {
        open();
        TypeInto(classBox()->lineEdit(), "三班");
        Click(m_window.get(), "isButton1");
        QCOMPARE(numbers(), QStringList());
        SelectedStudentNo = QStringLiteral("earlier");
        TypeInto(searchText(), "kept");
        // No row exists to aim at, so the click goes to a fixed point in the empty viewport. The
        // window is still asked for once, but neither the choice nor the search text changes.
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(m_opened, 1);
        QCOMPARE(SelectedStudentNo, QStringLiteral("earlier"));
        QCOMPARE(searchText()->Text(), QStringLiteral("kept"));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // The finder hands the student to a student window it opens; that window clears the choice.
    // One already open keeps its rows, and the choice waits for the next opening.
    void handsTheChosenStudentToTheStudentWindow() {
        CurrentUserLevel = QStringLiteral("1");
        // Undoes the counter from init, since this test needs the finder to create a real student
        // window.
        frmFind::OpenStudentWindow = m_standardOpen;
        open();
        doubleClickRow(1);
        frmStudent* student = openStudentWindow();
        QVERIFY(student);
        QCOMPARE(student->records()->RecordCount(), 1);
        QCOMPARE(Child<UsrText>(student, "UsrText1")->Text(), QStringLiteral("21"));
        QVERIFY(SelectedStudentNo.isEmpty());

        // The open window moves to the newly chosen student, whom its rows did not hold.
        doubleClickRow(2);
        // The same window must be reused, still with one record, now A1B in place of 21. The
        // choice stays set this time because no new window was built to take it.
        QCOMPARE(openStudentWindow(), student);
        QCOMPARE(student->records()->RecordCount(), 1);
        QCOMPARE(Child<UsrText>(student, "UsrText1")->Text(), QStringLiteral("A1B"));
        QCOMPARE(SelectedStudentNo, QStringLiteral("A1B"));

        // The old window has to go so that the next one is built afresh and reads the choice. Row
        // 3 plus one key down is row 4, which is 4_5.
        delete student;
        clickRow(3);
        QTest::keyClick(grid(), Qt::Key_Down);
        auto fromMenu = std::make_unique<frmStudent>();
        QCOMPARE(fromMenu->records()->RecordCount(), 1);
        QCOMPARE(fromMenu->records()->Value(1).toString(), QStringLiteral("4_5"));
        QVERIFY(SelectedStudentNo.isEmpty());
        // Destroys the first window before the second is built. The first one used up the choice,
        // so the second starts with all eight students.
        fromMenu.reset();
        fromMenu = std::make_unique<frmStudent>();
        QCOMPARE(fromMenu->records()->RecordCount(), AllNumbers.size());
    }

    void databaseFailureKeepsThePreviousRows() {
        open();
        // Renaming the table makes the next query fail without losing any data. The grid must keep
        // its eight rows and one message must name the table; after renaming it back, the same
        // finder window has to search normally again.
        Exec("ALTER TABLE tblStudent RENAME TO tblGone");
        Click(m_window.get(), "isButton1");
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages[0].text.contains("tblStudent", Qt::CaseInsensitive));
        QCOMPARE(numbers(), AllNumbers);
        Exec("ALTER TABLE tblGone RENAME TO tblStudent");
        TypeInto(searchText(), "1");
        Click(m_window.get(), "cmdFind");
        QCOMPARE(numbers(), QStringList({"10", "21", "A1B"}));
    }

    // The pattern is the text between two % signs, with each backslash doubled. The three
    // characters 7\8 become the six characters %7\\8%, while 1_% keeps its wildcards and becomes
    // %1_%%.
    void containsPatternEscapesOnlyTheEscapeCharacter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("plain") << "A1"
                               << "%A1%";
        QTest::newRow("wildcards kept") << "1_%"
                                        << "%1_%%";
        QTest::newRow("backslash") << "7\\8"
                                   << "%7\\\\8%";
    }
    void containsPatternEscapesOnlyTheEscapeCharacter() {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QCOMPARE(StudentQueries::ContainsPattern(text), pattern);
    }

private:
    // Waiting until the window is active matters for the focus checks: QApplication::focusWidget()
    // returns null while no window of the application has the focus.
    void open() {
        m_window = std::make_unique<frmFind>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    // These helpers look the widget up by object name in the current window on each call, so no
    // pointer goes stale when m_window changes. They need open() to have run.
    QTableView* grid() const { return Child<QTableView>(m_window.get(), "dg"); }
    QComboBox* classBox() const { return Child<QComboBox>(m_window.get(), "ComClass"); }
    UsrText* searchText() const { return Child<UsrText>(m_window.get(), "UsrText1"); }
    QRadioButton* byNumber() const { return Child<QRadioButton>(m_window.get(), "OptOp(0)"); }
    QRadioButton* byName() const { return Child<QRadioButton>(m_window.get(), "OptOp(1)"); }
    // Reads column 1, the student number, from the model rather than the screen, so rows scrolled
    // out of view are included.
    QStringList numbers() const {
        QStringList found;
        for (int row = 0; row < grid()->model()->rowCount(); ++row)
            found << grid()->model()->index(row, 1).data().toString();
        return found;
    }
    void clickRow(int row) {
        ClickCell(grid(), row, 1);
        QCOMPARE(grid()->currentIndex().row(), row);
    }
    // visualRect gives viewport coordinates, so the events go to the viewport and not to the table
    // itself. The single click comes first, as it does with a real mouse, and makes the row
    // current before the double-click arrives.
    void doubleClickRow(int row) {
        const QPoint at = grid()->visualRect(grid()->model()->index(row, 1)).center();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, at);
    }
    // Returns null for no visible student window and also for more than one, so a second window
    // opened by mistake fails the caller's check.
    static frmStudent* openStudentWindow() {
        QList<frmStudent*> windows;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<frmStudent*>(top); window && window->isVisible())
                windows << window;
        return windows.size() == 1 ? windows.first() : nullptr;
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmFind> m_window;
    // The opener that was in place before init replaced it.
    std::function<QWidget*()> m_standardOpen;
    // Counts calls to the replacement opener only; it stays 0 when a test installs another one.
    int m_opened = 0;
};

QTEST_MAIN(tst_frmFind)
#include "tst_frmFind.moc"
