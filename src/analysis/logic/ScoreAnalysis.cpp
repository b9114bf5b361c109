/*
 * Computes the statistics behind the score tables: quality figures per class, counts per score
 * band, box-plot figures and ranked class sheets. setRows() turns a ScoreSet, the current scores
 * or an archived term, into SQL pieces with the same roles, so the main score queries are written
 * once for both. SQL selects the numeric scores, while averages, medians, shares and ranks are
 * worked out here in memory. CountBands() builds on the result of AnalyseSubject(); RankClass()
 * feeds one pass over the group's scores to RankTable and TotalRanking. A name that isn't found
 * ends in UnknownNameError.
 */
#include "ScoreAnalysis.h"

#include "clsCurrentDb.h"

#include <QHash>
#include <QObject>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace {

const QString TotalName = QObject::tr("合计");

// The column for a kind of score. Term leaves the switch and takes the last return, which also
// covers a value outside the enum.
QString examColumn(AnalysedScore score) {
    switch (score) {
    case AnalysedScore::Coursework:
        return QStringLiteral("e.psRepair");
    case AnalysedScore::Exam:
        return QStringLiteral("e.Mark");
    case AnalysedScore::Term:
        break;
    }
    return QStringLiteral("e.RepairMark");
}

// Expects the ID in column 0 and the name in column 1, and keeps the order of the statement.
QList<NamedId> namedIds(const Recordset& rows) {
    QList<NamedId> result;
    for (int row = 0; row < rows.RecordCount(); ++row)
        result.append({rows.ValueAt(row, 0).toInt(), rows.ValueAt(row, 1).toString()});
    return result;
}

// The score rows of a set as a statement's FROM and the start of its WHERE (bound first). The
// current rows take the names of today's students and classes; a term's rows carry their own.
struct SetRows {
    QString from;
    QString classJoin;   // needed for `className`
    QString subjectJoin; // needed for `subjectName`
    QString where;       // ends in " AND " when not empty
    QString classId;
    QString className;
    QString subjectName;
    // The values for the placeholders in `where`; a statement that uses `where` must bind these
    // before its own.
    QVariantList parameters;
};

// Both forms call the score rows `e`, so callers can write e.SubjectID or e.RepairMark for either.
// The current form gets the class through the student, so a student who changes class takes the
// scores along; a term's rows keep the class stored with them.
SetRows setRows(const ScoreSet& set) {
    if (set.isCurrent())
        return {QStringLiteral("tblExam e JOIN tblStudent st ON st.ID = e.StudentID"),
                QStringLiteral(" JOIN tblClass c ON c.ID = st.ClassID"),
                QStringLiteral(" JOIN tblSubject sub ON sub.ID = e.SubjectID"),
                QString(),
                QStringLiteral("st.ClassID"),
                QStringLiteral("c.班级名称"),
                QStringLiteral("sub.科目"),
                {}};
    return {QStringLiteral("tblTermScore e"),
            QString(),
            QString(),
            QStringLiteral("e.TermID = ? AND "),
            QStringLiteral("e.ClassID"),
            QStringLiteral("e.班级名称"),
            QStringLiteral("e.科目"),
            {set.termId()}};
}

// Runs the statement once per name, with the values of `first` bound before the name. The result
// follows the order of `names`, repeats included. When several rows match, the first one counts,
// and a name without a row throws, so the result is as long as the list of names.
QList<NamedId> lookUp(clsCurrentDb& db, const QString& statement, const QVariantList& first, const QStringList& names,
                      const std::function<QString(const QString&)>& unknown) {
    QList<NamedId> result;
    for (const QString& name : names) {
        const auto row = db.OpenRecordset(statement, first + QVariantList{name});
        if (row->RecordCount() == 0)
            throw UnknownNameError(unknown(name));
        result.append({row->Value(0).toInt(), row->Value(1).toString()});
    }
    return result;
}

// The sort has to come first, because std::unique drops only neighbours. Without this a class
// named twice would enter the pooled figures twice.
QList<NamedId> byIdWithoutRepeats(QList<NamedId> items) {
    std::sort(items.begin(), items.end(), [](const NamedId& a, const NamedId& b) { return a.id < b.id; });
    items.erase(
        std::unique(items.begin(), items.end(), [](const NamedId& a, const NamedId& b) { return a.id == b.id; }),
        items.end());
    return items;
}

QVariantList idValues(const QList<NamedId>& items) {
    QVariantList values;
    for (const NamedId& item : items)
        values << item.id;
    return values;
}

// Needs sorted values and a count of at least 1. Of 60, 70, 80 it takes index 1, which is 70; of
// 60, 70, 80, 90 it takes the mean of 70 and 80, which is 75.
double medianOf(const double* first, qsizetype count) {
    return count % 2 ? first[count / 2] : (first[count / 2 - 1] + first[count / 2]) / 2;
}

// `scores` is sorted, lowest first.
QualityRow qualityOf(const NamedId& group, int enrolled, const QVector<double>& scores, const SubjectRules& rules) {
    QualityRow row;
    row.group = group;
    row.enrolled = enrolled;
    row.sat = static_cast<int>(scores.size());
    // A group without scores keeps its name and enrolment, and its other figures stay unset. This
    // also avoids dividing by zero below.
    if (scores.isEmpty())
        return row;
    // Held as a double so that the shares below, a count divided by n, aren't cut to whole
    // numbers.
    const double n = scores.size();
    const double sum = std::accumulate(scores.begin(), scores.end(), 0.0);
    const double average = sum / n;
    row.average = average;
    row.lowest = scores.front();
    row.highest = scores.back();
    row.median = medianOf(scores.constData(), scores.size());
    // The sample deviation divides by n - 1, so it needs two scores. For 60 and 80 the mean is 70,
    // the squares add up to 200, and the root of 200 / 1 is about 14.14.
    if (scores.size() > 1) {
        double squares = 0;
        for (const double score : scores)
            squares += (score - average) * (score - average);
        row.deviation = std::sqrt(squares / (n - 1));
    }
    const auto share = [&](auto predicate) { return std::count_if(scores.begin(), scores.end(), predicate) / n; };
    // A score exactly on the excellent or pass line counts as reaching it, while one exactly on
    // the low line isn't low.
    row.excellentRate = share([&](double s) { return s >= rules.excellentLine(); });
    row.passRate = share([&](double s) { return s >= rules.passLine(); });
    row.lowRate = share([&](double s) { return s < rules.lowLine(); });
    row.scoreRate = average / rules.fullMarks();
    return row;
}

// A closed term knows its students by their score rows: those of a class with any score then.
QHash<int, int> enrolment(clsCurrentDb& db, const ScoreSet& set, const QList<NamedId>& classes) {
    // Gives the number of students per class ID. A class without students has no entry, and
    // callers read it with value(), which then gives 0.
    QHash<int, int> counts;
    // An empty list would produce "IN ()", which isn't standard SQL, so no query is made.
    if (classes.isEmpty())
        return counts;
    const auto rows =
        set.isCurrent()
            ? db.OpenRecordset(
                  QStringLiteral("SELECT ClassID, COUNT(*) FROM tblStudent WHERE ClassID IN (%1) GROUP BY ClassID")
                      .arg(Placeholders(classes.size())),
                  idValues(classes))
            : db.OpenRecordset(QStringLiteral("SELECT ClassID, COUNT(DISTINCT StudentID) FROM tblTermScore "
                                              "WHERE TermID = ? AND ClassID IN (%1) GROUP BY ClassID")
                                   .arg(Placeholders(classes.size())),
                               QVariantList{set.termId()} + idValues(classes));
    for (int row = 0; row < rows->RecordCount(); ++row)
        counts.insert(rows->ValueAt(row, 0).toInt(), rows->ValueAt(row, 1).toInt());
    return counts;
}

// A total rounded to a millionth, so that the order of the additions cannot tell two equal
// totals apart.
double totalKey(double sum) {
    // In binary, 0.1 + 0.2 is slightly more than 0.3; both become the same key here and so share a
    // rank.
    return std::round(sum * 1e6) / 1e6;
}

// Hides rounding noise in band labels: 3 * 0.1 is stored as 0.30000000000000004 but reads "0.3".
QString bandNumber(double value) {
    return QString::number(value, 'g', 15);
}

} // namespace

// 3 gives "?, ?, ?" for an IN list. The caller must bind just as many values, and 0 gives an empty
// text.
QString Placeholders(qsizetype count) {
    QStringList marks;
    marks.fill(QStringLiteral("?"), count);
    return marks.join(QStringLiteral(", "));
}

// An SQL condition that drops rows whose column is NULL or text, so an empty score isn't read as 0
// later.
QString IsNumber(const QString& column) {
    return QStringLiteral("typeof(%1) IN ('integer', 'real')").arg(column);
}

// Hands the rows to `take` one by one instead of loading them all, which matters for the scores of
// a whole school. A failure in opening, preparing or executing throws DbError.
void ForEachRow(clsCurrentDb& db, const QString& statement, const QVariantList& parameters,
                const std::function<void(const QSqlQuery&)>& take) {
    const QString operation = QObject::tr("成绩分析");
    if (!db.IsOpen())
        throw DbError(operation, db.OpenError());
    QSqlQuery query(db.Connection());
    // Set before exec(): the driver then needn't keep rows already passed, and `take` may only
    // read the current row.
    query.setForwardOnly(true);
    if (!query.prepare(Dialect::translate(db.Backend(), statement)))
        throw DbError(operation, query.lastError().text());
    // Binding goes by position, so the parameters must be in the order of the question marks.
    for (const QVariant& value : parameters)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(operation, query.lastError().text());
    while (query.next())
        take(query);
}

// Keeps the values highest first, which rankOf() relies on. For 95, 90, 90, 80 the dense style
// drops the second 90, so 80 is ranked 3rd; otherwise it is ranked 4th.
RankTable::RankTable(QVector<double> values, TieStyle ties) : m_values(std::move(values)) {
    std::sort(m_values.begin(), m_values.end(), std::greater<>());
    if (ties == TieStyle::Dense)
        m_values.erase(std::unique(m_values.begin(), m_values.end()), m_values.end());
}

// With the descending order, lower_bound finds the first entry not above `value`, so its index is
// the number of better entries. In 95, 90, 90, 80 both 90s get index 1 and rank 2.
int RankTable::rankOf(double value) const {
    return 1 + static_cast<int>(std::lower_bound(m_values.begin(), m_values.end(), value, std::greater<>()) -
                                m_values.begin());
}

TotalRanking::TotalRanking(qsizetype subjectCount, TieStyle ties) : m_subjectCount(subjectCount), m_ties(ties) {}

// Adds part of a student's total, with `count` telling how many scores the sum covers. That count
// later decides whether the student is complete. The class kept is the one given last.
void TotalRanking::addSum(int studentId, int classId, double sum, qsizetype count) {
    Total& total = m_totals[studentId];
    total.classId = classId;
    total.sum += sum;
    total.count += count;
}

// Builds the rank tables from the sums so far, so it has to run after the last sum is added and
// before a rank is asked for.
void TotalRanking::rank() {
    QVector<double> grade;
    QHash<int, QVector<double>> byClass;
    for (auto total = m_totals.cbegin(); total != m_totals.cend(); ++total) {
        // A student who lacks a subject is left out entirely, so the others are ranked as if that
        // student weren't there.
        if (total->count != m_subjectCount)
            continue;
        grade.append(totalKey(total->sum));
        byClass[total->classId].append(totalKey(total->sum));
    }
    m_grade = RankTable(std::move(grade), m_ties);
    for (auto schoolClass = byClass.begin(); schoolClass != byClass.end(); ++schoolClass)
        m_classes.insert(schoolClass.key(), RankTable(std::move(schoolClass.value()), m_ties));
}

// The entry of a student who has a score in every subject, or null for an unknown or incomplete
// one. It points into m_totals, so it is valid only until that hash changes.
const TotalRanking::Total* TotalRanking::complete(int studentId) const {
    const auto total = m_totals.constFind(studentId);
    return total != m_totals.cend() && total->count == m_subjectCount ? &*total : nullptr;
}

// Returns the sum as added, not the rounded key; it doesn't depend on rank().
std::optional<double> TotalRanking::total(int studentId) const {
    if (const Total* total = complete(studentId))
        return total->sum;
    return std::nullopt;
}

std::optional<int> TotalRanking::gradeRank(int studentId) const {
    // Uses the same rounding as rank(). An unrounded sum could fall just beside its own entry in
    // the table and get a wrong place.
    if (const Total* total = complete(studentId))
        return m_grade.rankOf(totalKey(total->sum));
    return std::nullopt;
}

std::optional<int> TotalRanking::classRank(int studentId) const {
    // The class has a table once rank() has run, because this complete student contributed to it.
    if (const Total* total = complete(studentId))
        return m_classes.value(total->classId).rankOf(totalKey(total->sum));
    return std::nullopt;
}

// The message is kept as a QString beside the bytes that std::runtime_error holds, so it can be
// shown without converting it back.
UnknownNameError::UnknownNameError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

QString ScoreColumnName(AnalysedScore score) {
    switch (score) {
    case AnalysedScore::Coursework:
        return QObject::tr("平时成绩");
    case AnalysedScore::Exam:
        return QObject::tr("考试成绩");
    case AnalysedScore::Term:
        break;
    }
    return QObject::tr("期评成绩");
}

// The inverse of ScoreColumnName(). It compares with the translated names, so the text must match
// exactly in the language in use.
std::optional<AnalysedScore> AnalysedScoreFromName(const QString& name) {
    for (const AnalysedScore score : {AnalysedScore::Term, AnalysedScore::Coursework, AnalysedScore::Exam})
        if (name == ScoreColumnName(score))
            return score;
    return std::nullopt;
}

QList<NamedId> AllClasses(clsCurrentDb& db, const ScoreSet& set) {
    if (set.isCurrent())
        return namedIds(*db.OpenRecordset(QStringLiteral("SELECT ID, 班级名称 FROM tblClass ORDER BY ID")));
    // A term has no class table of its own here: its classes are those found in its score rows,
    // and DISTINCT folds the many rows of a class into one.
    return namedIds(*db.OpenRecordset(
        QStringLiteral("SELECT DISTINCT ClassID, 班级名称 FROM tblTermScore WHERE TermID = ? ORDER BY ClassID"),
        {set.termId()}));
}

QList<NamedId> AllSubjects(clsCurrentDb& db, const ScoreSet& set) {
    if (set.isCurrent())
        return namedIds(*db.OpenRecordset(QStringLiteral("SELECT ID, 科目 FROM tblSubject ORDER BY ID")));
    return namedIds(*db.OpenRecordset(
        QStringLiteral("SELECT DISTINCT SubjectID, 科目 FROM tblTermScore WHERE TermID = ? ORDER BY SubjectID"),
        {set.termId()}));
}

QList<NamedId> ClassesNamed(clsCurrentDb& db, const ScoreSet& set, const QStringList& names) {
    if (set.isCurrent())
        return lookUp(db, QStringLiteral("SELECT ID, 班级名称 FROM tblClass WHERE 班级名称 = ? ORDER BY ID"), {}, names,
                      [](const QString& name) { return QObject::tr("数据库中没有班级“%1”").arg(name); });
    // The name is repeated on the score rows of the class, and one of them is enough to learn the
    // ID.
    return lookUp(
        db, QStringLiteral("SELECT ClassID, 班级名称 FROM tblTermScore WHERE TermID = ? AND 班级名称 = ? LIMIT 1"),
        {set.termId()}, names,
        [&](const QString& name) { return QObject::tr("学期“%1”中没有班级“%2”").arg(set.name(), name); });
}

QList<NamedId> SubjectsNamed(clsCurrentDb& db, const ScoreSet& set, const QStringList& names) {
    if (set.isCurrent())
        return lookUp(db, QStringLiteral("SELECT ID, 科目 FROM tblSubject WHERE 科目 = ? ORDER BY ID"), {}, names,
                      [](const QString& name) { return QObject::tr("数据库中没有科目“%1”").arg(name); });
    return lookUp(db, QStringLiteral("SELECT SubjectID, 科目 FROM tblTermScore WHERE TermID = ? AND 科目 = ? LIMIT 1"),
                  {set.termId()}, names,
                  [&](const QString& name) { return QObject::tr("学期“%1”中没有科目“%2”").arg(set.name(), name); });
}

NamedId SubjectNamed(clsCurrentDb& db, const ScoreSet& set, const QString& name) {
    // first() has an element to return, because lookUp() either yields one entry for the one name
    // or throws.
    return SubjectsNamed(db, set, {name}).first();
}

// This overload and the ones below without a ScoreSet work on the current scores.
QList<NamedId> AllClasses(clsCurrentDb& db) {
    return AllClasses(db, ScoreSet::Current());
}

QList<NamedId> AllSubjects(clsCurrentDb& db) {
    return AllSubjects(db, ScoreSet::Current());
}

QList<NamedId> ClassesNamed(clsCurrentDb& db, const QStringList& names) {
    return ClassesNamed(db, ScoreSet::Current(), names);
}

QList<NamedId> SubjectsNamed(clsCurrentDb& db, const QStringList& names) {
    return SubjectsNamed(db, ScoreSet::Current(), names);
}

NamedId SubjectNamed(clsCurrentDb& db, const QString& name) {
    return SubjectNamed(db, ScoreSet::Current(), name);
}

// Analyses one subject for the named classes, or for the classes with scores in it when none are
// named. An unknown subject or class throws before the scores are read.
SubjectQuality AnalyseSubject(clsCurrentDb& db, const ScoreSet& set, const QString& subjectName,
                              const QStringList& classes, AnalysedScore score) {
    SubjectQuality quality;
    quality.set = set;
    quality.subject = SubjectNamed(db, set, subjectName);
    quality.rules = ReadSubjectRules(db, set, quality.subject.id);
    quality.score = score;
    const QList<NamedId> chosen = byIdWithoutRepeats(ClassesNamed(db, set, classes));

    const SetRows rows = setRows(set);
    const QString column = examColumn(score);
    QString statement =
        QStringLiteral("SELECT %1, %2, %3 FROM %4%5 WHERE %6e.SubjectID = ? AND %7")
            .arg(rows.classId, rows.className, column, rows.from, rows.classJoin, rows.where, IsNumber(column));
    // The values follow the question marks from left to right: the term's ID if there is one, the
    // subject, then the chosen classes.
    QVariantList parameters = rows.parameters;
    parameters << quality.subject.id;
    if (!chosen.isEmpty()) {
        statement += QStringLiteral(" AND %1 IN (%2)").arg(rows.classId, Placeholders(chosen.size()));
        parameters << idValues(chosen);
    }
    // The order matters twice. Rows of one class must be adjacent for the grouping below, and its
    // scores must ascend because qualityOf() takes the lowest, highest and median by position.
    statement += QStringLiteral(" ORDER BY %1, %2").arg(rows.classId, column);
    const auto found = db.OpenRecordset(statement, parameters);

    QList<NamedId> group = chosen;
    QHash<int, QVector<double>> byClass;
    for (int row = 0; row < found->RecordCount(); ++row) {
        const int id = found->ValueAt(row, 0).toInt();
        // Without chosen classes, a new group starts when the class ID changes. Chosen classes are
        // in the group from the start, so one without scores still gets its row.
        if (chosen.isEmpty() && (group.isEmpty() || group.last().id != id))
            group.append({id, found->ValueAt(row, 1).toString()});
        byClass[id].append(found->ValueAt(row, 2).toDouble());
    }

    const QHash<int, int> enrolled = enrolment(db, set, group);
    QVector<double> pooled;
    int pooledEnrolment = 0;
    for (const NamedId& schoolClass : group) {
        const QVector<double> scores = byClass.value(schoolClass.id);
        quality.classes.append(qualityOf(schoolClass, enrolled.value(schoolClass.id), scores, quality.rules));
        // Kept in step with quality.classes: CountBands() pairs the two lists by index.
        quality.scores.append(scores);
        pooled += scores;
        pooledEnrolment += enrolled.value(schoolClass.id);
    }
    // The classes' scores were joined one after another, so they are sorted only within each
    // class. Scores 60, 90 and 70, 80 must become 60, 70, 80, 90 for the median to be right.
    std::sort(pooled.begin(), pooled.end());
    // The figures come from the pooled scores, not from the class averages, so a large class
    // weighs more than a small one.
    quality.total = qualityOf({0, TotalName}, pooledEnrolment, pooled, quality.rules);

    // 超均率 against the pooled average; 名次 in competition style, as offices rank classes.
    const double groupAverage = quality.total.average.value_or(0);
    for (QualityRow& row : quality.classes) {
        // A class without scores gets neither figure and doesn't push the others down.
        if (!row.average)
            continue;
        // A pooled average of 0 would be a division by zero, so the figure stays empty. A class
        // average of 78 against 75 gives 3 / 75 = 0.04.
        if (groupAverage != 0)
            row.aboveAverage = (*row.average - groupAverage) / groupAverage;
        // The rank is one more than the number of classes with a higher average: 80, 75, 75, 70
        // get 1, 2, 2, 4.
        row.rank = 1 + static_cast<int>(
                           std::count_if(quality.classes.begin(), quality.classes.end(), [&](const QualityRow& other) {
                               return other.average && *other.average > *row.average;
                           }));
    }
    return quality;
}

SubjectQuality AnalyseSubject(clsCurrentDb& db, const QString& subjectName, const QStringList& classes,
                              AnalysedScore score) {
    return AnalyseSubject(db, ScoreSet::Current(), subjectName, classes, score);
}

// Cuts 0 to full marks into bands of one width, the last one shortened if needed: 100 with width
// 30 gives 0-30, 30-60, 60-90 and 90-100.
QVector<ScoreBand> ScoreBands(double fullMarks, double width) {
    QVector<ScoreBand> bands;
    // Written as a negated test so that NaN is refused too. A width of 0 would otherwise keep the
    // loop from ending.
    if (!(width > 0) || !(fullMarks > 0))
        return bands;
    for (int index = 0; index * width < fullMarks; ++index) {
        // Multiplied afresh for each band, so rounding errors don't pile up as they would by
        // adding the width again and again.
        const double from = index * width;
        const double to = std::min(from + width, fullMarks);
        bands.append({from, to, bandNumber(from) + QLatin1Char('-') + bandNumber(to)});
    }
    return bands;
}

int BandOf(const QVector<ScoreBand>& bands, double score) {
    // -1 means that the score belongs to no band, and callers must test for it before using it as
    // an index.
    if (bands.isEmpty() || score < 0 || score > bands.last().to)
        return -1;
    // The first band tells the width; the last one may be shorter.
    const double width = bands.first().to - bands.first().from;
    // Full marks would land one past the end. With ten bands of 10, a score of 100 gives index 10,
    // which is lowered to 9, while 90 gives 9 directly.
    return std::min(static_cast<int>(std::floor(score / width)), static_cast<int>(bands.size()) - 1);
}

// Without scores the share is undefined rather than 0. A band number outside the list counts as 0.
std::optional<double> BandRow::share(int band) const {
    if (total == 0)
        return std::nullopt;
    return double(counts.value(band)) / total;
}

// Counts scores that are already in memory, so another band width needs no new query.
BandCounts CountBands(const SubjectQuality& quality, double width) {
    BandCounts counts;
    counts.set = quality.set;
    counts.subject = quality.subject;
    counts.rules = quality.rules;
    counts.bands = ScoreBands(quality.rules.fullMarks(), width);
    counts.total = {{0, TotalName}, QVector<int>(counts.bands.size()), 0};
    for (qsizetype i = 0; i < quality.classes.size(); ++i) {
        BandRow row{quality.classes[i].group, QVector<int>(counts.bands.size()), 0};
        for (const double score : quality.scores[i]) {
            // Counted before the band is looked up, so a score outside the bands still belongs to
            // the total that the shares are divided by.
            ++row.total;
            ++counts.total.total;
            const int band = BandOf(counts.bands, score);
            if (band >= 0) {
                ++row.counts[band];
                ++counts.total.counts[band];
            }
        }
        counts.classes.append(row);
    }
    return counts;
}

BandCounts CountBands(clsCurrentDb& db, const ScoreSet& set, const QString& subjectName, double width,
                      const QStringList& classes, AnalysedScore score) {
    return CountBands(AnalyseSubject(db, set, subjectName, classes, score), width);
}

BandCounts CountBands(clsCurrentDb& db, const QString& subjectName, double width, const QStringList& classes,
                      AnalysedScore score) {
    return CountBands(db, ScoreSet::Current(), subjectName, width, classes, score);
}

// Takes scores sorted lowest first and gives the lowest, the two quartiles around the median, and
// the highest.
std::optional<BoxFigures> BoxFiguresOf(const QVector<double>& sorted) {
    if (sorted.isEmpty())
        return std::nullopt;
    const qsizetype n = sorted.size();
    // The quartiles are the medians of the lower and upper half, without the middle score when n
    // is odd. For 50, 60, 70, 80, 90 the half is 2, giving 55, 70 and 85. The minimum of 1 lets a
    // single score serve as all five figures.
    const qsizetype half = std::max<qsizetype>(n / 2, 1);
    const double* data = sorted.constData();
    return BoxFigures{sorted.front(), medianOf(data, half), medianOf(data, n), medianOf(data + n - half, half),
                      sorted.back()};
}

// Builds the score sheet of one class, with ranks within the class and within `group`. An empty
// group means all classes of the set, and an empty list of subjects means those in which the class
// has a numeric term score.
ClassSheet RankClass(clsCurrentDb& db, const ScoreSet& set, const QString& className, const QStringList& group,
                     const QStringList& subjects, TieStyle ties) {
    ClassSheet sheet;
    sheet.set = set;
    sheet.schoolClass = ClassesNamed(db, set, {className}).first();
    sheet.ties = ties;
    // The class itself is added to a named group, since its students could otherwise miss their
    // own scores in the query; the repeat is removed if it was named already.
    if (!group.isEmpty())
        sheet.group = byIdWithoutRepeats(ClassesNamed(db, set, group) << sheet.schoolClass);
    const SetRows rows = setRows(set);
    if (subjects.isEmpty())
        sheet.subjects = namedIds(*db.OpenRecordset(
            QStringLiteral("SELECT DISTINCT e.SubjectID, %1 FROM %2%3 WHERE %4%5 = ? AND %6 ORDER BY e.SubjectID")
                .arg(rows.subjectName, rows.from, rows.subjectJoin, rows.where, rows.classId,
                     IsNumber(QStringLiteral("e.RepairMark"))),
            QVariantList(rows.parameters) << sheet.schoolClass.id));
    else
        sheet.subjects = SubjectsNamed(db, set, subjects);

    // For the current set the list comes from the student table, so a student without scores still
    // gets a row. In a term, a student is known only through score rows.
    const auto students =
        set.isCurrent()
            ? db.OpenRecordset(
                  QStringLiteral("SELECT ID, 学号, 名字 FROM tblStudent WHERE ClassID = ? ORDER BY 学号, ID"),
                  {sheet.schoolClass.id})
            : db.OpenRecordset(QStringLiteral("SELECT DISTINCT StudentID, 学号, 名字 FROM tblTermScore "
                                              "WHERE TermID = ? AND ClassID = ? ORDER BY 学号, StudentID"),
                               {set.termId(), sheet.schoolClass.id});
    const qsizetype subjectCount = sheet.subjects.size();
    QHash<int, qsizetype> studentIndex;
    for (int row = 0; row < students->RecordCount(); ++row) {
        StudentRanks student;
        student.studentId = students->ValueAt(row, 0).toInt();
        student.number = students->ValueAt(row, 1).toString();
        student.name = students->ValueAt(row, 2).toString();
        // The new entries are empty optionals, so a subject without a score stays apart from a
        // score of 0.
        student.scores.resize(subjectCount);
        student.subjectClassRanks.resize(subjectCount);
        student.subjectGradeRanks.resize(subjectCount);
        // Taken before the append, so the size is the position the student is about to get.
        studentIndex.insert(student.studentId, sheet.students.size());
        sheet.students.append(student);
    }
    // Nothing to rank. It also keeps an empty IN list out of the statement below.
    if (subjectCount == 0 || sheet.students.isEmpty())
        return sheet;

    QHash<int, qsizetype> subjectIndex;
    for (qsizetype i = 0; i < subjectCount; ++i)
        subjectIndex.insert(sheet.subjects[i].id, i);
    QString statement = QStringLiteral("SELECT e.StudentID, %1, e.SubjectID, e.RepairMark FROM %2 "
                                       "WHERE %3e.SubjectID IN (%4) AND %5")
                            .arg(rows.classId, rows.from, rows.where, Placeholders(subjectCount),
                                 IsNumber(QStringLiteral("e.RepairMark")));
    // The order again follows the statement: the term's ID, the subjects, then the group.
    QVariantList parameters = rows.parameters + idValues(sheet.subjects);
    if (!sheet.group.isEmpty()) {
        statement += QStringLiteral(" AND %1 IN (%2)").arg(rows.classId, Placeholders(sheet.group.size()));
        parameters << idValues(sheet.group);
    }

    // The whole group's scores are read once and ranked here: sorting them is far cheaper than the
    // backends' window functions over a school of 100,000 students.
    QVector<QVector<double>> gradeScores(subjectCount);
    QVector<QVector<double>> classScores(subjectCount);
    TotalRanking totals(subjectCount, ties);
    ForEachRow(db, statement, parameters, [&](const QSqlQuery& row) {
        const int studentId = row.value(0).toInt();
        // The statement selects only subjects from this index, so the lookup finds its entry.
        const qsizetype subject = subjectIndex.value(row.value(2).toInt());
        const double score = row.value(3).toDouble();
        gradeScores[subject].append(score);
        totals.add(studentId, row.value(1).toInt(), score);
        // Scores from the whole group go into the grade lists and totals, but only students on
        // this sheet fill a row and the class lists.
        if (const auto student = studentIndex.constFind(studentId); student != studentIndex.cend()) {
            sheet.students[*student].scores[subject] = score;
            classScores[subject].append(score);
        }
    });
    // Has to wait until the last row is in, because a total is complete only when all its subjects
    // have been added.
    totals.rank();
    QVector<RankTable> gradeRanks;
    QVector<RankTable> classRanks;
    for (qsizetype subject = 0; subject < subjectCount; ++subject) {
        // The score lists are moved, not copied, as they aren't needed again.
        gradeRanks.append(RankTable(std::move(gradeScores[subject]), ties));
        classRanks.append(RankTable(std::move(classScores[subject]), ties));
    }
    for (StudentRanks& student : sheet.students) {
        for (qsizetype subject = 0; subject < subjectCount; ++subject)
            if (const auto score = student.scores[subject]) {
                student.subjectGradeRanks[subject] = gradeRanks[subject].rankOf(*score);
                student.subjectClassRanks[subject] = classRanks[subject].rankOf(*score);
            }
        // For a student who lacks a subject these three stay empty, while the ranks in the
        // subjects that do have a score, set above, remain.
        student.total = totals.total(student.studentId);
        student.gradeRank = totals.gradeRank(student.studentId);
        student.classRank = totals.classRank(student.studentId);
    }
    return sheet;
}

ClassSheet RankClass(clsCurrentDb& db, const QString& className, const QStringList& group, const QStringList& subjects,
                     TieStyle ties) {
    return RankClass(db, ScoreSet::Current(), className, group, subjects, ties);
}
