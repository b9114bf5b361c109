/*
 * Runs the form helpers against real widgets, a temporary database and a scripted prompt that
 * records messages instead of showing them. The helpers get neither database nor prompt as an
 * argument, so init must have set up both before a test calls them, and tests read the outcome
 * from m_prompt->messages. Covered are the check for required fields, lookups and box fillers,
 * window placement, the guard around failing actions, and the two-way link between a grid and its
 * Recordset. Focus and mouse tests need a window that is really shown, which is why they wait for
 * it first.
 */
#include "FormHelpers.h"
#include "RecordsetModel.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

// Stands in for the validated text field of the controls library: known here only by its class
// name, its Text property and its inner box txtText1.
class UsrText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
public:
    explicit UsrText(QWidget* parent = nullptr) : QWidget(parent), m_box(new QLineEdit(this)) {
        m_box->setObjectName(QStringLiteral("txtText1"));
        // Focus given to the field lands in the inner box, so the tests compare the focus widget
        // with box() and not with the field itself.
        setFocusProxy(m_box);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_box);
    }
    QString text() const { return m_box->text(); }
    void setText(const QString& text) { m_box->setText(text); }
    QLineEdit* box() const { return m_box; }

private:
    QLineEdit* m_box;
};

// With its own Q_OBJECT this type reports the class name DigitsField, so a check that compares
// only the exact name UsrText would pass it over; it has to accept derived classes.
class DigitsField : public UsrText {
    Q_OBJECT
public:
    using UsrText::UsrText;
};

namespace {

const QString RequiredMessage = QStringLiteral("必填项,不允许为空!");

// The parent owns the box and appends it to its children, so the order of calls to this function
// is the creation order that CheckRequired is tested for.
QLineEdit* lineEdit(QWidget* parent, const QString& name, const QString& tag, const QString& text = {}) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    SetTag(box, tag);
    return box;
}

QStringList itemsOf(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

QStringList itemsOf(const QListWidget& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.item(i)->text();
    return items;
}

// QApplication::focusWidget() is null while no window of the program is active, so focus tests
// call this first. A failing QVERIFY leaves only this helper: the test is marked as failed, but
// the caller runs on.
void showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class tst_FormHelpers : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row, so message counts start at zero and dropped tables or added
    // classes do not reach the next row.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void showMessageGoesThroughThePrompt() {
        // The answer is queued before the call, because ShowMessage returns only once the prompt
        // has answered.
        m_prompt->messageAnswers << AnswerNo;
        QCOMPARE(ShowMessage(QStringLiteral("删除吗?"), MsgQuestionYesNo), int(AnswerNo));
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages[0].text, QStringLiteral("删除吗?"));
        QCOMPARE(m_prompt->messages[0].flags, 36);
    }

    void firstEmptyRequiredFieldInCreationOrderGetsFocus() {
        QWidget window;
        window.resize(300, 200);
        // Created first but placed lower: the order of creation decides, not the place.
        QLineEdit* first = lineEdit(&window, "first", "1");
        first->move(10, 120);
        lineEdit(&window, "filled", "1", "x")->move(10, 60);
        QLineEdit* second = lineEdit(&window, "second", "1");
        second->move(10, 10);
        showActive(window);
        // The focus starts in the other empty field, so finding it in first afterwards proves that
        // CheckRequired moved it.
        second->setFocus();

        QVERIFY(!CheckRequired(&window));
        // Two required fields are empty but only one message appears: the check stops at the first
        // one it finds.
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages[0].text, RequiredMessage);
        QCOMPARE(m_prompt->messages[0].flags, 64);
        // Focus changes may arrive only after events are handled, so the comparison is retried for
        // a while.
        QTRY_COMPARE(QApplication::focusWidget(), first);
    }

    // A field is required only if its tag is exactly "1"; "11" and "1 " do not count. The text is
    // not trimmed, so three spaces pass as filled.
    void fieldsThatDoNotStopTheCheck_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("text");
        QTest::newRow("spaces are text") << "1"
                                         << "   ";
        QTest::newRow("filled") << "1"
                                << "甲";
        QTest::newRow("no tag") << ""
                                << "";
        QTest::newRow("tag 0") << "0"
                               << "";
        QTest::newRow("tag with a space") << "1 "
                                          << "";
        QTest::newRow("tag 11") << "11"
                                << "";
    }
    void fieldsThatDoNotStopTheCheck() {
        QFETCH(QString, tag);
        QFETCH(QString, text);
        QWidget window;
        lineEdit(&window, "box", tag, text);
        QVERIFY(CheckRequired(&window));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void requiredComboAndListAreNotChecked() {
        QWidget window;
        auto* combo = new QComboBox(&window);
        // An editable combo box contains a line edit of its own, which must not be taken for a
        // required field either.
        combo->setEditable(true);
        SetTag(combo, "1");
        auto* list = new QListWidget(&window);
        SetTag(list, "1");
        auto* later = lineEdit(&window, "later", "1");
        QVERIFY(!CheckRequired(&window));
        QCOMPARE(m_prompt->messages.size(), 1);
        later->setText("x");
        // The combo box and the list are still empty and tagged "1", yet the check passes once the
        // plain field has text.
        QVERIFY(CheckRequired(&window));
        QCOMPARE(m_prompt->messages.size(), 1);
    }

    void fieldsInsideFramesAreVisitedDepthFirst() {
        QWidget window;
        auto* frame = new QFrame(&window);
        auto* group = new QGroupBox(frame);
        lineEdit(group, "deepFilled", "1", "x");
        QLineEdit* deep = lineEdit(group, "deep", "1");
        // Created after the frame and directly in the window, this field comes last: the search
        // goes through frame and group down to deep before it reaches the frame's next sibling.
        lineEdit(&window, "afterFrame", "1");
        auto* layout = new QVBoxLayout(group);
        layout->addWidget(deep);
        showActive(window);

        QVERIFY(!CheckRequired(&window));
        QTRY_COMPARE(QApplication::focusWidget(), deep);
        deep->setText("y");
        QVERIFY(!CheckRequired(&window));
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("afterFrame"));
        QCOMPARE(m_prompt->messages.size(), 2);
    }

    void validatedFieldIsCheckedByItsOwnTagAndText() {
        QWidget window;
        auto* field = new DigitsField(&window);
        field->move(0, 0);
        QLineEdit* plain = lineEdit(&window, "plain", "1");
        plain->move(0, 40);
        // Only the field's own tag counts; a tag on its inner box is not a second field.
        SetTag(field->box(), "1");
        showActive(window);
        QVERIFY(!CheckRequired(&window));
        QTRY_COMPARE(QApplication::focusWidget(), plain);

        // Now the field itself is required and comes before plain; the focus ends in its inner box
        // by way of the focus proxy.
        SetTag(field, "1");
        QVERIFY(!CheckRequired(&window));
        QTRY_COMPARE(QApplication::focusWidget(), field->box());

        field->setText("12");
        plain->setText("x");
        QVERIFY(CheckRequired(&window));
        QCOMPARE(m_prompt->messageTexts(), QStringList({RequiredMessage, RequiredMessage}));
    }

    void tagRoundTrips() {
        QLineEdit box;
        // An object that was never tagged reads as an empty string, which CheckRequired treats as
        // not required.
        QCOMPARE(Tag(&box), QString());
        SetTag(&box, "1");
        QCOMPARE(Tag(&box), QStringLiteral("1"));
        QCOMPARE(box.property("Tag").toString(), QStringLiteral("1"));
    }

    void lookupField_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("class name") << "tblClass"
                                    << "班级名称"
                                    << "ID" << QVariant("@二班") << "二班";
        QTest::newRow("student name") << "tblStudent"
                                      << "名字"
                                      << "学号" << QVariant("S003") << "王五";
        QTest::newRow("no such class") << "tblClass"
                                       << "ID"
                                       << "班级名称" << QVariant("三班") << "";
        // The condition value has to reach the database as data. Pasted into the SQL text, this
        // one would match every class and return an ID instead of nothing.
        QTest::newRow("quote is a value") << "tblClass"
                                          << "ID"
                                          << "班级名称" << QVariant("一班' OR '1'='1") << "";
        QTest::newRow("null column") << "tblStudent"
                                     << "名字"
                                     << "学号" << QVariant("S009") << "";
    }
    void lookupField() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, condition);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        AddSmallSchool();
        Exec("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES ('S009', NULL, NULL)");
        // Qt Test builds the data rows before init has created a database, so the ID of a class is
        // not known there. The marker is swapped here for the ID the database has assigned.
        if (value.toString() == "@二班")
            value = Scalar("Select ID From tblClass Where 班级名称 = '二班'");
        const QVariant found = LookupField(table, column, condition, value);
        QCOMPARE(found.toString(), expected);
        // A missing row and a NULL column look the same to the caller: both give a null variant,
        // not an empty string.
        if (expected.isEmpty())
            QVERIFY(found.isNull());
    }

    // Both a table name with a closing bracket in it and a table that does not exist must end in a
    // DbError, so callers have one kind of failure to handle.
    void lookupFieldRefusesNamesThatLeaveTheBrackets() {
        QVERIFY_THROWS_EXCEPTION(DbError, LookupField("tblClass] ; DELETE FROM [tblClass", "ID", "ID", 1));
        QVERIFY_THROWS_EXCEPTION(DbError, LookupField("tblNoSuchTable", "ID", "ID", 1));
    }

    void queryScalar() {
        AddSmallSchool();
        const QVariant classId = Scalar("Select ID From tblClass Where 班级名称 = '一班'");
        QCOMPARE(QueryScalar("Select Count(*) From tblStudent Where ClassID = ?", {classId}).toInt(), 2);
        // Two columns are selected and only the first of them, the name, is returned.
        QCOMPARE(QueryScalar("Select 名字, 学号 From tblStudent Where 学号 = ?", {"S004"}).toString(),
                 QStringLiteral("赵六"));
        // No matching row gives a null variant; only a statement that fails throws.
        QVERIFY(QueryScalar("Select 名字 From tblStudent Where 学号 = ?", {"S999"}).isNull());
        QVERIFY_THROWS_EXCEPTION(DbError, QueryScalar("Select Nothing From tblNowhere"));
    }

    void comboFillers_data() {
        QTest::addColumn<int>("filler");
        QTest::addColumn<bool>("withSchool");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        // Each case runs for both kinds of box, because an editable one keeps its text in a
        // separate line edit that can go stale when the items change.
        for (const bool editable : {false, true}) {
            const char* kind = editable ? "editable" : "drop-down";
            // The first value is the index into the fillers array in comboFillers, so the two must
            // stay in step. The filler with the entry for all classes selects that entry; the
            // other two leave the box without a selection.
            QTest::addRow("with all, classes, %s", kind)
                << 0 << true << editable << QStringList{"全部班级", "一班", "二班"} << "全部班级";
            QTest::addRow("with all, no classes, %s", kind)
                << 0 << false << editable << QStringList{"全部班级"} << "全部班级";
            QTest::addRow("classes, %s", kind) << 1 << true << editable << QStringList{"一班", "二班"} << "";
            QTest::addRow("no classes, %s", kind) << 1 << false << editable << QStringList{} << "";
            QTest::addRow("subjects, %s", kind) << 2 << true << editable << QStringList{"数学", "语文"} << "";
            QTest::addRow("no subjects, %s", kind) << 2 << false << editable << QStringList{} << "";
        }
    }
    void comboFillers() {
        QFETCH(int, filler);
        QFETCH(bool, withSchool);
        QFETCH(bool, editable);
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        if (withSchool)
            AddSmallSchool();
        QComboBox combo;
        combo.setEditable(editable);
        // Old items, a selected index and typed text are put in first, so anything the filler
        // fails to clear shows up in the comparisons.
        combo.addItems({"旧一", "旧二"});
        combo.setCurrentIndex(1);
        if (editable)
            combo.setEditText("打字");
        // Created after the preparation, so it counts only what the filler emits. The index does
        // change, from 1 to 0 or to -1, but the box must stay silent, or handlers connected to it
        // would run while it is being filled.
        QSignalSpy indexChanges(&combo, &QComboBox::currentIndexChanged);

        const std::function<void(QComboBox*)> fillers[] = {FillClassComboWithAll, FillClassCombo, FillSubjectCombo};
        fillers[filler](&combo);
        QCOMPARE(itemsOf(combo), items);
        QCOMPARE(combo.currentText(), text);
        if (editable)
            QCOMPARE(combo.lineEdit()->text(), text);
        QCOMPARE(indexChanges.count(), 0);

        // Filled again: nothing doubles, and a class added since shows up.
        if (filler != 2) {
            Exec("INSERT INTO tblClass (班级名称) VALUES ('三班')");
            fillers[filler](&combo);
            QCOMPARE(itemsOf(combo), items << "三班");
        }
    }

    void listFillers_data() {
        QTest::addColumn<bool>("subjects");
        QTest::addColumn<bool>("withSchool");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("classes") << false << true << QStringList{"一班", "二班"};
        QTest::newRow("no classes") << false << false << QStringList{};
        QTest::newRow("subjects") << true << true << QStringList{"数学", "语文"};
        QTest::newRow("no subjects") << true << false << QStringList{};
    }
    void listFillers() {
        QFETCH(bool, subjects);
        QFETCH(bool, withSchool);
        QFETCH(QStringList, items);
        if (withSchool)
            AddSmallSchool();
        QListWidget list;
        list.setSelectionMode(QAbstractItemView::MultiSelection);
        list.addItems({"旧一", "旧二"});
        // A selected old entry shows that refilling leaves no selection behind.
        list.item(1)->setSelected(true);
        subjects ? FillSubjectList(&list) : FillClassList(&list);
        QCOMPARE(itemsOf(list), items);
        QVERIFY(list.selectedItems().isEmpty());
        subjects ? FillSubjectList(&list) : FillClassList(&list);
        QCOMPARE(itemsOf(list), items);
    }

    void failingFillerLeavesTheBoxAsItWas() {
        AddSmallSchool();
        QComboBox combo;
        FillSubjectCombo(&combo);
        // The view and the scores first: a server refuses to drop what they depend on.
        Exec("DROP VIEW qryExam");
        Exec("DROP TABLE tblExam");
        Exec("DROP TABLE tblSubject");
        // The query has to succeed before the old items are removed; a filler that cleared the box
        // first would leave it empty here.
        QVERIFY_THROWS_EXCEPTION(DbError, FillSubjectCombo(&combo));
        QCOMPARE(itemsOf(combo), QStringList({"数学", "语文"}));
    }

    // Only -1 and -2 have an effect: -1 sets the hint to stay on top and -2 takes it away. Other
    // values must leave the window flags exactly as they were.
    void setTopmost_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("topmost");
        QTest::newRow("0 does nothing") << 0 << false;
        QTest::newRow("1 does nothing") << 1 << false;
        QTest::newRow("-3 does nothing") << -3 << false;
        QTest::newRow("-1 keeps it on top") << -1 << true;
        QTest::newRow("-2 normal order") << -2 << false;
    }
    void setTopmost() {
        QFETCH(int, mode);
        QFETCH(bool, topmost);
        QWidget window;
        window.setGeometry(120, 90, 320, 240);
        showActive(window);
        // Changing the flags of a visible widget makes Qt hide it and may move it, so SetTopmost
        // has to show it again at the same place. These values are what it is compared with.
        const QRect before = window.geometry();
        const Qt::WindowFlags flagsBefore = window.windowFlags();

        SetTopmost(&window, mode);
        QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), topmost);
        if (!topmost)
            QCOMPARE(window.windowFlags(), flagsBefore);
        QVERIFY(window.isVisible());
        QCOMPARE(window.geometry(), before);

        // For the row with -1 this undoes the hint; for the others it shows that -2 is harmless on
        // a window that never had it.
        SetTopmost(&window, -2);
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window.isVisible());
        QCOMPARE(window.geometry(), before);
    }

    void fitToMainWindow() {
        QMainWindow main;
        auto* area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.resize(900, 700);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        auto* child = new QWidget;
        QMdiSubWindow* sub = area->addSubWindow(child);
        sub->setGeometry(40, 30, 200, 150);
        sub->show();
        FitToMainWindow(child);
        // The frame around the child is what gets resized, not the child: it covers the area's
        // viewport from its top left corner.
        QCOMPARE(sub->geometry(), QRect(QPoint(0, 0), area->viewport()->size()));

        // A window that fits itself while being built, before it is put into the area.
        auto* early = new QWidget;
        // The widget has no sub window yet, so the fit can only take effect later, once it has
        // been added and shown. That is why the result below is awaited with QTRY_COMPARE.
        FitToMainWindow(early);
        QMdiSubWindow* earlySub = area->addSubWindow(early);
        early->show();
        QTRY_COMPARE(earlySub->geometry(), QRect(QPoint(0, 0), area->viewport()->size()));

        // Not re-fitted when the main window changes size later.
        const QRect fitted = sub->geometry();
        main.resize(1000, 800);
        // Gives pending events time to run, so a fit that happens late would be noticed.
        QTest::qWait(20);
        QCOMPARE(sub->geometry(), fitted);
        QCOMPARE(earlySub->geometry(), fitted);
    }

    void fitWithoutMainWindowDoesNothing() {
        QWidget window;
        window.setGeometry(50, 60, 200, 100);
        window.show();
        FitToMainWindow(&window);
        QCOMPARE(window.geometry(), QRect(50, 60, 200, 100));
    }

    void runGuardedShowsTheDatabaseMessage() {
        QString expected;
        try {
            // The same failing statement is first run without the guard to learn its message, so
            // the test does not depend on the wording of the database driver.
            CurrentDb().OpenRecordset("Select * From tblNoSuchTable");
        } catch (const DbError& error) {
            expected = error.userText();
        }
        QVERIFY(expected.contains("tblNoSuchTable"));

        bool after = false;
        QVERIFY(!RunGuarded([&] {
            CurrentDb().OpenRecordset("Select * From tblNoSuchTable");
            // Must not be reached: the exception leaves the callback at the failing statement, and
            // RunGuarded returns false to tell the caller so.
            after = true;
        }));
        QVERIFY(!after);
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages[0].text, expected);
        QCOMPARE(m_prompt->messages[0].flags, 64);
        // The session stays usable.
        QVERIFY(RunGuarded([] { CurrentDb().OpenRecordset("Select * From tblClass"); }));
        QCOMPARE(m_prompt->messages.size(), 1);
    }

    void runGuardedShowsOtherFailures() {
        QVERIFY(!RunGuarded([] { throw std::runtime_error("boom"); }));
        // A thrown int has no message text to show, but it must be caught all the same and
        // reported with the general wording.
        QVERIFY(!RunGuarded([] { throw 42; }));
        QCOMPARE(m_prompt->messages.size(), 2);
        QVERIFY(m_prompt->messages[0].text.contains("boom"));
        QVERIFY(m_prompt->messages[0].text.startsWith(QStringLiteral("操作没有完成")));
        QVERIFY(m_prompt->messages[1].text.startsWith(QStringLiteral("操作没有完成")));
    }

    void gridFollowsResultSetAndBack() {
        AddSmallSchool();
        auto records = CurrentDb().OpenRecordset("Select * From tblStudent Order By 学号");
        QTableView grid;
        grid.resize(500, 300);
        RecordsetModel* model = BindGrid(&grid, records);
        QCOMPARE(grid.model(), model);
        // The grid is the parent of the model and deletes it along with itself, so the caller must
        // not delete it.
        QCOMPARE(model->parent(), &grid);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(grid.currentIndex().row(), 0);

        // Move counts from the current row, here from 0 to 2, and the grid has to follow with its
        // current index and with a single selected row.
        records->Move(2);
        QCOMPARE(grid.currentIndex().row(), 2);
        QVERIFY(grid.selectionModel()->isRowSelected(2, {}));
        QCOMPARE(grid.selectionModel()->selectedRows().size(), 1);

        // Grid and result set notify each other, so one click could bounce back and forth. The spy
        // is created after the move above and must see exactly one change for the click and one
        // more for the key.
        QSignalSpy moves(records.get(), &Recordset::positionChanged);
        const QRect cell = grid.visualRect(model->index(3, 1));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(records->AbsolutePosition(), 3);
        QCOMPARE(moves.count(), 1);
        QVERIFY(grid.selectionModel()->isRowSelected(3, {}));

        QTest::keyClick(&grid, Qt::Key_Up);
        QCOMPARE(records->AbsolutePosition(), 2);
        QCOMPARE(moves.count(), 2);

        records->MoveNext();
        QCOMPARE(grid.currentIndex().row(), 3);
        // From the last row, 3, this step goes past the end. No row is current there, so the grid
        // must not keep the old one selected.
        records->MoveNext();
        QVERIFY(records->IsEof());
        QVERIFY(!grid.selectionModel()->hasSelection());
    }

    void gridStaysInStepWhenRowsChange() {
        AddSmallSchool();
        Exec("DELETE FROM tblStudent WHERE 学号 IN ('S003', 'S004')");
        auto records = CurrentDb().OpenRecordset("Select * From tblClass Order By ID");
        QTableView grid;
        BindGrid(&grid, records);
        grid.show();

        Exec("INSERT INTO tblClass (班级名称) VALUES ('三班'), ('四班')");
        // The two new classes are not in the result set yet, so this goes to the second of the old
        // rows. Requery then has to return to row 0 and show all four.
        records->MoveLast();
        records->Requery();
        QCOMPARE(records->RecordCount(), 4);
        QCOMPARE(records->AbsolutePosition(), 0);
        QCOMPARE(grid.currentIndex().row(), 0);
        QCOMPARE(grid.model()->rowCount(), 4);

        // From row 0 to row 1, the class 二班. Once it is deleted, 三班 moves up into row 1, so the
        // position reported stays 1 while the record behind it is a different one.
        records->Move(1);
        // The grid giving up its removed current row must not move the result set meanwhile.
        QSignalSpy moves(records.get(), &Recordset::positionChanged);
        records->Delete();
        QCOMPARE(moves.count(), 1);
        QCOMPARE(moves.at(0).at(0).toInt(), 1);
        QCOMPARE(records->RecordCount(), 3);
        QCOMPARE(records->Value("班级名称").toString(), QStringLiteral("三班"));
        QCOMPARE(grid.currentIndex().row(), records->AbsolutePosition());

        // Three rows are left, 0 to 2, so the new one sits at position 3 and the grid shows it
        // even before Update has stored it.
        records->AddNew();
        QCOMPARE(records->AbsolutePosition(), 3);
        QCOMPARE(grid.currentIndex().row(), 3);
        records->SetValue("班级名称", QStringLiteral("五班"));
        records->Update();
        QCOMPARE(grid.currentIndex().row(), 3);

        // No row follows the last one to take its place, so deleting it leaves the result set at
        // its end. MoveFirst must still find the remaining rows.
        records->MoveLast();
        records->Delete();
        QVERIFY(records->IsEof());
        QVERIFY(!grid.selectionModel()->hasSelection());
        records->MoveFirst();
        QCOMPARE(grid.currentIndex().row(), 0);
    }

    void leavingANewRowFromTheGridDropsIt() {
        AddSmallSchool();
        auto records = CurrentDb().OpenRecordset("Select * From tblClass Order By ID");
        QTableView grid;
        RecordsetModel* model = BindGrid(&grid, records);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        records->AddNew();
        QCOMPARE(grid.currentIndex().row(), 2);
        // The new row at index 2 was never stored with Update. Clicking another row gives it up,
        // so the result set and the model are both back to two rows.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(model->index(0, 1)).center());
        QCOMPARE(records->RecordCount(), 2);
        QCOMPARE(records->AbsolutePosition(), 0);
        QCOMPARE(grid.currentIndex().row(), 0);
        QCOMPARE(model->rowCount(), 2);
    }

    void reboundGridFollowsOnlyTheNewResultSet() {
        AddSmallSchool();
        auto first = CurrentDb().OpenRecordset("Select * From tblStudent Order By 学号");
        auto second = CurrentDb().OpenRecordset("Select * From tblClass Order By ID");
        QTableView grid;
        BindGrid(&grid, first);
        // Binding again has to cut the link to the first result set; otherwise its move to row 3
        // would also try to move the grid, which now shows classes.
        BindGrid(&grid, second);
        grid.show();
        first->Move(3);
        QCOMPARE(grid.currentIndex().row(), 0);
        second->Move(1);
        QCOMPARE(grid.currentIndex().row(), 1);
        // The grid's move to row 1 must not be passed back to the result set it was bound to
        // before.
        QCOMPARE(first->AbsolutePosition(), 3);
    }

    // The box's text is what the user typed: neither a prefix nor a case variant of an item turns
    // into that item on leaving the box or pressing Enter; picking an item from the pop-up does.
    void editableComboKeepsWhatIsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("text");
        const int tab = Qt::Key_Tab;
        const int enter = Qt::Key_Return;
        QTest::newRow("prefix, Tab") << QStringLiteral("超") << QList<int>{tab} << QStringLiteral("超");
        QTest::newRow("prefix, Enter") << QStringLiteral("超级") << QList<int>{enter} << QStringLiteral("超级");
        QTest::newRow("other case, Tab") << QStringLiteral("abc") << QList<int>{tab} << QStringLiteral("abc");
        QTest::newRow("other case, Enter") << QStringLiteral("abc") << QList<int>{enter} << QStringLiteral("abc");
        QTest::newRow("picked from the pop-up")
            << QStringLiteral("超") << QList<int>{Qt::Key_Down, enter} << QStringLiteral("超级管理员");
    }
    void editableComboKeepsWhatIsTyped() {
        QFETCH(QString, typed);
        QFETCH(QList<int>, keys);
        QFETCH(QString, text);
        QWidget window;
        QComboBox* combo = PlaceEditableCombo(&window, QStringLiteral("ComUserLevel"), QRect(10, 10, 120, 24));
        combo->addItems({QStringLiteral("普通用户"), QStringLiteral("超级管理员"), QStringLiteral("ABC")});
        combo->setCurrentIndex(0);
        // Gives Tab a place to go, so the combo box really loses the focus.
        auto* next = new QLineEdit(&window);
        next->setGeometry(10, 40, 120, 24);
        showActive(window);
        combo->setFocus(Qt::MouseFocusReason);
        // With the whole text selected, the first typed character replaces 普通用户 instead of being
        // added to it.
        combo->lineEdit()->selectAll();
        for (const QChar ch : typed) {
            // Chinese characters have no key code of their own, so the character travels as the
            // text of the event and the code is left unknown.
            QTest::sendKeyEvent(QTest::Press, combo->lineEdit(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, combo->lineEdit(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        for (const int key : keys) {
            // While the list of suggestions is open it receives the keys, as it would for a user.
            // It is looked up again for each key because the key before may have opened or closed
            // it.
            QWidget* popup = QApplication::activePopupWidget();
            QTest::keyClick(popup ? popup : QApplication::focusWidget(), Qt::Key(key));
        }
        QCOMPARE(combo->currentText(), text);
        // By default Qt adds the typed text of an editable combo box as a new item on Enter; this
        // one must keep its three items.
        QCOMPARE(combo->count(), 3);
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_MAIN(tst_FormHelpers)
#include "tst_FormHelpers.moc"
