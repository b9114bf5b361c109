// The score write path and the history check against their floors, measured in the same run:
// saving one score with its history line against saving it without (one update in a
// transaction), on a database file; and verify on the 1,000,000-score school against one full
// scan of the score table, through the session and straight from SQLite.
//
// Usage: bench_history DATA_FOLDER [SAVES] [save|import|verify ...] (all three when none is named)

#include "../scores/PairedTiming.h"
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

long long g_sink = 0; // keeps the compiler from dropping the work

double seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// Seconds of the best round.
double best(int rounds, const std::function<void()>& work) {
    double fastest = 1e300;
    for (int round = 0; round < rounds; ++round)
        fastest = std::min(fastest, seconds(work));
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
// Both sides save the same values into the same file with the same settings; the one without the
// line is the program's plainest save of a row: one prepared update by key in a transaction.
void benchSave(const QString& folder, int saves, bool waitForDisk) {
    const QString path = QDir(folder).filePath(QStringLiteral("save-one-score.mdb"));
    QFile::remove(path);
    QFile::copy(SchoolDatabase(folder, SchoolSize{20, 10, 50}), path);
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    clsCurrentDb db(path);
    if (!waitForDisk)
        db.ExeSql(QStringLiteral("PRAGMA synchronous = OFF"));
    const QVariant subject = 1;
    constexpr int Students = 1000;
    // What each row holds, as the entry window knows it when it saves.
    std::vector<std::optional<ScoreValues>> held;
    for (int student = 1; student <= Students; ++student)
        held.push_back(ReadScore(db, student, subject));
    // One student's row per save, as at the entry window; each save changes the examination score.
    double mark = 50;
    const auto plain = [&] {
        for (int i = 0; i < saves; ++i) {
            const int student = i % Students + 1;
            mark = mark >= 99 ? 50 : mark + 0.5;
            const ScoreValues values{80.0, mark, 0.3, 80 * 0.3 + mark * 0.7};
            DbTransaction transaction(db);
            g_sink += db.Statement(QStringLiteral("bench"),
                                   QStringLiteral("Update tblExam Set psRepair = ?, Mark = ?, RepairMark = ?, Per = ? "
                                                  "Where StudentID = ? And SubjectID = ?"))
                          .Exec({values.coursework, values.exam, values.term, values.ratio, student, subject});
            transaction.commit();
            held[std::size_t(student - 1)] = values;
        }
    };
    const auto withHistory = [&] {
        for (int i = 0; i < saves; ++i) {
            const int student = i % Students + 1;
            mark = mark >= 99 ? 50 : mark + 0.5;
            const ScoreValues values{80.0, mark, 0.3, 80 * 0.3 + mark * 0.7};
            std::optional<ScoreValues>& basedOn = held[std::size_t(student - 1)];
            g_sink +=
                WriteScore(db, {ScoreSource::Entry, QStringLiteral("bench"), {}}, {student, subject, basedOn, values});
            basedOn = values;
        }
    };
    const PairedTimes times = Paired(
        12, [&](int) { return seconds(plain); }, [&](int) { return seconds(withHistory); });
    std::printf("save one score on a database file (%d saves, one transaction each, %s)\n", saves,
                waitForDisk ? "each commit waits for the disk" : "synchronous = OFF");
    std::printf("  without history line:                  %8.1f us per save\n", times.floor * 1e6 / saves);
    std::printf("  with history line (write path):        %8.1f us per save\n", times.measured * 1e6 / saves);
    std::printf("  ratio with / without:                  %8.2f  (goal: at most 1.3)\n", times.ratio);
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

// An import of a new subject's scores for every student of the 1,000,000-score school (100,000
// new rows) through the write path, a batch of 500 at a time in one transaction as the import
// writes them, against the floor of the same rows inserted by one prepared statement in one
// transaction. Each round starts from a fresh copy of the school and its history.
void benchImport(const QString& folder) {
    const SchoolSize size;
    const QString school = schoolWithHistory(folder, size);
    // Opened once, so that a school of an older schema is upgraded before it is copied.
    clsCurrentDb(school).Class_Terminate();
    const QString path = QDir(folder).filePath(QStringLiteral("import-scores.mdb"));
    const qint64 students = qint64(size.classes) * size.studentsPerClass;
    const int subject = size.subjects + 1;
    const auto valuesOf = [](qint64 student) {
        const double coursework = double(student * 7919 % 201) / 2;
        const double exam = double(student * 3571 % 201) / 2;
        return ScoreValues{coursework, exam, 0.3, coursework * 0.3 + exam * 0.7};
    };
    // Seconds of one import into a fresh copy; the copy is not timed.
    const auto timed = [&](const std::function<void(clsCurrentDb&)>& work) {
        QFile::remove(path);
        if (!QFile::copy(school, path))
            throw DbError(QStringLiteral("bench"), QStringLiteral("cannot copy ") + school);
        clsCurrentDb db(path);
        db.ExeSql(QStringLiteral("Insert Into tblSubject (ID, 科目) Values (?, ?)"),
                  {subject, SubjectName(subject - 1)});
        QElapsedTimer timer;
        timer.start();
        work(db);
        return timer.nsecsElapsed() / 1e9;
    };
    const auto plain = [&](clsCurrentDb& db) {
        DbTransaction transaction(db);
        DbStatement insert(db, QStringLiteral("bench"),
                           QStringLiteral("Insert Into tblExam (StudentID, SubjectID, psRepair, Mark, RepairMark, Per) "
                                          "Values (?, ?, ?, ?, ?, ?)"));
        for (qint64 student = 1; student <= students; ++student) {
            const ScoreValues values = valuesOf(student);
            insert.Exec({student, subject, values.coursework, values.exam, values.term, values.ratio});
        }
        transaction.commit();
    };
    const auto withHistory = [&](clsCurrentDb& db) {
        constexpr qint64 Batch = 500;
        DbTransaction transaction(db);
        std::vector<ScoreChange> changes;
        for (qint64 first = 1; first <= students; first += Batch) {
            changes.clear();
            for (qint64 student = first; student < first + Batch && student <= students; ++student)
                changes.push_back({student, subject, std::nullopt, valuesOf(student)});
            g_sink += WriteScores(db, {ScoreSource::Import, QStringLiteral("bench"), 1}, changes).written;
        }
        transaction.commit();
    };
    const PairedTimes times = Paired(
        2, [&](int) { return timed(plain); }, [&](int) { return timed(withHistory); });
    QFile::remove(path);
    std::printf("import %lld new scores into a school of %lld score rows and as many history lines\n",
                static_cast<long long>(students), static_cast<long long>(size.scoreRows()));
    std::printf("  floor, prepared inserts, one transaction: %6.2f s\n", times.floor);
    std::printf("  write path, batches of 500:            %8.2f s\n", times.measured);
    std::printf("  ratio write path / floor:              %8.2f  (goal: at most 1.5 to 2)\n", times.ratio);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_history DATA_FOLDER [SAVES] [save|import|verify ...]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int saves = argc > 2 ? std::atoi(argv[2]) : 300;
    QStringList parts;
    for (int i = 3; i < argc; ++i)
        parts << QString::fromLocal8Bit(argv[i]);
    const auto wanted = [&](const char* part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    try {
        if (wanted("save")) {
            benchSave(folder, saves, true);
            benchSave(folder, saves, false);
        }
        if (wanted("import"))
            benchImport(folder);
        if (wanted("verify"))
            benchVerify(folder);
    } catch (const DbError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return g_sink == 42 ? 3 : 0;
}
