// .xls (Excel 97–2003) through FreeXL, which reads the chosen sheet's cells when it opens the
// file; the rows are handed on one at a time.

#include "NumberFormat.h"
#include "RowReader.h"

#include <QFile>
#include <QObject>
#include <freexl.h>

namespace {

// Owns one FreeXL handle from open() to destruction. open() selects the sheet and stores its size,
// and next() moves m_row through it; next() must not be called unless open() succeeded.
class XlsReader : public RowReader {
public:
    ~XlsReader() override {
        // Closes the handle after a failed open() too, since its error returns leave that to the
        // destructor.
        if (m_handle)
            freexl_close(m_handle);
    }

    bool open(const QString& path, int sheet, QString* error) {
        const int opened = freexl_open(QFile::encodeName(path).constData(), &m_handle);
        unsigned int protection = 0;
        // Asked before the general failure test, so that a protected workbook gets its own message
        // and not the one for an unreadable file.
        if (opened == FREEXL_OK && freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK &&
            protection == FREEXL_BIFF_OBFUSCATED) {
            *error = QObject::tr("“%1”有密码保护,请在表格程序中去掉密码后再导入").arg(path);
            return false;
        }
        unsigned int sheets = 0;
        if (opened != FREEXL_OK || freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) {
            *error = QObject::tr("“%1”不是可读的 .xls 工作簿").arg(path);
            return false;
        }
        // `sheet` counts from 0 but the message from 1: index 3 in a workbook of 3 sheets is
        // reported as sheet 4.
        if (sheet < 0 || unsigned(sheet) >= sheets) {
            *error = QObject::tr("工作簿只有 %1 个工作表,没有第 %2 个").arg(sheets).arg(sheet + 1);
            return false;
        }
        if (freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(sheet)) != FREEXL_OK ||
            freexl_worksheet_dimensions(m_handle, &m_rows, &m_columns) != FREEXL_OK) {
            *error = QObject::tr("“%1”的第 %2 个工作表不能读取").arg(path).arg(sheet + 1);
            return false;
        }
        return true;
    }

    bool next(SheetRow& row) override {
        while (m_row < m_rows) {
            // Advanced before the cells are read, so a blank row is passed once and still counts:
            // if row 2 is blank, row 1 is followed by row 3.
            const unsigned int index = m_row++;
            row.number = int(index) + 1;
            row.cells.clear();
            for (unsigned short column = 0; column < m_columns; ++column)
                row.cells.append(CellText(cellText(index, column)));
            DropTrailingEmptyCells(row.cells);
            if (!row.cells.isEmpty())
                return true;
        }
        return false;
    }

    // Blank rows passed over count as progress. A sheet without rows reports 0 and avoids dividing
    // by zero.
    double progress() const override { return m_rows > 0 ? double(m_row) / double(m_rows) : 0.0; }

private:
    QString cellText(unsigned int row, unsigned short column) const {
        FreeXL_CellValue cell;
        // A cell that cannot be read becomes an empty one; it neither ends the row nor sets
        // m_error.
        if (freexl_get_cell_value(m_handle, row, column, &cell) != FREEXL_OK)
            return {};
        switch (cell.type) {
        case FREEXL_CELL_INT:
            return QString::number(cell.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return GeneralNumber(cell.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        // FreeXL delivers dates and times as formatted text, so they share the text branch and its
        // UTF-8 conversion.
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return QString::fromUtf8(cell.value.text_value);
        default:
            return {};
        }
    }

    const void* m_handle = nullptr;
    unsigned int m_rows = 0;
    unsigned short m_columns = 0;
    unsigned int m_row = 0;
};

} // namespace

std::unique_ptr<RowReader> OpenXlsReader(const QString& path, int sheet, QString* error) {
    auto reader = std::make_unique<XlsReader>();
    if (!reader->open(path, sheet, error))
        return nullptr;
    return reader;
}
