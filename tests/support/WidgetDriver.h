#pragma once
// Driving real windows in GUI tests: widgets by object name, clicks, and typing as a keyboard does.

#include "UsrText.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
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

// Types key by key; characters beyond ASCII come as key events carrying their text, as an input
// method delivers them.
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

// Replaces the text of a box as a user does: select everything, then type (or delete).
inline void SelectAllAndType(QWidget* box, const QString& text) {
    box->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        TypeKeys(box, text);
}

inline void TypeInto(QLineEdit* edit, const QString& text) {
    SelectAllAndType(edit, text);
}

inline void TypeInto(QPlainTextEdit* box, const QString& text) {
    SelectAllAndType(box, text);
}

inline void TypeInto(UsrText* field, const QString& text) {
    SelectAllAndType(field->txtText1(), text);
}

// True when `field` or a widget inside it has the keyboard focus.
inline bool HasFocus(const QWidget* field) {
    QWidget* focused = QApplication::focusWidget();
    return focused && (focused == field || field->isAncestorOf(focused));
}

// Shows `window` on its own and waits until it has the focus.
inline bool ShowActive(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

inline QStringList Items(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// A mouse click on the item with `text`; false when the list has none.
inline bool ClickItem(QListWidget* list, const QString& text) {
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    return true;
}

// A mouse click in the middle of the cell at `row`, `column` of `grid`.
// The texts a grid shows: one row, the column headers, or one column.
inline QStringList RowTexts(const QTableView* grid, int row) {
    QStringList cells;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        cells << grid->model()->index(row, column).data().toString();
    return cells;
}

inline QStringList HeaderTexts(const QTableView* grid) {
    QStringList cells;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        cells << grid->model()->headerData(column, Qt::Horizontal).toString();
    return cells;
}

inline QStringList ColumnTexts(const QTableView* grid, int column) {
    QStringList cells;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        cells << grid->model()->index(row, column).data().toString();
    return cells;
}

inline void ClickCell(QTableView* grid, int row, int column) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, column)).center());
}
