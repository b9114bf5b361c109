#include "ScoreWrite.h"

#include "HistoryLine.h"
#include "Prompt.h"
#include "clsCurrentDb.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlQuery>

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

// Appends lines after the newest one, with the student's and subject's names as they are now (a
// later rename or delete leaves the line readable). On the server the table is locked first, so
// that two workstations never chain to the same line; a file is already locked by the write
// transaction. The chain's end is read once and then followed in memory.
class LineWriter {
public:
    explicit LineWriter(clsCurrentDb& db)
        : m_insert(db, QObject::tr("写入数据"),
                   QStringLiteral("Insert Into tblScoreHistory (ChangedAt, ChangedLocal, UserName, Source, BatchNo, "
                                  "StudentID, 学号, 名字, SubjectID, 科目, OldPsRepair, OldMark, OldPer, "
                                  "OldRepairMark, NewPsRepair, NewMark, NewPer, NewRepairMark, Note, PrevHash, Hash) "
                                  "Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {
        if (db.Backend() == DbBackend::Postgres)
            db.ExeSql(QStringLiteral("LOCK TABLE tblScoreHistory IN SHARE ROW EXCLUSIVE MODE"));
        m_lastHash =
            db.OpenRecordset(QStringLiteral("Select (Select Hash From tblScoreHistory Order By id Desc Limit 1)"))
                ->Value(0)
                .toString();
    }

    void append(HistoryLine line) {
        line.prevHash = m_lastHash;
        const QDateTime now = CurrentPrompt().now();
        line.changedAt = HistoryTimeText(now);
        line.changedLocal = HistoryLocalTimeText(now);
        line.hash = HistoryLineHash(line);
        const auto text = [](const QString& value) { return value.isEmpty() ? QVariant() : QVariant(value); };
        m_insert.Exec({line.changedAt,    line.changedLocal,      text(line.userName),    line.source,
                       line.batchNo,      line.studentId,         text(line.studentNo),   text(line.studentName),
                       line.subjectId,    text(line.subjectName), line.before.coursework, line.before.exam,
                       line.before.ratio, line.before.term,       line.after.coursework,  line.after.exam,
                       line.after.ratio,  line.after.term,        text(line.note),        text(line.prevHash),
                       line.hash});
        m_lastHash = line.hash;
    }

private:
    DbStatement m_insert;
    QString m_lastHash;
};

// The columns `columns` ("ID, ...") of the rows of `table` with the given ids, by id as text: a
// few statements of many ids each rather than one a row.
QHash<QString, QVariantList> rowsById(clsCurrentDb& db, const QString& columns, const QString& table,
                                      const QList<QVariant>& ids) {
    constexpr qsizetype chunk = 200;
    QHash<QString, QVariantList> found;
    for (qsizetype first = 0; first < ids.size(); first += chunk) {
        const QVariantList part = ids.mid(first, chunk);
        QStringList marks;
        marks.fill(QStringLiteral("?"), part.size());
        const auto rows = db.OpenRecordset(
            QStringLiteral("Select %1 From %2 Where ID In (%3)").arg(columns, table, marks.join(QStringLiteral(", "))),
            part);
        for (int row = 0; row < rows->RecordCount(); ++row) {
            QVariantList values;
            for (int field = 1; field < rows->FieldCount(); ++field)
                values << rows->ValueAt(row, field);
            found.insert(rows->ValueAt(row, 0).toString(), values);
        }
    }
    return found;
}

QList<QVariant> distinctIds(const std::vector<ScoreChange>& changes, const std::vector<std::size_t>& indexes,
                            QVariant ScoreChange::*id) {
    QList<QVariant> ids;
    QSet<QString> seen;
    for (const std::size_t index : indexes) {
        const QVariant& value = changes[index].*id;
        if (!seen.contains(value.toString())) {
            seen.insert(value.toString());
            ids << value;
        }
    }
    return ids;
}

bool changesNothing(const ScoreChange& change) {
    return change.basedOn.has_value() == change.values.has_value() &&
           (!change.basedOn || *change.basedOn == *change.values);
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
    case ScoreSource::TermArchive:
        return QObject::tr("学期归档");
    }
    return {};
}

QStringList ScoreSourceTexts() {
    QStringList texts;
    for (const ScoreSource source :
         {ScoreSource::Entry, ScoreSource::QuickEntry, ScoreSource::Import, ScoreSource::UndoImport,
          ScoreSource::DeleteStudent, ScoreSource::Restore, ScoreSource::Demo, ScoreSource::TermArchive})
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
    DbStatement read(db, QObject::tr("读取数据"),
                     QStringLiteral("Select psRepair, Mark, Per, RepairMark From tblExam "
                                    "Where StudentID = ? And SubjectID = ?"));
    // Every row is checked before any is written, so that all the rows changed meanwhile are named.
    std::vector<std::optional<ScoreValues>> held;
    std::vector<std::size_t> changed;
    for (const std::size_t index : toWrite) {
        const ScoreChange& change = changes[index];
        read.Exec({change.studentId, change.subjectId});
        QSqlQuery& row = read.Rows();
        std::optional<ScoreValues> current;
        if (row.next())
            current = ScoreValues{row.value(0), row.value(1), row.value(2), row.value(3)};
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
    if (!result.conflicts.isEmpty())
        return result;
    if (changed.empty()) {
        transaction.commit();
        return result;
    }

    const auto students = rowsById(db, QStringLiteral("ID, 学号, 名字"), QStringLiteral("tblStudent"),
                                   distinctIds(changes, changed, &ScoreChange::studentId));
    const auto subjects = rowsById(db, QStringLiteral("ID, 科目"), QStringLiteral("tblSubject"),
                                   distinctIds(changes, changed, &ScoreChange::subjectId));
    const QString unchanged = QStringLiteral("StudentID = ? And SubjectID = ? And psRepair Is ? And Mark Is ? "
                                             "And RepairMark Is ? And Per Is ?");
    // Prepared when first needed: a batch of one needs one of the three.
    std::optional<DbStatement> insert, update, remove;
    const auto run = [&](std::optional<DbStatement>& statement, const QString& text, const QVariantList& values) {
        if (!statement)
            statement.emplace(db, QObject::tr("写入数据"), text);
        return statement->Exec(values);
    };
    LineWriter lines(db);
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const ScoreChange& change = changes[changed[i]];
        const std::optional<ScoreValues>& before = held[i];
        const QVariantList key = {change.studentId, change.subjectId};
        // The row as read is checked again by the statement: a server row may change between the two.
        bool written = true;
        if (!before)
            run(insert,
                QStringLiteral("Insert Into tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
                               "Values (?, ?, ?, ?, ?, ?)"),
                QVariantList{change.subjectId, change.studentId} + rowValues(*change.values));
        else if (!change.values)
            written =
                run(remove, QStringLiteral("Delete From tblExam Where ") + unchanged, key + rowValues(*before)) == 1;
        else
            written = run(update,
                          QStringLiteral("Update tblExam Set psRepair = ?, Mark = ?, RepairMark = ?, Per = ? Where ") +
                              unchanged,
                          rowValues(*change.values) + key + rowValues(*before)) == 1;
        if (!written) {
            result.conflicts = {static_cast<int>(changed[i])};
            return result;
        }
        HistoryLine line = lineOf(context);
        line.studentId = change.studentId;
        line.subjectId = change.subjectId;
        const QVariantList student = students.value(change.studentId.toString(), {QVariant(), QVariant()});
        line.studentNo = student[0].toString();
        line.studentName = student[1].toString();
        line.subjectName = subjects.value(change.subjectId.toString(), {QVariant()})[0].toString();
        line.before = NormalizedScores(before.value_or(NoRow));
        line.after = NormalizedScores(change.values.value_or(NoRow));
        lines.append(line);
    }
    transaction.commit();
    result.written = static_cast<int>(changed.size());
    return result;
}

bool WriteScore(clsCurrentDb& db, const ScoreWriteContext& context, const ScoreChange& change) {
    const ScoreBatchResult result = WriteScores(db, context, {change});
    if (!result.conflicts.isEmpty())
        throw ConflictError(QObject::tr("保存成绩"));
    return result.written == 1;
}

int DeleteStudentScores(clsCurrentDb& db, const ScoreWriteContext& context, const QVariant& studentId) {
    DbTransaction transaction(db);
    const auto rows = db.OpenRecordset(
        QStringLiteral("Select SubjectID, psRepair, Mark, Per, RepairMark From tblExam Where StudentID = ?"),
        {studentId});
    std::vector<ScoreChange> changes;
    for (int row = 0; row < rows->RecordCount(); ++row) {
        const ScoreValues held{rows->ValueAt(row, 1), rows->ValueAt(row, 2), rows->ValueAt(row, 3),
                               rows->ValueAt(row, 4)};
        changes.push_back({studentId, rows->ValueAt(row, 0), held, std::nullopt});
    }
    if (!WriteScores(db, context, changes).conflicts.isEmpty())
        throw ConflictError(QObject::tr("删除成绩"));
    transaction.commit();
    return rows->RecordCount();
}

void WriteHistoryNote(clsCurrentDb& db, const ScoreWriteContext& context, const QString& note) {
    DbTransaction transaction(db);
    HistoryLine line = lineOf(context);
    line.note = note;
    LineWriter(db).append(line);
    transaction.commit();
}
