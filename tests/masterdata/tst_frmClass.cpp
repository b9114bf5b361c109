/*
 * Runs the class window and the subject window through the same tests by clicking and typing in
 * their real widgets. A data row gives the window's name, from which KindOf takes the table,
 * column and expected texts, and Open creates the window. SQL run beside the window sets up rows
 * and plays the other workstations, while a scripted prompt collects the messages and answers the
 * questions. The database, the prompt and the user level must be in place before a window is
 * opened. Results are read from the list, the stored rows, the messages and the enabled toolbar
 * buttons.
 */
#include "FormHelpers.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TestFolder.h"
#include "WindowDriver.h"
#include "clsCurrentDb.h"
#include "frmClass.h"
#include "frmSubject.h"
#include "usrBar.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>

namespace {

// The class list and the subject list run the same tests; a row names the window.
struct Kind {
    // Table and column are put into SQL text as identifiers, so they must be the real names in the
    // database.
    QString table;
    QString column;
    QString caption;
    // The label beside the box is not always the column name: for subjects it is 科目名称, while the
    // column is 科目.
    QString label;
    QString duplicate;
    // The refusal of a deletion, counting the rows that still use the name.
    QString inUse;
};

// Any name other than "frmClass" gives the subject texts. Open decides in the same way, so a
// window and its expected texts always belong together.
Kind KindOf(const QString& window) {
    if (window == QLatin1String("frmClass"))
        return {"tblClass",
                "班级名称",
                "班级信息管理",
                "班级名称",
                "您选择的班级信息重复",
                "班级“%1”还有 %2 名学员,不能删除!"};
    return {"tblSubject",
            "科目",
            "科目信息管理",
            "科目名称",
            "该科目名称已经存在,请勿重复添加!",
            "科目“%1”还有 %2 条成绩记录,不能删除!"};
}

// The caller takes ownership of the window. The result is null when the user level does not allow
// the window.
QWidget* Open(const QString& window) {
    return window == QLatin1String("frmClass") ? frmClass::Create() : frmSubject::Create();
}

// Writes to the table without going through the window, so names that differ only in case can
// stand side by side. The order given here is the order the tests expect in the list.
void AddNames(const Kind& kind, const QStringList& names) {
    for (const QString& name : names)
        Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(kind.table, kind.column), {name});
}

// The stored names with their IDs, "ID=name", in ID order.
QStringList StoredRows(const Kind& kind) {
    // The ID is part of the text, so a comparison also notices a row that was deleted and inserted
    // again under the same name.
    const auto rows =
        CurrentDb().OpenRecordset(QStringLiteral("SELECT ID, %1 FROM %2 ORDER BY ID").arg(kind.column, kind.table));
    QStringList texts;
    for (int row = 0; row < rows->RecordCount(); ++row)
        texts << rows->ValueAt(row, 0).toString() + QLatin1Char('=') + rows->ValueAt(row, 1).toString();
    return texts;
}

// The result is null when no row has the name, which the tests use to show that a name is gone.
QVariant IdOf(const Kind& kind, const QString& name) {
    return Scalar(QStringLiteral("SELECT ID FROM %1 WHERE %2 = ?").arg(kind.table, kind.column), {name});
}

QStringList ItemTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

void BothWindows() {
    // The column name must be the one the tests fetch with QFETCH, and its type must match.
    QTest::addColumn<QString>("window");
    QTest::newRow("class") << QStringLiteral("frmClass");
    QTest::newRow("subject") << QStringLiteral("frmSubject");
}

// The quote and the second statement would break or alter SQL that was joined together from text.
// Bound as a value, the whole string is just an unusual name.
const QString Injection = QStringLiteral("x'; DROP TABLE tblStudent;--");

} // namespace

class tst_frmClass : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        // The level is a global that the windows look at when they are created; level 1 may open
        // both.
        CurrentUserLevel = QStringLiteral("1");
    }
    // The window goes first, while the prompt and the database it uses still exist. The level is
    // cleared because it would otherwise carry over into the next test.
    void cleanup() {
        m_window.reset();
        m_prompt.reset();
        m_folder.reset();
        CurrentUserLevel.clear();
    }

    void opensWithCaptionsKeysAndOnePicture_data() { BothWindows(); }
    void opensWithCaptionsKeysAndOnePicture() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲", "乙", "丙"});
        // Removing the middle row leaves a gap in the IDs, so an item's key cannot be mistaken for
        // its place in the list.
        Exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(kind.table, kind.column), {"乙"});
        open(window);

        QCOMPARE(m_window->windowTitle(), kind.caption);
        QCOMPARE(Child<QLabel>(m_window.get(), "Label1")->text(), kind.label);
        // Nothing has been clicked yet, and the box holds this starting text. A deletion at this
        // point goes by it, as a later test shows.
        QCOMPARE(txt()->text(), QStringLiteral("ClassName"));
        QCOMPARE(ItemTexts(lvw()), QStringList({"甲", "丙"}));
        // Copies of one icon share a cache key, so equal keys show that the items use one picture
        // and not a separately loaded one each.
        const QList<qint64> cacheKeys = {lvw()->item(0)->icon().cacheKey(), lvw()->item(1)->icon().cacheKey()};
        for (int i = 0; i < lvw()->count(); ++i) {
            QListWidgetItem* item = lvw()->item(i);
            // The key is the letter a and the row's ID: ID 3 gives "a3".
            QCOMPARE(item->data(NameListWindow::ItemKeyRole).toString(),
                     QStringLiteral("a") + IdOf(kind, item->text()).toString());
            QVERIFY(!item->icon().isNull());
            // QIcon does not enlarge a picture to the size asked for, so a smaller picture would
            // show up here.
            QCOMPARE(item->icon().pixmap(16, 16).size(), QSize(16, 16));
        }
        QCOMPARE(cacheKeys[0], cacheKeys[1]);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void emptyTableGivesEmptyListAndNoMessage_data() { BothWindows(); }
    void emptyTableGivesEmptyListAndNoMessage() {
        QFETCH(QString, window);
        open(window);
        QCOMPARE(lvw()->count(), 0);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void levelThreeIsRefused_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("opens");
        QTest::newRow("class level 3") << "frmClass"
                                       << "3" << false;
        QTest::newRow("subject level 3") << "frmSubject"
                                         << "3" << false;
        QTest::newRow("class level 2") << "frmClass"
                                       << "2" << true;
        QTest::newRow("subject level 1") << "frmSubject"
                                         << "1" << true;
    }
    void levelThreeIsRefused() {
        QFETCH(QString, window);
        QFETCH(QString, level);
        QFETCH(bool, opens);
        CurrentUserLevel = level;
        // Calls Open directly, because the open helper requires a window and a refusal gives none.
        m_window.reset(Open(window));
        QCOMPARE(m_window != nullptr, opens);
        if (opens)
            QVERIFY(m_prompt->messages.isEmpty());
        else
            QCOMPARE(m_prompt->messageTexts(), QStringList({"权限不足,无法完成此动作!"}));
    }

    void addingStoresTheNameAndReloads_data() { BothWindows(); }
    void addingStoresTheNameAndReloads() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲"});
        open(window);
        Click(m_window.get(), "IsBAddNew");
        // Starting an addition clears the box, so the starting text cannot be saved by mistake.
        QCOMPARE(txt()->text(), QString());
        TypeInto(txt(), "新名字");
        Click(m_window.get(), "IsBSave");

        QVERIFY(m_prompt->messages.isEmpty());
        // The list was read again after saving; the new name comes last because it has the newest
        // row.
        QCOMPARE(ItemTexts(lvw()), QStringList({"甲", "新名字"}));
        QVERIFY(!IdOf(kind, "新名字").isNull());
        QCOMPARE(BarLayout(m_window.get()), BrowseLayout);
        // The saved name stays in the box and is not cleared.
        QCOMPARE(txt()->text(), QStringLiteral("新名字"));
    }

    void addingADuplicateIsRefusedAndEndsTheAddition_data() { BothWindows(); }
    void addingADuplicateIsRefusedAndEndsTheAddition() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        open(window);
        // The first round stores the name and the second is refused, so one message and one row
        // are expected.
        for (int round = 0; round < 2; ++round) {
            Click(m_window.get(), "IsBAddNew");
            TypeInto(txt(), "重复名");
            Click(m_window.get(), "IsBSave");
        }
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages[0].text, kind.duplicate);
        QCOMPARE(m_prompt->messages[0].flags, int(MsgInformation));
        QCOMPARE(Scalar(QStringLiteral("SELECT Count(*) FROM %1").arg(kind.table)).toInt(), 1);
        // A refused addition returns to browsing. A refused rename behaves differently and stays
        // in the editing state.
        QCOMPARE(BarLayout(m_window.get()), BrowseLayout);
        QCOMPARE(lvw()->count(), 1);
    }

    void emptyNameIsRequiredAndKeepsTheAddition_data() { BothWindows(); }
    void emptyNameIsRequiredAndKeepsTheAddition() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        open(window);
        Click(m_window.get(), "IsBAddNew");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"必填项,不允许为空!"}));
        QCOMPARE(BarLayout(m_window.get()), EditLayout);
        // The toolbar still reports the adding state, so the next save inserts a row without
        // another click on the add button.
        QCOMPARE(Child<usrBar>(m_window.get(), "usrBar1")->CurrentSate(), 1);
        // The cursor is back in the empty box, ready for the missing name.
        QCOMPARE(QApplication::focusWidget(), txt());
        TypeInto(txt(), "补上");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(StoredRows(kind).size(), 1);
        QCOMPARE(BarLayout(m_window.get()), BrowseLayout);
    }

    void renameChangesTheClickedRow_data() { BothWindows(); }
    void renameChangesTheClickedRow() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲", "乙"});
        // Read before the rename, because afterwards no row can be found by the old name.
        const QString idOfB = IdOf(kind, "乙").toString();
        open(window);
        clickItem("乙");
        QCOMPARE(txt()->text(), QStringLiteral("乙"));
        // The click makes the window remember the row's ID, and the save finds its row by that ID
        // and not by the text in the box.
        QCOMPARE(rememberedId(), idOfB);
        Click(m_window.get(), "IsBEdit");
        TypeInto(txt(), "丁");
        Click(m_window.get(), "IsBSave");

        QVERIFY(m_prompt->messages.isEmpty());
        // The ID is unchanged, so the row was updated in place and the students or scores that
        // point to it keep their link.
        QCOMPARE(StoredRows(kind), QStringList({IdOf(kind, "甲").toString() + "=甲", idOfB + "=丁"}));
        QCOMPARE(ItemTexts(lvw()), QStringList({"甲", "丁"}));
        QCOMPARE(BarLayout(m_window.get()), BrowseLayout);
    }

    // Keeping the own name, or changing only its case, is no duplicate of another row.
    void renameToItsOwnNameIsSaved_data() { BothWindows(); }
    void renameToItsOwnNameIsSaved() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"abc", "乙"});
        open(window);
        clickItem("abc");
        Click(m_window.get(), "IsBEdit");
        // A duplicate check that ignores case finds the row itself here, so the check has to leave
        // out the row being renamed.
        TypeInto(txt(), "ABC");
        Click(m_window.get(), "IsBSave");
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(ItemTexts(lvw()), QStringList({"ABC", "乙"}));
    }

    void renameOntoAnotherNameIsRefused_data() { BothWindows(); }
    void renameOntoAnotherNameIsRefused() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲", "乙"});
        const QStringList before = StoredRows(kind);
        open(window);
        clickItem("甲");
        Click(m_window.get(), "IsBEdit");
        TypeInto(txt(), "乙");
        Click(m_window.get(), "IsBSave");

        QCOMPARE(m_prompt->messageTexts(), QStringList({kind.duplicate}));
        QCOMPARE(StoredRows(kind), before);
        // The edit goes on, so that the user can type another name.
        QCOMPARE(BarLayout(m_window.get()), EditLayout);
        TypeInto(txt(), "丙");
        Click(m_window.get(), "IsBSave");
        // The renamed row keeps its place, since its ID did not change.
        QCOMPARE(ItemTexts(lvw()), QStringList({"丙", "乙"}));
    }

    // Another workstation renamed the row after it was clicked; a change of case counts too.
    void renameOverAChangedNameIsRefused_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("theirName");
        QTest::newRow("class") << "frmClass"
                               << "乙班";
        QTest::newRow("subject") << "frmSubject"
                                 << "乙科";
        QTest::newRow("class, only the case") << "frmClass"
                                              << "ABC";
        QTest::newRow("subject, only the case") << "frmSubject"
                                                << "ABC";
    }
    void renameOverAChangedNameIsRefused() {
        QFETCH(QString, window);
        QFETCH(QString, theirName);
        const Kind kind = KindOf(window);
        // For the case-only rows the stored name starts as "abc" and becomes "ABC"; for the others
        // it starts as 乙.
        AddNames(kind, {"甲", theirName == "ABC" ? "abc" : "乙"});
        const QString id = IdOf(kind, theirName == "ABC" ? "abc" : "乙").toString();
        open(window);
        clickItem(theirName == "ABC" ? "abc" : "乙");
        // A second connection to the same database file changes the row behind the window's back,
        // while its list still shows the old name.
        clsCurrentDb otherWorkstation(CurrentDb().DatabasePath());
        otherWorkstation.ExeSql(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = ?").arg(kind.table, kind.column),
                                {theirName, id});
        // Edit is clicked only after the outside change, so the save must compare with the name
        // seen when the row was clicked, not with one read when editing began.
        Click(m_window.get(), "IsBEdit");
        TypeInto(txt(), "丁");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"保存记录失败:\n该记录已被其他用户修改,请重新打开后再试"}));
        // Rows come in ID order and the changed one was added second, so it is the last. The other
        // user's name must stand.
        QCOMPARE(StoredRows(kind).last(), id + "=" + theirName);
        QCOMPARE(BarLayout(m_window.get()), EditLayout);
    }

    void renameWithoutAChosenRowIsRefused_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("rowDeleted");
        QTest::addColumn<QString>("message");
        // Nothing clicked and a clicked row that has since gone have messages of their own, since
        // the user has to do something different in each case.
        QTest::newRow("class, nothing clicked") << "frmClass" << false << "请先在列表中点选要修改的班级,再编辑保存!";
        QTest::newRow("subject, nothing clicked")
            << "frmSubject" << false << "请先在列表中点选要修改的科目,再编辑保存!";
        QTest::newRow("class, row gone") << "frmClass" << true << "要修改的班级已经不存在,请重新点选!";
        QTest::newRow("subject, row gone") << "frmSubject" << true << "要修改的科目已经不存在,请重新点选!";
    }
    void renameWithoutAChosenRowIsRefused() {
        QFETCH(QString, window);
        QFETCH(bool, rowDeleted);
        QFETCH(QString, message);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲", "乙"});
        open(window);
        if (rowDeleted) {
            // The click must come before the deletion: the window then remembers an ID that no row
            // has any more.
            clickItem("乙");
            Exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(kind.table, kind.column), {"乙"});
        }
        const QStringList before = StoredRows(kind);
        Click(m_window.get(), "IsBEdit");
        TypeInto(txt(), "新名");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList({message}));
        QCOMPARE(StoredRows(kind), before);
        // The editing state stays on, so the typed name is not lost.
        QCOMPARE(BarLayout(m_window.get()), EditLayout);
    }

    void deletionGoesByTheTypedName_data() { BothWindows(); }
    void deletionGoesByTheTypedName() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲", "乙", "丙"});
        open(window);
        clickItem("甲");
        // The clicked row and the typed name now differ, and the deletion must follow the box.
        TypeInto(txt(), "丙");
        // No answer is queued, and the row is deleted, so the prompt's default here counts as yes.
        Click(m_window.get(), "IsBDelData");
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_prompt->messages[0].text, QStringLiteral("您确定要删除 名称:丙 的信息?"));
        QCOMPARE(m_prompt->messages[0].flags, int(MsgQuestionYesNo));
        QCOMPARE(ItemTexts(lvw()), QStringList({"甲", "乙"}));
        QVERIFY(!IdOf(kind, "甲").isNull());
    }

    void deletingRightAfterOpeningAsksForClassName_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("answer");
        // The names expected to remain. Yes removes "ClassName" and "classname" together, because
        // the match ignores case; no leaves all three rows.
        QTest::addColumn<QStringList>("left");
        QTest::newRow("class yes") << "frmClass" << int(AnswerYes) << QStringList({"甲"});
        QTest::newRow("subject yes") << "frmSubject" << int(AnswerYes) << QStringList({"甲"});
        QTest::newRow("class no") << "frmClass" << int(AnswerNo) << QStringList({"ClassName", "甲", "classname"});
        QTest::newRow("subject no") << "frmSubject" << int(AnswerNo) << QStringList({"ClassName", "甲", "classname"});
    }
    void deletingRightAfterOpeningAsksForClassName() {
        QFETCH(QString, window);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        const Kind kind = KindOf(window);
        AddNames(kind, {"ClassName", "甲", "classname"});
        open(window);
        // Queued before the click, because the question is asked and answered while the click is
        // being handled.
        m_prompt->messageAnswers << answer;
        Click(m_window.get(), "IsBDelData");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"您确定要删除 名称:ClassName 的信息?"}));
        QCOMPARE(ItemTexts(lvw()), left);
        QCOMPARE(StoredRows(kind).size(), left.size());
    }

    // Names compare without regard to case, as the school's files always did: "classname" goes
    // with "ClassName" above. A name in use goes nowhere, and the message counts its uses.
    void nameInUseIsNotDeleted_data() { BothWindows(); }
    void nameInUseIsNotDeleted() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddSmallSchool();
        const QString name = window == QLatin1String("frmClass") ? QStringLiteral("一班") : QStringLiteral("数学");
        // Scores: three of 数学, one of 语文.
        Exec("INSERT INTO tblExam (SubjectID, StudentID) SELECT (SELECT ID FROM tblSubject WHERE 科目 = '数学'), ID "
             "FROM tblStudent WHERE 学号 IN ('S001', 'S002', 'S003')");
        // Without this score a count of the whole score table would also give 3, and a message
        // that ignored the subject would pass.
        Exec("INSERT INTO tblExam (SubjectID, StudentID) SELECT (SELECT ID FROM tblSubject WHERE 科目 = '语文'), ID "
             "FROM tblStudent WHERE 学号 = 'S004'");
        // 一班 has two students, and 数学 has the three scores added above.
        const int uses = window == QLatin1String("frmClass") ? 2 : 3;
        const QStringList before = StoredRows(kind);
        open(window);
        TypeInto(txt(), name);
        Click(m_window.get(), "IsBDelData");
        // Refused without the question: the deletion could not happen.
        QCOMPARE(m_prompt->messageTexts(), QStringList({kind.inUse.arg(name).arg(uses)}));
        QCOMPARE(StoredRows(kind), before);
        QCOMPARE(Scalar("SELECT Count(*) FROM tblStudent").toInt(), 4);
        QCOMPARE(Scalar("SELECT Count(*) FROM tblExam").toInt(), 4);
    }

    // A student or score added by another workstation while the question was open keeps the name.
    void aUseAddedDuringTheQuestionKeepsTheName_data() { BothWindows(); }
    void aUseAddedDuringTheQuestionKeepsTheName() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        // The name has no use yet; otherwise it would be refused at once and no question would
        // open.
        AddNames(kind, {"丙"});
        const QString id = IdOf(kind, "丙").toString();
        open(window);
        TypeInto(txt(), "丙");
        // Runs while the question is open, between the first count of uses and the deletion. The
        // window name and the ID are captured by value.
        m_prompt->atQuestion = [window, id] {
            if (window == QLatin1String("frmClass"))
                Exec("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES ('S100', '新生', ?)", {id});
            else
                Exec("INSERT INTO tblExam (SubjectID, StudentID) VALUES (?, 1)", {id});
        };
        Click(m_window.get(), "IsBDelData");
        // First the question, then the refusal with a count of 1: the uses are looked up again
        // after the answer.
        QCOMPARE(m_prompt->messageTexts(), QStringList({"您确定要删除 名称:丙 的信息?", kind.inUse.arg("丙").arg(1)}));
        QVERIFY(!IdOf(kind, "丙").isNull());
        QVERIFY(ItemTexts(lvw()).contains("丙"));
    }

    void deletingANameNoRowHasSaysNothing_data() { BothWindows(); }
    void deletingANameNoRowHasSaysNothing() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲"});
        open(window);
        TypeInto(txt(), "没有这个");
        Click(m_window.get(), "IsBDelData");
        // The one message is the question. An answer of yes that finds no row ends without a
        // further message.
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(StoredRows(kind).size(), 1);
    }

    void subjectWindowNeverTouchesTheClassTable() {
        AddSmallSchool();
        Exec("INSERT INTO tblExam (SubjectID, StudentID) SELECT (SELECT ID FROM tblSubject WHERE 科目 = '数学'), ID "
             "FROM tblStudent WHERE 学号 = 'S001'");
        // Without the class table any statement that reads or writes it fails, and shows so.
        Exec("DROP VIEW qryExam");
        Exec("DROP TABLE tblClass");
        open("frmSubject");
        Click(m_window.get(), "IsBAddNew");
        TypeInto(txt(), "英语");
        Click(m_window.get(), "IsBSave");
        // The second addition of the same name is refused as a duplicate, which ends the adding
        // state and leaves the toolbar ready for the edit below.
        Click(m_window.get(), "IsBAddNew");
        TypeInto(txt(), "英语");
        Click(m_window.get(), "IsBSave");
        clickItem("英语");
        Click(m_window.get(), "IsBEdit");
        TypeInto(txt(), "物理");
        Click(m_window.get(), "IsBSave");
        // 数学 has a score and is refused without a question, while 语文 has none and is deleted after
        // one.
        TypeInto(txt(), "数学");
        Click(m_window.get(), "IsBDelData");
        TypeInto(txt(), "语文");
        Click(m_window.get(), "IsBDelData");
        QCOMPARE(m_prompt->messageTexts(),
                 QStringList({"该科目名称已经存在,请勿重复添加!", "科目“数学”还有 1 条成绩记录,不能删除!",
                              "您确定要删除 名称:语文 的信息?"}));
        // 英语 was renamed to 物理 and 语文 deleted, leaving these two.
        QCOMPARE(ItemTexts(lvw()), QStringList({"数学", "物理"}));
    }

    void namesAreStoredAndFoundAsTyped_data() { BothWindows(); }
    void namesAreStoredAndFoundAsTyped() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddSmallSchool();
        open(window);
        // The first round shows that the name can be stored, the second that the duplicate check
        // finds it again as typed.
        for (int round = 0; round < 2; ++round) {
            Click(m_window.get(), "IsBAddNew");
            TypeInto(txt(), Injection);
            Click(m_window.get(), "IsBSave");
        }
        QCOMPARE(m_prompt->messageTexts(), QStringList({kind.duplicate}));
        QCOMPARE(
            Scalar(QStringLiteral("SELECT Count(*) FROM %1 WHERE %2 = ?").arg(kind.table, kind.column), {Injection})
                .toInt(),
            1);
        QVERIFY(ItemTexts(lvw()).contains(Injection));
        QCOMPARE(Scalar("SELECT Count(*) FROM tblStudent").toInt(), 4);

        clickItem(Injection);
        Click(m_window.get(), "IsBEdit");
        TypeInto(txt(), Injection + "2");
        Click(m_window.get(), "IsBSave");
        // The box is filled again because a deletion goes by its text, whatever the save left
        // there.
        TypeInto(txt(), Injection + "2");
        Click(m_window.get(), "IsBDelData");
        QVERIFY(IdOf(kind, Injection + "2").isNull());
        // Two rows of the small school remain, so the deletion took only the one name.
        QCOMPARE(StoredRows(kind).size(), 2);
        QCOMPARE(Scalar("SELECT Count(*) FROM tblStudent").toInt(), 4);
    }

    void clickFillsTheBoxEvenWhileAdding_data() { BothWindows(); }
    void clickFillsTheBoxEvenWhileAdding() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲", "乙"});
        open(window);
        Click(m_window.get(), "IsBAddNew");
        clickItem("乙");
        QCOMPARE(txt()->text(), QStringLiteral("乙"));
        // The click fills the box and remembers the row but does not leave the adding state.
        QCOMPARE(rememberedId(), IdOf(kind, "乙").toString());
        // Saving in the adding state adds, whatever was clicked: here a duplicate.
        Click(m_window.get(), "IsBSave");
        QCOMPARE(m_prompt->messageTexts(), QStringList({kind.duplicate}));
        QCOMPARE(StoredRows(kind).size(), 2);
    }

    void databaseFailureIsShownAndTheToolbarKeepsItsState_data() { BothWindows(); }
    void databaseFailureIsShownAndTheToolbarKeepsItsState() {
        QFETCH(QString, window);
        const Kind kind = KindOf(window);
        AddNames(kind, {"甲"});
        open(window);
        // With its table renamed, any statement of the window on that table fails. The window is
        // already open by then, so it is the save that meets the error.
        Exec(QStringLiteral("ALTER TABLE %1 RENAME TO tblGone").arg(kind.table));
        Click(m_window.get(), "IsBAddNew");
        TypeInto(txt(), "乙");
        Click(m_window.get(), "IsBSave");
        QCOMPARE(m_prompt->messages.size(), 1);
        // Only the table's name is looked for, because the rest of the text comes from the
        // database.
        QVERIFY(m_prompt->messages[0].text.contains("tblSubject", Qt::CaseInsensitive) ||
                m_prompt->messages[0].text.contains("tblClass", Qt::CaseInsensitive));
        QCOMPARE(BarLayout(m_window.get()), EditLayout);
        QVERIFY(m_window->isVisible());
        Exec(QStringLiteral("ALTER TABLE tblGone RENAME TO %1").arg(kind.table));
        // Saved again without retyping: the window kept both the text and the adding state through
        // the failure.
        Click(m_window.get(), "IsBSave");
        QCOMPARE(ItemTexts(lvw()), QStringList({"甲", "乙"}));
        QCOMPARE(BarLayout(m_window.get()), BrowseLayout);
    }

    // The list follows the window: its top below the toolbar, its size 500 and 1000 twips short
    // of the window's; a size that would be negative is left alone, the other settings still apply.
    void resizeRuleAppliesEachSettingOnItsOwn_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("widthApplies");
        QTest::addColumn<bool>("heightApplies");
        QTest::newRow("class large") << "frmClass" << QSize(700, 500) << true << true;
        QTest::newRow("subject large") << "frmSubject" << QSize(640, 420) << true << true;
        // At 15 twips to a pixel, 1000 twips are about 67 pixels, so a height of 60 would turn
        // negative. In the next row 500 twips are about 33 pixels, more than the width of 20.
        QTest::newRow("class low") << "frmClass" << QSize(600, 60) << true << false;
        QTest::newRow("subject narrow") << "frmSubject" << QSize(20, 400) << false << true;
    }
    void resizeRuleAppliesEachSettingOnItsOwn() {
        QFETCH(QString, window);
        QFETCH(QSize, size);
        QFETCH(bool, widthApplies);
        QFETCH(bool, heightApplies);
        open(window);
        // Gives the list a known valid size first, which is what must remain when a setting is
        // left alone.
        m_window->resize(500, 300);
        const QRect before = lvw()->geometry();
        // Without this the window's minimum size would stop it from becoming as small as the last
        // two rows ask.
        m_window->setMinimumSize(0, 0);
        m_window->resize(size);
        const auto* bar = Child<usrBar>(m_window.get(), "usrBar1");
        const QRect after = lvw()->geometry();
        // Top and left are checked in all four cases, because a skipped width or height must not
        // hold them back.
        QCOMPARE(after.top(), bar->y() + bar->height());
        QCOMPARE(after.left(), Twips(240));
        QCOMPARE(after.width(), widthApplies ? size.width() - Twips(500) : before.width());
        // The height is also reduced by the toolbar's top, but not by its height.
        QCOMPARE(after.height(), heightApplies ? size.height() - bar->y() - Twips(1000) : before.height());
    }

private:
    // Waits until the window is really on screen, since the tests go on to click in it and check
    // its focus and visibility. An earlier window is destroyed once the new one has been created.
    void open(const QString& window) {
        m_window.reset(Open(window));
        QVERIFY(m_window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Looked up by object name on each call, so the result belongs to the window that is open now.
    QLineEdit* txt() const { return Child<QLineEdit>(m_window.get(), "txtClassName"); }
    QListWidget* lvw() const { return Child<QListWidget>(m_window.get(), "lvw"); }
    // The cast relies on m_window holding only what Open creates, as both windows are built on
    // NameListWindow.
    QString rememberedId() const { return static_cast<NameListWindow*>(m_window.get())->rememberedId(); }
    // Also checks that the click put the name into the box, so a test using this starts from a row
    // that was really chosen.
    void clickItem(const QString& text) {
        QVERIFY(ClickItem(lvw(), text));
        QCOMPARE(txt()->text(), text);
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    // Declared last and therefore destroyed first, the same order that cleanup keeps.
    std::unique_ptr<QWidget> m_window;
};

// Widgets need a QApplication, which this macro sets up when the widgets module is in use.
QTEST_MAIN(tst_frmClass)
#include "tst_frmClass.moc"
