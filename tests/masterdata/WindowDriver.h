#pragma once
// Driving the master-data windows in tests: finding their widgets by name, clicking, typing.

#include "UsrText.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

template <class T> T* Child(const QWidget* window, const QString& name) {
    T* widget = window->findChild<T*>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

inline void Click(const QWidget* window, const QString& buttonName) {
    QTest::mouseClick(Child<QPushButton>(window, buttonName), Qt::LeftButton);
}

// Types text key by key; characters beyond Latin-1 arrive as key events carrying their text,
// as an input method delivers them.
inline void TypeKeys(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(widget, ch.toLatin1());
            continue;
        }
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Replaces the text of a line edit the way a user does: select everything, then type.
inline void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        TypeKeys(edit, text);
}

inline void TypeInto(UsrText* field, const QString& text) {
    TypeInto(field->txtText1(), text);
}

// The enabled state of the toolbar's six buttons: add, edit, delete, save, cancel, close.
inline QString BarLayout(const QWidget* window) {
    QString layout;
    for (const char* name : {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"})
        layout += Child<QPushButton>(window, QLatin1String(name))->isEnabled() ? '1' : '0';
    return layout;
}

inline const QString BrowseLayout = QStringLiteral("111011");
inline const QString EditLayout = QStringLiteral("000111");
