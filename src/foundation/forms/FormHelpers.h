#pragma once
// Small shared operations of the windows: the message box, the required-field check, single-value
// look-ups, the class and subject list fillers, window placement, and showing database failures.

#include "DbError.h"
#include "Prompt.h"
#include "Recordset.h"

#include <QRect>
#include <QVariant>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QListWidget;
class QTableView;
class QWidget;
class RecordsetModel;

// A modal message box with the application title; flags 64, 36 or 33; returns 1, 2, 6 or 7.
int ShowMessage(const QString& text, int flags = MsgInformation);

// True when every required field (tag "1") of `window` holds text; otherwise shows
// "必填项,不允许为空!", focuses the first empty one and returns false. Fields are plain line
// edits and validated text fields, visited in the order the window created them.
bool CheckRequired(QWidget* window);
// Marks a field as required (its tag becomes "1").
void SetTag(QWidget* field, const QString& tag);
QString Tag(const QWidget* field);

// The column of the first row of `table` whose `conditionColumn` equals `value`; null when none.
QVariant LookupField(const QString& table, const QString& column, const QString& conditionColumn,
                     const QVariant& value);
// The first column of the first row, or null when there are no rows.
QVariant QueryScalar(const QString& statement, const QVariantList& parameters = {});

// The list fillers empty the box and add the rows of their fixed query, without emitting the box's
// own signals; a failing query (DbError) leaves the box as it was. FillClassComboWithAll starts
// with "全部班级" and shows it; the other combo fillers leave no current item.
void FillClassComboWithAll(QComboBox* combo);
void FillClassCombo(QComboBox* combo);
void FillSubjectCombo(QComboBox* combo);
void FillClassList(QListWidget* list);
void FillSubjectList(QListWidget* list);

// -1 keeps the window above all others, -2 returns it to the normal order, anything else does nothing.
void SetTopmost(QWidget* window, int mode);
// Gives a child window of the main window the main window's whole inner area. Called before the
// window is in the main window's area, the fit happens when the window is first shown there.
void FitToMainWindow(QWidget* window);

// Shows a database failure to the user: what was being done and what the database said.
void ShowDbError(const DbError& error);
// Runs one user action; a database failure is shown and false returned, the window stays usable.
bool RunGuarded(const std::function<void()>& action);

// Binds a result set to a grid: the grid shows its rows, and the grid's current row and the
// result set's position follow each other; whole rows are selected, one at a time. Returns the
// model, owned by the grid; binding the grid again replaces the model it had from here.
RecordsetModel* BindGrid(QTableView* grid, std::shared_ptr<Recordset> records);

// Twips (1/1440 inch) to device-independent pixels, 15 twips a pixel.
constexpr int Twips(int twips) {
    return (twips + 7) / 15;
}

// A place given in twips, in device-independent pixels.
inline QRect TwipsRect(int left, int top, int width, int height) {
    return {Twips(left), Twips(top), Twips(width), Twips(height)};
}

// A caption label of `parent` with its top-left corner at a place in twips, as large as its text.
QLabel* PlaceLabel(QWidget* parent, const QString& objectName, const QString& text, int leftTwips, int topTwips);
// A combo box of `parent` at `place` that takes typing but never adds what is typed as an item,
// and whose text is exactly what was typed until the user picks an item (from its list or the
// pop-up of matching items).
QComboBox* PlaceEditableCombo(QWidget* parent, const QString& objectName, const QRect& place);
