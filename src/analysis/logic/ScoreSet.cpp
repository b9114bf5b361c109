/*
 * Decides where score statistics read from: the live rows or the copy kept for one term. A name
 * offered by ScoreSetChoices resolves back through ScoreSetNamed, and ExamRows turns the resulting
 * set into SQL. The term ID alone selects the source, with 0 meaning the current scores.
 */
#include "ScoreSet.h"

#include "ScoreAnalysis.h"
#include "clsCurrentDb.h"

#include <QObject>

ScoreSet ScoreSet::OfTerm(int termId, const QString& termName) {
    ScoreSet set;
    set.m_termId = termId;
    set.m_termName = termName;
    return set;
}

QString ScoreSet::name() const {
    return isCurrent() ? CurrentScoresName() : m_termName;
}

QString CurrentScoresName() {
    return QObject::tr("当前成绩");
}

QList<ScoreSet> ScoreSetChoices(clsCurrentDb& db) {
    QList<ScoreSet> choices{ScoreSet::Current()};
    const auto terms = db.OpenRecordset(QStringLiteral("SELECT ID, 学期名称 FROM tblTerm ORDER BY ID"));
    for (int row = 0; row < terms->RecordCount(); ++row)
        choices << ScoreSet::OfTerm(terms->ValueAt(row, 0).toInt(), terms->ValueAt(row, 1).toString());
    return choices;
}

ScoreSet ScoreSetNamed(clsCurrentDb& db, const QString& name) {
    if (name.isEmpty() || name == CurrentScoresName())
        return ScoreSet::Current();
    // The name is read back with the ID, so the set carries the stored spelling even if the
    // comparison matched a different one.
    const auto term = db.OpenRecordset(QStringLiteral("SELECT ID, 学期名称 FROM tblTerm WHERE 学期名称 = ?"), {name});
    if (term->RecordCount() == 0)
        throw UnknownNameError(QObject::tr("数据库中没有学期“%1”").arg(name));
    return ScoreSet::OfTerm(term->Value(0).toInt(), term->Value(1).toString());
}

ScoreSetSql ExamRows(const ScoreSet& set) {
    if (set.isCurrent())
        return {QStringLiteral("qryExam"), {}};
    // Renaming the columns to those of qryExam lets one statement run on either source.
    return {QStringLiteral("(SELECT 学号, 名字, 科目, 班级名称, psRepair AS 平时成绩, Mark AS 考试成绩, "
                           "RepairMark AS 期评成绩 FROM tblTermScore WHERE TermID = ?) AS termExam"),
            {set.termId()}};
}
