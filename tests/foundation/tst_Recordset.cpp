/*
 * Exercises the database layer against a real database: recordsets, kept statements, transactions
 * and the table model on top of them. Before each test init builds a new folder, prompt and
 * database with a small school of four students, so tests may change rows freely. Changes made
 * through one object are mostly checked with a separate Scalar query, which shows what was stored
 * and not what the object remembers. Conflicts and locks are produced by opening further
 * clsCurrentDb connections to the same path.
 */
#include "PasswordHash.h"
#include "RecordsetModel.h"
#include "Schema.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <cmath>
#include <functional>

class tst_Recordset : public QObject {
    Q_OBJECT
private slots:
    // The folder and the prompt have to be there before the database is created, and the database
    // before it is filled. Qt Test calls this before each test function and each data row.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_folder->createDatabase();
        AddSmallSchool();
    }
    // Qt Test uses one object for all tests, so the members would otherwise live on into the next
    // init. They go in the reverse order of their making.
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void newDatabaseHasSchemaCommentsAndHashedAdmin() {
        QCOMPARE(SchemaVersion(CurrentDb()), CurrentSchemaVersion);
        const auto grades = CurrentDb().OpenRecordset("Select id From tblPy Order By id");
        QCOMPARE(grades->RecordCount(), 4);
        const auto admin = CurrentDb().OpenRecordset("Select * From tblUser");
        QCOMPARE(admin->RecordCount(), 1);
        QCOMPARE(admin->Value("username").toString(), TestAdminName);
        QCOMPARE(admin->Value("UserLevel").toInt(), 1);
        QVERIFY(IsPasswordHash(admin->Value("Password").toString()));
        QVERIFY(PasswordMatches(admin->Value("Password").toString(), TestAdminPassword));
        // User names are found without regard to case, but a password is not: its lower case form
        // must be refused.
        QVERIFY(!PasswordMatches(admin->Value("Password").toString(), TestAdminPassword.toLower()));
    }

    void qryExamHasSevenColumnsInOrder() {
        // The student's ID is looked up by 学号, so the test does not depend on the number the
        // database gave to S001.
        Exec("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
             "SELECT 1, ID, 80, 90, 87, 0.3 FROM tblStudent WHERE 学号 = 'S001'");
        const auto rows = CurrentDb().OpenRecordset("Select * From qryExam");
        QCOMPARE(rows->FieldNames(),
                 QStringList({"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"}));
        QCOMPARE(rows->RecordCount(), 1);
        QCOMPARE(rows->Value(0).toString(), QStringLiteral("S001"));
        QCOMPARE(rows->Value("期评成绩").toDouble(), 87.0);
        QVERIFY(!rows->IsUpdatable());
    }

    void statementIsTrimmedAndSemicolonsRemoved() {
        const auto rows = CurrentDb().OpenRecordset("  Select 班级名称 From tblClass Where 班级名称 = ?;  ;", {"一班"});
        QCOMPARE(rows->RecordCount(), 1);
        // Only semicolons at the end are dropped. One between two statements stays and makes the
        // whole text fail, so the second DELETE must not run and all four students remain.
        QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().ExeSql("DELETE FROM tblClass; DELETE FROM tblStudent"));
        QCOMPARE(Scalar("Select Count(*) From tblStudent").toInt(), 4);
    }

    void boundValuesAreStoredAndMatchedExactly_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("quote") << QStringLiteral("O'Brien");
        QTest::newRow("injection") << QStringLiteral("x'; DROP TABLE tblStudent;--");
        QTest::newRow("percent") << QStringLiteral("100%");
        QTest::newRow("underscore") << QStringLiteral("a_b");
        QTest::newRow("semicolons") << QStringLiteral(";;;");
    }
    void boundValuesAreStoredAndMatchedExactly() {
        QFETCH(QString, name);
        CurrentDb().ExeSql("INSERT INTO tblClass (班级名称) VALUES (?)", {name});
        // A second row that "100%" would also match if the value were taken as a pattern. A count
        // of 1 shows that it is compared as plain text.
        CurrentDb().ExeSql("INSERT INTO tblClass (班级名称) VALUES (?)", {QStringLiteral("100x")});
        const auto rows = CurrentDb().OpenRecordset("Select 班级名称 From tblClass Where 班级名称 = ?", {name});
        QCOMPARE(rows->RecordCount(), 1);
        QCOMPARE(rows->Value(0).toString(), name);
        QCOMPARE(Scalar("Select Count(*) From tblStudent").toInt(), 4);
    }

    void positionAndCaseInsensitiveFields() {
        const auto rows = CurrentDb().OpenRecordset("Select * From tblStudent Order By 学号");
        QCOMPARE(rows->RecordCount(), 4);
        QCOMPARE(rows->AbsolutePosition(), 0);
        QVERIFY(!rows->IsBof());
        rows->MoveLast();
        QCOMPARE(rows->Value("学号").toString(), QStringLiteral("S004"));
        // Positions run from 0 to 3 for the four rows, and 4 means behind the last one. There a
        // read throws, and another MoveNext stays at 4 instead of counting on.
        rows->MoveNext();
        QVERIFY(rows->IsEof());
        QVERIFY_THROWS_EXCEPTION(DbError, rows->Value("学号"));
        rows->MoveNext();
        QCOMPARE(rows->AbsolutePosition(), 4);
        rows->MoveFirst();
        QCOMPARE(rows->Value("classid"), rows->Value("ClassID"));
        // Rows are counted from 0, so S003 is 2 in this order, and the text is found although its
        // case differs.
        QCOMPARE(rows->FindRow("学号", QStringLiteral("s003")), 2);

        const auto none = CurrentDb().OpenRecordset("Select * From tblStudent Where 学号 = ?", {"nobody"});
        QCOMPARE(none->RecordCount(), 0);
        // Without rows both ends are reported at once, so a loop until IsEof does not run at all.
        QVERIFY(none->IsBof() && none->IsEof());
    }

    void addChangeDeleteAreStored() {
        const auto rows = CurrentDb().OpenRecordset("Select * From tblStudent");
        QVERIFY(rows->IsUpdatable());
        rows->AddNew();
        rows->SetValue("学号", "S005");
        rows->SetValue("名字", "孙七");
        rows->SetValue("ClassID", 1);
        rows->Update();
        // After Update the new row is the current one and already carries the ID given by the
        // database, which the next query relies on.
        QVERIFY(rows->Value("ID").toInt() > 0);
        QCOMPARE(rows->RecordCount(), 5);
        QCOMPARE(Scalar("Select 名字 From tblStudent Where ID = ?", {rows->Value("ID")}).toString(),
                 QStringLiteral("孙七"));

        rows->MoveFirst();
        rows->SetValue("名字", "张三丰");
        rows->Update();
        QCOMPARE(Scalar("Select 名字 From tblStudent Where 学号 = 'S001'").toString(), QStringLiteral("张三丰"));

        // Delete acts on the current row, still S001 after the change above. The row must be
        // recognised by its new name, or this would be taken for a conflict.
        rows->Delete();
        QCOMPARE(rows->RecordCount(), 4);
        QCOMPARE(Scalar("Select Count(*) From tblStudent Where 学号 = 'S001'").toInt(), 0);
    }

    void conflictBetweenTwoConnectionsOverwritesNothing() {
        const QString path = CurrentDb().DatabasePath();
        clsCurrentDb first(path);
        clsCurrentDb second(path);
        // Both connections read S002 before either writes. That order makes the conflict: the
        // later save compares the row with what it read, finds another name and refuses.
        const auto mine = first.OpenRecordset("Select * From tblStudent Where 学号 = ?", {"S002"});
        const auto theirs = second.OpenRecordset("Select * From tblStudent Where 学号 = ?", {"S002"});

        theirs->SetValue("名字", "他们改的");
        theirs->Update();

        mine->SetValue("名字", "我改的");
        QVERIFY_THROWS_EXCEPTION(ConflictError, mine->Update());
        // The refused change is dropped from the recordset as well. It shows the name it had read,
        // neither the rejected one nor the one stored by the other connection.
        QCOMPARE(mine->Value("名字").toString(), QStringLiteral("李四"));
        QCOMPARE(Scalar("Select 名字 From tblStudent Where 学号 = 'S002'").toString(), QStringLiteral("他们改的"));

        // The failed Update did not refresh the row, so Delete still compares with the old read
        // and is refused too.
        QVERIFY_THROWS_EXCEPTION(ConflictError, mine->Delete());
        QCOMPARE(Scalar("Select Count(*) From tblStudent Where 学号 = 'S002'").toInt(), 1);

        // A change that does not collide is stored.
        const auto other = first.OpenRecordset("Select * From tblStudent Where 学号 = ?", {"S003"});
        other->SetValue("名字", "王五五");
        other->Update();
        QCOMPARE(Scalar("Select 名字 From tblStudent Where 学号 = 'S003'").toString(), QStringLiteral("王五五"));
    }

    // Names compare without regard to case, but a fix of a name's case made elsewhere is still a
    // change of the row: a save from an older read must not undo it.
    void caseOnlyChangeElsewhereIsAConflict() {
        const QString path = CurrentDb().DatabasePath();
        clsCurrentDb first(path);
        clsCurrentDb second(path);
        const auto mine = first.OpenRecordset("Select * From tblStudent Where 学号 = ?", {"S002"});
        const auto theirs = second.OpenRecordset("Select * From tblStudent Where 学号 = ?", {"S002"});

        // Only the case changes. A comparison that ignores case would see the same 学号 and let the
        // save below overwrite it.
        theirs->SetValue("学号", "s002");
        theirs->Update();

        mine->SetValue("学号", "S002X");
        QVERIFY_THROWS_EXCEPTION(ConflictError, mine->Update());
        QVERIFY_THROWS_EXCEPTION(ConflictError, mine->Delete());
        // Read by ID, because the 学号 itself is what changed. A result of "s002" shows that neither
        // the save nor the deletion went through.
        const auto stored = second.OpenRecordset("Select 学号 From tblStudent Where ID = ?", {theirs->Value("ID")});
        QCOMPARE(stored->Value(0).toString(), QStringLiteral("s002"));
    }

    // Scores with decimals are read back and compared exactly: saving a score row is no conflict.
    void rowWithDecimalsIsStoredWithoutConflict() {
        // 80.05 has no exact binary form, so the comparison on saving works only if the value read
        // comes back as the very same double.
        Exec("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
             "SELECT 1, ID, 77.5, 81, 80.05, 0.3 FROM tblStudent WHERE 学号 = 'S001'");
        const auto rows = CurrentDb().OpenRecordset("Select * From tblExam");
        rows->SetValue("Mark", 92.25);
        rows->Update();
        // A score typed as text is stored as a number; the row is still the same row afterwards.
        rows->SetValue("psRepair", QStringLiteral("80.0"));
        rows->Update();
        // This save finds the row only if the recordset now holds psRepair as the stored number
        // 80; keeping the text "80.0" would look like a change made elsewhere.
        rows->SetValue("Per", 0.4);
        rows->Update();
        // 80 from the text plus 92.25 from the first save.
        QCOMPARE(Scalar("Select psRepair + Mark From tblExam").toDouble(), 172.25);
        rows->Delete();
        QCOMPARE(Scalar("Select Count(*) From tblExam").toInt(), 0);
    }

    // Another workstation holds the row (the server) or the file (SQLite) for its own change.
    void lockedDatabaseIsToldInChinese() {
        clsCurrentDb other(CurrentDb().DatabasePath());
        DbTransaction holding(other);
        // Setting the column to itself changes no data but takes the write lock, which is kept
        // until the transaction ends with the test.
        other.ExeSql("UPDATE tblClass SET 班级名称 = 班级名称 WHERE 班级名称 = '一班'");
        // A server lets a statement wait for a row lock without limit by default, so the test
        // would hang. With the timeout the wait ends in an error after 200 ms.
        if (CurrentDb().Backend() == DbBackend::Postgres)
            CurrentDb().ExeSql("SET lock_timeout = '200ms'");
        try {
            CurrentDb().ExeSql("UPDATE tblClass SET 班级名称 = '三班' WHERE 班级名称 = '一班'");
            QFAIL("the locked row was written");
        } catch (const DbError& error) {
            // The Chinese sentence is followed by a detail in brackets that differs between
            // databases, so only the start and the closing bracket are checked.
            QVERIFY2(error.databaseMessage().startsWith(QStringLiteral("数据库正被其他用户或程序占用,请稍后再试(")),
                     qPrintable(error.databaseMessage()));
            QVERIFY(error.databaseMessage().endsWith(QLatin1Char(')')));
        }
    }

    void failedInsertLeavesNothingBehind() {
        Exec("INSERT INTO tblExam (SubjectID, StudentID, psRepair) VALUES (1, 1, 50)");
        const auto rows = CurrentDb().OpenRecordset("Select * From tblExam");
        rows->AddNew();
        rows->SetValue("SubjectID", 1);
        rows->SetValue("StudentID", 1); // one row per student and subject
        QVERIFY_THROWS_EXCEPTION(DbError, rows->Update());
        // The row begun with AddNew is given up when the database refuses it, so the recordset is
        // back at the one row it had read.
        QCOMPARE(rows->RecordCount(), 1);
        QCOMPARE(Scalar("Select Count(*) From tblExam").toInt(), 1);
    }

    // A statement kept by the connection serves again after it failed in a transaction that was
    // rolled back (on the server the failed one waits for the rollback and a new one is prepared).
    void keptStatementServesAgainAfterAFailure() {
        const QString insert = QStringLiteral("Insert Into tblExam (StudentID, SubjectID, psRepair) Values (?, ?, ?)");
        try {
            // The exception leaves this block without a commit, which rolls back both inserts. The
            // first one, with 50, must therefore be gone as well.
            DbTransaction transaction(CurrentDb());
            CurrentDb().Statement(QStringLiteral("写入数据"), insert).Exec({1, 1, 50});
            CurrentDb()
                .Statement(QStringLiteral("写入数据"), insert)
                .Exec({1, 1, 60}); // one row per student and subject
            QFAIL("the second row must be refused");
        } catch (const DbError&) {
        }
        DbTransaction transaction(CurrentDb());
        QCOMPARE(CurrentDb().Statement(QStringLiteral("写入数据"), insert).Exec({2, 1, 70}), 1);
        transaction.commit();
        QCOMPARE(Scalar("Select Count(*) From tblExam").toInt(), 1);
        // One number identifies the row that is left: student 2 with 70 gives 2 * 1000 + 70 =
        // 2070.
        QCOMPARE(Scalar("Select StudentID * 1000 + psRepair From tblExam").toDouble(), 2070.0);
    }

    // A kept query read to its end holds no lock on the file: another workstation writes at once.
    // A "?" in quoted text is no value to bind.
    void keptQueryHoldsNoLockAfterReading() {
        QStringList read;
        // Three question marks but only two values: the one in quotes is part of the text and
        // comes back behind each 学号. The rows follow Order By and not the order of the values.
        CurrentDb()
            .Statement(QStringLiteral("读取数据"),
                       QStringLiteral("Select 学号 || '?' From tblStudent Where 学号 In (?, ?) Order By 学号"))
            .Read({QStringLiteral("S002"), QStringLiteral("S001")},
                  [&](const DbStatement& row) { read << row.Value(0).toString(); });
        QCOMPARE(read, QStringList({"S001?", "S002?"}));
        clsCurrentDb other(CurrentDb().DatabasePath());
        if (other.Backend() == DbBackend::Postgres)
            other.ExeSql("SET lock_timeout = '200ms'");
        // The result 1 is the number of rows changed. A read lock left behind by the finished
        // query would make this write fail instead.
        QCOMPARE(other.ExeSql("UPDATE tblClass SET 班级名称 = '三班' WHERE 班级名称 = '一班'"), 1);
    }

    // A database file's kept statements bind and read without QtSql: each value must come back as
    // QtSql gives it, from the statement itself and from a row it stored.
    void keptStatementGivesValuesAsQtSql_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("integer") << QVariant(42);
        // This is 2^53 + 1, which a double cannot hold: a detour through double would return a
        // number smaller by 1.
        QTest::newRow("large integer") << QVariant(qint64(9007199254740993));
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("double") << QVariant(87.25);
        QTest::newRow("negative zero") << QVariant(-0.0);
        QTest::newRow("chinese text") << QVariant(QStringLiteral("张三 数学"));
        QTest::newRow("empty text") << QVariant(QStringLiteral(""));
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end.
        QTest::newRow("blob") << QVariant(QByteArray("\x00\xff\x01", 3));
    }
    void keptStatementGivesValuesAsQtSql() {
        if (CurrentDb().Backend() == DbBackend::Postgres)
            QSKIP("a server's statements run through QtSql");
        QFETCH(QVariant, value);
        // Serves as the reference. The lambda returns a value, so QVERIFY with its bare return
        // cannot be used in it; a failure stops the run through qFatal.
        const auto throughQtSql = [](const QString& statement, const QVariantList& values) {
            QSqlQuery query(CurrentDb().Connection());
            query.prepare(statement);
            for (const QVariant& v : values)
                query.addBindValue(v);
            if (!query.exec() || !query.next())
                qFatal("QtSql could not run the statement");
            return query.value(0);
        };
        const auto throughKept = [](const QString& statement, const QVariantList& values) {
            QVariantList read;
            CurrentDb().Statement(QStringLiteral("读取数据"), statement).Read(values, [&](const DbStatement& row) {
                read << row.Value(0);
            });
            // If no row was read, this gives an invalid QVariant instead of reading outside the
            // list.
            return read.value(0);
        };
        const auto compareValues = [](const QVariant& read, const QVariant& expected) {
            QCOMPARE(read.isNull(), expected.isNull());
            // The type is compared separately, because numeric QVariants of different types can be
            // equal.
            QCOMPARE(read.typeId(), expected.typeId());
            QCOMPARE(read, expected);
            // -0.0 equals 0.0 in a normal comparison, so a lost sign shows only in the sign bit.
            if (expected.typeId() == QMetaType::Double)
                QCOMPARE(std::signbit(read.toDouble()), std::signbit(expected.toDouble()));
        };
        compareValues(throughKept("Select ?", {value}), throughQtSql("Select ?", {value}));
        // Column v has no declared type, so SQLite stores each value as it was bound and does not
        // convert it.
        Exec("Create Table kinds (id Integer Primary Key, v)");
        CurrentDb().Statement(QStringLiteral("写入数据"), "Insert Into kinds (id, v) Values (?, ?)").Exec({1, value});
        // Returning id makes the insert give a row, without which throughQtSql would stop the run
        // at next(). Row 1 is written by the kept statement and row 2 by QtSql, so a difference
        // between the two comes from the binding.
        throughQtSql("Insert Into kinds (id, v) Values (?, ?) Returning id", {2, value});
        const QVariant stored = throughQtSql("Select v From kinds Where id = ?", {2});
        compareValues(throughQtSql("Select v From kinds Where id = ?", {1}), stored);
        compareValues(throughKept("Select v From kinds Where id = ?", {1}), stored);
    }

    // A failed kept statement tells what QtSql tells of the same statement.
    void failedKeptStatementTellsWhatQtSqlTells_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("values");
        // The student is copied together with its own ID, which is already taken. With S999 the
        // same statement finds nobody to copy and so succeeds with 0 rows, which shows that it
        // still works after the failure.
        QTest::newRow("refused row") << "Insert Into tblStudent (ID, 学号, 名字, ClassID) Select ID, 学号, 名字, "
                                        "ClassID From tblStudent Where 学号 = ?"
                                     << QVariantList{QStringLiteral("S001")};
        QTest::newRow("no such table") << "Select * From no_such_table Where ID = ?" << QVariantList{1};
        QTest::newRow("too many values") << "Select ?" << QVariantList{1, 2};
    }
    void failedKeptStatementTellsWhatQtSqlTells() {
        if (CurrentDb().Backend() == DbBackend::Postgres)
            QSKIP("a server's statements run through QtSql");
        QFETCH(QString, statement);
        QFETCH(QVariantList, values);
        // Gives the text of a DbError, or a fixed marker if nothing was thrown. The marker is
        // checked first, since two runs without any failure would compare as equal.
        const auto messageOf = [&](const std::function<void()>& run) {
            try {
                run();
            } catch (const DbError& error) {
                return error.databaseMessage();
            }
            return QStringLiteral("no failure");
        };
        const QString kept =
            messageOf([&] { CurrentDb().Statement(QStringLiteral("写入数据"), statement).Exec(values); });
        QVERIFY(kept != QStringLiteral("no failure"));
        QCOMPARE(kept, messageOf([&] { CurrentDb().ExeSql(statement, values); }));
        // Still of use after its failure.
        if (values.size() == 1 && statement.startsWith(QLatin1String("Insert")))
            QCOMPARE(CurrentDb().Statement(QStringLiteral("写入数据"), statement).Exec({QStringLiteral("S999")}), 0);
    }

    void transactionRollsBackEveryStep() {
        try {
            DbTransaction transaction(CurrentDb());
            Exec("DELETE FROM tblExam");
            Exec("DELETE FROM tblStudent WHERE 学号 = 'S001'");
            // The table does not exist, so this throws before commit is reached, and leaving the
            // block undoes the two deletions before it.
            Exec("INSERT INTO no_such_table VALUES (1)");
            transaction.commit();
            QFAIL("the statement must fail");
        } catch (const DbError&) {
        }
        QCOMPARE(Scalar("Select Count(*) From tblStudent").toInt(), 4);
    }

    void modelShowsRowsAndStoresEdits() {
        const auto rows = CurrentDb().OpenRecordset("Select * From tblStudent Order By 学号");
        RecordsetModel model(rows);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("学号"));
        // Columns are read-only until setColumnEditable allows them, and setData refuses as well,
        // not only the flags.
        QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(0, 2), "x"));

        model.setColumnEditable(2, true);
        // The hook receives the value by reference and may alter it before it is stored: "新名"
        // arrives in the table as "新名!". Returning true lets the change go on.
        model.setBeforeChange([](int, int, QVariant& value) {
            value = value.toString() + QStringLiteral("!");
            return true;
        });
        QVERIFY(model.setData(model.index(0, 2), "新名"));
        QCOMPARE(Scalar("Select 名字 From tblStudent Where 学号 = 'S001'").toString(), QStringLiteral("新名!"));

        // Changes S002 behind the model, which has already read it. The edit below then meets a
        // conflict: setData returns false, the user gets one message and the cell shows the name
        // read before.
        Exec("UPDATE tblStudent SET 名字 = 'changed elsewhere' WHERE 学号 = 'S002'");
        QVERIFY(!model.setData(model.index(1, 2), "lost?"));
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages[0].text.contains(QStringLiteral("该记录已被其他用户修改")));
        QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("李四"));

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // Position 3 is the last of the four rows. The deletion goes through the recordset and not
        // the model, which must still tell its views exactly once.
        rows->Move(3);
        rows->Delete();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model.rowCount(), 3);
    }

private:
    // Held by pointer so that init can build them anew and cleanup can end them between tests.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
};

QTEST_GUILESS_MAIN(tst_Recordset)
#include "tst_Recordset.moc"
