#pragma once
// Shows a result set in a grid. Edits typed into an editable column are stored at once through
// the result set; a refused store is shown to the user and the cell shows the stored value again.

#include "Recordset.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <functional>
#include <memory>

class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordsetModel(std::shared_ptr<Recordset> records, QObject* parent = nullptr);

    const std::shared_ptr<Recordset>& records() const { return m_records; }
    void setRecords(std::shared_ptr<Recordset> records);

    // Column headings other than the field names.
    void setHeading(int column, const QString& heading);
    void setColumnEditable(int column, bool editable);
    // What a column shows instead of its value (for example "*" for a password).
    using DisplayFunction = std::function<QVariant(const QVariant& value)>;
    void setDisplayFunction(int column, DisplayFunction function);
    // Asked before an edit is stored; it may change the value to store, or return false to cancel.
    using BeforeChange = std::function<bool(int row, int column, QVariant& value)>;
    void setBeforeChange(BeforeChange check) { m_beforeChange = std::move(check); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    void connectRecords();

    std::shared_ptr<Recordset> m_records;
    QHash<int, QString> m_headings;
    QSet<int> m_editable;
    QHash<int, DisplayFunction> m_display;
    BeforeChange m_beforeChange;
    QList<QMetaObject::Connection> m_connections;
};
