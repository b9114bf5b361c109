#pragma once
// A grid that takes keys as a clerk types a class sheet: Enter and the down arrow go down the
// column, Tab and Shift+Tab go across, typing replaces the cell, Delete empties it, Ctrl+Z takes
// the last edit back and Ctrl+V pastes a block copied from a spreadsheet program.

#include <QTableView>

class ScoreSheetModel;

class ScoreGridView : public QTableView {
    Q_OBJECT
public:
    explicit ScoreGridView(QWidget* parent = nullptr);
    void setSheetModel(ScoreSheetModel* model);

signals:
    // A paste left `lines` lines without a row.
    void pasteOverflowed(int lines);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void moveDown();

    ScoreSheetModel* m_model = nullptr;
};
