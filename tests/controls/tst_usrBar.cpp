/*
 * Clicks the buttons of a usrBar with simulated mouse events and checks what a surrounding form
 * would see: signals raised, the state number, enabled buttons and messages shown. init() builds a
 * new prompt, window and bar for each test and connects a recorder before the test adds handlers
 * of its own. Qt runs slots in the order they were connected, so m_events already ends with the
 * current signal when such a handler runs. The layout strings Browse and EditLayout depend on the
 * order of ButtonNames, and changing one means changing the other.
 */
#include "FormHelpers.h"
#include "ScriptedPrompt.h"
#include "Session.h"
#include "usrBar.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QStringList ButtonNames = {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"};

// Enabled state of the six buttons in the order above, as "1" and "0".
QString Layout(const usrBar* bar) {
    // The buttons are found by object name and the result is used without a null check, so a
    // renamed button crashes the test here instead of failing a comparison.
    QString layout;
    for (const QString& name : ButtonNames)
        layout += bar->findChild<QPushButton*>(name)->isEnabled() ? '1' : '0';
    return layout;
}

// Only Save, the fourth button, is off while browsing. Cancel stays on, which is why the table
// below can click it in state 0.
const QString Browse = QStringLiteral("111011");
// While a record is added or edited only Save, Cancel and Close can be clicked; the same layout
// serves states 1 and 2.
const QString EditLayout = QStringLiteral("000111");

} // namespace

class tst_usrBar : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_prompt = std::make_unique<ScriptedPrompt>();
        // Level "1" is the one that lets a delete through, so tests that click delete need no
        // setup of their own for it.
        CurrentUserLevel = QStringLiteral("1");
        m_window = std::make_unique<QWidget>();
        // The window is the parent and deletes the bar; m_bar is only a pointer to it and must not
        // be deleted by itself.
        m_bar = new usrBar(m_window.get());
        m_bar->setObjectName("usrBar1");
        m_window->resize(400, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Has to stay ahead of the handlers the tests connect, or m_events.last() would name the
        // previous signal inside them.
        connectRecorder(m_bar);
    }
    void cleanup() {
        // Deletes the bar as well and leaves m_bar dangling until the next init(). The window may
        // already be gone when a test has reset it, which reset() accepts.
        m_window.reset();
        m_prompt.reset();
        m_events.clear();
        CurrentUserLevel.clear();
    }

    void buttonsHaveCaptionsPlacesAndFont_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("left");
        QTest::newRow("add") << "IsBAddNew" << QStringLiteral("新增") << 0;
        QTest::newRow("edit") << "IsBEdit" << QStringLiteral("编辑") << 840;
        QTest::newRow("delete") << "IsBDelData" << QStringLiteral("删除") << 1680;
        QTest::newRow("save") << "IsBSave" << QStringLiteral("保存") << 2520;
        QTest::newRow("cancel") << "IsBCancel" << QStringLiteral("取消") << 3360;
        QTest::newRow("close") << "IsBClose" << QStringLiteral("关闭") << 4200;
    }
    // Positions are given in twips and converted at 15 to the pixel, as sizeIsFixed() pins down
    // with 4935 twips = 329 pixels. Buttons stand 840 twips apart, 56 pixels, and are 735 wide, 49
    // pixels. The last one ends at 4200 + 735 = 4935, exactly the width of the bar.
    void buttonsHaveCaptionsPlacesAndFont() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, left);
        const QPushButton* button = m_bar->findChild<QPushButton*>(name);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->geometry(), QRect(Twips(left), 0, Twips(735), Twips(300)));
        QCOMPARE(button->font().family(), QStringLiteral("Verdana"));
        QCOMPARE(button->font().pointSizeF(), 8.25);
    }

    void tabOrderInsideTheBar() {
        QStringList order;
        // Starts at Edit and follows the focus chain for six steps. The buttons must be direct
        // neighbours in the chain: a further widget between them would show up in the list and
        // push a button out.
        QWidget* w = m_bar->findChild<QPushButton*>("IsBEdit");
        for (int i = 0; i < 6; ++i, w = w->nextInFocusChain())
            order << w->objectName();
        QCOMPARE(order, QStringList({"IsBEdit", "IsBDelData", "IsBCancel", "IsBAddNew", "IsBSave", "IsBClose"}));
    }

    void stateTable_data() {
        QTest::addColumn<QString>("clicks"); // a add, e edit, d delete, s save, c cancel
        QTest::addColumn<int>("saveAnswer"); // what the Save handler gives SaveStatic; -1 no call
        QTest::addColumn<bool>("addLock");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("created") << "" << -1 << false << 0 << Browse << QStringList();
        QTest::newRow("add") << "a" << -1 << false << 1 << EditLayout << QStringList({"AddNew"});
        QTest::newRow("edit") << "e" << -1 << false << 2 << EditLayout << QStringList({"Edit"});
        QTest::newRow("add cancel") << "ac" << -1 << false << 0 << Browse << QStringList({"AddNew", "Cancel"});
        QTest::newRow("edit cancel") << "ec" << -1 << false << 0 << Browse << QStringList({"Edit", "Cancel"});
        QTest::newRow("add saved") << "as" << 1 << false << 0 << Browse << QStringList({"AddNew", "Save"});
        QTest::newRow("edit saved") << "es" << 1 << false << 0 << Browse << QStringList({"Edit", "Save"});
        QTest::newRow("add refused") << "as" << 0 << false << 1 << EditLayout << QStringList({"AddNew", "Save"});
        QTest::newRow("edit refused") << "es" << 0 << false << 2 << EditLayout << QStringList({"Edit", "Save"});
        // The answer -2 stands for a handler that changes its mind: the first Save leaves the bar
        // in state 1 with Save still enabled, so the second click can succeed and lead back to 0.
        QTest::newRow("refused then saved")
            << "ass" << -2 << false << 0 << Browse << QStringList({"AddNew", "Save", "Save"});
        QTest::newRow("save never answered")
            << "as" << -1 << false << 1 << EditLayout << QStringList({"AddNew", "Save"});
        QTest::newRow("cancel while browsing") << "c" << -1 << false << 0 << Browse << QStringList({"Cancel"});
        QTest::newRow("delete") << "d" << -1 << false << 0 << Browse << QStringList({"DelData"});
        QTest::newRow("delete after save")
            << "asd" << 1 << false << 0 << Browse << QStringList({"AddNew", "Save", "DelData"});
        // After AddNewEnable() a click on add still raises AddNew, but the state stays 0 and just
        // the add button goes off. The next two rows show that Cancel turns it on again and that
        // Edit still leads to state 2.
        QTest::newRow("add locked") << "a" << -1 << true << 0 << QStringLiteral("011011") << QStringList({"AddNew"});
        QTest::newRow("add locked cancel") << "ac" << -1 << true << 0 << Browse << QStringList({"AddNew", "Cancel"});
        QTest::newRow("add locked edit") << "ae" << -1 << true << 2 << EditLayout << QStringList({"AddNew", "Edit"});
    }
    void stateTable() {
        QFETCH(QString, clicks);
        QFETCH(int, saveAnswer);
        QFETCH(bool, addLock);
        QFETCH(int, state);
        QFETCH(QString, layout);
        QFETCH(QStringList, events);
        // Called before the first click, since it changes what that click does.
        if (addLock)
            m_bar->AddNewEnable();
        int saves = 0;
        // Stands in for the form's Save handler, which reports the outcome through SaveStatic()
        // while the signal is still being delivered. With -1 it makes no call, and the bar must
        // stay in its editing state. The lambda refers to locals of this method, so no Save may be
        // raised after it returns; cleanup() deletes the bar and ends the connection.
        connect(m_bar, &usrBar::Save, this, [&] {
            // -2: refuse the first save, accept the next.
            if (saveAnswer == -2)
                m_bar->SaveStatic(saves++ > 0);
            else if (saveAnswer >= 0)
                m_bar->SaveStatic(saveAnswer == 1);
        });
        const QHash<QChar, QString> buttonOf = {
            {'a', "IsBAddNew"}, {'e', "IsBEdit"}, {'d', "IsBDelData"}, {'s', "IsBSave"}, {'c', "IsBCancel"}};
        for (const QChar click : clicks) {
            QPushButton* button = m_bar->findChild<QPushButton*>(buttonOf.value(click));
            // A click on a disabled button does nothing, so without this check a wrong layout
            // would only appear later as a missing event.
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(m_bar->CurrentSate(), state);
        QCOMPARE(Layout(m_bar), layout);
        QCOMPARE(eventNames(), events);
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // Notes state and layout from inside each handler, so a form can rely on seeing the old ones.
    // "Save@1/000111" means that Save arrived while the bar was still in state 1 with its editing
    // layout.
    void eventsAreRaisedBeforeTheStateChanges() {
        QStringList seen;
        for (auto signal : {&usrBar::AddNew, &usrBar::Edit, &usrBar::Save, &usrBar::Cancel, &usrBar::DelData}) {
            connect(m_bar, signal, this, [this, &seen] {
                seen << QStringLiteral("%1@%2/%3").arg(m_events.last()).arg(m_bar->CurrentSate()).arg(Layout(m_bar));
            });
        }
        // Connected after the observers above. In the other order SaveStatic(true) would already
        // have put the bar back to state 0 when they look.
        connect(m_bar, &usrBar::Save, this, [this] { m_bar->SaveStatic(true); });
        for (const char* name : {"IsBAddNew", "IsBSave", "IsBEdit", "IsBSave", "IsBDelData", "IsBEdit", "IsBCancel"})
            QTest::mouseClick(m_bar->findChild<QPushButton*>(name), Qt::LeftButton);
        QCOMPARE(seen, QStringList({"AddNew@0/111011", "Save@1/000111", "Edit@0/111011", "Save@2/000111",
                                    "DelData@0/111011", "Edit@0/111011", "Cancel@2/000111"}));
    }

    void deleteNeedsLevelOne_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("super administrator") << "1" << true;
        QTest::newRow("administrator") << "2" << false;
        QTest::newRow("ordinary user") << "3" << false;
        QTest::newRow("no level") << "" << false;
    }
    void deleteNeedsLevelOne() {
        QFETCH(QString, level);
        QFETCH(bool, allowed);
        // Set after the bar was built, so the test also requires the level to be looked up at the
        // click and not kept from construction.
        CurrentUserLevel = level;
        QTest::mouseClick(m_bar->findChild<QPushButton*>("IsBDelData"), Qt::LeftButton);
        QCOMPARE(eventNames(), allowed ? QStringList({"DelData"}) : QStringList());
        if (allowed) {
            QVERIFY(m_prompt->messages.isEmpty());
        } else {
            QCOMPARE(m_prompt->messages.size(), 1);
            QCOMPARE(m_prompt->messages[0].text, QStringLiteral("你没有权限删除"));
            QCOMPARE(m_prompt->messages[0].flags, int(MsgInformation));
        }
        // State and layout stay as in browsing whether the delete was allowed or refused.
        QCOMPARE(m_bar->CurrentSate(), 0);
        QCOMPARE(Layout(m_bar), Browse);
    }

    void delInfoAsksForConfirmation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("question");
        // The waiting answer is "no", yet DelInfo() must return true. That can only come out right
        // if an empty text skips the question altogether.
        QTest::newRow("empty asks nothing") << "" << int(AnswerNo) << true << QString();
        QTest::newRow("yes") << QStringLiteral("一班") << int(AnswerYes) << true
                             << QStringLiteral("您确定要删除 一班 的信息?");
        QTest::newRow("no") << QStringLiteral("S001 张三") << int(AnswerNo) << false
                            << QStringLiteral("您确定要删除 S001 张三 的信息?");
    }
    void delInfoAsksForConfirmation() {
        QFETCH(QString, text);
        QFETCH(int, answer);
        QFETCH(bool, confirmed);
        QFETCH(QString, question);
        m_prompt->messageAnswers.enqueue(answer);
        int deleted = 0;
        // DelInfo() is called from within the DelData handler, the way a form would ask before it
        // deletes the record.
        connect(m_bar, &usrBar::DelData, this, [&] {
            if (m_bar->DelInfo(text))
                ++deleted;
        });
        QTest::mouseClick(m_bar->findChild<QPushButton*>("IsBDelData"), Qt::LeftButton);
        QCOMPARE(deleted, confirmed ? 1 : 0);
        if (question.isEmpty()) {
            QVERIFY(m_prompt->messages.isEmpty());
        } else {
            QCOMPARE(m_prompt->messages.size(), 1);
            QCOMPARE(m_prompt->messages[0].text, question);
            QCOMPARE(m_prompt->messages[0].flags, int(MsgQuestionYesNo));
        }
        QCOMPARE(m_bar->CurrentSate(), 0);
        QCOMPARE(Layout(m_bar), Browse);
    }

    void sizeIsFixed_data() {
        QTest::addColumn<QSize>("requested");
        QTest::newRow("3000 x 1000 twips") << QSize(Twips(3000), Twips(1000));
        QTest::newRow("larger") << QSize(800, 60);
        QTest::newRow("tiny") << QSize(1, 1);
    }
    void sizeIsFixed() {
        QFETCH(QSize, requested);
        // 305 twips are 20.33 pixels and come out as 20, so the height is rounded down.
        const QSize fixed(Twips(4935), Twips(305));
        QCOMPARE(fixed, QSize(329, 20));
        QCOMPARE(m_bar->size(), fixed);
        m_bar->resize(requested);
        QCOMPARE(m_bar->size(), fixed);
        // The position of the request is taken over while its size is ignored.
        m_bar->setGeometry(QRect(QPoint(8, 56), requested));
        QCOMPARE(m_bar->geometry(), QRect(QPoint(8, 56), fixed));
    }

    void closeRaisesCloseFormThenClosesTheWindow() {
        bool openDuringEvent = false;
        // Looks at the window from inside the signal: the form must still be open then, so that
        // its handler can work with it.
        connect(m_bar, &usrBar::CloseForm, this, [&] { openDuringEvent = m_window->isVisible(); });
        QTest::mouseClick(m_bar->findChild<QPushButton*>("IsBClose"), Qt::LeftButton);
        QCOMPARE(eventNames(), QStringList({"CloseForm"}));
        QVERIFY(openDuringEvent);
        QVERIFY(!m_window->isVisible());
    }

    void closeInsideMainWindowClosesOnlyTheChildWindow() {
        QMdiArea area;
        area.resize(600, 400);
        auto* child = new QWidget;
        auto* bar = new usrBar(child);
        // The sub-window takes ownership of child and, through it, of the bar. The guarded pointer
        // turns null once the sub-window is deleted.
        QPointer<QMdiSubWindow> subWindow = area.addSubWindow(child);
        subWindow->setAttribute(Qt::WA_DeleteOnClose);
        area.show();
        subWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QSignalSpy closeForm(bar, &usrBar::CloseForm);
        QTest::mouseClick(bar->findChild<QPushButton*>("IsBClose"), Qt::LeftButton);
        QCOMPARE(closeForm.size(), 1);
        // Deletion on close is deferred to the event loop, so the check has to be repeated while
        // events are processed.
        QTRY_VERIFY(subWindow.isNull());
        QVERIFY(area.isVisible());
        QVERIFY(area.subWindowList().isEmpty());
    }

    void closeHandlerThatDestroysTheWindowIsSafe() {
        // Deletes the window, the bar and the clicked button while the click is still being
        // handled. Whatever runs after CloseForm must therefore cope with the bar being gone.
        connect(m_bar, &usrBar::CloseForm, this, [this] { m_window.reset(); });
        QTest::mouseClick(m_bar->findChild<QPushButton*>("IsBClose"), Qt::LeftButton);
        QVERIFY(!m_window);
    }

private:
    void connectRecorder(usrBar* bar) {
        connect(bar, &usrBar::AddNew, this, [this] { m_events << "AddNew"; });
        connect(bar, &usrBar::Cancel, this, [this] { m_events << "Cancel"; });
        connect(bar, &usrBar::DelData, this, [this] { m_events << "DelData"; });
        connect(bar, &usrBar::Edit, this, [this] { m_events << "Edit"; });
        connect(bar, &usrBar::Save, this, [this] { m_events << "Save"; });
        connect(bar, &usrBar::CloseForm, this, [this] { m_events << "CloseForm"; });
    }
    QStringList eventNames() const { return m_events; }

    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<QWidget> m_window;
    usrBar* m_bar = nullptr;
    // Names of the signals in the order raised since init(); cleared in cleanup() because the test
    // object lives on across tests.
    QStringList m_events;
};

QTEST_MAIN(tst_usrBar)
#include "tst_usrBar.moc"
