#pragma once
// The one path by which the program changes a score row: it checks that the row still holds what
// the change was based on, writes the row and its history line in one transaction, and reports
// a conflict instead of overwriting.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class clsCurrentDb;

// Who asked for a change; stored in the history line as its text.
enum class ScoreSource { Entry, QuickEntry, Import, UndoImport, DeleteStudent, Restore, Demo, TermArchive };
// "成绩录入", "成绩快速录入", "导入", "撤销导入", "删除学生", "恢复", "示范数据", "学期归档".
QString ScoreSourceText(ScoreSource source);
QStringList ScoreSourceTexts();

// The four values of a score row, as history keeps them (see NormalizedScore).
struct ScoreValues {
    QVariant coursework; // psRepair, 平时成绩
    QVariant exam;       // Mark, 考试成绩
    QVariant ratio;      // Per, 比率
    QVariant term;       // RepairMark, 期评成绩
    bool operator==(const ScoreValues& other) const;
};

// A score value as history compares and hashes it: null and an empty text are null, a number or a
// text that reads as one is a double, any other text stays a text (an old file may hold one).
QVariant NormalizedScore(const QVariant& value);
ScoreValues NormalizedScores(const ScoreValues& values);

struct ScoreChange {
    QVariant studentId;
    QVariant subjectId;
    // What the row held when the change was decided; nullopt when there was no row.
    std::optional<ScoreValues> basedOn;
    // What the row is to hold; nullopt deletes it.
    std::optional<ScoreValues> values;
};

struct ScoreWriteContext {
    ScoreSource source = ScoreSource::Entry;
    QString userName;
    // The import's batch number; null for every other source.
    QVariant batchNo;
};

// The row of one student and subject; nullopt when there is none. Throws DbError.
std::optional<ScoreValues> ReadScore(clsCurrentDb& db, const QVariant& studentId, const QVariant& subjectId);

struct ScoreBatchResult {
    int written = 0;
    // The indexes of the changes whose rows no longer hold what they were based on.
    QList<int> conflicts;
};
// Whether `held`, the row as it is now (nullopt: none), still holds what change `index` was based
// on, for a caller that sees the rows otherwise than as ScoreValues compare them.
using HoldsBasedOn = std::function<bool(std::size_t index, const std::optional<ScoreValues>& held)>;

// Stores the changes, each with its history line, in one transaction (nested in the caller's).
// Every row is checked first; when any no longer holds what its change was based on, all of them
// are named and nothing is written, and the caller's transaction can then only roll back. A change
// that changes nothing is skipped without a line; the row as read is what the line keeps as before.
// Throws DbError when the database fails.
ScoreBatchResult WriteScores(clsCurrentDb& db, const ScoreWriteContext& context,
                             const std::vector<ScoreChange>& changes, const HoldsBasedOn& holdsBasedOn = {});

// A batch of one: stores the change with its history line, in one transaction (nested in the caller's). Returns
// false, writing nothing, when the change changes nothing. Throws ConflictError, writing nothing,
// when the row no longer holds `basedOn`; DbError when the database fails.
bool WriteScore(clsCurrentDb& db, const ScoreWriteContext& context, const ScoreChange& change);

// Deletes every score row of the student, each with its line, in one transaction; returns how
// many there were. Throws DbError.
int DeleteStudentScores(clsCurrentDb& db, const ScoreWriteContext& context, const QVariant& studentId);

// A history line that changes no score but belongs in the record (a restore), with `note`.
void WriteHistoryNote(clsCurrentDb& db, const ScoreWriteContext& context, const QString& note);
