// One measurement of the import's dry run, in a process of its own so that its peak memory is its
// own: a long-form score workbook of ROWS rows (学号, 科目, 平时成绩, 考试成绩) for the students of the
// generated school of 1,000,000 scores is written, read once alone (the floor: the reader and
// nothing else), then checked against the school.
//
// Usage: bench_import SCHOOLFOLDER ROWS WORKBOOK
// Prints one line of key=value pairs: times in milliseconds, memory in KiB.

#include "ImportDryRun.h"
#include "RowReader.h"
#include "SchoolGenerator.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>
#include <xlsxwriter.h>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeWorkbook(const QString& path, int rows, const SchoolSize& size) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    const char* headers[] = {"学号", "科目", "平时成绩", "考试成绩"};
    for (lxw_col_t c = 0; c < 4; ++c)
        worksheet_write_string(sheet, 0, c, headers[c], nullptr);
    const int students = size.classes * size.studentsPerClass;
    for (int i = 0; i < rows; ++i) {
        const lxw_row_t row = lxw_row_t(i + 1);
        const QByteArray number = QStringLiteral("S%1").arg(i % students + 1, 6, 10, QLatin1Char('0')).toUtf8();
        const QByteArray subject = SubjectName(i / students % size.subjects).toUtf8();
        worksheet_write_string(sheet, row, 0, number.constData(), nullptr);
        worksheet_write_string(sheet, row, 1, subject.constData(), nullptr);
        worksheet_write_number(sheet, row, 2, 40 + i % 61, nullptr);
        worksheet_write_number(sheet, row, 3, 30 + i * 7 % 71, nullptr);
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_import SCHOOLFOLDER ROWS WORKBOOK\n");
        return 2;
    }
    const SchoolSize size;
    const QString school = SchoolDatabase(QString::fromLocal8Bit(argv[1]), size);
    const int rows = QByteArray(argv[2]).toInt();
    const QString workbook = QString::fromLocal8Bit(argv[3]);
    if (!writeWorkbook(workbook, rows, size)) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    const long peakStart = peakKiB();

    QElapsedTimer timer;
    timer.start();
    QString error;
    const auto reader = OpenRowReader(workbook, 0, &error);
    SheetRow row;
    int read = 0;
    while (reader && reader->next(row))
        ++read;
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    const long peakRead = peakKiB();

    clsCurrentDb db(school);
    ImportOptions options;
    options.ratio = 0.3;
    timer.restart();
    const ImportReport report = DryRunImport(db, workbook, options);
    const double dryRunMs = double(timer.nsecsElapsed()) / 1e6;
    if (!report.failure.isEmpty() || int(report.rows.size()) != rows || read != rows + 1) {
        std::fprintf(stderr, "dry run failed: %s (%zu rows)\n", qPrintable(report.failure), report.rows.size());
        return 1;
    }
    std::printf("rows=%d read_ms=%.1f dryrun_ms=%.1f errors=%d peak_start_kib=%ld peak_read_kib=%ld "
                "peak_dryrun_kib=%ld\n",
                rows, readMs, dryRunMs, report.counts.errors, peakStart, peakRead, peakKiB());
    return 0;
}
