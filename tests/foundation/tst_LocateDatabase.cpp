/*
 * Checks how LocateDatabase settles on a database path: a file beside the program, the path stored
 * in the ini, or the user's answers. Each test sets up a TestFolder and a ScriptedPrompt, then
 * inspects the result, the recorded questions and messages, and often the ini value. Answers must
 * be queued before the call, because the questions are asked and answered inside it. The last test
 * reaches the same questions through CurrentDb instead. Helpers at the end of the class make files
 * that exist but are no usable database.
 */
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QTest>

namespace {

// A failed QVERIFY returns from this helper only: the test is marked as failed, but the caller
// goes on. The file is closed when the function returns, so the content is on disk before anything
// else opens the path.
void touch(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// Lets an InputAnswer travel in a QVariant, which the "answer" column and its QFETCH need.
Q_DECLARE_METATYPE(InputAnswer)

class tst_LocateDatabase : public QObject {
    Q_OBJECT
private slots:
    void dataBesideProgramWinsAndWritesNothing() {
        TestFolder folder;
        ScriptedPrompt prompt;
        folder.createDatabase("Data.mdb");
        folder.createDatabase("other.mdb");
        WriteIniValue("DataBaseFilePath", folder.file("other.mdb").toStdString());
        // WriteIniValue has just made an ini, so it is removed before the call. An ini found
        // afterwards can then only come from LocateDatabase itself.
        QFile::remove(folder.file("UserDefault.ini"));

        QCOMPARE(LocateDatabase(), folder.file("Data.mdb"));
        QVERIFY(prompt.inputs.isEmpty());
        QVERIFY(!QFile::exists(folder.file("UserDefault.ini")));
    }

    void storedPathOfExistingFileAsksNothing() {
        TestFolder folder;
        ScriptedPrompt prompt;
        folder.createDatabase("elsewhere.mdb");
        WriteIniValue("DataBaseFilePath", folder.file("elsewhere.mdb").toStdString());

        QCOMPARE(LocateDatabase(), folder.file("elsewhere.mdb"));
        QVERIFY(prompt.inputs.isEmpty());
    }

    void staleStoredPathAsksFromExamplePath() {
        TestFolder folder;
        ScriptedPrompt prompt;
        WriteIniValue("DataBaseFilePath", folder.file("gone.mdb").toStdString());
        folder.createDatabase("found.mdb");
        prompt.inputAnswers << ScriptedPrompt::ok(folder.file("found.mdb"));

        QCOMPARE(LocateDatabase(), folder.file("found.mdb"));
        QCOMPARE(prompt.inputs.size(), 1);
        QCOMPARE(prompt.inputs[0].prompt, QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"));
        QCOMPARE(prompt.inputs[0].title, AppTitle());
        // A stored path whose file is gone is not offered again; the question starts from the
        // example path. Compare a foreign file at the stored path, where that path itself is the
        // default text.
        QCOMPARE(prompt.inputs[0].defaultText, QStringLiteral("//server/share/Data.mdb"));
        QCOMPARE(QString::fromStdString(ReadIniValue("DataBaseFilePath")), folder.file("found.mdb"));
    }

    void answerIsTrimmedAndMissingFileAsksAgainWithTheAnswer() {
        TestFolder folder;
        ScriptedPrompt prompt;
        folder.createDatabase("real.mdb");
        const QString missing = folder.file("missing.mdb");
        // Two answers, two questions: the first path does not exist, so the second question offers
        // it again, already without its spaces. Only the path that was accepted reaches the ini.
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

        // The prompt only counts the request to end, so LocateDatabase returns here and must give
        // an empty path. Three spaces are trimmed to nothing and count as an empty answer, not as
        // a missing file.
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
        // An empty path stands for a creation that was given up. It leads back to the question, so
        // the second queued choice is used and createDatabaseCalls reaches 2.
        prompt.createdDatabases << QString() << created; // first time the user gives up

        QCOMPARE(LocateDatabase(), created);
        QCOMPARE(prompt.createDatabaseCalls, 2);
        QCOMPARE(QString::fromStdString(ReadIniValue("DataBaseFilePath")), created);
    }

    // A file that is there but is no database of ours is reported by name, left as it was, and
    // the database question follows; the database chosen there is used for the rest of the run.
    // Data.mdb beside the program is taken first at every start: the message says to move it.
    void foreignFileIsReportedThenAskedFor_data() {
        QTest::addColumn<bool>("besideProgram");
        QTest::addColumn<QString>("content");
        // Two places times four kinds of content give eight rows.
        for (const bool beside : {true, false}) {
            const char* where = beside ? "beside the program" : "stored";
            for (const char* content : {"empty", "other program's database", "old Access file", "text"})
                QTest::addRow("%s, %s", where, content) << beside << QString::fromLatin1(content);
        }
    }
    void foreignFileIsReportedThenAskedFor() {
        QFETCH(bool, besideProgram);
        QFETCH(QString, content);
        TestFolder folder;
        ScriptedPrompt prompt;
        const QString foreign = folder.file(besideProgram ? "Data.mdb" : "old.mdb");
        writeForeignFile(foreign, content);
        const QByteArray before = contentOf(foreign);
        if (!besideProgram)
            WriteIniValue("DataBaseFilePath", foreign.toStdString());
        const QString good = folder.createDatabase("good.mdb");
        prompt.inputAnswers << ScriptedPrompt::ok(good);

        QCOMPARE(LocateDatabase(), good);
        QCOMPARE(prompt.messages.size(), 1);
        const QString message = prompt.messages[0].text;
        QVERIFY2(message.contains(foreign) && message.contains(QStringLiteral("不是本系统可以打开的数据库")),
                 qPrintable(message));
        QCOMPARE(message.contains(QStringLiteral("移到别处")), besideProgram);
        QCOMPARE(prompt.inputs.size(), 1);
        // Data.mdb was never a stored path, so the question falls back to the example; a foreign
        // stored path is offered for correction.
        QCOMPARE(prompt.inputs[0].defaultText, besideProgram ? QStringLiteral("//server/share/Data.mdb") : foreign);
        QCOMPARE(QString::fromStdString(ReadIniValue("DataBaseFilePath")), good);
        QCOMPARE(prompt.endCalls, 0);

        // The session finds the chosen database without asking again.
        QVERIFY(CurrentDb().IsOpen());
        QCOMPARE(CurrentDb().DatabasePath(), good);
        // The counts must still be 1. With Data.mdb still lying beside the program, a second
        // search from the start would report it and ask once more.
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.inputs.size(), 1);
        ReleaseDatabase();
        // Compared last, after the search, the session and its release, so a write to the foreign
        // file at any of these steps would show.
        QCOMPARE(contentOf(foreign), before);
    }

    void foreignAnswerAsksAgainWithTheAnswer() {
        TestFolder folder;
        ScriptedPrompt prompt;
        const QString foreign = folder.file("notes.txt");
        writeForeignFile(foreign, QStringLiteral("text"));
        const QString good = folder.createDatabase("good.mdb");
        prompt.inputAnswers << ScriptedPrompt::ok(foreign) << ScriptedPrompt::ok(good);

        QCOMPARE(LocateDatabase(), good);
        QCOMPARE(prompt.messages.size(), 1);
        QVERIFY(prompt.messages[0].text.contains(foreign));
        QCOMPARE(prompt.inputs.size(), 2);
        QCOMPARE(prompt.inputs[1].defaultText, foreign);
    }

    void cancellingAfterAForeignFileEndsTheProgram() {
        TestFolder folder;
        ScriptedPrompt prompt;
        writeForeignFile(folder.file("Data.mdb"), QStringLiteral("old Access file"));

        // No answer is queued, and the single question ends the program. CurrentDb still returns
        // an object, but a closed one: using it throws DbError instead of reading the foreign
        // file.
        clsCurrentDb& db = CurrentDb();
        QVERIFY(!db.IsOpen());
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.inputs.size(), 1);
        QCOMPARE(prompt.endCalls, 1);
        QVERIFY_THROWS_EXCEPTION(DbError, db.OpenRecordset("Select * From tblUser"));
    }

private:
    static void writeForeignFile(const QString& path, const QString& content) {
        if (content == QLatin1String("empty")) {
            touch(path, QByteArray());
        } else if (content == QLatin1String("other program's database")) {
            // An empty file is a valid SQLite database without tables, so it can be opened and
            // given a table that is not one of ours.
            touch(path, QByteArray());
            clsCurrentDb other(path);
            other.ExeSql("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)");
        } else if (content == QLatin1String("old Access file")) {
            // The 15 characters go over bytes 4 to 18, where Access files carry this signature. As
            // many bytes are replaced as inserted, so the length stays 64.
            QByteArray jet(64, '\0');
            jet.replace(4, 15, "Standard Jet DB");
            touch(path, jet);
        } else {
            touch(path, "a letter to the parents");
        }
    }
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        // The marker keeps a vanished file apart from an empty one: for the "empty" row a plain
        // empty result would hide a deletion.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }
};

QTEST_GUILESS_MAIN(tst_LocateDatabase)
#include "tst_LocateDatabase.moc"
