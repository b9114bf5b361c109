/*
 * A text field built as a widget around an inner line edit. The box catches keys, mouse,
 * input-method text, drops and focus changes, raises them as signals of the outer field with
 * arguments the handlers may change, and then passes on, alters or drops the event according to
 * what they left. A digits-only mode checks typed, pasted, dropped and composed text against one
 * character list. Focus entry and exit drive the background colour and the selection. Handlers may
 * destroy the field while a signal runs, so code that goes on afterwards first checks a guarded
 * pointer.
 */
#include "UsrText.h"

#include "FormHelpers.h"
#include "Prompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

namespace {

// OK button only, no icon: the digits-only refusal is a bare box, unlike ShowMessage's.
constexpr int PlainMessage = 0;

// The one list behind the digits-only mode, for single keys as well as whole texts. The point is
// allowed, a sign is not.
const QString AllowedDigits = QStringLiteral("0123456789.");

// Maps a system colour index to the nearest palette role. Several indexes share a role, so the
// mapping cannot be reversed, and an unknown index falls back to the text background.
QPalette::ColorRole SystemColorRole(quint32 index) {
    switch (index) {
    case 0:  // scroll bar
    case 15: // button face
        return QPalette::Button;
    case 1: // desktop
    case 4: // menu
        return QPalette::Window;
    case 2:  // active caption
    case 13: // highlight
        return QPalette::Highlight;
    case 3:  // inactive caption
    case 12: // application workspace
    case 16: // button shadow
        return QPalette::Dark;
    case 5: // window background
        return QPalette::Base;
    case 6:  // window frame
    case 21: // dark shadow
        return QPalette::Shadow;
    case 7: // menu text
        return QPalette::WindowText;
    case 8: // window text
        return QPalette::Text;
    case 9:  // caption text
    case 14: // highlighted text
        return QPalette::HighlightedText;
    case 10: // active border
    case 11: // inactive border
    case 22: // light
        return QPalette::Midlight;
    case 17: // grey text
        return QPalette::PlaceholderText;
    case 18: // button text
    case 19: // inactive caption text
        return QPalette::ButtonText;
    case 20: // highlight edge
        return QPalette::Light;
    case 23: // tool tip text
        return QPalette::ToolTipText;
    case 24: // tool tip background
        return QPalette::ToolTipBase;
    default:
        return QPalette::Base;
    }
}

// Virtual-key numbers of the keys a handler is likely to test; other keys keep Qt's number.
int KeyCodeOf(const QKeyEvent* event) {
    const int key = event->key();
    // Qt numbers letters, digits and the space by their ASCII codes, which are also their
    // virtual-key numbers, so these pass unchanged: A is 65 in both.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
        return key;
    // The function keys are consecutive in both numberings, so an offset is enough: F5 gives 112 +
    // 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    // Qt names a key by the symbol it produces, while a virtual key names the key itself. Shifted
    // symbols are therefore led back to their key on a US layout: "!" to 49, the key of 1, and ")"
    // to 48, the key of 0.
    case Qt::Key_Exclam:
        return 49;
    case Qt::Key_At:
        return 50;
    case Qt::Key_NumberSign:
        return 51;
    case Qt::Key_Dollar:
        return 52;
    case Qt::Key_Percent:
        return 53;
    case Qt::Key_AsciiCircum:
        return 54;
    case Qt::Key_Ampersand:
        return 55;
    case Qt::Key_Asterisk:
        return 56;
    case Qt::Key_ParenLeft:
        return 57;
    case Qt::Key_ParenRight:
        return 48;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return 186;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 188;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return 189;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 190;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return 222;
    default:
        return key;
    }
}

// Packs the modifiers into bits, Shift 1, Ctrl 2 and Alt 4, so Shift with Ctrl gives 3.
int ShiftStateOf(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

// Takes a set of buttons, so the same function serves a press with its one button and a move with
// all held ones; left and middle together give 5.
int ButtonCodeOf(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
           (buttons & Qt::MiddleButton ? 4 : 0);
}

// The way back from a code to one button. When several bits are set the first test wins, so 3
// gives the left button.
Qt::MouseButton ButtonOf(int code) {
    if (code & 1)
        return Qt::LeftButton;
    if (code & 2)
        return Qt::RightButton;
    if (code & 4)
        return Qt::MiddleButton;
    return Qt::NoButton;
}

// The character code a key produces, 0 for a key that is no character (arrows, Delete, Tab).
int CharacterOf(const QKeyEvent* event) {
    const int key = event->key();
    // Alt combinations are menu and access keys, never typed characters.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Delete ||
        (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return 0;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return 13;
    if (key == Qt::Key_Backspace)
        return 8;
    // Ctrl with a letter gives its control code, counted from A as 1: Ctrl+C would be 3. It is
    // computed from the key, so it does not depend on the event carrying a text.
    if ((event->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    const QString text = event->text();
    // A key text of several UTF-16 units, such as a surrogate pair, has no single code here and
    // counts as no character; the line edit then handles the key without KeyPress being raised.
    if (text.size() != 1 || text.at(0).unicode() == 0x7f)
        return 0;
    return text.at(0).unicode();
}

// These shortcuts would otherwise count as control characters and be refused in digits-only mode.
// Paste is not among them because keyPressEvent deals with it earlier, through the text filter.
bool IsEditingShortcut(const QKeyEvent* event) {
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
           event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
           event->matches(QKeySequence::SelectAll);
}

} // namespace

// With the top bit set the low 16 bits are a system colour index, so 0x80000005 gives the
// palette's Base. Otherwise red is the lowest byte, then green, then blue: 0x0000FF is pure red,
// the reverse of the usual RGB notation.
QColor ColorFromCode(quint32 code, const QPalette& palette) {
    if (code & 0x80000000u)
        return palette.color(QPalette::Active, SystemColorRole(code & 0xffffu));
    return QColor(int(code & 0xff), int((code >> 8) & 0xff), int((code >> 16) & 0xff));
}

void PostTabKey(QWidget* from) {
    // Posted, not sent, so the current key is not interrupted by a focus change; the event loop
    // delivers the Tab later. The event queue takes ownership of the event, which is why it must
    // be on the heap.
    QCoreApplication::postEvent(from, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

// The inner box: a line edit that reports its keys and mouse to the field and lets the field's
// handlers change what it goes on with.
class UsrTextBox final : public QLineEdit {
public:
    explicit UsrTextBox(UsrText* owner) : QLineEdit(owner), m_owner(owner) {
        setObjectName(QStringLiteral("txtText1"));
        // Without tracking, move events would come only while a button is held.
        setMouseTracking(true);
    }

    // True from the real entry into the field until the real exit. Switching windows or opening a
    // pop-up leaves it set, so coming back does not raise the entry signal again.
    bool entered = false;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        int keyCode = KeyCodeOf(event);
        int shift = ShiftStateOf(event->modifiers());
        // A handler may close the form and delete this box with it. The guard turns null then, and
        // no member may be touched afterwards.
        QPointer<UsrTextBox> alive(this);
        emit m_owner->KeyDown(keyCode, shift);
        if (!alive)
            return;
        // A handler swallows the key by setting its code to 0. That is the only value looked at;
        // another code does not turn the key into a different one.
        if (keyCode == 0) {
            event->accept();
            return;
        }
        // Caught before the character step, because the line edit's own paste would put the
        // clipboard text in without the digits check.
        if (event->matches(QKeySequence::Paste)) {
            event->accept();
            pasteFiltered(QClipboard::Clipboard);
            return;
        }
        const int character = IsEditingShortcut(event) ? 0 : CharacterOf(event);
        if (character == 0) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        // The field raises KeyPress and applies the digits check. It gives back the code to type,
        // or 0 when the character was cancelled, refused, or the field is gone.
        const int result = m_owner->characterKey(character);
        if (!alive)
            return;
        if (result == 0) {
            event->accept();
            return;
        }
        // An unchanged character goes on with its original event. A replaced one needs a new
        // event, because the line edit inserts the event's text: when a handler turns 97 into 65,
        // the text becomes "A". Only Shift is kept, so a held Ctrl cannot make a shortcut of it.
        if (result == character) {
            QLineEdit::keyPressEvent(event);
        } else {
            QKeyEvent changed(QEvent::KeyPress, KeyOfCharacter(result), event->modifiers() & Qt::ShiftModifier,
                              QString(QChar(char16_t(result))));
            QLineEdit::keyPressEvent(&changed);
        }
        // Enter that moves the focus is finished here; it must not also press a dialog's default button.
        if (result == 13 && (m_owner->m_style == 0 || m_owner->m_style == 2))
            event->accept();
    }

    void keyReleaseEvent(QKeyEvent* event) override {
        int keyCode = KeyCodeOf(event);
        int shift = ShiftStateOf(event->modifiers());
        QPointer<UsrTextBox> alive(this);
        emit m_owner->KeyUp(keyCode, shift);
        if (alive)
            QLineEdit::keyReleaseEvent(event);
    }

    void inputMethodEvent(QInputMethodEvent* event) override {
        // Composed text arrives as a whole, so one character outside the list refuses all of it.
        // The event is still passed on with its preedit part, which keeps the line edit's
        // composition state in step, and the refusal is shown only after that.
        if (!event->commitString().isEmpty() && m_owner->m_digitsOnly && !m_owner->acceptsText(event->commitString())) {
            QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
            QLineEdit::inputMethodEvent(&withoutCommit);
            m_owner->refuseInput();
            return;
        }
        QLineEdit::inputMethodEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        QPointer<UsrTextBox> alive(this);
        const bool delivered = forwardMouse(event, &UsrText::MouseDown, event->button(),
                                            [this](QMouseEvent* e) { QLineEdit::mousePressEvent(e); });
        if (!alive)
            return;
        // A press the handlers dropped starts no click.
        m_pressed = delivered;
        if (!delivered)
            return;
        // A click that brought the focus in must not undo the whole-text selection of the entry.
        if (m_selectOnMouseEntry) {
            m_selectOnMouseEntry = false;
            selectAll();
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // A move has no button of its own, so the held ones are reported. The result is not
        // needed, since nothing follows here.
        forwardMouse(event, &UsrText::MouseMove, event->buttons(),
                     [this](QMouseEvent* e) { QLineEdit::mouseMoveEvent(e); });
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // Clears the press in every case, also on the paths that return early, so that an old
        // press cannot complete a later click.
        const bool wasPressed = std::exchange(m_pressed, false);
        QPointer<UsrTextBox> alive(this);
        // On systems with a primary selection the line edit pastes it on a middle-button release.
        // In digits-only mode that step is replaced by the filtered paste, and MouseUp has to be
        // raised here because forwardMouse is passed by.
        if (event->button() == Qt::MiddleButton && m_owner->m_digitsOnly && !isReadOnly() &&
            QGuiApplication::clipboard()->supportsSelection()) {
            int button = ButtonCodeOf(event->button());
            int shift = ShiftStateOf(event->modifiers());
            float x = float(event->position().x());
            float y = float(event->position().y());
            emit m_owner->MouseUp(button, shift, x, y);
            if (alive)
                pasteFiltered(QClipboard::Selection);
            return;
        }
        if (!forwardMouse(event, &UsrText::MouseUp, event->button(),
                          [this](QMouseEvent* e) { QLineEdit::mouseReleaseEvent(e); }))
            return;
        // A click needs a press the handlers let through and a left release still inside the box.
        if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit m_owner->Click();
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QPointer<UsrTextBox> alive(this);
        // The second press of a double click arrives here and not in mousePressEvent. It does not
        // set m_pressed, so the release that follows raises no second Click.
        emit m_owner->DblClick();
        if (alive)
            QLineEdit::mouseDoubleClickEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QPointer<QMenu> menu = createStandardContextMenu();
        // popup returns at once, so the menu cannot be deleted here and has to delete itself on
        // closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The line edit names its paste entry only by its caption, in the line edit's own translation.
        const QString pasteCaption = QCoreApplication::translate("QLineEdit", "&Paste");
        for (QAction* action : menu->actions()) {
            // The caption may carry its shortcut after a tab, as in "&Paste\tCtrl+V"; only the
            // part before it is compared.
            if (action->text().section(QLatin1Char('\t'), 0, 0) == pasteCaption) {
                // The action's own connection goes first; left in place, it would paste unfiltered
                // beside the new one.
                disconnect(action, &QAction::triggered, nullptr, nullptr);
                connect(action, &QAction::triggered, this, [this] { pasteFiltered(QClipboard::Clipboard); });
            }
        }
        menu->popup(event->globalPos());
    }

    void dropEvent(QDropEvent* event) override {
        if (m_owner->m_digitsOnly && event->mimeData()->hasText() && !m_owner->acceptsText(event->mimeData()->text())) {
            event->ignore();
            m_owner->refuseInput();
            return;
        }
        QLineEdit::dropEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override {
        // Runs before enter, because the line edit selects its text by itself on a Tab entry and
        // enter must have the last word on the selection.
        QLineEdit::focusInEvent(event);
        // Coming back from a message box or a menu is no new entry into the field.
        if (entered)
            return;
        entered = true;
        // The focus event comes before the press that caused it, and that press would drop the
        // selection made in enter. The flag lets mousePressEvent make it once more.
        m_selectOnMouseEntry =
            event->reason() == Qt::MouseFocusReason && (m_owner->m_style == 1 || m_owner->m_style == 2);
        m_owner->enter(event->reason());
    }

    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        // Losing the focus to another window or a pop-up is no exit: entered stays set, so neither
        // the colour nor LostFocus is touched.
        if (!entered || event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
            return;
        entered = false;
        m_selectOnMouseEntry = false;
        m_owner->leave();
    }

private:
    // Finds a key to go with a replaced character: a letter gets its upper-case key, so 97 gives
    // 65. From 0x80 on the key is unknown, and the event's text alone carries the character.
    static int KeyOfCharacter(int character) {
        switch (character) {
        case 8:
            return Qt::Key_Backspace;
        case 13:
            return Qt::Key_Return;
        case 27:
            return Qt::Key_Escape;
        default:
            return character < 0x80 ? QChar(char16_t(character)).toUpper().unicode() : int(Qt::Key_unknown);
        }
    }

    using Signal = void (UsrText::*)(int&, int&, float&, float&);

    // Raises a mouse event and hands the box the values the handlers leave; false when dropped.
    template <typename Handler>
    bool forwardMouse(QMouseEvent* event, Signal signal, Qt::MouseButtons buttons, Handler handler) {
        int button = ButtonCodeOf(buttons);
        int shift = ShiftStateOf(event->modifiers());
        float x = float(event->position().x());
        float y = float(event->position().y());
        // The values are kept to see what the handlers changed. The shift state is not compared,
        // and the event keeps its own modifiers.
        const int originalButton = button;
        const float originalX = x;
        const float originalY = y;
        QPointer<UsrTextBox> alive(this);
        (m_owner->*signal)(button, shift, x, y);
        if (!alive)
            return false;
        // Button 0 drops the event, but only if there was a button to begin with; a plain move
        // with none held starts at 0 and must still pass.
        if (button == 0 && originalButton != 0) {
            event->accept();
            return false;
        }
        if (button == originalButton && x == originalX && y == originalY) {
            handler(event);
            return true;
        }
        // For a move the changed code belongs in the set of held buttons, with no button of its
        // own; for a press or release it becomes the event's button and the held set stays. The
        // global position is worked out again so that it matches the changed local one.
        const QPointF position(x, y);
        const Qt::MouseButton changedButton = event->type() == QEvent::MouseMove ? Qt::NoButton : ButtonOf(button);
        const Qt::MouseButtons changedButtons =
            event->type() == QEvent::MouseMove ? Qt::MouseButtons(ButtonOf(button)) : event->buttons();
        QMouseEvent changed(event->type(), position, mapToGlobal(position), changedButton, changedButtons,
                            event->modifiers(), event->pointingDevice());
        changed.setTimestamp(event->timestamp());
        handler(&changed);
        return true;
    }

    void pasteFiltered(QClipboard::Mode mode) {
        // Checked first, so a read-only box neither changes nor shows the refusal.
        if (isReadOnly())
            return;
        const QString text = QGuiApplication::clipboard()->text(mode);
        if (m_owner->m_digitsOnly && !m_owner->acceptsText(text)) {
            m_owner->refuseInput();
            return;
        }
        if (mode == QClipboard::Clipboard) {
            paste();
        } else {
            // A primary-selection paste goes in at the cursor. insert would replace selected text,
            // so the selection is cleared first.
            deselect();
            insert(text);
        }
    }

    UsrText* m_owner;
    // Set by a press that reached the line edit, cleared by the next release.
    bool m_pressed = false;
    bool m_selectOnMouseEntry = false;
};

// One table drives both saving and loading. The keys also serve as Qt property names, except for
// Font and IsNumber, which both methods treat apart, so a new entry needs a property of the same
// name.
const QList<UsrText::Setting>& UsrText::Settings() {
    static const QList<Setting> settings = {
        {QStringLiteral("BackColor"), QVariant::fromValue<quint32>(SystemColorWindow)},
        {QStringLiteral("ForeColor"), QVariant::fromValue<quint32>(SystemColorWindowText)},
        {QStringLiteral("Enabled"), true},
        {QStringLiteral("Font"), QVariant()},
        {QStringLiteral("Appearance"), 1},
        {QStringLiteral("Alignment"), 0},
        {QStringLiteral("Text"), QStringLiteral("Text1")},
        {QStringLiteral("isStyle"), 2},
        {QStringLiteral("isColorGetFocus"), QVariant::fromValue<quint32>(DefaultFocusColor)},
        {QStringLiteral("IsNumber"), false},
        {QStringLiteral("isChangeColorGetFocus"), true},
    };
    return settings;
}

UsrText::UsrText(QWidget* parent) : QWidget(parent), m_box(new UsrTextBox(this)) {
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the field goes on to the box, which is why the focus handling sits in the
    // box.
    setFocusProxy(m_box);
    setMinimumHeight(Twips(300));
    m_box->setText(QStringLiteral("Text1"));
    m_box->setGeometry(rect());
    applyColors();
}

UsrText::~UsrText() {
    // The box goes first, while this field is still whole: taking the window down moves the focus
    // (a closing pop-up hands it back), and the box reports leaving to its owner.
    delete m_box;
}

QLineEdit* UsrText::txtText1() const {
    return m_box;
}

void UsrText::setBackColor(quint32 code) {
    // The code is stored, not the resolved colour, so that a system colour can be looked up again
    // when the palette changes.
    m_backColor = code;
    applyColors();
}

void UsrText::setForeColor(quint32 code) {
    m_foreColor = code;
    applyColors();
}

bool UsrText::Enabled() const {
    // Reads the field's own flag: isEnabled would also be false while only the parent is disabled,
    // and that state would then be saved as the field's own.
    return !testAttribute(Qt::WA_ForceDisabled);
}

void UsrText::setAppearance(int appearance) {
    if (appearance != 0 && appearance != 1)
        return;
    m_appearance = appearance;
    m_box->setFrame(appearance == 1);
}

void UsrText::setAlignment(int alignment) {
    // Indexed by the alignment number, in which 1 is right and 2 is centre.
    static const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    if (alignment < 0 || alignment > 2)
        return;
    m_alignment = alignment;
    m_box->setAlignment(horizontal[alignment] | Qt::AlignVCenter);
}

QString UsrText::Text() const {
    return m_box->text();
}

void UsrText::setText(const QString& text) {
    m_box->setText(text);
}

QVariantMap UsrText::writeSettings() const {
    QVariantMap saved;
    for (const Setting& setting : Settings()) {
        if (setting.key == QLatin1String("Font"))
            saved.insert(setting.key, font());
        else
            saved.insert(
                setting.key,
                property(setting.key == QLatin1String("IsNumber") ? "isNumber" : setting.key.toLatin1().constData()));
    }
    return saved;
}

void UsrText::readSettings(const QVariantMap& saved) {
    for (const Setting& setting : Settings()) {
        // A key missing from the map gets its default, so loading an empty map resets the listed
        // settings.
        const QVariant value = saved.value(setting.key, setting.defaultValue);
        if (setting.key == QLatin1String("Font")) {
            // A default font has nothing resolved, so the field inherits the hosting window's.
            setFont(value.isValid() ? value.value<QFont>() : QFont());
        } else {
            const QByteArray name = setting.key == QLatin1String("IsNumber") ? "isNumber" : setting.key.toLatin1();
            setProperty(name.constData(), value);
        }
    }
}

QSize UsrText::sizeHint() const {
    return {m_box->sizeHint().width(), Twips(300)};
}

QSize UsrText::minimumSizeHint() const {
    return {m_box->minimumSizeHint().width(), Twips(300)};
}

void UsrText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_box->setGeometry(rect());
}

void UsrText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void UsrText::applyColors() {
    QPalette boxPalette = m_box->palette();
    boxPalette.setColor(QPalette::Base, ColorFromCode(m_backColor, palette()));
    const QColor text = ColorFromCode(m_foreColor, palette());
    // Only the active and inactive groups get the text colour; a disabled field keeps the
    // palette's own disabled text.
    boxPalette.setColor(QPalette::Active, QPalette::Text, text);
    boxPalette.setColor(QPalette::Inactive, QPalette::Text, text);
    m_box->setPalette(boxPalette);
}

void UsrText::enter(Qt::FocusReason reason) {
    if (m_changeColorOnFocus)
        setBackColor(m_focusColor);
    // Styles 1 and 2 select the whole text on entry, while 0 and 2 move on with Enter, so 2 does
    // both.
    if (m_style == 1 || m_style == 2) {
        m_box->selectAll();
    } else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
        // The line edit selects everything on Tab by itself; these styles do not want it.
        m_box->deselect();
    }
    emit GotFocus();
}

void UsrText::leave() {
    if (m_changeColorOnFocus)
        setBackColor(SystemColorWindow);
    emit LostFocus();
}

int UsrText::characterKey(int character) {
    // Both signals below may delete the field; 0 then tells the box to stop.
    QPointer<UsrText> alive(this);
    if (character == 13 && (m_style == 2 || m_style == 0))
        PostTabKey(m_box);
    if (character == 13) {
        emit EnterClick();
        if (!alive)
            return 0;
    }
    int code = character;
    // Handlers may change the code, and the digits check looks at what they leave: with the digits
    // rule on, an "a" turned into "1" is accepted.
    emit KeyPress(code);
    if (!alive)
        return 0;
    // A character the handler cancelled is gone already; it needs no refusal.
    if (code == 0 || !m_digitsOnly)
        return code;
    // The range test comes before the cast, which would cut 0x10031 down to 0x31 and take it for
    // the digit 1.
    if (code == 13 || code == 8 || (code < 0x10000 && AllowedDigits.contains(QChar(char16_t(code)))))
        return code;
    refuseInput();
    return 0;
}

// Looks at single characters, not at the number they form: "1.2.3" and an empty text pass, "-5"
// does not.
bool UsrText::acceptsText(const QString& text) const {
    for (const QChar c : text) {
        if (!AllowedDigits.contains(c))
            return false;
    }
    return true;
}

void UsrText::refuseInput() {
    CurrentPrompt().showMessage(tr("该控件只能允许输入数字"), PlainMessage);
}

UsrText* RequiredUsrText(QWidget* parent, const QString& objectName, const QRect& place) {
    auto* field = new UsrText(parent);
    field->setObjectName(objectName);
    field->setGeometry(place);
    // Clears the "Text1" that the constructor puts in.
    field->setText(QString());
    SetTag(field, QStringLiteral("1"));
    return field;
}
