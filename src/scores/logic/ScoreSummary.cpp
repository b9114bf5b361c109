#include "ScoreSummary.h"

#include "NumberFormat.h"
#include "Recordset.h"
#include "ScoreSql.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <array>
#include <cmath>

namespace {

const std::array<QString, 3> ScoreColumns = {QStringLiteral("平时成绩"), QStringLiteral("考试成绩"),
                                             QStringLiteral("期评成绩")};

QString passMarkText() {
    return GeneralNumber(PassMark);
}

ScoreColumnStats* columnOf(ScoreStats& stats, int column) {
    switch (column) {
    case 0:
        return &stats.coursework;
    case 1:
        return &stats.exam;
    default:
        return &stats.term;
    }
}

// Like the statements: an infinity or NaN counts as no score.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

void appendColumn(QString& text, const QString& averageLabel, const ScoreColumnStats& column) {
    const QString crlf = QStringLiteral("\r\n");
    const bool any = column.scored > 0;
    text += averageLabel + (any ? GeneralNumber(column.average) : QString()) + crlf;
    text += QObject::tr("最高分: ") + (any ? GeneralNumber(column.highest) : QString()) + crlf;
    text += QObject::tr("最低分: ") + (any ? GeneralNumber(column.lowest) : QString()) + crlf;
    text += QObject::tr("及格人数: ") + QString::number(column.passed) + crlf;
    text += QObject::tr("不及格人数: ") + QString::number(column.failed) + crlf;
}

} // namespace

ScoreStats ComputeScoreStats(clsCurrentDb& db, const QString& className, const QString& subjectName,
                             const ScoreSet& set) {
    QStringList inner;
    QStringList aggregates{QStringLiteral("COUNT(*)")};
    for (int i = 0; i < 3; ++i) {
        const QString s = QStringLiteral("s%1").arg(i);
        inner << ScoreSql::NumericScore(ScoreColumns[i]) + QStringLiteral(" AS ") + s;
        aggregates << QStringLiteral("COUNT(%1), AVG(%1), MAX(%1), MIN(%1), "
                                     "COUNT(CASE WHEN %1 >= %2 THEN 1 END), COUNT(CASE WHEN %1 < %2 THEN 1 END)")
                          .arg(s, passMarkText());
    }
    // The scores are read once into a small table; flattened into the aggregates, the number test
    // would run again for every aggregate of every row.
    const ScoreSetSql rows = ExamRows(set);
    const QString statement = QStringLiteral("WITH p AS MATERIALIZED (SELECT %2 FROM %4 WHERE %3) SELECT %1 FROM p")
                                  .arg(aggregates.join(QStringLiteral(", ")), inner.join(QStringLiteral(", ")),
                                       ScoreSql::PairCondition(), rows.text);
    const auto result = db.OpenRecordset(statement, rows.parameters + QVariantList{className, subjectName});

    ScoreStats stats;
    stats.className = className;
    stats.subjectName = subjectName;
    stats.rowCount = result->Value(0).toInt();
    for (int i = 0; i < 3; ++i) {
        ScoreColumnStats& column = *columnOf(stats, i);
        const int base = 1 + 6 * i;
        column.scored = result->Value(base).toInt();
        if (column.scored > 0) {
            column.average = result->Value(base + 1).toDouble();
            column.highest = result->Value(base + 2).toDouble();
            column.lowest = result->Value(base + 3).toDouble();
        }
        column.passed = result->Value(base + 4).toInt();
        column.failed = result->Value(base + 5).toInt();
    }
    return stats;
}

ScoreStats SummarizeRows(const Recordset& rows, const QString& className, const QString& subjectName) {
    ScoreStats stats;
    stats.className = className;
    stats.subjectName = subjectName;
    stats.rowCount = rows.RecordCount();
    for (int i = 0; i < 3; ++i) {
        const int field = rows.FieldIndex(ScoreColumns[i]);
        ScoreColumnStats& column = *columnOf(stats, i);
        double total = 0;
        for (int row = 0; field >= 0 && row < rows.RecordCount(); ++row) {
            const QVariant value = rows.ValueAt(row, field);
            if (!isNumber(value))
                continue;
            const double score = value.toDouble();
            total += score;
            if (column.scored == 0 || score > column.highest)
                column.highest = score;
            if (column.scored == 0 || score < column.lowest)
                column.lowest = score;
            ++column.scored;
            if (score >= PassMark)
                ++column.passed;
            else
                ++column.failed;
        }
        if (column.scored > 0)
            column.average = total / column.scored;
    }
    return stats;
}

QString SummaryText(const ScoreStats& stats) {
    if (stats.rowCount == 0)
        return {};
    const QString crlf = QStringLiteral("\r\n");
    const QString rule = QString(24, QLatin1Char('-')) + crlf;
    QString text;
    text += QObject::tr("科目为: ") + stats.subjectName + crlf;
    text += QObject::tr("班级为: ") + stats.className + crlf;
    text += QObject::tr("考试人数: ") + QString::number(stats.rowCount) + crlf;
    text += rule;
    appendColumn(text, QObject::tr("平时成绩平均分:"), stats.coursework);
    text += rule;
    appendColumn(text, QObject::tr("考试成绩平均分:"), stats.exam);
    text += rule;
    appendColumn(text, QObject::tr("期评成绩平均分:"), stats.term);
    text += rule;

    QStringList empty;
    const std::array<const ScoreColumnStats*, 3> columns = {&stats.coursework, &stats.exam, &stats.term};
    for (int i = 0; i < 3; ++i)
        if (const int missing = stats.rowCount - columns[i]->scored; missing > 0)
            empty << QObject::tr("%1 %2 人").arg(ScoreColumns[i]).arg(missing);
    if (!empty.isEmpty())
        text += QObject::tr("未录入成绩(不计入以上统计): ") + empty.join(QStringLiteral("、")) + crlf;
    return text;
}

GridFilter GridFilterFromOption(int index) {
    switch (index) {
    case 1:
        return GridFilter::Passed;
    case 2:
        return GridFilter::Failed;
    case 3:
        return GridFilter::AllSubjects;
    default:
        return GridFilter::ClassRows;
    }
}

SqlStatement GridStatement(GridFilter filter, const QString& className, const QString& subjectName,
                           const ScoreSet& set) {
    const ScoreSetSql rows = ExamRows(set);
    const QString all = QStringLiteral("SELECT * FROM ") + rows.text + QStringLiteral(" WHERE ");
    const QString pair = all + ScoreSql::PairCondition();
    switch (filter) {
    case GridFilter::ClassRows:
        break;
    case GridFilter::Passed:
        return {pair + QStringLiteral(" AND %1 >= ?").arg(ScoreSql::NumericScore(ScoreColumns[2])),
                rows.parameters + QVariantList{className, subjectName, PassMark}};
    case GridFilter::Failed:
        return {pair + QStringLiteral(" AND %1 < ?").arg(ScoreSql::NumericScore(ScoreColumns[2])),
                rows.parameters + QVariantList{className, subjectName, PassMark}};
    case GridFilter::AllSubjects:
        return {all + QStringLiteral("班级名称 = ?"), rows.parameters + QVariantList{className}};
    }
    return {pair, rows.parameters + QVariantList{className, subjectName}};
}

std::shared_ptr<Recordset> QueryScoreRows(clsCurrentDb& db, const QString& className, const QString& subjectName,
                                          GridFilter filter, const ScoreSet& set) {
    const SqlStatement statement = GridStatement(filter, className, subjectName, set);
    return db.OpenRecordset(statement.text, statement.parameters);
}
