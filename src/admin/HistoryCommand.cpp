/*
 * Prints history rows from a school database as tab-separated text, optionally narrowed by
 * student, subject and start date. The arguments fill a filter, the filter yields a statement with
 * its parameters, and the recordset is written one line per row. Argument mistakes return before
 * the database is opened, and a DbError from the query ends in a failure message.
 */
#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "HistoryQuery.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

const QString CommandName = QStringLiteral("history");

QString cellText(const QVariant& value) {
    // A tab or line break inside a value would split its line.
    QString text = value.isNull() ? QString() : value.toString();
    // Each tab or newline becomes one space, so a value "a\tb" still fills a single column under
    // its heading.
    text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

int RunHistory(const QStringList& args) {
    ParsedArguments parsed;
    const QString problem = ParseArguments(
        args, {QStringLiteral("--student"), QStringLiteral("--subject"), QStringLiteral("--since")}, {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() > 1)
        return BadArguments(CommandName, QObject::tr("参数太多:只能给一个 DATABASE"));
    HistoryFilter filter;
    filter.studentNo = parsed.values.value(QStringLiteral("--student"));
    filter.subjectName = parsed.values.value(QStringLiteral("--subject"));
    // A date that is given must parse: 2024-02-30 is refused here instead of reaching the query as
    // an invalid QDate.
    if (parsed.values.contains(QStringLiteral("--since"))) {
        const QString text = parsed.values.value(QStringLiteral("--since")).trimmed();
        filter.from = QDate::fromString(text, Qt::ISODate);
        if (!filter.from.isValid())
            return BadArguments(CommandName, QObject::tr("日期“%1”不是 YYYY-MM-DD 形式的日期").arg(text));
    }
    QString error;
    const std::unique_ptr<clsCurrentDb> db = OpenSchoolDatabase(parsed.positional.value(0), &error);
    if (!db)
        return Failed(CommandName, error);
    try {
        const HistoryStatement query = HistoryQuery(filter);
        const auto lines = db->OpenRecordset(query.statement, query.parameters);
        // The heading is printed outside the loop, so a search without matches still gives one
        // line.
        PrintOut(lines->FieldNames().join(QLatin1Char('\t')));
        for (int row = 0; row < lines->RecordCount(); ++row) {
            QStringList cells;
            for (int field = 0; field < lines->FieldCount(); ++field)
                cells << cellText(lines->ValueAt(row, field));
            PrintOut(cells.join(QLatin1Char('\t')));
        }
    } catch (const DbError& failure) {
        return Failed(CommandName, failure.userText());
    }
    return ExitDone;
}
