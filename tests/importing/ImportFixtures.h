#pragma once
// Files to import, made by the tests: workbooks written with libxlsxwriter (a cell that reads as
// a number is written as one, "TRUE"/"FALSE" as a truth value) and text files in the encodings
// spreadsheet programs save.

#include "NumberFormat.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <iconv.h>
#include <xlsxwriter.h>

using SheetCells = QList<QStringList>;

// One worksheet for each entry of `sheets`. `constantMemory` makes libxlsxwriter write its texts
// inline in the sheet instead of in the shared-strings part.
inline bool WriteXlsx(const QString& path, const QList<SheetCells>& sheets, bool constantMemory = false) {
    lxw_workbook_options options = {};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!workbook)
        return false;
    for (const SheetCells& rows : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows.at(r).size(); ++c) {
                const QString& text = rows.at(r).at(c);
                const auto number = ParseNumberText(text);
                if (text.isEmpty())
                    continue;
                if (number && text.trimmed() == text)
                    worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), *number, nullptr);
                else if (text == QLatin1String("TRUE") || text == QLatin1String("FALSE"))
                    worksheet_write_boolean(sheet, lxw_row_t(r), lxw_col_t(c), text == QLatin1String("TRUE"), nullptr);
                else
                    worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(), nullptr);
            }
        }
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

enum class TextEncoding { Utf8, Utf8WithBom, Gb18030 };

inline QByteArray EncodedText(const QString& text, TextEncoding encoding) {
    const QByteArray utf8 = text.toUtf8();
    if (encoding == TextEncoding::Utf8)
        return utf8;
    if (encoding == TextEncoding::Utf8WithBom)
        return QByteArray("\xEF\xBB\xBF") + utf8;
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    QByteArray out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

inline bool WriteText(const QString& path, const QString& text, TextEncoding encoding = TextEncoding::Utf8) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(EncodedText(text, encoding)) >= 0;
}
