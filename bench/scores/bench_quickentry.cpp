// 成绩快速录入 on a class of 2,000 students in a school of 1,000,000 score rows: opening the sheet
// against the floor of reading the same rows with one statement, and saving 60 changed rows (with
// their history lines) against the floor of 60 prepared updates in one transaction.
//
// Usage: bench_quickentry DATA_FOLDER

#include "ClassScoreSheet.h"
#include "PairedTiming.h"
#include "SchoolGenerator.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int Rounds = 9;
constexpr int ChangedRows = 60;

long long g_sink = 0; // keeps the compiler from dropping the work

// Milliseconds: the best of several rounds, the least disturbed by the machine.
double best(const std::function<void(int round)>& work) {
    double fastest = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work(round);
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    }
    return fastest;
}

void readFloor(clsCurrentDb& db, int classId, int subjectId) {
    QSqlQuery query(db.Connection());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT tblStudent.ID, tblStudent.学号, tblStudent.名字, tblExam.id, tblExam.psRepair, "
                       "tblExam.Mark, tblExam.Per, tblExam.RepairMark FROM tblStudent LEFT JOIN tblExam ON "
                       "tblExam.StudentID = tblStudent.ID AND tblExam.SubjectID = ? WHERE "
                       "tblStudent.ClassID = ? ORDER BY tblStudent.学号, tblStudent.ID"));
    query.addBindValue(subjectId);
    query.addBindValue(classId);
    if (!query.exec())
        throw DbError("floor", query.lastError().text());
    while (query.next())
        for (int field = 0; field < 8; ++field)
            g_sink += query.value(field).toString().size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_quickentry DATA_FOLDER\n");
        return 2;
    }
    try {
        const SchoolSize size{50, 10, 2000};
        // Each run works on a fresh copy of the school: the saves add history lines, and the same
        // 60 rows gaining lines run after run would make an index no school has.
        const QString folder = QString::fromLocal8Bit(argv[1]);
        const QString path = QDir(folder).filePath(QStringLiteral("quickentry.mdb"));
        QFile::remove(path);
        if (!QFile::copy(SchoolDatabase(folder, size), path))
            throw DbError("copy", path);
        clsCurrentDb db(path);
        if (!db.IsOpen())
            throw DbError("open", db.OpenError());
        const int classId = 1;
        const int subjectId = 1;

        double sheetMs = 0;
        double floorMs = 0;
        // Interleaved, so that a slow moment of the machine does not favour one side.
        for (int pass = 0; pass < 2; ++pass) {
            const double sheet = best([&](int) {
                ClassScoreSheet opened = ClassScoreSheet::Read(db, classId, subjectId);
                opened.setDefaultRatio(ClassScoreSheet::UsualRatio(db, classId, subjectId));
                g_sink += opened.rowCount();
            });
            const double floor = best([&](int) { readFloor(db, classId, subjectId); });
            sheetMs = pass == 0 ? sheet : std::min(sheetMs, sheet);
            floorMs = pass == 0 ? floor : std::min(floorMs, floor);
        }

        // Each round types another examination score into each of the first 60 rows, untimed, and saves them.
        ClassScoreSheet sheet = ClassScoreSheet::Read(db, classId, subjectId);
        const auto type = [&](int) {
            for (int row = 0; row < ChangedRows; ++row) {
                const bool fifty = sheet.cellText(row, SheetColumn::Exam) == QLatin1String("50");
                sheet.setCellText(row, SheetColumn::Exam, fifty ? QStringLiteral("51") : QStringLiteral("50"));
            }
        };
        // What the window does when 保存 is pressed.
        const auto save = [&](int) {
            QString problem;
            const std::vector<SheetChange> changes = sheet.changes(&problem);
            if (!problem.isEmpty())
                throw DbError("save", problem);
            const SheetSaveResult saved = SaveSheetChanges(db, subjectId, sheet, changes, QStringLiteral("bench"));
            if (saved.saved != ChangedRows)
                throw DbError("save", QStringLiteral("saved %1 rows").arg(saved.saved));
            sheet.markSaved();
        };
        QSqlQuery update(db.Connection());
        update.prepare(QStringLiteral("UPDATE tblExam SET psRepair = ?, Mark = ?, Per = ?, RepairMark = ? WHERE "
                                      "StudentID = ? AND SubjectID = ?"));
        const auto updateFloor = [&](int round) {
            DbTransaction transaction(db);
            for (int row = 0; row < ChangedRows; ++row) {
                const double exam = 40 + (round * 5 + row) % 60;
                update.addBindValue(60.0);
                update.addBindValue(exam);
                update.addBindValue(0.3);
                update.addBindValue(18 + exam * 0.7);
                update.addBindValue(sheet.row(row).studentId);
                update.addBindValue(subjectId);
                if (!update.exec())
                    throw DbError("floor", update.lastError().text());
            }
            transaction.commit();
        };
        const auto timedMs = [](const std::function<void(int)>& work, int pair) {
            QElapsedTimer timer;
            timer.start();
            work(pair);
            return timer.nsecsElapsed() / 1e6;
        };
        // Both sides on the same connection, so with the same wait for the disk; without the wait
        // the figure shows the work of the write path itself. The sheet is read again before each
        // save, untimed: the floor has changed the rows behind its back.
        const auto measureSave = [&] {
            return Paired(
                2 * Rounds, [&](int pair) { return timedMs(updateFloor, pair); },
                [&](int pair) {
                    sheet = ClassScoreSheet::Read(db, classId, subjectId);
                    type(pair);
                    return timedMs(save, pair);
                });
        };
        const PairedTimes waiting = measureSave();
        db.ExeSql(QStringLiteral("PRAGMA synchronous = OFF"));
        const PairedTimes notWaiting = measureSave();

        std::printf("class of %d students in a school of %lld score rows\n", sheet.rowCount(),
                    static_cast<long long>(size.scoreRows()));
        std::printf("  open the sheet:                    %8.2f ms\n", sheetMs);
        std::printf("  floor, the same rows, one statement:%7.2f ms\n", floorMs);
        std::printf("  ratio open / floor:                %8.2f  (goal: at most 2)\n", sheetMs / floorMs);
        for (const auto& [times, how] :
             {std::pair{waiting, "each commit waits for the disk"}, std::pair{notWaiting, "synchronous = OFF"}}) {
            std::printf("  save %d changed rows (%s)\n", ChangedRows, how);
            std::printf("    with history lines (median):     %8.2f ms\n", times.measured);
            std::printf("    floor, %d prepared updates:      %8.2f ms\n", ChangedRows, times.floor);
            std::printf("    ratio save / floor (median):     %8.2f  (goal: at most 2)\n", times.ratio);
        }
    } catch (const DbError& error) {
        std::fprintf(stderr, "bench_quickentry: %s\n", qPrintable(error.userText()));
        return 1;
    }
    return g_sink == 42 ? 3 : 0;
}
