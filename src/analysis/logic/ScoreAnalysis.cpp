#include "ScoreAnalysis.h"

#include "clsCurrentDb.h"

#include <QHash>
#include <QObject>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const QString TotalName = QObject::tr("合计");

QString placeholders(qsizetype count) {
    QStringList marks;
    marks.fill(QStringLiteral("?"), count);
    return marks.join(QStringLiteral(", "));
}

// A score that is no number (NULL, or a text left by an old import) counts as no score.
QString isNumber(const QString& column) {
    return QStringLiteral("typeof(%1) IN ('integer', 'real')").arg(column);
}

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

QList<NamedId> namedIds(const Recordset& rows) {
    QList<NamedId> result;
    for (int row = 0; row < rows.RecordCount(); ++row)
        result.append({rows.ValueAt(row, 0).toInt(), rows.ValueAt(row, 1).toString()});
    return result;
}

QList<NamedId> lookUp(clsCurrentDb& db, const QString& statement, const QStringList& names, const QString& unknown) {
    QList<NamedId> result;
    for (const QString& name : names) {
        const auto row = db.OpenRecordset(statement, {name});
        if (row->RecordCount() == 0)
            throw UnknownNameError(unknown.arg(name));
        result.append({row->Value(0).toInt(), row->Value(1).toString()});
    }
    return result;
}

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

double medianOf(const double* first, qsizetype count) {
    return count % 2 ? first[count / 2] : (first[count / 2 - 1] + first[count / 2]) / 2;
}

// `scores` is sorted, lowest first.
QualityRow qualityOf(const NamedId& group, int enrolled, const QVector<double>& scores, const SubjectRules& rules) {
    QualityRow row;
    row.group = group;
    row.enrolled = enrolled;
    row.sat = static_cast<int>(scores.size());
    if (scores.isEmpty())
        return row;
    const double n = scores.size();
    const double sum = std::accumulate(scores.begin(), scores.end(), 0.0);
    const double average = sum / n;
    row.average = average;
    row.lowest = scores.front();
    row.highest = scores.back();
    row.median = medianOf(scores.constData(), scores.size());
    if (scores.size() > 1) {
        double squares = 0;
        for (const double score : scores)
            squares += (score - average) * (score - average);
        row.deviation = std::sqrt(squares / (n - 1));
    }
    const auto share = [&](auto predicate) { return std::count_if(scores.begin(), scores.end(), predicate) / n; };
    row.excellentRate = share([&](double s) { return s >= rules.excellentLine(); });
    row.passRate = share([&](double s) { return s >= rules.passLine(); });
    row.lowRate = share([&](double s) { return s < rules.lowLine(); });
    row.scoreRate = average / rules.fullMarks();
    return row;
}

QHash<int, int> enrolment(clsCurrentDb& db, const QList<NamedId>& classes) {
    QHash<int, int> counts;
    if (classes.isEmpty())
        return counts;
    const auto rows = db.OpenRecordset(
        QStringLiteral("SELECT ClassID, COUNT(*) FROM tblStudent WHERE ClassID IN (%1) GROUP BY ClassID")
            .arg(placeholders(classes.size())),
        idValues(classes));
    for (int row = 0; row < rows->RecordCount(); ++row)
        counts.insert(rows->ValueAt(row, 0).toInt(), rows->ValueAt(row, 1).toInt());
    return counts;
}

QString bandNumber(double value) {
    return QString::number(value, 'g', 15);
}

} // namespace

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

std::optional<AnalysedScore> AnalysedScoreFromName(const QString& name) {
    for (const AnalysedScore score : {AnalysedScore::Term, AnalysedScore::Coursework, AnalysedScore::Exam})
        if (name == ScoreColumnName(score))
            return score;
    return std::nullopt;
}

QList<NamedId> AllClasses(clsCurrentDb& db) {
    return namedIds(*db.OpenRecordset(QStringLiteral("SELECT ID, 班级名称 FROM tblClass ORDER BY ID")));
}

QList<NamedId> AllSubjects(clsCurrentDb& db) {
    return namedIds(*db.OpenRecordset(QStringLiteral("SELECT ID, 科目 FROM tblSubject ORDER BY ID")));
}

QList<NamedId> ClassesNamed(clsCurrentDb& db, const QStringList& names) {
    return lookUp(db, QStringLiteral("SELECT ID, 班级名称 FROM tblClass WHERE 班级名称 = ? ORDER BY ID"), names,
                  QObject::tr("数据库中没有班级“%1”"));
}

QList<NamedId> SubjectsNamed(clsCurrentDb& db, const QStringList& names) {
    return lookUp(db, QStringLiteral("SELECT ID, 科目 FROM tblSubject WHERE 科目 = ? ORDER BY ID"), names,
                  QObject::tr("数据库中没有科目“%1”"));
}

NamedId SubjectNamed(clsCurrentDb& db, const QString& name) {
    return SubjectsNamed(db, {name}).first();
}

SubjectQuality AnalyseSubject(clsCurrentDb& db, const QString& subjectName, const QStringList& classes,
                              AnalysedScore score) {
    SubjectQuality quality;
    quality.subject = SubjectNamed(db, subjectName);
    quality.rules = ReadSubjectRules(db, quality.subject.id);
    quality.score = score;
    const QList<NamedId> chosen = byIdWithoutRepeats(ClassesNamed(db, classes));

    const QString column = examColumn(score);
    QString statement = QStringLiteral("SELECT c.ID, c.班级名称, %1 FROM tblExam e "
                                       "JOIN tblStudent st ON st.ID = e.StudentID "
                                       "JOIN tblClass c ON c.ID = st.ClassID "
                                       "WHERE e.SubjectID = ? AND %2")
                            .arg(column, isNumber(column));
    QVariantList parameters{quality.subject.id};
    if (!chosen.isEmpty()) {
        statement += QStringLiteral(" AND st.ClassID IN (%1)").arg(placeholders(chosen.size()));
        parameters << idValues(chosen);
    }
    statement += QStringLiteral(" ORDER BY c.ID, %1").arg(column);
    const auto rows = db.OpenRecordset(statement, parameters);

    QList<NamedId> group = chosen;
    QHash<int, QVector<double>> byClass;
    for (int row = 0; row < rows->RecordCount(); ++row) {
        const int id = rows->ValueAt(row, 0).toInt();
        if (chosen.isEmpty() && (group.isEmpty() || group.last().id != id))
            group.append({id, rows->ValueAt(row, 1).toString()});
        byClass[id].append(rows->ValueAt(row, 2).toDouble());
    }

    const QHash<int, int> enrolled = enrolment(db, group);
    QVector<double> pooled;
    int pooledEnrolment = 0;
    for (const NamedId& schoolClass : group) {
        const QVector<double> scores = byClass.value(schoolClass.id);
        quality.classes.append(qualityOf(schoolClass, enrolled.value(schoolClass.id), scores, quality.rules));
        quality.scores.append(scores);
        pooled += scores;
        pooledEnrolment += enrolled.value(schoolClass.id);
    }
    std::sort(pooled.begin(), pooled.end());
    quality.total = qualityOf({0, TotalName}, pooledEnrolment, pooled, quality.rules);

    // 超均率 against the pooled average; 名次 in competition style, as offices rank classes.
    const double groupAverage = quality.total.average.value_or(0);
    for (QualityRow& row : quality.classes) {
        if (!row.average)
            continue;
        if (groupAverage != 0)
            row.aboveAverage = (*row.average - groupAverage) / groupAverage;
        row.rank = 1 + static_cast<int>(
                           std::count_if(quality.classes.begin(), quality.classes.end(), [&](const QualityRow& other) {
                               return other.average && *other.average > *row.average;
                           }));
    }
    return quality;
}

QVector<ScoreBand> ScoreBands(double fullMarks, double width) {
    QVector<ScoreBand> bands;
    if (!(width > 0) || !(fullMarks > 0))
        return bands;
    for (int index = 0; index * width < fullMarks; ++index) {
        const double from = index * width;
        const double to = std::min(from + width, fullMarks);
        bands.append({from, to, bandNumber(from) + QLatin1Char('-') + bandNumber(to)});
    }
    return bands;
}

int BandOf(const QVector<ScoreBand>& bands, double score) {
    if (bands.isEmpty() || score < 0 || score > bands.last().to)
        return -1;
    const double width = bands.first().to - bands.first().from;
    return std::min(static_cast<int>(std::floor(score / width)), static_cast<int>(bands.size()) - 1);
}

std::optional<double> BandRow::share(int band) const {
    if (total == 0)
        return std::nullopt;
    return double(counts.value(band)) / total;
}

BandCounts CountBands(const SubjectQuality& quality, double width) {
    BandCounts counts;
    counts.subject = quality.subject;
    counts.rules = quality.rules;
    counts.bands = ScoreBands(quality.rules.fullMarks(), width);
    counts.total = {{0, TotalName}, QVector<int>(counts.bands.size()), 0};
    for (qsizetype i = 0; i < quality.classes.size(); ++i) {
        BandRow row{quality.classes[i].group, QVector<int>(counts.bands.size()), 0};
        for (const double score : quality.scores[i]) {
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

BandCounts CountBands(clsCurrentDb& db, const QString& subjectName, double width, const QStringList& classes,
                      AnalysedScore score) {
    return CountBands(AnalyseSubject(db, subjectName, classes, score), width);
}

std::optional<BoxFigures> BoxFiguresOf(const QVector<double>& sorted) {
    if (sorted.isEmpty())
        return std::nullopt;
    const qsizetype n = sorted.size();
    const qsizetype half = std::max<qsizetype>(n / 2, 1);
    const double* data = sorted.constData();
    return BoxFigures{sorted.front(), medianOf(data, half), medianOf(data, n), medianOf(data + n - half, half),
                      sorted.back()};
}

ClassSheet RankClass(clsCurrentDb& db, const QString& className, const QStringList& group, const QStringList& subjects,
                     TieStyle ties) {
    ClassSheet sheet;
    sheet.schoolClass = ClassesNamed(db, {className}).first();
    sheet.ties = ties;
    if (!group.isEmpty())
        sheet.group = byIdWithoutRepeats(ClassesNamed(db, group) << sheet.schoolClass);
    if (subjects.isEmpty())
        sheet.subjects = namedIds(*db.OpenRecordset(
            QStringLiteral("SELECT DISTINCT sub.ID, sub.科目 FROM tblExam e JOIN tblStudent st ON st.ID = e.StudentID "
                           "JOIN tblSubject sub ON sub.ID = e.SubjectID WHERE st.ClassID = ? AND %1 ORDER BY sub.ID")
                .arg(isNumber(QStringLiteral("e.RepairMark"))),
            {sheet.schoolClass.id}));
    else
        sheet.subjects = SubjectsNamed(db, subjects);

    const auto students =
        db.OpenRecordset(QStringLiteral("SELECT ID, 学号, 名字 FROM tblStudent WHERE ClassID = ? ORDER BY 学号, ID"),
                         {sheet.schoolClass.id});
    const qsizetype subjectCount = sheet.subjects.size();
    QHash<int, qsizetype> studentIndex;
    for (int row = 0; row < students->RecordCount(); ++row) {
        StudentRanks student;
        student.studentId = students->ValueAt(row, 0).toInt();
        student.number = students->ValueAt(row, 1).toString();
        student.name = students->ValueAt(row, 2).toString();
        student.scores.resize(subjectCount);
        student.subjectClassRanks.resize(subjectCount);
        student.subjectGradeRanks.resize(subjectCount);
        studentIndex.insert(student.studentId, sheet.students.size());
        sheet.students.append(student);
    }
    if (subjectCount == 0 || sheet.students.isEmpty())
        return sheet;

    QHash<int, qsizetype> subjectIndex;
    for (qsizetype i = 0; i < subjectCount; ++i)
        subjectIndex.insert(sheet.subjects[i].id, i);
    const QString rank = ties == TieStyle::Dense ? QStringLiteral("DENSE_RANK()") : QStringLiteral("RANK()");
    QString groupCondition;
    QVariantList parameters = idValues(sheet.subjects);
    if (!sheet.group.isEmpty()) {
        groupCondition = QStringLiteral(" AND st.ClassID IN (%1)").arg(placeholders(sheet.group.size()));
        parameters << idValues(sheet.group);
    }
    parameters << int(subjectCount) << sheet.schoolClass.id << sheet.schoolClass.id;
    // Totals are ranked by a key rounded to a millionth, so that the order of the additions cannot
    // tell two equal totals apart.
    const QString statement =
        QStringLiteral("WITH scored AS (SELECT st.ID AS sid, st.ClassID AS cid, e.SubjectID AS sub, e.RepairMark AS v "
                       "FROM tblExam e JOIN tblStudent st ON st.ID = e.StudentID WHERE e.SubjectID IN (%1)%2 AND %3), "
                       "subject_ranks AS (SELECT sid, cid, sub, v, %4 OVER (PARTITION BY sub ORDER BY v DESC) AS gr, "
                       "%4 OVER (PARTITION BY sub, cid ORDER BY v DESC) AS cr FROM scored), "
                       "totals AS (SELECT sid, cid, SUM(v) AS t, ROUND(SUM(v) * 1000000) AS k FROM scored "
                       "GROUP BY sid, cid HAVING COUNT(*) = ?), "
                       "total_ranks AS (SELECT sid, cid, t, %4 OVER (ORDER BY k DESC) AS gr, "
                       "%4 OVER (PARTITION BY cid ORDER BY k DESC) AS cr FROM totals) "
                       "SELECT sid, sub, v, gr, cr FROM subject_ranks WHERE cid = ? "
                       "UNION ALL SELECT sid, 0, t, gr, cr FROM total_ranks WHERE cid = ?")
            .arg(placeholders(subjectCount), groupCondition, isNumber(QStringLiteral("e.RepairMark")), rank);
    const auto ranks = db.OpenRecordset(statement, parameters);
    for (int row = 0; row < ranks->RecordCount(); ++row) {
        const auto student = studentIndex.constFind(ranks->ValueAt(row, 0).toInt());
        if (student == studentIndex.cend())
            continue;
        StudentRanks& ranked = sheet.students[*student];
        const int subject = ranks->ValueAt(row, 1).toInt();
        const double value = ranks->ValueAt(row, 2).toDouble();
        const int gradeRank = ranks->ValueAt(row, 3).toInt();
        const int classRank = ranks->ValueAt(row, 4).toInt();
        if (subject == 0) {
            ranked.total = value;
            ranked.gradeRank = gradeRank;
            ranked.classRank = classRank;
        } else if (const auto index = subjectIndex.constFind(subject); index != subjectIndex.cend()) {
            ranked.scores[*index] = value;
            ranked.subjectGradeRanks[*index] = gradeRank;
            ranked.subjectClassRanks[*index] = classRank;
        }
    }
    return sheet;
}
