/*
 * Sends the keys pressed in the score grid to the ScoreSheetModel given to setSheetModel. Paste
 * and undo call the model's own methods, and Delete goes through setData. Enter in a resting cell
 * is caught in keyPressEvent, Enter in a cell being typed in closeEditor, and both end in
 * moveDown.
 */
#include "ScoreGridView.h"

#include "ScoreSheetModel.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

ScoreGridView::ScoreGridView(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
}

void ScoreGridView::setSheetModel(ScoreSheetModel* model) {
    m_model = model;
    setModel(model);
}

void ScoreGridView::moveDown() {
    const QModelIndex current = currentIndex();
    // In the last row the selection stays: with 30 rows, row 29 has no row 30 to go to.
    if (current.isValid() && current.row() + 1 < model()->rowCount())
        setCurrentIndex(model()->index(current.row() + 1, current.column()));
}

void ScoreGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableView::closeEditor(editor, hint);
    // Enter in a cell being typed commits it with this hint: go on down the column.
    if (hint == QAbstractItemDelegate::SubmitModelCache)
        moveDown();
}

void ScoreGridView::keyPressEvent(QKeyEvent* event) {
    if (!m_model) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        const int leftOver = m_model->paste(currentIndex(), QApplication::clipboard()->text());
        if (leftOver > 0)
            emit pasteOverflowed(leftOver);
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        m_model->undo();
        return;
    }
    // With an editor open, Enter and Delete belong to the text being typed, so the switch is
    // passed over.
    if (state() != QAbstractItemView::EditingState) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            moveDown();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // Without a current cell the index is invalid and setData refuses it.
            m_model->setData(currentIndex(), QString(), Qt::EditRole);
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}
