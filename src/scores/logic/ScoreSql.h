#pragma once
// Statement pieces shared by the score logic; not for use outside this library.

#include <QString>

namespace ScoreSql {

// The rows of one class and one subject in qryExam, with the class and subject names bound in
// that order.
inline QString PairCondition() {
    return QStringLiteral("班级名称 = ? AND 科目 = ?");
}

// A score that is no number (NULL, a text left by an old import, or an infinity or NaN another
// tool stored) counts as empty. NaN compares above every number on the server.
inline QString NumericScore(const QString& column) {
    return QStringLiteral("CASE WHEN typeof(%1) IN ('integer', 'real') AND %1 BETWEEN -1.7976931348623157e308 AND "
                          "1.7976931348623157e308 THEN %1 END")
        .arg(column);
}

} // namespace ScoreSql
