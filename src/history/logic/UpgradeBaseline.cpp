#include "UpgradeBaseline.h"

#include "HistoryLine.h"
#include "Prompt.h"
#include "Schema.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

// The schema version that brought the score history.
constexpr int HistoryVersion = 2;

QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant integerOrNull(const QVariant& value) {
    return value.isNull() ? QVariant() : QVariant(value.toLongLong());
}

} // namespace

void InstallHistoryUpgradeSteps() {
    SetUpgradeStep(HistoryVersion, WriteUpgradeBaseline);
}

void WriteUpgradeBaseline(clsCurrentDb& db) {
    DbStatement insert(db, QObject::tr("升级数据库"),
                       QStringLiteral("Insert Into tblScoreHistory (ChangedAt, ChangedLocal, Source, StudentID, 学号, "
                                      "名字, SubjectID, 科目, NewPsRepair, NewMark, NewPer, NewRepairMark, PrevHash, "
                                      "Hash) Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QString previousHash =
        db.OpenRecordset(QStringLiteral("Select (Select Hash From tblScoreHistory Order By id Desc Limit 1)"))
            ->Value(0)
            .toString();
    const QDateTime now = CurrentPrompt().now();
    HistoryLine line;
    line.changedAt = HistoryTimeText(now);
    line.changedLocal = HistoryLocalTimeText(now);
    line.source = ScoreSourceText(ScoreSource::Upgrade);
    // In parts by id: a part is read whole before its lines go in, as a server needs, and a large
    // school's rows are never all in memory at once.
    constexpr int part = 5000;
    QVariant lastId = 0;
    for (bool more = true; more;) {
        const auto rows = db.OpenRecordset(
            QStringLiteral("Select tblExam.id, tblExam.StudentID, tblStudent.学号, tblStudent.名字, tblExam.SubjectID, "
                           "tblSubject.科目, tblExam.psRepair, tblExam.Mark, tblExam.Per, tblExam.RepairMark "
                           "From tblExam Left Join tblStudent On tblStudent.ID = tblExam.StudentID "
                           "Left Join tblSubject On tblSubject.ID = tblExam.SubjectID "
                           "Where tblExam.id > ? Order By tblExam.id Limit %1")
                .arg(part),
            {lastId});
        more = rows->RecordCount() == part;
        for (int row = 0; row < rows->RecordCount(); ++row) {
            const auto value = [&](int field) { return rows->ValueAt(row, field); };
            lastId = value(0);
            line.studentId = integerOrNull(value(1));
            line.studentNo = value(2).toString();
            line.studentName = value(3).toString();
            line.subjectId = integerOrNull(value(4));
            line.subjectName = value(5).toString();
            line.after = NormalizedScores({value(6), value(7), value(8), value(9)});
            line.prevHash = previousHash;
            line.hash = HistoryLineHash(line);
            insert.Exec({line.changedAt, line.changedLocal, line.source, line.studentId, textOrNull(line.studentNo),
                         textOrNull(line.studentName), line.subjectId, textOrNull(line.subjectName),
                         line.after.coursework, line.after.exam, line.after.ratio, line.after.term,
                         textOrNull(line.prevHash), line.hash});
            previousHash = line.hash;
        }
    }
}
