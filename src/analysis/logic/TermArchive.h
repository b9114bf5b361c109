#pragma once
// Closing a term: the copy of the current score rows (with the names they stand under), of the
// comments and of the subject rules into the archive, and the care of the closed terms (rename,
// delete). A closed term is never edited otherwise; the analysis reads it through ScoreSet.

#include <QString>
#include <functional>

class clsCurrentDb;

// What closing a term now would keep: the current score rows as the score query shows them.
struct TermSummary {
    int classes = 0;
    int subjects = 0;
    int students = 0;
    int scoreRows = 0;
    int comments = 0;
    bool operator==(const TermSummary&) const = default;
};
// Throws DbError.
TermSummary SummarizeCurrentScores(clsCurrentDb& db);
// "班级 3 个,科目 2 个,学生 90 人,成绩 180 条,评议 10 条"
QString TermSummaryText(const TermSummary& summary);

struct TermInfo {
    int id = 0;
    QString name;
    QString archivedAt; // UTC, ISO 8601
    QString archivedBy;
    int scoreRows = 0;
};
// Every closed term in the order it was closed. Throws DbError.
QList<TermInfo> ListTerms(clsCurrentDb& db);
// ArchivedAt in local time, "yyyy-MM-dd HH:mm".
QString TermTimeText(const QString& archivedAt);

// Why `name` cannot name a term (empty, or another term's name, case ignored); empty when it can.
// `termId` is the term being renamed, 0 for a new one. Throws DbError.
QString CheckTermName(clsCurrentDb& db, const QString& name, int termId = 0);

struct ArchiveRequest {
    QString termName;
    QString userName;
    bool clear = false; // 清空本学期成绩: remove the copied score rows afterwards
};

struct ArchiveResult {
    int termId = 0;
    int scoreRows = 0;
    int comments = 0;
    int subjectRules = 0;
    int cleared = 0;
    QString backupPath; // the copy made before clearing; empty without `clear`
};

// Told the step ("复制成绩", "删除本学期成绩", …) and how far it is; a callback that throws stops
// the work, and nothing of it is kept.
using ArchiveProgress = std::function<void(const QString& step, int done, int total)>;

// Closes the term in one transaction: the term row, every score row joined with its student, class
// and subject as they stand (the rows of qryExam), every comment and every subject rule. With
// `clear`, a backup is written first and the copied rows are then removed through the score write
// path (a history line each, source 学期归档) in the same transaction. Throws DbError, also with
// the message of CheckTermName for a name that cannot be used; ConflictError when a row changed
// while it was being removed.
ArchiveResult ArchiveTerm(clsCurrentDb& db, const ArchiveRequest& request, const ArchiveProgress& progress = {});

// Throws DbError, also with the message of CheckTermName.
void RenameTerm(clsCurrentDb& db, int termId, const QString& newName);
// Writes a backup, then removes the term and all it kept in one transaction; returns the backup's
// path. Throws DbError.
QString DeleteTerm(clsCurrentDb& db, int termId);
