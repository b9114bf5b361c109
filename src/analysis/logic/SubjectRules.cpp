/*
 * Reads, checks and stores the full marks and the three lines of a subject. A value that was never
 * set stays an empty optional on the way in and NULL on the way out, so it is not confused with 0.
 * Reading follows the score set, while saving writes only the current rules and refuses those that
 * fail the check.
 */
#include "SubjectRules.h"

#include "ScoreSet.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

std::optional<double> optionalNumber(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toDouble();
}

QVariant stored(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

// Six digits, the default, would print 100.0004 as 100 and make a message contradict itself.
QString number(double value) {
    return QString::number(value, 'g', 15);
}

} // namespace

SubjectRules ReadSubjectRules(clsCurrentDb& db, int subjectId) {
    return ReadSubjectRules(db, ScoreSet::Current(), subjectId);
}

SubjectRules ReadSubjectRules(clsCurrentDb& db, const ScoreSet& set, int subjectId) {
    const auto row =
        set.isCurrent()
            ? db.OpenRecordset(
                  QStringLiteral("SELECT 满分, 优秀线, 及格线, 低分线 FROM tblSubjectRule WHERE SubjectID = ?"),
                  {subjectId})
            : db.OpenRecordset(QStringLiteral("SELECT 满分, 优秀线, 及格线, 低分线 FROM tblTermSubjectRule "
                                              "WHERE TermID = ? AND SubjectID = ?"),
                               {set.termId(), subjectId});
    // A subject without a row gets the same empty rules as a row of four NULLs.
    if (row->RecordCount() == 0)
        return {};
    return {optionalNumber(row->Value(0)), optionalNumber(row->Value(1)), optionalNumber(row->Value(2)),
            optionalNumber(row->Value(3))};
}

QString CheckSubjectRules(const SubjectRules& rules) {
    // Written as a negation so that NaN is refused too.
    if (rules.full && !(*rules.full > 0))
        return QObject::tr("满分必须大于 0");
    const double full = rules.fullMarks();
    const std::pair<const std::optional<double>*, QString> lines[] = {{&rules.excellent, QObject::tr("优秀线")},
                                                                      {&rules.pass, QObject::tr("及格线")},
                                                                      {&rules.low, QObject::tr("低分线")}};
    for (const auto& [line, name] : lines)
        if (*line && (**line < 0 || **line > full))
            return QObject::tr("%1必须在 0 到满分 %2 之间").arg(name, number(full));
    // The order is checked on the effective lines, so an unset one takes part as well; equal lines
    // pass.
    if (rules.excellentLine() < rules.passLine())
        return QObject::tr("优秀线(%1)不能低于及格线(%2)").arg(number(rules.excellentLine()), number(rules.passLine()));
    if (rules.passLine() < rules.lowLine())
        return QObject::tr("及格线(%1)不能低于低分线(%2)").arg(number(rules.passLine()), number(rules.lowLine()));
    return {};
}

void SaveSubjectRules(clsCurrentDb& db, int subjectId, const SubjectRules& rules) {
    const QString operation = QObject::tr("保存科目设置");
    const QString problem = CheckSubjectRules(rules);
    if (!problem.isEmpty())
        throw DbError(operation, problem);
    // Without the transaction, a failed insert after the delete would lose the subject's old
    // rules.
    DbTransaction transaction(db);
    db.ExeSql(QStringLiteral("DELETE FROM tblSubjectRule WHERE SubjectID = ?"), {subjectId});
    db.ExeSql(
        QStringLiteral("INSERT INTO tblSubjectRule (SubjectID, 满分, 优秀线, 及格线, 低分线) VALUES (?, ?, ?, ?, ?)"),
        {subjectId, stored(rules.full), stored(rules.excellent), stored(rules.pass), stored(rules.low)});
    transaction.commit();
}

QString CheckScoreAgainstFullMarks(const SubjectRules& rules, double score) {
    // With 满分 unset there is no limit here. With 100, a score of 100 passes and 100.5 gets the
    // message.
    if (!rules.full || score <= *rules.full)
        return {};
    return QObject::tr("成绩 %1 超过了本科目的满分 %2").arg(number(score), number(*rules.full));
}
