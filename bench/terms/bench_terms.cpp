// Closing a term on the 1,000,000-score school (2,000 classes of 50, 10 subjects), against a floor
// measured in the same run on the same connection: one INSERT … SELECT of the same rows, joined
// with the same names, into the archive table with the terms closed before (its key and indexes
// are what any copy must write), committed. The first, second and third term are measured, since
// the rows of a later term go between those of the earlier ones in the index by 学号. For scale,
// the same statement into a table of the same columns without key or index. Also, once, closing a
// term with 清空本学期成绩 on a school ten times smaller: every row removed through the score write
// path with its history line. Apart, what storing the ranks of a closed term costs.
//
// Usage: bench_terms DATA_FOLDER

#include "SchoolGenerator.h"
#include "TermArchive.h"
#include "TermTrend.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double millisecondsOf(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// The school is copied, so that the terms closed here stay out of the shared generated one.
QString workingCopy(const QString& school, const QString& folder, const QString& name) {
    const QString copy = folder + QLatin1Char('/') + name;
    QFile::remove(copy);
    if (!QFile::copy(school, copy))
        throw DbError("copy", QStringLiteral("cannot copy %1 to %2").arg(school, copy));
    return copy;
}

void copyRows(clsCurrentDb& db, const QString& table, int termId) {
    DbTransaction transaction(db);
    db.ExeSql(QStringLiteral("INSERT INTO %1 (TermID, StudentID, 学号, 名字, ClassID, 班级名称, SubjectID, "
                             "科目, psRepair, Mark, Per, RepairMark) SELECT ?, e.StudentID, st.学号, st.名字, "
                             "st.ClassID, c.班级名称, e.SubjectID, sub.科目, e.psRepair, e.Mark, e.Per, e.RepairMark "
                             "FROM tblExam e JOIN tblStudent st ON st.ID = e.StudentID JOIN tblClass c ON c.ID = "
                             "st.ClassID JOIN tblSubject sub ON sub.ID = e.SubjectID")
                  .arg(table),
              {termId});
    transaction.commit();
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
        const SchoolSize large;
        const QString path = workingCopy(SchoolDatabase(folder, large), folder, QStringLiteral("terms-large.db"));
        constexpr int Terms = 3;
        QList<double> archive;
        QList<double> floor;
        double bare = 0;
        double ranks = 0;
        double summary = 0;
        int rows = 0;
        {
            clsCurrentDb db(path);
            if (!db.IsOpen())
                throw DbError("open", db.OpenError());
            summary = millisecondsOf([&] { rows = SummarizeCurrentScores(db).scoreRows; });
            db.ExeSql(QStringLiteral("CREATE TABLE benchFloor AS SELECT * FROM tblTermScore WHERE 0"));
            bare = millisecondsOf([&] { copyRows(db, QStringLiteral("benchFloor"), 1); });
            db.ExeSql(QStringLiteral("DROP TABLE benchFloor"));
            for (int term = 1; term <= Terms; ++term) {
                floor << millisecondsOf([&] { copyRows(db, QStringLiteral("tblTermScore"), 1000); });
                db.ExeSql(QStringLiteral("DELETE FROM tblTermScore WHERE TermID = 1000"));
                archive << millisecondsOf([&] {
                    ArchiveTerm(db, {QStringLiteral("第%1学期").arg(term), QString(), false});
                });
            }
            // The share of the ranks 学生历次成绩 reads, stored once more for the first term.
            ranks = millisecondsOf([&] {
                DbTransaction transaction(db);
                db.ExeSql(QStringLiteral("DELETE FROM tblTermRank WHERE TermID = 1"));
                StoreTermRanks(db, 1);
                transaction.commit();
            });
        }
        QFile::remove(path);

        SchoolSize small;
        small.classes = large.classes / 10;
        const QString smallPath = workingCopy(SchoolDatabase(folder, small), folder, QStringLiteral("terms-small.db"));
        double clearing = 0;
        int cleared = 0;
        {
            clsCurrentDb db(smallPath);
            if (!db.IsOpen())
                throw DbError("open", db.OpenError());
            ArchiveResult result;
            clearing = millisecondsOf([&] { result = ArchiveTerm(db, {QStringLiteral("学期"), QString(), true}); });
            cleared = result.cleared;
            QFile::remove(result.backupPath);
        }
        QFile::remove(smallPath);

        std::printf("school: %d classes, %d students, %d score rows\n", large.classes,
                    large.classes * large.studentsPerClass, rows);
        std::printf("  summary before closing:        %9.2f ms\n", summary);
        bool met = true;
        for (int term = 0; term < Terms; ++term) {
            std::printf("  学期归档, term %d:  %9.2f ms; floor (one INSERT … SELECT into the archive) %9.2f ms; ratio "
                        "%.2f (goal: at most 2)\n",
                        term + 1, archive[term], floor[term], archive[term] / floor[term]);
            met = met && archive[term] / floor[term] <= 2;
        }
        std::printf("  of the first term's archive, the ranks of 学生历次成绩: %.2f ms\n", ranks);
        std::printf("  for scale, the same INSERT … SELECT into a table without key or index: %.2f ms (the first "
                    "term's archive is %.2f times that)\n",
                    bare, archive[0] / bare);
        std::printf("school ten times smaller: 学期归档 with 清空本学期成绩 of %d rows: %.2f ms (%.1f µs a row, "
                    "backup and history included)\n",
                    cleared, clearing, clearing * 1000 / std::max(cleared, 1));
        std::printf("%s\n", met ? "goal met" : "GOAL MISSED");
        return 0;
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.userText()));
        return 1;
    }
}
