#pragma once
// The dry run of an import: every row of the file checked against the database, which is only
// read. Each row gets one result (新增, 修改 with old → new, 不变, or 错误 with its reason) and
// keeps what writing it would need.

#include "ImportLayout.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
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
    bool existing = false; // the student has a row of the subject
    ImportedScores before; // what the database held (for an existing row)
    ImportedScores after;  // what the file gives; a value it does not give stays as before
};

struct RowResult {
    int row = 0; // as the spreadsheet shows it
    RowOutcome outcome = RowOutcome::Unchanged;
    RowProblem problem = RowProblem::None;
    QString column;                                // the header of the cell at fault
    QString value;                                 // its text
    QString detail;                                // the reason of an error, or the change of a student (see RowDetail)
    std::shared_ptr<const PlannedStudent> student; // kept apart: most rows have none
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

// Checks rows one by one against the database as it was read when the checker was made: the
// classes, subjects and students at once, the score rows of a subject when the first row of that
// subject comes, each by one statement into compact maps.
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
    // The students that share one key: the first's index into m_students, and how many there are.
    struct StudentMatch {
        int first = 0;
        int count = 0;
    };
    struct Subject {
        qint64 id;
        QString name;
    };
    struct ExistingScore {
        bool existing = false; // the student has a row of the subject
        ImportedScores values;
    };
    using ExistingScores = std::vector<ExistingScore>; // by index into m_students
    // A subject as a row names it (the file's text), resolved once for every row that names it so.
    struct NamedSubject {
        QString name;
        int known = -1; // index into m_subjects; -1 for a subject still to be created
        double fullMarks = 100;
        // The first row of each student (by index into m_students) for this subject, 0 for none yet.
        std::vector<int>* firstRows = nullptr;
    };

    RowResult checkStudentRow(const SheetRow& row, RowResult result);
    RowResult checkLongRow(const SheetRow& row, RowResult result);
    RowResult checkWideRow(const SheetRow& row, RowResult result);
    // The index into m_students of the student of a score row, or -1 with the row's error filled in.
    int findStudent(const SheetRow& row, RowResult& result);
    PlannedScore planScore(int student, const NamedSubject& subject, const ImportedScores& values);
    const NamedSubject& subjectNamed(const QString& text);
    const ExistingScores& scoresOf(int subject);
    const QHash<QString, StudentMatch>& studentsByNameAndClass();
    QString cell(const SheetRow& row, ColumnMeaning meaning) const;
    QString header(ColumnMeaning meaning) const;
    int column(ColumnMeaning meaning) const { return m_columns[std::size_t(meaning)]; }

    clsCurrentDb& m_db;
    ImportPlan m_plan;
    ImportOptions m_options;
    std::vector<int> m_columns;                            // meaning -> its first column, or -1
    std::vector<Student> m_students;                       // in the order of their ids
    QHash<QString, StudentMatch> m_studentsByNumber;       // folded 学号
    QHash<QString, StudentMatch> m_studentsByNameAndClass; // folded name and class id; made when first needed
    bool m_namesRead = false;
    QHash<QString, qint64> m_classIds; // folded name -> id
    QHash<qint64, QString> m_classNames;
    std::vector<Subject> m_subjects;
    QHash<QString, int> m_subjectIndexes;                          // folded name -> index into m_subjects
    std::vector<std::unique_ptr<ExistingScores>> m_scores;         // by index into m_subjects, read when first needed
    QHash<QString, NamedSubject> m_namedSubjects;                  // by the file's text
    QHash<QString, std::shared_ptr<std::vector<int>>> m_firstRows; // folded subject name -> first rows
    std::vector<int> m_studentFirstRows;                           // of a wide-form file: each student's first row
    QHash<QString, int> m_seenStudents; // of a student list: a student's key -> its first row
};

// The reason of an error row, or what the row changes: "数学: 期评成绩 80 → 85" for a score
// (made when asked for, not kept with every row), "姓名 李四 → 李四改" for a student.
QString RowDetail(const RowResult& result);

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
