/*
 * Checks the score history of a database, prints what was found and a summary, and tells the
 * outcome by the exit code, so that a script can act on it.
 */
#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "ScoreVerify.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

const QString CommandName = QStringLiteral("verify");

} // namespace

int RunVerify(const QStringList& args) {
    ParsedArguments parsed;
    if (const QString problem = ParseArguments(args, {}, {}, parsed); !problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() > 1)
        return BadArguments(CommandName, QObject::tr("参数太多:只能给一个 DATABASE"));
    QString error;
    const std::unique_ptr<clsCurrentDb> db = OpenSchoolDatabase(parsed.positional.value(0), &error);
    if (!db)
        return Failed(CommandName, error);
    try {
        // The callback reports the rows while they are read; the findings are printed only after
        // the whole check is over.
        const VerifyResult result =
            VerifyScoreHistory(*db, [](qint64 read) { PrintProgress(QObject::tr("已读 %1 行").arg(read), false); });
        PrintProgress(QObject::tr("已读 %1 行").arg(result.lines + result.rows), true);
        for (const VerifyFinding& finding : result.findings)
            PrintOut(FindingText(finding));
        PrintOut(VerifySummary(result));
        // A check that ran but does not hold gives the same exit code as one that could not be
        // completed.
        return result.holds() ? int(ExitDone) : int(ExitFailed);
    } catch (const DbError& failure) {
        return Failed(CommandName, failure.userText());
    }
}
