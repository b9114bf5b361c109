#pragma once
// One sheet of a workbook, or one text file, read a row at a time: the readers keep no more than
// the row at hand (and a workbook's table of shared texts), whatever the number of rows.

#include <QString>
#include <QStringList>
#include <memory>

struct SheetRow {
    int number = 0;    // as the spreadsheet program shows it: 1 for the first row
    QStringList cells; // column A first, trimmed; numbers in the general form (87, 89.5)
};

class RowReader {
public:
    virtual ~RowReader() = default;
    // The next row that holds a non-empty cell; false at the end or when reading failed.
    virtual bool next(SheetRow& row) = 0;
    // How far through the file, from 0 to 1.
    virtual double progress() const = 0;
    // Why reading stopped before the end; empty at a normal end.
    QString error() const { return m_error; }

protected:
    QString m_error;
};

// A reader for the file `path`, chosen by its ending (.xlsx, .ods, .xls, .csv, .txt);
// `sheet` counts from 0 and is ignored for text files. Nullptr, with the reason, when the file
// cannot be read.
std::unique_ptr<RowReader> OpenRowReader(const QString& path, int sheet, QString* error);

// The readers behind OpenRowReader.
std::unique_ptr<RowReader> OpenXlsxReader(const QString& path, int sheet, QString* error);
std::unique_ptr<RowReader> OpenOdsReader(const QString& path, int sheet, QString* error);
std::unique_ptr<RowReader> OpenXlsReader(const QString& path, int sheet, QString* error);
std::unique_ptr<RowReader> OpenCsvReader(const QString& path, QString* error);

// A cell's text as the rows hand it on: blanks around it dropped, and a row's trailing empty
// cells too.
QString CellText(const QString& raw);
void DropTrailingEmptyCells(QStringList& cells);
