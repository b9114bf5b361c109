/*
 * Closes a term by copying the live score rows, the comments and the subject rules under a new
 * tblTerm ID, ranks the copy and, on request, empties the live scores. The summary, the copy and
 * the clearing all read through CurrentRows, so they agree on which score rows count.
 * CheckTermName stands before every write of a name, in closing and renaming alike. Clearing and
 * deleting write a backup before their transaction opens, so an exception from the backup comes
 * before any change. Within a closing the order is fixed: term row, copies, ranks worked out from
 * the copies, removal, commit.
 */
#include "TermArchive.h"

#include "BackupFiles.h"
#include "Prompt.h"
#include "ScoreSet.h"
#include "ScoreWrite.h"
#include "TermTrend.h"
#include "clsCurrentDb.h"

#include <QDateTime>
#include <QObject>
#include <QSqlQuery>
#include <algorithm>

namespace {

// The rows of qryExam: a score row whose student, class or subject is gone is not shown, so it is
// neither kept nor cleared.
const QString CurrentRows = QStringLiteral("tblExam e JOIN tblStudent st ON st.ID = e.StudentID "
                                           "JOIN tblClass c ON c.ID = st.ClassID "
                                           "JOIN tblSubject sub ON sub.ID = e.SubjectID");

// Removed through the write path in parts, so that the progress moves and memory stays small.
constexpr int ClearChunk = 5000;

QString trimmedName(const QString& name) {
    return name.trimmed();
}

// Calling an empty std::function throws, so a run without a callback is passed over here.
void report(const ArchiveProgress& progress, const QString& step, int done, int total) {
    if (progress)
        progress(step, done, total);
}

QString newBackup(clsCurrentDb& db) {
    const QString target = BackupFileName(db.DatabasePath(), CurrentPrompt().now());
    WriteBackup(db, target);
    return target;
}

// Runs inside ArchiveTerm's transaction, after the copy. The rows are gathered in full before the
// first removal, so the scan never runs over a table being emptied. A conflict throws, hence the
// count returned is that of rows removed.
int clearArchivedRows(clsCurrentDb& db, const QString& userName, const ArchiveProgress& progress) {
    const QString step = QObject::tr("删除本学期成绩");
    std::vector<ScoreChange> changes;
    db.ScanRows(
        QStringLiteral("SELECT e.StudentID, e.SubjectID, e.psRepair, e.Mark, e.Per, e.RepairMark FROM ") + CurrentRows,
        [&](const QSqlQuery& row) {
            // The values just read go along as the expected old state, nullopt as the new one;
            // that is how a row changed meanwhile shows up as a conflict.
            changes.push_back({row.value(0), row.value(1),
                               ScoreValues{row.value(2), row.value(3), row.value(4), row.value(5)}, std::nullopt});
        });
    const int total = static_cast<int>(changes.size());
    const ScoreWriteContext context{ScoreSource::TermArchive, userName, {}};
    report(progress, step, 0, total);
    // 12000 rows go in parts of 5000, 5000 and 2000; std::min keeps the last end inside the
    // vector.
    for (std::size_t first = 0; first < changes.size(); first += ClearChunk) {
        const auto begin = changes.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = changes.begin() + static_cast<std::ptrdiff_t>(std::min(first + ClearChunk, changes.size()));
        if (!WriteScores(db, context, std::vector<ScoreChange>(begin, end)).conflicts.isEmpty())
            throw ConflictError(QObject::tr("学期归档"));
        report(progress, step, static_cast<int>(end - changes.begin()), total);
    }
    return total;
}

} // namespace

// An aggregate without GROUP BY gives one row even over no scores, so row 0 needs no check.
// Classes and students are counted through their score rows: one without a score is left out.
TermSummary SummarizeCurrentScores(clsCurrentDb& db) {
    const auto counts =
        db.OpenRecordset(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT st.ClassID), COUNT(DISTINCT e.SubjectID), "
                                        "COUNT(DISTINCT e.StudentID), (SELECT COUNT(*) FROM tblPy) FROM ") +
                         CurrentRows);
    TermSummary summary;
    summary.scoreRows = counts->Value(0).toInt();
    summary.classes = counts->Value(1).toInt();
    summary.subjects = counts->Value(2).toInt();
    summary.students = counts->Value(3).toInt();
    summary.comments = counts->Value(4).toInt();
    return summary;
}

QString TermSummaryText(const TermSummary& summary) {
    return QObject::tr("班级 %1 个,科目 %2 个,学生 %3 人,成绩 %4 条,评议 %5 条")
        .arg(summary.classes)
        .arg(summary.subjects)
        .arg(summary.students)
        .arg(summary.scoreRows)
        .arg(summary.comments);
}

QList<TermInfo> ListTerms(clsCurrentDb& db) {
    const auto rows = db.OpenRecordset(
        QStringLiteral("SELECT t.ID, t.学期名称, t.ArchivedAt, t.ArchivedBy, "
                       "(SELECT COUNT(*) FROM tblTermScore s WHERE s.TermID = t.ID) FROM tblTerm t ORDER BY t.ID"));
    QList<TermInfo> terms;
    for (int row = 0; row < rows->RecordCount(); ++row)
        terms.append({rows->ValueAt(row, 0).toInt(), rows->ValueAt(row, 1).toString(), rows->ValueAt(row, 2).toString(),
                      rows->ValueAt(row, 3).toString(), rows->ValueAt(row, 4).toInt()});
    return terms;
}

// Text that does not parse is shown as stored. A time of 16:30:00.000Z reads 00:30 of the next day
// at UTC+8.
QString TermTimeText(const QString& archivedAt) {
    const QDateTime when = QDateTime::fromString(archivedAt, Qt::ISODateWithMs);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : archivedAt;
}

QString CheckTermName(clsCurrentDb& db, const QString& name, int termId) {
    const QString wanted = trimmedName(name);
    if (wanted.isEmpty())
        return QObject::tr("请输入学期名称");
    if (wanted == CurrentScoresName())
        return QObject::tr("“%1”是当前成绩的名称,请换一个学期名称").arg(wanted);
    // The term being renamed is left out of the count, so it does not collide with its own name.
    const auto taken = db.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM tblTerm WHERE 学期名称 = ? AND ID <> ?"),
                                        {wanted, termId});
    if (taken->Value(0).toInt() > 0)
        return QObject::tr("已经有名为“%1”的学期,请换一个学期名称").arg(wanted);
    return {};
}

// A backup already written stays on disk when a later step throws; nothing here removes it.
ArchiveResult ArchiveTerm(clsCurrentDb& db, const ArchiveRequest& request, const ArchiveProgress& progress) {
    const QString operation = QObject::tr("学期归档");
    const QString name = trimmedName(request.termName);
    if (const QString problem = CheckTermName(db, name); !problem.isEmpty())
        throw DbError(operation, problem);
    ArchiveResult result;
    if (request.clear) {
        report(progress, QObject::tr("备份数据库"), 0, 1);
        result.backupPath = newBackup(db);
    }

    DbTransaction transaction(db);
    // An empty user name is stored as NULL, not as empty text. UTC with milliseconds is what
    // TermTimeText parses, and as text it sorts in time order, which TermsInOrder relies on.
    db.ExeSql(QStringLiteral("INSERT INTO tblTerm (学期名称, ArchivedAt, ArchivedBy) VALUES (?, ?, ?)"),
              {name, CurrentPrompt().now().toUTC().toString(Qt::ISODateWithMs),
               request.userName.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(request.userName)});
    // CheckTermName found no other term of this name, so the row just inserted is the one that
    // answers.
    result.termId =
        db.OpenRecordset(QStringLiteral("SELECT ID FROM tblTerm WHERE 学期名称 = ?"), {name})->Value(0).toInt();
    const QVariantList term{result.termId};

    const QString copying = QObject::tr("复制成绩");
    report(progress, copying, 0, 4);
    // Names are copied beside the IDs, so a later renaming of a student, class or subject leaves
    // the closed term as it was.
    result.scoreRows = db.ExeSql(
        QStringLiteral("INSERT INTO tblTermScore (TermID, StudentID, 学号, 名字, ClassID, 班级名称, SubjectID, 科目, "
                       "psRepair, Mark, Per, RepairMark) SELECT ?, e.StudentID, st.学号, st.名字, st.ClassID, "
                       "c.班级名称, e.SubjectID, sub.科目, e.psRepair, e.Mark, e.Per, e.RepairMark FROM ") +
            CurrentRows,
        term);
    report(progress, copying, 1, 4);
    result.comments =
        db.ExeSql(QStringLiteral("INSERT INTO tblTermComment (TermID, id, Note) SELECT ?, id, Note FROM tblPy"), term);
    report(progress, copying, 2, 4);
    // A line never set is copied as unset, so it goes on following 满分: 150 without a 及格线 still
    // means 150 × 0.6 = 90.
    result.subjectRules =
        db.ExeSql(QStringLiteral("INSERT INTO tblTermSubjectRule (TermID, SubjectID, 满分, 优秀线, 及格线, 低分线) "
                                 "SELECT ?, SubjectID, 满分, 优秀线, 及格线, 低分线 FROM tblSubjectRule"),
                  term);
    report(progress, copying, 3, 4);
    // Reads tblTermScore, so it has to follow the copy of the scores.
    StoreTermRanks(db, result.termId);
    report(progress, copying, 4, 4);

    if (request.clear)
        result.cleared = clearArchivedRows(db, request.userName, progress);
    transaction.commit();
    return result;
}

// Only tblTerm changes: the kept rows refer to the term by ID.
void RenameTerm(clsCurrentDb& db, int termId, const QString& newName) {
    const QString name = trimmedName(newName);
    if (const QString problem = CheckTermName(db, name, termId); !problem.isEmpty())
        throw DbError(QObject::tr("重命名学期"), problem);
    db.ExeSql(QStringLiteral("UPDATE tblTerm SET 学期名称 = ? WHERE ID = ?"), {name, termId});
}

QString DeleteTerm(clsCurrentDb& db, int termId) {
    const QString backup = newBackup(db);
    DbTransaction transaction(db);
    // Each table that closing a term fills under a TermID has to be listed here, or its rows would
    // outlive the term. The term row goes last, so none of them points to a missing term on the
    // way.
    for (const QString& table : {QStringLiteral("tblTermScore"), QStringLiteral("tblTermComment"),
                                 QStringLiteral("tblTermSubjectRule"), QStringLiteral("tblTermRank")})
        db.ExeSql(QStringLiteral("DELETE FROM %1 WHERE TermID = ?").arg(table), {termId});
    db.ExeSql(QStringLiteral("DELETE FROM tblTerm WHERE ID = ?"), {termId});
    transaction.commit();
    return backup;
}
