/*
 * Runs BackupDatabase() on a small school database and checks the name, content, permissions and
 * messages of the backup, and which files are left in the folder. init() gives the scripted prompt
 * a fixed clock, so expectedBackup() can spell out the file name beforehand. The tests work on a
 * database file or on a PostgreSQL server, as TestsUseServer() says: a file copy is opened as a
 * database, a server dump is searched as text. filesInFolder() gives the exact list of files, so
 * one file too many or too few fails a test.
 */
#include "Backup.h"
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "ServerTestDatabase.h"
#include "TestFolder.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>

class tst_Backup : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_prompt = std::make_unique<ScriptedPrompt>();
        // Month, day, minute and second have one digit here, so the stamp 20090305140709 also
        // shows that they are padded with zeros.
        m_prompt->clock = QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9));
        m_database = m_folder->createDatabase();
        AddSmallSchool();
    }
    // The order is the reverse of init(): the prompt goes first, then the folder that holds the
    // database.
    void cleanup() {
        m_prompt.reset();
        m_folder.reset();
    }

    void fileNameFollowsDatabasePathAndTime_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        // The stamp follows the whole path, so the old extension stays in the middle of the name.
        // Nothing here touches the disk, which is why a drive letter works on any platform.
        QTest::newRow("windows example") << QStringLiteral("D:\\成绩\\Data.mdb")
                                         << QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9))
                                         << QStringLiteral("D:\\成绩\\Data.mdb20090305140709数据库备份.mdb");
        QTest::newRow("evening, two digits each")
            << QStringLiteral("/srv/school/Data.mdb") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58))
            << QStringLiteral("/srv/school/Data.mdb20241231235958数据库备份.mdb");
        // A 12-hour clock would give 12 instead of 00. The row also shows that a source ending in
        // .db still gets a backup ending in .mdb.
        QTest::newRow("midnight is hour 00")
            << QStringLiteral("/a/成绩.db") << QDateTime(QDate(2010, 1, 2), QTime(0, 0, 0))
            << QStringLiteral("/a/成绩.db20100102000000数据库备份.mdb");
    }
    void fileNameFollowsDatabasePathAndTime() {
        QFETCH(QString, database);
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(BackupFileName(database, when), expected);
    }

    void serverDumpIsNamedAfterTheDatabaseBesideTheProgram_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("postgresql://office@db.school:5433/school")
                               << QStringLiteral("school20090305140709数据库备份.sql");
        // The options after the question mark are no part of the database name and must not reach
        // the file name.
        QTest::newRow("short scheme, options") << QStringLiteral("postgres://office@db/成绩?sslmode=require")
                                               << QStringLiteral("成绩20090305140709数据库备份.sql");
        // The escapes decode to a backslash and a colon, so the database is called a\..:b. Each of
        // the two becomes an underscore and the dots stay, which gives a_.._b.
        QTest::newRow("no separators in the file name") << QStringLiteral("postgresql://office@db/a%5C..%3Ab")
                                                        << QStringLiteral("a_.._b20090305140709数据库备份.sql");
    }
    void serverDumpIsNamedAfterTheDatabaseBesideTheProgram() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QVERIFY(IsServerDatabase(url));
        QCOMPARE(BackupFileName(url, m_prompt->clock), QString::fromStdString(AppFolder()) + expected);
    }

    void copyBesideDatabaseOpensWithSameRows() {
        const QString copy = BackupDatabase();
        QCOMPARE(copy, expectedBackup());
        QCOMPARE(m_prompt->messageTexts(), QStringList{QStringLiteral("备份成功!")});
        QCOMPARE(m_prompt->messages.first().flags, int(MsgInformation));

        if (TestsUseServer()) {
            // A plain dump: the schema and every row, as text.
            QFile dump(copy);
            QVERIFY(dump.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(dump.readAll());
            // PostgreSQL folds unquoted names to lower case, so tblStudent appears in the dump as
            // tblstudent.
            QVERIFY(text.contains(QStringLiteral("CREATE TABLE public.tblstudent")));
            QVERIFY(text.contains(QStringLiteral("CREATE VIEW public.qryexam")));
            for (const QString& name : {QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                                        QStringLiteral("赵六"), QStringLiteral("一班"), TestAdminName})
                QVERIFY2(text.contains(name), qPrintable(name));
        } else {
            // The copy is opened through an object of its own, so the counts below come from the
            // backup and not from the program's database.
            clsCurrentDb backup(copy);
            QVERIFY(backup.IsOpen());
            QCOMPARE(backup.OpenRecordset("Select 学号 From tblStudent Order By 学号")->RecordCount(), 4);
            QCOMPARE(backup.OpenRecordset("Select * From tblClass")->RecordCount(), 2);
            QCOMPARE(backup.OpenRecordset("Select * From tblUser Where UserName = ?", {TestAdminName})->RecordCount(),
                     1);
        }
        // The program goes on with its own database, open again.
        QVERIFY(CurrentDb().IsOpen());
        // The path shows that the program has not moved over to the copy, and the count shows that
        // the reopened connection answers queries.
        QCOMPARE(CurrentDb().DatabasePath(), m_database);
        QCOMPARE(Scalar("Select Count(*) From tblStudent").toInt(), 4);
    }

    // The backup holds every password hash: it may be read by no one the database keeps out, and
    // a dump of a server by this user only, whatever the umask.
    void backupKeepsTheDatabasesPermissions_data() {
        QTest::addColumn<int>("database");
        QTest::newRow("0600") << 0600;
        // The second row tells a mode taken over from the database apart from a fixed 0600.
        QTest::newRow("0640") << 0640;
    }
    void backupKeepsTheDatabasesPermissions() {
        QFETCH(int, database);
        if (!TestsUseServer())
            QCOMPARE(::chmod(QFile::encodeName(m_database).constData(), static_cast<mode_t>(database)), 0);
        // With no umask a file created with wide permissions keeps them, so a backup that relied
        // on the umask would fail here. The umask belongs to the whole process and is put back
        // before the first check, because a failing QCOMPARE leaves the function at once.
        const mode_t saved = umask(0);
        const QString copy = BackupDatabase();
        umask(saved);
        QCOMPARE(copy, expectedBackup());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), TestsUseServer() ? 0600 : database);
    }

    void secondBackupOfTheSameSecondReplacesTheFirst() {
        const QString first = BackupDatabase();
        // The clock stands still, so both backups get the same name. The fifth student is what
        // tells the second one from the first.
        Exec("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES ('S005', '钱七', 1)");
        const QString second = BackupDatabase();
        QCOMPARE(second, first);
        QCOMPARE(m_prompt->messageTexts(), QStringList({QStringLiteral("备份成功!"), QStringLiteral("备份成功!")}));
        QCOMPARE(filesInFolder(), QStringList({databaseFile(), QFileInfo(expectedBackup()).fileName()}));
        if (TestsUseServer()) {
            QFile dump(second);
            QVERIFY(dump.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(dump.readAll()).contains(QStringLiteral("钱七")));
        } else {
            clsCurrentDb backup(second);
            QCOMPARE(backup.OpenRecordset("Select * From tblStudent")->RecordCount(), 5);
        }
    }

    // A backup killed on the way leaves its partial copy; the next backup removes such leftovers
    // once nobody writes them, and nothing else.
    void abandonedPartialCopiesAreRemoved() {
        const QString folder = QFileInfo(expectedBackup()).absolutePath();
        // The leftovers carry the stamp of the day before, so they can't be found by the name of
        // the new backup alone.
        const QString earlier = QFileInfo(expectedBackup()).fileName().replace("20090305140709", "20090304100000");
        // A partial copy is named after its backup, followed by a dot, 32 hexadecimal digits and
        // .tmp. The foreign file below lacks the digits and must stay, although it is just as old.
        const QString abandoned = earlier + ".0123456789abcdef0123456789abcdef.tmp";
        const QString inProgress = earlier + ".fedcba9876543210fedcba9876543210.tmp";
        const QString foreign = earlier + ".tmp";
        for (const QString& name : {abandoned, abandoned + "-journal", inProgress, foreign}) {
            QFile file(QDir(folder).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("partial");
            // Data still in the buffer would be written on closing and renew the modification time
            // set below.
            file.flush();
            // The file in progress keeps its present time, while the others are made an hour old.
            // That age marks a copy nobody writes any more.
            if (name != inProgress)
                QVERIFY(
                    file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        QVERIFY(!BackupDatabase().isEmpty());
        QStringList expected = {databaseFile(), QFileInfo(expectedBackup()).fileName(), inProgress, foreign};
        expected.sort();
        QCOMPARE(filesInFolder(), expected);
    }

    void failureIsReportedAndConnectionReopened() {
        // A folder where the copy should go cannot be replaced by a file.
        const QString target = BackupFileName(m_database, m_prompt->clock);
        QVERIFY(QDir().mkdir(target));
        QVERIFY(BackupDatabase().isEmpty());
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY2(m_prompt->messages.first().text.startsWith(QStringLiteral("备份失败!")),
                 qPrintable(m_prompt->messages.first().text));
        QVERIFY(QFileInfo(target).isDir());
        // The list leaves out folders, so the one standing at the target doesn't appear, but a
        // partial copy left by the failed backup would.
        QCOMPARE(filesInFolder(), QStringList{databaseFile()});
        QVERIFY(CurrentDb().IsOpen());
        QCOMPARE(Scalar("Select Count(*) From tblStudent").toInt(), 4);
    }

    // Someone replaced the file while the program ran: it is reported like any foreign file and
    // the database question follows; given up there, nothing is copied.
    void databaseReplacedByAForeignFileIsReported() {
        if (TestsUseServer())
            QSKIP("a database file replaced while the program runs has no server counterpart");
        ReleaseDatabase();
        QFile::remove(m_database);
        QFile junk(m_database);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no database of ours");
        junk.close();
        const QString copy = BackupDatabase();
        QVERIFY(copy.isEmpty());
        QCOMPARE(m_prompt->messages.size(), 1);
        QVERIFY(m_prompt->messages[0].text.contains(m_database));
        // The test scripts no answer, so the single question counts as given up and the program is
        // asked to end once.
        QCOMPARE(m_prompt->inputs.size(), 1);
        QCOMPARE(m_prompt->endCalls, 1);
        QCOMPARE(filesInFolder(), QStringList{databaseFile()});
    }

private:
    // The name is written out here instead of taken from BackupFileName(), so a mistake there
    // can't confirm itself. The stamp must match the clock set in init().
    QString expectedBackup() const {
        if (TestsUseServer())
            return m_folder->file(ParsePgUrl(m_database)->database + QStringLiteral("20090305140709数据库备份.sql"));
        return m_folder->file(QStringLiteral("Data.mdb20090305140709数据库备份.mdb"));
    }
    // What the program folder holds besides backups: the database file, or the settings file
    // that names the server.
    static QString databaseFile() {
        return TestsUseServer() ? QStringLiteral("UserDefault.ini") : QStringLiteral("Data.mdb");
    }
    // The lock file of the settings is not the backup's business.
    QStringList filesInFolder() const {
        // Sorting by name matters, because the tests compare the list element by element.
        QStringList files = QDir(m_folder->path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        files.removeOne(QStringLiteral("UserDefault.ini.lock"));
        return files;
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    // Path of the database file, or the URL when the tests use a server.
    QString m_database;
};

QTEST_GUILESS_MAIN(tst_Backup)
#include "tst_Backup.moc"
