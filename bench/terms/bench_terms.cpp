// Closing a term on the 1,000,000-score school (2,000 classes of 50, 10 subjects), against a floor
// measured in the same run on the same connection: one INSERT … SELECT of the same rows, joined
// with the same names, into the same table. Also, once, closing a term with 清空本学期成绩 on a
// school ten times smaller: every row removed through the score write path with its history line.
//
// Usage: bench_terms DATA_FOLDER

#include "SchoolGenerator.h"
#include "TermArchive.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int Rounds = 3;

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

void forgetTerms(clsCurrentDb& db) {
    DbTransaction transaction(db);
    for (const char* table : {"tblTermScore", "tblTermComment", "tblTermSubjectRule", "tblTerm"})
        db.ExeSql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    transaction.commit();
}

void floorCopy(clsCurrentDb& db, int termId) {
    DbTransaction transaction(db);
    db.ExeSql(QStringLiteral("INSERT INTO tblTermScore (TermID, StudentID, 学号, 名字, ClassID, 班级名称, SubjectID, "
                             "科目, psRepair, Mark, Per, RepairMark) SELECT ?, e.StudentID, st.学号, st.名字, "
                             "st.ClassID, c.班级名称, e.SubjectID, sub.科目, e.psRepair, e.Mark, e.Per, e.RepairMark "
                             "FROM tblExam e JOIN tblStudent st ON st.ID = e.StudentID JOIN tblClass c ON c.ID = "
                             "st.ClassID JOIN tblSubject sub ON sub.ID = e.SubjectID"),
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
        double archive = 1e300;
        double floor = 1e300;
        double summary = 0;
        int rows = 0;
        {
            clsCurrentDb db(path);
            if (!db.IsOpen())
                throw DbError("open", db.OpenError());
            summary = millisecondsOf([&] { rows = SummarizeCurrentScores(db).scoreRows; });
            for (int round = 0; round < Rounds; ++round) {
                forgetTerms(db);
                floor = std::min(floor, millisecondsOf([&] { floorCopy(db, 1000 + round); }));
                forgetTerms(db);
                archive = std::min(archive, millisecondsOf([&] {
                                       ArchiveTerm(db, {QStringLiteral("学期%1").arg(round), QString(), false});
                                   }));
            }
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
        std::printf("  学期归档 (copy of every row):   %9.2f ms; floor (one INSERT … SELECT) %9.2f ms; ratio %.2f "
                    "(goal: at most 2)\n",
                    archive, floor, archive / floor);
        std::printf("school ten times smaller: 学期归档 with 清空本学期成绩 of %d rows: %.2f ms (%.1f µs a row, "
                    "backup and history included)\n",
                    cleared, clearing, clearing * 1000 / std::max(cleared, 1));
        std::printf("%s\n", archive / floor <= 2 ? "goal met" : "GOAL MISSED");
        return 0;
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.userText()));
        return 1;
    }
}
