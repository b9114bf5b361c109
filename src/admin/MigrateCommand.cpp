#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "Dialect.h"
#include "PasswordHash.h"
#include "Schema.h"
#include "TableWriter.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSqlQuery>
#include <cmath>

namespace {

using Dialect::SchemaTable;
using Dialect::SchemaTables;

const QString CommandName = QStringLiteral("migrate");
const QStringList ScoreColumns = {QStringLiteral("psRepair"), QStringLiteral("Mark"), QStringLiteral("RepairMark"),
                                  QStringLiteral("Per")};

QString shown(const QString& path) {
    return IsServerDatabase(path) ? WithoutPassword(path) : QFileInfo(path).absoluteFilePath();
}

int rowsOf(clsCurrentDb& db, const QString& table) {
    return db.OpenRecordset(QStringLiteral("Select Count(*) From %1").arg(table))->Value(0).toInt();
}

// The score cells of `table` (a table of scores by StudentID and SubjectID) in `source` that
// `condition` (on the column "%1") finds, for the message `problem` (%1 how many, %2 the first
// few); empty when there are none.
QString scoreCellsProblem(clsCurrentDb& source, const QString& table, const QString& condition,
                          const QString& problem) {
    QStringList found;
    int count = 0;
    for (const QString& column : ScoreColumns) {
        const auto rows =
            source.OpenRecordset(QStringLiteral("Select tblStudent.学号, tblSubject.科目, %1.%2 From %1 "
                                                "Left Join tblStudent On tblStudent.ID = %1.StudentID "
                                                "Left Join tblSubject On tblSubject.ID = %1.SubjectID Where ")
                                     .arg(table, column) +
                                 condition.arg(table + QLatin1Char('.') + column));
        count += rows->RecordCount();
        for (int row = 0; row < rows->RecordCount() && found.size() < 5; ++row)
            found << QObject::tr("学号 %1 %2 的 %3 为“%4”")
                         .arg(rows->ValueAt(row, 0).toString(), rows->ValueAt(row, 1).toString(), column,
                              rows->ValueAt(row, 2).toString());
    }
    if (count == 0)
        return {};
    return problem.arg(count).arg(found.join(QStringLiteral(";")));
}

// A server keeps numbers in its score columns; a file from an old import may hold texts there.
// An empty text is a score never entered; any other text stops the copy, and the target keeps nothing.
QString scoreTextsProblem(clsCurrentDb& source, const QString& table) {
    return scoreCellsProblem(
        source, table, QStringLiteral("typeof(%1) Not In ('integer', 'real', 'null') And %1 <> ''"),
        QObject::tr("源数据库中有 %1 个成绩不是数字(%2),数据库服务器只保存数字。请先在成绩录入中改正后再迁移。"));
}

// An infinity or NaN that another tool stored is no score; it is not carried into another database.
QString nonFiniteScoresProblem(clsCurrentDb& source, const QString& table) {
    return scoreCellsProblem(
        source, table,
        QStringLiteral("typeof(%1) = 'real' And Not (%1 Between -1.7976931348623157e308 And 1.7976931348623157e308)"),
        QObject::tr(
            "源数据库中有 %1 个成绩是无穷大或非数字(%2),本系统不保存这样的成绩。请先在成绩录入中改正后再迁移。"));
}

// Which scores stopped the copy. Throws nothing: the copy has failed already.
QString refusedScoresProblem(clsCurrentDb& source, const QString& table, bool toServer) {
    try {
        const QString nonFinite = nonFiniteScoresProblem(source, table);
        return nonFinite.isEmpty() && toServer ? scoreTextsProblem(source, table) : nonFinite;
    } catch (const DbError& failure) {
        return failure.userText();
    }
}

// Why the target cannot take the school; empty when it can. `needsSchema` tells whether the
// tables must be made first.
QString targetProblem(clsCurrentDb& target, bool& needsSchema) {
    needsSchema = !DatabaseHoldsTables(target);
    if (needsSchema)
        return {};
    const int version = SchemaVersion(target);
    if (version != CurrentSchemaVersion)
        return QObject::tr("目标数据库“%1”中已经有别的数据表。迁移只写入空的数据库。").arg(target.DatabasePath());
    for (const SchemaTable& table : SchemaTables())
        if (const int rows = rowsOf(target, table.name); rows > 0)
            return QObject::tr("目标数据库“%1”中已经有数据(%2 中有 %3 行)。迁移只写入空的数据库,不会覆盖已有数据。")
                .arg(target.DatabasePath(), table.name)
                .arg(rows);
    return {};
}

// A score met in the copy that the target must not take: the copy stops, and the scores are
// then looked up for the message.
struct RefusedScore {
    QString table;
};

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Streams the rows of `table` into the target, holding one row at a time. Returns how many rows were copied. Throws
// DbError, or RefusedScore when a score is infinite or NaN, or, with `scoresAsNumbers`, a text.
int copyTable(clsCurrentDb& source, clsCurrentDb& target, const SchemaTable& table, bool scoresAsNumbers) {
    const int total = rowsOf(source, table.name);
    PercentProgress progress(QObject::tr("%1(%2 行)").arg(table.name).arg(total));
    const QString columns = table.columns.join(QStringLiteral(", "));
    QList<int> scoreFields;
    for (const QString& column : ScoreColumns)
        if (const int field = table.columns.indexOf(column); field >= 0)
            scoreFields << field;
    // A source that could not be rewritten (read only) may still hold passwords as typed.
    const int passwordField =
        table.name == QLatin1String("tblUser") ? table.columns.indexOf(QStringLiteral("Password")) : -1;

    const std::unique_ptr<TableWriter> writer = OpenTableWriter(target, table.name, table.columns);
    int copied = 0;
    QVariantList values(table.columns.size());
    const auto copyRow = [&](const QSqlQuery& row) {
        for (qsizetype field = 0; field < values.size(); ++field)
            values[field] = row.value(int(field));
        if (passwordField >= 0) {
            const QString password = values[passwordField].toString();
            if (!password.isEmpty() && !IsPasswordHash(password))
                values[passwordField] = HashPassword(password);
        }
        for (const int field : scoreFields) {
            QVariant& score = values[field];
            if (score.typeId() == QMetaType::Double && !std::isfinite(score.toDouble()))
                throw RefusedScore{table.name};
            if (!scoresAsNumbers || score.isNull() || isNumber(score))
                continue;
            // An empty text is a score never entered.
            if (score.typeId() != QMetaType::QString || !score.toString().isEmpty())
                throw RefusedScore{table.name};
            score = QVariant();
        }
        writer->addRow(values);
        progress.update(double(++copied) / total);
    };
    source.ScanRows(QStringLiteral("Select %1 From %2 Order By %3").arg(columns, table.name, table.columns.first()),
                    copyRow);
    writer->finish();
    progress.update(1.0);
    progress.finish();
    if (copied != total || rowsOf(target, table.name) != total)
        throw DbError(QObject::tr("迁移数据"), QObject::tr("%1 的行数与源数据库不同").arg(table.name));
    return total;
}

// Numbers the server gives to new rows go on after the copied ones.
void continueNumbering(clsCurrentDb& target) {
    for (const SchemaTable& table : SchemaTables()) {
        if (table.columns.first().compare(QLatin1String("id"), Qt::CaseInsensitive) != 0 ||
            table.name == QLatin1String("tblPy"))
            continue;
        const QString name = table.name.toLower();
        target.OpenRecordset(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), "
                                            "COALESCE((SELECT MAX(id) FROM %1), 0) + 1, false)")
                                 .arg(name));
    }
}

} // namespace

int RunMigrate(const QStringList& args) {
    ParsedArguments parsed;
    const QString problem = ParseArguments(args, {}, {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() != 2 || parsed.positional[0].isEmpty() || parsed.positional[1].isEmpty())
        return BadArguments(CommandName, QObject::tr("需要两个参数:源数据库 FROM 和目标数据库 TO"));
    const QString from = parsed.positional[0];
    const QString to = parsed.positional[1];
    if (shown(from) == shown(to))
        return BadArguments(CommandName, QObject::tr("源数据库和目标数据库是同一个"));
    if (!IsServerDatabase(from) && !QFileInfo(from).isFile())
        return Failed(CommandName, QObject::tr("源数据库文件“%1”不存在").arg(from));

    QString error;
    std::unique_ptr<clsCurrentDb> source = OpenAdminDatabase(from, &error);
    if (!source)
        return Failed(CommandName, error);
    const bool newFile = !IsServerDatabase(to) && !QFileInfo::exists(to);
    if (newFile) {
        QFile file(to);
        if (!file.open(QIODevice::WriteOnly))
            return Failed(CommandName, QObject::tr("不能创建文件“%1”:%2").arg(to, file.errorString()));
    }
    const auto dropNewFile = [&] {
        if (newFile)
            QFile::remove(to);
    };
    std::unique_ptr<clsCurrentDb> target = OpenAdminDatabase(to, &error);
    if (!target) {
        dropNewFile();
        return Failed(CommandName, error);
    }

    const bool toServer = target->Backend() == DbBackend::Postgres;
    QStringList counts;
    try {
        const int version = SchemaVersion(*source);
        if (version == 0 || version > CurrentSchemaVersion)
            throw DbError(QObject::tr("迁移数据"),
                          version == 0 ? QObject::tr("源数据库“%1”不是本系统的数据库").arg(shown(from))
                                       : QObject::tr("源数据库“%1”的版本 %2 比本程序新").arg(shown(from)).arg(version));
        bool needsSchema = false;
        if (const QString refused = targetProblem(*target, needsSchema); !refused.isEmpty()) {
            target.reset();
            dropNewFile();
            return Failed(CommandName, refused);
        }
        // All of it or nothing: one transaction on the target, the schema included.
        DbTransaction transaction(*target);
        if (needsSchema)
            CreateSchema(*target);
        for (const SchemaTable& table : SchemaTables())
            counts << QObject::tr("%1 %2 行").arg(table.name).arg(copyTable(*source, *target, table, toServer));
        if (toServer)
            continueNumbering(*target);
        transaction.commit();
    } catch (const RefusedScore& refused) {
        target.reset();
        dropNewFile();
        return Failed(CommandName, refusedScoresProblem(*source, refused.table, toServer));
    } catch (const DbError& failure) {
        target.reset();
        dropNewFile();
        return Failed(CommandName, failure.userText() + QLatin1Char('\n') + QObject::tr("目标数据库没有任何改动。"));
    }
    PrintOut(QObject::tr("已把“%1”迁移到“%2”:%3。").arg(shown(from), shown(to), counts.join(QStringLiteral(","))));
    return ExitDone;
}
