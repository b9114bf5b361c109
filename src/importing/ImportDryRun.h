#pragma once
// The dry run of an import: every row of the file checked against the database, which is only
// read. Each row gets one result (新增, 修改 with old → new, 不变, or 错误 with its reason) and
// keeps what writing it would need.

#include "ImportLayout.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class clsCurrentDb;
struct SheetRow;

enum class RowOutcome { Added, Changed, Unchanged, Error };

enum class RowProblem {
    None,
    NotANumber,
    RatioOutOfRange,
    ScoreOutOfRange,
    UnknownStudent,
    AmbiguousStudent, // a name twice in one class, or a 学号 twice in the database
    DuplicateRow,     // the same student (and subject) as an earlier row
    EmptyCell,
};

struct PlannedStudent {
    qint64 id = 0; // 0 for a new student
    QString number;
    QString name;
    QString className;
    // What the database held, for a changed student.
    QString oldName;
    qint64 oldClassId = 0;
};

struct ImportedScores {
    std::optional<double> coursework;
    std::optional<double> exam;
    std::optional<double> ratio;
    std::optional<double> term;
};

struct PlannedScore {
    qint64 studentId = 0;
    QString subject;
    qint64 subjectId = 0;  // 0 for a subject still to be created
    qint64 examId = 0;     // 0 for a new score row
    ImportedScores before; // what the database held (for an existing row)
    ImportedScores after;  // what the file gives; a value it does not give stays as before
};

struct RowResult {
    int row = 0; // as the spreadsheet shows it
    RowOutcome outcome = RowOutcome::Unchanged;
    RowProblem problem = RowProblem::None;
    QString column; // the header of the cell at fault
    QString value;  // its text
    QString detail; // the change, or the reason of an error
    std::optional<PlannedStudent> student;
    QList<PlannedScore> scores;
};

struct ImportCounts {
    int added = 0;
    int changed = 0;
    int unchanged = 0;
    int errors = 0;
};

struct ImportReport {
    QString failure; // the file cannot be imported at all (unreadable, no header, columns missing)
    ImportPlan plan;
    std::vector<RowResult> rows;
    ImportCounts counts;
};

// Checks rows one by one against the database as it was read when the checker was made; the
// score rows of a subject are read when the first row of that subject comes.
class ImportChecker {
public:
    ImportChecker(clsCurrentDb& db, ImportPlan plan, ImportOptions options);
    RowResult check(const SheetRow& row);

private:
    struct Student {
        qint64 id;
        QString number;
        QString name;
        qint64 classId;
    };
    struct Subject {
        qint64 id;
        QString name;
    };
    struct ExistingScore {
        qint64 examId;
        ImportedScores values;
    };

    RowResult checkStudentRow(const SheetRow& row, RowResult result);
    RowResult checkLongRow(const SheetRow& row, RowResult result);
    RowResult checkWideRow(const SheetRow& row, RowResult result);
    // The student of a score row, or nullptr with the row's error filled in.
    const Student* findStudent(const SheetRow& row, RowResult& result) const;
    PlannedScore planScore(const Student& student, const QString& subject, const ImportedScores& values);
    const QHash<qint64, ExistingScore>& scoresOf(qint64 subjectId);
    // The subject's 满分 (100 for a subject still to be created).
    double fullMarksOf(const QString& subject);
    QString cell(const SheetRow& row, ColumnMeaning meaning) const;
    QString header(ColumnMeaning meaning) const;

    clsCurrentDb& m_db;
    ImportPlan m_plan;
    ImportOptions m_options;
    std::vector<Student> m_students;
    QHash<QString, QList<int>> m_studentsByNumber;       // folded 学号 -> indexes into m_students
    QHash<QString, QList<int>> m_studentsByNameAndClass; // folded name and class id
    QHash<QString, qint64> m_classIds;                   // folded name -> id
    QHash<qint64, QString> m_classNames;
    QHash<QString, Subject> m_subjects;                   // folded name
    QHash<qint64, QHash<qint64, ExistingScore>> m_scores; // subject -> student -> score row
    QHash<qint64, double> m_fullMarks;                    // subject -> 满分
    QHash<QString, int> m_seen;                           // a student (and subject) -> its first row
};

// "新增", "修改", "不变", "错误".
QString OutcomeText(RowOutcome outcome);
// "新增 N, 修改 N, 不变 N, 错误 N".
QString CountsLine(const ImportCounts& counts);
// "第 R 行: reason" for an error row.
QString ErrorLine(const RowResult& result);

// Reading progress, from 0 to 1; returns false to stop.
using ImportProgress = std::function<bool(double done)>;

// The plan of the file: its header row and what its columns mean; nullopt with the reason in
// `failure` when the file cannot be read or has no header row.
std::optional<ImportPlan> ReadImportPlan(clsCurrentDb& db, const QString& path, const ImportOptions& options,
                                         QString* failure);
// The dry run of the whole file. `columns` replaces the meanings found from the header, when
// given (the window lets the user change them).
ImportReport DryRunImport(clsCurrentDb& db, const QString& path, const ImportOptions& options,
                          const std::optional<QList<ColumnRole>>& columns = std::nullopt,
                          const ImportProgress& progress = {});
