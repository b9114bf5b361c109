/*
 * Imports a file of scores or students into a school database, or undoes an earlier score import
 * by its batch number. An import first makes a dry run, and the resulting report drives the rest:
 * the printed counts and errors, the decision to stop, and the rows handed to the writer. Nothing
 * is written until that report has passed the checks for errors and for an empty change set.
 */
#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "ImportDryRun.h"
#include "NumberFormat.h"
#include "ScoreImport.h"
#include "StudentImport.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

const QString CommandName = QStringLiteral("import");

// Used when the dry run fails for the file as a whole. The exit code is that of a bad argument,
// while errors in single rows give ExitFailed.
int unreadable(const QString& message) {
    PrintErr(QStringLiteral("quorvane-admin %1: %2").arg(CommandName, message));
    return ExitBadArguments;
}

void printReport(const ImportReport& report) {
    PrintOut(CountsLine(report.counts));
    for (const RowResult& row : report.rows)
        if (row.outcome == RowOutcome::Error)
            PrintOut(ErrorLine(row));
}

// Looks at the error count alone, so a dry run with bad rows exits as failed even when
// --skip-errors is also given.
int dryRunExit(const ImportReport& report) {
    return report.counts.errors == 0 ? int(ExitDone) : int(ExitFailed);
}

// UndoScoreImport declines by filling in a refusal text, so that is tested before the result is
// turned into report lines. A DbError passes through to the handler in RunImport.
int undoBatch(clsCurrentDb& db, qint64 batchNo, const QString& userName) {
    const ImportUndoResult result = UndoScoreImport(db, batchNo, userName);
    if (!result.refusal.isEmpty())
        return Failed(CommandName, result.refusal);
    for (const QString& line : UndoReportLines(batchNo, result))
        PrintOut(line);
    return ExitDone;
}

// Needs at least one added or changed row, because their sum is the divisor for the progress.
// RunImport returns earlier when it is 0. With 3 added and 1 changed, done = 2 reports 0.5.
int writeScores(clsCurrentDb& db, const ImportReport& report, const QString& userName) {
    PercentProgress progress(QObject::tr("写入"));
    const int rows = report.counts.added + report.counts.changed;
    const ScoreImportResult written =
        WriteScoreImport(db, report, userName, [&](int done) { progress.update(double(done) / rows); });
    progress.finish();
    // This is the number a later --undo asks for.
    PrintOut(QObject::tr("批次 %1").arg(written.batchNo));
    PrintErr(QObject::tr("已写入: 成绩 %1 条, 新建科目 %2").arg(written.writtenScores).arg(written.addedSubjects));
    return ExitDone;
}

} // namespace

int RunImport(const QStringList& args) {
    ParsedArguments parsed;
    const QString problem =
        ParseArguments(args,
                       {QStringLiteral("--subject"), QStringLiteral("--ratio"), QStringLiteral("--sheet"),
                        QStringLiteral("--user"), QStringLiteral("--undo")},
                       {QStringLiteral("--dry-run"), QStringLiteral("--skip-errors")}, parsed);
    if (!problem.isEmpty())
        return BadArguments(CommandName, problem);
    const bool undo = parsed.has(QStringLiteral("--undo"));
    // Filled only with --undo, and that branch returns if no number results, so the later
    // dereference under the same flag has a value.
    std::optional<int> batchNo;
    if (undo) {
        batchNo = IntegerArgument(parsed.values.value(QStringLiteral("--undo")), 1);
        if (!batchNo)
            return BadArguments(CommandName, QObject::tr("--undo 要给导入的批次号,例如 --undo 3"));
        if (parsed.positional.size() > 1)
            return BadArguments(CommandName, QObject::tr("参数太多:撤销导入只能给 DATABASE"));
    } else if (parsed.positional.isEmpty()) {
        return BadArguments(CommandName, QObject::tr("缺少要导入的文件 FILE"));
    } else if (parsed.positional.size() > 2) {
        return BadArguments(CommandName, QObject::tr("参数太多:只能给 DATABASE 和 FILE"));
    }

    ImportOptions options;
    options.subject = parsed.values.value(QStringLiteral("--subject")).trimmed();
    if (parsed.has(QStringLiteral("--subject")) && options.subject.isEmpty())
        return BadArguments(CommandName, QObject::tr("--subject 的科目名称不能为空"));
    if (parsed.has(QStringLiteral("--ratio"))) {
        const QString text = parsed.values.value(QStringLiteral("--ratio"));
        options.ratio = ParseNumberText(text);
        // The empty result must be ruled out before the dereference. Both ends are allowed: 0 and
        // 1 pass, 30 is refused.
        if (!options.ratio || *options.ratio < 0 || *options.ratio > 1)
            return BadArguments(CommandName, QObject::tr("比率“%1”必须是 0 到 1 之间的小数(30% 请写 0.3)").arg(text));
    }
    if (parsed.has(QStringLiteral("--sheet"))) {
        const auto sheet = IntegerArgument(parsed.values.value(QStringLiteral("--sheet")), 1);
        if (!sheet)
            return BadArguments(CommandName, QObject::tr("--sheet 要给工作表的序号,第一个工作表是 1"));
        // Users count sheets from 1 while the option is stored from 0, so --sheet 2 becomes 1.
        options.sheet = *sheet - 1;
    }

    QString error;
    // In an import the last positional argument is FILE, so one fewer can name the database: FILE
    // alone gives 0, DATABASE FILE gives 1. With --undo there is no FILE and the single argument
    // is the database. The size checks above keep the result at 0 or 1.
    const qsizetype databaseArguments = undo ? parsed.positional.size() : parsed.positional.size() - 1;
    std::unique_ptr<clsCurrentDb> db =
        OpenSchoolDatabase(databaseArguments == 1 ? parsed.positional.first() : QString(), &error);
    if (!db)
        return Failed(CommandName, error);

    try {
        const QString user = parsed.values.value(QStringLiteral("--user"));
        // Can only be checked once the database is open, and comes before both undo and import so
        // that an unknown name changes nothing. Without --user the query is skipped and the name
        // stays empty.
        if (parsed.has(QStringLiteral("--user")) &&
            db->OpenRecordset(QStringLiteral("Select Count(*) From tblUser Where UserName = ?"), {user})
                    ->Value(0)
                    .toInt() == 0)
            return BadArguments(CommandName, QObject::tr("数据库中没有用户“%1”").arg(user));
        // Undo has to leave here: the code below takes the last positional argument as the file to
        // read.
        if (undo)
            return undoBatch(*db, *batchNo, user);
        PercentProgress progress(QObject::tr("读取"));
        const ImportReport report =
            DryRunImport(*db, parsed.positional.last(), options, std::nullopt, [&](double done) {
                progress.update(done);
                return true;
            });
        progress.finish();
        if (!report.failure.isEmpty())
            return unreadable(report.failure);
        printReport(report);

        if (parsed.has(QStringLiteral("--dry-run")))
            return dryRunExit(report);
        // One bad row holds back the good ones too. With 10 good rows and 1 bad one nothing is
        // written, unless --skip-errors is given.
        if (report.counts.errors > 0 && !parsed.has(QStringLiteral("--skip-errors"))) {
            PrintErr(QObject::tr("有 %1 行错误,没有写入。改正后再导入,或用 --skip-errors 跳过错误的行。")
                         .arg(report.counts.errors));
            return ExitFailed;
        }
        if (report.counts.added + report.counts.changed == 0) {
            PrintErr(QObject::tr("没有要写入的行:文件中的内容与数据库中的相同。"));
            return ExitDone;
        }
        // Any layout other than Students is written as scores. Only that path takes the user name
        // and prints a batch number.
        if (report.plan.layout() != ImportLayout::Students)
            return writeScores(*db, report, user);
        const StudentImportResult written = WriteStudentImport(*db, report);
        PrintErr(QObject::tr("已写入: 新增学生 %1, 修改学生 %2, 新建班级 %3")
                     .arg(written.addedStudents)
                     .arg(written.changedStudents)
                     .arg(written.addedClasses));
        return ExitDone;
    } catch (const DbError& failure) {
        // The added sentence relies on the write functions leaving no partial rows behind when
        // they throw.
        return Failed(CommandName, failure.userText() + QObject::tr(" 没有写入任何内容。"));
    }
}
