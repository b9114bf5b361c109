/*
 * Follows a student or a class through the closed terms and the current scores, compares two terms
 * by rank, and stores the ranks of a term being closed. rowsOf gives both kinds of scores one
 * shape, the table s, on which the helpers for selecting and ranking work. A student's 总分 runs
 * over the subjects scored in the student's class, so classes with equal subject lists are ranked
 * together. StoreTermRanks saves such ranks in both tie styles; FollowStudent reads them back for
 * closed terms and ranks only the current scores itself. CompareTerms ranks both terms anew,
 * because its ranks count the chosen classes alone, while FollowClass takes its rows from
 * AnalyseSubject.
 */
#include "TermTrend.h"

#include "clsCurrentDb.h"

#include <QMap>
#include <QObject>
#include <QSqlQuery>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The score rows of a term as one table `s` with the same columns for the current scores and an
// archived term, each row with the names of its student, class and subject in that term.
struct TermRows {
    // Takes the place of %1 in a statement, alias included; for a closed term it brings one ? of
    // its own.
    QString table;
    // Bound ahead of the statement's other values, since the table stands before the WHERE clause.
    QVariantList parameters;
};

// The current scores need joins for their names and lose rows whose student, class or subject is
// gone; a closed term carries the names in its own rows. Both branches must offer the same column
// names, as the statements below use them without knowing which branch they got.
TermRows rowsOf(const ScoreSet& term) {
    if (term.isCurrent())
        return {
            QStringLiteral("(SELECT e.StudentID AS StudentID, st.学号 AS 学号, st.名字 AS 名字, st.ClassID AS ClassID, "
                           "c.班级名称 AS 班级名称, e.SubjectID AS SubjectID, sub.科目 AS 科目, "
                           "e.RepairMark AS RepairMark FROM tblExam e JOIN tblStudent st ON st.ID = e.StudentID "
                           "JOIN tblClass c ON c.ID = st.ClassID JOIN tblSubject sub ON sub.ID = e.SubjectID) s"),
            {}};
    return {QStringLiteral("(SELECT StudentID, 学号, 名字, ClassID, 班级名称, SubjectID, 科目, RepairMark "
                           "FROM tblTermScore WHERE TermID = ?) s"),
            {term.termId()}};
}

// Rows of tblTermRank a statement, well inside either backend's limit of parameters.
constexpr std::size_t RanksPerInsert = 500;

// CASE without ELSE gives NULL for a RepairMark that is no number, so the row stays in the result
// without a score. FollowStudent needs such rows; the rankings filter them out in WHERE instead.
const QString ScoreOrNull =
    QStringLiteral("CASE WHEN %1 THEN s.RepairMark END").arg(IsNumber(QStringLiteral("s.RepairMark")));

// Fills %1 with the table. A caller with other texts to put in first passes "%1" as its own first
// argument: arg() with several arguments replaces them all at once, so that marker survives until
// here.
std::shared_ptr<Recordset> select(clsCurrentDb& db, const TermRows& rows, const QString& statement,
                                  const QVariantList& parameters = {}) {
    return db.OpenRecordset(statement.arg(rows.table), rows.parameters + parameters);
}

// Values for an IN list; the statement needs Placeholders of the same size.
QVariantList values(const QList<int>& ids) {
    QVariantList list;
    for (const int id : ids)
        list << id;
    return list;
}

// The subjects with a score in the class in that term, as its class sheet takes them.
QList<int> classSubjects(clsCurrentDb& db, const TermRows& rows, int classId) {
    // Only numeric scores count, so a subject the class has merely in rows without a number does
    // not enter its 总分. An empty list is possible, and rankTermInStyles answers it with a ranking
    // of nobody.
    const auto found = select(db, rows,
                              QStringLiteral("SELECT DISTINCT s.SubjectID FROM %1 WHERE s.ClassID = ? AND %2 "
                                             "ORDER BY s.SubjectID")
                                  .arg(QStringLiteral("%1"), IsNumber(QStringLiteral("s.RepairMark"))),
                              {classId});
    QList<int> subjects;
    for (int row = 0; row < found->RecordCount(); ++row)
        subjects << found->ValueAt(row, 0).toInt();
    return subjects;
}

// A student with a score in the subjects of a ranking, and the student's class.
struct RankedStudent {
    int studentId;
    int classId;
};

// 总分 over `subjects` and its ranks among the students of `classes` (empty: every class), once for
// each of `styles`; `ranked`, when given, gets the students with any score in them. The backend
// adds up each student's scores, so that a term of a million scores sends only a row per student.
std::vector<TotalRanking> rankTermInStyles(clsCurrentDb& db, const TermRows& rows, const QList<int>& subjects,
                                           const QList<int>& classes, const std::vector<TieStyle>& styles,
                                           std::vector<RankedStudent>* ranked = nullptr) {
    // One ranking for each style, in the order given; StoreTermRanks picks them by index.
    std::vector<TotalRanking> rankings;
    for (const TieStyle ties : styles)
        rankings.emplace_back(subjects.size(), ties);
    // Without subjects there is nothing to add up, and the IN list would have no member.
    if (subjects.isEmpty())
        return rankings;
    // Grouping by the student alone gives one row each, with MIN naming a single class. Scores of
    // 80 and 70 beside a non-numeric one come back as sum 150 and count 2, because the filter acts
    // before the sums.
    QString statement = QStringLiteral("SELECT s.StudentID, MIN(s.ClassID), SUM(s.RepairMark), COUNT(*) FROM %1 "
                                       "WHERE s.SubjectID IN (%2) AND %3")
                            .arg(rows.table, Placeholders(subjects.size()), IsNumber(QStringLiteral("s.RepairMark")));
    // The values must follow the ? in the text: table, subjects, then classes.
    QVariantList parameters = rows.parameters + values(subjects);
    // No classes means no restriction, so a caller whose choice of classes came out empty has to
    // stop before calling.
    if (!classes.isEmpty()) {
        statement += QStringLiteral(" AND s.ClassID IN (%1)").arg(Placeholders(classes.size()));
        parameters << values(classes);
    }
    statement += QStringLiteral(" GROUP BY s.StudentID");
    ForEachRow(db, statement, parameters, [&](const QSqlQuery& row) {
        const RankedStudent student{row.value(0).toInt(), row.value(1).toInt()};
        // Each style gets the same sum, so a second style costs no second read.
        for (TotalRanking& ranking : rankings)
            ranking.addSum(student.studentId, student.classId, row.value(2).toDouble(), row.value(3).toInt());
        // Holds everyone with a score in any of the subjects, also students whose class has a
        // different subject list; StoreTermRanks sorts those out.
        if (ranked)
            ranked->push_back(student);
    });
    // A rank depends on all the sums, so this waits for the last row.
    for (TotalRanking& ranking : rankings)
        ranking.rank();
    return rankings;
}

// One style gives one ranking even when there are no subjects, so front() exists.
TotalRanking rankTerm(clsCurrentDb& db, const TermRows& rows, const QList<int>& subjects, const QList<int>& classes,
                      TieStyle ties) {
    return std::move(rankTermInStyles(db, rows, subjects, classes, {ties}).front());
}

// The subjects with a score in each class of the term, as its class sheet takes them; a class
// without any score has none.
QHash<int, QList<int>> subjectsOfClasses(clsCurrentDb& db, const TermRows& rows, const QString& condition = {},
                                         const QVariantList& parameters = {}) {
    // The order by SubjectID matters to classesBySubjects, which uses the lists as keys: [2, 5]
    // and [5, 2] would count as different subjects. The values of `condition` follow those of the
    // table.
    const auto found = select(
        db, rows,
        QStringLiteral("SELECT DISTINCT s.ClassID, s.SubjectID FROM %1 WHERE %2%3 ORDER BY s.ClassID, s.SubjectID")
            .arg(QStringLiteral("%1"), IsNumber(QStringLiteral("s.RepairMark")),
                 condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition),
        parameters);
    QHash<int, QList<int>> subjectsOf;
    for (int row = 0; row < found->RecordCount(); ++row)
        subjectsOf[found->ValueAt(row, 0).toInt()] << found->ValueAt(row, 1).toInt();
    return subjectsOf;
}

// The classes of `subjectsOf` by their subjects, so that classes with the same subjects are ranked
// in one read.
QMap<QList<int>, QList<int>> classesBySubjects(const QHash<int, QList<int>>& subjectsOf) {
    // With classes 1 and 3 on subjects [2, 5] and class 4 on [2], the map holds [2] → 4 and [2, 5]
    // → 1 and 3: two rankings in place of three. The classes inside an entry have no fixed order,
    // as they come from a QHash.
    QMap<QList<int>, QList<int>> classes;
    for (auto entry = subjectsOf.cbegin(); entry != subjectsOf.cend(); ++entry)
        classes[entry.value()] << entry.key();
    return classes;
}

// A missing value is bound as a NULL that keeps its column's kind, not as a QVariant without a
// type.
QVariant nullable(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

QVariant nullable(const std::optional<int>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Each statement takes the name as its single parameter; the archive is asked only when the live
// table does not know it.
bool knownAnywhere(clsCurrentDb& db, const QString& currentStatement, const QString& archivedStatement,
                   const QString& name) {
    return db.OpenRecordset(currentStatement, {name})->RecordCount() > 0 ||
           db.OpenRecordset(archivedStatement, {name})->RecordCount() > 0;
}

// The class's row of the set's 学科质量分析 of the subject (every class with scores compared), and
// the rules it was analysed by; none where the set has no such subject or the class no score in it.
std::optional<QualityRow> qualityOfClass(clsCurrentDb& db, const ScoreSet& set, const QString& className,
                                         const QString& subjectName, SubjectRules* rules) {
    SubjectQuality quality;
    // A term without the subject is ordinary when walking through terms, so it ends as "no row"
    // here; other exceptions pass on to the caller.
    try {
        quality = AnalyseSubject(db, set, subjectName);
    } catch (const UnknownNameError&) {
        return std::nullopt;
    }
    *rules = quality.rules;
    // The rules are already handed out at this point, so a term can have rules and still no row
    // for the class.
    for (const QualityRow& row : quality.classes)
        if (sameName(row.group.name, className))
            return row;
    return std::nullopt;
}

// A student's place in one term: the class and, when ranked, 年级名次.
struct Standing {
    QString number;
    QString name;
    QString className;
    // Unset for a student who has rows in the term but no numeric score to rank.
    std::optional<int> rank;
};

// The students of the chosen classes of a term with their 年级名次, ranked as the class sheet of
// each ranks them: 总分 over the class's subjects, among the chosen classes.
QList<Standing> standings(clsCurrentDb& db, const ScoreSet& term, const QStringList& classNames, TieStyle ties,
                          QStringList* namesFound) {
    const TermRows rows = rowsOf(term);
    // Classes come from the score rows, so one without any is not found. No names given chooses
    // every class. Names found are appended to `namesFound`, because CompareTerms collects both
    // terms in one list.
    const auto classes = select(db, rows, QStringLiteral("SELECT DISTINCT s.ClassID, s.班级名称 FROM %1"));
    QList<int> group;
    for (int row = 0; row < classes->RecordCount(); ++row) {
        const QString name = classes->ValueAt(row, 1).toString();
        const bool chosen = classNames.isEmpty() || std::any_of(classNames.begin(), classNames.end(),
                                                                [&](const QString& n) { return sameName(n, name); });
        if (chosen) {
            group << classes->ValueAt(row, 0).toInt();
            *namesFound << name;
        }
    }
    // Going on would turn the choice into its opposite: rankTerm reads an empty class list as
    // every class.
    if (group.isEmpty())
        return {};

    const QString inGroup = QStringLiteral("s.ClassID IN (%1)").arg(Placeholders(group.size()));
    const QMap<QList<int>, QList<int>> bySubjects =
        classesBySubjects(subjectsOfClasses(db, rows, inGroup, values(group)));

    // A student of a class without numeric scores gets no entry; looking the student up later
    // gives an unset rank.
    QHash<int, std::optional<int>> rankOf;
    for (auto entry = bySubjects.cbegin(); entry != bySubjects.cend(); ++entry) {
        // Ranked among the whole group, yet taken over only for students of the classes with
        // exactly this subject list. With class 1 on [2, 5] and class 4 on [2], a student of class
        // 4 gets the rank from the pass over [2], not the one over [2, 5].
        const TotalRanking ranking = rankTerm(db, rows, entry.key(), group, ties);
        const QList<int>& rankedClasses = entry.value();
        const auto students = select(db, rows,
                                     QStringLiteral("SELECT DISTINCT s.StudentID FROM %1 WHERE s.ClassID IN (%2)")
                                         .arg(QStringLiteral("%1"), Placeholders(rankedClasses.size())),
                                     values(rankedClasses));
        for (int row = 0; row < students->RecordCount(); ++row) {
            const int studentId = students->ValueAt(row, 0).toInt();
            rankOf.insert(studentId, ranking.gradeRank(studentId));
        }
    }

    // Scores are not filtered here, so students without a numeric one are listed too. DISTINCT
    // folds a student's subject rows into one.
    const auto students = select(db, rows,
                                 QStringLiteral("SELECT DISTINCT s.StudentID, s.学号, s.名字, s.班级名称 FROM %1 "
                                                "WHERE %2 ORDER BY s.学号, s.StudentID")
                                     .arg(QStringLiteral("%1"), inGroup),
                                 values(group));
    QList<Standing> result;
    for (int row = 0; row < students->RecordCount(); ++row)
        result.append({students->ValueAt(row, 1).toString(), students->ValueAt(row, 2).toString(),
                       students->ValueAt(row, 3).toString(), rankOf.value(students->ValueAt(row, 0).toInt())});
    return result;
}

// The first ten of `rows` (and any that tie the tenth) get `mark`.
template <typename Iterator> void markFirstTen(Iterator first, Iterator last, ProgressRow::Mark mark) {
    // The rows must be sorted by change and each must have one, as it is dereferenced. Works from
    // either end of a list, since `row - 1` is the row visited before.
    for (Iterator row = first; row != last; ++row) {
        // From the eleventh row on, marking continues only while the change equals the previous
        // one. If the tenth, eleventh and twelfth rows have 3, 3 and 2, eleven rows are marked.
        if (row - first >= 10 && *row->change() != *(row - 1)->change())
            break;
        row->mark = mark;
    }
}

// The statement gives the names in its first column; removeDuplicates keeps the first of equal
// names and so the statement's order.
QStringList namesOfAllTerms(clsCurrentDb& db, const QString& statement) {
    const auto rows = db.OpenRecordset(statement);
    QStringList names;
    for (int row = 0; row < rows->RecordCount(); ++row)
        names << rows->ValueAt(row, 0).toString();
    names.removeDuplicates();
    return names;
}

} // namespace

// The order of closing, with the ID deciding between equal times; the current scores come last, as
// the newest.
QList<ScoreSet> TermsInOrder(clsCurrentDb& db) {
    const auto rows = db.OpenRecordset(QStringLiteral("SELECT ID, 学期名称 FROM tblTerm ORDER BY ArchivedAt, ID"));
    QList<ScoreSet> terms;
    for (int row = 0; row < rows->RecordCount(); ++row)
        terms.append(ScoreSet::OfTerm(rows->ValueAt(row, 0).toInt(), rows->ValueAt(row, 1).toString()));
    // With no score row left, as after a closing that cleared them, the sequence ends at the last
    // closed term.
    if (db.OpenRecordset(QStringLiteral("SELECT 1 FROM tblExam LIMIT 1"))->RecordCount() > 0)
        terms.append(ScoreSet::Current());
    return terms;
}

// The live table adds classes without a score, the archive adds names that live on only in closed
// terms, such as that of a class renamed since. ORDER BY 1 sorts the whole union.
QStringList ClassNamesOfAllTerms(clsCurrentDb& db) {
    return namesOfAllTerms(db, QStringLiteral("SELECT 班级名称 FROM tblClass UNION SELECT DISTINCT 班级名称 FROM "
                                              "tblTermScore WHERE 班级名称 IS NOT NULL ORDER BY 1"));
}

// A subject without any score is listed too; FollowClass answers it with terms that have no row,
// not with an error.
QStringList SubjectNamesOfAllTerms(clsCurrentDb& db) {
    return namesOfAllTerms(db, QStringLiteral("SELECT 科目 FROM tblSubject UNION SELECT DISTINCT 科目 FROM "
                                              "tblTermScore WHERE 科目 IS NOT NULL ORDER BY 1"));
}

// Needs the term's rows in tblTermScore and opens no transaction of its own; ArchiveTerm's covers
// it. Rows are only inserted, never replaced, so it is meant to run once for a term.
void StoreTermRanks(clsCurrentDb& db, int termId) {
    const TermRows rows = rowsOf(ScoreSet::OfTerm(termId, {}));
    const QString operation = QObject::tr("学期归档");
    // Seven ? for each row, in the order of the columns named; two rows take 14 values.
    const auto insertOf = [](std::size_t count) {
        return QStringLiteral("INSERT INTO tblTermRank (TermID, StudentID, 总分, 班名次, 年级名次, 密集班名次, "
                              "密集年级名次) VALUES ") +
               QStringList(static_cast<qsizetype>(count), QStringLiteral("(?, ?, ?, ?, ?, ?, ?)")).join(u',');
    };
    // Built at the first full part and used again for later ones, whose text is the same. A term
    // with fewer than 500 ranked students never needs it.
    std::optional<DbStatement> fullInsert;
    QVariantList parameters;
    const auto flush = [&] {
        // Seven values make a row. 1200 students go as 500, 500 and 200, the last with a statement
        // of its own size; after exactly 500 the final call finds nothing left and does nothing.
        const std::size_t count = static_cast<std::size_t>(parameters.size()) / 7;
        if (count == RanksPerInsert) {
            if (!fullInsert)
                fullInsert.emplace(db, operation, insertOf(count));
            fullInsert->Exec(parameters);
        } else if (count > 0) {
            DbStatement(db, operation, insertOf(count)).Exec(parameters);
        }
        parameters.clear();
    };

    // A student is stored with the ranking of the subjects of the student's class; one without a
    // score in them has no 总分 and no row.
    const QHash<int, QList<int>> subjectsOf = subjectsOfClasses(db, rows);
    const QMap<QList<int>, QList<int>> bySubjects = classesBySubjects(subjectsOf);
    for (auto entry = bySubjects.cbegin(); entry != bySubjects.cend(); ++entry) {
        std::vector<RankedStudent> ranked;
        // No classes are given, so the ranks count every student with a score in these subjects,
        // also those of classes with another list. The order of the two styles fixes the indexes
        // below.
        const std::vector<TotalRanking> rankings =
            rankTermInStyles(db, rows, entry.key(), {}, {TieStyle::Competition, TieStyle::Dense}, &ranked);
        const TotalRanking& competition = rankings[0];
        const TotalRanking& dense = rankings[1];
        for (const RankedStudent& student : ranked) {
            // Such a student counts in the ranks of the others here but is stored in the pass for
            // the own class's list, so each student gets one row.
            if (subjectsOf.value(student.classId) != entry.key())
                continue;
            const int id = student.studentId;
            // Must match the column order in insertOf: total, the two competition ranks, then the
            // two dense ones. The total does not depend on the tie style.
            parameters << termId << id << nullable(competition.total(id)) << nullable(competition.classRank(id))
                       << nullable(competition.gradeRank(id)) << nullable(dense.classRank(id))
                       << nullable(dense.gradeRank(id));
            // Equality is enough, because the list grows by exactly seven values at a time.
            if (static_cast<std::size_t>(parameters.size()) == RanksPerInsert * 7)
                flush();
        }
    }
    // Writes the last part, which did not reach the full size.
    flush();
}

// Works in two passes: the first walks the terms and gathers scores by subject name, the second
// lays them out in one common subject order, so that every term ends with as many entries as
// trend.subjects. Subjects are matched across terms by name, not by ID.
StudentTrend FollowStudent(clsCurrentDb& db, const QString& number, TieStyle ties) {
    StudentTrend trend;
    trend.number = number;
    QList<NamedId> subjects;
    QList<QHash<QString, double>> scores;
    // The student's rows of every closed term with the ranks stored when it was closed, in one read
    // down the index by 学号: the terms' other rows are never touched.
    const bool dense = ties == TieStyle::Dense;
    // Columns 0 to 7 are those of the query on the current scores below, so the same code reads
    // both. Column 8 is the term, 9 to 11 the stored ranking, which the LEFT JOIN leaves NULL for
    // a student without one.
    const auto archived = db.OpenRecordset(
        QStringLiteral("SELECT s.StudentID, s.学号, s.名字, s.ClassID, s.班级名称, s.SubjectID, s.科目, %1, s.TermID, "
                       "r.总分, r.%2, r.%3 FROM tblTermScore s LEFT JOIN tblTermRank r ON r.TermID = s.TermID AND "
                       "r.StudentID = s.StudentID WHERE s.学号 = ? ORDER BY s.TermID, s.StudentID, s.SubjectID")
            .arg(ScoreOrNull, dense ? QStringLiteral("密集班名次") : QStringLiteral("班名次"),
                 dense ? QStringLiteral("密集年级名次") : QStringLiteral("年级名次")),
        {number});
    QHash<int, int> firstRowOfTerm;
    // Going backwards, each insert replaces the one for a later row, so the first row of a term
    // remains: terms 3, 3, 7 in rows 0, 1, 2 give 3 → 0 and 7 → 2.
    for (int row = archived->RecordCount() - 1; row >= 0; --row)
        firstRowOfTerm.insert(archived->ValueAt(row, 8).toInt(), row);
    for (const ScoreSet& term : TermsInOrder(db)) {
        StudentTerm entry;
        entry.term = term;
        const TermRows rows = rowsOf(term);
        const auto own =
            term.isCurrent()
                ? select(db, rows,
                         QStringLiteral("SELECT s.StudentID, s.学号, s.名字, s.ClassID, s.班级名称, s.SubjectID, "
                                        "s.科目, %2 FROM %1 WHERE s.学号 = ? ORDER BY s.StudentID, s.SubjectID")
                             .arg(QStringLiteral("%1"), ScoreOrNull),
                         {number})
                : archived;
        // RecordCount() stands for "not in this term": the test below then fails and the entry
        // stays without presence.
        const int first = term.isCurrent() ? 0 : firstRowOfTerm.value(term.termId(), own->RecordCount());
        QHash<QString, double> byName;
        if (first < own->RecordCount()) {
            const int studentId = own->ValueAt(first, 0).toInt();
            // The sort keeps the rows of one term and student together, so the walk may end at the
            // first row that differs. Where one 学号 belongs to two StudentIDs in a term, the lower
            // one is followed.
            const auto ownRow = [&](int row) {
                return row < own->RecordCount() && own->ValueAt(row, 0).toInt() == studentId &&
                       (term.isCurrent() || own->ValueAt(row, 8).toInt() == term.termId());
            };
            entry.present = true;
            // Overwritten term by term, as is the name, so both end as they stand in the latest
            // term that has the student.
            trend.number = own->ValueAt(first, 1).toString();
            entry.name = own->ValueAt(first, 2).toString();
            entry.schoolClass = {own->ValueAt(first, 3).toInt(), own->ValueAt(first, 4).toString()};
            trend.name = entry.name;
            for (int row = first; ownRow(row); ++row) {
                const NamedId subject{own->ValueAt(row, 5).toInt(), own->ValueAt(row, 6).toString()};
                // The ID kept is that of the first term in which the name turns up; it serves only
                // for sorting.
                if (std::none_of(subjects.begin(), subjects.end(),
                                 [&](const NamedId& known) { return known.name == subject.name; }))
                    subjects << subject;
                // A row without a score adds its subject to the list but nothing here, which shows
                // as a gap in that term.
                if (!own->ValueAt(row, 7).isNull())
                    byName.insert(subject.name, own->ValueAt(row, 7).toDouble());
            }
            if (term.isCurrent()) {
                // Nothing is stored for the current scores, so they are ranked now in the way
                // StoreTermRanks does it: over the subjects of the student's class, among all
                // classes.
                const TotalRanking ranking =
                    rankTerm(db, rows, classSubjects(db, rows, entry.schoolClass.id), {}, ties);
                entry.total = ranking.total(studentId);
                entry.classRank = ranking.classRank(studentId);
                entry.gradeRank = ranking.gradeRank(studentId);
            } else {
                // The join repeats the ranking on every row of the term, so the first will do.
                // NULL is tested because toInt() would turn it into a rank of 0.
                const auto stored = [&](int column) { return own->ValueAt(first, column); };
                if (!stored(9).isNull())
                    entry.total = stored(9).toDouble();
                if (!stored(10).isNull())
                    entry.classRank = stored(10).toInt();
                if (!stored(11).isNull())
                    entry.gradeRank = stored(11).toInt();
            }
        }
        // Terms without the student are added as well, which keeps `scores` in step with
        // trend.terms by index.
        trend.terms.append(entry);
        scores.append(byName);
    }
    // Also true when there are no terms at all, so an empty database gives the same message.
    if (std::none_of(trend.terms.begin(), trend.terms.end(), [](const StudentTerm& term) { return term.present; }))
        throw UnknownNameError(QObject::tr("数据库中没有学号为“%1”的学生成绩").arg(number));
    // Two names under one ID, as after a renaming, keep the order in which they were met.
    std::stable_sort(subjects.begin(), subjects.end(), [](const NamedId& a, const NamedId& b) { return a.id < b.id; });
    for (const NamedId& subject : subjects)
        trend.subjects << subject.name;
    for (qsizetype i = 0; i < trend.terms.size(); ++i)
        for (const QString& subject : trend.subjects) {
            // Looking for the entry keeps a missing score apart from a score of 0.
            const auto score = scores[i].constFind(subject);
            trend.terms[i].scores.append(score == scores[i].cend() ? std::nullopt : std::optional<double>(*score));
        }
    return trend;
}

// Each term gets an entry, with or without a row for the class, so gaps stay visible in the
// sequence.
ClassTrend FollowClass(clsCurrentDb& db, const QString& className, const QString& subjectName) {
    ClassTrend trend{className, subjectName, {}};
    for (const ScoreSet& term : TermsInOrder(db)) {
        ClassTerm entry{term, std::nullopt, {}};
        entry.row = qualityOfClass(db, term, className, subjectName, &entry.rules);
        trend.terms.append(entry);
    }
    // Having no row anywhere is an error only when a name is unknown to both the live tables and
    // the archive; known names give a trend of empty terms. The class is tested first, so it is
    // the one reported when both are unknown.
    if (std::none_of(trend.terms.begin(), trend.terms.end(),
                     [](const ClassTerm& term) { return term.row.has_value(); })) {
        if (!knownAnywhere(db, QStringLiteral("SELECT 1 FROM tblClass WHERE 班级名称 = ?"),
                           QStringLiteral("SELECT 1 FROM tblTermScore WHERE 班级名称 = ? LIMIT 1"), className))
            throw UnknownNameError(QObject::tr("数据库中没有班级“%1”").arg(className));
        if (!knownAnywhere(db, QStringLiteral("SELECT 1 FROM tblSubject WHERE 科目 = ?"),
                           QStringLiteral("SELECT 1 FROM tblTermScore WHERE 科目 = ? LIMIT 1"), subjectName))
            throw UnknownNameError(QObject::tr("数据库中没有科目“%1”").arg(subjectName));
    }
    return trend;
}

// Positive for a rise, since a smaller rank is better: from 12 to 5 is 12 - 5 = 7. A student
// ranked in only one of the terms has none.
std::optional<int> ProgressRow::change() const {
    if (!fromRank || !toRank)
        return std::nullopt;
    return *fromRank - *toRank;
}

// Pairs the students of two terms by 学号 and orders them from the greatest rise to the greatest
// fall.
Progress CompareTerms(clsCurrentDb& db, const QString& fromTerm, const QString& toTerm, const QStringList& classes,
                      TieStyle ties) {
    Progress progress;
    progress.from = ScoreSetNamed(db, fromTerm);
    progress.to = ScoreSetNamed(db, toTerm);
    if (progress.from == progress.to)
        throw UnknownNameError(QObject::tr("请选择两个不同的学期"));
    progress.classes = classes;
    QStringList found;
    // Both calls add to `found`, so a chosen class passes the check below when either term has it.
    const QList<Standing> before = standings(db, progress.from, classes, ties, &found);
    const QList<Standing> after = standings(db, progress.to, classes, ties, &found);
    for (const QString& name : classes)
        if (std::none_of(found.begin(), found.end(), [&](const QString& known) { return sameName(known, name); }))
            throw UnknownNameError(QObject::tr("两个学期中都没有班级“%1”").arg(name));

    // Iterates by key, which gives the order by 学号 that the stable sort below keeps among equal
    // changes.
    QMap<QString, ProgressRow> byNumber;
    const auto take = [&](const Standing& standing, bool isFrom) {
        // Makes the row when the first term brings the student and completes it from the second;
        // folding the case pairs "a01" with "A01".
        ProgressRow& row = byNumber[standing.number.toCaseFolded()];
        row.number = standing.number;
        if (isFrom) {
            row.inFrom = true;
            row.fromClass = standing.className;
            row.fromRank = standing.rank;
            row.name = standing.name;
        } else {
            row.inTo = true;
            row.toClass = standing.className;
            row.toRank = standing.rank;
            row.name = standing.name;
        }
    };
    // The earlier set goes first, so number and name end as they stand in the later one for a
    // student in both.
    for (const Standing& standing : before)
        take(standing, true);
    for (const Standing& standing : after)
        take(standing, false);

    QList<ProgressRow> changed;
    QList<ProgressRow> unchanged;
    // Tests whether there is a change, not its value: a change of 0 goes to `changed`, and
    // `unchanged` gets the rows not ranked in both terms.
    for (const ProgressRow& row : byNumber)
        (row.change() ? changed : unchanged).append(row);
    std::stable_sort(changed.begin(), changed.end(),
                     [](const ProgressRow& a, const ProgressRow& b) { return *a.change() > *b.change(); });
    // The greatest rises stand in front, so they end at the first change not above 0: of 7, 3, 0,
    // -2 only 7 and 3 can be marked.
    const auto firstFall =
        std::find_if(changed.begin(), changed.end(), [](const ProgressRow& row) { return *row.change() <= 0; });
    markFirstTen(changed.begin(), firstFall, ProgressRow::Mark::Rose);
    // Read from the back, the greatest falls come first and end at the first change not below 0;
    // in the same example only -2 qualifies, and 0 gets neither mark.
    const auto lastRise =
        std::find_if(changed.rbegin(), changed.rend(), [](const ProgressRow& row) { return *row.change() >= 0; });
    markFirstTen(changed.rbegin(), lastRise, ProgressRow::Mark::Fell);
    // The rows are copied here, so the marks have to be set before. Those without a change follow
    // at the end, still by 学号.
    progress.students = changed + unchanged;
    return progress;
}
