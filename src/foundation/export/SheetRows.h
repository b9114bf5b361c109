#pragma once
// Records held as plain values, for the writers that take them without a Recordset (the batch).

#include <QStringList>
#include <QVariant>
#include <QVector>

struct SheetRows {
    QStringList fields;
    QVector<QVariantList> records;
};
