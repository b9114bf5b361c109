/*
 * Archives the current term under a given name through ArchiveTerm, optionally clearing the
 * current scores. Arguments are checked first, the term name and the user against the open
 * database; then the summary is printed, ArchiveTerm does the work, and the counts it returns are
 * printed.
 */
#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "ConsoleOutput.h"
#include "DbError.h"
#include "TermArchive.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

const QString CommandName = QStringLiteral("archive");

} // namespace

int RunArchive(const QStringList& args) {
    ParsedArguments parsed;
    if (const QString problem = ParseArguments(args, {QStringLiteral("--term"), QStringLiteral("--user")},
                                               {QStringLiteral("--clear")}, parsed);
        !problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() > 1)
        return BadArguments(CommandName, QObject::tr("参数太多:只能给一个 DATABASE"));
    if (!parsed.has(QStringLiteral("--term")))
        return BadArguments(CommandName, QObject::tr("缺少 --term 学期名称"));
    QString error;
    const std::unique_ptr<clsCurrentDb> db = OpenSchoolDatabase(parsed.positional.value(0), &error);
    if (!db)
        return Failed(CommandName, error);
    try {
        const QString name = parsed.values.value(QStringLiteral("--term")).trimmed();
        if (const QString problem = CheckTermName(*db, name); !problem.isEmpty())
            return BadArguments(CommandName, problem);
        const QString user = parsed.values.value(QStringLiteral("--user"));
        // The query runs only when --user was given. Without the option the empty name goes to
        // ArchiveTerm as it is.
        if (parsed.has(QStringLiteral("--user")) &&
            db->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM tblUser WHERE UserName = ?"), {user})
                    ->Value(0)
                    .toInt() == 0)
            return BadArguments(CommandName, QObject::tr("数据库中没有用户“%1”").arg(user));
        const bool clear = parsed.flags.contains(QStringLiteral("--clear"));
        // Printed before ArchiveTerm starts, so the summary counts the scores as they stand before
        // any clearing.
        PrintOut(QObject::tr("将归档学期“%1”:%2").arg(name, TermSummaryText(SummarizeCurrentScores(*db))));

        PercentProgress progress(QObject::tr("删除本学期成绩"));
        const ArchiveResult result =
            ArchiveTerm(*db, {name, user, clear}, [&](const QString& step, int done, int total) {
                // Steps are told apart by their translated text, so this literal must stay equal
                // to the name ArchiveTerm reports for the deletion; otherwise no percentage
                // appears. The test of total avoids a division by zero.
                if (step == QObject::tr("删除本学期成绩") && total > 0)
                    progress.update(double(done) / total);
            });
        if (clear)
            progress.finish();
        PrintOut(QObject::tr("已归档学期“%1”:成绩 %2 条,评议 %3 条,科目设置 %4 条")
                     .arg(name)
                     .arg(result.scoreRows)
                     .arg(result.comments)
                     .arg(result.subjectRules));
        if (clear)
            PrintOut(QObject::tr("已清空本学期成绩 %1 条(备份:%2)").arg(result.cleared).arg(result.backupPath));
        return ExitDone;
    } catch (const DbError& failure) {
        return Failed(CommandName, failure.userText());
    }
}
