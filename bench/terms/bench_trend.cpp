// A student's trend over the closed terms of the 1,000,000-score school (2,000 classes of 50, 10
// subjects, closed ten times), against a floor measured in the same run on the same connection:
// one statement reading the student's rows of every term with the ranks stored when it was closed.
// Measured over 2 and over 10 closed terms, to show the cost per term of a million rows staying
// the same as terms are added.
//
// Usage: bench_trend DATA_FOLDER

#include "../scores/PairedTiming.h"
#include "SchoolGenerator.h"
#include "TermArchive.h"
#include "TermTrend.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int Rounds = 3;
long long g_sink = 0; // keeps the compiler from dropping the work

// The school closed `terms` times with its current scores removed, so that the trend covers the
// closed terms only; made once beside the generated school and reused.
QString closedSchool(const QString& folder, int terms) {
    const QString path = folder + QStringLiteral("/trend-%1-ranked-terms.db").arg(terms);
    if (QFile::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    if (!QFile::copy(SchoolDatabase(folder, SchoolSize{}), partial))
        throw DbError("copy", QStringLiteral("cannot copy the school to %1").arg(partial));
    {
        clsCurrentDb db(partial);
        if (!db.IsOpen())
            throw DbError("open", db.OpenError());
        for (int term = 1; term <= terms; ++term) {
            std::fprintf(stderr, "closing term %d of %d …\n", term, terms);
            ArchiveTerm(db, {QStringLiteral("第%1学期").arg(term), QString(), false});
        }
        db.ExeSql(QStringLiteral("DELETE FROM tblExam"));
        db.ExeSql(QStringLiteral("VACUUM"));
    }
    if (!QFile::rename(partial, path))
        throw DbError("rename", QStringLiteral("cannot rename %1").arg(partial));
    return path;
}

// The student's score rows of every term with the 总分, 班名次 and 年级名次 stored when it was
// closed: one statement down the index by 学号, what the trend cannot do with less.
void floorStatement(clsCurrentDb& db, const QString& number) {
    QSqlQuery query(db.Connection());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT s.StudentID, s.ClassID, s.SubjectID, s.RepairMark, r.总分, r.班名次, r.年级名次 "
                       "FROM tblTermScore s LEFT JOIN tblTermRank r ON r.TermID = s.TermID AND r.StudentID "
                       "= s.StudentID WHERE s.学号 = ? ORDER BY s.TermID, s.StudentID, s.SubjectID"));
    query.addBindValue(number);
    if (!query.exec())
        throw DbError("floor", query.lastError().text());
    while (query.next())
        for (int i = 0; i < query.record().count(); ++i)
            g_sink += query.value(i).toLongLong();
}

struct Figures {
    double trend = 0;
    double floor = 0;
    int terms = 0;
};

Figures measure(const QString& path, const QString& number) {
    clsCurrentDb db(path);
    if (!db.IsOpen())
        throw DbError("open", db.OpenError());
    Figures figures;
    figures.terms = static_cast<int>(TermsInOrder(db).size());
    figures.trend = BestOfMilliseconds(Rounds, [&] { g_sink += FollowStudent(db, number).terms.size(); });
    figures.floor = BestOfMilliseconds(Rounds, [&] { floorStatement(db, number); });
    // Once more each, the other order, so that neither profits from the other's warm cache.
    figures.floor = std::min(figures.floor, BestOfMilliseconds(Rounds, [&] { floorStatement(db, number); }));
    figures.trend =
        std::min(figures.trend, BestOfMilliseconds(Rounds, [&] { g_sink += FollowStudent(db, number).terms.size(); }));
    return figures;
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
        const SchoolSize size;
        // A student in the middle of the school.
        const QString number =
            QStringLiteral("S%1").arg(size.classes * size.studentsPerClass / 2, 6, 10, QLatin1Char('0'));
        const Figures two = measure(closedSchool(folder, 2), number);
        const Figures ten = measure(closedSchool(folder, 10), number);
        std::printf("school: %d classes, %d students, %lld scores a term; student %s\n", size.classes,
                    size.classes * size.studentsPerClass, static_cast<long long>(size.scoreRows()), qPrintable(number));
        for (const Figures& f : {two, ten})
            std::printf("  学生历次成绩 over %2d terms: %9.2f ms (%7.2f ms a term); floor %9.2f ms; ratio %.2f "
                        "(goal: at most 2)\n",
                        f.terms, f.trend, f.trend / f.terms, f.floor, f.floor > 0 ? f.trend / f.floor : 0.0);
        // What a term of a million rows adds, beside what it adds to the floor.
        const int added = ten.terms - two.terms;
        std::printf("each term beyond the second adds %.3f ms; to the floor %.3f ms (goal: flat in the terms' rows)\n",
                    (ten.trend - two.trend) / added, (ten.floor - two.floor) / added);
        const bool ok = two.trend / two.floor <= 2 && ten.trend / ten.floor <= 2;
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
