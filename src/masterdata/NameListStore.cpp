/*
 * Builds and runs the SQL for a list of names held in one table. Table and column names come from
 * the list's description and go into the statement text, since they cannot be bound; names and IDs
 * entered as data are passed as parameters. No function opens a transaction, so a caller that
 * checks before it writes must put both in one.
 */
#include "NameListStore.h"

#include "FormHelpers.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace NameListStore {

QString LoadStatement(const NameListTable& list) {
    return QStringLiteral("SELECT * From %1").arg(list.table);
}

QVector<NameRow> ReadRows(const NameListTable& list) {
    const auto records = CurrentDb().OpenRecordset(LoadStatement(list));
    const int idField = records->FieldIndex(QStringLiteral("ID"));
    const int nameField = records->FieldIndex(list.nameColumn);
    QVector<NameRow> rows;
    rows.reserve(records->RecordCount());
    for (int row = 0; row < records->RecordCount(); ++row)
        rows.push_back({records->ValueAt(row, idField), records->ValueAt(row, nameField).toString()});
    return rows;
}

QVariant FindOtherRow(const NameListTable& list, const QString& name, const QVariant& exceptId) {
    if (exceptId.isNull())
        return LookupField(list.table, QStringLiteral("ID"), list.nameColumn, name);
    return QueryScalar(QStringLiteral("SELECT ID From %1 WHERE %2 = ? AND ID <> ?").arg(list.table, list.nameColumn),
                       {name, exceptId});
}

void AddRow(const NameListTable& list, const QString& name) {
    CurrentDb().ExeSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(list.table, list.nameColumn), {name});
}

int RenameRow(const NameListTable& list, const QVariant& id, const QString& shownName, const QString& name) {
    clsCurrentDb& db = CurrentDb();
    const int renamed =
        db.ExeSql(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = ? AND %3")
                      .arg(list.table, list.nameColumn, Dialect::exactlyEquals(db.Backend(), list.nameColumn, true)),
                  {name, id, shownName});
    // No row changed can mean two things, told apart by looking for the ID alone. If "A" was shown
    // but the row now holds "B", the ID is still found and the rename is a conflict; if the ID is
    // gone, 0 is returned.
    if (renamed == 0 && !QueryScalar(QStringLiteral("SELECT ID From %1 WHERE ID = ?").arg(list.table), {id}).isNull())
        throw ConflictError(QObject::tr("保存记录"));
    return renamed;
}

// Counts references through the IDs of all rows with this name, the same rows DeleteByName() would
// remove.
int UsageCount(const NameListTable& list, const QString& name) {
    return QueryScalar(QStringLiteral("SELECT Count(*) From %1 WHERE %2 IN (SELECT ID From %3 WHERE %4 = ?)")
                           .arg(list.usedByTable, list.usedByColumn, list.table, list.nameColumn),
                       {name})
        .toInt();
}

int DeleteByName(const NameListTable& list, const QString& name) {
    return CurrentDb().ExeSql(QStringLiteral("DELETE From %1 WHERE %2 = ?").arg(list.table, list.nameColumn), {name});
}

} // namespace NameListStore
