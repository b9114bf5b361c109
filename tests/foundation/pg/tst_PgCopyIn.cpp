/*
 * Checks the bulk way into PostgreSQL, first the text AppendCopyField makes of a single value,
 * then whole rows sent through PgCopyIn. The format test needs no server, while the other two
 * create an empty database and skip themselves without one. A complete copy keeps one order: open
 * a transaction, start the copy on the same connection, add the rows, finish, commit. The last
 * test leaves that order on purpose.
 */
#include "PgCopyIn.h"
#include "PgFixture.h"
#include "ScriptedPrompt.h"

#include <limits>

// COPY's text format as we write it, and what the server reads back from it.
class tst_PgCopyIn : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ReleaseDatabase(); }

    void fieldIsWrittenInCopyTextFormat_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("field");
        // A null is written as \N, with or without a type, and an empty text as nothing at all.
        // That is what keeps the two apart.
        QTest::newRow("null") << QVariant() << QByteArray("\\N");
        QTest::newRow("null text") << QVariant(QMetaType(QMetaType::QString)) << QByteArray("\\N");
        QTest::newRow("empty text") << QVariant(QString()) << QByteArray();
        // Doubling the backslash makes the server read two plain characters here instead of a
        // null.
        QTest::newRow("text that reads as null") << QVariant(QStringLiteral("\\N")) << QByteArray("\\\\N");
        QTest::newRow("tab, newline, return") << QVariant(QStringLiteral("a\tb\nc\rd")) << QByteArray("a\\tb\\nc\\rd");
        QTest::newRow("backslash at the end") << QVariant(QStringLiteral("C:\\")) << QByteArray("C:\\\\");
        QTest::newRow("quotes stay") << QVariant(QStringLiteral("'\"")) << QByteArray("'\"");
        QTest::newRow("Chinese") << QVariant(QStringLiteral("高一(1)班")) << QStringLiteral("高一(1)班").toUtf8();
        // One beyond 2^53 in size, which a double cannot hold: by way of a double it would end in
        // 2 instead of 3.
        QTest::newRow("integer") << QVariant(qlonglong(-9007199254740993)) << QByteArray("-9007199254740993");
        QTest::newRow("int") << QVariant(42) << QByteArray("42");
        QTest::newRow("half") << QVariant(59.5) << QByteArray("59.5");
        // The sum is not the same double as 0.3, so fewer digits would store another number.
        QTest::newRow("shortest exact") << QVariant(0.1 + 0.2) << QByteArray("0.30000000000000004");
        QTest::newRow("large") << QVariant(1e300) << QByteArray("1e+300");
        QTest::newRow("negative zero") << QVariant(-0.0) << QByteArray("-0");
    }
    void fieldIsWrittenInCopyTextFormat() {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, field);
        // The x shows that the field is appended and leaves what stands before it alone: 42 makes
        // x42.
        QByteArray line("x");
        AppendCopyField(line, value);
        QCOMPARE(line, "x" + field);
    }

    // Every value comes back from the server exactly as it went in.
    void rowsReadBackAsWritten() {
        if (!PgFixture::haveServer())
            QSKIP("QUORVANE_TEST_PG_URL is not set");
        ScriptedPrompt prompt;
        PgFixture pg;
        clsCurrentDb db(pg.createEmpty());
        // The table has lower-case names, while the copy below asks for tblCopy, ID and Mark, so
        // PgCopyIn has to find them in spite of the case.
        db.ExeSql("CREATE TABLE tblcopy (id integer PRIMARY KEY, 名字 text, mark double precision)");
        // Hard cases side by side: separators inside a text, the text \N next to a real null, a
        // null text and an empty one, and doubles near both ends of the range.
        const QList<QVariantList> rows = {
            {1, QStringLiteral("a\tb\nc\rd\\e"), 0.1 + 0.2},
            {2, QStringLiteral("\\N"), QVariant()},
            {3, QVariant(), std::numeric_limits<double>::max()},
            {4, QStringLiteral("王'小\"明"), -0.5},
            {5, QString(""), 1e-300},
        };
        {
            DbTransaction transaction(db);
            PgCopyIn copy(db, "tblCopy", {"ID", "名字", "Mark"});
            for (const QVariantList& row : rows)
                copy.addRow(row);
            // Ends the copy before the commit, so that an error of the server shows up while the
            // transaction can still be dropped.
            copy.finish();
            transaction.commit();
        }
        const auto stored = db.OpenRecordset("Select id, 名字, mark From tblcopy Order By id");
        QCOMPARE(stored->RecordCount(), rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            QCOMPARE(stored->ValueAt(row, 0).toInt(), rows[row][0].toInt());
            // toString gives an empty text for a null too, so without this check rows 3 and 5
            // would look alike.
            QCOMPARE(stored->ValueAt(row, 1).isNull(), rows[row][1].isNull());
            QCOMPARE(stored->ValueAt(row, 1).toString(), rows[row][1].toString());
            QCOMPARE(stored->ValueAt(row, 2).isNull(), rows[row][2].isNull());
            QCOMPARE(stored->ValueAt(row, 2).toDouble(), rows[row][2].toDouble());
        }
    }

    // A copy that fails, or is left unfinished, keeps none of its rows, and the session goes on.
    void failedOrAbandonedCopyKeepsNothing_data() {
        QTest::addColumn<bool>("finish");
        QTest::newRow("refused by the server") << true;
        QTest::newRow("left unfinished") << false;
    }
    // One body for both cases. With finish the second row brings a text for an integer column, and
    // the server's own words must reach the error. Without it the exception leaves the block while
    // the copy is still open.
    void failedOrAbandonedCopyKeepsNothing() {
        QFETCH(bool, finish);
        if (!PgFixture::haveServer())
            QSKIP("QUORVANE_TEST_PG_URL is not set");
        ScriptedPrompt prompt;
        PgFixture pg;
        clsCurrentDb db(pg.createEmpty());
        db.ExeSql("CREATE TABLE tblcopy (id integer PRIMARY KEY, note text)");
        try {
            DbTransaction transaction(db);
            PgCopyIn copy(db, "tblCopy", {"id", "note"});
            // A good row goes first, so there is something that must not be kept.
            copy.addRow({1, "one"});
            copy.addRow({finish ? QVariant("not a number") : QVariant(2), "two"});
            if (!finish)
                throw DbError("test", "stopped");
            copy.finish();
            QFAIL("the server took a text as a number");
        } catch (const DbError& error) {
            if (finish)
                QVERIFY2(error.userText().contains("not a number"), qPrintable(error.userText()));
        }
        // PostgreSQL refuses further statements in a failed transaction until it is rolled back,
        // so an answer here also shows that the rollback took place.
        QCOMPARE(db.OpenRecordset("Select Count(*) From tblcopy")->Value(0).toInt(), 0);
        // The dropped copy used id 1 as well. Had its row stayed, the primary key would refuse
        // this one.
        db.ExeSql("INSERT INTO tblcopy (id, note) VALUES (?, ?)", {1, "after"});
        QCOMPARE(db.OpenRecordset("Select note From tblcopy")->Value(0).toString(), QStringLiteral("after"));
    }
};

QTEST_GUILESS_MAIN(tst_PgCopyIn)
#include "tst_PgCopyIn.moc"
