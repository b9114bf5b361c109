#pragma once
// The statements of the class and subject lists, without widgets: one name column in one table,
// read whole, added to, renamed by ID over the name shown, and deleted by name.

#include <QString>
#include <QVariant>
#include <QVector>

// What tells one name list from the other: its table, its name column and the rows elsewhere
// that refer to its rows by ID.
struct NameListTable {
    QString table;
    QString nameColumn;
    QString usedByTable;
    QString usedByColumn;
};

struct NameRow {
    QVariant id;
    QString name;
};

namespace NameListStore {

// "SELECT * From <table>", rows in the order the database returns them.
QString LoadStatement(const NameListTable& list);
QVector<NameRow> ReadRows(const NameListTable& list);
// The ID of a row named `name` other than `exceptId` (null to look at every row); null when none.
QVariant FindOtherRow(const NameListTable& list, const QString& name, const QVariant& exceptId = {});
void AddRow(const NameListTable& list, const QString& name);
// Renames the row with `id` while it still holds `shownName`, case for case. Returns the number of
// rows changed: 0 when no row has that ID any more; a ConflictError when the row was renamed since.
int RenameRow(const NameListTable& list, const QVariant& id, const QString& shownName, const QString& name);
// How many rows of the referring table use a row named `name`.
int UsageCount(const NameListTable& list, const QString& name);
int DeleteByName(const NameListTable& list, const QString& name);

} // namespace NameListStore
