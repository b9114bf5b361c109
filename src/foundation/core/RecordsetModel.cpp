/*
 * Puts a Recordset behind a Qt table view: rows and fields stay in the Recordset, and the model
 * itself keeps only per-column settings such as headings and display functions. Reads go straight
 * to the records by row and field number. An edit passes the check installed with setBeforeChange
 * and then goes through Move, SetValue and Update. Changes come back as signals of the Recordset,
 * which are passed on to the views as model notifications.
 */
#include "RecordsetModel.h"

#include "DbError.h"
#include "Prompt.h"

RecordsetModel::RecordsetModel(std::shared_ptr<Recordset> records, QObject* parent)
    : QAbstractTableModel(parent), m_records(std::move(records)) {
    connectRecords();
}

void RecordsetModel::setRecords(std::shared_ptr<Recordset> records) {
    beginResetModel();
    // The old records are shared and may live on elsewhere; if still connected, their signals
    // would go on changing this model. Column settings survive the swap, since they are kept by
    // column number and not by field.
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_records = std::move(records);
    connectRecords();
    endResetModel();
}

void RecordsetModel::connectRecords() {
    if (!m_records)
        return;
    Recordset* rs = m_records.get();
    m_connections << connect(rs, &Recordset::aboutToReset, this, [this] { beginResetModel(); })
                  << connect(rs, &Recordset::wasReset, this, [this] { endResetModel(); })
                  << connect(rs, &Recordset::rowChanged, this,
                             [this](int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); })
                  << connect(rs, &Recordset::rowInserted, this,
                             [this](int row) {
                                 beginInsertRows({}, row, row);
                                 endInsertRows();
                             })
                  << connect(rs, &Recordset::rowRemoved, this, [this](int row) {
                         beginRemoveRows({}, row, row);
                         endRemoveRows();
                     });
}

void RecordsetModel::setHeading(int column, const QString& heading) {
    m_headings[column] = heading;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void RecordsetModel::setColumnEditable(int column, bool editable) {
    if (editable)
        m_editable.insert(column);
    else
        m_editable.remove(column);
}

void RecordsetModel::setDisplayFunction(int column, DisplayFunction function) {
    m_display[column] = std::move(function);
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_records ? 0 : m_records->RecordCount();
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_records ? 0 : m_records->FieldCount();
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_records)
        return {};
    const QVariant value = m_records->ValueAt(index.row(), index.column());
    if (role == Qt::DisplayRole) {
        const auto display = m_display.constFind(index.column());
        return display != m_display.cend() ? (*display)(value) : value;
    }
    // A column with a display function starts its editor empty, so the value it hides does not
    // turn up there.
    if (role == Qt::EditRole)
        return m_display.contains(index.column()) ? QVariant(QString()) : value;
    return {};
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    // A heading that was set wins over the field name; without records, or past the last field,
    // the fallback is an empty text.
    return m_headings.value(section, m_records ? m_records->FieldName(section) : QString());
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && m_editable.contains(index.column()) && m_records && m_records->IsUpdatable())
        result |= Qt::ItemIsEditable;
    return result;
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // A copy, because the check may replace the value before it is stored.
    QVariant stored = value;
    if (m_beforeChange && !m_beforeChange(index.row(), index.column(), stored))
        return false;
    try {
        // SetValue and Update work on the current record, so the edited row has to become current
        // first. Whoever shares the Recordset sees its position move too.
        m_records->Move(index.row());
        m_records->SetValue(index.column(), stored);
        m_records->Update();
    } catch (const DbError& error) {
        CurrentPrompt().showMessage(error.userText(), MsgInformation);
        return false;
    }
    return true;
}
