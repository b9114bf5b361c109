// One measurement of the spreadsheet export, in a process of its own so that its peak memory is
// its own: ROWS score rows (the seven columns of the score query) are read into a result set, then
// written as a workbook with the chart and, as the baseline, as plain CSV with the same cells.
//
// Usage: bench_export ROWS PICTURE OUTFOLDER [REPEATS]
// Prints one line of key=value pairs: times in milliseconds (best of REPEATS), memory in KiB.

#include "ExportToExcel.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray csvField(const QVariant& value) {
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double)
        return QByteArray::number(value.toDouble(), 'g', 15);
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return QByteArray::number(value.toLongLong());
    QByteArray text = value.toString().toUtf8();
    if (text.contains(',') || text.contains('"') || text.contains('\n'))
        text = '"' + text.replace("\"", "\"\"") + '"';
    return text;
}

// The baseline: the same cells, streamed to a file with no container and no picture.
void writeCsv(const Recordset& records, const QString& file) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(file));
    QByteArray line;
    for (int field = 0; field < records.FieldCount(); ++field)
        line += (field ? "," : "") + records.FieldName(field).toUtf8();
    out.write(line + '\n');
    for (int row = 0; row < records.RecordCount(); ++row) {
        line.clear();
        for (int field = 0; field < records.FieldCount(); ++field) {
            if (field)
                line += ',';
            line += csvField(records.ValueAt(row, field));
        }
        line += '\n';
        out.write(line);
    }
}

template <typename Work> qint64 bestOf(int repeats, Work work) {
    qint64 best = -1;
    for (int run = 0; run < repeats; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        const qint64 elapsed = timer.nsecsElapsed();
        if (best < 0 || elapsed < best)
            best = elapsed;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_export ROWS PICTURE OUTFOLDER [REPEATS]\n");
        return 2;
    }
    const int rows = args[1].toInt();
    const QString picture = args[2];
    const QDir out(args[3]);
    const int repeats = args.size() > 4 ? args[4].toInt() : 3;

    QTemporaryDir scratch;
    const QString database = scratch.filePath("bench.db");
    QFile(database).open(QIODevice::WriteOnly);
    clsCurrentDb db(database);
    db.ExeSql("CREATE TABLE exam (学号 TEXT, 名字 TEXT, 科目 TEXT, 班级名称 TEXT, 平时成绩 REAL, 考试成绩 REAL, "
              "期评成绩 REAL)");
    db.ExeSql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
              "INSERT INTO exam SELECT printf('S%06d', i), '学生' || i, '数学', '高一(' || (i % 12 + 1) || ')班', "
              "40 + i % 61, CASE WHEN i % 97 = 0 THEN NULL ELSE 35 + (i * 7) % 66 END, 38.5 + (i * 3) % 62 FROM n",
              {rows});
    auto records = db.OpenRecordset("SELECT * FROM exam ORDER BY 学号");
    if (records->RecordCount() != rows)
        qFatal("expected %d rows", rows);

    const long beforeExport = peakKiB();
    const QString workbook = out.filePath(QStringLiteral("bench-%1.xlsx").arg(rows));
    const qint64 xlsxNs = bestOf(repeats, [&] { WriteWorkbook(*records, picture, workbook); });
    const long afterExport = peakKiB();
    const QString csv = out.filePath(QStringLiteral("bench-%1.csv").arg(rows));
    const qint64 csvNs = bestOf(repeats, [&] { writeCsv(*records, csv); });

    std::printf("rows=%d xlsx_ms=%.1f csv_ms=%.1f xlsx_bytes=%lld csv_bytes=%lld peak_before_kib=%ld "
                "peak_after_kib=%ld export_kib=%ld\n",
                rows, xlsxNs / 1e6, csvNs / 1e6, static_cast<long long>(QFileInfo(workbook).size()),
                static_cast<long long>(QFileInfo(csv).size()), beforeExport, afterExport, afterExport - beforeExport);
    return 0;
}
