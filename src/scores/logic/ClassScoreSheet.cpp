/*
 * Holds one class's scores for one subject as text cells beside the numbers last read from the
 * database, and turns the differences into a batch of writes. Read builds the rows; setCellText
 * and paste go through writeCell, which flags a row as edited, and keep the earlier row for undo.
 * Change detection and saving derive numbers from the cells afresh through valuesOf, so no second
 * copy of the edits can go stale. For a save, changes supplies the list that SaveSheetChanges
 * writes; markSaved then makes those values the new baseline, while reloadRows rereads rows
 * reported as conflicts.
 */
#include "ClassScoreSheet.h"

#include "NumberFormat.h"
#include "ScoreWrite.h"
#include "clsCurrentDb.h"

#include <QObject>
#include <cmath>

namespace {

// These positions must match both the order of SheetRow::cells and the order of SheetColumn from
// Coursework on, because cellOf finds the index by subtraction: Term is 5, Coursework is 2, so the
// term cell is 3.
constexpr int kCourseworkCell = 0;
constexpr int kExamCell = 1;
constexpr int kRatioCell = 2;
constexpr int kTermCell = 3;

// The score cell of an editable column.
std::size_t cellOf(SheetColumn column) {
    // StudentNo and Name lie before Coursework and would wrap to a huge index; writeCell rejects
    // them through isEditable before it calls this.
    return static_cast<std::size_t>(column) - static_cast<std::size_t>(SheetColumn::Coursework);
}

// A stored value as a number: a text that reads as one counts, anything else is empty.
std::optional<double> storedNumber(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
        value.typeId() == QMetaType::LongLong) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    return ParseNumberText(value.toString());
}

std::optional<double> typedNumber(const QString& text) {
    return text.trimmed().isEmpty() ? std::nullopt : ParseNumberText(text);
}

QString numberText(const std::optional<double>& value) {
    return value ? GeneralNumber(*value) : QString();
}

// The students that `condition` chooses, each with the subject's row (bound first) when there is one.
QString sheetStatement(const QString& condition) {
    // The joined subject condition sits in ON rather than WHERE, so a student without a row for
    // the subject still appears, with nulls in the tblExam columns. rowFromRecord reads the
    // columns by position, so the two must change together.
    return QStringLiteral("SELECT tblStudent.ID, tblStudent.学号, tblStudent.名字, tblExam.id, tblExam.psRepair, "
                          "tblExam.Mark, tblExam.Per, tblExam.RepairMark FROM tblStudent LEFT JOIN tblExam ON "
                          "tblExam.StudentID = tblStudent.ID AND tblExam.SubjectID = ? WHERE ") +
           condition;
}

SheetRow rowFromRecord(const Recordset& records, int record) {
    SheetRow row;
    row.studentId = records.ValueAt(record, 0);
    row.studentNo = records.ValueAt(record, 1).toString();
    row.name = records.ValueAt(record, 2).toString();
    // A null tblExam.id means the join found no row, and `stored` stays nullopt. A row whose
    // scores are all null still gets a `stored` with four empty values; the save later compares
    // that difference.
    if (!records.ValueAt(record, 3).isNull()) {
        const QVariant coursework = records.ValueAt(record, 4);
        const QVariant exam = records.ValueAt(record, 5);
        const QVariant ratio = records.ValueAt(record, 6);
        const QVariant term = records.ValueAt(record, 7);
        row.stored = SheetScores{storedNumber(coursework), storedNumber(exam), storedNumber(ratio), storedNumber(term)};
        // The cells keep the stored text even where storedNumber finds no number in it, so an old
        // text stays visible while its numeric value counts as empty.
        row.cells = {GeneralValueText(coursework), GeneralValueText(exam), GeneralValueText(ratio),
                     GeneralValueText(term)};
    }
    return row;
}

// A ratio alone is no score to keep.
bool holdsScore(const SheetScores& values) {
    return values.coursework || values.exam || values.term;
}

// Whether a row that holds `values` differs from what was stored.
bool differsFromStored(const SheetRow& row, const SheetScores& values) {
    // The comparison is between numbers, so 85 retyped as 85.0 is no difference. Without a stored
    // row, typing only a ratio is no change either.
    return row.stored ? values != *row.stored : holdsScore(values);
}

// An empty cell is no problem here; whether a score may be missing is decided in changes. Both
// limits are allowed values: with full marks 100, 0 and 100 pass and 100.5 is refused.
QString scoreProblem(const QString& text, double fullMarks) {
    if (text.trimmed().isEmpty())
        return {};
    const auto value = ParseNumberText(text);
    if (!value)
        return QObject::tr("“%1”不是数字").arg(text.trimmed());
    if (*value < 0)
        return QObject::tr("成绩不能小于0");
    if (*value > fullMarks)
        return QObject::tr("成绩不能大于满分%1").arg(GeneralNumber(fullMarks));
    return {};
}

QString ratioProblem(const QString& text) {
    if (text.trimmed().isEmpty())
        return {};
    const auto value = ParseNumberText(text);
    if (!value)
        return QObject::tr("“%1”不是数字").arg(text.trimmed());
    if (*value < 0 || *value > 1)
        return QObject::tr("比率必须是0到1之间的小数(例如30%请输入0.3)");
    return {};
}

// The term score of typed scores, empty while one is missing or the ratio is no ratio.
std::optional<double> termOf(const std::optional<double>& coursework, const std::optional<double>& exam,
                             const std::optional<double>& ratio) {
    // Since the ratio lies within 0 to 1, the result lies between the two scores, up to rounding.
    // That is why cellProblem needs no separate check of a computed term.
    if (!coursework || !exam || !ratio || *ratio < 0 || *ratio > 1)
        return std::nullopt;
    // The term score is stored as it is shown, as score entry stores it.
    return GeneralNumber(TermScore(*coursework, *exam, *ratio)).toDouble();
}

} // namespace

ClassScoreSheet ClassScoreSheet::Read(clsCurrentDb& db, const QVariant& classId, const QVariant& subjectId) {
    const auto records = db.OpenRecordset(
        sheetStatement(QStringLiteral("tblStudent.ClassID = ? ORDER BY tblStudent.学号, tblStudent.ID")),
        {subjectId, classId});
    ClassScoreSheet sheet;
    sheet.m_rows.reserve(static_cast<std::size_t>(records->RecordCount()));
    for (int record = 0; record < records->RecordCount(); ++record)
        sheet.m_rows.push_back(rowFromRecord(*records, record));
    return sheet;
}

double ClassScoreSheet::UsualRatio(clsCurrentDb& db, const QVariant& classId, const QVariant& subjectId) {
    const auto ratios = db.OpenRecordset(
        QStringLiteral("SELECT tblExam.Per, count(*) FROM tblExam INNER JOIN tblStudent ON tblStudent.ID = "
                       "tblExam.StudentID WHERE tblStudent.ClassID = ? AND tblExam.SubjectID = ? AND tblExam.Per "
                       "IS NOT NULL GROUP BY tblExam.Per ORDER BY count(*) DESC, tblExam.Per"),
        {classId, subjectId});
    // The most frequent ratio comes first, and equal counts are ordered by the ratio itself.
    // Entries that are not numbers from 0 to 1 are passed over, so if 30 is the most used and 0.4
    // comes next, the result is 0.4.
    for (int record = 0; record < ratios->RecordCount(); ++record) {
        const auto ratio = storedNumber(ratios->ValueAt(record, 0));
        if (ratio && *ratio >= 0 && *ratio <= 1)
            return *ratio;
    }
    return 0.3;
}

void ClassScoreSheet::setDefaultRatio(double ratio) {
    // This also changes the computed term of rows already edited whose ratio cell is empty,
    // because they look the default up at each use. It is not an undo step.
    m_defaultRatio = ratio;
}

std::optional<double> ClassScoreSheet::computedTerm(const SheetRow& row) const {
    const QString& ratioText = row.cells[kRatioCell];
    return termOf(typedNumber(row.cells[kCourseworkCell]), typedNumber(row.cells[kExamCell]),
                  ratioText.trimmed().isEmpty() ? m_defaultRatio : typedNumber(ratioText));
}

QString ClassScoreSheet::cellText(int row, SheetColumn column) const {
    const SheetRow& r = this->row(row);
    switch (column) {
    case SheetColumn::StudentNo:
        return r.studentNo;
    case SheetColumn::Name:
        return r.name;
    // The computed term shows only while a coursework or exam cell is filled. Once both are
    // emptied, the term cell's own text appears again and can be edited, even though termComputed
    // stays set.
    case SheetColumn::Term:
        if (r.termComputed && !isEditable(row, SheetColumn::Term))
            return numberText(computedTerm(r));
        return r.cells[kTermCell];
    case SheetColumn::Coursework:
        return r.cells[kCourseworkCell];
    case SheetColumn::Exam:
        return r.cells[kExamCell];
    case SheetColumn::Ratio:
        return r.cells[kRatioCell];
    }
    return {};
}

bool ClassScoreSheet::isEditable(int row, SheetColumn column) const {
    const SheetRow& r = this->row(row);
    switch (column) {
    case SheetColumn::Coursework:
    case SheetColumn::Exam:
    case SheetColumn::Ratio:
        return true;
    case SheetColumn::Term:
        return r.cells[kCourseworkCell].trimmed().isEmpty() && r.cells[kExamCell].trimmed().isEmpty();
    default:
        return false;
    }
}

// Records no undo step itself; callers must copy the row beforehand. Writing the term leaves
// termComputed alone, since the term is editable only while both score cells are blank, where the
// flag has no effect.
bool ClassScoreSheet::writeCell(int row, SheetColumn column, const QString& text) {
    if (row < 0 || row >= rowCount() || !isEditable(row, column))
        return false;
    SheetRow& r = m_rows[static_cast<std::size_t>(row)];
    r.cells[cellOf(column)] = text;
    if (column != SheetColumn::Term)
        r.termComputed = true;
    r.edited = true;
    return true;
}

bool ClassScoreSheet::setCellText(int row, SheetColumn column, const QString& text) {
    // Entering the same text again returns false too, so merely leaving a cell editor neither
    // marks the row as edited nor adds an empty undo step.
    if (row < 0 || row >= rowCount() || !isEditable(row, column) || cellText(row, column) == text)
        return false;
    std::vector<std::pair<int, SheetRow>> step{{row, this->row(row)}};
    writeCell(row, column, text);
    m_undo.push_back(std::move(step));
    return true;
}

int ClassScoreSheet::paste(int row, SheetColumn column, const QList<QStringList>& block) {
    std::vector<std::pair<int, SheetRow>> step;
    int leftOver = 0;
    for (qsizetype line = 0; line < block.size(); ++line) {
        const int target = row + static_cast<int>(line);
        if (target >= rowCount()) {
            ++leftOver;
            continue;
        }
        // Copied before the first write, so one undo restores the whole line including its edited
        // and termComputed flags.
        const SheetRow before = this->row(target);
        bool changed = false;
        for (qsizetype cell = 0; cell < block[line].size(); ++cell) {
            const int at = static_cast<int>(column) + static_cast<int>(cell);
            if (at >= SheetColumnCount)
                break;
            // writeCell stands first so that it still runs after an earlier cell has changed.
            // Cells are written left to right and editability is tested at each one: pasting 80,
            // 90, 0.3, 99 from Coursework on skips the 99, because the scores just written lock
            // the term, which is computed as 80 * 0.3 + 90 * 0.7 = 87.
            changed = writeCell(target, static_cast<SheetColumn>(at), block[line][cell]) || changed;
        }
        if (changed)
            step.emplace_back(target, before);
    }
    if (!step.empty())
        m_undo.push_back(std::move(step));
    return leftOver;
}

bool ClassScoreSheet::undo() {
    if (m_undo.empty())
        return false;
    // The saved row numbers stay valid because rows are neither added, removed nor reordered after
    // Read.
    for (auto& [row, before] : m_undo.back())
        m_rows[static_cast<std::size_t>(row)] = std::move(before);
    m_undo.pop_back();
    return true;
}

QString ClassScoreSheet::cellProblem(int row, SheetColumn column) const {
    const SheetRow& r = this->row(row);
    // Values already stored outside the limits do not block a save while their row is untouched.
    // One edit anywhere in the row brings all its score cells under the checks.
    if (!r.edited)
        return {};
    switch (column) {
    case SheetColumn::Coursework:
    case SheetColumn::Exam:
        return scoreProblem(cellText(row, column), m_fullMarks);
    case SheetColumn::Term:
        return isEditable(row, column) ? scoreProblem(cellText(row, column), m_fullMarks) : QString();
    case SheetColumn::Ratio:
        return ratioProblem(cellText(row, column));
    default:
        return {};
    }
}

// Covers single cells only. A row with just one of the two scores passes here and is refused in
// changes.
bool ClassScoreSheet::hasProblems() const {
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < SheetColumnCount; ++column)
            if (!cellProblem(row, static_cast<SheetColumn>(column)).isEmpty())
                return true;
    return false;
}

SheetScores ClassScoreSheet::valuesOf(const SheetRow& row) const {
    SheetScores values;
    values.coursework = typedNumber(row.cells[kCourseworkCell]);
    values.exam = typedNumber(row.cells[kExamCell]);
    const std::optional<double> typedRatio = typedNumber(row.cells[kRatioCell]);
    values.ratio = typedRatio;
    // With both scores present, the default is saved as the row's own ratio: 80 and 90 with an
    // empty ratio and default 0.3 are stored with ratio 0.3 and term 87.
    if (!values.ratio && values.coursework && values.exam)
        values.ratio = m_defaultRatio;
    // Despite its name, this is true when either score is present. With only one, termOf then
    // yields an empty term instead of leaving the old term cell in force.
    const bool bothScores = values.coursework || values.exam;
    // A ratio typed wrong computes no term; only an empty ratio cell takes the default.
    const std::optional<double> termRatio =
        row.cells[kRatioCell].trimmed().isEmpty() ? std::optional(m_defaultRatio) : typedRatio;
    values.term = row.termComputed && bothScores ? termOf(values.coursework, values.exam, termRatio)
                                                 : typedNumber(row.cells[kTermCell]);
    return values;
}

bool ClassScoreSheet::isChanged(int row) const {
    const SheetRow& r = this->row(row);
    if (!r.edited)
        return false;
    // Typing a score back to its old value can still leave a change: the term is now computed, and
    // an empty ratio takes the default, so either may differ from what was stored.
    return differsFromStored(r, valuesOf(r));
}

bool ClassScoreSheet::hasChanges() const {
    for (int row = 0; row < rowCount(); ++row)
        if (isChanged(row))
            return true;
    return false;
}

// `problem` must not be null, as it is written on success too. An empty result means nothing to
// save if `problem` is empty, and a refusal otherwise; the first refused row discards those
// already collected.
std::vector<SheetChange> ClassScoreSheet::changes(QString* problem) const {
    std::vector<SheetChange> found;
    static const QStringList columnNames = {QObject::tr("学号"),     QObject::tr("名字"), QObject::tr("平时成绩"),
                                            QObject::tr("考试成绩"), QObject::tr("比率"), QObject::tr("期评成绩")};
    for (int row = 0; row < rowCount(); ++row) {
        const SheetRow& r = this->row(row);
        if (!r.edited)
            continue;
        for (int column = 0; column < SheetColumnCount; ++column) {
            const QString why = cellProblem(row, static_cast<SheetColumn>(column));
            if (!why.isEmpty()) {
                *problem = QObject::tr("学号 %1 的%2:%3").arg(r.studentNo, columnNames[column], why);
                return {};
            }
        }
        // Tested on the text and before the comparison with the stored values, so an edited row
        // with one score is refused even if that score was stored that way.
        const bool coursework = !r.cells[kCourseworkCell].trimmed().isEmpty();
        const bool exam = !r.cells[kExamCell].trimmed().isEmpty();
        if (coursework != exam) {
            *problem = QObject::tr("学号 %1 只填了平时成绩和考试成绩中的一项:请两项都填写,或都留空后直接填写期评成绩")
                           .arg(r.studentNo);
            return {};
        }
        // Read once: the cells are parsed for every check.
        const SheetScores values = valuesOf(r);
        if (!differsFromStored(r, values))
            continue;
        // A ratio left alone still counts as cleared. A student without a stored row does not get
        // here with empty scores, because differsFromStored has already skipped the row.
        if (r.stored && !holdsScore(values)) {
            *problem = QObject::tr("学号 %1 的成绩被清空了:本窗口只录入和修改成绩,请输入成绩或按 Ctrl+Z 撤销")
                           .arg(r.studentNo);
            return {};
        }
        found.push_back({row, r.stored, values});
    }
    problem->clear();
    return found;
}

void ClassScoreSheet::markSaved() {
    for (SheetRow& r : m_rows) {
        if (!r.edited)
            continue;
        // The values are worked out again rather than taken from the saved list, so the cells and
        // the default ratio must still be those that changes saw.
        const SheetScores values = valuesOf(r);
        if (!differsFromStored(r, values))
            continue;
        r.stored = values;
        r.cells = {numberText(values.coursework), numberText(values.exam), numberText(values.ratio),
                   numberText(values.term)};
        r.termComputed = false;
        r.edited = false;
    }
    // Older copies carry the previous `stored` values; undoing to one after a save would compare
    // edits with an outdated baseline.
    m_undo.clear();
}

void ClassScoreSheet::reloadRows(clsCurrentDb& db, const QList<int>& rows, const QVariant& subjectId) {
    for (const int row : rows) {
        SheetRow& r = m_rows[static_cast<std::size_t>(row)];
        const auto records =
            db.OpenRecordset(sheetStatement(QStringLiteral("tblStudent.ID = ?")), {subjectId, r.studentId});
        // If the student is gone, the row keeps its present contents. Otherwise its unsaved edits
        // are replaced, and the undo steps of all rows are dropped below.
        if (records->RecordCount() > 0)
            r = rowFromRecord(*records, 0);
    }
    m_undo.clear();
}

namespace {

QVariant storedValue(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

ScoreValues scoreValues(const SheetScores& scores) {
    return {storedValue(scores.coursework), storedValue(scores.exam), storedValue(scores.ratio),
            storedValue(scores.term)};
}

std::optional<SheetScores> sheetScores(const std::optional<ScoreValues>& values) {
    if (!values)
        return std::nullopt;
    return SheetScores{storedNumber(values->coursework), storedNumber(values->exam), storedNumber(values->ratio),
                       storedNumber(values->term)};
}

} // namespace

SheetSaveResult SaveSheetChanges(clsCurrentDb& db, const QVariant& subjectId, const ClassScoreSheet& sheet,
                                 const std::vector<SheetChange>& changes, const QString& userName) {
    std::vector<ScoreChange> rows;
    // One entry per change in the same order, because the indexes in holdsBasedOn and in the
    // conflicts are used to look up `changes`.
    for (const SheetChange& change : changes) {
        rows.push_back({sheet.row(change.row).studentId, subjectId,
                        change.basedOn ? std::optional(scoreValues(*change.basedOn)) : std::nullopt,
                        scoreValues(change.values)});
    }
    // Checked as the sheet read the rows: an old text in a score column is what the sheet read too.
    const auto holdsBasedOn = [&](std::size_t index, const std::optional<ScoreValues>& held) {
        // Two absent rows compare equal, so a new score conflicts when someone else has meanwhile
        // created the row.
        return sheetScores(held) == changes[index].basedOn;
    };
    const ScoreBatchResult written = WriteScores(db, {ScoreSource::QuickEntry, userName, {}}, rows, holdsBasedOn);
    SheetSaveResult result;
    for (const int index : written.conflicts)
        result.conflicts << changes[static_cast<std::size_t>(index)].row;
    if (result.conflicts.isEmpty())
        result.saved = written.written;
    return result;
}

QList<QStringList> ParsePastedBlock(const QString& text) {
    QList<QStringList> block;
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one final empty line is dropped. An empty line in the middle becomes a single empty
    // cell, which clears the cell it is pasted on; an empty text gives an empty block.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        block << line.split(QLatin1Char('\t'));
    }
    return block;
}
