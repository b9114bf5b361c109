#pragma once
// Reading a written workbook back for the tests: its zip parts through unzip, and the cells of a
// worksheet by reference ("A1").

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

struct SheetCell {
    QString type; // the t attribute: empty or "n" for numbers, "inlineStr" or "s" for texts, "b"
    QString text; // the value, with shared strings resolved
    bool hasValue = false;
};

QStringList XlsxPartNames(const QString& workbook);
// The part's bytes; empty when the workbook has no such part.
QByteArray XlsxPart(const QString& workbook, const QString& part);
QMap<QString, SheetCell> XlsxCells(const QString& workbook, const QString& sheetPart = "xl/worksheets/sheet1.xml");
// "A1" for row 1, column 1.
QString CellRef(int row, int column);
// The number of the row of a reference ("B21" -> 21).
int RowOf(const QString& ref);
