#pragma once
// The whole-class score sheet of 成绩快速录入: every student of one class with the scores of one
// subject. Cells hold what was typed; the term score, the checks and what counts as changed follow
// from it, so the grid only shows and edits.

#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>
#include <vector>

class clsCurrentDb;

enum class SheetColumn { StudentNo, Name, Coursework, Exam, Ratio, Term };
constexpr int SheetColumnCount = 6;

// The four score values of a row as numbers; empty where nothing is stored.
struct SheetScores {
    std::optional<double> coursework;
    std::optional<double> exam;
    std::optional<double> ratio;
    std::optional<double> term;
    bool operator==(const SheetScores&) const = default;
};

struct SheetRow {
    QVariant studentId;
    QString studentNo;
    QString name;
    // The subject's row as it was read; nullopt when the student had none.
    std::optional<SheetScores> stored;
    // What the four score cells hold, as typed: coursework, exam, ratio, term.
    std::array<QString, 4> cells;
    // The term cell is computed from the other three once one of them was edited.
    bool termComputed = false;
    // Typed into since it was read or saved: only such rows are checked and saved.
    bool edited = false;
};

// What a changed row is to hold, with what it held when the sheet was read.
struct SheetChange {
    int row = -1;
    std::optional<SheetScores> basedOn;
    SheetScores values;
};

class ClassScoreSheet {
public:
    ClassScoreSheet() = default;
    // The students of the class (by 学号) with their row of the subject, in one statement.
    // Throws DbError.
    static ClassScoreSheet Read(clsCurrentDb& db, const QVariant& classId, const QVariant& subjectId);
    // The ratio most used in the class and subject, else 0.3. Throws DbError.
    static double UsualRatio(clsCurrentDb& db, const QVariant& classId, const QVariant& subjectId);

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const SheetRow& row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

    // The ratio of rows whose ratio cell is empty.
    double defaultRatio() const { return m_defaultRatio; }
    void setDefaultRatio(double ratio);
    // Scores above it are refused.
    void setFullMarks(double fullMarks) { m_fullMarks = fullMarks; }

    QString cellText(int row, SheetColumn column) const;
    // 平时, 考试 and 比率 always; 期评 only while 平时 and 考试 are both empty.
    bool isEditable(int row, SheetColumn column) const;
    // Returns false, changing nothing, for a cell that is not editable. One step of undo.
    bool setCellText(int row, SheetColumn column, const QString& text);
    // Fills the cells from (row, column) down and right, skipping cells that are not editable;
    // returns how many lines of the block found no row. One step of undo.
    int paste(int row, SheetColumn column, const QList<QStringList>& block);
    // Takes back the last edit or paste; false when there is none.
    bool undo();
    // Why the cell cannot be saved as it is; empty when it can.
    QString cellProblem(int row, SheetColumn column) const;
    bool hasProblems() const;
    // The row's values differ from what was read.
    bool isChanged(int row) const;
    bool hasChanges() const;

    // The changed rows, or the reason they cannot be saved (a bad cell, or only one of the two
    // scores given) in `problem`.
    std::vector<SheetChange> changes(QString* problem) const;

    // Marks the changes as saved: what is shown becomes what was read.
    void markSaved();
    // Replaces rows by what another workstation stored meanwhile; the edits of other rows stay.
    void reloadRows(clsCurrentDb& db, const QList<int>& rows, const QVariant& subjectId);

private:
    SheetScores valuesOf(const SheetRow& row) const;
    std::optional<double> computedTerm(const SheetRow& row) const;
    bool writeCell(int row, SheetColumn column, const QString& text);

    std::vector<SheetRow> m_rows;
    // Each step holds the rows as they were before it.
    std::vector<std::vector<std::pair<int, SheetRow>>> m_undo;
    double m_defaultRatio = 0.3;
    double m_fullMarks = 100;
};

struct SheetSaveResult {
    int saved = 0;
    // Rows whose database row no longer holds what the sheet read; when there are any, nothing
    // was written.
    QList<int> conflicts;
};

// Writes `changes` of the sheet (for the subject `subjectId`) with their history lines, source
// 成绩快速录入 and user `userName`, in one transaction. Throws DbError.
SheetSaveResult SaveSheetChanges(clsCurrentDb& db, const QVariant& subjectId, const ClassScoreSheet& sheet,
                                 const std::vector<SheetChange>& changes, const QString& userName);

// A block copied from a spreadsheet program: lines of tab-separated cells; a final line end and
// the line end of Windows programs are dropped.
QList<QStringList> ParsePastedBlock(const QString& text);
