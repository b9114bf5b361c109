/*
 * Checks what becomes of writes when several connections work on one school database at once, on
 * SQLite and on a PostgreSQL server. Two connections that have read the same row must not
 * overwrite each other, saves of different rows must both last, and clients adding scores side by
 * side must lose none. Each test creates its database through the fixture, works on it through
 * connections opened by path, and reads the result back afterwards. The threads only note outcomes
 * and failures; the QtTest checks run in the main thread once the threads are joined.
 */
#include "PgFixture.h"
#include "ScriptedPrompt.h"

#include <atomic>
#include <barrier>
#include <thread>

namespace {

// What one workstation's save came to.
enum class Outcome { Stored, Refused, Failed };

// Two workstations read the same row, then both save at the same moment.
struct Race {
    // Both sides start as Failed, so Stored or Refused can only be an answer that save really
    // gave.
    Outcome mine = Outcome::Failed;
    Outcome theirs = Outcome::Failed;
};

// Turns the exceptions of a save into a value, because an exception that leaves a std::thread
// function ends the whole program. The same function serves the step by step tests, so both kinds
// of test judge a save alike.
Outcome save(const std::shared_ptr<Recordset>& rows, const QString& field, const QVariant& value) {
    try {
        rows->SetValue(field, value);
        rows->Update();
        return Outcome::Stored;
    } catch (const ConflictError&) {
        // Handlers are tried in order, so the conflict stands before the general database error to
        // be told apart from it.
        return Outcome::Refused;
    } catch (const DbError&) {
        return Outcome::Failed;
    }
}

// Each thread has its own connection, as each workstation has.
Race raceOnRow(const QString& path, const QString& statement, const QVariant& key, const QString& field,
               const QVariant& mine, const QVariant& theirs) {
    // The threads write one field each through a reference, so no lock is needed. It is read only
    // after both joins.
    Race race;
    // Neither side passes until both have opened their recordset, so both saves start from the
    // same stored values. Without the barrier one side could save before the other reads, and then
    // both would rightly be stored.
    std::barrier readBoth(2);
    const auto workstation = [&](const QVariant& value, Outcome& outcome) {
        clsCurrentDb db(path);
        const auto rows = db.OpenRecordset(statement, {key});
        readBoth.arrive_and_wait();
        outcome = save(rows, field, value);
    };
    // std::thread copies its arguments, so the outcome has to go in through std::ref to reach
    // race. The values are copied, and each thread works on its own.
    std::thread first(workstation, mine, std::ref(race.mine));
    std::thread second(workstation, theirs, std::ref(race.theirs));
    first.join();
    second.join();
    return race;
}

} // namespace

class tst_PgConcurrency : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each data row as well as each test, so no backend sees the folder,
    // the prompt or the database of another.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_pg = std::make_unique<PgFixture>();
    }
    // Lets the shared connection go first and then undoes init in reverse order, so the connection
    // does not outlive the fixture and the folder its database came from.
    void cleanup() {
        ReleaseDatabase();
        m_pg.reset();
        m_prompt.reset();
        m_folder.reset();
    }

    // Crosses both backends with three tables, which makes six rows. tblUser is found by UserName
    // and the others by ID, so the conflict check is tried with different key fields.
    void secondSaveOfTheSameRowIsRefused_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("field");
        for (const QString& backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            const QByteArray name = backend.toUtf8();
            QTest::newRow(name + " student") << backend << "tblStudent"
                                             << "ID"
                                             << "名字";
            QTest::newRow(name + " class") << backend << "tblClass"
                                           << "ID"
                                           << "班级名称";
            QTest::newRow(name + " user") << backend << "tblUser"
                                          << "UserName"
                                          << "Password";
        }
    }
    // Tries the conflict in a fixed order first and then in twenty real races. All of them change
    // one field of one row, the first by key, so the query in current shows who won.
    void secondSaveOfTheSameRowIsRefused() {
        QFETCH(QString, backend);
        QFETCH(QString, table);
        QFETCH(QString, keyField);
        QFETCH(QString, field);
        SKIP_WITHOUT_SERVER(backend);
        const QString path = m_pg->create(*m_folder, backend);
        AddSmallSchool();
        // Names of tables and fields cannot be bound as parameters, so they are put into the text.
        // The key is a value and stays a parameter.
        const QString statement = QStringLiteral("Select * From %1 Where %2 = ?").arg(table, keyField);
        const QString current = QStringLiteral("Select %1 From %2 Where %3 = ?").arg(field, table, keyField);
        const QVariant key = Scalar(QStringLiteral("Select %1 From %2 Order By %1").arg(keyField, table));
        const QString original = Scalar(current, {key}).toString();

        // One after the other: the later save finds the row changed and overwrites nothing.
        {
            clsCurrentDb first(path);
            clsCurrentDb second(path);
            // Both recordsets are opened before either save, so mine still holds the old row when
            // theirs is stored.
            const auto mine = first.OpenRecordset(statement, {key});
            const auto theirs = second.OpenRecordset(statement, {key});
            QCOMPARE(save(theirs, field, "他们改的"), Outcome::Stored);
            QCOMPARE(save(mine, field, "我改的"), Outcome::Refused);
            // A refused save also drops the new text from the recordset: it shows what it read at
            // first, neither its own text nor the one now in the database. Only Requery brings the
            // newer row.
            QCOMPARE(mine->Value(field).toString(), original);
            QCOMPARE(Scalar(current, {key}).toString(), QStringLiteral("他们改的"));
            // Opened again, the row can be saved.
            mine->Requery();
            QCOMPARE(save(mine, field, "我改的"), Outcome::Stored);
            QCOMPARE(Scalar(current, {key}).toString(), QStringLiteral("我改的"));
        }

        // At the same moment, many times over: exactly one of the two is stored, never both.
        for (int round = 0; round < 20; ++round) {
            // New texts in each round, so no save writes what is stored already: round 3 races 甲3
            // against 乙3, and either one differs from the winner of round 2.
            const QString a = QStringLiteral("甲%1").arg(round);
            const QString b = QStringLiteral("乙%1").arg(round);
            const Race race = raceOnRow(path, statement, key, field, a, b);
            // Failures are ruled out first, because the next check alone would also accept one
            // side stored and the other failed.
            QVERIFY2(race.mine != Outcome::Failed && race.theirs != Outcome::Failed,
                     qPrintable(QString::number(round)));
            // Two stored saves give true != true and two refused ones false != false, so both
            // cases fail the round.
            QVERIFY2((race.mine == Outcome::Stored) != (race.theirs == Outcome::Stored),
                     qPrintable(QString::number(round)));
            // The row must hold the text of the side that was told Stored, so the answer and the
            // database agree.
            QCOMPARE(Scalar(current, {key}).toString(), race.mine == Outcome::Stored ? a : b);
        }
    }

    void savesOfDifferentRowsAreBothStored_data() {
        PgFixture::addBackendColumn();
        PgFixture::addBackendRows();
    }
    // Both recordsets read the whole table before any save. Each save after that must be judged by
    // its own row, not by a change elsewhere in the table.
    void savesOfDifferentRowsAreBothStored() {
        QFETCH(QString, backend);
        SKIP_WITHOUT_SERVER(backend);
        const QString path = m_pg->create(*m_folder, backend);
        AddSmallSchool();
        clsCurrentDb first(path);
        clsCurrentDb second(path);
        // The fixed order makes row numbers mean the same student in both recordsets and in the
        // check at the end.
        const auto mine = first.OpenRecordset("Select * From tblStudent Order By 学号");
        const auto theirs = second.OpenRecordset("Select * From tblStudent Order By 学号");
        // Takes theirs to row 1, while mine stays on row 0.
        theirs->Move(1);
        QCOMPARE(save(theirs, "名字", "他们改的"), Outcome::Stored);
        QCOMPARE(save(mine, "名字", "我改的"), Outcome::Stored);
        // Row 2 is saved through a recordset that has already saved row 0, so one save must not
        // spoil the next.
        mine->Move(2);
        QCOMPARE(save(mine, "ClassID", 1), Outcome::Stored);
        const auto rows = CurrentDb().OpenRecordset("Select 名字, ClassID From tblStudent Order By 学号");
        QCOMPARE(rows->ValueAt(0, 0).toString(), QStringLiteral("我改的"));
        QCOMPARE(rows->ValueAt(1, 0).toString(), QStringLiteral("他们改的"));
        QCOMPARE(rows->ValueAt(2, 1).toInt(), 1);
    }

    // Workstations enter the scores of one subject each for the same students at once. A file
    // lets one writer in at a time, and SQLite's wait is not fair: the test keeps it to two, with
    // score entry's check-then-add transaction that once failed at once with "database is locked".
    void clientsLoseNoScore_data() {
        PgFixture::addBackendColumn();
        QTest::addColumn<int>("clients");
        QTest::addColumn<int>("scoreCount");
        QTest::newRow("sqlite, 2 clients") << QStringLiteral("sqlite") << 2 << 100;
        QTest::newRow("postgresql, 8 clients") << QStringLiteral("postgresql") << 8 << 500;
    }
    // Gives each client a subject of its own and lets all of them write a score for each student.
    // That makes 2 * 100 = 200 scores on SQLite and 8 * 500 = 4000 on the server.
    void clientsLoseNoScore() {
        QFETCH(QString, backend);
        QFETCH(const int, clients);
        QFETCH(const int, scoreCount);
        SKIP_WITHOUT_SERVER(backend);
        const QString path = m_pg->create(*m_folder, backend);
        const int Clients = clients;
        const int Scores = scoreCount;
        {
            // One transaction for the whole setup spares a commit for each insert, 1 + 8 + 500 =
            // 509 of them in the server row.
            DbTransaction transaction(CurrentDb());
            // The students below are put into ClassID 1, so this has to be the first class the new
            // database numbers.
            Exec("INSERT INTO tblClass (班级名称) VALUES ('一班')");
            for (int s = 0; s < Clients; ++s)
                Exec("INSERT INTO tblSubject (科目) VALUES (?)", {QStringLiteral("科目%1").arg(s)});
            // Four digits with leading zeros make the order of the texts that of the numbers:
            // S0007 comes before S0010, and ValueAt(n, 0) later finds student n.
            for (int n = 0; n < Scores; ++n)
                Exec("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES (?, ?, 1)",
                     {QStringLiteral("S%1").arg(n, 4, 10, QLatin1Char('0')), QStringLiteral("学生%1").arg(n)});
            transaction.commit();
        }
        // For client 1 and student 3 this is (37 + 33) % 101 = 70, plus 0.5 because 3 is odd:
        // 70.5. Halves are exact in a double, so the sums do not depend on the order of adding.
        const auto mark = [](int client, int n) { return (client * 37 + n * 11) % 101 + 0.5 * (n % 2); };

        std::atomic<int> failures{0};
        // The count must be the number of threads started, as nobody passes before that many have
        // arrived.
        std::barrier start(static_cast<std::ptrdiff_t>(Clients));
        // A QStringList may not be changed by several threads at once, so each append holds
        // reasonsLock. The atomic counter needs no lock.
        QStringList reasons;
        std::mutex reasonsLock;
        const auto client = [&](int c) {
            try {
                clsCurrentDb db(path);
                const QVariant subject =
                    db.OpenRecordset("Select ID From tblSubject Where 科目 = ?", {QStringLiteral("科目%1").arg(c)})
                        ->Value(0);
                const auto students = db.OpenRecordset("Select ID From tblStudent Order By 学号");
                // Opened before the loop, when the subject has no scores yet. It grows only by the
                // rows added through it, which the count after the loop relies on.
                const auto scores = db.OpenRecordset("Select * From tblExam Where SubjectID = ?", {subject});
                start.arrive_and_wait();
                for (int n = 0; n < Scores; ++n) {
                    const QVariant student = students->ValueAt(n, 0);
                    const QString text = QString::number(mark(c, n));
                    // Score entry: look for the row first, then add it in one transaction.
                    DbTransaction transaction(db);
                    // In SQLite a transaction that has read and then wants to write can be refused
                    // at once, without a wait, if another connection got in between. Looking
                    // before adding brings that case about.
                    const auto existing = db.OpenRecordset(
                        "Select id From tblExam Where StudentID = ? And SubjectID = ?", {student, subject});
                    if (existing->RecordCount() != 0)
                        throw DbError("score entry", "row exists already");
                    // Even students are added by a statement and odd ones through the recordset,
                    // so both ways meet the other clients' writes.
                    if (n % 2 == 0) {
                        db.ExeSql("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
                                  "VALUES (?, ?, ?, ?, ?, ?)",
                                  {subject, student, text, text, text, "0.3"});
                    } else {
                        scores->AddNew();
                        scores->SetValue("SubjectID", subject);
                        scores->SetValue("StudentID", student);
                        scores->SetValue("psRepair", text);
                        scores->SetValue("Mark", text);
                        scores->SetValue("RepairMark", text);
                        scores->SetValue("Per", 0.3);
                        scores->Update();
                    }
                    // One transaction for each score gives the other clients a turn in between.
                    transaction.commit();
                }
                // Of 100 scores the 50 odd ones went through this recordset. The rows inserted by
                // statement do not show up in it.
                if (scores->RecordCount() != Scores / 2)
                    throw DbError("score entry", "rows missing in the result set");
            } catch (const DbError& error) {
                ++failures;
                std::lock_guard lock(reasonsLock);
                reasons << error.userText();
            }
        };
        std::vector<std::thread> threads;
        for (int c = 0; c < Clients; ++c)
            threads.emplace_back(client, c);
        // The threads use local variables of this test, so each must be joined before a failed
        // check can return.
        for (auto& thread : threads)
            thread.join();
        QVERIFY2(failures == 0, qPrintable(reasons.join('\n')));

        double expected = 0;
        for (int c = 0; c < Clients; ++c)
            for (int n = 0; n < Scores; ++n)
                expected += mark(c, n);
        const auto totals =
            CurrentDb().OpenRecordset("Select Count(*), Sum(Mark), Sum(RepairMark), "
                                      "Count(Distinct StudentID), Count(Distinct SubjectID) From tblExam");
        // The count shows lost or doubled rows, the sums show wrong marks, and the distinct counts
        // show that no student and no subject was left out.
        QCOMPARE(totals->Value(0).toInt(), Clients * Scores);
        QCOMPARE(totals->Value(1).toDouble(), expected);
        QCOMPARE(totals->Value(2).toDouble(), expected);
        QCOMPARE(totals->Value(3).toInt(), Scores);
        QCOMPARE(totals->Value(4).toInt(), Clients);
        // Counted for each subject through qryExam too, so that one row too many for one client
        // cannot hide one too few for another.
        const auto perSubject =
            CurrentDb().OpenRecordset("Select 科目, Count(*) From qryExam Group By 科目 Order By 科目");
        QCOMPARE(perSubject->RecordCount(), Clients);
        for (int row = 0; row < Clients; ++row)
            QCOMPARE(perSubject->ValueAt(row, 1).toInt(), Scores);
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<PgFixture> m_pg;
};

QTEST_GUILESS_MAIN(tst_PgConcurrency)
#include "tst_PgConcurrency.moc"
