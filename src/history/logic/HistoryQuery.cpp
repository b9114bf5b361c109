/*
 * Builds the parameterised Select for listing score history from the filters that are set. Each
 * filter adds a condition and its value together, so placeholders and parameters stay in the same
 * order. User input goes into the parameters and not into the statement text.
 */
#include "HistoryQuery.h"

#include "HistoryLine.h"

#include <QDateTime>
#include <QStringList>

namespace {

// A local day starts at another UTC time: at UTC+8, 2024-03-05 gives 2024-03-04T16:00:00.000Z.
QString utcBound(const QDate& localDay) {
    return HistoryTimeText(localDay.startOfDay());
}

} // namespace

HistoryStatement HistoryQuery(const HistoryFilter& filter) {
    QStringList conditions;
    QVariantList parameters;
    const auto equals = [&](const QString& condition, const QString& value) {
        if (value.trimmed().isEmpty())
            return;
        conditions << condition;
        parameters << value.trimmed();
    };
    // Goes through the student's present row, so lines whose student is no longer in tblStudent
    // drop out once a class is chosen.
    equals(QStringLiteral("StudentID In (Select tblStudent.ID From tblStudent Inner Join tblClass On tblClass.ID = "
                          "tblStudent.ClassID Where tblClass.班级名称 = ?)"),
           filter.className);
    equals(QStringLiteral("科目 = ?"), filter.subjectName);
    equals(QStringLiteral("学号 = ?"), filter.studentNo);
    equals(QStringLiteral("UserName = ?"), filter.userName);
    equals(QStringLiteral("Source = ?"), filter.source);
    // The stored UTC texts sort as the moments do.
    if (filter.from.isValid()) {
        conditions << QStringLiteral("ChangedAt >= ?");
        parameters << utcBound(filter.from);
    }
    if (filter.to.isValid()) {
        // The last day is included by stopping before the next one starts: a "to" of 2024-03-05
        // admits everything before local midnight of 2024-03-06.
        conditions << QStringLiteral("ChangedAt < ?");
        parameters << utcBound(filter.to.addDays(1));
    }
    QString statement = QStringLiteral(
        "Select ChangedAt As 时间, ChangedLocal As 本地时间, UserName As 用户, Source As 来源, BatchNo As 批次, "
        "学号, 名字, 科目, OldPsRepair As 原平时成绩, OldMark As 原考试成绩, OldPer As 原比率, "
        "OldRepairMark As 原期评成绩, NewPsRepair As 新平时成绩, NewMark As 新考试成绩, NewPer As 新比率, "
        "NewRepairMark As 新期评成绩, Note As 备注 From tblScoreHistory");
    if (!conditions.isEmpty())
        statement += QStringLiteral(" Where ") + conditions.join(QStringLiteral(" And "));
    // Sorting by id also separates lines that share a millisecond.
    statement += QStringLiteral(" Order By id Desc");
    return {statement, parameters};
}
