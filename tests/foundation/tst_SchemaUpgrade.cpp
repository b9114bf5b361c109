/*
 * Creates databases stamped with an earlier, the current or a later schema version, opens them
 * again through clsCurrentDb and checks the outcome. The upgrade or refusal happens on opening, so
 * each test builds its database in an inner block whose connection is gone before the next one
 * opens the same path. The upgrade steps are shared by the whole process: initTestCase installs
 * them, and a test that takes one away has to put it back. Databases come from emptyDatabase, as
 * files or on a server, and the helpers at the end hide that difference from the tests.
 */
#include "Schema.h"
#include "ScoreVerify.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "TestFolder.h"
#include "UpgradeBaseline.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QtEndian>

// Databases made by every earlier version of the schema open as the current one, with their rows;
// a database of a later version is refused and left as it was.
class tst_SchemaUpgrade : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InstallHistoryUpgradeSteps(); }
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
    }
    // QtTest also runs this after a failed check has left the test early, which is why the
    // databases are removed here and not in the tests.
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
        for (const QString& url : m_serverDatabases)
            DropServerTestDatabase(url);
        // The same object serves the next test, whose cleanup would otherwise drop these databases
        // a second time.
        m_serverDatabases.clear();
    }

    void earlierVersionOpensAsTheCurrentOne_data() {
        QTest::addColumn<int>("version");
        // With a current version of 1 the loop below would add no row at all, so the skip says why
        // nothing runs.
        if (CurrentSchemaVersion == 1)
            QSKIP("the first version has nothing earlier to upgrade from");
        for (int version = 1; version < CurrentSchemaVersion; ++version)
            QTest::addRow("version %d", version) << version;
    }
    // Two databases are compared: one made at the current version, one made at the earlier
    // version, filled, and upgraded by being opened. Rows, history and finally the whole schema
    // must agree with what a new database would have.
    void earlierVersionOpensAsTheCurrentOne() {
        QFETCH(int, version);
        const QString fresh = emptyDatabase(QStringLiteral("fresh.mdb"));
        {
            clsCurrentDb db(fresh);
            CreateSchema(db);
        }
        const QString old = emptyDatabase(QStringLiteral("old.mdb"));
        {
            clsCurrentDb db(old);
            CreateSchema(db, version);
            QCOMPARE(SchemaVersion(db), version);
            db.ExeSql(QStringLiteral("INSERT INTO tblClass (班级名称) VALUES ('一班')"));
            // The ClassID of 1, like the two ids in the score below, is the id a first row gets in
            // an empty table.
            db.ExeSql(QStringLiteral("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES ('S1', '张三', 1)"));
            db.ExeSql(QStringLiteral("INSERT INTO tblSubject (科目) VALUES ('数学')"));
            // The four values fit together: 80 × 0.3 + 90.5 × 0.7 = 87.35, kept as 87.4. Each
            // differs from the others, so a mix-up of columns in the upgrade would show.
            db.ExeSql(QStringLiteral("INSERT INTO tblExam (SubjectID, StudentID, psRepair, Mark, RepairMark, Per) "
                                     "VALUES (1, 1, 80, 90.5, 87.4, 0.3)"));
            // From version 2 on, the database brings a history line that the upgrade must keep. A
            // version 1 database gets none here, so the line found later can come only from the
            // upgrade.
            if (version >= 2)
                addHistoryLine(db, QStringLiteral("first"));
        }
        clsCurrentDb upgraded(old);
        QVERIFY2(upgraded.IsOpen(), qPrintable(upgraded.OpenError()));
        QCOMPARE(SchemaVersion(upgraded), CurrentSchemaVersion);
        QCOMPARE(upgraded.OpenRecordset(QStringLiteral("SELECT 班级名称 FROM tblClass"))->Value(0).toString(),
                 QStringLiteral("一班"));
        // qryExam gives the student number and the subject name where tblExam holds ids, so this
        // also shows that the upgraded rows still join.
        const auto score =
            upgraded.OpenRecordset(QStringLiteral("SELECT 学号, 科目, 平时成绩, 考试成绩, 期评成绩 FROM qryExam"));
        QCOMPARE(score->RecordCount(), 1);
        QCOMPARE(score->Value(0).toString() + score->Value(1).toString(), QStringLiteral("S1数学"));
        QCOMPARE(score->Value(3).toDouble(), 90.5);
        if (version < 2) {
            // The score the database held gets its first history line.
            const auto lines = upgraded.OpenRecordset(
                QStringLiteral("SELECT Source, 学号, 科目, NewPsRepair, NewMark, NewPer, NewRepairMark, OldMark "
                               "FROM tblScoreHistory"));
            QCOMPARE(lines->RecordCount(), 1);
            QVariantList line;
            // Fields 0 to 6 have known values. OldMark, field 7, is checked apart because it must
            // be null: the line records a score with nothing before it.
            for (int field = 0; field < 7; ++field)
                line << lines->ValueAt(0, field);
            QCOMPARE(line, (QVariantList{QStringLiteral("数据库升级"), QStringLiteral("S1"), QStringLiteral("数学"),
                                         80.0, 90.5, 0.3, 87.4}));
            QVERIFY(lines->ValueAt(0, 7).isNull());
        }
        // The history keeps its lines and their numbers; a new line is numbered after them.
        addHistoryLine(upgraded, QStringLiteral("second"));
        const auto lines =
            upgraded.OpenRecordset(QStringLiteral("SELECT id, Source, Hash FROM tblScoreHistory ORDER BY id"));
        QStringList numbered;
        // Each line becomes its id and a label. addHistoryLine stores its text as the hash, so the
        // hash serves as label; the line written by the upgrade is known by its Source instead.
        for (int row = 0; row < lines->RecordCount(); ++row)
            numbered << lines->ValueAt(row, 0).toString() + QLatin1Char(' ') +
                            (lines->ValueAt(row, 1).toString() == QStringLiteral("数据库升级")
                                 ? QStringLiteral("baseline")
                                 : lines->ValueAt(row, 2).toString());
        QCOMPARE(numbered,
                 version < 2 ? QStringList({"1 baseline", "2 second"}) : QStringList({"1 first", "2 second"}));
        clsCurrentDb reference(fresh);
        // Definitions are compared as the database reports them, so an upgrade step has to end in
        // the same definitions as CreateSchema, not merely in tables that work alike.
        QCOMPARE(schemaOutline(upgraded), schemaOutline(reference));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    // More scores than the upgrade reads or writes at once: every one gets its line, in one chain.
    void everyScoreOfTheFirstVersionGetsALineThatVerifies() {
        const QString path = emptyDatabase(QStringLiteral("first.mdb"));
        constexpr int scores = 5101;
        {
            clsCurrentDb db(path);
            CreateSchema(db, 1);
            // Counts i from 1 to 5101 and gives each i a score of its own as StudentID, with marks
            // running from 0 to 99: student 250 gets 50. The test adds no students or subjects, so
            // the upgrade has to cope with scores whose ids lead nowhere.
            db.ExeSql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                     "INSERT INTO tblExam (SubjectID, StudentID, Mark) SELECT 1, i, i % 100 FROM n")
                          .arg(scores));
        }
        clsCurrentDb upgraded(path);
        QVERIFY2(upgraded.IsOpen(), qPrintable(upgraded.OpenError()));
        const VerifyResult verified = VerifyScoreHistory(upgraded);
        QVERIFY2(verified.holds(),
                 qPrintable(verified.findings.isEmpty() ? QString() : FindingText(verified.findings[0])));
        // The counts rule out a check that holds because it saw too little: 5101 lines for 5101
        // scores.
        QCOMPARE(verified.lines, scores);
        QCOMPARE(verified.rows, scores);
    }

    // Without the step to version 2 a version 1 database cannot be brought up to date, so opening
    // must fail and leave the stored version at 1.
    void upgradeWithoutItsStepIsRefusedAndLeftAsItWas() {
        const QString path = emptyDatabase(QStringLiteral("first.mdb"));
        {
            clsCurrentDb db(path);
            CreateSchema(db, 1);
        }
        SetUpgradeStep(2, {});
        // Set up directly after the removal, so the steps return even when a check below fails and
        // leaves the function; later tests depend on them.
        const auto reinstall = qScopeGuard([] { InstallHistoryUpgradeSteps(); });
        {
            clsCurrentDb refused(path);
            QVERIFY(!refused.IsOpen());
            QVERIFY2(refused.OpenError().contains(QStringLiteral("本程序不能把数据库")),
                     qPrintable(refused.OpenError()));
        }
        QCOMPARE(rawVersion(path), 1);
    }

    // The tables are the current ones and only the number is raised, so the refusal rests on the
    // version alone.
    void newerDatabaseIsRefusedAndLeftAsItWas() {
        const QString path = emptyDatabase(QStringLiteral("newer.mdb"));
        {
            clsCurrentDb db(path);
            CreateSchema(db);
            setVersion(db, CurrentSchemaVersion + 1);
        }
        {
            clsCurrentDb refused(path);
            QVERIFY(!refused.IsOpen());
            QVERIFY2(refused.OpenError().contains(QStringLiteral("比本程序(%1)新").arg(CurrentSchemaVersion)),
                     qPrintable(refused.OpenError()));
            // The user is told exactly once, in the same words as OpenError.
            QCOMPARE(m_prompt->messageTexts(), QStringList{refused.OpenError()});
        }
        // Read without the program's session, which would refuse it again.
        QCOMPARE(rawVersion(path), CurrentSchemaVersion + 1);
    }

private:
    // On a server the name is ignored and the new database is noted for cleanup. Otherwise the
    // result is a file of zero bytes, which SQLite takes as an empty database. qFatal is used
    // because QVERIFY cannot leave a function that returns a value.
    QString emptyDatabase(const QString& name) {
        if (TestsUseServer()) {
            m_serverDatabases << CreateEmptyServerTestDatabase();
            return m_serverDatabases.last();
        }
        const QString path = m_folder->file(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path));
        return path;
    }

    // The hash is any text the caller picks, not one computed from the line, so these lines suit
    // tests of numbering but not of verification.
    static void addHistoryLine(clsCurrentDb& db, const QString& hash) {
        db.ExeSql(QStringLiteral("INSERT INTO tblScoreHistory (ChangedAt, Source, StudentID, SubjectID, NewMark, Hash) "
                                 "VALUES ('2026-01-05T08:00:00.000Z', '导入', 1, 1, 90.5, ?)"),
                  {hash});
    }

    static void setVersion(clsCurrentDb& db, int version) {
        if (db.Backend() == DbBackend::Postgres)
            db.ExeSql(QStringLiteral("UPDATE quorvane_meta SET schema_version = ?"), {version});
        else
            db.ExeSql(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }

    // Returns -1 when the version cannot be read, which matches no expected version and so fails
    // the comparison.
    static int rawVersion(const QString& path) {
        if (IsServerDatabase(path)) {
            const auto url = ParsePgUrl(path, nullptr);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("raw"));
            db.setHostName(url->host);
            db.setPort(url->port);
            db.setUserName(url->user);
            db.setDatabaseName(url->database);
            int version = -1;
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("SELECT schema_version FROM quorvane_meta")) && query.next())
                    version = query.value(0).toInt();
            }
            // Qt wants no handle or query left on a connection when it is removed: the query ended
            // with its block, and this assignment lets go of the handle.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("raw"));
            return version;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        // Just enough bytes, as the number fills 60 to 63; a file still empty gives -1.
        const QByteArray header = file.read(64);
        // The user version is the big-endian 32-bit number at offset 60 of the file's header.
        return header.size() < 64 ? -1 : qFromBigEndian<qint32>(header.constData() + 60);
    }

    // Every table, view and index with its definition, in a stable order.
    static QStringList schemaOutline(clsCurrentDb& db) {
        // Sorting by the text makes the order of creation irrelevant, which differs between an
        // upgraded and a new database. SQLite has no sql text for the indexes it makes itself, and
        // without coalesce the null would swallow their type and name too.
        const QString statement =
            db.Backend() == DbBackend::Postgres
                ? QStringLiteral("SELECT table_name || '.' || column_name || ' ' || data_type FROM "
                                 "information_schema.columns WHERE table_schema = current_schema() "
                                 "UNION ALL SELECT indexname || ' ' || indexdef FROM pg_indexes "
                                 "WHERE schemaname = current_schema() ORDER BY 1")
                : QStringLiteral("SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master "
                                 "ORDER BY 1");
        QStringList outline;
        const auto rows = db.OpenRecordset(statement);
        for (int row = 0; row < rows->RecordCount(); ++row)
            outline << rows->ValueAt(row, 0).toString();
        return outline;
    }

    // New for each test, so two tests can both use a file called first.mdb.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QStringList m_serverDatabases;
};

// Runs without a GUI application; the .moc include is needed because a class with Q_OBJECT is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_SchemaUpgrade)
#include "tst_SchemaUpgrade.moc"
