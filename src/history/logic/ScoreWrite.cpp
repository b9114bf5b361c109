/*
 * Changes score rows and records each change as a line of a hash-chained history, both in one
 * transaction. WriteScores is the centre: it drops changes that change nothing, locks the history,
 * reads the rows concerned in bulk, checks all of them against what the caller saw, and only then
 * writes rows and lines. A conflict returns before the commit. The single-score and delete-student
 * functions build changes and go through it; a note takes the same lock and line writer but
 * touches no score row. The lock must come before the chain's end is read, and the flush before
 * the commit.
 */
#include "ScoreWrite.h"

#include "HistoryLine.h"
#include "Prompt.h"
#include "clsCurrentDb.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <array>

namespace {

// Both sides are normalised first, so the text "85" equals the number 85 and a blank text equals
// null. After that a value is null, a Double or a QString, which is why two kinds of comparison
// are enough.
bool sameScore(const QVariant& a, const QVariant& b) {
    const QVariant x = NormalizedScore(a);
    const QVariant y = NormalizedScore(b);
    // Two empty scores are equal, but an empty score is not 0.
    if (x.isNull() || y.isNull())
        return x.isNull() && y.isNull();
    if (x.typeId() != y.typeId())
        return false;
    return x.typeId() == QMetaType::Double ? x.toDouble() == y.toDouble() : x.toString() == y.toString();
}

// Stands in a history line for a row that does not exist: four nulls. A deletion has it as the new
// values, and the check of the history accepts a missing row when its newest line ends so.
const ScoreValues NoRow{};

// In the order psRepair, Mark, RepairMark, Per, with term before ratio, unlike ScoreValues itself.
// The Insert, the Update and the unchanged condition in WriteScores list their columns in this
// order and must change together with it.
QVariantList rowValues(const ScoreValues& values) {
    return {values.coursework, values.exam, values.term, values.ratio};
}

using RowKey = std::pair<qint64, qint64>; // student, subject

// Through toLongLong, so that the same id gives the same key whether the QVariant holds an int, a
// 64-bit number or a text.
RowKey keyOf(const ScoreChange& change) {
    return {change.studentId.toLongLong(), change.subjectId.toLongLong()};
}

// Runs `statement`, whose "%1" stands for a list of "?", once for every few of `ids`: the list has
// one of a few lengths, filled up with the last id, so that each length is prepared only once.
void readByIds(clsCurrentDb& db, const QString& statement, const QVariantList& before, const QList<qint64>& ids,
               const std::function<void(const DbStatement& row)>& visit) {
    // The list must hold the statement's last parameters, since `before` is bound ahead of it. 300
    // ids take two statements: 256, then 64 for the remaining 44, with the last id repeated 20
    // times. A repeated id in an In list returns no row twice. With no ids, no statement runs.
    constexpr std::array<qsizetype, 5> lengths{1, 4, 16, 64, 256};
    for (qsizetype first = 0; first < ids.size();) {
        const qsizetype left = ids.size() - first;
        // The search leaves out the last length, so its "not found" result points at 256, the
        // right length when more than 64 ids are left.
        const qsizetype length = *std::find_if(lengths.begin(), lengths.end() - 1,
                                               [left](qsizetype candidate) { return candidate >= left; });
        QVariantList values = before;
        // Past the end of the ids, std::min keeps giving the last one.
        for (qsizetype i = 0; i < length; ++i)
            values << ids[std::min(first + i, ids.size() - 1)];
        QStringList marks;
        marks.fill(QStringLiteral("?"), length);
        db.Statement(QObject::tr("读取数据"), statement.arg(marks.join(QStringLiteral(", ")))).Read(values, visit);
        first += length;
    }
}

// Empty when the history has no lines yet; the first line then carries an empty previous hash.
QString newestLineHash(clsCurrentDb& db) {
    QString hash;
    db.Statement(QObject::tr("读取数据"), QStringLiteral("Select Hash From tblScoreHistory Order By id Desc Limit 1"))
        .Read({}, [&hash](const DbStatement& row) { hash = row.Value(0).toString(); });
    return hash;
}

// What a batch is checked against and its lines are made of: the rows as they are now, the names
// of the students and subjects, and the newest line of the chain.
struct BatchRead {
    // A key that is missing means there is no row. A row whose scores are all null is present,
    // with four nulls.
    QHash<RowKey, ScoreValues> rows;
    QHash<qint64, std::pair<QString, QString>> students; // 学号, 名字
    QHash<qint64, QString> subjects;
    // Unset when the batch query returned no student, so that the hash was not read; an empty
    // string when it was read and the history has no lines.
    std::optional<QString> newestHash;
};

// One statement for every few hundred rows of a subject, rather than several a row.
BatchRead readBatch(clsCurrentDb& db, const std::vector<ScoreChange>& changes,
                    const std::vector<std::size_t>& indexes) {
    QHash<qint64, QList<qint64>> studentsBySubject;
    QSet<RowKey> seen;
    // Several changes may name the same student and subject; the pair is asked for once.
    for (const std::size_t index : indexes) {
        const RowKey key = keyOf(changes[index]);
        if (!seen.contains(key)) {
            seen.insert(key);
            studentsBySubject[key.second] << key.first;
        }
    }
    BatchRead read;
    read.rows.reserve(seen.size());
    for (auto subject = studentsBySubject.cbegin(); subject != studentsBySubject.cend(); ++subject) {
        const qint64 subjectId = subject.key();
        readByIds(
            db,
            QStringLiteral("Select st.ID, st.学号, st.名字, e.StudentID, e.psRepair, e.Mark, e.Per, "
                           "e.RepairMark, (Select 科目 From tblSubject Where ID = ?), "
                           "(Select Hash From tblScoreHistory Order By id Desc Limit 1) From tblStudent st "
                           "Left Join tblExam e On e.StudentID = st.ID And e.SubjectID = ? Where st.ID In (%1)"),
            {subjectId, subjectId}, subject.value(), [&](const DbStatement& row) {
                const qint64 studentId = row.Value(0).toLongLong();
                read.students.insert(studentId, {row.Value(1).toString(), row.Value(2).toString()});
                // The left join gives nulls for a missing score row. StudentID tells this apart
                // from a row that exists with empty scores.
                if (!row.IsNull(3))
                    read.rows.insert({studentId, subjectId}, {row.Value(4), row.Value(5), row.Value(6), row.Value(7)});
                read.subjects.insert(subjectId, row.Value(8).toString());
                // Fetched along with the rows to save a statement. Each row repeats the same
                // value, as this transaction has added no line yet.
                read.newestHash = row.Value(9).toString();
            });
        // A row may outlive its student (deleted by another tool); its line then names nobody.
        QList<qint64> unnamed;
        // The query above starts from tblStudent, so it cannot find these rows. Left out, they
        // would look like rows that do not exist and be reported as conflicts.
        for (const qint64 studentId : subject.value())
            if (!read.students.contains(studentId))
                unnamed << studentId;
        readByIds(db,
                  QStringLiteral("Select StudentID, psRepair, Mark, Per, RepairMark From tblExam "
                                 "Where SubjectID = ? And StudentID In (%1)"),
                  {subjectId}, unnamed, [&](const DbStatement& row) {
                      read.rows.insert({row.Value(0).toLongLong(), subjectId},
                                       {row.Value(1), row.Value(2), row.Value(3), row.Value(4)});
                  });
        // Only when none of the subject's students was found. The outer Select gives one row even
        // if the subject is gone, so there is a value to read and the name is then empty.
        if (!read.subjects.contains(subjectId))
            read.subjects.insert(subjectId, db.OpenRecordset(QStringLiteral("Select (Select 科目 From tblSubject "
                                                                            "Where ID = ?)"),
                                                             {subjectId})
                                                ->Value(0)
                                                .toString());
    }
    return read;
}

// Appends lines after the newest one, all at one moment (they are one transaction), with the
// student's and subject's names as they are now (a later rename or delete leaves the line
// readable). On the server the caller has locked the table, so that two workstations never chain
// to the same line; a file is already locked by the write transaction. The chain's end is read
// once and then followed in memory.
class LineWriter {
public:
    // The hash must have been read under the history lock in the caller's transaction; otherwise
    // another line could already follow the one it belongs to.
    LineWriter(clsCurrentDb& db, const ScoreWriteContext& context, const QString& newestHash)
        : m_db(db), m_lastHash(newestHash) {
        const QDateTime now = CurrentPrompt().now();
        m_line.changedAt = HistoryTimeText(now);
        m_line.changedLocal = HistoryLocalTimeText(now);
        m_line.userName = context.userName;
        m_line.source = ScoreSourceText(context.source);
        m_line.batchNo = context.batchNo;
    }

    // The line of this writer's moment and context, for the caller to fill in.
    HistoryLine& next() { return m_line; }

    // Completes the line, queues its values and makes its hash the link for the next line, before
    // it is in the database. The previous hash is set first, so that the line's own hash is
    // computed with it in place.
    void append() {
        HistoryLine& line = m_line;
        line.prevHash = m_lastHash;
        line.hash = HistoryLineHash(line);
        // Empty texts are stored as null, for example the previous hash of the very first line.
        const auto text = [](const QString& value) { return value.isEmpty() ? QVariant() : QVariant(value); };
        // Same order as the columns in insertStatement. Here ratio stands before term, unlike in
        // rowValues.
        m_pending << QVariantList{
            line.changedAt,    line.changedLocal,      text(line.userName),    line.source,
            line.batchNo,      line.studentId,         text(line.studentNo),   text(line.studentName),
            line.subjectId,    text(line.subjectName), line.before.coursework, line.before.exam,
            line.before.ratio, line.before.term,       line.after.coursework,  line.after.exam,
            line.after.ratio,  line.after.term,        text(line.note),        text(line.prevHash),
            line.hash};
        ++m_pendingLines;
        m_lastHash = line.hash;
        if (m_pendingLines == LinesAtOnce)
            flush();
    }

    // Writes the lines appended so far; the caller's transaction holds them with their rows.
    void flush() {
        // Several lines a statement, in their order; a few statement lengths, each prepared once.
        qsizetype first = 0;
        // `first` counts values, not lines, so it is divided by FieldCount. 13 pending lines go
        // out as 8, 4 and 1; with nothing pending no statement runs. The lines must go in order,
        // because the chain is followed by ascending id.
        for (int lines = LinesAtOnce; lines > 0; lines /= 2) {
            for (; m_pendingLines - first / FieldCount >= lines; first += lines * FieldCount)
                m_db.Statement(QObject::tr("写入数据"), insertStatement(lines))
                    .Exec(m_pending.mid(first, lines * FieldCount));
        }
        m_pending.clear();
        m_pendingLines = 0;
    }

private:
    static constexpr int LinesAtOnce = 16;
    // The number of columns in insertStatement and of values queued by append(); a new column
    // changes all three places. A full statement has 16 * 21 = 336 parameters.
    static constexpr int FieldCount = 21;

    static QString insertStatement(int lines) {
        QStringList marks;
        marks.fill(QStringLiteral("?"), FieldCount);
        QStringList rows;
        rows.fill(QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')'), lines);
        return QStringLiteral("Insert Into tblScoreHistory (ChangedAt, ChangedLocal, UserName, Source, BatchNo, "
                              "StudentID, 学号, 名字, SubjectID, 科目, OldPsRepair, OldMark, OldPer, "
                              "OldRepairMark, NewPsRepair, NewMark, NewPer, NewRepairMark, Note, PrevHash, Hash) "
                              "Values ") +
               rows.join(QStringLiteral(", "));
    }

    clsCurrentDb& m_db;
    // One object serves all lines, and what the caller set stays until it is overwritten. A field
    // that differs between lines must be set before each append().
    HistoryLine m_line;
    QString m_lastHash;
    // Nothing writes these on destruction, so the caller has to flush() before it commits.
    QVariantList m_pending;
    int m_pendingLines = 0;
};

// On the server the history is locked before the rows are read: every change the program makes
// takes this lock, so no other workstation's save comes between the check and the write.
void lockHistory(clsCurrentDb& db) {
    // This mode conflicts with itself and with writers of the table but lets plain reads through.
    // PostgreSQL holds it until the transaction ends, so it has to be taken inside one.
    if (db.Backend() == DbBackend::Postgres)
        db.ExeSql(QStringLiteral("LOCK TABLE tblScoreHistory IN SHARE ROW EXCLUSIVE MODE"));
}

// Judged from the change alone, without the database: no row before and after, or equal scores. A
// text "85" in place of the number 85 is no change.
bool changesNothing(const ScoreChange& change) {
    return change.basedOn.has_value() == change.values.has_value() &&
           (!change.basedOn || *change.basedOn == *change.values);
}

} // namespace

// The text itself is stored in the history line, so a changed wording applies only to lines
// written afterwards.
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
    case ScoreSource::TermArchive:
        return QObject::tr("学期归档");
    case ScoreSource::Upgrade:
        return QObject::tr("数据库升级");
    }
    return {};
}

QStringList ScoreSourceTexts() {
    QStringList texts;
    // Listed by hand, in the order of the result; a new source has to be added here as well as in
    // the switch above.
    for (const ScoreSource source : {ScoreSource::Entry, ScoreSource::QuickEntry, ScoreSource::Import,
                                     ScoreSource::UndoImport, ScoreSource::DeleteStudent, ScoreSource::Restore,
                                     ScoreSource::Demo, ScoreSource::TermArchive, ScoreSource::Upgrade})
        texts << ScoreSourceText(source);
    return texts;
}

// Uses sameScore, so values typed as text can be compared with the numbers read from the database.
bool ScoreValues::operator==(const ScoreValues& other) const {
    return sameScore(coursework, other.coursework) && sameScore(exam, other.exam) && sameScore(ratio, other.ratio) &&
           sameScore(term, other.term);
}

// Brings a score to one of three forms: null, a Double or a QString. " 85 " and the integer 85
// both become 85.0, and a blank text becomes null.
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
        // The trimmed copy is only for the number test. Other text keeps its spaces, so "A" and "A
        // " remain different scores.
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

// No value means there is no row; a row with empty scores comes back as nulls. The columns are
// selected in the order of ScoreValues' members, not that of rowValues.
std::optional<ScoreValues> ReadScore(clsCurrentDb& db, const QVariant& studentId, const QVariant& subjectId) {
    const auto row = db.OpenRecordset(
        QStringLiteral("Select psRepair, Mark, Per, RepairMark From tblExam Where StudentID = ? And SubjectID = ?"),
        {studentId, subjectId});
    if (row->RecordCount() == 0)
        return std::nullopt;
    return ScoreValues{row->ValueAt(0, 0), row->ValueAt(0, 1), row->ValueAt(0, 2), row->ValueAt(0, 3)};
}

// Either all remaining changes are written or none is committed. `conflicts` holds positions in
// `changes`, not in the filtered list, so the caller can name its own rows. An empty result means
// there was nothing to write.
ScoreBatchResult WriteScores(clsCurrentDb& db, const ScoreWriteContext& context,
                             const std::vector<ScoreChange>& changes, const HoldsBasedOn& holdsBasedOn) {
    ScoreBatchResult result;
    std::vector<std::size_t> toWrite;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (!changesNothing(changes[i]))
            toWrite.push_back(i);
    }
    if (toWrite.empty())
        return result;
    DbTransaction transaction(db);
    // Locked before the read, so that the rows and the chain's end stay current for everyone who
    // takes the same lock.
    lockHistory(db);
    const BatchRead read = readBatch(db, changes, toWrite);
    const QHash<RowKey, ScoreValues>& rows = read.rows;
    // Every row is checked before any is written, so that all the rows changed meanwhile are named.
    std::vector<std::optional<ScoreValues>> held;
    std::vector<std::size_t> changed;
    for (const std::size_t index : toWrite) {
        const ScoreChange& change = changes[index];
        const auto found = rows.constFind(keyOf(change));
        const std::optional<ScoreValues> current =
            found == rows.cend() ? std::nullopt : std::optional<ScoreValues>(*found);
        // The caller's own test, if given, replaces the comparison with basedOn; it gets the
        // position in `changes` and the row as it is now, or no value. Otherwise the row must
        // still be missing, or still hold equal scores.
        const bool holds = holdsBasedOn ? holdsBasedOn(index, current)
                                        : current.has_value() == change.basedOn.has_value() &&
                                              (!current || *current == *change.basedOn);
        if (!holds) {
            result.conflicts << static_cast<int>(index);
        } else if (current.has_value() != change.values.has_value() || (current && !(*current == *change.values))) {
            held.push_back(current);
            changed.push_back(index);
        }
    }
    // Returns ahead of the first write, with the transaction uncommitted.
    if (!result.conflicts.isEmpty())
        return result;
    if (changed.empty()) {
        transaction.commit();
        return result;
    }

    const QString write = QObject::tr("写入数据");
    // "Is" matches null with null. With "=" a row that has an empty score would never match, and
    // its update or delete would look like a conflict.
    const QString unchanged = QStringLiteral("StudentID = ? And SubjectID = ? And psRepair Is ? And Mark Is ? "
                                             "And RepairMark Is ? And Per Is ?");
    // The separate read is needed only when the batch query found no student, for instance when
    // all of them are deleted.
    LineWriter lines(db, context, read.newestHash ? *read.newestHash : newestLineHash(db));
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const ScoreChange& change = changes[changed[i]];
        // The values exactly as read, not normalised, because the statement compares them with
        // what the row stores.
        const std::optional<ScoreValues>& before = held[i];
        const QVariantList key = {change.studentId, change.subjectId};
        // The row as read is checked again by the statement: a row may be changed by another tool
        // between the two.
        bool written = true;
        // With no row before, the new values are present: a change with neither was sorted out
        // above. The same holds for the old values in the other two branches.
        if (!before)
            db.Statement(write, QStringLiteral("Insert Into tblExam (StudentID, SubjectID, psRepair, Mark, RepairMark, "
                                               "Per) Values (?, ?, ?, ?, ?, ?)"))
                .Exec(key + rowValues(*change.values));
        else if (!change.values)
            written = db.Statement(write, QStringLiteral("Delete From tblExam Where ") + unchanged)
                          .Exec(key + rowValues(*before)) == 1;
        else
            written = db.Statement(write, QStringLiteral("Update tblExam Set psRepair = ?, Mark = ?, RepairMark = ?, "
                                                         "Per = ? Where ") +
                                              unchanged)
                          .Exec(rowValues(*change.values) + key + rowValues(*before)) == 1;
        // No row matched, so it has changed since it was read. The same happens when an earlier
        // change of this batch has altered the row, as both were checked against the first read.
        // The return skips the commit for the rows and lines already sent.
        if (!written) {
            result.conflicts = {static_cast<int>(changed[i])};
            return result;
        }
        HistoryLine& line = lines.next();
        line.studentId = change.studentId;
        line.subjectId = change.subjectId;
        // A deleted student is not in the map, so value() gives two empty names.
        std::tie(line.studentNo, line.studentName) = read.students.value(change.studentId.toLongLong());
        line.subjectName = read.subjects.value(change.subjectId.toLongLong());
        // An insert records four nulls as the old values, a delete four nulls as the new ones.
        // Normalising makes the line independent of whether a score came as text or number.
        line.before = NormalizedScores(before.value_or(NoRow));
        line.after = NormalizedScores(change.values.value_or(NoRow));
        lines.append();
    }
    // For 20 changes, append() has sent 16 lines by now and the last 4 go here.
    lines.flush();
    transaction.commit();
    result.written = static_cast<int>(changed.size());
    return result;
}

// False when there was nothing to change, such as 85 replaced by "85"; a conflict throws, so it
// cannot be mistaken for that.
bool WriteScore(clsCurrentDb& db, const ScoreWriteContext& context, const ScoreChange& change) {
    const ScoreBatchResult result = WriteScores(db, context, {change});
    if (!result.conflicts.isEmpty())
        throw ConflictError(QObject::tr("保存成绩"));
    return result.written == 1;
}

// Turns each row into a change from its present scores to no row, so that every deletion gets its
// history line. The outer transaction spans the read and the deletes.
int DeleteStudentScores(clsCurrentDb& db, const ScoreWriteContext& context, const QVariant& studentId) {
    DbTransaction transaction(db);
    const auto rows = db.OpenRecordset(
        QStringLiteral("Select SubjectID, psRepair, Mark, Per, RepairMark From tblExam Where StudentID = ?"),
        {studentId});
    std::vector<ScoreChange> changes;
    for (int row = 0; row < rows->RecordCount(); ++row) {
        const ScoreValues held{rows->ValueAt(row, 1), rows->ValueAt(row, 2), rows->ValueAt(row, 3),
                               rows->ValueAt(row, 4)};
        // The scores just read serve as basedOn; WriteScores compares them again under the lock
        // and so notices a row changed in between.
        changes.push_back({studentId, rows->ValueAt(row, 0), held, std::nullopt});
    }
    if (!WriteScores(db, context, changes).conflicts.isEmpty())
        throw ConflictError(QObject::tr("删除成绩"));
    transaction.commit();
    // Also the number deleted: a change from a row to no row is never dropped as unchanged. A
    // student without scores gives 0.
    return rows->RecordCount();
}

// The line has neither student nor subject id, so the check of the history matches it with no
// score row, yet it is a link of the chain like any other.
void WriteHistoryNote(clsCurrentDb& db, const ScoreWriteContext& context, const QString& note) {
    DbTransaction transaction(db);
    lockHistory(db);
    LineWriter lines(db, context, newestLineHash(db));
    lines.next().note = note;
    lines.append();
    lines.flush();
    transaction.commit();
}
