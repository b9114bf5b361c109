/*
 * Drives the user administration window with simulated clicks and keys, then compares the messages
 * recorded by the scripted prompt, the state and focus of the widgets, and the rows of tblUser.
 * Every test starts from a fresh database whose only user is admin/1/1; further users go in before
 * the window is opened, so that its grid lists them. Statements run straight on the table while
 * the window is open play the part of a change made elsewhere. Expected messages are compared as
 * whole lists, so a surplus message fails a test just as a missing one does.
 */
#include "FormHelpers.h"
#include "PasswordHash.h"
#include "RecordsetModel.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "TestFolder.h"
#include "UsrText.h"
#include "WidgetDriver.h"
#include "clsCurrentDb.h"
#include "frmUser.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocumentFragment>
#include <functional>

namespace {

// Spliced unescaped into a statement, the quote would end the string and the rest would drop
// tblStudent. The test that stores this name therefore also reads that table afterwards.
const QString Injection = QStringLiteral("x'; DROP TABLE tblStudent;--");
const QString RequiredText = QStringLiteral("必填项,不允许为空!");
const QString BadLevelText = QStringLiteral("请选择合法的职位!");
const QString DuplicateText = QStringLiteral("库里已经有改用名,请输入新的用户名称!");
const QString MismatchText = QStringLiteral("输入的密码二次不一致,请确认!");
const QString LastSuperText = QStringLiteral("不能删除唯一一个超级管理员!");

// Comparing with the full question also proves which user it named, so a deletion aimed at the
// wrong row shows up before the table is looked at.
QString DeleteQuestion(const QString& name) {
    return QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?");
}

// Gives the field the focus with a click and types over whatever it holds.
void TypeOver(QWidget* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    // The keys go to whatever took the focus on the click, which need not be the field itself: a
    // composite field can pass the focus to an inner widget.
    QWidget* target = QApplication::focusWidget();
    // A failure here returns from this helper only. The calling test is marked as failed but
    // carries on with its next line.
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    // Typing an empty text would send no keys and leave the selected old text in place, so the
    // selection is removed with Delete instead.
    if (text.isEmpty())
        QTest::keyClick(target, Qt::Key_Delete);
    else
        TypeKeys(target, text);
}

// Each key to the widget that has the focus then, as a keyboard delivers them: the first key
// typed over a grid cell opens its editor, the rest go into the editor.
void TypeIntoFocus(const QString& text) {
    for (const QChar ch : text) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        TypeKeys(focused, QString(ch));
    }
}

void PressKey(Qt::Key key) {
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, key);
}

// Writes the level into UserID as well as UserLevel, the same pair the window stores, so a user of
// level 3 reads back as "staff/3/3". The password is hashed first, so that PasswordMatches can
// check it later like one entered in the window.
void AddUser(const QString& name, const QString& password, int level) {
    Exec("INSERT INTO tblUser (UserName, Password, UserID, UserLevel) VALUES (?, ?, ?, ?)",
         {name, HashPassword(password), level, level});
}

// Returns the stored hash text itself. Tests keep a copy and compare it after an edit to see
// whether the row was written, or hand it to PasswordMatches with the plain password.
QString StoredPassword(const QString& name) {
    return Scalar("SELECT Password FROM tblUser WHERE UserName = ?", {name}).toString();
}

// Every stored user as "name/level/id", by name.
QStringList StoredUsers() {
    // The fixed order lets tests compare the whole list at once. The columns are read by position,
    // so the order in the SELECT must stay name, level, id.
    const auto rows = CurrentDb().OpenRecordset("SELECT UserName, UserLevel, UserID FROM tblUser ORDER BY UserName");
    QStringList users;
    for (int row = 0; row < rows->RecordCount(); ++row)
        users << rows->ValueAt(row, 0).toString() + '/' + rows->ValueAt(row, 1).toString() + '/' +
                     rows->ValueAt(row, 2).toString();
    return users;
}

} // namespace

// Holds the tests of the window together with the helpers they share. The helpers work on
// m_window, which is null until open() has run; two tests build a window of their own and leave it
// null.
class tst_frmUser : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        // This value is global and outlives a test, so it is set here for each one and cleared
        // again in cleanup. The test of the window's access rule overwrites it with its own level.
        CurrentUserLevel = QStringLiteral("1");
    }
    void cleanup() {
        // The window goes first, because it works on the database in the folder and sends its
        // messages to the prompt. Resetting either of those earlier would leave it using something
        // already gone.
        m_window.reset();
        m_area.reset();
        m_prompt.reset();
        m_folder.reset();
        CurrentUserLevel.clear();
    }

    void onlyASuperAdministratorGetsTheWindow_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("opens");
        QTest::newRow("super administrator") << "1" << true;
        QTest::newRow("administrator") << "2" << false;
        QTest::newRow("ordinary user") << "3" << false;
        QTest::newRow("no level") << "" << false;
    }
    void onlyASuperAdministratorGetsTheWindow() {
        QFETCH(QString, level);
        QFETCH(bool, opens);
        CurrentUserLevel = level;
        // Create hands over a window to own, or null when the level is refused. The unique_ptr
        // takes both, and the test expects exactly one message with null and none with a window.
        std::unique_ptr<QWidget> window(frmUser::Create());
        QCOMPARE(bool(window), opens);
        QCOMPARE(m_prompt->messageTexts(), opens ? QStringList() : QStringList({"权限不足,无法完成此动作!"}));
    }

    void controlsAtTheirPlaces_data() {
        QTest::addColumn<QString>("name");
        // Position and size in twips. A width of 0, as in the lbl rows, means that only the
        // position is compared and the size is left to the label.
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("text");
        QTest::newRow("lbl(0)") << "lbl(0)" << QRect(240, 420, 0, 0) << "用户名:";
        QTest::newRow("UsrUserName") << "UsrUserName" << QRect(1440, 360, 1695, 300) << "";
        QTest::newRow("lbl(1)") << "lbl(1)" << QRect(240, 860, 0, 0) << "用户密码:";
        QTest::newRow("txtPws1(0)") << "txtPws1(0)" << QRect(1440, 800, 1695, 300) << "";
        QTest::newRow("lbl(2)") << "lbl(2)" << QRect(240, 1300, 0, 0) << "在输入一次:";
        QTest::newRow("txtPws1(1)") << "txtPws1(1)" << QRect(1440, 1240, 1695, 300) << "";
        QTest::newRow("lbl(3)") << "lbl(3)" << QRect(240, 1740, 0, 0) << "用户级别:";
        QTest::newRow("ComUserLevel") << "ComUserLevel" << QRect(1440, 1680, 1695, 300) << "普通用户";
        QTest::newRow("IsBAddUser") << "IsBAddUser" << QRect(240, 2160, 735, 300) << "添加";
        QTest::newRow("IsBDel") << "IsBDel" << QRect(1215, 2160, 735, 300) << "删除";
        QTest::newRow("IsBCancel") << "IsBCancel" << QRect(2190, 2160, 735, 300) << "取消";
        QTest::newRow("lbl(4)") << "lbl(4)" << QRect(240, 2520, 0, 0)
                                << "您可以直接修改表格中的密码来更改对应用户的密码!";
        QTest::newRow("lblLabel1") << "lblLabel1" << QRect(3840, 600, 4815, 1575)
                                   << "简单说明:\n  为保证数据的安全性,该系统采用三种用户级别来判定级别.\n\n"
                                      "  超级管理员 : 添加删除用户,修改删除库中数据,查看数据!\n"
                                      "  管理员     : 修改删除数据,查看数据!\n  普通用户   : 查看数据!\n\n"
                                      "(由于系统功能不是很多所以没加入更多的权限设定)";
        QTest::newRow("dgUserCaption") << "dgUserCaption" << QRect(240, 2880, 8535, 300) << "系统用户信息设置";
    }
    void controlsAtTheirPlaces() {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(QString, text);
        open();
        QCOMPARE(m_window->windowTitle(), QStringLiteral("系统用户设置"));
        auto* frame = Child<QWidget>(m_window.get(), "Frame1");
        // The frame covers the whole window, so a place measured from the frame's corner is also a
        // place in the window.
        QCOMPARE(frame->geometry(), m_window->rect());
        auto* control = Child<QWidget>(frame, name);
        QCOMPARE(control->pos(), QPoint(Twips(twips.x()), Twips(twips.y())));
        if (twips.width() > 0)
            QCOMPARE(control->size(), QSize(Twips(twips.width()), Twips(twips.height())));
        // Each kind of control has its own way to give its text. One that matches no branch leaves
        // this empty and so fails every row that expects a text.
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // A rich-text label returns its markup from text(), so it is turned back into plain
            // text before it is compared with the expected wording.
            shown = label->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                        : label->text();
            // Every line inside the label's place.
            QVERIFY(label->sizeHint().height() <= label->height() || twips.width() == 0);
        } else if (auto* button = qobject_cast<QPushButton*>(control))
            shown = button->text();
        else if (auto* box = qobject_cast<QLineEdit*>(control))
            shown = box->text();
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            shown = combo->currentText();
        else if (auto* field = qobject_cast<UsrText*>(control))
            shown = field->Text();
        QCOMPARE(shown, text);
    }

    void levelBoxListsTwoLevelsAndPasswordsAreMasked() {
        open();
        // 管理员 is not among the items and can only be typed in, which is why the box also has to be
        // editable.
        QCOMPARE(levelBox()->count(), 2);
        QCOMPARE(levelBox()->itemText(0), QStringLiteral("普通用户"));
        QCOMPARE(levelBox()->itemText(1), QStringLiteral("超级管理员"));
        QVERIFY(levelBox()->isEditable());
        for (QLineEdit* box : {password(0), password(1)})
            QCOMPARE(box->echoMode(), QLineEdit::Password);
    }

    void gridShowsTheThreeColumnsAndNoStoredPassword() {
        // The password is far longer than six characters, so the fixed "******" expected below
        // shows that the mask does not give away the length.
        AddUser(QStringLiteral("teacher"), QStringLiteral("a much longer password than the other"), 3);
        open();
        const QAbstractItemModel* model = grid()->model();
        QCOMPARE(model->rowCount(), 2);
        QStringList headings;
        // The model may carry columns that the grid hides; only the visible ones count as
        // headings.
        for (int column = 0; column < model->columnCount(); ++column)
            if (!grid()->isColumnHidden(column))
                headings << model->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headings, QStringList({"用户名", "密码", "用户级别"}));
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("teacher"));
        QCOMPARE(model->index(1, 2).data().toInt(), 3);
        for (int row = 0; row < model->rowCount(); ++row) {
            QCOMPARE(model->index(row, 1).data().toString(), QStringLiteral("******"));
            // The edit role is empty so that an editor opened on the cell starts blank, holding
            // neither the mask nor the hash.
            QCOMPARE(model->index(row, 1).data(Qt::EditRole).toString(), QString());
            // Goes through hidden columns too, since their data can still be read from the model.
            // The text form of an Argon2 hash contains the word searched for here.
            for (int column = 0; column < model->columnCount(); ++column)
                for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ToolTipRole)})
                    QVERIFY(!model->index(row, column).data(role).toString().contains("argon2"));
        }
        QVERIFY(IsPasswordHash(StoredPassword(QStringLiteral("teacher"))));
    }

    void tabOrder() {
        open();
        // The name field is a UsrText around a line edit. The click has to hit that inner edit,
        // while the focus is asked of the outer field.
        QTest::mouseClick(nameField()->txtText1(), Qt::LeftButton);
        QVERIFY(HasFocus(nameField()));
        const QList<QWidget*> order = {password(0),
                                       password(1),
                                       levelBox(),
                                       Child<QPushButton>(m_window.get(), "IsBAddUser"),
                                       Child<QPushButton>(m_window.get(), "IsBDel"),
                                       Child<QPushButton>(m_window.get(), "IsBCancel"),
                                       grid()};
        for (QWidget* next : order) {
            PressKey(Qt::Key_Tab);
            QVERIFY2(HasFocus(next), qPrintable(next->objectName()));
        }
        // Tabbing on from an empty name and empty passwords brings no message. The required-text
        // message is expected only once the add button is clicked.
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void enterMovesToTheNextControl_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("name field") << "UsrUserName"
                                    << "txtPws1(0)";
        QTest::newRow("first password") << "txtPws1(0)"
                                        << "txtPws1(1)";
        QTest::newRow("second password") << "txtPws1(1)"
                                         << "ComUserLevel";
        QTest::newRow("level box") << "ComUserLevel"
                                   << "IsBAddUser";
    }
    void enterMovesToTheNextControl() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        open();
        auto* start = Child<QWidget>(m_window.get(), from);
        // For a UsrText the click goes to its inner line edit; the other controls take it
        // directly.
        QTest::mouseClick(qobject_cast<UsrText*>(start) ? qobject_cast<UsrText*>(start)->txtText1() : start,
                          Qt::LeftButton);
        QVERIFY(HasFocus(start));
        PressKey(Qt::Key_Return);
        // Polled, because the focus need not have moved yet when the key press returns.
        QTRY_VERIFY(HasFocus(Child<QWidget>(m_window.get(), to)));
        QCOMPARE(levelBox()->currentText(), QStringLiteral("普通用户"));
        // Enter in an editable combo box can add the text to its list, so the count is checked
        // along with the text.
        QCOMPARE(levelBox()->count(), 2);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void passwordBoxSelectsItsTextOnEntry() {
        open();
        password(0)->setText(QStringLiteral("typed"));
        // The password box must be without the focus first, so that the next click really is an
        // entry into it.
        QTest::mouseClick(nameField()->txtText1(), Qt::LeftButton);
        QTest::mouseClick(password(0), Qt::LeftButton);
        // The click itself places the cursor and drops any selection, so the text may be selected
        // only after the mouse event. Polling allows for that.
        QTRY_COMPARE(password(0)->selectedText(), QStringLiteral("typed"));
    }

    void addsWithTheChosenLevel_data() {
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("level");
        QTest::newRow("管理员 typed") << "管理员" << true << 2;
        QTest::newRow("超级管理员 from the list") << "超级管理员" << false << 1;
        // An empty text leaves the level box untouched, so this row tests the 普通用户 it opens with,
        // stored as level 3.
        QTest::newRow("普通用户 as the box opens") << "" << false << 3;
    }
    void addsWithTheChosenLevel() {
        QFETCH(QString, levelText);
        QFETCH(bool, typed);
        QFETCH(int, level);
        open();
        fillNewUser(QStringLiteral("newuser"), QStringLiteral("Pass-Word"), QStringLiteral("Pass-Word"));
        // Typing takes the way of the keyboard and is the only way to 管理员. The other names are
        // picked from the list by their index.
        if (typed)
            TypeOver(levelBox(), levelText);
        else if (!levelText.isEmpty())
            levelBox()->setCurrentIndex(levelBox()->findText(levelText));
        clickButton("IsBAddUser");
        QVERIFY2(m_prompt->messages.isEmpty(), qPrintable(m_prompt->messageTexts().join('|')));
        // arg() replaces both %1 marks, so level 2 gives "newuser/2/2": the window is expected to
        // store the level in UserID too.
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1", QStringLiteral("newuser/%1/%1").arg(level)}));
        const QString stored = StoredPassword(QStringLiteral("newuser"));
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(PasswordMatches(stored, QStringLiteral("Pass-Word")));
        // The same letters in another case must not match, so the password has to be hashed
        // exactly as entered.
        QVERIFY(!PasswordMatches(stored, QStringLiteral("pass-word")));
        // The fields are emptied for the next user; the level box keeps its text.
        QCOMPARE(nameField()->Text(), QString());
        QCOMPARE(password(0)->text(), QString());
        QCOMPARE(password(1)->text(), QString());
        QCOMPARE(levelBox()->currentText(), levelText.isEmpty() ? QStringLiteral("普通用户") : levelText);
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(grid()->model()->index(1, 0).data().toString(), QStringLiteral("newuser"));
        QCOMPARE(grid()->model()->index(1, 2).data().toInt(), level);
    }

    // Each case stops at its step: the message, where the focus goes, and nothing stored.
    void addingStopsAtTheFirstFault_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("passwords differ in case") << "newuser"
                                                  << "secret"
                                                  << "Secret"
                                                  << "管理员" << MismatchText << "txtPws1(0)";
        // A missing second password counts as a mismatch. Two empty ones agree with each other, so
        // the next row gets the required-text message instead.
        QTest::newRow("second password missing") << "newuser"
                                                 << "secret"
                                                 << ""
                                                 << "管理员" << MismatchText << "txtPws1(0)";
        QTest::newRow("both passwords empty") << "newuser"
                                              << ""
                                              << ""
                                              << "管理员" << RequiredText << "txtPws1(0)";
        QTest::newRow("name empty") << ""
                                    << "secret"
                                    << "secret"
                                    << "管理员" << RequiredText << "UsrUserName";
        // Checked before the name: a bad level and a taken name say only the level.
        QTest::newRow("partial level") << "ADMIN"
                                       << "secret"
                                       << "secret"
                                       << "管理" << BadLevelText << "ComUserLevel";
        // The stored name is admin, so this row is refused only if names are compared without
        // regard to case.
        QTest::newRow("name taken, other case") << "ADMIN"
                                                << "secret"
                                                << "secret"
                                                << "管理员" << DuplicateText << "UsrUserName";
    }
    void addingStopsAtTheFirstFault() {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, levelText);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        open();
        // Filled without leaving the fields, so that only the add button checks them.
        nameField()->setText(name);
        password(0)->setText(first);
        password(1)->setText(second);
        levelBox()->setEditText(levelText);
        QVERIFY(HasFocus(nameField()));
        clickButton("IsBAddUser");
        // Clicking the button also takes the focus out of the name field. Were the name checked at
        // that moment as well, a taken name would be reported twice, so the list must hold one
        // message.
        QCOMPARE(m_prompt->messageTexts(), QStringList({message}));
        QCOMPARE(m_prompt->messages.first().flags, int(MsgInformation));
        QVERIFY(HasFocus(Child<QWidget>(m_window.get(), focus)));
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
        // A refused entry stays in the fields, so the user can correct the one at fault without
        // typing the rest again.
        QCOMPARE(nameField()->Text(), name);
        QCOMPARE(password(0)->text(), first);
        QCOMPARE(password(1)->text(), second);
    }

    void leavingTheLevelBoxWithAPartialNameKeepsTheFocus() {
        open();
        TypeOver(levelBox(), QStringLiteral("管理"));
        PressKey(Qt::Key_Tab);
        QCOMPARE(m_prompt->messageTexts(), QStringList({BadLevelText}));
        QVERIFY(HasFocus(levelBox()));
        TypeOver(levelBox(), QStringLiteral("管理员"));
        PressKey(Qt::Key_Tab);
        // The list was not cleared, so a size of 1 still means the first message: the second Tab,
        // with a full level name in the box, added none.
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(HasFocus(Child<QWidget>(m_window.get(), "IsBAddUser")));
    }

    // The box offers "超级管理员" for "超" but does not put it in: the level check sees "超".
    void aTypedPrefixIsNoLevel_data() {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("Tab") << true;
        QTest::newRow("添加") << false;
    }
    void aTypedPrefixIsNoLevel() {
        QFETCH(bool, byTab);
        open();
        fillNewUser(QStringLiteral("newuser"), QStringLiteral("secret"), QStringLiteral("secret"));
        TypeOver(levelBox(), QStringLiteral("超"));
        if (byTab) {
            // While the list of suggestions is open it is a popup and receives the keys, so Tab
            // goes there. Without a popup it goes to the widget with the focus.
            QWidget* popup = QApplication::activePopupWidget();
            QTest::keyClick(popup ? popup : QApplication::focusWidget(), Qt::Key_Tab);
        } else {
            clickButton("IsBAddUser");
        }
        QCOMPARE(m_prompt->messageTexts(), QStringList({BadLevelText}));
        QCOMPARE(levelBox()->currentText(), QStringLiteral("超"));
        QVERIFY(HasFocus(levelBox()));
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
    }

    void leavingTheNameFieldChecksTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same name") << "admin" << true;
        QTest::newRow("other case") << "Admin" << true;
        // Starts with a taken name but is not one, so a search that matched only the beginning
        // would fail this row.
        QTest::newRow("new name") << "admin2" << false;
        QTest::newRow("injection text, new") << Injection << false;
    }
    void leavingTheNameFieldChecksTheName() {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        // With these two the grid has three rows, so its current row can be moved well away from
        // the first before the name is checked.
        AddUser(QStringLiteral("second"), QStringLiteral("pw"), 3);
        AddUser(QStringLiteral("third"), QStringLiteral("pw"), 2);
        open();
        // Starts from row 2, because a return to row 0 could not be told from no movement at all
        // if the grid were already there.
        grid()->setCurrentIndex(grid()->model()->index(2, 0));
        QCOMPARE(m_window->records()->AbsolutePosition(), 2);
        TypeOver(nameField()->txtText1(), name);
        PressKey(Qt::Key_Tab);
        QCOMPARE(m_prompt->messageTexts(), taken ? QStringList({DuplicateText}) : QStringList());
        // The two pointer types share no common type for the conditional, so one of them is cast
        // to the base class.
        QVERIFY(HasFocus(taken ? static_cast<QWidget*>(nameField()) : password(0)));
        // Either way the grid is back at its first user.
        QCOMPARE(grid()->currentIndex().row(), 0);
        // The recordset has a position of its own that must follow the grid: it was 2 above and
        // has to be 0 again here.
        QCOMPARE(m_window->records()->AbsolutePosition(), 0);
    }

    void injectionNameIsStoredAndFoundAsTyped() {
        open();
        fillNewUser(Injection, QStringLiteral("pw-1"), QStringLiteral("pw-1"));
        clickButton("IsBAddUser");
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1", Injection + "/3/3"}));
        // The count can be read only while tblStudent still exists.
        QVERIFY(Scalar("SELECT Count(*) FROM tblStudent").isValid());
        // Found again as typed: refused as a duplicate, and deleted by its row.
        fillNewUser(Injection, QStringLiteral("pw-2"), QStringLiteral("pw-2"));
        clickButton("IsBAddUser");
        QCOMPARE(m_prompt->messageTexts(), QStringList({DuplicateText}));
        QCOMPARE(StoredUsers().size(), 2);
        m_prompt->messages.clear();
        // The field still holds the taken name, and leaving it like that brings the duplicate
        // message and keeps the focus there. Emptying it first lets the click reach the grid
        // without either.
        TypeOver(nameField()->txtText1(), QString());
        clickCell(1, 0);
        clickButton("IsBDel");
        // No answer was queued, and the row is gone afterwards: the scripted prompt confirms a
        // question by default.
        QCOMPARE(m_prompt->messageTexts(), QStringList({DeleteQuestion(Injection)}));
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
        QVERIFY(Scalar("SELECT Count(*) FROM tblStudent").isValid());
    }

    void theLastSuperAdministratorStays() {
        open();
        clickCell(0, 0);
        clickButton("IsBDel");
        // The refusal comes in place of the question, so the user is not asked to confirm
        // something that will not happen.
        QCOMPARE(m_prompt->messageTexts(), QStringList({LastSuperText}));
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
        QCOMPARE(grid()->model()->rowCount(), 1);
    }

    void oneOfTwoSuperAdministratorsMayGoThenTheOtherStays_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("the one logged in") << 0 << "boss/1/1";
        QTest::newRow("the other") << 1 << "admin/1/1";
    }
    void oneOfTwoSuperAdministratorsMayGoThenTheOtherStays() {
        QFETCH(int, row);
        QFETCH(QString, remaining);
        // admin is listed before boss, so deleting row 0 leaves "boss/1/1" and deleting row 1
        // leaves "admin/1/1".
        AddUser(QStringLiteral("boss"), QStringLiteral("pw"), 1);
        open();
        const QString name = grid()->model()->index(row, 0).data().toString();
        clickCell(row, 0);
        clickButton("IsBDel");
        QCOMPARE(m_prompt->messageTexts(), QStringList({DeleteQuestion(name)}));
        QCOMPARE(m_prompt->messages.first().flags, int(MsgQuestionOkCancel));
        QCOMPARE(StoredUsers(), QStringList({remaining}));
        QCOMPARE(grid()->model()->rowCount(), 1);
        // Cleared so that the list below holds only the second attempt. By then the count of super
        // administrators has dropped from 2 to 1, and whoever is left must be refused.
        m_prompt->messages.clear();
        clickCell(0, 0);
        clickButton("IsBDel");
        QCOMPARE(m_prompt->messageTexts(), QStringList({LastSuperText}));
        QCOMPARE(StoredUsers(), QStringList({remaining}));
    }

    void theOtherSuperAdministratorGoneDuringTheQuestionKeepsThisOne() {
        AddUser(QStringLiteral("boss"), QStringLiteral("pw"), 1);
        open();
        // Runs while the question is open. Two super administrators exist when it is asked and one
        // when it is answered, so the rule has to be applied again after OK. The expected list
        // therefore holds the question first and the refusal second.
        m_prompt->atQuestion = [] { Exec("DELETE FROM tblUser WHERE UserName = 'boss'"); };
        clickCell(0, 0);
        clickButton("IsBDel");
        QCOMPARE(m_prompt->messageTexts(), QStringList({DeleteQuestion(TestAdminName), LastSuperText}));
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
    }

    void otherLevelsAreDeletedOnlyWhenConfirmed_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("answer");
        QTest::newRow("administrator, OK") << 2 << int(AnswerOk);
        QTest::newRow("ordinary user, OK") << 3 << int(AnswerOk);
        QTest::newRow("administrator, Cancel") << 2 << int(AnswerCancel);
        QTest::newRow("ordinary user, Cancel") << 3 << int(AnswerCancel);
    }
    void otherLevelsAreDeletedOnlyWhenConfirmed() {
        QFETCH(int, level);
        QFETCH(int, answer);
        AddUser(QStringLiteral("staff"), QStringLiteral("pw"), level);
        open();
        // The answer has to be queued before the click, because the question is asked and answered
        // within it.
        m_prompt->messageAnswers.enqueue(answer);
        // Clicks the level column rather than the name: deletion goes by the current row,
        // whichever cell was hit.
        clickCell(1, 2);
        clickButton("IsBDel");
        QCOMPARE(m_prompt->messageTexts(), QStringList({DeleteQuestion("staff")}));
        QCOMPARE(m_prompt->messages.first().flags, int(MsgQuestionOkCancel));
        const QString staff = QStringLiteral("staff/%1/%1").arg(level);
        if (answer == AnswerOk) {
            QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
            QCOMPARE(grid()->model()->rowCount(), 1);
        } else {
            QCOMPARE(StoredUsers(), QStringList({"admin/1/1", staff}));
            QCOMPARE(grid()->model()->rowCount(), 2);
        }
    }

    void deletingWithoutACurrentRowIsRefused() {
        open();
        // The current index and the selection are kept apart in Qt, so both are cleared to leave
        // the grid with no row to act on.
        grid()->selectionModel()->clearCurrentIndex();
        grid()->clearSelection();
        clickButton("IsBDel");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"请先在表格中选择要删除的用户!"}));
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
    }

    void deletingAUserRemovedElsewhereRefreshesTheList() {
        AddUser(QStringLiteral("gone"), QStringLiteral("pw"), 3);
        open();
        // The grid was filled before this and still shows the user in row 1. The click on the
        // delete button must notice the missing row, say so without asking the question, and
        // reload the list from 2 rows to 1.
        Exec("DELETE FROM tblUser WHERE UserName = 'gone'");
        clickCell(1, 0);
        clickButton("IsBDel");
        QCOMPARE(m_prompt->messageTexts(), QStringList({"库里已经没有用户 gone 了,列表已刷新。"}));
        QCOMPARE(grid()->model()->rowCount(), 1);
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
    }

    void typingIntoNameOrLevelCellsChangesNothing_data() {
        QTest::addColumn<int>("column");
        QTest::newRow("用户名") << 0;
        QTest::newRow("用户级别") << 2;
    }
    void typingIntoNameOrLevelCellsChangesNothing() {
        QFETCH(int, column);
        AddUser(QStringLiteral("staff"), QStringLiteral("pw"), 3);
        open();
        const QString before = StoredPassword(QStringLiteral("staff"));
        clickCell(1, column);
        // In an editable cell the first of these keys would open an editor. Here typing, then a
        // double click with typing, must both leave the cell as it was.
        TypeIntoFocus(QStringLiteral("1zz"));
        PressKey(Qt::Key_Return);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {},
                           grid()->visualRect(grid()->model()->index(1, column)).center());
        TypeKeys(QApplication::focusWidget(), QStringLiteral("9"));
        PressKey(Qt::Key_Return);
        // Lets waiting events run, so that an edit stored with a delay would show in the checks
        // below.
        QCoreApplication::processEvents();
        // Writes to the model directly, past the grid. The model has to refuse by itself and not
        // rely on the view keeping editors closed.
        QVERIFY(!grid()->model()->setData(grid()->model()->index(1, column), QStringLiteral("1")));
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1", "staff/3/3"}));
        QCOMPARE(StoredPassword(QStringLiteral("staff")), before);
        QCOMPARE(grid()->model()->index(1, 0).data().toString(), QStringLiteral("staff"));
        QCOMPARE(grid()->model()->index(1, 2).data().toInt(), 3);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void passwordTypedIntoTheGridIsStoredHashed_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("typing over the cell") << false;
        QTest::newRow("double click, then typing") << true;
    }
    void passwordTypedIntoTheGridIsStoredHashed() {
        QFETCH(bool, doubleClick);
        AddUser(QStringLiteral("staff"), QStringLiteral("old-pw"), 3);
        open();
        const QString before = StoredPassword(QStringLiteral("staff"));
        clickCell(1, 1);
        if (doubleClick)
            QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {},
                               grid()->visualRect(grid()->model()->index(1, 1)).center());
        TypeIntoFocus(QStringLiteral("New-pw1"));
        // The editor is recognised by three signs: it is a line edit, it lies inside the grid and
        // it has the focus. Its full text also proves that the key which opened it was not lost.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QVERIFY(grid()->isAncestorOf(editor));
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->text(), QStringLiteral("New-pw1"));
        PressKey(Qt::Key_Return);
        // Enter stores the edit once the key is handled.
        QTRY_VERIFY(StoredPassword(QStringLiteral("staff")) != before);
        const QString stored = StoredPassword(QStringLiteral("staff"));
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(PasswordMatches(stored, QStringLiteral("New-pw1")));
        QVERIFY(!PasswordMatches(stored, QStringLiteral("old-pw")));
        // The other user's password must still match, so the edit went to the row of staff alone.
        QVERIFY(PasswordMatches(StoredPassword(TestAdminName), TestAdminPassword));
        QCOMPARE(grid()->model()->index(1, 1).data().toString(), QStringLiteral("******"));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void anEditorLeftEmptyKeepsThePassword() {
        AddUser(QStringLiteral("staff"), QStringLiteral("old-pw"), 3);
        open();
        const QString before = StoredPassword(QStringLiteral("staff"));
        clickCell(1, 1);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {},
                           grid()->visualRect(grid()->model()->index(1, 1)).center());
        // The editor is open but nothing was typed, so Enter hands over an empty text. That has to
        // count as no change and not as an empty password.
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        PressKey(Qt::Key_Return);
        // Waits until the editor is gone. Comparing earlier could pass merely because the edit had
        // not been handled yet.
        QTRY_VERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QCOMPARE(StoredPassword(QStringLiteral("staff")), before);
        QVERIFY(PasswordMatches(StoredPassword(QStringLiteral("staff")), QStringLiteral("old-pw")));
    }

    void aPasswordStillBeingTypedIsStoredAtClosing() {
        AddUser(QStringLiteral("staff"), QStringLiteral("old-pw"), 3);
        open();
        clickCell(1, 1);
        TypeIntoFocus(QStringLiteral("half-typed"));
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        // No Enter was pressed, so the text exists only in the open editor. Closing has to store
        // it before the window goes. The object itself stays alive, held by m_window, and can
        // still be asked whether it is visible.
        m_window->close();
        QVERIFY(!m_window->isVisible());
        QVERIFY(PasswordMatches(StoredPassword(QStringLiteral("staff")), QStringLiteral("half-typed")));
    }

    // Leaving a field for the cancel button runs no check of it.
    void cancelClosesWithoutChecking_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("taken name") << "UsrUserName";
        QTest::newRow("partial level") << "ComUserLevel";
    }
    void cancelClosesWithoutChecking() {
        QFETCH(QString, field);
        open();
        if (field == "UsrUserName") {
            nameField()->setText(TestAdminName);
        } else {
            // The name field has the focus once the window is open, so the level box needs a click
            // to get it, while the other branch needs none. The focus must be in the faulty field,
            // or the cancel button would not be leaving it.
            levelBox()->setEditText(QStringLiteral("管理"));
            QTest::mouseClick(levelBox(), Qt::LeftButton);
        }
        QVERIFY(HasFocus(Child<QWidget>(m_window.get(), field)));
        clickButton("IsBCancel");
        QVERIFY(!m_window->isVisible());
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(StoredUsers(), QStringList({"admin/1/1"}));
    }

    void fillsTheMainWindowWithoutMinimiseOrMaximise() {
        m_area = std::make_unique<QMdiArea>();
        m_area->resize(900, 700);
        // Kept as a plain pointer, because the subwindow takes ownership and the window deletes
        // itself on closing. Putting it into m_window would delete it twice.
        auto* window = new frmUser;
        window->setAttribute(Qt::WA_DeleteOnClose);
        QMdiSubWindow* frame = m_area->addSubWindow(window);
        m_area->show();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
        // Polled, as the subwindow may get its final size only after it has been shown.
        QTRY_COMPARE(frame->geometry(), QRect(QPoint(0, 0), m_area->viewport()->size()));
        QVERIFY(!frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!frame->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(frame->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(Child<QWidget>(window, "Frame1")->geometry(), window->rect());
        // Turns null when the window is destroyed, so the test can watch for the deletion without
        // touching freed memory.
        const QPointer<QWidget> alive(window);
        QTest::mouseClick(Child<QPushButton>(window, "IsBCancel"), Qt::LeftButton);
        // The deletion may wait for the event loop, so it too is polled.
        QTRY_VERIFY(!alive);
        QVERIFY(m_prompt->messages.isEmpty());
    }

private:
    // Builds and shows the window, then waits until it is active, since key presses and focus
    // checks depend on an active window. Users and other rows that the grid should list from the
    // start must be stored before this call.
    void open() {
        m_window = std::make_unique<frmUser>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    // The name last: the add button's click then runs the name check, and leaving the field
    // for the button does not say it first.
    void fillNewUser(const QString& name, const QString& first, const QString& second) {
        TypeOver(password(0), first);
        TypeOver(password(1), second);
        TypeOver(nameField()->txtText1(), name);
    }
    void clickButton(const char* name) { QTest::mouseClick(Child<QPushButton>(m_window.get(), name), Qt::LeftButton); }
    void clickCell(int row, int column) {
        ClickCell(grid(), row, column);
        // The delete button acts on the current row, so a click that missed the cell has to fail
        // here and not lead to the deletion of another user.
        QCOMPARE(grid()->currentIndex().row(), row);
    }
    // This and the lookups below search the open window by object name on each call, so they need
    // open() to have run first.
    QTableView* grid() const { return Child<QTableView>(m_window.get(), "dgUser"); }
    UsrText* nameField() const { return Child<UsrText>(m_window.get(), "UsrUserName"); }
    QLineEdit* password(int i) const { return Child<QLineEdit>(m_window.get(), QStringLiteral("txtPws1(%1)").arg(i)); }
    QComboBox* levelBox() const { return Child<QComboBox>(m_window.get(), "ComUserLevel"); }

    // Members are destroyed in reverse order, so the area and the window also go before the prompt
    // and the folder when the test object itself ends.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmUser> m_window;
    std::unique_ptr<QMdiArea> m_area;
};

// Creates the QApplication that widgets, focus and events need before the tests run.
QTEST_MAIN(tst_frmUser)
#include "tst_frmUser.moc"
