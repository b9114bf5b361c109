/*
 * Presents a ClassScoreSheet to Qt's views, turning their calls into questions and edits on the
 * sheet by row and SheetColumn. The texts, the problems and the undo steps stay in the sheet; the
 * model answers from it and announces changes. setData, paste and undo send dataChanged
 * themselves, while a caller that alters the sheet through sheet() has to call refresh() before
 * the views show it.
 */
#include "ScoreSheetModel.h"

#include <QColor>

namespace {

const QColor kBadCell(255, 205, 205);
const QColor kChangedRow(255, 246, 204);
const QColor kReadOnlyCell(240, 240, 240);

SheetColumn columnOf(const QModelIndex& index) {
    return static_cast<SheetColumn>(index.column());
}

} // namespace

ScoreSheetModel::ScoreSheetModel(QObject* parent) : QAbstractTableModel(parent) {}

void ScoreSheetModel::setSheet(ClassScoreSheet sheet) {
    // The new sheet may have another number of rows, so the views must drop their indexes and
    // count again; the swap has to stay between the two reset calls.
    beginResetModel();
    m_sheet = std::move(sheet);
    endResetModel();
}

void ScoreSheetModel::refresh() {
    // An empty sheet has no corner cells to name in the signal.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int ScoreSheetModel::paste(const QModelIndex& at, const QString& text) {
    if (!at.isValid())
        return 0;
    const int leftOver = m_sheet.paste(at.row(), columnOf(at), ParsePastedBlock(text));
    refresh();
    return leftOver;
}

bool ScoreSheetModel::undo() {
    const bool undone = m_sheet.undo();
    if (undone)
        refresh();
    return undone;
}

int ScoreSheetModel::rowCount(const QModelIndex& parent) const {
    // A table has nothing beneath its cells, so a valid parent gets 0 rows.
    return parent.isValid() ? 0 : m_sheet.rowCount();
}

int ScoreSheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : SheetColumnCount;
}

QVariant ScoreSheetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const SheetColumn column = columnOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_sheet.cellText(index.row(), column);
    case Qt::ToolTipRole: {
        const QString problem = m_sheet.cellProblem(index.row(), column);
        return problem.isEmpty() ? QVariant() : QVariant(problem);
    }
    case Qt::BackgroundRole:
        // The order ranks the colours: a bad cell keeps kBadCell in a changed row, and kChangedRow
        // covers the read-only cells of its row.
        if (!m_sheet.cellProblem(index.row(), column).isEmpty())
            return kBadCell;
        if (m_sheet.isChanged(index.row()))
            return kChangedRow;
        if (!m_sheet.isEditable(index.row(), column))
            return kReadOnlyCell;
        return {};
    default:
        return {};
    }
}

bool ScoreSheetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole ||
        !m_sheet.setCellText(index.row(), columnOf(index), value.toString()))
        return false;
    // The term cell, the row's colour and whether the term may be typed follow every cell.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), SheetColumnCount - 1));
    return true;
}

Qt::ItemFlags ScoreSheetModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_sheet.isEditable(index.row(), columnOf(index)))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant ScoreSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    // The section picks the name by position, so the order has to follow SheetColumn; value()
    // gives an empty text beyond the last name.
    static const QStringList names = {tr("学号"),     tr("名字"), tr("平时成绩"),
                                      tr("考试成绩"), tr("比率"), tr("期评成绩")};
    return names.value(section);
}
