#pragma once
// The validated single-line input field of the windows: one inner line edit plus a focus colour,
// select-all on entry, Enter moving to the next field, and an optional digits-only filter.

#include <QList>
#include <QVariant>
#include <QWidget>

class QLineEdit;
class UsrTextBox;

// Colour codes as the field's colour properties take them: 0x00BBGGRR for an RGB colour, or
// 0x80000000 plus a system-colour index, resolved through the widget palette.
constexpr quint32 SystemColorWindow = 0x80000005;
constexpr quint32 SystemColorWindowText = 0x80000008;
QColor ColorFromCode(quint32 code, const QPalette& palette);

// Posts a Tab key press to `from`, so that once the current key is handled the focus moves to
// the next control of the window's tab order, exactly as if the user had pressed Tab.
void PostTabKey(QWidget* from);

class UsrText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(quint32 ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(QFont Font READ font WRITE setFont)
    Q_PROPERTY(int Appearance READ Appearance WRITE setAppearance)
    Q_PROPERTY(int Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(int isStyle READ isStyle WRITE setIsStyle)
    Q_PROPERTY(quint32 isColorGetFocus READ isColorGetFocus WRITE setIsColorGetFocus)
    Q_PROPERTY(bool isChangeColorGetFocus READ isChangeColorGetFocus WRITE setIsChangeColorGetFocus)
    Q_PROPERTY(bool isNumber READ isNumber WRITE setIsNumber)

public:
    // One saved setting of a field: its key in the window layout and the value a missing key takes.
    // A null default (the font) means "inherit the hosting window's".
    struct Setting {
        QString key;
        QVariant defaultValue;
    };
    // The saved settings in the order they are read and written.
    static const QList<Setting>& Settings();

    static constexpr quint32 DefaultFocusColor = 14608364; // 0x00DEE7EC

    explicit UsrText(QWidget* parent = nullptr);
    ~UsrText() override;

    QLineEdit* txtText1() const;

    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 code);
    quint32 ForeColor() const { return m_foreColor; }
    void setForeColor(quint32 code);
    // The field's own enabled setting (QWidget::setEnabled writes it); false greys the inner box.
    bool Enabled() const;
    // 0 flat (no sunken frame), 1 three-dimensional; other values are ignored.
    int Appearance() const { return m_appearance; }
    void setAppearance(int appearance);
    // 0 left, 1 right, 2 centred; other values are ignored.
    int Alignment() const { return m_alignment; }
    void setAlignment(int alignment);
    QString Text() const;
    void setText(const QString& text);
    int isStyle() const { return m_style; }
    void setIsStyle(int style) { m_style = style; }
    quint32 isColorGetFocus() const { return m_focusColor; }
    void setIsColorGetFocus(quint32 code) { m_focusColor = code; }
    bool isChangeColorGetFocus() const { return m_changeColorOnFocus; }
    void setIsChangeColorGetFocus(bool change) { m_changeColorOnFocus = change; }
    bool isNumber() const { return m_digitsOnly; }
    void setIsNumber(bool digitsOnly) { m_digitsOnly = digitsOnly; }

    // The window layout's saved settings of this field, every key of Settings().
    QVariantMap writeSettings() const;
    // Reads the saved settings back; a missing key takes its default.
    void readSettings(const QVariantMap& saved);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The nine events, in the order containers number them. The arguments are references: connect
    // with a direct connection (the default for widgets of one thread); a handler that changes a
    // value changes what the inner box goes on with. Key codes follow the usual virtual-key
    // numbering (13 Enter, 8 Backspace, 65 'A' ...); shift state: 1 Shift, 2 Ctrl, 4 Alt; mouse
    // button: 1 left, 2 right, 4 middle; x and y are pixels inside the inner box.
    void Click();
    void DblClick();
    // A key code set to 0 drops the key: no KeyPress follows and the box does not see it.
    void KeyDown(int& KeyCode, int& Shift);
    // A character code set to 0 drops the character; another code is inserted instead.
    void KeyPress(int& KeyAscii);
    void KeyUp(int& KeyCode, int& Shift);
    // A button set to 0 drops the mouse event; a changed x, y moves where the box sees it.
    void MouseDown(int& Button, int& Shift, float& X, float& Y);
    void MouseMove(int& Button, int& Shift, float& X, float& Y);
    void MouseUp(int& Button, int& Shift, float& X, float& Y);
    void EnterClick();

    // The focus moving into or out of the field (not the window being activated or deactivated).
    void GotFocus();
    void LostFocus();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class UsrTextBox;

    void applyColors();
    void enter(Qt::FocusReason reason);
    void leave();
    // Steps of a character key; returns the character the box goes on with, 0 for none.
    int characterKey(int character);
    bool acceptsText(const QString& text) const;
    void refuseInput();

    UsrTextBox* m_box;
    quint32 m_backColor = SystemColorWindow;
    quint32 m_foreColor = SystemColorWindowText;
    int m_appearance = 1;
    int m_alignment = 0;
    int m_style = 2;
    quint32 m_focusColor = DefaultFocusColor;
    bool m_changeColorOnFocus = true;
    bool m_digitsOnly = false;
};

// A required field (tag "1") of `parent`, empty, at `place` (device-independent pixels).
UsrText* RequiredUsrText(QWidget* parent, const QString& objectName, const QRect& place);
