#pragma once
// The grid of 成绩快速录入 over a ClassScoreSheet: the sheet's text in the cells, bad cells and
// changed rows coloured, the reason of a bad cell as its tooltip.

#include "ClassScoreSheet.h"

#include <QAbstractTableModel>

class ScoreSheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ScoreSheetModel(QObject* parent = nullptr);

    ClassScoreSheet& sheet() { return m_sheet; }
    const ClassScoreSheet& sheet() const { return m_sheet; }
    void setSheet(ClassScoreSheet sheet);
    // After the sheet was changed from outside the model (a new ratio, a save).
    void refresh();

    // Pastes tab-separated text at `at`; returns how many lines found no row.
    int paste(const QModelIndex& at, const QString& text);
    bool undo();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ClassScoreSheet m_sheet;
};
