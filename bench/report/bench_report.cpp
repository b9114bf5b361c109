// The term-end batch on the generator's school (2,000 classes of 50 students, 10 subjects: 20,000
// class and subject sheets, 1,000,000 score rows), each figure against a reference measured in the
// same run:
//   report --all (workbooks), the whole quorvane-admin process, against the floor, each the best
//   of three alternating rounds: the same rows read by one statement and the same 20,000
//   workbooks with the same cells, no chart, written by bare libxlsxwriter calls on the same
//   number of threads;
//   the same against the per-sheet way it replaced (one chart maker run and one hand-off a sheet,
//   one sheet after another), timed on a sample of sheets and scaled to the school;
//   report --all --format pdf against LibreOffice converting the batch's workbooks to PDF in one
//   batch, its cost per sheet taken from two samples (the difference, so its start is not counted
//   for it) and scaled to the school.
//
// Usage: bench_report DATA_FOLDER [--classes N] [--threads N] [--sample N] [--office-sample N]
//                     [--workbooks-only]

#include "ChartRequest.h"
#include "IniFile.h"
#include "SchoolGenerator.h"
#include "ScoreReport.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <xlsxwriter.h>

namespace {

constexpr int WorkbookRounds = 3;

struct Options {
    SchoolSize school;
    int threads = 6;
    int sample = 100;
    int officeSample = 100;
    bool workbooksOnly = false; // the batch against its floor alone, for quick runs
};

QString adminTool() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane-admin");
}

double seconds(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e9;
}

void fail(const QString& what) {
    std::fprintf(stderr, "bench_report: %s\n", qPrintable(what));
    std::exit(1);
}

int filesIn(const QString& folder, const QString& suffix) {
    return int(QDir(folder).entryList({QStringLiteral("*") + suffix}, QDir::Files).size());
}

// Wall seconds of one whole run of the admin tool.
double runAdmin(const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(adminTool(), args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("quorvane-admin %1 failed").arg(args.join(QLatin1Char(' '))));
    return seconds(timer);
}

struct FloorSheet {
    QString file;
    QStringList fields;
    QVector<QVariantList> rows;
};

// The batch's cells without its chart and without anything around them: names, records, and
// the band block computed from the coursework column.
void writeFloorSheet(const FloorSheet& sheet) {
    lxw_workbook* workbook = workbook_new(QFile::encodeName(sheet.file).constData());
    lxw_worksheet* cells = workbook_add_worksheet(workbook, "Sheet1");
    for (int field = 0; field < sheet.fields.size(); ++field)
        worksheet_write_string(cells, 0, lxw_col_t(field), sheet.fields[field].toUtf8().constData(), nullptr);
    const int coursework = int(sheet.fields.indexOf(QStringLiteral("平时成绩")));
    int counts[10] = {};
    for (int row = 0; row < sheet.rows.size(); ++row) {
        for (int field = 0; field < sheet.fields.size(); ++field) {
            const QVariant& value = sheet.rows[row][field];
            if (value.isNull())
                continue;
            if (value.typeId() == QMetaType::QString)
                worksheet_write_string(cells, lxw_row_t(row + 1), lxw_col_t(field),
                                       value.toString().toUtf8().constData(), nullptr);
            else
                worksheet_write_number(cells, lxw_row_t(row + 1), lxw_col_t(field), value.toDouble(), nullptr);
        }
        const double score = sheet.rows[row][coursework].toDouble();
        if (score >= 0 && score <= 100)
            ++counts[std::min(9, int(score / 10))];
    }
    auto block = lxw_row_t(sheet.rows.size() + 2);
    worksheet_write_string(cells, block, 0, "分数段", nullptr);
    worksheet_write_string(cells, block, 1, "人数", nullptr);
    for (int band = 0; band < 10; ++band) {
        worksheet_write_string(cells, block + 1 + lxw_row_t(band), 0,
                               QStringLiteral("%1--%2").arg(band * 10).arg(band * 10 + 10).toUtf8().constData(),
                               nullptr);
        worksheet_write_number(cells, block + 1 + lxw_row_t(band), 1, counts[band], nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        fail(QStringLiteral("floor: cannot write %1").arg(sheet.file));
}

// Reads like the batch (one statement, one connection) and writes on `threads` threads.
double floorRun(clsCurrentDb& db, const QString& folder, int threads) {
    QElapsedTimer timer;
    timer.start();
    QDir().mkpath(folder);
    std::vector<FloorSheet> sheets;
    QSqlQuery query(db.Connection());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM qryExam ORDER BY 班级名称, 科目, 学号")))
        fail(QStringLiteral("floor: the rows cannot be read"));
    QStringList fields;
    for (int field = 0; field < query.record().count(); ++field)
        fields << query.record().fieldName(field);
    const int classColumn = int(fields.indexOf(QStringLiteral("班级名称")));
    const int subjectColumn = int(fields.indexOf(QStringLiteral("科目")));
    std::mutex mutex;
    std::size_t next = 0;
    bool readAll = false;
    std::condition_variable ready;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&] {
            for (;;) {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return next + 1 < sheets.size() || readAll; });
                if (next >= sheets.size())
                    return;
                FloorSheet sheet = std::move(sheets[next++]);
                lock.unlock();
                writeFloorSheet(sheet);
            }
        });
    sheets.reserve(1 << 20);
    QString currentKey;
    while (query.next()) {
        const QString key =
            query.value(classColumn).toString() + QLatin1Char('-') + query.value(subjectColumn).toString();
        QVariantList values;
        for (int field = 0; field < fields.size(); ++field)
            values << query.value(field);
        const std::lock_guard lock(mutex);
        if (key != currentKey) {
            currentKey = key;
            sheets.push_back({folder + QLatin1Char('/') + key + QStringLiteral(".xlsx"), fields, {}});
            ready.notify_one();
        }
        sheets.back().rows << values;
    }
    {
        const std::lock_guard lock(mutex);
        readAll = true;
    }
    ready.notify_all();
    for (std::thread& writer : writers)
        writer.join();
    return seconds(timer);
}

// The per-sheet way: the score list and a chart maker's picture through the hand-off, one sheet
// after another, as report --all did it.
double perSheetRun(clsCurrentDb& db, const QString& folder, int sample) {
    QDir().mkpath(folder);
    QVector<ScoreReportPair> pairs = ScoreReportPairs(db);
    // Spread over the school rather than its first classes.
    QVector<ScoreReportPair> chosen;
    for (int i = 0; i < sample && i < pairs.size(); ++i)
        chosen << pairs[qsizetype(i) * pairs.size() / sample];
    QElapsedTimer timer;
    timer.start();
    for (const ScoreReportPair& pair : chosen) {
        const QString problem =
            WriteScoreReport(db, pair.className, pair.subjectName, ScoreReportFormat::Workbook,
                             folder + QLatin1Char('/') + ScoreReportFileName(pair, ScoreReportFormat::Workbook));
        if (!problem.isEmpty())
            fail(QStringLiteral("per-sheet: %1").arg(problem));
    }
    return seconds(timer) / chosen.size();
}

// LibreOffice converting `count` of the workbooks to PDF in one run.
double officeRun(const QString& workbooks, int count, const QString& out) {
    QStringList files = QDir(workbooks).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
    QStringList chosen;
    for (int i = 0; i < count && i < files.size(); ++i)
        chosen << QDir(workbooks).filePath(files[qsizetype(i) * files.size() / count]);
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QTemporaryDir profile;
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    office.start(QStringLiteral("soffice"),
                 QStringList{QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                             QStringLiteral("--outdir"), out} +
                     chosen);
    if (!office.waitForFinished(-1) || filesIn(out, QStringLiteral(".pdf")) != chosen.size())
        fail(QStringLiteral("LibreOffice did not convert the workbooks"));
    return seconds(timer);
}

Options parse(const QStringList& args) {
    Options options;
    for (qsizetype i = 2; i < args.size(); i += 2) {
        if (args[i] == QLatin1String("--workbooks-only")) {
            options.workbooksOnly = true;
            --i;
            continue;
        }
        const int value = args.value(i + 1).toInt();
        if (args[i] == QLatin1String("--classes"))
            options.school.classes = value;
        else if (args[i] == QLatin1String("--threads"))
            options.threads = value;
        else if (args[i] == QLatin1String("--sample"))
            options.sample = value;
        else if (args[i] == QLatin1String("--office-sample"))
            options.officeSample = value;
        else
            fail(QStringLiteral("unknown option %1").arg(args[i]));
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s DATA_FOLDER [--classes N] [--threads N] [--sample N] [--office-sample N] "
                     "[--workbooks-only]\n",
                     argv[0]);
        return 2;
    }
    const Options options = parse(app.arguments());
    const QString data = QString::fromLocal8Bit(argv[1]);
    try {
        const QString database = SchoolDatabase(data, options.school);
        clsCurrentDb db(database);
        const int sheets = int(ScoreReportPairs(db).size());
        std::printf("school: %d classes, %lld score rows, %d sheets; %d threads\n", options.school.classes,
                    options.school.scoreRows(), sheets, options.threads);
        const QString work = data + QStringLiteral("/report-run");
        QDir(work).removeRecursively();
        const QString jobs = QString::number(options.threads);

        // The best of a few alternating rounds of each, the least disturbed by the machine.
        double batch = 1e300;
        double floor = 1e300;
        for (int round = 0; round < WorkbookRounds; ++round) {
            QDir(work + QStringLiteral("/xlsx")).removeRecursively();
            batch = std::min(batch, runAdmin({QStringLiteral("report"), database, QStringLiteral("--all"),
                                              work + QStringLiteral("/xlsx"), QStringLiteral("--jobs"), jobs}));
            if (filesIn(work + QStringLiteral("/xlsx"), QStringLiteral(".xlsx")) != sheets)
                fail(QStringLiteral("the batch wrote too few workbooks"));
            QDir(work + QStringLiteral("/floor")).removeRecursively();
            floor = std::min(floor, floorRun(db, work + QStringLiteral("/floor"), options.threads));
            if (filesIn(work + QStringLiteral("/floor"), QStringLiteral(".xlsx")) != sheets)
                fail(QStringLiteral("the floor wrote too few workbooks"));
        }
        QDir(work + QStringLiteral("/floor")).removeRecursively();
        std::printf("report --all xlsx        %9.2f s  (%.3f ms a sheet)\n", batch, batch * 1000 / sheets);
        std::printf("floor, no chart          %9.2f s  ratio %.2f (goal: within 2)\n", floor, batch / floor);
        if (options.workbooksOnly) {
            QDir(work).removeRecursively();
            return 0;
        }

        // The program's folder of the per-sheet way, with the chart maker in it.
        QTemporaryDir handOff;
        SetAppFolderOverride(QFile::encodeName(handOff.path()).toStdString());
        if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/plotwick"),
                         handOff.filePath(QStringLiteral("plotwick"))))
            fail(QStringLiteral("plotwick cannot be copied"));
        const double perSheet = perSheetRun(db, work + QStringLiteral("/per-sheet"), options.sample);
        const double perSheetSchool = perSheet * sheets;

        const double pages =
            runAdmin({QStringLiteral("report"), database, QStringLiteral("--all"), work + QStringLiteral("/pdf"),
                      QStringLiteral("--format"), QStringLiteral("pdf"), QStringLiteral("--jobs"), jobs});
        if (filesIn(work + QStringLiteral("/pdf"), QStringLiteral(".pdf")) != sheets)
            fail(QStringLiteral("the batch wrote too few PDFs"));
        const int half = std::max(1, options.officeSample / 2);
        const double officeSmall = officeRun(work + QStringLiteral("/xlsx"), half, work + QStringLiteral("/office"));
        const double officeLarge =
            officeRun(work + QStringLiteral("/xlsx"), 2 * half, work + QStringLiteral("/office"));
        const double officePerSheet = std::max(officeLarge - officeSmall, 1e-9) / half;
        const double officeSchool = officeLarge + officePerSheet * (sheets - 2 * half);

        std::printf("per-sheet way, scaled    %9.2f s  (%.1f ms a sheet over %d sheets)  %.1fx faster (goal: 20)\n",
                    perSheetSchool, perSheet * 1000, options.sample, perSheetSchool / batch);
        std::printf("report --all pdf         %9.2f s  (%.3f ms a sheet)\n", pages, pages * 1000 / sheets);
        std::printf("LibreOffice, scaled      %9.2f s  (%.1f ms a sheet from %d and %d sheets)  %.1fx faster "
                    "(goal: 10)\n",
                    officeSchool, officePerSheet * 1000, half, 2 * half, officeSchool / pages);
        QDir(work).removeRecursively();
    } catch (const DbError& error) {
        fail(error.userText());
    }
    return 0;
}
