#pragma once
// A query result read whole into memory: row count known at once, a current position, and
// row-by-row changes written back to its one table by key. A change is stored only while the
// row still holds the values it was read with; otherwise it is refused and nothing is overwritten.

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

class clsCurrentDb;

// The table a single-table query reads, with its key; empty when the result cannot be written back.
struct UpdateTarget {
    QString table;
    QStringList keyFields;
    bool isValid() const { return !table.isEmpty() && !keyFields.isEmpty(); }
};

class Recordset : public QObject {
    Q_OBJECT
public:
    Recordset(clsCurrentDb* db, QString statement, QVariantList parameters, UpdateTarget target);

    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    const QStringList& FieldNames() const { return m_fields; }
    QString FieldName(int field) const { return m_fields.value(field); }
    // Field names are matched without regard to case; -1 when there is no such field.
    int FieldIndex(const QString& name) const;

    // 0 … RecordCount()-1 on a record, -1 before the first, RecordCount() after the last.
    int AbsolutePosition() const { return m_position; }
    bool IsBof() const { return m_position < 0 || m_rows.isEmpty(); }
    bool IsEof() const { return m_position >= RecordCount() || m_rows.isEmpty(); }
    bool HasCurrent() const { return m_position >= 0 && m_position < RecordCount(); }
    void MoveFirst() { Move(0); }
    void MoveLast() { Move(RecordCount() - 1); }
    void MoveNext() { Move(m_position + 1); }
    void MovePrevious() { Move(m_position - 1); }
    // Clamped to -1 … RecordCount().
    void Move(int row);

    // Values of the current record; a DbError when there is none or the field is unknown.
    QVariant Value(const QString& field) const;
    QVariant Value(int field) const;
    QVariant ValueAt(int row, int field) const { return m_rows.value(row).value(field); }
    // First row at or after `from` whose field equals `value` (texts without regard to case), or -1.
    int FindRow(const QString& field, const QVariant& value, int from = 0) const;

    bool IsUpdatable() const { return m_target.isValid(); }
    const UpdateTarget& Target() const { return m_target; }
    // Appends an empty record and makes it current; Update() inserts it.
    void AddNew();
    // Changes a field of the current record in memory; Update() stores it.
    void SetValue(const QString& field, const QVariant& value);
    void SetValue(int field, const QVariant& value);
    bool IsEditing() const { return m_edit.has_value(); }
    // Stores the pending change of the current record. On failure the record goes back to what the
    // database holds (a new record is dropped) and a DbError or ConflictError is thrown.
    void Update();
    void CancelUpdate();
    // Deletes the current record in the database and here; the next record becomes current.
    void Delete();
    // Reads again with the same statement and parameters, at the first record.
    void Requery();

signals:
    void positionChanged(int row);
    void aboutToReset();
    void wasReset();
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);

private:
    friend class clsCurrentDb;
    struct PendingEdit {
        int row;
        bool isNew;
        QVariantList original;
    };
    void load();
    void requireCurrent(const char* what) const;
    void beginEdit();
    void storeNew(const PendingEdit& edit);
    void storeChange(const PendingEdit& edit);
    void revert(const PendingEdit& edit);
    QVariantList keyValues(const QVariantList& row) const;
    QString unchangedCondition(int field, const QVariant& value) const;

    clsCurrentDb* m_db;
    QString m_statement;
    QVariantList m_parameters;
    UpdateTarget m_target;
    QStringList m_fields;
    // Whether the database calls each field a text: only a text in a text column is compared
    // case for case by the optimistic check.
    QVector<bool> m_textFields;
    QVector<QVariantList> m_rows;
    int m_position = -1;
    std::optional<PendingEdit> m_edit;
};
