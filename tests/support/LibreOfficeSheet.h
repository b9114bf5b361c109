#pragma once
// A workbook as a real spreadsheet program reads it: LibreOffice converts its first sheet to CSV.

#include <QList>
#include <QStringList>

// The cells of the first sheet, one list a row, trailing empty rows dropped; empty when LibreOffice
// could not convert the file. `log` receives what LibreOffice printed.
QList<QStringList> LibreOfficeSheetCells(const QString& workbook, QString* log);

// One line of the CSV LibreOffice writes: quoted fields may hold commas and doubled quotes.
QStringList CsvFields(const QString& line);
