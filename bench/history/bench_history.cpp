// The score write path and the history check against their floors, measured in the same run:
// saving one score with its history line against saving it as score entry did before (a look-up
// and one update in a transaction), on a database file; and verify on the 1,000,000-score school
// against one full scan of the score table, through the session and straight from SQLite.
//
// Usage: bench_history DATA_FOLDER [SAVES]

#include "../scores/SchoolGenerator.h"
#include "RowStream.h"
#include "ScoreVerify.h"
#include "ScoreWrite.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Rounds = 5;
long long g_sink = 0; // keeps the compiler from dropping the work

// Seconds of the best round.
double best(int rounds, const std::function<void()>& work) {
    double fastest = 1e300;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e9);
    }
    return fastest;
}

// The school of `size` with a history line for every score, written through the write path once
// and kept beside the school it came from.
QString schoolWithHistory(const QString& folder, const SchoolSize& size) {
    const QString school = SchoolDatabase(folder, size);
    // Named after the history's format, so that a file of an older one is written again.
    const QString path = school + QStringLiteral(".history-v2.mdb");
    if (QFile::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    if (!QFile::copy(school, partial))
        throw DbError(QStringLiteral("bench"), QStringLiteral("cannot copy ") + school);
    std::printf("writing the history of %lld score rows ...\n", static_cast<long long>(size.scoreRows()));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    {
        clsCurrentDb db(partial);
        db.ExeSql(QStringLiteral("PRAGMA journal_mode = OFF"));
        db.ExeSql(QStringLiteral("PRAGMA synchronous = OFF"));
        struct Row {
            QVariant student, subject;
            ScoreValues values;
        };
        std::vector<Row> rows;
        rows.reserve(size_t(size.scoreRows()));
        db.ScanRows(
            QStringLiteral("Select StudentID, SubjectID, psRepair, Mark, Per, RepairMark From tblExam"),
            [&](const QSqlQuery& row) {
                rows.push_back({row.value(0), row.value(1), {row.value(2), row.value(3), row.value(4), row.value(5)}});
            });
        DbTransaction transaction(db);
        db.ExeSql(QStringLiteral("Delete From tblExam"));
        // In batches, as an import writes: one row at a time would take the better part of an hour.
        constexpr size_t batch = 10000;
        for (size_t first = 0; first < rows.size(); first += batch) {
            std::vector<ScoreChange> changes;
            for (size_t i = first; i < std::min(rows.size(), first + batch); ++i)
                changes.push_back({rows[i].student, rows[i].subject, std::nullopt, rows[i].values});
            WriteScores(db, {ScoreSource::Import, QStringLiteral("bench"), 1}, changes);
            if ((first + batch) % 100000 == 0) {
                std::printf("  %zu\n", first + batch);
                std::fflush(stdout);
            }
        }
        transaction.commit();
    }
    if (!QFile::rename(partial, path))
        throw DbError(QStringLiteral("bench"), QStringLiteral("cannot rename to ") + path);
    std::printf("  done in %.1f s\n", timer.elapsed() / 1000.0);
    return path;
}

// `waitForDisk` false leaves the commit's wait for the disk out, which shows the work of the path itself.
void benchSave(const QString& folder, int saves, bool waitForDisk) {
    const QString path = QDir(folder).filePath(QStringLiteral("save-one-score.mdb"));
    QFile::remove(path);
    QFile::copy(SchoolDatabase(folder, SchoolSize{20, 10, 50}), path);
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    clsCurrentDb db(path);
    if (!waitForDisk)
        db.ExeSql(QStringLiteral("PRAGMA synchronous = OFF"));
    const QVariant subject = 1;
    // One student's row per save, as at the entry window; each save changes the examination score.
    double mark = 50;
    const auto plain = [&] {
        for (int i = 0; i < saves; ++i) {
            const QVariant student = i % 1000 + 1;
            mark = mark >= 99 ? 50 : mark + 0.5;
            DbTransaction transaction(db);
            g_sink += db.OpenRecordset(QStringLiteral("Select id From tblExam Where StudentID = ? And SubjectID = ?"),
                                       {student, subject})
                          ->RecordCount();
            db.ExeSql(QStringLiteral("Update tblExam Set psRepair = ?, Mark = ?, RepairMark = ?, Per = ? "
                                     "Where StudentID = ? And SubjectID = ?"),
                      {80, mark, 80 * 0.3 + mark * 0.7, 0.3, student, subject});
            transaction.commit();
        }
    };
    const auto withHistory = [&] {
        for (int i = 0; i < saves; ++i) {
            const QVariant student = i % 1000 + 1;
            mark = mark >= 99 ? 50 : mark + 0.5;
            const std::optional<ScoreValues> held = ReadScore(db, student, subject);
            g_sink += WriteScore(db, {ScoreSource::Entry, QStringLiteral("bench"), {}},
                                 {student, subject, held, ScoreValues{80, mark, 0.3, 80 * 0.3 + mark * 0.7}});
        }
    };
    double plainSeconds = 1e300;
    double historySeconds = 1e300;
    // Interleaved, so that a slow moment of the machine does not favour one side.
    for (int pass = 0; pass < 2; ++pass) {
        plainSeconds = std::min(plainSeconds, best(Rounds, plain));
        historySeconds = std::min(historySeconds, best(Rounds, withHistory));
    }
    std::printf("save one score on a database file (%d saves, one transaction each, %s)\n", saves,
                waitForDisk ? "each commit waits for the disk" : "synchronous = OFF");
    std::printf("  without history line:                  %8.1f us per save\n", plainSeconds * 1e6 / saves);
    std::printf("  with history line (write path):        %8.1f us per save\n", historySeconds * 1e6 / saves);
    std::printf("  ratio with / without:                  %8.2f  (goal: at most 1.3)\n", historySeconds / plainSeconds);
}

void benchVerify(const QString& folder) {
    const SchoolSize size;
    const QString path = schoolWithHistory(folder, size);
    clsCurrentDb db(path);
    const QString everyColumn = QStringLiteral("Select * From tblExam");
    qint64 rows = 0;
    // As the program scans a table: through its session, every value of every column read.
    const auto scan = [&] {
        rows = 0;
        int fields = 0;
        db.ScanRows(everyColumn, [&](const QSqlQuery& row) {
            if (rows++ == 0)
                fields = row.record().count();
            for (int field = 0; field < fields; ++field)
                g_sink += row.value(field).toLongLong();
        });
    };
    // The same straight from SQLite, as verify reads: the floor of any reader.
    const auto rawScan = [&] {
        RowStream stream(db, everyColumn);
        while (stream.next())
            for (int field = 0; field < stream.fieldCount(); ++field)
                g_sink += stream.kind(field) == FieldKind::Real ? qint64(stream.real(field)) : stream.integer(field);
    };
    bool holds = false;
    const auto verify = [&] { holds = VerifyScoreHistory(db).holds(); };
    double scanSeconds = 1e300;
    double rawSeconds = 1e300;
    double verifySeconds = 1e300;
    for (int pass = 0; pass < 2; ++pass) {
        scanSeconds = std::min(scanSeconds, best(2, scan));
        rawSeconds = std::min(rawSeconds, best(2, rawScan));
        verifySeconds = std::min(verifySeconds, best(2, verify));
    }
    std::printf("verify on a school of %lld score rows (%s)\n", static_cast<long long>(rows),
                holds ? "all holds" : "FINDINGS");
    std::printf("  one full scan of the score table:      %8.2f s  (every column, through the session)\n", scanSeconds);
    std::printf("  the same scan straight from SQLite:    %8.2f s\n", rawSeconds);
    std::printf("  verify (chain and every row):          %8.2f s\n", verifySeconds);
    std::printf("  ratio verify / scan:                   %8.2f  (goal: at most 3)\n", verifySeconds / scanSeconds);
    std::printf("  ratio verify / scan from SQLite:       %8.2f\n", verifySeconds / rawSeconds);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_history DATA_FOLDER [SAVES]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int saves = argc > 2 ? std::atoi(argv[2]) : 300;
    try {
        benchSave(folder, saves, true);
        benchSave(folder, saves, false);
        benchVerify(folder);
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return g_sink == 42 ? 3 : 0;
}
