// The query window's click on a subject (grid rows, summary, comment step) for many class and
// subject pairs, against the floor: one plain aggregate statement computing the same numbers on the
// same connection. Run for a large school and a ten times smaller one.
//
// Usage: bench_scorequery DATA_FOLDER [PAIRS]

#include "SchoolGenerator.h"
#include "ScoreQuery.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

struct Pair {
    QString className;
    QString subjectName;
};

constexpr int Rounds = 7;

// Each SUM over a comparison counts rows, because the comparison gives 1 or 0: marks of 55, 60 and
// 80 give 2 for >= 60 and 1 for < 60. The two placeholders are bound by position, class name first
// and subject second.
const char* FloorStatement = "SELECT COUNT(*), "
                             "AVG(平时成绩), MAX(平时成绩), MIN(平时成绩), SUM(平时成绩 >= 60), SUM(平时成绩 < 60), "
                             "AVG(考试成绩), MAX(考试成绩), MIN(考试成绩), SUM(考试成绩 >= 60), SUM(考试成绩 < 60), "
                             "AVG(期评成绩), MAX(期评成绩), MIN(期评成绩), SUM(期评成绩 >= 60), SUM(期评成绩 < 60) "
                             "FROM qryExam WHERE 班级名称 = ? AND 科目 = ?";

std::vector<Pair> choosePairs(const SchoolSize& size, int count) {
    // The fixed seed makes the same size and count draw the same pairs again, so runs can be
    // compared.
    std::mt19937 random(20240601);
    // The distribution includes both ends, hence the - 1: 200 classes give indexes 0 to 199.
    std::uniform_int_distribution<int> anyClass(0, size.classes - 1);
    std::uniform_int_distribution<int> anySubject(0, size.subjects - 1);
    std::vector<Pair> pairs;
    // Pairs are drawn independently, so one can occur more than once. The braces evaluate left to
    // right, which fixes the order of the class and subject draws.
    for (int i = 0; i < count; ++i)
        pairs.push_back({ClassName(anyClass(random)), SubjectName(anySubject(random))});
    return pairs;
}

// Microseconds per pair: the best of several rounds, which is the least disturbed by the machine.
double perPair(const std::vector<Pair>& pairs, const std::function<void(const Pair&)>& work) {
    // Larger than any real timing, so the first round always replaces it.
    double best = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (const Pair& pair : pairs)
            work(pair);
        // Nanoseconds become microseconds, then are shared among the pairs: 3,000,000,000 ns over
        // 2,000 pairs is 1,500 us each. The list must not be empty.
        best = std::min(best, timer.nsecsElapsed() / 1000.0 / pairs.size());
    }
    return best;
}

long long g_sink = 0; // keeps the compiler from dropping the work

// Prepares the statement anew on every call, so its time includes parsing and planning, unlike the
// floor that is prepared once in measure.
void plainStatement(clsCurrentDb& db, const char* statement, const Pair& pair) {
    QSqlQuery query(db.Connection());
    query.setForwardOnly(true);
    query.prepare(QString::fromUtf8(statement));
    query.addBindValue(pair.className);
    query.addBindValue(pair.subjectName);
    // An aggregate without GROUP BY returns one row even when nothing matches, so a missing row
    // counts as a failure just like a failed exec.
    if (!query.exec() || !query.next())
        throw DbError("floor", query.lastError().text());
    // Reads every column so that fetching is part of the time. Averages lose their fraction here,
    // which does not matter for a sum that is only a sink.
    for (int i = 0; i < query.record().count(); ++i)
        g_sink += query.value(i).toLongLong();
}

// Times are the best microseconds per pair; rowsPerPair is a plain average of row counts.
struct Figures {
    double window = 0;
    double filtered = 0;
    double floor = 0;
    double floorPrepared = 0;
    double rowsPerPair = 0;
    double aggregateAlone = 0;
};

Figures measure(const QString& path, const SchoolSize& size, int pairCount) {
    clsCurrentDb db(path);
    if (!db.IsOpen())
        throw DbError("open", db.OpenError());
    const std::vector<Pair> pairs = choosePairs(size, pairCount);

    // The first query of a pair creates its comment row; later ones find it, as in daily use.
    long long rows = 0;
    {
        // One transaction around all pairs, so new comment rows are committed together before any
        // timing starts.
        DbTransaction transaction(db);
        for (const Pair& pair : pairs)
            rows += RunScoreQuery(db, pair.className, pair.subjectName).stats.rowCount;
        transaction.commit();
    }

    // Declared after db and therefore destroyed before it, so the statement does not outlive its
    // connection.
    QSqlQuery prepared(db.Connection());
    prepared.setForwardOnly(true);
    prepared.prepare(QString::fromUtf8(FloorStatement));

    Figures figures;
    // A pair drawn twice counts twice on both sides of the division: 100,000 rows over 2,000 pairs
    // is 50.
    figures.rowsPerPair = double(rows) / pairs.size();
    // Interleaved, so that a slow moment of the machine does not favour one side.
    for (int pass = 0; pass < 2; ++pass) {
        const double window = perPair(pairs, [&](const Pair& pair) {
            const ScoreQueryResult result = RunScoreQuery(db, pair.className, pair.subjectName);
            g_sink += result.summary.size() + (result.comment ? result.comment->text.size() : 0);
        });
        const double floor = perPair(pairs, [&](const Pair& pair) { plainStatement(db, FloorStatement, pair); });
        const double floorPrepared = perPair(pairs, [&](const Pair& pair) {
            // The new values replace those of the previous pair; the statement itself stays
            // prepared.
            prepared.bindValue(0, pair.className);
            prepared.bindValue(1, pair.subjectName);
            if (!prepared.exec() || !prepared.next())
                throw DbError("floor", prepared.lastError().text());
            g_sink += prepared.value(0).toLongLong();
            // Releases the result after its single row, leaving the statement ready for the next
            // exec.
            prepared.finish();
        });
        const double filtered = perPair(pairs, [&](const Pair& pair) {
            g_sink += RunScoreQuery(db, pair.className, pair.subjectName, GridFilter::Passed).summary.size();
        });
        // Times the aggregate step by itself, to show how much of the window query it accounts
        // for.
        const double aggregateAlone = perPair(pairs, [&](const Pair& pair) {
            g_sink += ComputeScoreStats(db, pair.className, pair.subjectName).rowCount;
        });
        // The first pass assigns because the fields start at 0, and a minimum taken with 0 would
        // stay 0. After the second pass each figure is the best of 14 rounds.
        figures.aggregateAlone = pass == 0 ? aggregateAlone : std::min(figures.aggregateAlone, aggregateAlone);
        figures.window = pass == 0 ? window : std::min(figures.window, window);
        figures.floor = pass == 0 ? floor : std::min(figures.floor, floor);
        figures.floorPrepared = pass == 0 ? floorPrepared : std::min(figures.floorPrepared, floorPrepared);
        figures.filtered = pass == 0 ? filtered : std::min(figures.filtered, filtered);
    }
    return figures;
}

void report(const char* label, const SchoolSize& size, const Figures& f) {
    std::printf("%s: %d classes, %d subjects, %d students, %lld score rows, %.0f rows per pair\n", label, size.classes,
                size.subjects, size.classes * size.studentsPerClass, static_cast<long long>(size.scoreRows()),
                f.rowsPerPair);
    std::printf("  window query (rows, summary, comment): %8.1f us per pair\n", f.window);
    std::printf("  floor, one aggregate statement:        %8.1f us per pair\n", f.floor);
    // The goal is judged against the floor prepared on each call: 300 us against 200 us gives
    // 1.50.
    std::printf("  ratio window / floor:                  %8.2f  (goal: at most 2)\n", f.window / f.floor);
    std::printf("  for information: floor prepared once   %8.1f us; grid filter 及格成绩 %8.1f us (ratio %.2f)\n",
                f.floorPrepared, f.filtered, f.filtered / f.floor);
    std::printf("  for information: the summary's own aggregate statement alone %8.1f us\n", f.aggregateAlone);
}

} // namespace

// Returns 2 for missing arguments and 1 for a DbError. A missed goal is only printed and still
// returns 0.
int main(int argc, char** argv) {
    // Qt needs the application object to load its SQL driver plugins, so it comes before any
    // database is opened.
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER [PAIRS]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number gives 0 from atoi and is raised to 1, so the divisions by the
    // number of pairs stay valid.
    const int pairCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    try {
        SchoolSize large;
        SchoolSize small;
        // Only the number of classes shrinks, so a pair should match about as many rows in both
        // schools and the growth figure shows the effect of table size alone.
        small.classes = large.classes / 10;
        const QString largePath = SchoolDatabase(folder, large);
        const QString smallPath = SchoolDatabase(folder, small);
        const Figures big = measure(largePath, large, pairCount);
        const Figures little = measure(smallPath, small, pairCount);
        report("large school", large, big);
        report("small school", small, little);
        std::printf("growth large / small, window query: %.2f; floor: %.2f  (goal: about 1)\n",
                    big.window / little.window, big.floor / little.floor);
        // Both schools must stay within twice their own floor; one slow size is enough to miss the
        // goal.
        const bool ok = big.window / big.floor <= 2 && little.window / little.floor <= 2;
        std::printf("%s\n", ok ? "goal met" : "GOAL MISSED");
        // Reading the sum makes the measured work observable, so it cannot be optimised away.
        if (g_sink == 42)
            std::printf(" \n");
        return 0;
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.userText()));
        return 1;
    }
}
