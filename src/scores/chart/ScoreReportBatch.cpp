/*
 * Produces the files with one reader and several writers. WriteAllScoreReports first settles the
 * pairs and their file names, then scans all rows on the calling thread, gathers the rows of one
 * pair into a Sheet and pushes it to the SheetQueue. The threads of Writers pop the sheets and put
 * each result into the item that the sheet's index names. The queue is closed and the threads are
 * joined before the items are collected, since until then a writer may still be changing them.
 */
#include "ScoreReportBatch.h"

#include "ChartRequest.h"
#include "ExportToExcel.h"
#include "Prompt.h"
#include "ScoreSheetPages.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("ScoreReport", text);
}

// The longest file name the file system of `folder` takes, in bytes.
int nameLimitOf(const QString& folder) {
    // pathconf gives -1 when it fails or the folder has no limit; the default of 255 bytes then
    // holds. The cap of 4096 keeps the cast to int in range.
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<int>(std::min(limit, 4096L)) : DefaultFileNameBytes;
}

// The statement and the chart both take their bands from here, so the indexes counted match the
// columns drawn.
BandRange defaultRange() {
    const ScoreReportOptions defaults;
    return BandRangeFromTexts(defaults.startText, defaults.endText).range.value_or(BandRange{});
}

struct Sheet {
    int index = -1; // of the pair
    SheetRows rows;
    QMap<int, int> bands; // coursework scores per band index
};

// Sheets from the reading thread to the writers. The reader waits while `limit` sheets wait, so
// that memory holds a few sheets rather than the school.
class SheetQueue {
public:
    explicit SheetQueue(std::size_t limit) : m_limit(limit) {}

    void push(Sheet sheet) {
        std::unique_lock lock(m_mutex);
        // Closing also ends this wait, so a reader held by a full queue cannot hang; its sheet is
        // then dropped.
        m_room.wait(lock, [this] { return m_sheets.size() < m_limit || m_closed; });
        if (m_closed)
            return;
        m_sheets.push_back(std::move(sheet));
        m_ready.notify_one();
    }
    // Empty once the queue is closed and drained.
    std::optional<Sheet> pop() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_sheets.empty() || m_closed; });
        if (m_sheets.empty())
            return std::nullopt;
        Sheet sheet = std::move(m_sheets.front());
        m_sheets.pop_front();
        m_room.notify_one();
        return sheet;
    }
    void close() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        // All waiting writers have to wake and see the flag; with notify_one the others would
        // sleep on and the join would never end.
        m_ready.notify_all();
        m_room.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<Sheet> m_sheets;
    std::size_t m_limit;
    bool m_closed = false;
};

// The writer threads, joined however the reading ends.
class Writers {
public:
    Writers(int count, SheetQueue& queue, const std::function<void(Sheet&)>& write) : m_queue(queue) {
        // A count of zero or less still gives one thread, or nothing would drain the queue. Each
        // thread holds its own copy of `write`, which may be bound to a temporary here; whatever
        // the function refers to must outlive the threads.
        for (int i = 0; i < std::max(1, count); ++i)
            m_threads.emplace_back([&queue, write] {
                while (std::optional<Sheet> sheet = queue.pop())
                    write(*sheet);
            });
    }
    ~Writers() { finish(); }
    Writers(const Writers&) = delete;
    Writers& operator=(const Writers&) = delete;
    // Runs again from the destructor after a normal end; the joinable check makes that second call
    // harmless.
    void finish() {
        m_queue.close();
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

private:
    SheetQueue& m_queue;
    std::vector<std::thread> m_threads;
};

// Leaves the scan of the rows once a stop is asked for.
struct ScanStopped {};

} // namespace

ReportChart BatchBandChart(const QMap<int, int>& counts) {
    const BandRange range = defaultRange();
    ReportChart chart;
    chart.kind = ReportChart::Kind::Columns;
    chart.title = tr("平时成绩分数段");
    ReportChart::Series people{tr("人数"), {}};
    // The last entry of a request only closes the range: its lower bound ends the band before it.
    for (int band = range.first; band < range.last; ++band) {
        // Band 3 is labelled "30--40". A band without scores keeps its column, with the value 0.
        chart.categories << QStringLiteral("%1--%2").arg(10 * band).arg(10 * (band + 1));
        people.values << double(counts.value(band, 0));
    }
    chart.series = {people};
    return chart;
}

ScoreReportBatch WriteAllScoreReports(clsCurrentDb& db, const QString& folder, ScoreReportFormat format,
                                      const ScoreReportBatchOptions& options) {
    // The folder has to exist before nameLimitOf can ask its file system.
    if (!QDir().mkpath(folder))
        throw ExportError(tr("无法创建文件夹“%1”。").arg(QDir::toNativeSeparators(folder)));
    const QDir target(folder);
    const int nameLimit = nameLimitOf(target.absolutePath());
    const QVector<ScoreReportPair> pairs = ScoreReportPairs(db);
    QVector<ScoreReportBatchItem> items;
    items.reserve(pairs.size());
    QHash<QPair<QString, QString>, int> indexOf;
    QSet<QString> taken;
    for (const ScoreReportPair& pair : pairs) {
        QString name;
        // Names are compared case-folded: "A-x.pdf" and "a-x.pdf" count as the same file, so the
        // second pair goes on to number 2. The empty name only lets the first round in.
        for (int number = 1; name.isEmpty() || taken.contains(name.toCaseFolded()); ++number)
            name = ScoreReportFileName(pair, format, number, nameLimit);
        taken.insert(name.toCaseFolded());
        indexOf.insert({pair.className, pair.subjectName}, int(items.size()));
        items.append({pair, target.filePath(name), {}});
    }
    ScoreReportBatch batch;
    batch.total = int(pairs.size());
    if (pairs.isEmpty())
        return batch;
    if (format == ScoreReportFormat::Workbook)
        RemoveStaleWorkbookLeftovers(target.absolutePath());
    // Taken once, so that all pages of a run carry the same date even when it passes midnight.
    const QDate date = CurrentPrompt().now().date();
    const auto stopAsked = [&options] { return options.stop && options.stop->load(); };

    std::vector<char> begun(pairs.size(), 0);
    std::mutex doneMutex;
    int done = 0;
    const auto write = [&](Sheet& sheet) {
        if (stopAsked())
            return;
        // With the rows grouped by pair, no two threads hold the same index, so the item itself
        // needs no lock.
        ScoreReportBatchItem& item = items[sheet.index];
        {
            const std::lock_guard lock(doneMutex);
            begun[sheet.index] = 1;
        }
        const ReportChart chart = BatchBandChart(sheet.bands);
        // One file that cannot be written stops none of the others.
        try {
            if (format == ScoreReportFormat::Workbook)
                WriteChartWorkbook(sheet.rows, chart, item.file);
            else
                WriteScoreSheetPdf(item.file, sheet.rows, chart, {item.pair.className, item.pair.subjectName, date});
        } catch (const DbError& error) {
            item.problem = error.userText();
            item.file.clear();
        }
        // Held during the callback too, so the numbers arrive in rising order; a slow callback
        // holds up the other writers.
        const std::lock_guard lock(doneMutex);
        ++done;
        if (options.progress)
            options.progress(done, batch.total);
    };

    // With 4 threads up to 8 sheets wait. The queue and all that `write` refers to are declared
    // before the writers, so they still exist while the threads are joined, also when the scan
    // throws.
    SheetQueue queue(std::size_t(std::max(1, options.threads)) * 2);
    Writers writers(options.threads, queue, write);
    std::vector<char> read(pairs.size(), 0);
    Sheet current;
    const auto hand = [&] {
        if (current.index >= 0)
            queue.push(std::move(current));
        current = Sheet{};
    };
    int classColumn = -1;
    int subjectColumn = -1;
    int bandColumn = -1;
    QStringList fields;
    QPair<QString, QString> currentKey;
    const SqlStatement rows = RowsWithBandsStatement(defaultRange());
    try {
        db.ScanRows(rows.text, rows.parameters, [&](const QSqlQuery& row) {
            // Done once, on the first row. With 9 columns the sheet gets fields 0 to 6 and the
            // band is read from column 8.
            if (bandColumn < 0) {
                // The last two columns only serve the counting: the score as a number and its band.
                const QSqlRecord record = row.record();
                for (int field = 0; field < record.count() - 2; ++field)
                    fields << record.fieldName(field);
                bandColumn = record.count() - 1;
                classColumn = int(fields.indexOf(QStringLiteral("班级名称")));
                subjectColumn = int(fields.indexOf(QStringLiteral("科目")));
            }
            const QPair<QString, QString> key{row.value(classColumn).toString(), row.value(subjectColumn).toString()};
            // Relies on the rows of a pair coming together. Rows of an unknown pair enter here
            // each time, as the index stays -1; hand then pushes nothing.
            if (current.index < 0 || key != currentKey) {
                hand();
                // Asked only between pairs, when the sheet before is complete and handed over;
                // after a stop, `write` skips what still waits in the queue.
                if (stopAsked())
                    throw ScanStopped{};
                currentKey = key;
                // Rows of a pair added since the pairs were read have no file to go to.
                current.index = indexOf.value(key, -1);
                current.rows.fields = fields;
                if (current.index >= 0)
                    read[current.index] = 1;
            }
            if (current.index < 0)
                return;
            QVariantList values;
            values.reserve(fields.size());
            for (int field = 0; field < fields.size(); ++field)
                values << row.value(field);
            current.rows.records << values;
            // A row without a band stays in the list but is not counted in the chart.
            if (const QVariant band = row.value(bandColumn); !band.isNull())
                ++current.bands[band.toInt()];
        });
        // No change of key follows the last pair, so its sheet is handed over here.
        hand();
    } catch (const ScanStopped&) {
    }
    writers.finish();

    // A stop that comes after the last sheet was done leaves nothing out and is not reported.
    batch.stopped = stopAsked() && done < batch.total;
    for (qsizetype index = 0; index < items.size(); ++index) {
        ScoreReportBatchItem& item = items[index];
        if (!read[index] && !batch.stopped) {
            // Its rows were deleted since the pairs were read.
            item.problem = tr("%1 的 %2 没有成绩记录。").arg(item.pair.className, item.pair.subjectName);
            item.file.clear();
        } else if (!begun[index]) {
            continue;
        }
        batch.items.append(item);
    }
    return batch;
}
