#include "ScoreWrite.h"

#include "HistoryLine.h"
#include "Prompt.h"
#include "clsCurrentDb.h"

#include <QObject>

namespace {

bool sameScore(const QVariant& a, const QVariant& b) {
    const QVariant x = NormalizedScore(a);
    const QVariant y = NormalizedScore(b);
    if (x.isNull() || y.isNull())
        return x.isNull() && y.isNull();
    if (x.typeId() != y.typeId())
        return false;
    return x.typeId() == QMetaType::Double ? x.toDouble() == y.toDouble() : x.toString() == y.toString();
}

const ScoreValues NoRow{};

QVariantList rowValues(const ScoreValues& values) {
    return {values.coursework, values.exam, values.term, values.ratio};
}

// Writes the row when it still holds what the change was based on; false, writing nothing, when
// it does not. A row to change or delete is checked by the statement itself.
bool writeRow(clsCurrentDb& db, const ScoreChange& change) {
    const QVariantList key = {change.studentId, change.subjectId};
    if (!change.basedOn) {
        if (ReadScore(db, change.studentId, change.subjectId))
            return false;
        db.ExeSql(QStringLiteral("Insert Into tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
                                 "Values (?, ?, ?, ?, ?, ?)"),
                  QVariantList{change.subjectId, change.studentId} + rowValues(*change.values));
        return true;
    }
    const QString unchanged = QStringLiteral("StudentID = ? And SubjectID = ? And psRepair Is ? And Mark Is ? "
                                             "And RepairMark Is ? And Per Is ?");
    const QVariantList held = key + rowValues(*change.basedOn);
    if (!change.values)
        return db.ExeSql(QStringLiteral("Delete From tblExam Where ") + unchanged, held) == 1;
    return db.ExeSql(QStringLiteral("Update tblExam Set psRepair = ?, Mark = ?, RepairMark = ?, Per = ? Where ") +
                         unchanged,
                     rowValues(*change.values) + held) == 1;
}

// Appends the line after the newest one, with the student's and subject's names as they are now
// (a later rename or delete leaves the line readable). On the server the table is locked first,
// so that two workstations never chain to the same line; a file is already locked by the write
// transaction.
void appendLine(clsCurrentDb& db, HistoryLine line) {
    if (db.Backend() == DbBackend::Postgres)
        db.ExeSql(QStringLiteral("LOCK TABLE tblScoreHistory IN SHARE ROW EXCLUSIVE MODE"));
    const auto found = db.OpenRecordset(QStringLiteral("Select (Select 学号 From tblStudent Where ID = ?), "
                                                       "(Select 名字 From tblStudent Where ID = ?), "
                                                       "(Select 科目 From tblSubject Where ID = ?), "
                                                       "(Select Hash From tblScoreHistory Order By id Desc Limit 1)"),
                                        {line.studentId, line.studentId, line.subjectId});
    line.studentNo = found->ValueAt(0, 0).toString();
    line.studentName = found->ValueAt(0, 1).toString();
    line.subjectName = found->ValueAt(0, 2).toString();
    line.prevHash = found->ValueAt(0, 3).toString();
    const QDateTime now = CurrentPrompt().now();
    line.changedAt = HistoryTimeText(now);
    line.changedLocal = HistoryLocalTimeText(now);
    line.hash = HistoryLineHash(line);
    const auto text = [](const QString& value) { return value.isEmpty() ? QVariant() : QVariant(value); };
    db.ExeSql(QStringLiteral(
                  "Insert Into tblScoreHistory (ChangedAt, ChangedLocal, UserName, Source, BatchNo, StudentID, 学号, "
                  "名字, SubjectID, 科目, OldPsRepair, OldMark, OldPer, OldRepairMark, NewPsRepair, "
                  "NewMark, NewPer, NewRepairMark, Note, PrevHash, Hash) "
                  "Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {line.changedAt,    line.changedLocal,      text(line.userName),    line.source,
               line.batchNo,      line.studentId,         text(line.studentNo),   text(line.studentName),
               line.subjectId,    text(line.subjectName), line.before.coursework, line.before.exam,
               line.before.ratio, line.before.term,       line.after.coursework,  line.after.exam,
               line.after.ratio,  line.after.term,        text(line.note),        text(line.prevHash),
               line.hash});
}

HistoryLine lineOf(const ScoreWriteContext& context) {
    HistoryLine line;
    line.userName = context.userName;
    line.source = ScoreSourceText(context.source);
    line.batchNo = context.batchNo;
    return line;
}

} // namespace

QString ScoreSourceText(ScoreSource source) {
    switch (source) {
    case ScoreSource::Entry:
        return QObject::tr("成绩录入");
    case ScoreSource::QuickEntry:
        return QObject::tr("成绩快速录入");
    case ScoreSource::Import:
        return QObject::tr("导入");
    case ScoreSource::UndoImport:
        return QObject::tr("撤销导入");
    case ScoreSource::DeleteStudent:
        return QObject::tr("删除学生");
    case ScoreSource::Restore:
        return QObject::tr("恢复");
    case ScoreSource::Demo:
        return QObject::tr("示范数据");
    }
    return {};
}

QStringList ScoreSourceTexts() {
    QStringList texts;
    for (const ScoreSource source :
         {ScoreSource::Entry, ScoreSource::QuickEntry, ScoreSource::Import, ScoreSource::UndoImport,
          ScoreSource::DeleteStudent, ScoreSource::Restore, ScoreSource::Demo})
        texts << ScoreSourceText(source);
    return texts;
}

bool ScoreValues::operator==(const ScoreValues& other) const {
    return sameScore(coursework, other.coursework) && sameScore(exam, other.exam) && sameScore(ratio, other.ratio) &&
           sameScore(term, other.term);
}

QVariant NormalizedScore(const QVariant& value) {
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double)
        return value;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok ? QVariant(number) : QVariant(value.toString());
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? QVariant(number) : QVariant(value.toString());
}

ScoreValues NormalizedScores(const ScoreValues& values) {
    return {NormalizedScore(values.coursework), NormalizedScore(values.exam), NormalizedScore(values.ratio),
            NormalizedScore(values.term)};
}

std::optional<ScoreValues> ReadScore(clsCurrentDb& db, const QVariant& studentId, const QVariant& subjectId) {
    const auto row = db.OpenRecordset(
        QStringLiteral("Select psRepair, Mark, Per, RepairMark From tblExam Where StudentID = ? And SubjectID = ?"),
        {studentId, subjectId});
    if (row->RecordCount() == 0)
        return std::nullopt;
    return ScoreValues{row->ValueAt(0, 0), row->ValueAt(0, 1), row->ValueAt(0, 2), row->ValueAt(0, 3)};
}

bool WriteScore(clsCurrentDb& db, const ScoreWriteContext& context, const ScoreChange& change) {
    if (change.basedOn.has_value() == change.values.has_value() &&
        (!change.basedOn || *change.basedOn == *change.values))
        return false;
    DbTransaction transaction(db);
    if (!writeRow(db, change))
        throw ConflictError(QObject::tr("保存成绩"));
    HistoryLine line = lineOf(context);
    line.studentId = change.studentId;
    line.subjectId = change.subjectId;
    line.before = NormalizedScores(change.basedOn.value_or(NoRow));
    line.after = NormalizedScores(change.values.value_or(NoRow));
    appendLine(db, line);
    transaction.commit();
    return true;
}

int DeleteStudentScores(clsCurrentDb& db, const ScoreWriteContext& context, const QVariant& studentId) {
    DbTransaction transaction(db);
    const auto rows = db.OpenRecordset(
        QStringLiteral("Select SubjectID, psRepair, Mark, Per, RepairMark From tblExam Where StudentID = ?"),
        {studentId});
    for (int row = 0; row < rows->RecordCount(); ++row) {
        const ScoreValues held{rows->ValueAt(row, 1), rows->ValueAt(row, 2), rows->ValueAt(row, 3),
                               rows->ValueAt(row, 4)};
        WriteScore(db, context, {studentId, rows->ValueAt(row, 0), held, std::nullopt});
    }
    transaction.commit();
    return rows->RecordCount();
}

void WriteHistoryNote(clsCurrentDb& db, const ScoreWriteContext& context, const QString& note) {
    DbTransaction transaction(db);
    HistoryLine line = lineOf(context);
    line.note = note;
    appendLine(db, line);
    transaction.commit();
}
