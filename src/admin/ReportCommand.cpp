#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "Recordset.h"
#include "Schema.h"
#include "ScoreSummary.h"
#include "clsCurrentDb.h"

#include <QFileInfo>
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

} // namespace

int RunReport(const QStringList& args) {
    ParsedArguments parsed;
    const QString problem = ParseArguments(args, {QStringLiteral("--class"), QStringLiteral("--subject")}, {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() > 1)
        return BadArguments(CommandName, QObject::tr("参数太多:只能给一个 DATABASE"));
    if (!parsed.values.contains(QStringLiteral("--class")))
        return BadArguments(CommandName, QObject::tr("缺少 --class 班级名称"));
    if (!parsed.values.contains(QStringLiteral("--subject")))
        return BadArguments(CommandName, QObject::tr("缺少 --subject 科目名称"));
    const QString className = parsed.values.value(QStringLiteral("--class"));
    const QString subjectName = parsed.values.value(QStringLiteral("--subject"));

    QString error;
    const QString path = ChooseDatabase(parsed.positional.value(0), &error);
    if (path.isEmpty())
        return Failed(CommandName, error);
    // Opening a missing file would leave an empty database behind.
    if (!IsServerDatabase(path) && !QFileInfo(path).isFile())
        return Failed(CommandName, QObject::tr("数据库文件“%1”不存在").arg(path));
    std::unique_ptr<clsCurrentDb> db = OpenAdminDatabase(path, &error);
    if (!db)
        return Failed(CommandName, error);

    try {
        if (SchemaVersion(*db) == 0)
            return Failed(CommandName, QObject::tr("文件“%1”不是本系统的数据库(其中没有本系统的表)。").arg(path));
        if (!nameExists(*db, QStringLiteral("Select Count(*) From tblClass Where 班级名称 = ?"), className))
            return unknownName(QObject::tr("数据库中没有班级“%1”").arg(className));
        if (!nameExists(*db, QStringLiteral("Select Count(*) From tblSubject Where 科目 = ?"), subjectName))
            return unknownName(QObject::tr("数据库中没有科目“%1”").arg(subjectName));
        const QString summary = SummaryText(ComputeScoreStats(*db, className, subjectName));
        if (summary.isEmpty()) {
            PrintErr(QObject::tr("班级“%1”的科目“%2”还没有成绩。").arg(className, subjectName));
            return ExitDone;
        }
        writeSummary(summary);
    } catch (const DbError& failure) {
        return Failed(CommandName, failure.userText());
    }
    return ExitDone;
}
