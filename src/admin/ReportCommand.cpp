#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "Recordset.h"
#include "ScoreReport.h"
#include "ScoreSummary.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <cstdio>

namespace {

const QString CommandName = QStringLiteral("report");

bool nameExists(clsCurrentDb& db, const QString& statement, const QString& name) {
    return db.OpenRecordset(statement, {name})->Value(0).toInt() > 0;
}

// Exactly the text the query window shows, CR LF line ends included, so that the two compare.
void writeSummary(const QString& text) {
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

// One file per class and subject with scores, for term-end print-outs.
int writeAllReports(clsCurrentDb& db, const QString& folder, ScoreReportFormat format) {
    const auto items =
        WriteAllScoreReports(db, folder, format, reportOptions(), [](int done, int total, const ScoreReportPair& next) {
            if (done < total)
                PrintProgress(
                    QObject::tr("[%1/%2] %3 %4").arg(done + 1).arg(total).arg(next.className, next.subjectName), false);
            else
                PrintProgress(QObject::tr("已完成 %1 个班级科目").arg(total), true);
        });
    int failed = 0;
    for (const ScoreReportBatchItem& item : items) {
        if (!item.problem.isEmpty()) {
            ++failed;
            PrintErr(QObject::tr("%1 %2:%3").arg(item.pair.className, item.pair.subjectName, item.problem));
        }
    }
    if (items.isEmpty())
        PrintErr(QObject::tr("数据库中还没有成绩,没有写入文件。"));
    else
        PrintErr(QObject::tr("已写入 %1 个文件到“%2”").arg(items.size() - failed).arg(folder));
    return failed == 0 ? int(ExitDone) : int(ExitFailed);
}

} // namespace

int RunReport(const QStringList& args) {
    ParsedArguments parsed;
    const QString problem =
        ParseArguments(args,
                       {QStringLiteral("--class"), QStringLiteral("--subject"), QStringLiteral("--xlsx"),
                        QStringLiteral("--pdf"), QStringLiteral("--all"), QStringLiteral("--format")},
                       {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() > 1)
        return BadArguments(CommandName, QObject::tr("参数太多:只能给一个 DATABASE"));
    const bool all = parsed.values.contains(QStringLiteral("--all"));
    const QString format = parsed.values.value(QStringLiteral("--format"), QStringLiteral("xlsx"));
    if (all && (parsed.has(QStringLiteral("--class")) || parsed.has(QStringLiteral("--subject")) ||
                parsed.has(QStringLiteral("--xlsx")) || parsed.has(QStringLiteral("--pdf"))))
        return BadArguments(CommandName, QObject::tr("--all 不能与 --class、--subject、--xlsx 或 --pdf 同时使用"));
    if (!all && parsed.has(QStringLiteral("--format")))
        return BadArguments(CommandName, QObject::tr("--format 只用于 --all"));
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
            return writeAllReports(*db, parsed.values.value(QStringLiteral("--all")),
                                   format == QLatin1String("pdf") ? ScoreReportFormat::Pages
                                                                  : ScoreReportFormat::Workbook);
        if (!nameExists(*db, QStringLiteral("Select Count(*) From tblClass Where 班级名称 = ?"), className))
            return unknownName(QObject::tr("数据库中没有班级“%1”").arg(className));
        if (!nameExists(*db, QStringLiteral("Select Count(*) From tblSubject Where 科目 = ?"), subjectName))
            return unknownName(QObject::tr("数据库中没有科目“%1”").arg(subjectName));
        const QString summary = SummaryText(ComputeScoreStats(*db, className, subjectName));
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
