/*
 * Chooses the reader for an import file by its suffix, once the path is known to name a readable
 * file, and cleans cell text for the readers. CellText works on one cell, and
 * DropTrailingEmptyCells then shortens the finished row.
 */
#include "RowReader.h"

#include <QFileInfo>
#include <QObject>

std::unique_ptr<RowReader> OpenRowReader(const QString& path, int sheet, QString* error) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QObject::tr("文件“%1”不存在").arg(path);
        return nullptr;
    }
    if (!info.isReadable()) {
        *error = QObject::tr("文件“%1”不能读取").arg(path);
        return nullptr;
    }
    // Lower-cased so that "Scores.XLSX" is accepted too. Only what follows the last dot counts.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return OpenXlsxReader(path, sheet, error);
    if (suffix == QLatin1String("ods"))
        return OpenOdsReader(path, sheet, error);
    if (suffix == QLatin1String("xls"))
        return OpenXlsReader(path, sheet, error);
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt"))
        return OpenCsvReader(path, error);
    *error = QObject::tr("不能导入“%1”:只能导入 .xlsx、.xls、.ods、.csv 或 .txt 文件").arg(info.fileName());
    return nullptr;
}

QString CellText(const QString& raw) {
    // Full-width blanks are what Chinese input leaves around a typed name.
    QString text = raw.trimmed();
    while (text.startsWith(QChar(0x3000)))
        text.remove(0, 1);
    while (text.endsWith(QChar(0x3000)))
        text.chop(1);
    return text.trimmed();
}

void DropTrailingEmptyCells(QStringList& cells) {
    // Gaps inside a row keep their place: A, "", B, "" becomes A, "", B. A blank row ends up
    // empty.
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
}
