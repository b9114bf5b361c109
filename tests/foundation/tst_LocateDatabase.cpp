#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QTest>

namespace {

void touch(const QString& path, const QByteArray& content = "x") {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

Q_DECLARE_METATYPE(InputAnswer)

class tst_LocateDatabase : public QObject {
    Q_OBJECT
private slots:
    void dataBesideProgramWinsAndWritesNothing() {
        TestFolder folder;
        ScriptedPrompt prompt;
        touch(folder.file("Data.mdb"));
        touch(folder.file("other.mdb"));
        WriteIniValue("DataBaseFilePath", folder.file("other.mdb").toStdString());
        QFile::remove(folder.file("UserDefault.ini"));

        QCOMPARE(LocateDatabase(), folder.file("Data.mdb"));
        QVERIFY(prompt.inputs.isEmpty());
        QVERIFY(!QFile::exists(folder.file("UserDefault.ini")));
    }

    void storedPathOfExistingFileAsksNothing() {
        TestFolder folder;
        ScriptedPrompt prompt;
        touch(folder.file("elsewhere.mdb"));
        WriteIniValue("DataBaseFilePath", folder.file("elsewhere.mdb").toStdString());

        QCOMPARE(LocateDatabase(), folder.file("elsewhere.mdb"));
        QVERIFY(prompt.inputs.isEmpty());
    }

    void staleStoredPathAsksFromExamplePath() {
        TestFolder folder;
        ScriptedPrompt prompt;
        WriteIniValue("DataBaseFilePath", folder.file("gone.mdb").toStdString());
        touch(folder.file("found.mdb"));
        prompt.inputAnswers << ScriptedPrompt::ok(folder.file("found.mdb"));

        QCOMPARE(LocateDatabase(), folder.file("found.mdb"));
        QCOMPARE(prompt.inputs.size(), 1);
        QCOMPARE(prompt.inputs[0].prompt, QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"));
        QCOMPARE(prompt.inputs[0].title, AppTitle());
        QCOMPARE(prompt.inputs[0].defaultText, QStringLiteral("//server/share/Data.mdb"));
        QCOMPARE(QString::fromStdString(ReadIniValue("DataBaseFilePath")), folder.file("found.mdb"));
    }

    void answerIsTrimmedAndMissingFileAsksAgainWithTheAnswer() {
        TestFolder folder;
        ScriptedPrompt prompt;
        touch(folder.file("real.mdb"));
        const QString missing = folder.file("missing.mdb");
        prompt.inputAnswers << ScriptedPrompt::ok("  " + missing + "  ")
                            << ScriptedPrompt::ok("  " + folder.file("real.mdb") + " ");

        QCOMPARE(LocateDatabase(), folder.file("real.mdb"));
        QCOMPARE(prompt.inputs.size(), 2);
        QCOMPARE(prompt.inputs[1].defaultText, missing);
        QCOMPARE(QString::fromStdString(ReadIniValue("DataBaseFilePath")), folder.file("real.mdb"));
        QCOMPARE(prompt.endCalls, 0);
    }

    void emptyAnswerOrCancelEndsTheProgram_data() {
        QTest::addColumn<InputAnswer>("answer");
        QTest::newRow("cancel") << ScriptedPrompt::cancel();
        QTest::newRow("empty") << ScriptedPrompt::ok(QString());
        QTest::newRow("spaces") << ScriptedPrompt::ok(QStringLiteral("   "));
    }
    void emptyAnswerOrCancelEndsTheProgram() {
        QFETCH(InputAnswer, answer);
        TestFolder folder;
        ScriptedPrompt prompt;
        prompt.inputAnswers << answer;

        QCOMPARE(LocateDatabase(), QString());
        QCOMPARE(prompt.endCalls, 1);
        QVERIFY(prompt.messages.isEmpty());
        QVERIFY(!QFile::exists(folder.file("UserDefault.ini")));
    }

    void createDatabaseChoiceStoresTheNewPath() {
        TestFolder folder;
        ScriptedPrompt prompt;
        prompt.inputAnswers << InputAnswer{InputAnswer::Kind::CreateDatabase, {}}
                            << InputAnswer{InputAnswer::Kind::CreateDatabase, {}};
        const QString created = folder.createDatabase("school.mdb");
        prompt.createdDatabases << QString() << created; // first time the user gives up

        QCOMPARE(LocateDatabase(), created);
        QCOMPARE(prompt.createDatabaseCalls, 2);
        QCOMPARE(QString::fromStdString(ReadIniValue("DataBaseFilePath")), created);
    }

    // An empty file or another program's SQLite file is no database of ours either; it is
    // reported by name and left as it was.
    void fileWithoutOurTablesIsReportedByName_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("other program's database") << QByteArray("other");
    }
    void fileWithoutOurTablesIsReportedByName() {
        QFETCH(QByteArray, content);
        TestFolder folder;
        ScriptedPrompt prompt;
        const QString path = folder.file("Data.mdb");
        touch(path, QByteArray());
        if (!content.isEmpty()) {
            clsCurrentDb other(path);
            other.ExeSql("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)");
        }
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        }();

        clsCurrentDb& db = CurrentDb();
        QVERIFY(!db.IsOpen());
        QCOMPARE(prompt.messages.size(), 1);
        QVERIFY(prompt.messages[0].text.contains(path));
        QVERIFY(prompt.messages[0].text.contains(QStringLiteral("不是本系统可以打开的数据库")));
        QVERIFY_THROWS_EXCEPTION(DbError, db.OpenRecordset("Select * From tblUser"));
        ReleaseDatabase();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void accessFileIsReportedByName() {
        TestFolder folder;
        ScriptedPrompt prompt;
        QByteArray jet(64, '\0');
        jet.replace(4, 15, "Standard Jet DB");
        touch(folder.file("Data.mdb"), jet);

        clsCurrentDb& db = CurrentDb();
        QVERIFY(!db.IsOpen());
        QCOMPARE(prompt.messages.size(), 1);
        QVERIFY(prompt.messages[0].text.contains(folder.file("Data.mdb")));
        QVERIFY(prompt.messages[0].text.contains(QStringLiteral("Access")));
        try {
            db.OpenRecordset("Select * From tblUser");
            QFAIL("a query on a closed connection must fail");
        } catch (const DbError& error) {
            QVERIFY(error.userText().contains(folder.file("Data.mdb")));
        }
    }
};

QTEST_GUILESS_MAIN(tst_LocateDatabase)
#include "tst_LocateDatabase.moc"
