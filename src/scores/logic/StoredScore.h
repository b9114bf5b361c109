#pragma once
// The one score row of a student in a subject, and its writing by score entry: a stored row is
// replaced only while it still holds the values the user was asked about.

#include <QVariant>
#include <optional>

class clsCurrentDb;
struct ScoreEntry;

// The four values of a tblExam row, as the database holds them.
struct StoredScore {
    QVariant coursework; // psRepair
    QVariant exam;       // Mark
    QVariant term;       // RepairMark
    QVariant ratio;      // Per
};

// The row of the student and subject; nullopt when there is none. Throws DbError.
std::optional<StoredScore> ReadStoredScore(clsCurrentDb& db, const QVariant& studentId, const QVariant& subjectId);

struct ScoreWriteResult {
    bool stored = false;
    // When nothing was stored: what the row holds now, after another user changed or made it.
    std::optional<StoredScore> current;
};

// Stores `entry` (its term score as shown) for the student and subject. With `basedOn` the
// stored row is replaced only while it still holds those values (a row that went away meanwhile
// is made again); without it a row is added only while there is none. Throws DbError.
ScoreWriteResult WriteScore(clsCurrentDb& db, const QVariant& studentId, const QVariant& subjectId,
                            const std::optional<StoredScore>& basedOn, const ScoreEntry& entry);

// "平时成绩 80,考试成绩 90,期评成绩 87,比率 0.3"
QString StoredScoreText(const StoredScore& score);
