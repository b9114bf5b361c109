#include "Recordset.h"

#include "clsCurrentDb.h"

#include <QObject>
#include <QSqlField>
#include <QSqlRecord>

namespace {

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    return a == b;
}

bool isText(const QVariant& value) {
    return !value.isNull() && value.typeId() == QMetaType::QString;
}

} // namespace

Recordset::Recordset(clsCurrentDb* db, QString statement, QVariantList parameters, UpdateTarget target)
    : m_db(db), m_statement(std::move(statement)), m_parameters(std::move(parameters)), m_target(std::move(target)) {}

void Recordset::load() {
    QSqlQuery query = m_db->run(QObject::tr("读取数据"), m_statement, m_parameters);
    const QSqlRecord record = query.record();
    QStringList fields;
    QVector<bool> textFields;
    // PostgreSQL hands back our column names in lower case; the grids show them as SQLite does.
    const bool canonical = m_db->Backend() == DbBackend::Postgres;
    for (int i = 0; i < record.count(); ++i) {
        fields << (canonical ? Dialect::canonicalFieldName(m_target.table, record.fieldName(i)) : record.fieldName(i));
        textFields << (record.field(i).metaType().id() == QMetaType::QString);
    }
    QVector<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        // A database null reads the same from both backends: a value of no type.
        for (int i = 0; i < record.count(); ++i)
            row << (query.isNull(i) ? QVariant() : query.value(i));
        rows << std::move(row);
    }
    m_fields = std::move(fields);
    m_textFields = std::move(textFields);
    m_rows = std::move(rows);
    for (const QString& key : m_target.keyFields)
        if (FieldIndex(key) < 0)
            m_target = {};
    m_edit.reset();
    m_position = m_rows.isEmpty() ? -1 : 0;
}

int Recordset::FieldIndex(const QString& name) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void Recordset::Move(int row) {
    const int clamped = std::clamp(row, -1, RecordCount());
    if (m_edit && m_edit->row != clamped)
        CancelUpdate();
    if (clamped == m_position)
        return;
    m_position = clamped;
    emit positionChanged(m_position);
}

void Recordset::requireCurrent(const char* what) const {
    if (!HasCurrent())
        throw DbError(QObject::tr(what), QObject::tr("没有当前记录"));
}

QVariant Recordset::Value(const QString& field) const {
    const int index = FieldIndex(field);
    if (index < 0)
        throw DbError(QObject::tr("读取数据"), QObject::tr("没有字段“%1”").arg(field));
    return Value(index);
}

QVariant Recordset::Value(int field) const {
    requireCurrent("读取数据");
    if (field < 0 || field >= FieldCount())
        throw DbError(QObject::tr("读取数据"), QObject::tr("没有第 %1 个字段").arg(field + 1));
    return m_rows[m_position][field];
}

int Recordset::FindRow(const QString& field, const QVariant& value, int from) const {
    const int index = FieldIndex(field);
    if (index < 0)
        return -1;
    for (int row = std::max(from, 0); row < RecordCount(); ++row)
        if (sameValue(m_rows[row][index], value))
            return row;
    return -1;
}

void Recordset::AddNew() {
    if (!IsUpdatable())
        throw DbError(QObject::tr("新增记录"), QObject::tr("这个结果不能修改"));
    if (m_edit)
        CancelUpdate();
    QVariantList empty;
    for (int i = 0; i < FieldCount(); ++i)
        empty << QVariant();
    m_rows << empty;
    m_edit = PendingEdit{RecordCount() - 1, true, empty};
    emit rowInserted(RecordCount() - 1);
    m_position = RecordCount() - 1;
    emit positionChanged(m_position);
}

void Recordset::beginEdit() {
    if (!IsUpdatable())
        throw DbError(QObject::tr("修改记录"), QObject::tr("这个结果不能修改"));
    requireCurrent("修改记录");
    if (!m_edit)
        m_edit = PendingEdit{m_position, false, m_rows[m_position]};
}

void Recordset::SetValue(const QString& field, const QVariant& value) {
    const int index = FieldIndex(field);
    if (index < 0)
        throw DbError(QObject::tr("修改记录"), QObject::tr("没有字段“%1”").arg(field));
    SetValue(index, value);
}

void Recordset::SetValue(int field, const QVariant& value) {
    beginEdit();
    m_rows[m_position][field] = value;
    emit rowChanged(m_position);
}

QVariantList Recordset::keyValues(const QVariantList& row) const {
    QVariantList keys;
    for (const QString& key : m_target.keyFields)
        keys << row.value(FieldIndex(key));
    return keys;
}

QString Recordset::unchangedCondition(int field, const QVariant& value) const {
    return Dialect::exactlyEquals(m_db->Backend(), m_fields[field], m_textFields.value(field) && isText(value));
}

void Recordset::Update() {
    if (!m_edit)
        return;
    const PendingEdit edit = *m_edit;
    try {
        if (edit.isNew)
            storeNew(edit);
        else
            storeChange(edit);
    } catch (...) {
        revert(edit);
        throw;
    }
    m_edit.reset();
    emit rowChanged(edit.row);
}

void Recordset::storeNew(const PendingEdit& edit) {
    const QString operation = QObject::tr("保存记录");
    QVariantList& row = m_rows[edit.row];
    QStringList columns;
    QStringList marks;
    QVariantList values;
    for (int i = 0; i < FieldCount(); ++i) {
        if (row[i].isNull())
            continue;
        columns << m_fields[i];
        marks << QStringLiteral("?");
        values << row[i];
    }
    const QString statement =
        columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_target.table)
                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(m_target.table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    DbTransaction transaction(*m_db);
    if (Dialect::insertReturnsRow(m_db->Backend())) {
        QSqlQuery insert =
            m_db->run(operation, statement + QStringLiteral(" RETURNING ") + m_fields.join(QLatin1Char(',')), values);
        if (insert.next())
            for (int i = 0; i < FieldCount(); ++i)
                row[i] = insert.isNull(i) ? QVariant() : insert.value(i);
        transaction.commit();
        return;
    }
    QSqlQuery insert = m_db->run(operation, statement, values);
    // A key the database assigns is read back, and with it every default the table filled in.
    QVariantList keys = keyValues(row);
    if (m_target.keyFields.size() == 1 && keys.first().isNull())
        keys = {insert.lastInsertId()};
    QStringList where;
    for (const QString& key : m_target.keyFields)
        where << key + QStringLiteral(" = ?");
    QSqlQuery reread =
        m_db->run(operation,
                  QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                      .arg(m_fields.join(QLatin1Char(',')), m_target.table, where.join(QStringLiteral(" AND "))),
                  keys);
    if (reread.next())
        for (int i = 0; i < FieldCount(); ++i)
            row[i] = reread.isNull(i) ? QVariant() : reread.value(i);
    transaction.commit();
}

void Recordset::storeChange(const PendingEdit& edit) {
    const QString operation = QObject::tr("保存记录");
    const QVariantList& row = m_rows[edit.row];
    QStringList sets;
    QVariantList values;
    for (int i = 0; i < FieldCount(); ++i) {
        if (row[i] == edit.original[i] && row[i].isNull() == edit.original[i].isNull())
            continue;
        sets << m_fields[i] + QStringLiteral(" = ?");
        values << row[i];
    }
    if (sets.isEmpty())
        return;
    // The row must still hold every value it was read with.
    QStringList where;
    for (int i = 0; i < FieldCount(); ++i) {
        where << unchangedCondition(i, edit.original[i]);
        values << edit.original[i];
    }
    const int touched =
        m_db->ExeSql(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                         .arg(m_target.table, sets.join(QLatin1Char(',')), where.join(QStringLiteral(" AND "))),
                     values);
    if (touched != 1)
        throw ConflictError(operation);
}

void Recordset::revert(const PendingEdit& edit) {
    m_edit.reset();
    if (edit.isNew) {
        m_rows.removeAt(edit.row);
        emit rowRemoved(edit.row);
        m_position = std::min(m_position, RecordCount() - 1);
        if (m_rows.isEmpty())
            m_position = -1;
        emit positionChanged(m_position);
        return;
    }
    m_rows[edit.row] = edit.original;
    emit rowChanged(edit.row);
}

void Recordset::CancelUpdate() {
    if (m_edit)
        revert(*m_edit);
}

void Recordset::Delete() {
    const QString operation = QObject::tr("删除记录");
    if (!IsUpdatable())
        throw DbError(operation, QObject::tr("这个结果不能修改"));
    requireCurrent("删除记录");
    if (m_edit && m_edit->isNew) {
        CancelUpdate();
        return;
    }
    CancelUpdate();
    const QVariantList& row = m_rows[m_position];
    QStringList where;
    QVariantList values;
    for (int i = 0; i < FieldCount(); ++i) {
        where << unchangedCondition(i, row[i]);
        values << row[i];
    }
    const int touched = m_db->ExeSql(
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_target.table, where.join(QStringLiteral(" AND "))), values);
    if (touched != 1)
        throw ConflictError(operation);
    const int removed = m_position;
    m_rows.removeAt(removed);
    emit rowRemoved(removed);
    m_position = std::min(removed, RecordCount());
    if (m_rows.isEmpty())
        m_position = -1;
    emit positionChanged(m_position);
}

void Recordset::Requery() {
    emit aboutToReset();
    try {
        load();
    } catch (...) {
        emit wasReset();
        throw;
    }
    emit wasReset();
    emit positionChanged(m_position);
}
