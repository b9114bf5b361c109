#include "StoredScore.h"

#include "NumberFormat.h"
#include "Recordset.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

QVariantList valuesOf(const StoredScore& score) {
    return {score.coursework, score.exam, score.term, score.ratio};
}

bool insertWhenMissing(clsCurrentDb& db, const QVariant& studentId, const QVariant& subjectId,
                       const QVariantList& scores) {
    return db.ExeSql(QStringLiteral("Insert Into tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
                                    "Select ?, ?, ?, ?, ?, ? "
                                    "Where Not Exists (Select 1 From tblExam Where StudentID = ? And SubjectID = ?)"),
                     QVariantList{subjectId, studentId} + scores + QVariantList{studentId, subjectId}) == 1;
}

} // namespace

std::optional<StoredScore> ReadStoredScore(clsCurrentDb& db, const QVariant& studentId, const QVariant& subjectId) {
    const auto rows = db.OpenRecordset(
        QStringLiteral("Select psRepair, Mark, RepairMark, Per From tblExam Where StudentID = ? And SubjectID = ?"),
        {studentId, subjectId});
    if (rows->RecordCount() == 0)
        return std::nullopt;
    return StoredScore{rows->ValueAt(0, 0), rows->ValueAt(0, 1), rows->ValueAt(0, 2), rows->ValueAt(0, 3)};
}

ScoreWriteResult WriteScore(clsCurrentDb& db, const QVariant& studentId, const QVariant& subjectId,
                            const std::optional<StoredScore>& basedOn, const ScoreEntry& entry) {
    // The term score is stored as it is shown.
    const QVariantList scores = {entry.coursework, entry.exam, entry.termText.toDouble(), entry.ratio};
    DbTransaction transaction(db);
    bool stored = false;
    if (basedOn) {
        stored = db.ExeSql(QStringLiteral("Update tblExam Set psRepair = ?, Mark = ?, RepairMark = ?, Per = ? "
                                          "Where StudentID = ? And SubjectID = ? And psRepair IS ? And Mark IS ? "
                                          "And RepairMark IS ? And Per IS ?"),
                           scores + QVariantList{studentId, subjectId} + valuesOf(*basedOn)) == 1;
    }
    if (!stored && !ReadStoredScore(db, studentId, subjectId))
        stored = insertWhenMissing(db, studentId, subjectId, scores);
    ScoreWriteResult result;
    result.stored = stored;
    if (!stored)
        result.current = ReadStoredScore(db, studentId, subjectId);
    transaction.commit();
    return result;
}

QString StoredScoreText(const StoredScore& score) {
    return QObject::tr("平时成绩 %1,考试成绩 %2,期评成绩 %3,比率 %4")
        .arg(GeneralValueText(score.coursework), GeneralValueText(score.exam), GeneralValueText(score.term),
             GeneralValueText(score.ratio));
}
