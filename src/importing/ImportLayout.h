#pragma once
// What a file to import holds, found from its header row: the meaning of each column and from
// them the layout (a student list, scores one subject a row, or scores one subject a column).

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct SheetRow;

enum class ColumnMeaning {
    Ignored,
    StudentNumber, // 学号
    StudentName,   // 姓名 / 名字
    ClassName,     // 班级 / 班级名称
    Subject,       // 科目
    Coursework,    // 平时成绩
    Exam,          // 考试成绩
    Ratio,         // 比率 / 比例
    Term,          // 期评成绩
    SubjectTerm,   // a subject's name: the column holds that subject's 期评成绩
};

struct ColumnRole {
    ColumnMeaning meaning = ColumnMeaning::Ignored;
    QString subject; // for SubjectTerm
    bool operator==(const ColumnRole&) const = default;
};

enum class ImportLayout { Students, LongScores, WideScores };

// What applies to every row of a file.
struct ImportOptions {
    QString subject;             // the subject of a long-form file without a 科目 column
    std::optional<double> ratio; // the ratio of a file without a ratio column
    int sheet = 0;               // counts from 0
};

struct ImportPlan {
    int headerRow = 0; // as the spreadsheet shows it
    QStringList headers;
    QList<ColumnRole> columns; // one for each header

    ImportLayout layout() const;
    // The first column of that meaning, or -1.
    int columnOf(ColumnMeaning meaning) const;
};

// The header as it is compared: without blanks, full-width brackets as plain ones.
QString NormalizedHeader(const QString& header);
// The meaning of a header; a subject of `subjects` (the database's) is a SubjectTerm column.
ColumnRole RoleOfHeader(const QString& header, const QStringList& subjects);
// The plan of a header row: nullopt unless two or more of its cells are known headers.
std::optional<ImportPlan> PlanFromHeaderRow(const SheetRow& row, const QStringList& subjects);
// Empty when every row can be checked; else what the file lacks, as the user is told.
QString MissingColumns(const ImportPlan& plan, const ImportOptions& options);

// What a column headed `header` may be made to mean: not imported, each fixed meaning, the 期评成绩
// of each subject of `subjects`, and of a new subject named by the header.
QList<ColumnRole> ChoosableRoles(const QString& header, const QStringList& subjects);

// "学号", "科目“语文”的期评成绩", "不导入", ... as the window's combo boxes show them.
QString RoleText(const ColumnRole& role);
QString LayoutText(ImportLayout layout);
