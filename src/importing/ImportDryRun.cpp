#include "ImportDryRun.h"

#include "DbError.h"
#include "NumberFormat.h"
#include "Recordset.h"
#include "RowReader.h"
#include "SubjectRules.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <cmath>
#include <span>

namespace {

QString folded(const QString& text) {
    return text.toCaseFolded();
}

QString nameAndClassKey(const QString& name, qint64 classId) {
    return folded(name) + QLatin1Char('\x1f') + QString::number(classId);
}

std::optional<double> optionalDouble(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return value.toDouble();
}

bool sameNumber(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return std::abs(*a - *b) <= 1e-9 * std::max(1.0, std::abs(*a));
}

QString numberText(const std::optional<double>& value) {
    return value ? GeneralNumber(*value) : QObject::tr("(空)");
}

RowResult refuse(RowResult result, RowProblem problem, const QString& column, const QString& value,
                 const QString& detail) {
    result.outcome = RowOutcome::Error;
    result.problem = problem;
    result.column = column;
    result.value = value;
    result.detail = detail;
    result.student.reset();
    result.scores.clear();
    return result;
}

RowResult emptyCell(RowResult result, const QString& column) {
    return refuse(std::move(result), RowProblem::EmptyCell, column, {}, QObject::tr("“%1”是空的").arg(column));
}

// A score cell: nullopt for an empty one, or the error of a row whose cell is no score.
struct ParsedNumber {
    std::optional<double> value;
    std::optional<RowResult> error;
};

// A score cell (`fullMarks` its subject's 满分) or, with `ratio`, a ratio cell.
ParsedNumber parseScore(const RowResult& result, const QString& column, const QString& text, bool ratio,
                        double fullMarks) {
    if (text.isEmpty())
        return {};
    const auto value = ParseNumberText(text);
    if (!value)
        return {std::nullopt,
                refuse(result, RowProblem::NotANumber, column, text, QObject::tr("%1“%2”不是数字").arg(column, text))};
    if (ratio && (*value < 0 || *value > 1))
        return {std::nullopt, refuse(result, RowProblem::RatioOutOfRange, column, text,
                                     QObject::tr("%1“%2”不在 0 到 1 之间(30% 请写 0.3)").arg(column, text))};
    if (!ratio && (*value < 0 || *value > fullMarks))
        return {std::nullopt,
                refuse(result, RowProblem::ScoreOutOfRange, column, text,
                       QObject::tr("%1“%2”不在 0 到 %3 之间").arg(column, text, GeneralNumber(fullMarks)))};
    return {value, std::nullopt};
}

struct ScoreField {
    const char* label;
    ColumnMeaning meaning;
    std::optional<double> ImportedScores::*value;
};
// The term score last: it may be computed from the three before it.
const ScoreField ScoreFields[] = {{"平时成绩", ColumnMeaning::Coursework, &ImportedScores::coursework},
                                  {"考试成绩", ColumnMeaning::Exam, &ImportedScores::exam},
                                  {"比率", ColumnMeaning::Ratio, &ImportedScores::ratio},
                                  {"期评成绩", ColumnMeaning::Term, &ImportedScores::term}};

// "数学: 期评成绩 80 → 85" for a change, "数学: 期评成绩 85" for a new score.
QString scoreDetail(const PlannedScore& score) {
    QStringList parts;
    for (const ScoreField& field : ScoreFields) {
        const auto& after = score.after.*field.value;
        const auto& before = score.before.*field.value;
        if (!after)
            continue;
        if (score.examId == 0)
            parts.append(QStringLiteral("%1 %2").arg(QString::fromUtf8(field.label), numberText(after)));
        else if (!sameNumber(before, after))
            parts.append(QStringLiteral("%1 %2 → %3")
                             .arg(QString::fromUtf8(field.label), numberText(before), numberText(after)));
    }
    QString subject = score.subject;
    if (score.subjectId == 0)
        subject = QObject::tr("%1(新科目)").arg(subject);
    return parts.isEmpty() ? QString() : subject + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

bool scoreChanges(const PlannedScore& score) {
    if (score.examId == 0)
        return true;
    for (const ScoreField& field : ScoreFields)
        if (score.after.*field.value && !sameNumber(score.before.*field.value, score.after.*field.value))
            return true;
    return false;
}

} // namespace

ImportChecker::ImportChecker(clsCurrentDb& db, ImportPlan plan, ImportOptions options)
    : m_db(db), m_plan(std::move(plan)), m_options(std::move(options)) {
    const auto classes = m_db.OpenRecordset(QStringLiteral("Select ID, 班级名称 From tblClass Order By ID"));
    for (int i = 0; i < classes->RecordCount(); ++i) {
        const qint64 id = classes->ValueAt(i, 0).toLongLong();
        const QString name = classes->ValueAt(i, 1).toString();
        m_classNames.insert(id, name);
        if (!m_classIds.contains(folded(name)))
            m_classIds.insert(folded(name), id);
    }
    const auto subjects = m_db.OpenRecordset(QStringLiteral("Select ID, 科目 From tblSubject Order By ID"));
    for (int i = 0; i < subjects->RecordCount(); ++i) {
        const Subject subject{subjects->ValueAt(i, 0).toLongLong(), subjects->ValueAt(i, 1).toString()};
        if (!m_subjects.contains(folded(subject.name)))
            m_subjects.insert(folded(subject.name), subject);
    }
    const auto students =
        m_db.OpenRecordset(QStringLiteral("Select ID, 学号, 名字, ClassID From tblStudent Order By ID"));
    m_students.reserve(size_t(students->RecordCount()));
    for (int i = 0; i < students->RecordCount(); ++i) {
        const Student student{students->ValueAt(i, 0).toLongLong(), students->ValueAt(i, 1).toString(),
                              students->ValueAt(i, 2).toString(), students->ValueAt(i, 3).toLongLong()};
        const int index = int(m_students.size());
        m_students.push_back(student);
        if (!student.number.isEmpty())
            m_studentsByNumber[folded(student.number)].append(index);
        m_studentsByNameAndClass[nameAndClassKey(student.name, student.classId)].append(index);
    }
}

QString ImportChecker::cell(const SheetRow& row, ColumnMeaning meaning) const {
    const int column = m_plan.columnOf(meaning);
    return column < 0 ? QString() : row.cells.value(column);
}

QString ImportChecker::header(ColumnMeaning meaning) const {
    return m_plan.headers.value(m_plan.columnOf(meaning));
}

RowResult ImportChecker::check(const SheetRow& row) {
    RowResult result;
    result.row = row.number;
    switch (m_plan.layout()) {
    case ImportLayout::Students:
        return checkStudentRow(row, std::move(result));
    case ImportLayout::LongScores:
        return checkLongRow(row, std::move(result));
    case ImportLayout::WideScores:
        return checkWideRow(row, std::move(result));
    }
    return result;
}

RowResult ImportChecker::checkStudentRow(const SheetRow& row, RowResult result) {
    const bool byNumber = m_plan.columnOf(ColumnMeaning::StudentNumber) >= 0;
    PlannedStudent planned;
    planned.number = cell(row, ColumnMeaning::StudentNumber);
    planned.name = cell(row, ColumnMeaning::StudentName);
    planned.className = cell(row, ColumnMeaning::ClassName);
    if (byNumber && planned.number.isEmpty())
        return emptyCell(std::move(result), header(ColumnMeaning::StudentNumber));
    if (planned.name.isEmpty())
        return emptyCell(std::move(result), header(ColumnMeaning::StudentName));
    if (planned.className.isEmpty())
        return emptyCell(std::move(result), header(ColumnMeaning::ClassName));

    const qint64 classId = m_classIds.value(folded(planned.className), 0);
    const QString seenKey =
        byNumber ? folded(planned.number) : folded(planned.name) + QLatin1Char('\x1f') + folded(planned.className);
    if (const auto seen = m_seen.constFind(seenKey); seen != m_seen.constEnd()) {
        const ColumnMeaning column = byNumber ? ColumnMeaning::StudentNumber : ColumnMeaning::StudentName;
        return refuse(std::move(result), RowProblem::DuplicateRow, header(column), cell(row, column),
                      QObject::tr("与第 %1 行是同一个学生").arg(seen.value()));
    }
    m_seen.insert(seenKey, row.number);

    const QList<int> matches =
        byNumber ? m_studentsByNumber.value(folded(planned.number))
                 : (classId ? m_studentsByNameAndClass.value(nameAndClassKey(planned.name, classId)) : QList<int>());
    if (matches.size() > 1)
        return refuse(std::move(result), RowProblem::AmbiguousStudent,
                      header(byNumber ? ColumnMeaning::StudentNumber : ColumnMeaning::StudentName),
                      byNumber ? planned.number : planned.name,
                      byNumber ? QObject::tr("数据库中有 %1 个学生的学号是“%2”").arg(matches.size()).arg(planned.number)
                               : QObject::tr("班级“%1”中有 %2 个学生叫“%3”,请用学号区分")
                                     .arg(planned.className)
                                     .arg(matches.size())
                                     .arg(planned.name));
    const QString newClass = classId ? QString() : QObject::tr("(新班级)");
    if (matches.isEmpty()) {
        result.outcome = RowOutcome::Added;
        result.detail =
            QObject::tr("%1 %2 %3%4").arg(planned.number, planned.name, planned.className, newClass).trimmed();
        result.student = planned;
        return result;
    }
    const Student& existing = m_students.at(size_t(matches.first()));
    planned.id = existing.id;
    planned.oldName = existing.name;
    planned.oldClassId = existing.classId;
    QStringList changes;
    if (existing.name != planned.name)
        changes.append(QObject::tr("姓名 %1 → %2").arg(existing.name, planned.name));
    if (existing.classId != classId)
        changes.append(
            QObject::tr("班级 %1 → %2%3").arg(m_classNames.value(existing.classId), planned.className, newClass));
    result.outcome = changes.isEmpty() ? RowOutcome::Unchanged : RowOutcome::Changed;
    result.detail = changes.join(QStringLiteral(", "));
    if (!changes.isEmpty())
        result.student = planned;
    return result;
}

const ImportChecker::Student* ImportChecker::findStudent(const SheetRow& row, RowResult& result) const {
    if (m_plan.columnOf(ColumnMeaning::StudentNumber) >= 0) {
        const QString number = cell(row, ColumnMeaning::StudentNumber);
        const QString column = header(ColumnMeaning::StudentNumber);
        if (number.isEmpty()) {
            result = emptyCell(std::move(result), column);
            return nullptr;
        }
        const QList<int> matches = m_studentsByNumber.value(folded(number));
        if (matches.size() == 1)
            return &m_students.at(size_t(matches.first()));
        result = matches.isEmpty()
                     ? refuse(std::move(result), RowProblem::UnknownStudent, column, number,
                              QObject::tr("没有学号是“%1”的学生").arg(number))
                     : refuse(std::move(result), RowProblem::AmbiguousStudent, column, number,
                              QObject::tr("数据库中有 %1 个学生的学号是“%2”").arg(matches.size()).arg(number));
        return nullptr;
    }
    const QString name = cell(row, ColumnMeaning::StudentName);
    const QString className = cell(row, ColumnMeaning::ClassName);
    if (name.isEmpty() || className.isEmpty()) {
        result = emptyCell(std::move(result),
                           header(name.isEmpty() ? ColumnMeaning::StudentName : ColumnMeaning::ClassName));
        return nullptr;
    }
    const qint64 classId = m_classIds.value(folded(className), 0);
    const QList<int> matches = m_studentsByNameAndClass.value(nameAndClassKey(name, classId));
    if (classId != 0 && matches.size() == 1)
        return &m_students.at(size_t(matches.first()));
    const QString column = header(ColumnMeaning::StudentName);
    result = classId == 0 || matches.isEmpty() ? refuse(std::move(result), RowProblem::UnknownStudent, column, name,
                                                        QObject::tr("班级“%1”中没有叫“%2”的学生").arg(className, name))
                                               : refuse(std::move(result), RowProblem::AmbiguousStudent, column, name,
                                                        QObject::tr("班级“%1”中有 %2 个学生叫“%3”,请用学号区分")
                                                            .arg(className)
                                                            .arg(matches.size())
                                                            .arg(name));
    return nullptr;
}

double ImportChecker::fullMarksOf(const QString& subject) {
    const auto found = m_subjects.constFind(folded(subject));
    if (found == m_subjects.constEnd())
        return SubjectRules{}.fullMarks();
    if (const auto known = m_fullMarks.constFind(found->id); known != m_fullMarks.constEnd())
        return known.value();
    return m_fullMarks[found->id] = ReadSubjectRules(m_db, static_cast<int>(found->id)).fullMarks();
}

const QHash<qint64, ImportChecker::ExistingScore>& ImportChecker::scoresOf(qint64 subjectId) {
    if (const auto found = m_scores.constFind(subjectId); found != m_scores.constEnd())
        return found.value();
    QHash<qint64, ExistingScore>& scores = m_scores[subjectId];
    const auto rows = m_db.OpenRecordset(
        QStringLiteral("Select id, StudentID, psRepair, Mark, Per, RepairMark From tblExam Where SubjectID = ?"),
        {subjectId});
    scores.reserve(rows->RecordCount());
    for (int i = 0; i < rows->RecordCount(); ++i)
        scores.insert(rows->ValueAt(i, 1).toLongLong(),
                      {rows->ValueAt(i, 0).toLongLong(),
                       {optionalDouble(rows->ValueAt(i, 2)), optionalDouble(rows->ValueAt(i, 3)),
                        optionalDouble(rows->ValueAt(i, 4)), optionalDouble(rows->ValueAt(i, 5))}});
    return scores;
}

PlannedScore ImportChecker::planScore(const Student& student, const QString& subject, const ImportedScores& values) {
    PlannedScore planned;
    planned.studentId = student.id;
    planned.subject = subject;
    planned.after = values;
    if (const auto found = m_subjects.constFind(folded(subject)); found != m_subjects.constEnd()) {
        planned.subject = found->name;
        planned.subjectId = found->id;
        const auto& scores = scoresOf(found->id);
        if (const auto existing = scores.constFind(student.id); existing != scores.constEnd()) {
            planned.examId = existing->examId;
            planned.before = existing->values;
        }
    }
    return planned;
}

RowResult ImportChecker::checkLongRow(const SheetRow& row, RowResult result) {
    const Student* student = findStudent(row, result);
    if (!student)
        return result;
    const bool subjectColumn = m_plan.columnOf(ColumnMeaning::Subject) >= 0;
    const QString subject = subjectColumn ? cell(row, ColumnMeaning::Subject) : m_options.subject;
    if (subject.isEmpty())
        return emptyCell(std::move(result), header(ColumnMeaning::Subject));

    ImportedScores values;
    for (const ScoreField& field : ScoreFields) {
        if (m_plan.columnOf(field.meaning) < 0)
            continue;
        ParsedNumber parsed = parseScore(result, header(field.meaning), cell(row, field.meaning),
                                         field.meaning == ColumnMeaning::Ratio, fullMarksOf(subject));
        if (parsed.error)
            return std::move(*parsed.error);
        values.*field.value = parsed.value;
    }
    if (!values.ratio && m_plan.columnOf(ColumnMeaning::Ratio) < 0)
        values.ratio = m_options.ratio;
    if (!values.term) {
        // Computed as score entry computes it, from both scores and the ratio.
        for (const ScoreField& needed : std::span(ScoreFields).first(3))
            if (!(values.*needed.value))
                return emptyCell(std::move(result), m_plan.columnOf(ColumnMeaning::Term) >= 0
                                                        ? header(ColumnMeaning::Term)
                                                        : header(needed.meaning));
        values.term = TermScore(*values.coursework, *values.exam, *values.ratio);
    }

    const QString seenKey = QString::number(student->id) + QLatin1Char('\x1f') + folded(subject);
    if (const auto seen = m_seen.constFind(seenKey); seen != m_seen.constEnd()) {
        const ColumnMeaning column = m_plan.columnOf(ColumnMeaning::StudentNumber) >= 0 ? ColumnMeaning::StudentNumber
                                                                                        : ColumnMeaning::StudentName;
        return refuse(std::move(result), RowProblem::DuplicateRow, header(column), cell(row, column),
                      QObject::tr("与第 %1 行是同一个学生和科目").arg(seen.value()));
    }
    m_seen.insert(seenKey, row.number);

    const PlannedScore planned = planScore(*student, subject, values);
    result.outcome = planned.examId == 0     ? RowOutcome::Added
                     : scoreChanges(planned) ? RowOutcome::Changed
                                             : RowOutcome::Unchanged;
    result.detail = scoreDetail(planned);
    if (result.outcome != RowOutcome::Unchanged)
        result.scores.append(planned);
    return result;
}

RowResult ImportChecker::checkWideRow(const SheetRow& row, RowResult result) {
    const Student* student = findStudent(row, result);
    if (!student)
        return result;
    const QString seenKey = QString::number(student->id);
    if (const auto seen = m_seen.constFind(seenKey); seen != m_seen.constEnd()) {
        const ColumnMeaning column = m_plan.columnOf(ColumnMeaning::StudentNumber) >= 0 ? ColumnMeaning::StudentNumber
                                                                                        : ColumnMeaning::StudentName;
        return refuse(std::move(result), RowProblem::DuplicateRow, header(column), cell(row, column),
                      QObject::tr("与第 %1 行是同一个学生").arg(seen.value()));
    }
    m_seen.insert(seenKey, row.number);

    QStringList details;
    bool added = false;
    bool changed = false;
    for (int column = 0; column < m_plan.columns.size(); ++column) {
        const ColumnRole& role = m_plan.columns.at(column);
        if (role.meaning != ColumnMeaning::SubjectTerm)
            continue;
        ParsedNumber parsed =
            parseScore(result, m_plan.headers.value(column), row.cells.value(column), false, fullMarksOf(role.subject));
        if (parsed.error)
            return std::move(*parsed.error);
        if (!parsed.value)
            continue; // no score of that subject in this row
        ImportedScores values;
        values.term = parsed.value;
        const PlannedScore planned = planScore(*student, role.subject, values);
        if (!scoreChanges(planned))
            continue;
        (planned.examId == 0 ? added : changed) = true;
        details.append(scoreDetail(planned));
        result.scores.append(planned);
    }
    result.outcome = changed ? RowOutcome::Changed : added ? RowOutcome::Added : RowOutcome::Unchanged;
    result.detail = details.join(QStringLiteral("; "));
    return result;
}

QString OutcomeText(RowOutcome outcome) {
    switch (outcome) {
    case RowOutcome::Added:
        return QObject::tr("新增");
    case RowOutcome::Changed:
        return QObject::tr("修改");
    case RowOutcome::Unchanged:
        return QObject::tr("不变");
    case RowOutcome::Error:
        return QObject::tr("错误");
    }
    return {};
}

QString CountsLine(const ImportCounts& counts) {
    return QObject::tr("新增 %1, 修改 %2, 不变 %3, 错误 %4")
        .arg(counts.added)
        .arg(counts.changed)
        .arg(counts.unchanged)
        .arg(counts.errors);
}

QString ErrorLine(const RowResult& result) {
    return QObject::tr("第 %1 行: %2").arg(result.row).arg(result.detail);
}

namespace {

QStringList subjectNames(clsCurrentDb& db) {
    QStringList names;
    const auto subjects = db.OpenRecordset(QStringLiteral("Select 科目 From tblSubject Order By ID"));
    for (int i = 0; i < subjects->RecordCount(); ++i)
        names.append(subjects->ValueAt(i, 0).toString());
    return names;
}

// The reader positioned after the header row, and the plan of that row.
std::unique_ptr<RowReader> openAtHeader(clsCurrentDb& db, const QString& path, const ImportOptions& options,
                                        ImportPlan& plan, QString* failure) {
    std::unique_ptr<RowReader> reader = OpenRowReader(path, options.sheet, failure);
    if (!reader)
        return nullptr;
    const QStringList subjects = subjectNames(db);
    SheetRow row;
    while (reader->next(row)) {
        if (auto found = PlanFromHeaderRow(row, subjects)) {
            plan = std::move(*found);
            return reader;
        }
    }
    *failure = reader->error().isEmpty()
                   ? QObject::tr("文件中找不到标题行(至少要有“学号”、“姓名”、“班级”、“科目”、“期评成绩”等中的两个)")
                   : reader->error();
    return nullptr;
}

} // namespace

std::optional<ImportPlan> ReadImportPlan(clsCurrentDb& db, const QString& path, const ImportOptions& options,
                                         QString* failure) {
    ImportPlan plan;
    if (!openAtHeader(db, path, options, plan, failure))
        return std::nullopt;
    return plan;
}

ImportReport DryRunImport(clsCurrentDb& db, const QString& path, const ImportOptions& options,
                          const std::optional<QList<ColumnRole>>& columns, const ImportProgress& progress) {
    ImportReport report;
    std::unique_ptr<RowReader> reader = openAtHeader(db, path, options, report.plan, &report.failure);
    if (!reader)
        return report;
    if (columns) {
        report.plan.columns = *columns;
        while (report.plan.columns.size() < report.plan.headers.size())
            report.plan.columns.append(ColumnRole{});
    }
    report.failure = MissingColumns(report.plan, options);
    if (!report.failure.isEmpty())
        return report;

    ImportChecker checker(db, report.plan, options);
    SheetRow row;
    int sinceProgress = 0;
    while (reader->next(row)) {
        RowResult result = checker.check(row);
        ImportCounts& counts = report.counts;
        ++(result.outcome == RowOutcome::Added     ? counts.added
           : result.outcome == RowOutcome::Changed ? counts.changed
           : result.outcome == RowOutcome::Error   ? counts.errors
                                                   : counts.unchanged);
        report.rows.push_back(std::move(result));
        if (progress && ++sinceProgress == 256) {
            sinceProgress = 0;
            if (!progress(reader->progress())) {
                report.failure = QObject::tr("已取消");
                return report;
            }
        }
    }
    if (!reader->error().isEmpty())
        report.failure = reader->error();
    return report;
}
