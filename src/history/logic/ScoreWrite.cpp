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

void writeRow(clsCurrentDb& db, const ScoreChange& change, bool rowExists) {
    const QVariantList key = {change.studentId, change.subjectId};
    if (!change.values)
        db.ExeSql(QStringLiteral("Delete From tblExam Where StudentID = ? And SubjectID = ?"), key);
    else if (rowExists)
        db.ExeSql(QStringLiteral("Update tblExam Set psRepair = ?, Mark = ?, RepairMark = ?, Per = ? "
                                 "Where StudentID = ? And SubjectID = ?"),
                  rowValues(*change.values) + key);
    else
        db.ExeSql(QStringLiteral("Insert Into tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
                                 "Values (?, ?, ?, ?, ?, ?)"),
                  QVariantList{change.subjectId, change.studentId} + rowValues(*change.values));
}

// Appends the line after the newest one. On the server the table is locked first, so that two
// workstations never chain to the same line; a file is already locked by the write transaction.
void appendLine(clsCurrentDb& db, HistoryLine line) {
    if (db.Backend() == DbBackend::Postgres)
        db.ExeSql(QStringLiteral("LOCK TABLE tblScoreHistory IN SHARE ROW EXCLUSIVE MODE"));
    const auto last = db.OpenRecordset(QStringLiteral("Select Hash From tblScoreHistory Order By id Desc Limit 1"));
    line.prevHash = last->RecordCount() > 0 ? last->Value(0).toString() : QString();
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
    DbTransaction transaction(db);
    const std::optional<ScoreValues> current = ReadScore(db, change.studentId, change.subjectId);
    if (current.has_value() != change.basedOn.has_value() || (current && !(*current == *change.basedOn)))
        throw ConflictError(QObject::tr("保存成绩"));
    if (current.has_value() == change.values.has_value() && (!current || *current == *change.values))
        return false;

    HistoryLine line = lineOf(context);
    line.studentId = change.studentId;
    line.subjectId = change.subjectId;
    // The names as they are now: a later rename or delete leaves the line readable.
    const auto names = db.OpenRecordset(QStringLiteral("Select (Select 学号 From tblStudent Where ID = ?), "
                                                       "(Select 名字 From tblStudent Where ID = ?), "
                                                       "(Select 科目 From tblSubject Where ID = ?)"),
                                        {change.studentId, change.studentId, change.subjectId});
    line.studentNo = names->ValueAt(0, 0).toString();
    line.studentName = names->ValueAt(0, 1).toString();
    line.subjectName = names->ValueAt(0, 2).toString();
    line.before = NormalizedScores(current.value_or(NoRow));
    line.after = NormalizedScores(change.values.value_or(NoRow));

    writeRow(db, change, current.has_value());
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
