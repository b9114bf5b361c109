/*
 * Checks how the admin tool chooses its database file and what opening that file reports. The
 * tests of ChooseDatabase walk down its order of choice: a path given by the caller, then a
 * database beside the tool, then the path stored in the ini file, and finally an empty result with
 * the reason in the error string. OpenAdminDatabase then either returns an open session or fails
 * through the same kind of error string. A ScriptedPrompt is in place during each test, so its
 * lists show whether a message or question was raised.
 */
#include "AdminDatabase.h"
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_AdminDatabase : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        QVERIFY(m_elsewhere.isValid());
    }
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void explicitPathWinsOverEverything() {
        const QString beside = m_folder->createDatabase();
        WriteIniValue("DataBaseFilePath", beside.toStdString());
        // This file is never created, so the test also shows that a given path is returned without
        // asking whether it exists.
        const QString given = m_elsewhere.filePath(QStringLiteral("missing.mdb"));
        QString error;
        QCOMPARE(ChooseDatabase(given, &error), given);
    }

    void databaseBesideToolWinsAndNothingIsWritten() {
        if (TestsUseServer())
            QSKIP("only a database file can lie beside the tool");
        // The different name keeps this database from being taken for the one beside the tool,
        // which has createDatabase's default name.
        const QString stored = m_folder->createDatabase(QStringLiteral("Other.mdb"));
        WriteIniValue("DataBaseFilePath", stored.toStdString());
        const QString beside = m_folder->createDatabase();
        const QByteArray before = iniBytes();
        QString error;
        QCOMPARE(ChooseDatabase(QString(), &error), beside);
        QCOMPARE(iniBytes(), before);
    }

    void storedPathIsUsedWhenNothingLiesBesideTool() {
        const QString stored = m_folder->createDatabase(QStringLiteral("Other.mdb"));
        WriteIniValue("DataBaseFilePath", stored.toStdString());
        QString error;
        QCOMPARE(ChooseDatabase(QString(), &error), stored);
        QVERIFY(m_prompt->inputs.isEmpty());
    }

    void noDatabaseGivesReasonWithoutAsking_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing stored") << QString();
        QTest::newRow("stored file gone") << QStringLiteral("/nowhere/学校/Data.mdb");
    }
    void noDatabaseGivesReasonWithoutAsking() {
        QFETCH(QString, stored);
        if (!stored.isEmpty())
            WriteIniValue("DataBaseFilePath", stored.toStdString());
        // Taken after the stored path is written, so a later difference can only come from
        // ChooseDatabase.
        const QByteArray before = iniBytes();
        QString error;
        QCOMPARE(ChooseDatabase(QString(), &error), QString());
        QVERIFY(error.contains(m_folder->path()));
        if (!stored.isEmpty())
            QVERIFY2(error.contains(stored), qPrintable(error));
        QVERIFY(m_prompt->inputs.isEmpty());
        QVERIFY(m_prompt->messages.isEmpty());
        QCOMPARE(m_prompt->endCalls, 0);
        QCOMPARE(iniBytes(), before);
    }

    void openReportsFailureWithoutMessageBox_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("junk") << QByteArray("this is no database at all, just text") << QStringLiteral("不是本系统");
        // The length is needed because the bytes begin with a NUL: without it the array would be
        // empty and the row would test a missing file.
        QTest::newRow("old Access file") << QByteArray("\0\1\0\0Standard Jet DB\0\0\0\0\0\0\0\0\0\0\0\0\0", 32)
                                         << QStringLiteral("Access");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("不存在");
    }
    void openReportsFailureWithoutMessageBox() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = m_elsewhere.filePath(QStringLiteral("测试.mdb"));
        // The folder outlives the single rows, so the file left by the row before has to go, or
        // "missing" would find one.
        QFile::remove(path);
        // Empty content means that no file is written at all. Otherwise the file is closed at the
        // end of this block, before it is opened as a database.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QString error;
        QVERIFY(!OpenAdminDatabase(path, &error));
        QVERIFY2(error.contains(path) && error.contains(reason), qPrintable(error));
        QVERIFY(m_prompt->messages.isEmpty());
    }

    void openGivesSessionOnGoodDatabase() {
        const QString path = m_folder->createDatabase();
        QString error;
        const auto db = OpenAdminDatabase(path, &error);
        QVERIFY(db);
        QVERIFY(db->IsOpen());
        QCOMPARE(db->OpenRecordset(QStringLiteral("Select Count(*) From tblPy"))->Value(0).toInt(), 4);
    }

private:
    // A missing ini file gives "(none)" instead of empty bytes, so creating an empty one would
    // also count as a change.
    QByteArray iniBytes() const {
        QFile file(m_folder->file(QStringLiteral("UserDefault.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    QTemporaryDir m_elsewhere;
};

QTEST_GUILESS_MAIN(tst_AdminDatabase)
#include "tst_AdminDatabase.moc"
