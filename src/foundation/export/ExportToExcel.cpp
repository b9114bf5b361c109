#include "ExportToExcel.h"

#include "PartialFiles.h"
#include "Prompt.h"
#include "Recordset.h"
#include "WorkbookChart.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

constexpr int MaxSheetColumns = 16384;
constexpr int ProgressStep = 1024;
// libxlsxwriter refuses longer texts, as the spreadsheet programs do.
constexpr int MaxCellText = 32767;

QString tr(const char* text) {
    return QCoreApplication::translate("ExportToExcel", text);
}

struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

// What a file created by this process may be read and written by: 0666 less the umask. Read from
// the kernel where it tells, since setting the umask to learn it would race the writer threads.
mode_t createdFileMode() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

QString libraryMessage(lxw_error error) {
    return QString::fromUtf8(lxw_strerror(error));
}

// The picture as bytes libxlsxwriter takes. PNG and JPEG pass through; anything else Qt can
// read (the chart maker writes GIF) is stored as PNG. Read before any row is written, so an
// unreadable picture costs nothing.
QByteArray pictureBytes(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (!reader.canRead())
        throw ExportError(tr("无法读取图片“%1”:%2").arg(QDir::toNativeSeparators(path), reader.errorString()));
    if (format == "png" || format == "jpeg" || format == "jpg") {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ExportError(tr("无法读取图片“%1”:%2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return file.readAll();
    }
    const QImage image = reader.read();
    if (image.isNull())
        throw ExportError(tr("无法读取图片“%1”:%2").arg(QDir::toNativeSeparators(path), reader.errorString()));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw ExportError(tr("无法转换图片“%1”").arg(QDir::toNativeSeparators(path)));
    return png;
}

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString textOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

void check(lxw_error error, int row, int column) {
    if (error == LXW_NO_ERROR)
        return;
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        throw ExportError(
            tr("第 %1 行第 %2 列的文字超过 %3 个字符,电子表格放不下。").arg(row + 1).arg(column + 1).arg(MaxCellText));
    throw ExportError(tr("写入第 %1 行第 %2 列时出错:%3").arg(row + 1).arg(column + 1).arg(libraryMessage(error)));
}

void writeText(lxw_worksheet* sheet, int row, int column, const QString& text) {
    if (text.isEmpty())
        return;
    const QByteArray utf8 = text.toUtf8();
    check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), utf8.constData(),
                                 nullptr),
          row, column);
}

void writeCell(lxw_worksheet* sheet, int row, int column, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return;
    const auto r = static_cast<lxw_row_t>(row);
    const auto c = static_cast<lxw_col_t>(column);
    if (value.typeId() == QMetaType::Bool) {
        check(worksheet_write_boolean(sheet, r, c, value.toBool() ? 1 : 0, nullptr), row, column);
        return;
    }
    if (isNumber(value)) {
        const double number = value.toDouble();
        // A spreadsheet has no infinity; its text keeps the value visible instead of a broken file.
        if (std::isfinite(number)) {
            check(worksheet_write_number(sheet, r, c, number, nullptr), row, column);
            return;
        }
    }
    writeText(sheet, row, column, textOf(value));
}

// The records to write, whatever holds them.
struct WorkbookTable {
    int records = 0;
    int fields = 0;
    std::function<QString(int field)> fieldName;
    std::function<QVariant(int record, int field)> valueAt;
};

const char* const SheetName = "Sheet1";

// `rowsBelow`: the rows that what stands below the records takes, counted from the last record.
void checkSize(const WorkbookTable& table, int rowsBelow) {
    if (table.records > MaxWorkbookRecords - rowsBelow)
        throw ExportError(
            tr("共有 %1 条记录,一张工作表最多只能放 %2 条。").arg(table.records).arg(MaxWorkbookRecords - rowsBelow));
    if (table.fields > MaxSheetColumns)
        throw ExportError(tr("共有 %1 个字段,一张工作表最多只能放 %2 列。").arg(table.fields).arg(MaxSheetColumns));
}

// The field names in row 1 and the records below, then what `below` adds; the workbook grows under
// a hidden name beside the target and takes its name only when complete.
void writeWorkbookFile(const WorkbookTable& table, const QString& targetFile, bool constantMemory,
                       const ExportProgress& progress,
                       const std::function<void(lxw_workbook*, lxw_worksheet*)>& below) {
    const QFileInfo target(targetFile);
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw ExportError(tr("文件夹“%1”不存在。").arg(QDir::toNativeSeparators(folder)));
    QTemporaryFile partial(folder + QStringLiteral("/.quorvane-export-XXXXXX.xlsx"));
    if (!partial.open())
        throw ExportError(
            tr("无法在文件夹“%1”中写入文件:%2").arg(QDir::toNativeSeparators(folder), partial.errorString()));
    const QString partialName = partial.fileName();
    partial.close();
    const PartialFileLock lock(partialName);

    QByteArray scratch = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = scratch.data();
    WorkbookPtr workbook(workbook_new_opt(QFile::encodeName(partialName).constData(), &options));
    if (!workbook)
        throw ExportError(tr("无法创建电子表格。"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), SheetName);
    if (!sheet)
        throw ExportError(tr("无法创建工作表。"));

    for (int column = 0; column < table.fields; ++column)
        writeText(sheet, 0, column, table.fieldName(column));
    for (int record = 0; record < table.records; ++record) {
        for (int column = 0; column < table.fields; ++column)
            writeCell(sheet, record + 1, column, table.valueAt(record, column));
        if (progress && record % ProgressStep == 0)
            progress(record, table.records);
    }
    below(workbook.get(), sheet);

    const lxw_error closed = workbook_close(workbook.release());
    if (closed != LXW_NO_ERROR)
        throw ExportError(
            tr("无法保存电子表格“%1”:%2").arg(QDir::toNativeSeparators(targetFile), libraryMessage(closed)));
    // The hidden name was made for this user only; the workbook gets what any new file gets.
    chmod(QFile::encodeName(partialName).constData(), createdFileMode());
    // rename() replaces an existing target in one step, so no reader ever sees half a workbook.
    if (std::rename(QFile::encodeName(partialName).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw ExportError(
            tr("无法保存电子表格“%1”:%2").arg(QDir::toNativeSeparators(targetFile), qt_error_string(errno)));
    partial.setAutoRemove(false);
}

QString safeNamePart(const QString& text) {
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    safe.reserve(text.size());
    for (const QChar ch : text)
        safe += (ch.unicode() < 0x20 || ch.unicode() == 0x7f || forbidden.contains(ch)) ? QChar(u'_') : ch;
    safe = safe.trimmed();
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    while (safe.endsWith(u'.'))
        safe.chop(1);
    // File names hold 255 bytes: two parts of 90 leave room for the rest of the name.
    constexpr int MaxPartBytes = 90;
    while (safe.toUtf8().size() > MaxPartBytes) {
        safe.chop(1);
        if (!safe.isEmpty() && safe.back().isHighSurrogate())
            safe.chop(1);
    }
    return safe.trimmed();
}

} // namespace

ExportError::ExportError(const QString& reason) : DbError(tr("导出电子表格"), reason) {}

ExportError::ExportError(const QString& operation, const QString& reason) : DbError(operation, reason) {}

QString WriteWorkbook(Recordset& records, const QString& picturePath, const QString& targetFile,
                      const ExportProgress& progress) {
    const int total = records.RecordCount();
    if (total == 0)
        return {};
    const bool withPicture = !picturePath.isEmpty();
    const WorkbookTable table{total, records.FieldCount(), [&](int field) { return records.FieldName(field); },
                              [&](int record, int field) { return records.ValueAt(record, field); }};
    checkSize(table, withPicture ? 2 : 0);
    const QByteArray picture = withPicture ? pictureBytes(picturePath) : QByteArray();

    RemoveStaleWorkbookLeftovers(QFileInfo(targetFile).absolutePath());
    records.MoveFirst();
    writeWorkbookFile(table, targetFile, true, progress, [&](lxw_workbook*, lxw_worksheet* sheet) {
        if (!withPicture)
            return;
        const lxw_error error = worksheet_insert_image_buffer(
            sheet, static_cast<lxw_row_t>(total + 2), 0, reinterpret_cast<const unsigned char*>(picture.constData()),
            static_cast<size_t>(picture.size()));
        if (error != LXW_NO_ERROR)
            throw ExportError(
                tr("无法插入图片“%1”:%2").arg(QDir::toNativeSeparators(picturePath), libraryMessage(error)));
    });
    records.Move(total);
    if (progress)
        progress(total, total);
    return targetFile;
}

void WriteChartWorkbook(const SheetRows& rows, const ReportChart& chart, const QString& targetFile) {
    const WorkbookTable table{int(rows.records.size()), int(rows.fields.size()),
                              [&](int field) { return rows.fields.value(field); },
                              [&](int record, int field) { return rows.records[record].value(field); }};
    // The block of the chart's figures: a gap row, its heading row and one row per category.
    checkSize(table, 2 + int(chart.categories.size()));
    // Held in memory, the cells also go into the chart as its cached figures, which a reader shows
    // before it computes anything; the batch's sheets are one class each.
    writeWorkbookFile(table, targetFile, false, {}, [&](lxw_workbook* workbook, lxw_worksheet* sheet) {
        auto row = static_cast<lxw_row_t>(table.records + 2);
        const lxw_row_t blockTop = row;
        lxw_chart* native = AddWorkbookChart(workbook, sheet, SheetName, row, chart, tr("分数段"), nullptr);
        const auto column = static_cast<lxw_col_t>(chart.series.size() + 2);
        const lxw_error error = worksheet_insert_chart(sheet, blockTop, column, native);
        if (error != LXW_NO_ERROR)
            throw ExportError(tr("无法插入图表:%1").arg(libraryMessage(error)));
    });
}

void RemoveStaleWorkbookLeftovers(const QString& folder) {
    RemoveStaleLeftovers(folder, QRegularExpression(QStringLiteral(R"(\.quorvane-export-[A-Za-z0-9]{6}\.xlsx)")));
}

QString PrivateTempFolder() {
    // The shared temporary folder lets everyone see what lies in it; this folder lets nobody else in.
    const QString folder = QDir::tempPath() + QStringLiteral("/quorvane-") + QString::number(getuid());
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw ExportError(
            tr("无法创建临时文件夹“%1”:%2").arg(QDir::toNativeSeparators(folder), qt_error_string(errno)));
    struct stat info {};
    // A folder made by somebody else, or a link to one, is never used.
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        ((info.st_mode & 0777) != 0700 && chmod(path.constData(), 0700) != 0))
        throw ExportError(tr("临时文件夹“%1”不属于当前用户,无法使用。").arg(QDir::toNativeSeparators(folder)));
    return folder;
}

QString NewWorkbookPath(const QString& className, const QString& subjectName, const QDateTime& when) {
    const QString folder = PrivateTempFolder();
    QStringList parts;
    for (const QString& part : {safeNamePart(className), safeNamePart(subjectName)})
        if (!part.isEmpty())
            parts << part;
    parts << tr("成绩单") << when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = QDir(folder).filePath(parts.join(u'-'));
    QString candidate = base + QStringLiteral(".xlsx");
    for (int number = 2; QFileInfo::exists(candidate); ++number)
        candidate = base + QStringLiteral(" (%1).xlsx").arg(number);
    return candidate;
}

QString ExportToExcel(Recordset& records, const QString& picturePath, const QString& className,
                      const QString& subjectName, const WorkbookOpener& open, const ExportProgress& progress) {
    if (records.RecordCount() == 0)
        return {};
    const QDateTime when = CurrentPrompt().now();
    // Taking the name with an exclusive create keeps two exports (or two programs) from sharing it.
    QString path;
    for (int attempt = 0; attempt < 100 && path.isEmpty(); ++attempt) {
        const QString candidate = NewWorkbookPath(className, subjectName, when);
        QFile reservation(candidate);
        if (reservation.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            path = candidate;
        else if (!QFileInfo::exists(candidate))
            throw ExportError(
                tr("无法创建文件“%1”:%2").arg(QDir::toNativeSeparators(candidate), reservation.errorString()));
    }
    if (path.isEmpty())
        throw ExportError(tr("无法为电子表格找到一个空闲的文件名。"));
    try {
        WriteWorkbook(records, picturePath, path, progress);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    if (open && !open(path))
        CurrentPrompt().showMessage(WorkbookNotOpenedMessage(path), MsgInformation);
    return path;
}

QString WorkbookNotOpenedMessage(const QString& path) {
    return tr("电子表格已保存为:\n%1\n但没有找到可以打开它的程序,请用电子表格程序打开这个文件。")
        .arg(QDir::toNativeSeparators(path));
}
