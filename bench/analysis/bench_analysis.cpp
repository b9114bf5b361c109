// The analysis library on the 1,000,000-score school (2,000 classes of 50, 10 subjects), each
// against a floor measured in the same run: one hand-written statement computing the same
// numbers on the same connection.
//   学科质量分析 of one subject over 50 classes;
//   班级成绩单 of one class with 年级名次 over all 100,000 students (and per-subject ranks);
//   the same sheet ranked within 50 classes, on this school and on one ten times smaller, whose
//   cost should not grow with the school.
//
// Usage: bench_analysis DATA_FOLDER

#include "../scores/PairedTiming.h"
#include "SchoolGenerator.h"
#include "ScoreAnalysis.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int Rounds = 5;
long long g_sink = 0; // keeps the compiler from dropping the work

// marks(3) gives "?, ?, ?", one placeholder per id, so the caller must bind exactly as many values
// in the same place.
QString marks(int count) {
    QStringList list;
    list.fill(QStringLiteral("?"), count);
    return list.join(QStringLiteral(", "));
}

// Prepares the statement afresh on every call, so a floor's time includes preparing it. Values are
// bound by position, so `parameters` must follow the order of the question marks in the text.
void runStatement(clsCurrentDb& db, const QString& statement, const QVariantList& parameters) {
    QSqlQuery query(db.Connection());
    query.setForwardOnly(true);
    query.prepare(statement);
    for (const QVariant& value : parameters)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError("floor", query.lastError().text());
    // Every value of every row is read, so the floor pays for fetching the whole result and not
    // just for starting the query. The sum has no meaning.
    while (query.next())
        for (int i = 0; i < query.record().count(); ++i)
            g_sink += query.value(i).toLongLong();
}

// Per class: 应考人数, 实考人数, average, extremes, median, the sums for the standard deviation and
// the three rates.
void qualityFloor(clsCurrentDb& db, int subjectId, const QVariantList& classIds) {
    // The median averages the rows numbered (n + 1) / 2 and (n + 2) / 2 in integer division: 25
    // and 26 for n = 50, but 3 twice for n = 5. The other rows give NULL, which AVG skips. A
    // comparison is 1 or 0 in SQLite, so SUM(v >= 85) counts. Students without a numeric score are
    // dropped by the typeof test, which is why the class size comes from its own subquery.
    const QString statement =
        QStringLiteral(
            "WITH s AS (SELECT st.ClassID AS c, e.RepairMark AS v, "
            "ROW_NUMBER() OVER (PARTITION BY st.ClassID ORDER BY e.RepairMark) AS rn, "
            "COUNT(*) OVER (PARTITION BY st.ClassID) AS n FROM tblExam e JOIN tblStudent st ON st.ID = e.StudentID "
            "WHERE e.SubjectID = ? AND st.ClassID IN (%1) AND typeof(e.RepairMark) IN ('integer', 'real')) "
            "SELECT c, (SELECT COUNT(*) FROM tblStudent WHERE ClassID = c), COUNT(*), AVG(v), MAX(v), MIN(v), "
            "AVG(CASE WHEN rn IN ((n + 1) / 2, (n + 2) / 2) THEN v END), SUM(v * v), "
            "SUM(v >= 85), SUM(v >= 60), SUM(v < 40) FROM s GROUP BY c ORDER BY c")
            .arg(marks(int(classIds.size())));
    // The subject goes first because its placeholder stands before the IN list.
    runStatement(db, statement, QVariantList{subjectId} + classIds);
}

// The class's students with each subject's score and ranks, and 总分 with its ranks.
void sheetFloor(clsCurrentDb& db, int classId, const QVariantList& groupIds, int subjects) {
    // With no group the filter is empty and the ranks run over the whole school. Otherwise it
    // narrows `scored`, from which both the subject ranks and the totals are drawn.
    const QString group =
        groupIds.isEmpty() ? QString() : QStringLiteral(" AND st.ClassID IN (%1)").arg(marks(int(groupIds.size())));
    // The class is picked in the last SELECTs, after ranking; filtering earlier would turn the
    // wider rank g into the class rank c. Equal scores share a rank and the next is skipped: 95,
    // 95, 90 rank 1, 1, 3. HAVING leaves a student without a score in every subject out of the
    // totals, and total rows carry 0 as their subject.
    const QString statement =
        QStringLiteral(
            "WITH scored AS (SELECT st.ID AS sid, st.ClassID AS cid, e.SubjectID AS sub, e.RepairMark AS v "
            "FROM tblExam e JOIN tblStudent st ON st.ID = e.StudentID WHERE typeof(e.RepairMark) IN ('integer', "
            "'real')%1), "
            "ranked AS (SELECT sid, cid, sub, v, RANK() OVER (PARTITION BY sub ORDER BY v DESC) AS g, "
            "RANK() OVER (PARTITION BY sub, cid ORDER BY v DESC) AS c FROM scored), "
            "totals AS (SELECT sid, cid, SUM(v) AS t FROM scored GROUP BY sid, cid HAVING COUNT(*) = ?), "
            "total_ranks AS (SELECT sid, cid, t, RANK() OVER (ORDER BY t DESC) AS g, "
            "RANK() OVER (PARTITION BY cid ORDER BY t DESC) AS c FROM totals) "
            "SELECT sid, sub, v, g, c FROM ranked WHERE cid = ? UNION ALL "
            "SELECT sid, 0, t, g, c FROM total_ranks WHERE cid = ?")
            .arg(group);
    // Same order as the placeholders: the group's ids, the number of scores a total needs, then
    // the class once for each half of the UNION.
    runStatement(db, statement, groupIds + QVariantList{subjects, classId, classId});
}

// Best times in milliseconds. `sheet` and `sheetFloor` stay 0 when the whole school is not
// measured, so they must not be used as divisors then.
struct Figures {
    double quality = 0, qualityFloor = 0;
    double sheet = 0, sheetFloor = 0;
    double groupSheet = 0, groupSheetFloor = 0;
};

// `size` must describe the school stored at `path`, with at least 50 classes: fewer would make the
// step between classes 0 and pick the same one each time.
Figures measure(const QString& path, const SchoolSize& size, bool wholeSchool) {
    clsCurrentDb db(path);
    if (!db.IsOpen())
        throw DbError("open", db.OpenError());
    // 50 classes spread over the school, and one class among them.
    QStringList names;
    QVariantList ids;
    for (int i = 0; i < 50; ++i) {
        // For 2,000 classes the step is 40, giving indexes 0, 40, ... 1960; for 200 it is 4.
        const int index = i * (size.classes / 50);
        names << ClassName(index);
        // Names count from 0 and database ids from 1, so index 280 is class id 281.
        ids << index + 1;
    }
    const QString className = names[7];
    const int classId = ids[7].toInt();
    // Index 1 is the subject with id 2, the one given to the floor below.
    const QString subject = SubjectName(1);

    Figures f;
    // Two passes alternate library and floor, so a slow spell of the machine is less likely to
    // fall on one side alone. Each figure is the best of both passes.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass must overwrite, since a minimum with the initial 0 would stay 0.
        const auto keep = [&](double& figure, double value) { figure = pass == 0 ? value : std::min(figure, value); };
        keep(f.quality, BestOfMilliseconds(Rounds, [&] { g_sink += AnalyseSubject(db, subject, names).total.sat; }));
        keep(f.qualityFloor, BestOfMilliseconds(Rounds, [&] { qualityFloor(db, 2, ids); }));
        if (wholeSchool) {
            keep(f.sheet, BestOfMilliseconds(Rounds, [&] { g_sink += RankClass(db, className).students.size(); }));
            keep(f.sheetFloor, BestOfMilliseconds(Rounds, [&] { sheetFloor(db, classId, {}, size.subjects); }));
        }
        keep(f.groupSheet,
             BestOfMilliseconds(Rounds, [&] { g_sink += RankClass(db, className, names).students.size(); }));
        keep(f.groupSheetFloor, BestOfMilliseconds(Rounds, [&] { sheetFloor(db, classId, ids, size.subjects); }));
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    try {
        SchoolSize large;
        SchoolSize small;
        // A tenth of the classes with the other sizes unchanged, so the 50-class work matches in
        // both schools and the growth ratios show the effect of school size.
        small.classes = large.classes / 10;
        const Figures big = measure(SchoolDatabase(folder, large), large, true);
        const Figures little = measure(SchoolDatabase(folder, small), small, false);
        std::printf("school: %d classes, %d students, %lld scores\n", large.classes,
                    large.classes * large.studentsPerClass, static_cast<long long>(large.scoreRows()));
        std::printf("  学科质量分析, 50 classes:          %9.2f ms; floor %9.2f ms; ratio %.2f (goal: at most 2)\n",
                    big.quality, big.qualityFloor, big.quality / big.qualityFloor);
        std::printf("  班级成绩单, 年级名次 over 100,000: %9.2f ms; floor %9.2f ms; ratio %.2f (goal: at most 2)\n",
                    big.sheet, big.sheetFloor, big.sheet / big.sheetFloor);
        std::printf("  班级成绩单, ranked in 50 classes:  %9.2f ms; floor %9.2f ms; ratio %.2f (goal: at most 2)\n",
                    big.groupSheet, big.groupSheetFloor, big.groupSheet / big.groupSheetFloor);
        std::printf("school ten times smaller (%d classes): 学科质量分析 %.2f ms, 班级成绩单 in 50 classes %.2f ms\n",
                    small.classes, little.quality, little.groupSheet);
        std::printf("growth large / small: 学科质量分析 %.2f, 班级成绩单 in 50 classes %.2f (goal: about 1)\n",
                    big.quality / little.quality, big.groupSheet / little.groupSheet);
        // The verdict covers the three floor ratios; growth is printed but not judged. A missed
        // goal still ends with exit code 0, as 1 is kept for errors.
        const bool ok = big.quality / big.qualityFloor <= 2 && big.sheet / big.sheetFloor <= 2 &&
                        big.groupSheet / big.groupSheetFloor <= 2;
        std::printf("%s\n", ok ? "goal met" : "GOAL MISSED");
        if (g_sink == 42)
            std::printf(" \n");
        return 0;
    } catch (const UnknownNameError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.userText()));
        return 1;
    }
}
