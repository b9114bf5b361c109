/*
 * Turns a dry-run report into score changes under a new batch number, and reverses such a batch
 * from its history lines. WriteScoreImport collects changes from the accepted rows and hands them
 * in groups to WriteScores, together with the values the dry run saw, so that a later edit shows
 * up as a conflict. UndoScoreImport walks the batch's lines backwards and writes the old values
 * through WriteScore. Both work in one transaction that takes effect at commit(), so an exception
 * or an early return leaves nothing behind. The batch number links import, undo and the batch
 * list.
 */
#include "ScoreImport.h"

#include "DbError.h"
#include "ImportDryRun.h"
#include "Recordset.h"
#include "ScoreWrite.h"
#include "clsCurrentDb.h"

#include <QHash>
#include <QObject>

namespace {

// A missing score becomes a null QVariant, which stays distinct from a score of 0.
QVariant scoreValue(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

// The row as the dry run saw it, and as it is to be: a value the file does not give stays.
ScoreValues valuesOf(const ImportedScores& scores) {
    return {scoreValue(scores.coursework), scoreValue(scores.exam), scoreValue(scores.ratio), scoreValue(scores.term)};
}

// Each field is decided by whether the file gave it, not by its value: before 80/70 and after -/0
// gives 80/0. An import can therefore overwrite a score but not clear one.
ImportedScores merged(const ImportedScores& before, const ImportedScores& after) {
    return {after.coursework ? after.coursework : before.coursework, after.exam ? after.exam : before.exam,
            after.ratio ? after.ratio : before.ratio, after.term ? after.term : before.term};
}

// The batch after the largest so far. On the server the history stays locked until the caller's
// transaction ends, so that two imports never take the same number; a file is locked already.
qint64 nextBatchNo(clsCurrentDb& db) {
    // This lock mode conflicts with itself and with the locks inserts take, while plain reads go
    // on. It has to come before the Max query, or two imports could read the same maximum.
    if (db.Backend() == DbBackend::Postgres)
        db.ExeSql(QStringLiteral("LOCK TABLE tblScoreHistory IN SHARE ROW EXCLUSIVE MODE"));
    // On an empty history Max is null, which converts to 0, so the first batch is number 1.
    return db.OpenRecordset(QStringLiteral("Select Max(BatchNo) From tblScoreHistory"))->Value(0).toLongLong() + 1;
}

// The hash holds the subjects already resolved in this import, under a case-folded key. Two rows
// that spell a new subject "Art" and "art" thus share one id, and the second needs no query.
qint64 subjectIdFor(clsCurrentDb& db, QHash<QString, qint64>& created, const QString& name, ScoreImportResult& result) {
    const QString key = name.toCaseFolded();
    if (const auto found = created.constFind(key); found != created.constEnd())
        return found.value();
    // Someone may have added it since the dry run.
    auto existing = db.OpenRecordset(QStringLiteral("Select Min(ID) From tblSubject Where 科目 = ?"), {name});
    if (existing->Value(0).isNull()) {
        db.ExeSql(QStringLiteral("Insert Into tblSubject (科目) Values (?)"), {name});
        // Max picks the row just inserted, whereas the look-up above takes the oldest row of that
        // name. The counter rises only for a real insert, not for a subject found here.
        existing = db.OpenRecordset(QStringLiteral("Select Max(ID) From tblSubject Where 科目 = ?"), {name});
        ++result.addedSubjects;
    }
    const qint64 id = existing->Value(0).toLongLong();
    created.insert(key, id);
    return id;
}

// The file's row and subject of the change at `index` of the batch WriteScoreImport writes.
std::pair<int, QString> originOf(const ImportReport& report, int index) {
    // Must pass over the same rows as the loop in WriteScoreImport, or the message names the wrong
    // one. With rows of 2 scores, an error and 3 scores, index 3 becomes 1 after the first row and
    // lands on the second score of the third.
    for (const RowResult& row : report.rows) {
        if (row.outcome == RowOutcome::Error)
            continue;
        if (index < row.scores.size())
            return {row.row, row.scores.at(index).subject};
        index -= int(row.scores.size());
    }
    return {};
}

// Reads four neighbouring columns in the field order coursework, exam, ratio, term. The Old and
// New columns in the undo query have to stay in this order.
ScoreValues lineValues(const Recordset& lines, int row, int first) {
    return {lines.ValueAt(row, first), lines.ValueAt(row, first + 1), lines.ValueAt(row, first + 2),
            lines.ValueAt(row, first + 3)};
}

bool isEmpty(const ScoreValues& values) {
    return values.coursework.isNull() && values.exam.isNull() && values.ratio.isNull() && values.term.isNull();
}

int lineCount(clsCurrentDb& db, qint64 batchNo, ScoreSource source) {
    return db
        .OpenRecordset(QStringLiteral("Select Count(*) From tblScoreHistory Where BatchNo = ? And Source = ?"),
                       {batchNo, ScoreSourceText(source)})
        ->Value(0)
        .toInt();
}

} // namespace

ScoreImportResult WriteScoreImport(clsCurrentDb& db, const ImportReport& report, const QString& userName,
                                   const std::function<void(int written)>& afterRow) {
    ScoreImportResult result;
    DbTransaction transaction(db);
    result.batchNo = nextBatchNo(db);
    const ScoreWriteContext context{ScoreSource::Import, userName, result.batchNo};
    QHash<QString, qint64> subjects;
    std::vector<ScoreChange> changes;
    int firstChange = 0; // the index in the whole import of changes.front()
    int rows = 0;
    // Rows whose scores sit in `changes` and have not been reported to afterRow yet.
    int rowsInChanges = 0;
    // The write path takes the rows in batches of a few thousand: few statements each, and the
    // batch's own state stays small however long the file is. One transaction holds them all.
    const auto write = [&] {
        const ScoreBatchResult batch = WriteScores(db, context, changes);
        if (!batch.conflicts.isEmpty()) {
            // The conflict index counts within the group, so the changes written earlier are
            // added: 5001 before it and conflict 3 give 5004. The throw leaves the transaction
            // uncommitted, which drops the earlier groups as well.
            const auto [row, subject] = originOf(report, firstChange + batch.conflicts.first());
            throw DbError(QObject::tr("导入成绩"),
                          QObject::tr("第 %1 行的%2成绩在试导入之后已被修改,请重新试导入。").arg(row).arg(subject));
        }
        result.writtenScores += batch.written;
        firstChange += int(changes.size());
        changes.clear();
        for (; rowsInChanges > 0; --rowsInChanges)
            if (++rows; afterRow)
                afterRow(rows);
    };
    constexpr std::size_t BatchSize = 5000;
    changes.reserve(BatchSize);
    for (const RowResult& row : report.rows) {
        if (row.outcome == RowOutcome::Error || row.scores.isEmpty())
            continue;
        for (const PlannedScore& score : row.scores) {
            // A subject id of 0 marks a subject the dry run did not find.
            const qint64 subjectId =
                score.subjectId != 0 ? score.subjectId : subjectIdFor(db, subjects, score.subject, result);
            // What the dry run saw is the expected state for the write path; nullopt says that no
            // score row existed then.
            const std::optional<ScoreValues> basedOn =
                score.existing ? std::optional(valuesOf(score.before)) : std::nullopt;
            changes.push_back({score.studentId, subjectId, basedOn, valuesOf(merged(score.before, score.after))});
        }
        ++rowsInChanges;
        // Tested after a whole row, so one row's scores are not split between groups. A group may
        // therefore exceed 5000 by part of a row: 4999 changes plus a row of 3 makes 5002.
        if (changes.size() >= BatchSize)
            write();
    }
    if (rowsInChanges > 0)
        write();
    transaction.commit();
    return result;
}

ImportUndoResult UndoScoreImport(clsCurrentDb& db, qint64 batchNo, const QString& userName) {
    ImportUndoResult result;
    DbTransaction transaction(db);
    // Newest first, so that a score the batch changed twice ends with its first old values.
    const auto lines = db.OpenRecordset(
        QStringLiteral("Select StudentID, SubjectID, 学号, 名字, 科目, OldPsRepair, OldMark, OldPer, OldRepairMark, "
                       "NewPsRepair, NewMark, NewPer, NewRepairMark From tblScoreHistory "
                       "Where BatchNo = ? And Source = ? Order By id Desc"),
        {batchNo, ScoreSourceText(ScoreSource::Import)});
    if (lines->RecordCount() == 0) {
        result.refusal = QObject::tr("没有批次 %1 的导入").arg(batchNo);
        return result;
    }
    // Undo lines carry the batch number of the import and differ by source, so a single one shows
    // that the batch was taken back.
    if (lineCount(db, batchNo, ScoreSource::UndoImport) > 0) {
        result.refusal = QObject::tr("批次 %1 已经撤销过了,没有再改动").arg(batchNo);
        return result;
    }
    const ScoreWriteContext context{ScoreSource::UndoImport, userName, batchNo};
    for (int row = 0; row < lines->RecordCount(); ++row) {
        const QVariant studentId = lines->ValueAt(row, 0);
        const QVariant subjectId = lines->ValueAt(row, 1);
        const ScoreValues before = lineValues(*lines, row, 5);
        const ScoreValues after = lineValues(*lines, row, 9);
        // Checked here rather than left to the write path: its conflict would spoil the whole undo.
        const std::optional<ScoreValues> current = ReadScore(db, studentId, subjectId);
        // The score must still hold what the import wrote. For a score changed 70 to 80 to 90 in
        // one batch, the newer line finds 90 and restores 80, then the older line finds that 80
        // and restores 70.
        if (!current || !(*current == after)) {
            result.untouched.append({lines->ValueAt(row, 2).toString(), lines->ValueAt(row, 3).toString(),
                                     lines->ValueAt(row, 4).toString()});
            continue;
        }
        // Four null old values are read as "no row before the import". The write then passes
        // nullopt as the new state, which deletes the row, with `after` as the state it expects to
        // find.
        const bool created = isEmpty(before);
        WriteScore(db, context, {studentId, subjectId, after, created ? std::nullopt : std::optional(before)});
        ++(created ? result.deleted : result.restored);
    }
    transaction.commit();
    return result;
}

QList<ImportBatch> ImportBatches(clsCurrentDb& db) {
    const QString imported = ScoreSourceText(ScoreSource::Import);
    // Import and undo lines of a batch fall into one group. The Case expressions separate them:
    // the user name and score count come from import lines, and one undo line or more sets
    // `undone`. The three parameters fill the Source tests in order of appearance.
    const auto rows = db.OpenRecordset(
        QStringLiteral("Select BatchNo, Min(ChangedLocal), Min(Case When Source = ? Then UserName End), "
                       "Sum(Case When Source = ? Then 1 Else 0 End), Sum(Case When Source = ? Then 1 Else 0 End) "
                       "From tblScoreHistory Where BatchNo Is Not Null Group By BatchNo Order By BatchNo Desc"),
        {imported, imported, ScoreSourceText(ScoreSource::UndoImport)});
    QList<ImportBatch> batches;
    for (int i = 0; i < rows->RecordCount(); ++i) {
        batches.append({rows->ValueAt(i, 0).toLongLong(), rows->ValueAt(i, 1).toString(),
                        rows->ValueAt(i, 2).toString(), rows->ValueAt(i, 3).toInt(), rows->ValueAt(i, 4).toInt() > 0});
    }
    return batches;
}

// Looks at the counts and the untouched list, not at `refusal`, which the caller has to check
// first.
QStringList UndoReportLines(qint64 batchNo, const ImportUndoResult& result) {
    QStringList lines{QObject::tr("已撤销批次 %1: 恢复 %2, 删除 %3, 未撤销 %4")
                          .arg(batchNo)
                          .arg(result.restored)
                          .arg(result.deleted)
                          .arg(result.untouched.size())};
    for (const UntouchedScore& score : result.untouched)
        lines.append(
            QObject::tr("未撤销: %1 %2 %3(导入后又被修改过)").arg(score.studentNo, score.studentName, score.subject));
    return lines;
}
