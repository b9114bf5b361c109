// The helper of the import benchmark (bench/importing/run), one task per process so that each
// process's peak memory is its own:
//   bench_import school FOLDER            the 1,000,000-score school's file (generated once)
//   bench_import workbook ROWS WORKBOOK   a long-form score workbook (学号, 科目, 平时成绩, 考试成绩)
//   bench_import floor DATABASE WORKBOOK  the floor: the file read with the import's reader, its
//                                         rows written in one transaction by prepared statements
//   bench_import results DATABASE WORKBOOK  the file read alone, then the dry run and the size of the
//                                         per-row results it keeps
// Each prints one line; times in milliseconds.

#include "ImportDryRun.h"
#include "NumberFormat.h"
#include "RowReader.h"
#include "SchoolGenerator.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <xlsxwriter.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: bench_import school FOLDER | workbook ROWS WORKBOOK | floor DATABASE WORKBOOK | "
                         "results DATABASE WORKBOOK\n");
    return 2;
}

int writeWorkbook(const QString& path, int rows) {
    const SchoolSize size;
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
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("rows=%d\n", rows);
    return 0;
}

// What the import must do at the least: read the file, and write each score row and a history
// line for it, in one transaction, with statements prepared once and no checks.
int floorImport(const QString& database, const QString& workbook) {
    QElapsedTimer timer;
    timer.start();
    QString error;
    const auto reader = OpenRowReader(workbook, 0, &error);
    if (!reader) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    clsCurrentDb db(database);
    DbTransaction transaction(db);
    const QString operation = QStringLiteral("bench");
    DbStatement update(db, operation,
                       QStringLiteral("Update tblExam Set psRepair = ?, Mark = ?, RepairMark = ?, Per = ? "
                                      "Where StudentID = (Select ID From tblStudent Where 学号 = ?) "
                                      "And SubjectID = (Select ID From tblSubject Where 科目 = ?)"));
    DbStatement line(db, operation,
                     QStringLiteral("Insert Into tblScoreHistory (ChangedAt, Source, BatchNo, StudentID, 学号, "
                                    "SubjectID, 科目, NewPsRepair, NewMark, NewPer, NewRepairMark, Hash) "
                                    "Values (?, ?, 1, (Select ID From tblStudent Where 学号 = ?), ?, "
                                    "(Select ID From tblSubject Where 科目 = ?), ?, ?, ?, ?, ?, ?)"));
    const QString changedAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    const QString source = QStringLiteral("导入");
    const QString hash(64, QLatin1Char('0'));
    constexpr double ratio = 0.3;
    SheetRow row;
    reader->next(row); // the header
    int written = 0;
    while (reader->next(row)) {
        const QString& number = row.cells.at(0);
        const QString& subject = row.cells.at(1);
        const double coursework = row.cells.at(2).toDouble();
        const double exam = row.cells.at(3).toDouble();
        const double term = TermScore(coursework, exam, ratio);
        written += update.Exec({coursework, exam, term, ratio, number, subject});
        line.Exec({changedAt, source, number, number, subject, subject, coursework, exam, ratio, term, hash});
    }
    transaction.commit();
    std::printf("written=%d floor_ms=%.1f\n", written, double(timer.nsecsElapsed()) / 1e6);
    return 0;
}

qsizetype heapBytes(const QString& text) {
    // A string's own block: its header and its characters; a shared one is counted by its owner.
    return text.isDetached() && text.capacity() > 0 ? 16 + 2 * (text.capacity() + 1) : 0;
}

// The report's rows as they sit in memory: each RowResult, and what it owns on the heap.
int resultsSize(const QString& database, const QString& workbook) {
    QElapsedTimer timer;
    timer.start();
    QString error;
    const auto reader = OpenRowReader(workbook, 0, &error);
    SheetRow sheetRow;
    while (reader && reader->next(sheetRow)) {
    }
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    clsCurrentDb db(database);
    ImportOptions options;
    options.ratio = 0.3;
    timer.restart();
    const ImportReport report = DryRunImport(db, workbook, options);
    const double dryRunMs = double(timer.nsecsElapsed()) / 1e6;
    if (!report.failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(report.failure));
        return 1;
    }
    qsizetype bytes = qsizetype(report.rows.capacity() * sizeof(RowResult));
    for (const RowResult& row : report.rows) {
        bytes += heapBytes(row.column) + heapBytes(row.value) + heapBytes(row.detail);
        if (row.student)
            bytes += heapBytes(row.student->number) + heapBytes(row.student->name) + heapBytes(row.student->className) +
                     heapBytes(row.student->oldName);
        if (row.scores.capacity() > 0)
            bytes += 16 + row.scores.capacity() * qsizetype(sizeof(PlannedScore));
        for (const PlannedScore& score : row.scores)
            bytes += heapBytes(score.subject);
    }
    const auto rows = qsizetype(report.rows.size());
    std::printf("rows=%lld read_ms=%.1f dryrun_ms=%.1f results_bytes=%lld bytes_per_row=%.0f sizeof_row=%zu errors=%d\n",
                static_cast<long long>(rows), readMs, dryRunMs, static_cast<long long>(bytes),
                rows ? double(bytes) / double(rows) : 0.0, sizeof(RowResult), report.counts.errors);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 2 && args[0] == QLatin1String("school")) {
            std::printf("school=%s\n", qPrintable(SchoolDatabase(args[1], SchoolSize{})));
            return 0;
        }
        if (args.size() != 3)
            return usage();
        if (args[0] == QLatin1String("workbook"))
            return writeWorkbook(args[2], args[1].toInt());
        if (args[0] == QLatin1String("floor"))
            return floorImport(args[1], args[2]);
        if (args[0] == QLatin1String("results"))
            return resultsSize(args[1], args[2]);
    } catch (const DbError& failure) {
        std::fprintf(stderr, "%s\n", qPrintable(failure.userText()));
        return 1;
    }
    return usage();
}
