/*
 * Prints the score summary of one class and subject and writes its sheet as a workbook, as pages
 * or as both, or writes the sheets of a whole database into a folder. RunReport settles the
 * arguments before it opens the database, then takes one of the two paths. The summary goes to
 * stdout and messages go through PrintErr, so redirected output holds the summary alone. In a
 * batch, Ctrl+C sets a shared flag that both the batch and its progress display read.
 */
#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "Recordset.h"
#include "ScoreReport.h"
#include "ScoreReportBatch.h"
#include "ScoreSummary.h"
#include "clsCurrentDb.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

const QString CommandName = QStringLiteral("report");
// Threads of a batch: by default one a core, but no more than the disk and the reading keep busy.
constexpr int DefaultJobsAtMost = 8;
// Bounds an explicit --jobs; the default stays at or below DefaultJobsAtMost and so cannot reach
// it.
constexpr int MaxJobs = 64;

// The statement must be a Count(*) with one placeholder. Such a query yields a row even when
// nothing matches, so the value is read without testing for an empty result.
bool nameExists(clsCurrentDb& db, const QString& statement, const QString& name) {
    return db.OpenRecordset(statement, {name})->Value(0).toInt() > 0;
}

// Exactly the text the query window shows, CR LF line ends included, so that the two compare.
void writeSummary(const QString& text) {
    // Written as raw UTF-8 bytes by length, so nothing is added or converted on the way out.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

int unknownName(const QString& message) {
    PrintErr(QStringLiteral("quorvane-admin %1: %2").arg(CommandName, message));
    return ExitBadArguments;
}

// Two requesters in one program folder take turns at the chart; waiting for the other is said.
ScoreReportOptions reportOptions() {
    ScoreReportOptions options;
    options.chartQueued = [] { PrintErr(QObject::tr("另一个图形请求正在进行,正在等待它结束…")); };
    return options;
}

// The score sheet files of one class and subject, as the window's print-outs make them.
int writeReportFiles(clsCurrentDb& db, const QString& className, const QString& subjectName,
                     const ParsedArguments& parsed) {
    const std::pair<QString, ScoreReportFormat> targets[] = {{QStringLiteral("--xlsx"), ScoreReportFormat::Workbook},
                                                             {QStringLiteral("--pdf"), ScoreReportFormat::Pages}};
    // The workbook comes before the pages, and the first failure ends the loop: if --pdf fails,
    // the workbook already written stays. With neither option the loop does nothing and the
    // command succeeds with the summary alone.
    for (const auto& [option, format] : targets) {
        if (!parsed.values.contains(option))
            continue;
        const QString file = parsed.values.value(option);
        const QString problem = WriteScoreReport(db, className, subjectName, format, file, reportOptions());
        if (!problem.isEmpty())
            return Failed(CommandName, QObject::tr("没有写入“%1”:%2").arg(file, problem));
        PrintErr(QObject::tr("已写入“%1”").arg(file));
    }
    return ExitDone;
}

// Ctrl+C during the batch: lock-free, so the handler may set it.
std::atomic<bool> g_stopAsked{false};
// A handler can interrupt the very thread that holds a lock and would then wait for ever, so a
// platform where this atomic needs one must not build.
static_assert(std::atomic<bool>::is_always_lock_free);

// Only stores the flag, since little else is allowed inside a signal handler; the message about
// stopping is printed later by BatchProgress::update.
extern "C" void askToStop(int) {
    g_stopAsked.store(true);
}

// The first Ctrl+C asks the batch to stop after the sheets in flight; a second one ends the
// program at once, as usual (the files in flight then stay under their temporary names).
class StopOnInterrupt {
public:
    StopOnInterrupt() {
        // Cleared before the handler is installed, so that a Ctrl+C arriving right afterwards is
        // not wiped out.
        g_stopAsked.store(false);
        struct sigaction action {};
        action.sa_handler = askToStop;
        // The system puts back the default action as the handler is entered, which is what lets
        // the second Ctrl+C end the program.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_previous);
    }
    ~StopOnInterrupt() { sigaction(SIGINT, &m_previous, nullptr); }
    // A copy would put the previous action back a second time, at a moment nobody expects.
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

private:
    struct sigaction m_previous {};
};

// Rounds down to the two largest units: 125 gives 2 分 5 秒, and 3725 gives 1 小时 2 分 with the 5
// seconds dropped.
QString durationText(qint64 seconds) {
    if (seconds < 60)
        return QObject::tr("%1 秒").arg(seconds);
    if (seconds < 3600)
        return QObject::tr("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QObject::tr("%1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

// Sheets done, sheets left and the time left by the pace since the first sheet (before it the
// batch reads), a few times a second at most.
class BatchProgress {
public:
    BatchProgress() { m_clock.start(); }
    void update(int done, int total) {
        const qint64 elapsed = m_clock.elapsed();
        // The time up to the first sheet includes the reading, so the pace is measured from here
        // and covers done - 1 sheets.
        if (done == 1)
            m_firstAt = elapsed;
        // Stands before the time limit below, so the notice is not lost when this update prints no
        // progress line. m_stopSaid keeps it to one notice a batch.
        if (!m_stopSaid && g_stopAsked.load()) {
            m_stopSaid = true;
            PrintProgress(QObject::tr("收到 Ctrl+C:写完正在写的文件后停止(再按一次立即结束)"), true);
        }
        // The last sheet skips the time limit as well, so the display ends on the full count.
        if (done == total) {
            finish(done, total);
            return;
        }
        if (done > 1 && elapsed - m_shownAt < 250)
            return;
        m_shownAt = elapsed;
        const int left = total - done;
        QString line = QObject::tr("[%1/%2] 已完成 %1 个,剩余 %3 个").arg(done).arg(total).arg(left);
        // Needs a second sheet, as the division by done - 1 would otherwise be by zero. With the
        // first sheet at 2000 ms and 5 of 20 done at 6100 ms, 4100 * 15 / 4 gives 15375 ms, and
        // adding 999 before dividing rounds it up to 16 seconds.
        if (done > 1)
            line +=
                QObject::tr(",预计还需 %1").arg(durationText(((elapsed - m_firstAt) * left / (done - 1) + 999) / 1000));
        PrintProgress(line, false);
    }
    void finish(int done, int total) const {
        PrintProgress(QObject::tr("[%1/%2] 已完成 %1 个,剩余 %3 个").arg(done).arg(total).arg(total - done), true);
    }

private:
    QElapsedTimer m_clock;
    // Milliseconds on m_clock when the first sheet was done.
    qint64 m_firstAt = 0;
    // Milliseconds on m_clock when a line with the remaining count was last printed by update.
    qint64 m_shownAt = 0;
    bool m_stopSaid = false;
};

// One file per class and subject with scores, for term-end print-outs.
int writeAllReports(clsCurrentDb& db, const QString& folder, ScoreReportFormat format, int threads) {
    // Declared first and so destroyed last: Ctrl+C gets its former action back only once the batch
    // and its progress display are finished.
    const StopOnInterrupt interrupt;
    BatchProgress progress;
    ScoreReportBatchOptions options;
    options.threads = threads;
    options.stop = &g_stopAsked;
    // Holds a reference to the local progress object, so the callback must not be kept beyond this
    // function.
    options.progress = [&progress](int done, int total) { progress.update(done, total); };
    const ScoreReportBatch batch = WriteAllScoreReports(db, folder, format, options);
    int failed = 0;
    for (const ScoreReportBatchItem& item : batch.items) {
        if (!item.problem.isEmpty()) {
            ++failed;
            PrintErr(QObject::tr("%1 %2:%3").arg(item.pair.className, item.pair.subjectName, item.problem));
        }
    }
    // items holds the sheets that were tried, failed ones included. If a stopped batch has 12
    // items of a total of 40 and 1 failed, 11 files were written and 28 pairs were not reached.
    const qsizetype written = batch.items.size() - failed;
    if (batch.stopped) {
        // The last update may have been dropped by the time limit, so the count reached is printed
        // again before the closing message.
        progress.finish(int(batch.items.size()), batch.total);
        PrintErr(QObject::tr("已停止:写入了 %1 个文件到“%2”,还有 %3 个班级科目没有写。")
                     .arg(written)
                     .arg(folder)
                     .arg(batch.total - batch.items.size()));
        // A stop takes precedence over failed sheets in the exit code; those were already listed
        // above.
        return ExitStopped;
    }
    if (batch.total == 0)
        PrintErr(QObject::tr("数据库中还没有成绩,没有写入文件。"));
    else
        PrintErr(QObject::tr("已写入 %1 个文件到“%2”").arg(written).arg(folder));
    return failed == 0 ? int(ExitDone) : int(ExitFailed);
}

} // namespace

int RunReport(const QStringList& args) {
    ParsedArguments parsed;
    const QString problem = ParseArguments(args,
                                           {QStringLiteral("--class"), QStringLiteral("--subject"),
                                            QStringLiteral("--xlsx"), QStringLiteral("--pdf"), QStringLiteral("--all"),
                                            QStringLiteral("--format"), QStringLiteral("--jobs")},
                                           {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() > 1)
        return BadArguments(CommandName, QObject::tr("参数太多:只能给一个 DATABASE"));
    const bool all = parsed.values.contains(QStringLiteral("--all"));
    const QString format = parsed.values.value(QStringLiteral("--format"), QStringLiteral("xlsx"));
    // The options of one mode are refused in the other, so that the user is told instead of having
    // them silently ignored.
    if (all && (parsed.has(QStringLiteral("--class")) || parsed.has(QStringLiteral("--subject")) ||
                parsed.has(QStringLiteral("--xlsx")) || parsed.has(QStringLiteral("--pdf"))))
        return BadArguments(CommandName, QObject::tr("--all 不能与 --class、--subject、--xlsx 或 --pdf 同时使用"));
    if (!all && parsed.has(QStringLiteral("--format")))
        return BadArguments(CommandName, QObject::tr("--format 只用于 --all"));
    if (!all && parsed.has(QStringLiteral("--jobs")))
        return BadArguments(CommandName, QObject::tr("--jobs 只用于 --all"));
    // Without --jobs the core count is held between 1 and 8: 4 cores give 4 threads, 16 give 8. An
    // optional carries both cases, so one check below covers a value that is no number and one
    // that is too large.
    const std::optional<int> jobs =
        parsed.has(QStringLiteral("--jobs"))
            ? IntegerArgument(parsed.values.value(QStringLiteral("--jobs")), 1)
            : std::optional<int>(std::clamp(QThread::idealThreadCount(), 1, DefaultJobsAtMost));
    if (!jobs || *jobs > MaxJobs)
        return BadArguments(CommandName, QObject::tr("--jobs 必须是 1 至 %1 之间的整数").arg(MaxJobs));
    // The default xlsx passes this too, so the check needs no test for --all.
    if (format != QLatin1String("xlsx") && format != QLatin1String("pdf"))
        return BadArguments(CommandName, QObject::tr("--format 只能是 xlsx 或 pdf"));
    if (all && parsed.values.value(QStringLiteral("--all")).isEmpty())
        return BadArguments(CommandName, QObject::tr("--all 需要一个文件夹"));
    if (!all && !parsed.values.contains(QStringLiteral("--class")))
        return BadArguments(CommandName, QObject::tr("缺少 --class 班级名称"));
    if (!all && !parsed.values.contains(QStringLiteral("--subject")))
        return BadArguments(CommandName, QObject::tr("缺少 --subject 科目名称"));
    const QString className = parsed.values.value(QStringLiteral("--class"));
    const QString subjectName = parsed.values.value(QStringLiteral("--subject"));

    QString error;
    std::unique_ptr<clsCurrentDb> db = OpenSchoolDatabase(parsed.positional.value(0), &error);
    if (!db)
        return Failed(CommandName, error);

    try {
        if (all)
            return writeAllReports(
                *db, parsed.values.value(QStringLiteral("--all")),
                format == QLatin1String("pdf") ? ScoreReportFormat::Pages : ScoreReportFormat::Workbook, *jobs);
        // Checked before the figures are computed, so a mistyped name is reported as a bad
        // argument and not as a class or subject without scores.
        if (!nameExists(*db, QStringLiteral("Select Count(*) From tblClass Where 班级名称 = ?"), className))
            return unknownName(QObject::tr("数据库中没有班级“%1”").arg(className));
        if (!nameExists(*db, QStringLiteral("Select Count(*) From tblSubject Where 科目 = ?"), subjectName))
            return unknownName(QObject::tr("数据库中没有科目“%1”").arg(subjectName));
        const QString summary = SummaryText(ComputeScoreStats(*db, className, subjectName));
        // An empty summary stands for no scores. That is a normal answer to a question about the
        // figures, but a failure when a file was asked for, as none is written.
        if (summary.isEmpty()) {
            PrintErr(QObject::tr("班级“%1”的科目“%2”还没有成绩。").arg(className, subjectName));
            return parsed.has(QStringLiteral("--xlsx")) || parsed.has(QStringLiteral("--pdf")) ? int(ExitFailed)
                                                                                               : int(ExitDone);
        }
        writeSummary(summary);
        return writeReportFiles(*db, className, subjectName, parsed);
    } catch (const DbError& failure) {
        return Failed(CommandName, failure.userText());
    }
    return ExitDone;
}
