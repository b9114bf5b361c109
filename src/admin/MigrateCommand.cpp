#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "Dialect.h"
#include "PasswordHash.h"
#include "Schema.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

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

// The score cells of `source` that `condition` (on the column "%1") finds, for the message
// `problem` (%1 how many, %2 the first few); empty when there are none.
QString scoreCellsProblem(clsCurrentDb& source, const QString& condition, const QString& problem) {
    QStringList found;
    int count = 0;
    for (const QString& column : ScoreColumns) {
        const auto rows =
            source.OpenRecordset(QStringLiteral("Select tblStudent.学号, tblSubject.科目, tblExam.%1 From tblExam "
                                                "Left Join tblStudent On tblStudent.ID = tblExam.StudentID "
                                                "Left Join tblSubject On tblSubject.ID = tblExam.SubjectID Where ")
                                     .arg(column) +
                                 condition.arg(QStringLiteral("tblExam.") + column));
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
// An empty text is a score never entered; any other text stops the copy before it starts.
QString scoreTextsProblem(clsCurrentDb& source) {
    return scoreCellsProblem(
        source, QStringLiteral("typeof(%1) Not In ('integer', 'real', 'null') And %1 <> ''"),
        QObject::tr("源数据库中有 %1 个成绩不是数字(%2),数据库服务器只保存数字。请先在成绩录入中改正后再迁移。"));
}

// An infinity or NaN that another tool stored is no score; it is not carried into another database.
QString nonFiniteScoresProblem(clsCurrentDb& source) {
    return scoreCellsProblem(
        source,
        QStringLiteral("typeof(%1) = 'real' And Not (%1 Between -1.7976931348623157e308 And 1.7976931348623157e308)"),
        QObject::tr(
            "源数据库中有 %1 个成绩是无穷大或非数字(%2),本系统不保存这样的成绩。请先在成绩录入中改正后再迁移。"));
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

void copyTable(clsCurrentDb& source, clsCurrentDb& target, const SchemaTable& table, bool scoresAsNumbers) {
    const QString columns = table.columns.join(QStringLiteral(", "));
    const auto rows = source.OpenRecordset(
        QStringLiteral("Select %1 From %2 Order By %3").arg(columns, table.name, table.columns.first()));
    QStringList marks;
    for (int i = 0; i < table.columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table.name, columns, marks.join(QStringLiteral(", ")));
    QList<int> scoreFields;
    if (scoresAsNumbers)
        for (const QString& column : ScoreColumns)
            if (const int field = rows->FieldIndex(column); field >= 0)
                scoreFields << field;
    // A source that could not be rewritten (read only) may still hold passwords as typed.
    const int passwordField =
        table.name == QLatin1String("tblUser") ? rows->FieldIndex(QStringLiteral("Password")) : -1;
    const int total = rows->RecordCount();
    for (int row = 0; row < total; ++row) {
        QVariantList values;
        for (int field = 0; field < table.columns.size(); ++field) {
            QVariant value = rows->ValueAt(row, field);
            if (field == passwordField && !value.toString().isEmpty() && !IsPasswordHash(value.toString()))
                value = HashPassword(value.toString());
            if (scoreFields.contains(field) && value.typeId() == QMetaType::QString && value.toString().isEmpty())
                value = QVariant();
            values << value;
        }
        target.ExeSql(insert, values);
        if ((row + 1) % 500 == 0 || row + 1 == total)
            PrintProgress(QObject::tr("%1 %2/%3").arg(table.name).arg(row + 1).arg(total), row + 1 == total);
    }
    if (rowsOf(target, table.name) != total)
        throw DbError(QObject::tr("迁移数据"), QObject::tr("%1 的行数与源数据库不同").arg(table.name));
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
        const bool toServer = target->Backend() == DbBackend::Postgres;
        QString scoresProblem = nonFiniteScoresProblem(*source);
        if (scoresProblem.isEmpty() && toServer && source->Backend() != DbBackend::Postgres)
            scoresProblem = scoreTextsProblem(*source);
        if (!scoresProblem.isEmpty()) {
            target.reset();
            dropNewFile();
            return Failed(CommandName, scoresProblem);
        }

        // All of it or nothing: one transaction on the target, the schema included.
        DbTransaction transaction(*target);
        if (needsSchema)
            CreateSchema(*target);
        for (const SchemaTable& table : SchemaTables()) {
            copyTable(*source, *target, table, toServer);
            counts << QObject::tr("%1 %2 行").arg(table.name).arg(rowsOf(*target, table.name));
        }
        if (toServer)
            continueNumbering(*target);
        transaction.commit();
    } catch (const DbError& failure) {
        target.reset();
        dropNewFile();
        return Failed(CommandName, failure.userText() + QLatin1Char('\n') + QObject::tr("目标数据库没有任何改动。"));
    }
    PrintOut(QObject::tr("已把“%1”迁移到“%2”:%3。").arg(shown(from), shown(to), counts.join(QStringLiteral(","))));
    return ExitDone;
}
