/*
 * Checks an import file row by row against the database and reports what each row would add,
 * change or leave alone, or why it is refused; its own statements only read. DryRunImport opens
 * the file past its header row, settles the column plan and passes each following row to an
 * ImportChecker. The checker loads classes, subjects and students when built, and reads names into
 * an index and a subject's scores when first needed. It also remembers the rows already seen, so
 * one checker serves one pass over one file, in file order.
 */
#include "ImportDryRun.h"

#include "DbError.h"
#include "NumberFormat.h"
#include "Recordset.h"
#include "RowReader.h"
#include "SubjectRules.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <QSqlQuery>
#include <charconv>
#include <cmath>
#include <span>

namespace {

// Keys of classes, subjects, student numbers and names all go through this, so that spellings
// differing only in letter case match. Both storing and looking up must use it.
QString folded(const QString& text) {
    return text.toCaseFolded();
}

// The separator keeps the two parts from running together: without it, name “A1” in class 2 and
// name “A” in class 12 would both give “a12”.
QString nameAndClassKey(const QString& name, qint64 classId) {
    return folded(name) + QLatin1Char('\x1f') + QString::number(classId);
}

std::optional<double> optionalDouble(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return value.toDouble();
}

// Two empty values are equal, an empty and a filled one are not. The tolerance grows with the
// value but is at least 1e-9: for 85 it is 8.5e-8, so rounding noise is not reported as a change.
bool sameNumber(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return std::abs(*a - *b) <= 1e-9 * std::max(1.0, std::abs(*a));
}

QString numberText(const std::optional<double>& value) {
    return value ? GeneralNumber(*value) : QObject::tr("(空)");
}

// Turns a result into an error and keeps its row number. The planned student and scores are
// dropped, so a refused row carries nothing to store, even when some of its cells had already been
// accepted.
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
    // At most one of the two is set; both are empty for an empty cell, which the caller must tell
    // apart from an error.
    std::optional<double> value;
    std::optional<RowResult> error;
};

// Most cells hold plain digits with at most one point, which need no pattern; the rest are
// judged as score entry judges them.
std::optional<double> cellNumber(const QString& text) {
    // Texts longer than the buffer go to ParseNumberText, which also bounds the writes in the loop
    // below.
    char digits[32];
    if (text.size() > qsizetype(sizeof digits))
        return ParseNumberText(text);
    bool point = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A first point is accepted; a second one, a sign, a space or any other character hands
        // the whole text over. “85.5” stays on this path, “1.2.3” and “-5” do not.
        if (c == '.' && !point)
            point = true;
        else if (c < '0' || c > '9')
            return ParseNumberText(text);
        // The cast loses nothing, since only ASCII digits and the point get this far.
        digits[i] = char(c);
    }
    double value = 0;
    const auto [end, failure] = std::from_chars(digits, digits + text.size(), value);
    // Needed although the characters were checked: a lone “.” passes the loop but is no number to
    // from_chars. The end must also be reached, or part of the text would be ignored.
    if (failure != std::errc() || end != digits + text.size() || !std::isfinite(value))
        return ParseNumberText(text);
    return value;
}

// A score cell (`fullMarks` its subject's 满分) or, with `ratio`, a ratio cell.
ParsedNumber parseScore(const RowResult& result, const QString& column, const QString& text, bool ratio,
                        double fullMarks) {
    // An empty cell is no error here. A long row may compute its term score instead, and a wide
    // row skips that subject.
    if (text.isEmpty())
        return {};
    const auto value = cellNumber(text);
    if (!value)
        return {std::nullopt,
                refuse(result, RowProblem::NotANumber, column, text, QObject::tr("%1“%2”不是数字").arg(column, text))};
    // Both bounds are allowed. A ratio typed as 30 is refused rather than read as 0.3, and the
    // message tells the user how to write it.
    if (ratio && (*value < 0 || *value > 1))
        return {std::nullopt, refuse(result, RowProblem::RatioOutOfRange, column, text,
                                     QObject::tr("%1“%2”不在 0 到 1 之间(30% 请写 0.3)").arg(column, text))};
    // With full marks of 120, 0 and 120 pass and 120.5 is refused. The coursework, exam and term
    // scores of a row are all held to the same limit.
    if (!ratio && (*value < 0 || *value > fullMarks))
        return {std::nullopt,
                refuse(result, RowProblem::ScoreOutOfRange, column, text,
                       QObject::tr("%1“%2”不在 0 到 %3 之间").arg(column, text, GeneralNumber(fullMarks)))};
    return {value, std::nullopt};
}

// Ties a value's label and column meaning to its member in ImportedScores, so that parsing,
// comparing and describing can loop over the same table. The pointer to member works on both the
// before and the after values.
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
        // The file gave no such value, so there is nothing to tell; scoreChanges likewise takes it
        // for no change.
        if (!after)
            continue;
        if (!score.existing)
            parts.append(QStringLiteral("%1 %2").arg(QString::fromUtf8(field.label), numberText(after)));
        else if (!sameNumber(before, after))
            parts.append(QStringLiteral("%1 %2 → %3")
                             .arg(QString::fromUtf8(field.label), numberText(before), numberText(after)));
    }
    QString subject = score.subject;
    // An id of 0 marks a subject the database does not have yet; planScore sets the id for known
    // subjects only.
    if (score.subjectId == 0)
        subject = QObject::tr("%1(新科目)").arg(subject);
    return parts.isEmpty() ? QString() : subject + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

// A new row counts as a change whatever it holds. For an existing one, values missing from the
// file are passed over: a file with only the term score does not count as clearing the other
// three.
bool scoreChanges(const PlannedScore& score) {
    if (!score.existing)
        return true;
    for (const ScoreField& field : ScoreFields)
        if (score.after.*field.value && !sameNumber(score.before.*field.value, score.after.*field.value))
            return true;
    return false;
}

} // namespace

ImportChecker::ImportChecker(clsCurrentDb& db, ImportPlan plan, ImportOptions options)
    : m_db(db), m_plan(std::move(plan)), m_options(std::move(options)),
      m_columns(std::size_t(ColumnMeaning::SubjectTerm) + 1, -1) {
    // Reads m_plan because the parameter has been moved from. The table is sized by SubjectTerm,
    // so a meaning numbered above it would have no slot; a negative entry means that the file
    // lacks the column.
    for (std::size_t meaning = 0; meaning < m_columns.size(); ++meaning)
        m_columns[meaning] = m_plan.columnOf(ColumnMeaning(meaning));
    // When class names differ only in letter case, the lowest ID takes the name, thanks to the
    // order: of IDs 3 and 7, the file's class means 3. Every ID still keeps its name for the
    // messages.
    m_db.ScanRows(QStringLiteral("Select ID, 班级名称 From tblClass Order By ID"), [&](const QSqlQuery& row) {
        const qint64 id = row.value(0).toLongLong();
        const QString name = row.value(1).toString();
        m_classNames.insert(id, name);
        if (!m_classIds.contains(folded(name)))
            m_classIds.insert(folded(name), id);
    });
    m_db.ScanRows(QStringLiteral("Select ID, 科目 From tblSubject Order By ID"), [&](const QSqlQuery& row) {
        const Subject subject{row.value(0).toLongLong(), row.value(1).toString()};
        // As with classes, the first ID wins. The stored index points into m_subjects and also
        // into m_scores, so the two must keep the same order and size.
        if (!m_subjectIndexes.contains(folded(subject.name))) {
            m_subjectIndexes.insert(folded(subject.name), int(m_subjects.size()));
            m_subjects.push_back(subject);
        }
    });
    // One empty slot for each subject, filled by scoresOf at first use.
    m_scores.resize(m_subjects.size());
    // A score file with 学号 matches by it alone: the names need not be read.
    const bool names = m_plan.layout() == ImportLayout::Students || column(ColumnMeaning::StudentNumber) < 0;
    // The count serves only to reserve space, which spares regrowing the list and the index while
    // many students are read.
    const qint64 students =
        m_db.OpenRecordset(QStringLiteral("Select Count(*) From tblStudent"))->Value(0).toLongLong();
    m_students.reserve(std::size_t(students));
    m_studentsByNumber.reserve(students);
    // The order by ID is required: scoresOf finds students by binary search in this list. The name
    // comes last so that the other columns have the same positions in both statements.
    m_db.ScanRows(names ? QStringLiteral("Select ID, 学号, ClassID, 名字 From tblStudent Order By ID")
                        : QStringLiteral("Select ID, 学号, ClassID From tblStudent Order By ID"),
                  [&](const QSqlQuery& row) {
                      const int index = int(m_students.size());
                      m_students.push_back({row.value(0).toLongLong(), row.value(1).toString(),
                                            names ? row.value(3).toString() : QString(), row.value(2).toLongLong()});
                      const QString& number = m_students.back().number;
                      // A student without a number stays in the list but out of this index, so
                      // that several of them do not count as sharing one number.
                      if (number.isEmpty())
                          return;
                      // Counts every holder of the number but keeps the first one's index, which
                      // is used only when the count does not make the match ambiguous.
                      StudentMatch& match = m_studentsByNumber[folded(number)];
                      if (match.count++ == 0)
                          match.first = index;
                  });
}

// Built at the first call, as files matched by number never need it. Call it only where the
// constructor read the names: for a student file, or a score file without a number column.
// Otherwise all names here would be empty.
const QHash<QString, ImportChecker::StudentMatch>& ImportChecker::studentsByNameAndClass() {
    if (!m_namesRead) {
        m_namesRead = true;
        for (int index = 0; index < int(m_students.size()); ++index) {
            const Student& student = m_students[std::size_t(index)];
            StudentMatch& match = m_studentsByNameAndClass[nameAndClassKey(student.name, student.classId)];
            if (match.count++ == 0)
                match.first = index;
        }
    }
    return m_studentsByNameAndClass;
}

// A missing column and a row too short to reach it both give an empty text. Rows can be shorter
// than the header, as the CSV reader drops empty cells at their end.
QString ImportChecker::cell(const SheetRow& row, ColumnMeaning meaning) const {
    const int at = column(meaning);
    return at < 0 ? QString() : row.cells.value(at);
}

QString ImportChecker::header(ColumnMeaning meaning) const {
    return m_plan.headers.value(column(meaning));
}

// Pass each row once and in file order. The layout methods remember what they have seen, so an
// accepted row passed again would be refused as a duplicate of itself.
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

// Students are matched by number when the file has that column, else by name and class. The result
// is an addition, a change of name or class, no change, or an error.
RowResult ImportChecker::checkStudentRow(const SheetRow& row, RowResult result) {
    const bool byNumber = column(ColumnMeaning::StudentNumber) >= 0;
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
    // Without numbers the key uses the class name, not its id, because classes still to be created
    // all have id 0 and two of them would be confused.
    const QString seenKey =
        byNumber ? folded(planned.number) : folded(planned.name) + QLatin1Char('\x1f') + folded(planned.className);
    if (const auto seen = m_seenStudents.constFind(seenKey); seen != m_seenStudents.constEnd()) {
        const ColumnMeaning at = byNumber ? ColumnMeaning::StudentNumber : ColumnMeaning::StudentName;
        return refuse(std::move(result), RowProblem::DuplicateRow, header(at), cell(row, at),
                      QObject::tr("与第 %1 行是同一个学生").arg(seen.value()));
    }
    // Recorded before the database match, so a row refused below as ambiguous still makes a later
    // row of the same student a duplicate. Rows refused for an empty cell never get here.
    m_seenStudents.insert(seenKey, row.number);

    // Class id 0 means a class that does not exist yet and is not looked up: students with a null
    // ClassID are indexed under 0 too and would match wrongly.
    const StudentMatch matches =
        byNumber ? m_studentsByNumber.value(folded(planned.number))
                 : (classId ? studentsByNameAndClass().value(nameAndClassKey(planned.name, classId)) : StudentMatch{});
    if (matches.count > 1)
        return refuse(std::move(result), RowProblem::AmbiguousStudent,
                      header(byNumber ? ColumnMeaning::StudentNumber : ColumnMeaning::StudentName),
                      byNumber ? planned.number : planned.name,
                      byNumber ? QObject::tr("数据库中有 %1 个学生的学号是“%2”").arg(matches.count).arg(planned.number)
                               : QObject::tr("班级“%1”中有 %2 个学生叫“%3”,请用学号区分")
                                     .arg(planned.className)
                                     .arg(matches.count)
                                     .arg(planned.name));
    const QString newClass = classId ? QString() : QObject::tr("(新班级)");
    if (matches.count == 0) {
        result.outcome = RowOutcome::Added;
        // The text must be built before planned is moved into the result. Without a number the
        // first part is empty, and trimmed() removes the space it leaves.
        result.detail =
            QObject::tr("%1 %2 %3%4").arg(planned.number, planned.name, planned.className, newClass).trimmed();
        result.student = std::make_shared<const PlannedStudent>(std::move(planned));
        return result;
    }
    const Student& existing = m_students.at(std::size_t(matches.first));
    planned.id = existing.id;
    planned.oldName = existing.name;
    planned.oldClassId = existing.classId;
    QStringList changes;
    // Compared exactly, although the match ignores letter case: “li ming” in the file against “Li
    // Ming” in the database is reported as a change of name.
    if (existing.name != planned.name)
        changes.append(QObject::tr("姓名 %1 → %2").arg(existing.name, planned.name));
    if (existing.classId != classId)
        changes.append(
            QObject::tr("班级 %1 → %2%3").arg(m_classNames.value(existing.classId), planned.className, newClass));
    result.outcome = changes.isEmpty() ? RowOutcome::Unchanged : RowOutcome::Changed;
    result.detail = changes.join(QStringLiteral(", "));
    // An unchanged row carries no planned student, so there is nothing to store for it.
    if (!changes.isEmpty())
        result.student = std::make_shared<const PlannedStudent>(std::move(planned));
    return result;
}

// Returns an index into m_students, or -1 after turning result into the error; the caller then
// returns result as it is. When the file has a number column it alone decides, and a name in the
// row is not compared.
int ImportChecker::findStudent(const SheetRow& row, RowResult& result) {
    if (column(ColumnMeaning::StudentNumber) >= 0) {
        const QString number = cell(row, ColumnMeaning::StudentNumber);
        if (number.isEmpty()) {
            result = emptyCell(std::move(result), header(ColumnMeaning::StudentNumber));
            return -1;
        }
        const StudentMatch matches = m_studentsByNumber.value(folded(number));
        if (matches.count == 1)
            return matches.first;
        const QString at = header(ColumnMeaning::StudentNumber);
        result = matches.count == 0
                     ? refuse(std::move(result), RowProblem::UnknownStudent, at, number,
                              QObject::tr("没有学号是“%1”的学生").arg(number))
                     : refuse(std::move(result), RowProblem::AmbiguousStudent, at, number,
                              QObject::tr("数据库中有 %1 个学生的学号是“%2”").arg(matches.count).arg(number));
        return -1;
    }
    const QString name = cell(row, ColumnMeaning::StudentName);
    const QString className = cell(row, ColumnMeaning::ClassName);
    if (name.isEmpty() || className.isEmpty()) {
        result = emptyCell(std::move(result),
                           header(name.isEmpty() ? ColumnMeaning::StudentName : ColumnMeaning::ClassName));
        return -1;
    }
    const qint64 classId = m_classIds.value(folded(className), 0);
    const StudentMatch matches = studentsByNameAndClass().value(nameAndClassKey(name, classId));
    // The test for class id 0 is needed besides the count, since students without a class are
    // indexed under 0 and an unknown class name would otherwise find them.
    if (classId != 0 && matches.count == 1)
        return matches.first;
    const QString at = header(ColumnMeaning::StudentName);
    result =
        classId == 0 || matches.count == 0
            ? refuse(std::move(result), RowProblem::UnknownStudent, at, name,
                     QObject::tr("班级“%1”中没有叫“%2”的学生").arg(className, name))
            : refuse(
                  std::move(result), RowProblem::AmbiguousStudent, at, name,
                  QObject::tr("班级“%1”中有 %2 个学生叫“%3”,请用学号区分").arg(className).arg(matches.count).arg(name));
    return -1;
}

// Looks a subject up once for each spelling in the file and keeps the answer. The returned
// reference points into the cache, which later calls may rearrange, so do not hold it across
// another call.
const ImportChecker::NamedSubject& ImportChecker::subjectNamed(const QString& text) {
    if (const auto found = m_namedSubjects.constFind(text); found != m_namedSubjects.constEnd())
        return found.value();
    NamedSubject subject;
    subject.name = text;
    const QString key = folded(text);
    if (const auto known = m_subjectIndexes.constFind(key); known != m_subjectIndexes.constEnd()) {
        subject.known = known.value();
        // Takes the database's spelling for the report. The rules are read here, once for each
        // cached spelling, not for every row.
        subject.name = m_subjects[std::size_t(subject.known)].name;
        subject.fullMarks = ReadSubjectRules(m_db, int(m_subjects[std::size_t(subject.known)].id)).fullMarks();
    } else {
        // A subject that is not in the database is judged by the full marks of default rules.
        subject.fullMarks = SubjectRules{}.fullMarks();
    }
    // Keyed by the folded name, unlike the cache: “Math” and “math” are two cache entries but
    // share one list, so a student given under both is still found to be a duplicate. An entry of
    // 0 means no row yet.
    std::shared_ptr<std::vector<int>>& firstRows = m_firstRows[key];
    if (!firstRows)
        firstRows = std::make_shared<std::vector<int>>(m_students.size(), 0);
    // The plain pointer stays valid as m_firstRows grows, because the vector lives on the heap and
    // that table shares its ownership.
    subject.firstRows = firstRows.get();
    return m_namedSubjects[text] = subject;
}

// Reads all scores of one subject at the first request, into a list parallel to m_students. A file
// of many rows thus costs one query for each known subject it names, not one for each row.
const ImportChecker::ExistingScores& ImportChecker::scoresOf(int subject) {
    std::unique_ptr<ExistingScores>& scores = m_scores[std::size_t(subject)];
    if (scores)
        return *scores;
    scores = std::make_unique<ExistingScores>(m_students.size());
    DbStatement rows(m_db, QObject::tr("读取数据"),
                     QStringLiteral("Select StudentID, psRepair, Mark, Per, RepairMark From tblExam "
                                    "Where SubjectID = ?"));
    rows.Exec({m_subjects[std::size_t(subject)].id});
    while (rows.Next()) {
        const qint64 studentId = rows.Value(0).toLongLong();
        // Works only because m_students is sorted by ID. lower_bound gives the first ID not below
        // the wanted one, hence the check for equality after it.
        const auto student = std::lower_bound(m_students.begin(), m_students.end(), studentId,
                                              [](const Student& s, qint64 id) { return s.id < id; });
        if (student == m_students.end() || student->id != studentId)
            continue; // a row of no student: no row of the file can name it
        (*scores)[std::size_t(student - m_students.begin())] = {
            true,
            {optionalDouble(rows.Value(1)), optionalDouble(rows.Value(2)), optionalDouble(rows.Value(3)),
             optionalDouble(rows.Value(4))}};
    }
    return *scores;
}

// Pairs the file's values with those the database holds. For an unknown subject or a student
// without a score row, existing and before keep their defaults, and the callers treat the score as
// new.
PlannedScore ImportChecker::planScore(int student, const NamedSubject& subject, const ImportedScores& values) {
    PlannedScore planned;
    planned.studentId = m_students[std::size_t(student)].id;
    planned.subject = subject.name;
    planned.after = values;
    if (subject.known >= 0) {
        planned.subjectId = m_subjects[std::size_t(subject.known)].id;
        const ExistingScore& held = scoresOf(subject.known)[std::size_t(student)];
        if (held.existing) {
            planned.existing = true;
            planned.before = held.values;
        }
    }
    return planned;
}

RowResult ImportChecker::checkLongRow(const SheetRow& row, RowResult result) {
    const int studentIndex = findStudent(row, result);
    if (studentIndex < 0)
        return result;
    // A file without a subject column is about the one subject named in the options; an empty cell
    // in an existing column is not filled from there.
    const QString subjectText =
        column(ColumnMeaning::Subject) >= 0 ? cell(row, ColumnMeaning::Subject) : m_options.subject;
    if (subjectText.isEmpty())
        return emptyCell(std::move(result), header(ColumnMeaning::Subject));
    const NamedSubject& subject = subjectNamed(subjectText);

    ImportedScores values;
    for (const ScoreField& field : ScoreFields) {
        if (column(field.meaning) < 0)
            continue;
        ParsedNumber parsed = parseScore(result, header(field.meaning), cell(row, field.meaning),
                                         field.meaning == ColumnMeaning::Ratio, subject.fullMarks);
        // The first bad cell ends the row. The error was made from a copy of result, so it already
        // has the row number.
        if (parsed.error)
            return std::move(*parsed.error);
        values.*field.value = parsed.value;
    }
    // The ratio from the options stands in for a missing column only. If the column exists and the
    // cell is empty, the ratio stays empty, and the row is refused when its term score has to be
    // computed.
    if (!values.ratio && column(ColumnMeaning::Ratio) < 0)
        values.ratio = m_options.ratio;
    // A term score in the file is taken as it is, even beside the other three. Otherwise all three
    // are required, and the error names the term column if there is one, else the first missing
    // value's column.
    if (!values.term) {
        // Computed as score entry computes it, from both scores and the ratio.
        for (const ScoreField& needed : std::span(ScoreFields).first(3))
            if (!(values.*needed.value))
                return emptyCell(std::move(result), column(ColumnMeaning::Term) >= 0 ? header(ColumnMeaning::Term)
                                                                                     : header(needed.meaning));
        // The loop above has shown that all three values are present, which these dereferences
        // rely on.
        values.term = TermScore(*values.coursework, *values.exam, *values.ratio);
    }

    // Looked at only after the scores proved valid: if row 5 is refused for a bad score, row 9
    // with the same student and subject can still be accepted.
    int& firstRow = (*subject.firstRows)[std::size_t(studentIndex)];
    if (firstRow != 0) {
        const ColumnMeaning at =
            column(ColumnMeaning::StudentNumber) >= 0 ? ColumnMeaning::StudentNumber : ColumnMeaning::StudentName;
        return refuse(std::move(result), RowProblem::DuplicateRow, header(at), cell(row, at),
                      QObject::tr("与第 %1 行是同一个学生和科目").arg(firstRow));
    }
    firstRow = row.number;

    PlannedScore planned = planScore(studentIndex, subject, values);
    result.outcome = !planned.existing       ? RowOutcome::Added
                     : scoreChanges(planned) ? RowOutcome::Changed
                                             : RowOutcome::Unchanged;
    // Scores are attached only when there is something to store; an unchanged row reports its
    // outcome alone.
    if (result.outcome != RowOutcome::Unchanged)
        result.scores.append(std::move(planned));
    return result;
}

RowResult ImportChecker::checkWideRow(const SheetRow& row, RowResult result) {
    const int studentIndex = findStudent(row, result);
    if (studentIndex < 0)
        return result;
    // Sized at the first matched row, since only this layout needs it. One entry for each student
    // is enough, as a row covers all of its student's subjects.
    if (m_studentFirstRows.empty())
        m_studentFirstRows.resize(m_students.size(), 0);
    int& firstRow = m_studentFirstRows[std::size_t(studentIndex)];
    if (firstRow != 0) {
        const ColumnMeaning at =
            column(ColumnMeaning::StudentNumber) >= 0 ? ColumnMeaning::StudentNumber : ColumnMeaning::StudentName;
        return refuse(std::move(result), RowProblem::DuplicateRow, header(at), cell(row, at),
                      QObject::tr("与第 %1 行是同一个学生").arg(firstRow));
    }
    // Claimed before the cells are checked, unlike in checkLongRow: if row 5 is refused for a bad
    // score, row 9 of the same student is still reported as its duplicate.
    firstRow = row.number;

    bool added = false;
    bool changed = false;
    for (int at = 0; at < m_plan.columns.size(); ++at) {
        const ColumnRole& role = m_plan.columns.at(at);
        if (role.meaning != ColumnMeaning::SubjectTerm)
            continue;
        const NamedSubject& subject = subjectNamed(role.subject);
        // Reads by position, because several columns share the meaning SubjectTerm and the lookup
        // by meaning gives a single one.
        ParsedNumber parsed =
            parseScore(result, m_plan.headers.value(at), row.cells.value(at), false, subject.fullMarks);
        // One bad cell refuses the whole row, including the subjects before it: refuse clears the
        // scores gathered so far.
        if (parsed.error)
            return std::move(*parsed.error);
        if (!parsed.value)
            continue; // no score of that subject in this row
        ImportedScores values;
        // Only the term score is set. The other three stay empty, which scoreChanges reads as not
        // given, so they cause no change by themselves.
        values.term = parsed.value;
        PlannedScore planned = planScore(studentIndex, subject, values);
        if (!scoreChanges(planned))
            continue;
        (!planned.existing ? added : changed) = true;
        result.scores.append(std::move(planned));
    }
    // A row is counted once, and a change outranks an addition: 数学 from 80 to 85 together with a
    // first score in 英语 counts as changed.
    result.outcome = changed ? RowOutcome::Changed : added ? RowOutcome::Added : RowOutcome::Unchanged;
    return result;
}

QString RowDetail(const RowResult& result) {
    // Errors and student rows have no scores and bring their own text. Score rows are described
    // here from the planned values, so the check itself need not build a text for each.
    if (result.scores.isEmpty())
        return result.detail;
    QStringList details;
    for (const PlannedScore& score : result.scores)
        details.append(scoreDetail(score));
    return details.join(QStringLiteral("; "));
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

// Uses detail directly, which refuse fills for every row it turns into an error.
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
    // Rows before the header, such as a title, are passed over. On success the reader stands just
    // after the header, so the caller's next row is the first one of data.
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

// Reads no further than the header row; the reader is closed on return, and DryRunImport opens the
// file anew.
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
    // Roles chosen by the caller replace those found from the header. A shorter list is filled up
    // with default roles until every header has one.
    if (columns) {
        report.plan.columns = *columns;
        while (report.plan.columns.size() < report.plan.headers.size())
            report.plan.columns.append(ColumnRole{});
    }
    // Checked after the roles are replaced, so that a choice by the caller can supply a missing
    // column or take one away. An empty text means that nothing is missing.
    report.failure = MissingColumns(report.plan, options);
    if (!report.failure.isEmpty())
        return report;

    // The checker gets its own copy of the plan, while the report keeps one for its caller. It
    // must therefore be made after the roles are final.
    ImportChecker checker(db, report.plan, options);
    SheetRow row;
    int sinceProgress = 0;
    while (reader->next(row)) {
        RowResult result = checker.check(row);
        ImportCounts& counts = report.counts;
        // The conditional yields the counter itself, not its value, so the increment lands in the
        // report.
        ++(result.outcome == RowOutcome::Added     ? counts.added
           : result.outcome == RowOutcome::Changed ? counts.changed
           : result.outcome == RowOutcome::Error   ? counts.errors
                                                   : counts.unchanged);
        report.rows.push_back(std::move(result));
        // Asked after every 256 rows: a file of 600 data rows calls it at 256 and 512. When it
        // returns false the check stops, and the report keeps the rows so far along with the
        // failure text.
        if (progress && ++sinceProgress == 256) {
            sinceProgress = 0;
            if (!progress(reader->progress())) {
                report.failure = QObject::tr("已取消");
                return report;
            }
        }
    }
    // next() returns false both at the end and on a read error, so the two are told apart here.
    // Rows checked before the error stay in the report.
    if (!reader->error().isEmpty())
        report.failure = reader->error();
    return report;
}
