/*
 * Reads the same statements through RowStream and through QSqlQuery and expects equal values,
 * types and nulls. A stream is made either from the session, CurrentDb(), or from a file path,
 * which gives it a connection of its own; the path form is tested only when the tests use files.
 * The last test settles when such a separate connection may stand in for the session.
 */
#include "RowStream.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

// verify hashes what the stream reads: each value must be the one QtSql gives, on the session and
// on a connection of its own, or lines written by the program would read as altered.
class tst_RowStream : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        // The path is kept for the streams that open the file themselves.
        m_database = m_folder->createDatabase();
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void readsEveryKindAsQtSqlDoes_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("null") << "NULL";
        QTest::newRow("integer") << "-7";
        // This is 2^53 + 1, which a double cannot hold: read as a real it would come back as
        // 9007199254740992.
        QTest::newRow("large integer") << "9007199254740993";
        QTest::newRow("real") << "87.25";
        QTest::newRow("negative zero") << "-0.0";
        QTest::newRow("number as text") << "CAST('80' AS TEXT)";
        QTest::newRow("text") << "'缺考'";
        QTest::newRow("empty text") << "''";
        // Begins with a zero byte, so code that took the blob for a C string would return nothing
        // of it.
        QTest::newRow("blob") << "X'00FF10'";
    }
    void readsEveryKindAsQtSqlDoes() {
        QFETCH(QString, value);
        const QString statement = QStringLiteral("Select 1 As id, %1 As v, '张三' As name").arg(value);
        QVariantList expected;
        {
            QSqlQuery query(CurrentDb().Connection());
            QVERIFY(query.exec(statement) && query.next());
            for (int field = 0; field < query.record().count(); ++field)
                expected << query.value(field);
        }
        const auto compare = [&](RowStream& stream) {
            QVERIFY(stream.next());
            QCOMPARE(stream.fieldCount(), expected.size());
            for (int field = 0; field < expected.size(); ++field) {
                const QVariant read = stream.value(field);
                QCOMPARE(read.isNull(), expected[field].isNull());
                if (!read.isNull()) {
                    // QVariant treats an integer and a real of equal value as the same, so the
                    // types are compared before the values. For a null only the nullness counts.
                    QCOMPARE(read.typeId(), expected[field].typeId());
                    QCOMPARE(read, expected[field]);
                }
            }
            QVERIFY(!stream.next());
        };
        RowStream onSession(CurrentDb(), statement);
        compare(onSession);
        if (!TestsUseServer()) {
            RowStream apart(m_database, statement);
            compare(apart);
        }
    }

    void bindsItsParameters() {
        AddSmallSchool();
        // The two values bind in order, giving ID > 1 and ID <= 3, so students 2 and 3 are read.
        RowStream stream(CurrentDb(),
                         QStringLiteral("Select 学号 From tblStudent Where ID > ? And ID <= ? Order By ID"), {1, 3});
        QStringList numbers;
        while (stream.next())
            numbers << stream.value(0).toString();
        QCOMPARE(numbers, QStringList({"S002", "S003"}));
    }

    void aFaultyStatementIsReported() {
        // The constructor itself must throw, before any next(). The second case names a folder
        // that does not exist, where SQLite can neither open nor create a file.
        QVERIFY_THROWS_EXCEPTION(DbError, RowStream(CurrentDb(), QStringLiteral("Select Nothing From tblMissing")));
        if (!TestsUseServer())
            QVERIFY_THROWS_EXCEPTION(
                DbError, RowStream(m_folder->file(QStringLiteral("none/Data.mdb")), QStringLiteral("Select 1")));
    }

    // verify reads a file on connections of its own only where they see what the session sees.
    void separateReadersAgreeOnlyOnAFileOutsideATransaction() {
        if (TestsUseServer()) {
            QVERIFY(!SeparateReadersAgree(CurrentDb()));
            return;
        }
        QVERIFY(SeparateReadersAgree(CurrentDb()));
        {
            // The new row is visible to the session alone until a commit. None comes, so the end
            // of the block rolls it back and the two views agree again.
            DbTransaction transaction(CurrentDb());
            Exec(QStringLiteral("INSERT INTO tblClass (班级名称) VALUES ('三班')"));
            QVERIFY(!SeparateReadersAgree(CurrentDb()));
        }
        QVERIFY(SeparateReadersAgree(CurrentDb()));
        // Comes last because the WAL mode is stored in the file and would outlast the checks
        // above.
        Exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        QVERIFY(!SeparateReadersAgree(CurrentDb()));
    }

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QString m_database;
};

QTEST_GUILESS_MAIN(tst_RowStream)
#include "tst_RowStream.moc"
