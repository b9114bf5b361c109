#pragma once
// Workbooks as a real spreadsheet program reads and writes them, through LibreOffice.

#include <QList>
#include <QStringList>

// The cells of the first sheet, one list a row, trailing empty rows dropped; empty when LibreOffice
// could not convert the file. `log` receives what LibreOffice printed.
QList<QStringList> LibreOfficeSheetCells(const QString& workbook, QString* log);

// `file` converted by LibreOffice with `filter` ("ods", "xls:MS Excel 97", ...) into `folder`;
// the new file's path, or empty when LibreOffice could not convert it.
QString LibreOfficeConvert(const QString& file, const QString& filter, const QString& folder, QString* log);

// One line of the CSV LibreOffice writes: quoted fields may hold commas and doubled quotes.
QStringList CsvFields(const QString& line);
