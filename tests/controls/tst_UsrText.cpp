/*
 * Sends key, mouse, focus and clipboard events to the line edit inside a UsrText field and checks
 * the field's properties, the box's look, the signals and the refusal messages. Each test
 * function, and each row of its _data table, starts with a new ScriptedPrompt and a new Host
 * window that is active and has the focus on its first plain box. From there a test enters the
 * field by Tab, by click or with setFocus(). Input goes to the inner box, because that is the
 * widget that holds the focus, while settings are made and read on the field around it.
 */
#include "FormHelpers.h"
#include "ScriptedPrompt.h"
#include "UsrText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// A window with a plain box before and after the field, in that tab order.
struct Host {
    // The window is held by value and is the parent of the three widgets below, so its destructor
    // deletes them and the raw pointers need no cleanup.
    QWidget window;
    QLineEdit* before;
    UsrText* field;
    QLineEdit* after;

    // The tab order comes from the order in which the three widgets are created, so swapping the
    // blocks would change where Tab and Enter lead.
    Host() {
        window.setObjectName("host");
        before = new QLineEdit(&window);
        before->setObjectName("before");
        before->setGeometry(0, 0, 100, 20);
        field = new UsrText(&window);
        field->setObjectName("UsrText1");
        field->setGeometry(0, 30, 100, 20);
        after = new QLineEdit(&window);
        after->setObjectName("after");
        after->setGeometry(0, 60, 100, 20);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        // Starting on the first box makes every later entry into the field a real focus change.
        before->setFocus();
    }
    // Finds the inner line edit by its object name, so the tests depend on that name; findChild
    // gives null when no child has it.
    QLineEdit* box() const { return field->findChild<QLineEdit*>("txtText1"); }
};

// Like QTest::keyClicks, also for characters without a key of their own (Chinese).
void Type(QWidget* widget, const QString& text) {
    // Goes through the text one UTF-16 unit at a time. In "8分" the 8 goes out as an ordinary key
    // click, while 分 (U+5206) is sent as an unknown key that carries the character as its text.
    for (const QChar c : text) {
        // QTest can turn a char into a key code just for ASCII, hence the limit at 0x80.
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The events a real double click brings: press, release, double click, release.
void DoubleClick(QWidget* widget, QPoint at) {
    // For a widget, mouseDClick sends the double-click event alone, so the first click and the
    // last release are added around it.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// Hands the event straight to the widget, so the real pointer stays where it is and has no part in
// the result.
void MoveMouse(QWidget* widget, QPoint to) {
    // No button is held, so this is plain hovering; the global position is derived from the local
    // one so that the two agree.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Asks for the Active colour group by name, so the answer does not change when the window loses
// its activation.
QColor Base(const QLineEdit* box) {
    return box->palette().color(QPalette::Active, QPalette::Base);
}

} // namespace

// Qt Test calls init() and cleanup() around each row, so no test sees the text, style or messages
// left by another.
class tst_UsrText : public QObject {
    Q_OBJECT
private slots:
    // The prompt is made before the host and destroyed after it, so it exists for the whole life
    // of the field.
    void init() {
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_host = std::make_unique<Host>();
        // focusWidget() is null until the window is active, and activation arrives through the
        // event loop, so both steps wait instead of checking once.
        QVERIFY(QTest::qWaitForWindowActive(&m_host->window));
        QTRY_COMPARE(QApplication::focusWidget(), m_host->before);
    }
    void cleanup() {
        m_host.reset();
        m_prompt.reset();
        // The clipboard outlives the host, so text put there by a paste test would otherwise reach
        // later tests.
        QApplication::clipboard()->clear();
    }

    // The rows use the property names, where the digits switch is spelled isNumber; the settings
    // key for it is IsNumber.
    void newFieldHasItsDefaults_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("BackColor") << "BackColor" << QVariant::fromValue<quint32>(0x80000005);
        QTest::newRow("ForeColor") << "ForeColor" << QVariant::fromValue<quint32>(0x80000008);
        QTest::newRow("Enabled") << "Enabled" << QVariant(true);
        QTest::newRow("Appearance") << "Appearance" << QVariant(1);
        QTest::newRow("Alignment") << "Alignment" << QVariant(0);
        QTest::newRow("Text") << "Text" << QVariant("Text1");
        QTest::newRow("isStyle") << "isStyle" << QVariant(2);
        // A plain 14608364 would be a signed int; quint32 gives the row the same unsigned type as
        // the other colour codes.
        QTest::newRow("isColorGetFocus") << "isColorGetFocus" << QVariant::fromValue<quint32>(14608364);
        QTest::newRow("isChangeColorGetFocus") << "isChangeColorGetFocus" << QVariant(true);
        QTest::newRow("isNumber") << "isNumber" << QVariant(false);
    }
    void newFieldHasItsDefaults() {
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        UsrText field;
        const QVariant value = field.property(property.toLatin1().constData());
        // property() returns an invalid QVariant for an unknown name, so a misspelled name is
        // reported as such and not as a wrong value.
        QVERIFY2(value.isValid(), "no such property");
        QCOMPARE(value, expected);
    }

    void newFieldShowsText1AndSystemColours() {
        UsrText field(&m_host->window);
        QCOMPARE(field.txtText1()->text(), QStringLiteral("Text1"));
        // The expected colours come from the field's own palette and not from fixed values, so the
        // check holds under any desktop theme.
        QCOMPARE(Base(field.txtText1()), field.palette().color(QPalette::Active, QPalette::Base));
        QCOMPARE(field.txtText1()->palette().color(QPalette::Active, QPalette::Text),
                 field.palette().color(QPalette::Active, QPalette::Text));
        // Without a font of its own the field takes over the one of its parent window.
        QCOMPARE(field.font(), m_host->window.font());
    }

    // Pins the key spelling, the order and the defaults together; the lists are compared element
    // by element, so moving an entry fails as surely as changing one.
    void settingsTableHasKeysInOrderWithDefaults() {
        QStringList keys;
        QVariantList defaults;
        for (const UsrText::Setting& setting : UsrText::Settings()) {
            keys << setting.key;
            defaults << setting.defaultValue;
        }
        QCOMPARE(keys, QStringList({"BackColor", "ForeColor", "Enabled", "Font", "Appearance", "Alignment", "Text",
                                    "isStyle", "isColorGetFocus", "IsNumber", "isChangeColorGetFocus"}));
        // Font has an invalid QVariant as its default, because there is no fixed font to fall back
        // on; the next test shows that the window's font is used then.
        QCOMPARE(defaults,
                 QVariantList({QVariant::fromValue<quint32>(0x80000005), QVariant::fromValue<quint32>(0x80000008), true,
                               QVariant(), 1, 0, QStringLiteral("Text1"), 2, QVariant::fromValue<quint32>(14608364),
                               false, true}));
    }

    // Copies the settings of one field to a second one, then reads an empty map into the second to
    // see each checked value return to its default.
    void settingsRoundTripAndMissingKeysTakeDefaults() {
        // The window gets a font unlike the usual one before anything else, so that the last check
        // can tell the parent's font from the application's.
        QFont big = m_host->window.font();
        big.setPointSize(21);
        m_host->window.setFont(big);

        UsrText* saved = m_host->field;
        // Each value set from here on differs from its default, so a key that is lost on the way
        // shows up as a difference.
        saved->setBackColor(0x000000FF);
        saved->setForeColor(0x00FF0000);
        saved->setEnabled(false);
        saved->setAppearance(0);
        saved->setAlignment(2);
        saved->setText("42");
        saved->setIsStyle(0);
        saved->setIsColorGetFocus(0x0000FF00);
        saved->setIsChangeColorGetFocus(false);
        saved->setIsNumber(true);
        const QVariantMap settings = saved->writeSettings();
        QCOMPARE(settings.value("IsNumber"), QVariant(true));
        // Map keys are case sensitive, so the property's spelling must not turn up beside the
        // settings key.
        QVERIFY(!settings.contains("isNumber"));

        UsrText restored(&m_host->window);
        restored.readSettings(settings);
        for (const UsrText::Setting& setting : UsrText::Settings()) {
            // IsNumber is the one key whose spelling differs from its property; the others can be
            // used as they are.
            const QByteArray name = setting.key == "IsNumber" ? "isNumber" : setting.key.toLatin1();
            QCOMPARE(restored.property(name.constData()), saved->property(name.constData()));
        }
        // Equal properties do not prove that the box was updated, so its state is checked too:
        // disabled, no frame for Appearance 0 and centred for Alignment 2.
        QVERIFY(!restored.txtText1()->isEnabled());
        QVERIFY(!restored.txtText1()->hasFrame());
        // The mask strips the vertical bits, which alignment() returns together with the
        // horizontal ones.
        QCOMPARE(restored.txtText1()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

        // Missing keys are not skipped: the earlier "42" goes back to "Text1", and isStyle goes
        // from 0 to 2.
        restored.readSettings({});
        QCOMPARE(restored.Text(), QStringLiteral("Text1"));
        QCOMPARE(restored.BackColor(), 0x80000005u);
        QCOMPARE(restored.isStyle(), 2);
        QVERIFY(!restored.isNumber());
        QVERIFY(restored.Enabled());
        // The font falls back to the window's 21 points and not to the application font.
        QCOMPARE(restored.font().pointSize(), 21);
    }

    // The low byte of a code is red, the next green and the third blue, so 0x000000FF is red and
    // 0x00FF0000 is blue. Codes with the top bit set, such as 0x80000005, name a palette colour
    // instead.
    void colourCodes_data() {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("red") << quint32(0x000000FF) << QColor(255, 0, 0);
        QTest::newRow("blue") << quint32(0x00FF0000) << QColor(0, 0, 255);
        // 14608364 is 0xDEE7EC, and read from the low byte up that gives 236, 231, 222.
        QTest::newRow("focus colour") << quint32(14608364) << QColor(236, 231, 222);
        QTest::newRow("window background") << quint32(0x80000005) << QApplication::palette().color(QPalette::Base);
        QTest::newRow("window text") << quint32(0x80000008) << QApplication::palette().color(QPalette::Text);
    }
    void colourCodes() {
        QFETCH(quint32, code);
        QFETCH(QColor, expected);
        QCOMPARE(ColorFromCode(code, QApplication::palette()), expected);
    }

    // The last column counts messages, one for each refused character: in "9,x" the comma and the
    // x are refused separately, which makes two.
    void digitsOnlyFilterTypedKeys_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("refusals");
        QTest::newRow("digits") << "0123456789"
                                << "0123456789" << 0;
        // Points pass however often they come; the filter looks at single characters and does not
        // ask whether the whole is a number.
        QTest::newRow("several points") << "1.2.3"
                                        << "1.2.3" << 0;
        QTest::newRow("letter") << "1a2"
                                << "12" << 1;
        QTest::newRow("minus") << "-5"
                               << "5" << 1;
        QTest::newRow("space") << "7 8"
                               << "78" << 1;
        QTest::newRow("comma and letters") << "9,x"
                                           << "9" << 2;
        QTest::newRow("chinese") << QStringLiteral("8分") << "8" << 1;
    }
    void digitsOnlyFilterTypedKeys() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(int, refusals);
        m_host->field->setIsNumber(true);
        // Removes the default "Text1", so that the text compared later consists of typed
        // characters alone.
        m_host->field->setText("");
        m_host->field->setFocus();
        Type(m_host->box(), typed);
        QCOMPARE(m_host->field->Text(), expected);
        QCOMPARE(m_prompt->messages.size(), refusals);
        // Checks the wording and the flags of every message; the loop does nothing in rows without
        // refusals, where the count above has already been compared with zero.
        for (const ScriptedPrompt::Message& message : m_prompt->messages) {
            QCOMPARE(message.text, QStringLiteral("该控件只能允许输入数字"));
            QCOMPARE(message.flags, 0);
        }
    }

    // Control characters are not let through as a group: Enter and Backspace pass, while Ctrl+B is
    // refused like a letter.
    void digitsOnlyPassesEnterAndBackspaceAndRefusesOtherControls() {
        m_host->field->setIsNumber(true);
        // Style 1 keeps the focus in the field on Enter, so the keys that follow still meet a
        // focused box.
        m_host->field->setIsStyle(1);
        m_host->field->setText("");
        m_host->field->setFocus();
        QTest::keyClicks(m_host->box(), "123");
        QTest::keyClick(m_host->box(), Qt::Key_Backspace);
        QTest::keyClick(m_host->box(), Qt::Key_Return);
        QCOMPARE(m_host->field->Text(), QStringLiteral("12"));
        QVERIFY(m_prompt->messages.isEmpty());

        // Ctrl+B counts as a character here and brings the message, unlike the shortcuts sent
        // after it.
        QTest::keyClick(m_host->box(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(m_prompt->messageTexts(), QStringList({QStringLiteral("该控件只能允许输入数字")}));
        // Editing keys are no characters: copying, moving and deleting never bring the message.
        QTest::keyClick(m_host->box(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_host->box(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(m_host->box(), Qt::Key_Left);
        QTest::keyClick(m_host->box(), Qt::Key_Delete);
        // The one message is still that of Ctrl+B, and Delete has taken away the 2 of "12".
        QCOMPARE(m_prompt->messages.size(), 1);
        QCOMPARE(m_host->field->Text(), QStringLiteral("1"));
    }

    // The text holds letters, a minus, a space and a Chinese character, which are the kinds that
    // the digits filter refuses.
    void withoutDigitsOnlyEveryCharacterPasses() {
        m_host->field->setText("");
        m_host->field->setFocus();
        Type(m_host->box(), QStringLiteral("a-b 分"));
        QCOMPARE(m_host->field->Text(), QStringLiteral("a-b 分"));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // A paste is taken or refused as a whole: "2b" leaves the "1" untouched and does not even add
    // the 2, whereas typing the same would keep the digit. It brings one message, by keyboard and
    // by menu alike.
    void pastedTextIsFiltered_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("refusals");
        QTest::newRow("keys digits") << false << "3.5"
                                     << "13.5" << 0;
        QTest::newRow("keys letters") << false << "2b"
                                      << "1" << 1;
        QTest::newRow("menu digits") << true << "3.5"
                                     << "13.5" << 0;
        QTest::newRow("menu letters") << true << "-4"
                                      << "1" << 1;
    }
    void pastedTextIsFiltered() {
        QFETCH(bool, byMenu);
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        QFETCH(int, refusals);
        m_host->field->setIsNumber(true);
        // Style 0 does not select the text on entry; with a selection the paste would replace the
        // "1" instead of adding to it.
        m_host->field->setIsStyle(0);
        m_host->field->setText("1");
        m_host->field->setFocus();
        // Puts the cursor behind the "1" without selecting, so that pasting "3.5" gives "13.5".
        m_host->box()->end(false);
        QApplication::clipboard()->setText(clipboard);
        if (byMenu) {
            // QLineEdit opens its context menu as its own child and without blocking, so the menu
            // can be looked up once sendEvent returns.
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), m_host->box()->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(m_host->box(), &event);
            QMenu* menu = m_host->box()->findChild<QMenu*>();
            QVERIFY(menu);
            QAction* paste = nullptr;
            for (QAction* action : menu->actions()) {
                // The action's text may go on with the shortcut after the name, so just its
                // beginning is compared; this expects the untranslated English menu.
                if (action->text().startsWith("&Paste"))
                    paste = action;
            }
            QVERIFY(paste);
            paste->trigger();
            menu->close();
        } else {
            QTest::keyClick(m_host->box(), Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(m_host->field->Text(), expected);
        QCOMPARE(m_prompt->messages.size(), refusals);
    }

    void focusColourOnEntryAndSystemBackgroundOnLeaving_data() {
        QTest::addColumn<bool>("change");
        QTest::newRow("focus colour on") << true;
        QTest::newRow("focus colour off") << false;
    }
    // With the switch on, the background goes from red to the focus colour on entry and to the
    // system background on leaving; the red does not come back. With it off, the red stays
    // throughout.
    void focusColourOnEntryAndSystemBackgroundOnLeaving() {
        QFETCH(bool, change);
        const QColor red(255, 0, 0);
        const QColor focus(236, 231, 222);
        // Read from the field's palette, so the expected background follows the theme in use.
        const QColor system = m_host->field->palette().color(QPalette::Active, QPalette::Base);
        m_host->field->setIsChangeColorGetFocus(change);
        m_host->field->setBackColor(0x000000FF);
        QCOMPARE(Base(m_host->box()), red);

        QTest::keyClick(m_host->before, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_host->box());
        QCOMPARE(Base(m_host->box()), change ? focus : red);
        // The BackColor property changes along with the paint, so a caller who reads it during
        // editing gets the focus colour and not the value set before.
        QCOMPARE(m_host->field->BackColor(), change ? 14608364u : 0x000000FFu);

        QTest::keyClick(m_host->box(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_host->after);
        QCOMPARE(Base(m_host->box()), change ? system : red);
        QCOMPARE(m_host->field->BackColor(), change ? 0x80000005u : 0x000000FFu);
    }

    // Losing and regaining the window's activation must not count as leaving and entering: no
    // signals, no new selection and no change of colour.
    void refusalMessageIsNoNewEntry() {
        m_host->field->setIsNumber(true);
        m_host->field->setText("");
        m_host->field->setFocus();
        QTest::keyClicks(m_host->box(), "12");
        // The spies start after the field has been entered, so they would catch just what the two
        // events below set off.
        QSignalSpy left(m_host->field, &UsrText::LostFocus);
        QSignalSpy entered(m_host->field, &UsrText::GotFocus);
        // A real message box takes the window's activation away and gives it back.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(m_host->box(), &out);
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(m_host->box(), &in);
        QCOMPARE(left.size(), 0);
        QCOMPARE(entered.size(), 0);
        // The default style 2 selects all text on entry. If this counted as one, the "3" typed
        // below would replace "12" instead of giving "123".
        QVERIFY(!m_host->box()->hasSelectedText());
        QCOMPARE(Base(m_host->box()), QColor(236, 231, 222));
        QTest::keyClicks(m_host->box(), "3");
        QCOMPARE(m_host->field->Text(), QStringLiteral("123"));
    }

    // Styles 1 and 2 select the whole text on entry, 0 and 5 do not. Each style is tried by Tab
    // and by click, since a mouse press normally sets the cursor and drops a selection.
    void selectionOnEntry_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<bool>("selected");
        for (const bool click : {false, true}) {
            const char* how = click ? "click" : "tab";
            QTest::addRow("style 0 %s", how) << 0 << click << false;
            QTest::addRow("style 1 %s", how) << 1 << click << true;
            QTest::addRow("style 2 %s", how) << 2 << click << true;
            QTest::addRow("style 5 %s", how) << 5 << click << false;
        }
    }
    void selectionOnEntry() {
        QFETCH(int, style);
        QFETCH(bool, byClick);
        QFETCH(bool, selected);
        m_host->field->setIsStyle(style);
        m_host->field->setText("hello");
        if (byClick)
            QTest::mouseClick(m_host->box(), Qt::LeftButton, {}, QPoint(10, 10));
        else
            QTest::keyClick(m_host->before, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_host->box());
        QCOMPARE(m_host->box()->selectedText(), selected ? QStringLiteral("hello") : QString());
    }

    // Styles 0 and 2 move on with Enter, 1 and 5 stay. Taken with the selection test, 0 just
    // moves, 1 just selects, 2 does both and 5 does neither.
    void enterMovesToNextField_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("moves");
        QTest::newRow("style 0") << 0 << true;
        QTest::newRow("style 1") << 1 << false;
        QTest::newRow("style 2") << 2 << true;
        QTest::newRow("style 5") << 5 << false;
    }
    void enterMovesToNextField() {
        QFETCH(int, style);
        QFETCH(bool, moves);
        m_host->field->setIsStyle(style);
        m_host->field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_host->box());
        QSignalSpy enter(m_host->field, &UsrText::EnterClick);
        int presses = 0;
        connect(m_host->field, &UsrText::KeyPress, this, [&](int&) { ++presses; });
        QTest::keyClick(m_host->box(), Qt::Key_Return);
        // EnterClick and KeyPress come once each, whether or not the focus moves on.
        QCOMPARE(enter.size(), 1);
        QCOMPARE(presses, 1);
        // Rows that expect the focus to stay have no change to wait for, so pending events are run
        // first; otherwise a delayed move would go unnoticed.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The cast makes the whole conditional a QWidget pointer, the type that focusWidget()
        // returns.
        QCOMPARE(QApplication::focusWidget(), moves ? static_cast<QWidget*>(m_host->after) : m_host->box());
    }

    // A dialog presses its default button when Enter reaches it. The field must use up an Enter
    // that moves the focus, or one key press would both move on and confirm the dialog; an Enter
    // that stays still confirms.
    void enterThatMovesFocusDoesNotPressTheDefaultButton_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("defaultPresses");
        QTest::newRow("style 2 moves") << 2 << 0;
        QTest::newRow("style 1 stays") << 1 << 1;
    }
    void enterThatMovesFocusDoesNotPressTheDefaultButton() {
        QFETCH(int, style);
        QFETCH(int, defaultPresses);
        QDialog dialog;
        // The dialog owns the field and the button and deletes them when it goes out of scope.
        auto* field = new UsrText(&dialog);
        field->setIsStyle(style);
        auto* button = new QPushButton("OK", &dialog);
        button->move(0, 40);
        button->setDefault(true);
        int presses = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++presses; });
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field->txtText1());
        QTest::keyClick(field->txtText1(), Qt::Key_Return);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(presses, defaultPresses);
        // The button is the only other widget in the dialog, so that is where the focus goes.
        if (style == 2)
            QCOMPARE(QApplication::focusWidget(), button);
    }

    // MouseDown passes button and position by reference, and the box acts on what the handler
    // leaves in them. An x of 0 puts the cursor at 0 although the click was at the right edge; a
    // button of 0 drops the press, so the cursor stays at 2 and no Click follows.
    void mouseHandlersChangeWhatTheBoxGetsOn_data() {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("clicks");
        QTest::newRow("no handler") << "" << 5 << 1;
        QTest::newRow("x moved to the left edge") << "x0" << 0 << 1;
        QTest::newRow("button cleared") << "button0" << 2 << 0;
    }
    void mouseHandlersChangeWhatTheBoxGetsOn() {
        QFETCH(QString, handler);
        QFETCH(int, cursor);
        QFETCH(int, clicks);
        UsrText* field = m_host->field;
        field->setIsStyle(0);
        field->setText("hello");
        field->setFocus();
        // Position 2 lies between the two ends of "hello", so an ignored press can be told from
        // one at the left (0) or the right (5).
        field->txtText1()->setCursorPosition(2);
        connect(field, &UsrText::MouseDown, this, [&](int& button, int&, float& x, float&) {
            if (handler == "x0")
                x = 0;
            else if (handler == "button0")
                button = 0;
        });
        QSignalSpy clicked(field, &UsrText::Click);
        // Three pixels from the right edge is past the end of the short text, so an unchanged
        // click puts the cursor behind the last letter, at 5.
        QTest::mouseClick(m_host->box(), Qt::LeftButton, {}, QPoint(m_host->box()->width() - 3, 10));
        QCOMPARE(field->txtText1()->cursorPosition(), cursor);
        QCOMPARE(clicked.size(), clicks);
    }

    // An arrow key brings no KeyPress because it yields no character, and EnterClick comes before
    // the KeyPress of Enter. In a double click the second press is reported as DblClick instead of
    // MouseDown, and its release brings no second Click.
    void eventsInOrder_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("character") << "key" << QStringList({"KeyDown", "KeyPress", "KeyUp"});
        QTest::newRow("arrow") << "arrow" << QStringList({"KeyDown", "KeyUp"});
        QTest::newRow("enter") << "enter" << QStringList({"KeyDown", "EnterClick", "KeyPress", "KeyUp"});
        QTest::newRow("click") << "click" << QStringList({"MouseDown", "MouseUp", "Click"});
        QTest::newRow("double click") << "dblclick"
                                      << QStringList({"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp"});
        QTest::newRow("move") << "move" << QStringList({"MouseMove"});
    }
    void eventsInOrder() {
        QFETCH(QString, action);
        QFETCH(QStringList, events);
        UsrText* field = m_host->field;
        field->setIsStyle(1);
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_host->box());
        QStringList seen;
        connect(field, &UsrText::Click, this, [&] { seen << "Click"; });
        connect(field, &UsrText::DblClick, this, [&] { seen << "DblClick"; });
        connect(field, &UsrText::KeyDown, this, [&](int&, int&) { seen << "KeyDown"; });
        connect(field, &UsrText::KeyPress, this, [&](int&) { seen << "KeyPress"; });
        connect(field, &UsrText::KeyUp, this, [&](int&, int&) { seen << "KeyUp"; });
        connect(field, &UsrText::MouseDown, this, [&](int&, int&, float&, float&) { seen << "MouseDown"; });
        connect(field, &UsrText::MouseMove, this, [&](int&, int&, float&, float&) { seen << "MouseMove"; });
        connect(field, &UsrText::MouseUp, this, [&](int&, int&, float&, float&) { seen << "MouseUp"; });
        connect(field, &UsrText::EnterClick, this, [&] { seen << "EnterClick"; });

        const QPoint inside(10, 10);
        if (action == "key")
            QTest::keyClick(m_host->box(), Qt::Key_A);
        else if (action == "arrow")
            QTest::keyClick(m_host->box(), Qt::Key_Left);
        else if (action == "enter")
            QTest::keyClick(m_host->box(), Qt::Key_Return);
        else if (action == "click")
            QTest::mouseClick(m_host->box(), Qt::LeftButton, {}, inside);
        else if (action == "dblclick")
            DoubleClick(m_host->box(), inside);
        else
            MoveMouse(m_host->box(), QPoint(20, 5));
        // The window system may add moves of the real pointer at any moment, so they are dropped
        // unless the move itself is under test.
        if (action != "move")
            seen.removeAll("MouseMove");
        QCOMPARE(seen, events);
    }

    // moc numbers signals in the order of their declaration, so reordering them in the class
    // changes the numbers. The nine names must come first; further signals can follow them.
    void eventsAreNumberedInTheirOrder() {
        const QMetaObject* meta = &UsrText::staticMetaObject;
        QStringList signalNames;
        // methodOffset() skips the methods inherited from the base classes.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                signalNames << QString::fromLatin1(meta->method(i).name());
        }
        QCOMPARE(signalNames.mid(0, 9), QStringList({"Click", "DblClick", "KeyDown", "KeyPress", "KeyUp", "MouseDown",
                                                     "MouseMove", "MouseUp", "EnterClick"}));
    }

    // KeyDown and KeyPress pass the key by reference, and 0 cancels it. The digits filter sees the
    // key after the KeyPress handler: "ab" turned into 7s passes as "77", and a cancelled letter
    // brings no message.
    void keyHandlersChangeWhatTheBoxGetsOn_data() {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<bool>("digitsOnly");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("refusals");
        QTest::newRow("KeyPress cancels") << "press0" << false << "" << 0;
        QTest::newRow("KeyPress cancels in digits field") << "press0" << true << "" << 0;
        QTest::newRow("KeyPress upper case") << "pressUpper" << false << "AB" << 0;
        QTest::newRow("KeyPress letter to digit passes filter") << "pressDigit" << true << "77" << 0;
        QTest::newRow("KeyDown drops key") << "down0" << false << "" << 0;
        QTest::newRow("no handler") << "" << false << "ab" << 0;
    }
    void keyHandlersChangeWhatTheBoxGetsOn() {
        QFETCH(QString, handler);
        QFETCH(bool, digitsOnly);
        QFETCH(QString, expected);
        QFETCH(int, refusals);
        UsrText* field = m_host->field;
        field->setIsNumber(digitsOnly);
        field->setText("");
        field->setFocus();
        int presses = 0;
        connect(field, &UsrText::KeyPress, this, [&](int& key) {
            ++presses;
            if (handler == "press0")
                key = 0;
            else if (handler == "pressUpper")
                key = QChar(key).toUpper().unicode();
            else if (handler == "pressDigit")
                key = '7';
        });
        connect(field, &UsrText::KeyDown, this, [&](int& key, int&) {
            if (handler == "down0")
                key = 0;
        });
        QTest::keyClicks(m_host->box(), "ab");
        QCOMPARE(field->Text(), expected);
        QCOMPARE(m_prompt->messages.size(), refusals);
        // A key dropped in KeyDown never gets as far as KeyPress, whereas one cancelled in
        // KeyPress has already been counted.
        QCOMPARE(presses, handler == "down0" ? 0 : 2);
    }

    // The code reported is not Qt's own: Return is 13, and Z is 90, its capital letter, even
    // without Shift. The state is 1 for Shift and 2 for Ctrl.
    void keyDownReportsKeyCodeAndShiftState() {
        m_host->field->setFocus();
        // Starting at -1, which no check expects, makes a signal that never came show up as a
        // failure.
        int code = -1;
        int shift = -1;
        connect(m_host->field, &UsrText::KeyDown, this, [&](int& k, int& s) {
            code = k;
            shift = s;
        });
        QTest::keyClick(m_host->box(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(code, 13);
        QCOMPARE(shift, 1);
        QTest::keyClick(m_host->box(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(code, 90);
        QCOMPARE(shift, 2);
    }

    void heightNeverBelow300Twips_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("expected");
        QTest::newRow("200 twips") << Twips(200) << Twips(300);
        QTest::newRow("1 pixel") << 1 << Twips(300);
        QTest::newRow("600 twips") << Twips(600) << Twips(600);
    }
    void heightNeverBelow300Twips() {
        QFETCH(int, height);
        QFETCH(int, expected);
        // The table uses Twips() on both sides, so this line ties the scale to pixels: 300 twips
        // are 20 pixels, or 15 twips to one.
        QCOMPARE(Twips(300), 20);
        m_host->field->resize(Twips(1575), height);
        QCOMPARE(m_host->field->height(), expected);
        // The box fills the field from its top left corner, also when the height was raised to the
        // minimum; the width is left as requested.
        QCOMPARE(m_host->box()->geometry(), QRect(0, 0, Twips(1575), expected));
    }

    // Disabling the field must disable the inner box as well, since that is the widget Tab would
    // stop at.
    void disabledFieldIsPassedOverByTab() {
        m_host->field->setEnabled(false);
        QVERIFY(!m_host->box()->isEnabled());
        QTest::keyClick(m_host->before, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_host->after);
    }

private:
    // Members are destroyed in reverse order, so the host goes before the prompt here too, as in
    // cleanup().
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<Host> m_host;
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_UsrText)
#include "tst_UsrText.moc"
