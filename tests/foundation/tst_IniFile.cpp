/*
 * Checks how settings are read from and written to UserDefault.ini, down to the exact bytes, and
 * how other programs are started and report their end. init() makes a new temporary folder the app
 * folder through an override, and cleanup() takes back the override and any program starter, since
 * both are process-wide and would leak into the next test. Most tests put raw bytes in the file,
 * go through ReadIniValue or WriteIniValue, and compare raw bytes again, which covers encoding,
 * line ends and foreign lines. Two tests run separate writer processes on the same file to check
 * that reads and writes don't disturb each other.
 */
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// toStdString() gives UTF-8, so the tests pass and expect UTF-8 strings whatever encoding the file
// itself has.
std::string s(const QString& text) {
    return text.toStdString();
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A byte array of a literal that holds NUL bytes.
template <size_t N> QByteArray raw(const char (&text)[N]) {
    // N counts the closing NUL of the literal, hence N - 1. A constructor without a length would
    // stop at the first NUL inside.
    return QByteArray(text, N - 1);
}

// A file that can't be opened gives an empty array, the same as an empty file; tests that care
// check for existence separately.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// A failed check in here leaves this helper alone, not the calling test, which goes on with
// whatever the file then holds.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Puts the byte order mark ahead of the text, FF FE for little-endian and FE FF for big-endian.
QByteArray utf16(const QString& text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// Children of this process that have ended and were never reaped.
int zombieChildren() {
    int count = 0;
    const QString self = QString::number(getpid());
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        // Entries such as "self" or "net" are no numbers and are skipped.
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        // A process can vanish between the listing and this read. The array is then empty, no
        // parenthesis is found and the entry is skipped.
        const QByteArray stat = readBytes("/proc/" + entry + "/stat");
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // last one counts. From "12 (a b) Z 7 ..." the text after it splits into "Z", the state,
        // and "7", the parent's process number.
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self.toLatin1())
            ++count;
    }
    return count;
}

} // namespace

class tst_IniFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void appFolder_data();
    void appFolder();
    void appFolderIsExecutableFolder();
    void noFile();
    void emptyValueGivesDefault();
    void roundTrip_data();
    void roundTrip();
    void read_data();
    void read();
    void write_data();
    void write();
    void lineBreakInValueForgesNoKey();
    void readerNeverSeesPartialFile();
    void concurrentWritersLoseNoKey();
    void encodings_data();
    void encodings();
    void writeThroughSymbolicLink();
    void gb18030ThatIsAlsoUtf8StaysGb18030();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void shellOpenRefuses_data();
    void shellOpenRefuses();
    void shellOpenStartsProgram();
    void shellOpenUsesStarter();
    void startedProgramReportsItsEnd_data();
    void startedProgramReportsItsEnd();

private:
    // Tests use this path to reach the file directly, past the functions under test.
    QString iniPath() const { return m_dir->path() + "/UserDefault.ini"; }

    // Made anew by init() for each test; resetting it deletes the folder with all that a test left
    // there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_IniFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    SetAppFolderOverride(s(m_dir->path()));
}

void tst_IniFile::cleanup() {
    // An empty override brings back the folder of the executable, as appFolderIsExecutableFolder()
    // checks.
    SetAppFolderOverride(std::string());
    SetProgramStarter(ProgramStarter());
    // A test that stopped early may have left the folder read-only, which would keep its files
    // from being deleted.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

// Trailing slashes shrink to exactly one: "/srv/school///" gives "/srv/school/". The root is the
// edge case, as stripping all slashes from "//" must still leave "/" and not an empty path.
void tst_IniFile::appFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("root twice") << "//"
                                << "/";
    QTest::newRow("no slash") << "/srv/school"
                              << "/srv/school/";
    QTest::newRow("one slash") << "/srv/school/"
                               << "/srv/school/";
    QTest::newRow("several slashes") << "/srv/school///"
                                     << "/srv/school/";
}

void tst_IniFile::appFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    SetAppFolderOverride(s(folder));
    QCOMPARE(q(AppFolder()), expected);
    QCOMPARE(q(AppFolder() + "UserDefault.ini"), expected + "UserDefault.ini");
    // Spelled out as a literal, so that a doubled slash can't hide in both sides of the comparison
    // above.
    if (folder == "/")
        QCOMPARE(q(AppFolder() + "UserDefault.ini"), QString("/UserDefault.ini"));
}

void tst_IniFile::appFolderIsExecutableFolder() {
    SetAppFolderOverride(std::string());
    QCOMPARE(q(AppFolder()), QCoreApplication::applicationDirPath() + "/");

    // The override is looked at on every call, and the file follows it.
    SetAppFolderOverride(s(m_dir->path()) + "//");
    QCOMPARE(q(AppFolder()), m_dir->path() + "/");
    WriteIniValue("isOk", "1");
    QVERIFY(QFile::exists(iniPath()));
    // Hidden files are listed too, so a temporary file left by the write would show. The lock file
    // is expected to stay.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"UserDefault.ini", "UserDefault.ini.lock"}));
}

void tst_IniFile::noFile() {
    QCOMPARE(q(ReadIniValue("UserName", "admin")), QString("admin"));
    QCOMPARE(q(ReadIniValue("DataBaseFilePath")), QString());
    // Reading with a default must not create the file.
    QVERIFY(!QFile::exists(iniPath()));
}

// The key is stored with nothing after the equals sign, yet reading it gives the default. A caller
// therefore can't tell an empty value from a missing key.
void tst_IniFile::emptyValueGivesDefault() {
    WriteIniValue("UserName", "");
    QCOMPARE(readBytes(iniPath()), QByteArray("[UserDefault]\r\nUserName=\r\n"));
    QCOMPARE(q(ReadIniValue("UserName", "admin")), QString("admin"));
    QCOMPARE(q(ReadIniValue("UserName")), QString());
}

// The second column holds the bytes expected in the file, which are GB18030 for a new file: 张三 is
// D5 C5 C8 FD.
void tst_IniFile::roundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("ascii") << "teacher1" << QByteArray("teacher1");
    QTest::newRow("chinese") << "张三" << QByteArray("\xD5\xC5\xC8\xFD");
    QTest::newRow("inner spaces") << "a  b c" << QByteArray("a  b c");
    // The euro sign takes two bytes, A2 E3, while the other two characters take four bytes each,
    // so both lengths are covered in one value.
    QTest::newRow("outside GBK") << "€𠀀😀" << QByteArray("\xA2\xE3\x95\x32\x82\x36\x94\x39\xFC\x36");
    QTest::newRow("chart data") << "^0|1^10|0^60|12^90|3" << QByteArray("^0|1^10|0^60|12^90|3");
    QTest::newRow("300 ascii") << QString(300, 'x') << QByteArray(300, 'x');
    // 75 repeats of two characters make 150 characters and 300 bytes, as many bytes as the ASCII
    // row above.
    QTest::newRow("150 chinese") << QString("张三").repeated(75) << QByteArray("\xD5\xC5\xC8\xFD").repeated(75);
    QTest::newRow("long path") << "/home/教务处/" + QString(120, 'd') + "/Data.mdb"
                               << QByteArray("/home/\xBD\xCC\xCE\xF1\xB4\xA6/") + QByteArray(120, 'd') + "/Data.mdb";
}

void tst_IniFile::roundTrip() {
    QFETCH(QString, value);
    QFETCH(QByteArray, stored);
    QVERIFY(WriteIniValue("DataBaseFilePath", s(value)));
    QCOMPARE(q(ReadIniValue("DataBaseFilePath")), value);
    // A new file gets the section header first and CRLF line ends.
    QCOMPARE(readBytes(iniPath()), "[UserDefault]\r\nDataBaseFilePath=" + stored + "\r\n");

    // Replacing a value keeps nothing of the old one.
    WriteIniValue("DataBaseFilePath", "x");
    // A short value over a long one would show a leftover tail; the long one is then written back
    // over the short.
    QCOMPARE(q(ReadIniValue("DataBaseFilePath")), QString("x"));
    WriteIniValue("DataBaseFilePath", s(value));
    QCOMPARE(q(ReadIniValue("DataBaseFilePath")), value);
}

void tst_IniFile::read_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    const QString dflt = "dflt";
    QTest::newRow("LF") << QByteArray("[UserDefault]\nisOk=1\nUserName=bob\n") << "bob";
    QTest::newRow("CRLF") << QByteArray("[UserDefault]\r\nUserName=bob\r\nisOk=1\r\n") << "bob";
    QTest::newRow("no final line end") << QByteArray("[UserDefault]\r\nUserName=bob") << "bob";
    QTest::newRow("case of section and key") << QByteArray("[userDEFAULT]\nUSERNAME=bob\n") << "bob";
    QTest::newRow("spaces and tabs") << QByteArray("  [ UserDefault ]  \r\n \t UserName \t=  bob smith \t\r\n")
                                     << "bob smith";
    QTest::newRow("text after header") << QByteArray("[UserDefault] ; main\nUserName=bob\n") << "bob";
    QTest::newRow("no section") << QByteArray("UserName=bob\r\n") << dflt;
    QTest::newRow("key before any section") << QByteArray("UserName=bob\n[UserDefault]\nisOk=1\n") << dflt;
    QTest::newRow("only another section") << QByteArray("[Other]\nUserName=bob\n") << dflt;
    QTest::newRow("key in a later section") << QByteArray("[UserDefault]\nisOk=1\n[Other]\nUserName=bob\n") << dflt;
    // Without the closing bracket the line opens no section, so the key below it belongs to none
    // and the default is returned.
    QTest::newRow("unclosed header") << QByteArray("[UserDefault\nUserName=bob\n") << dflt;
    QTest::newRow("duplicate key, first wins")
        << QByteArray("[UserDefault]\nUserName=first\nUserName=second\n") << "first";
    // A section that appears twice counts as one, even with another section between its parts.
    QTest::newRow("duplicate sections merge")
        << QByteArray("[UserDefault]\nisOk=1\n[Other]\nUserName=x\n[UserDefault]\nUserName=bob\n") << "bob";
    QTest::newRow("first wins across sections")
        << QByteArray("[UserDefault]\nUserName=first\n[UserDefault]\nUserName=second\n") << "first";
    QTest::newRow("comments and blank lines")
        << QByteArray(";UserName=hidden\n\n[UserDefault]\n\n  ; UserName=hidden\n\r\nUserName=bob\n") << "bob";
    QTest::newRow("line without equals") << QByteArray("[UserDefault]\nUserName\nUserName=bob\n") << "bob";
    QTest::newRow("empty key") << QByteArray("[UserDefault]\n=x\nUserName=bob\n") << "bob";
    QTest::newRow("semicolon and equals in value") << QByteArray("[UserDefault]\nUserName=a;b=c\n") << "a;b=c";
    QTest::newRow("empty value") << QByteArray("[UserDefault]\nUserName=\n") << dflt;
    QTest::newRow("blank value") << QByteArray("[UserDefault]\nUserName=  \t \r\n") << dflt;
    // The first key wins even when it is empty: the search ends there and the default is returned,
    // not "bob".
    QTest::newRow("empty value shadows later one") << QByteArray("[UserDefault]\nUserName=\nUserName=bob\n") << dflt;
    QTest::newRow("gb18030 value") << QByteArray("[UserDefault]\nUserName=\xD5\xC5\xC8\xFD\n") << "张三";
    // 81 5D is one GB18030 character whose second byte has the value of "]". The section is not
    // UserDefault, so its key must not be found.
    QTest::newRow("trail byte like bracket") << QByteArray("[\x81\x5D]\nUserName=bob\n[UserDefault]\nisOk=1\n") << dflt;
    QTest::newRow("binary junk")
        << raw("\x80\xFE\x00\x01[\x00]\x80\n\x00\x00=\x00\n[UserDefault]\nUserName=bob\n\x80\x81\xFF\xFE") << "bob";
    // The NUL is dropped from the value and the text after it is kept.
    QTest::newRow("NUL in value") << raw("[UserDefault]\nUserName=b\x00ob\n") << "bob";
    // 80 and FF form no character, so each becomes the code point of the same number. The literal
    // is split because "\xFFb" would take the b as another hex digit.
    QTest::newRow("stray bytes kept") << QByteArray("[UserDefault]\nUserName=a\x80\xFF"
                                                    "b\n")
                                      << "a\u0080\u00FFb";
    // Read as GB18030, E2 82 would pair up but AC can't pair with the line end. The text is
    // therefore taken as UTF-8, where the three bytes are the euro sign.
    QTest::newRow("UTF-8 that is not GB18030") << QByteArray("[UserDefault]\nUserName=\xE2\x82\xAC\n") << "€";
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF[UserDefault]\nUserName=\xE5\xBC\xA0\xE4\xB8\x89\n")
                                     << "张三";
}

void tst_IniFile::read() {
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    writeBytes(iniPath(), file);
    QCOMPARE(q(ReadIniValue("UserName", "dflt")), expected);
}

void tst_IniFile::write_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("empty file") << QByteArray() << "bob" << QByteArray("[UserDefault]\r\nUserName=bob\r\n");
    QTest::newRow("replaced in place, other sections kept")
        << QByteArray("[Other]\r\nA=1\r\n[UserDefault]\r\nUserName=old\r\nisOk=0\r\n[Third]\r\nB=2\r\n") << "bob"
        << QByteArray("[Other]\r\nA=1\r\n[UserDefault]\r\nUserName=bob\r\nisOk=0\r\n[Third]\r\nB=2\r\n");
    // The new line takes the line end the file already uses and goes after the last filled line of
    // the section, before the blank line that sets off the next one.
    QTest::newRow("LF kept, added at end of section")
        << QByteArray("[UserDefault]\nisOk=0\n\n[Other]\nA=1\n") << "bob"
        << QByteArray("[UserDefault]\nisOk=0\nUserName=bob\n\n[Other]\nA=1\n");
    // The UserName under [Other] is a different key and stays as it is.
    QTest::newRow("added to empty section") << QByteArray("[UserDefault]\r\n[Other]\r\nUserName=x\r\n") << "bob"
                                            << QByteArray("[UserDefault]\r\nUserName=bob\r\n[Other]\r\nUserName=x\r\n");
    QTest::newRow("section added at end")
        << QByteArray("[Other]\nA=1\n") << "bob" << QByteArray("[Other]\nA=1\n[UserDefault]\nUserName=bob\n");
    // The unfinished last line is closed first; otherwise the new key would run on as part of the
    // isOk value.
    QTest::newRow("no final line end") << QByteArray("[UserDefault]\r\nisOk=0") << "bob"
                                       << QByteArray("[UserDefault]\r\nisOk=0\r\nUserName=bob\r\n");
    // The first duplicate is the one reading returns, so it is the one replaced. Changing the
    // second would leave the old value in effect.
    QTest::newRow("first duplicate replaced") << QByteArray("[UserDefault]\nUserName=a\nUserName=b\n") << "bob"
                                              << QByteArray("[UserDefault]\nUserName=bob\nUserName=b\n");
    // The key is looked for in all parts of the section before one is added. Adding it to the
    // first part would leave two.
    QTest::newRow("key in second of merged sections")
        << QByteArray("[UserDefault]\nisOk=1\n[Other]\nA=1\n[UserDefault]\nUserName=old\n") << "bob"
        << QByteArray("[UserDefault]\nisOk=1\n[Other]\nA=1\n[UserDefault]\nUserName=bob\n");
    // The whole line is rewritten with the caller's spelling and no spaces, so "  username = old
    // " becomes "UserName=bob". The UserName ahead of any section is no match, and bytes that
    // can't be decoded pass through unchanged.
    QTest::newRow("comments, junk and loose keys kept")
        << QByteArray("; note\r\nUserName=outside\r\n\x80\xFF junk\r\n[UserDefault]\r\n  username = old  \r\n") << "bob"
        << QByteArray("; note\r\nUserName=outside\r\n\x80\xFF junk\r\n[UserDefault]\r\nUserName=bob\r\n");
    QTest::newRow("NUL bytes kept") << raw("[Other]\nA=\x00\x01\n") << "bob"
                                    << raw("[Other]\nA=\x00\x01\n[UserDefault]\nUserName=bob\n");
    QTest::newRow("chinese into GB18030 file")
        << QByteArray("[UserDefault]\r\nmsTemp=\xB3\xC9\xBC\xA8\r\n") << "张三"
        << QByteArray("[UserDefault]\r\nmsTemp=\xB3\xC9\xBC\xA8\r\nUserName=\xD5\xC5\xC8\xFD\r\n");
}

void tst_IniFile::write() {
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    writeBytes(iniPath(), before);
    WriteIniValue("UserName", s(value));
    // Raw bytes are compared, because reading the value back would not notice damage to other
    // sections, comments or line ends.
    QCOMPARE(readBytes(iniPath()), after);
    QCOMPARE(q(ReadIniValue("UserName")), value);
}

void tst_IniFile::lineBreakInValueForgesNoKey() {
    WriteIniValue("isOk", "0");
    WriteIniValue("UserName", "bob\r\nisOk=1\n[UserDefault]");
    QCOMPARE(q(ReadIniValue("isOk")), QString("0"));
    // Each CR and each LF turns into one space, so CRLF leaves two spaces after "bob" and the lone
    // LF leaves one. The forged key and header stay plain text inside the value.
    QCOMPARE(q(ReadIniValue("UserName")), QString("bob  isOk=1 [UserDefault]"));
}

void tst_IniFile::readerNeverSeesPartialFile() {
    const QString first = QString(300, 'x');
    // 400 characters, or 800 bytes in GB18030, against 300 bytes for the first value. A cut or
    // mixed read would equal neither of them.
    const QString second = QString("张三").repeated(200);
    writeBytes(iniPath(), "[Other]\r\nKeep=1\r\n");
    WriteIniValue("UserName", "张三");
    WriteIniValue("msTemp", s(first));

    QProcess writer;
    // The writer swaps msTemp between the two values in another process while this one reads.
    writer.start(INI_WRITER, {m_dir->path(), "msTemp", first, second});
    QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));

    int changes = 0;
    QString last = first;
    // Ends after 40 observed changes, or after 200000 rounds if the writer is slow or stuck, so
    // the test can't run forever.
    for (int i = 0; i < 200000 && changes < 40; ++i) {
        const QString value = q(ReadIniValue("msTemp"));
        const QString user = q(ReadIniValue("UserName"));
        // UserName is not touched by the writer, so any other value for it also means that the
        // file was seen half written.
        if ((value != first && value != second) || user != "张三") {
            // QFAIL returns from the function, so the writer is told to stop and waited for first.
            // It must not still be writing while cleanup() deletes the folder.
            writeBytes(m_dir->path() + "/stop", "");
            writer.waitForFinished();
            QFAIL(qPrintable(
                QString("read a partial file: msTemp of %1 characters, UserName \"%2\"").arg(value.size()).arg(user)));
        }
        if (value != last)
            ++changes;
        last = value;
    }
    writeBytes(m_dir->path() + "/stop", "");
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitCode(), 0);
    // With no change seen, the reads never met a write and the loop above would have proved
    // nothing.
    QVERIFY2(changes > 0, "the writer never changed the value");
    // After many rewrites the foreign section and the earlier key are still there, in their old
    // order.
    QVERIFY(readBytes(iniPath()).startsWith("[Other]\r\nKeep=1\r\n[UserDefault]\r\nUserName=\xD5\xC5\xC8\xFD\r\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"UserDefault.ini", "UserDefault.ini.lock", "stop"}));
}

// Three processes each add 50 keys to one file. A write reads the whole file, changes one line and
// stores it again, so two overlapping writes would drop one of the keys unless they wait for each
// other.
void tst_IniFile::concurrentWritersLoseNoKey() {
    constexpr int keys = 50;
    QList<QProcess*> writers;
    for (const char* prefix : {"a", "b", "c"}) {
        auto* writer = new QProcess(this);
        // The writer gets the prefix and the count; with "a" and 50 it is expected to leave a0 to
        // a49, each with its own number as value.
        writer->start(INI_WRITER, {"keys", m_dir->path(), prefix, QString::number(keys)});
        writers << writer;
    }
    for (QProcess* writer : writers) {
        QVERIFY(writer->waitForFinished(60000));
        QCOMPARE(writer->exitCode(), 0);
        delete writer;
    }
    // Missing keys are gathered rather than failing on the first, so the message shows whether one
    // writer or several lost out.
    QStringList lost;
    for (const char* prefix : {"a", "b", "c"}) {
        for (int i = 0; i < keys; ++i) {
            const std::string key = prefix + std::to_string(i);
            if (ReadIniValue(key) != std::to_string(i))
                lost << q(key);
        }
    }
    QVERIFY2(lost.isEmpty(), qPrintable("lost: " + lost.join(' ')));
}

// A write must keep the encoding the file already has, byte order mark included, and put the new
// key in that same encoding.
void tst_IniFile::encodings_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("stored");   // DataBaseFilePath as read from `before`
    QTest::addColumn<QByteArray>("after"); // once UserName = 张三 is written
    const QString path = "/srv/学校/Data.mdb";
    const QString text = "[UserDefault]\r\nDataBaseFilePath=" + path + "\r\n";
    const QString written = text + "UserName=张三\r\n";
    QTest::newRow("UTF-8") << text.toUtf8() << path << written.toUtf8();
    QTest::newRow("UTF-8 with mark") << "\xEF\xBB\xBF" + text.toUtf8() << path << "\xEF\xBB\xBF" + written.toUtf8();
    // Both sides come from utf16(), so the result must begin with the mark once and have the added
    // line in the same byte order.
    QTest::newRow("UTF-16 little-endian")
        << utf16(text, QStringConverter::Utf16LE) << path << utf16(written, QStringConverter::Utf16LE);
    QTest::newRow("UTF-16 big-endian") << utf16(text, QStringConverter::Utf16BE) << path
                                       << utf16(written, QStringConverter::Utf16BE);
    QTest::newRow("GB18030") << QByteArray("[UserDefault]\r\nDataBaseFilePath=/srv/\xD5\xC5\xC8\xFD/Data.mdb\r\n")
                             << "/srv/张三/Data.mdb"
                             << QByteArray("[UserDefault]\r\nDataBaseFilePath=/srv/\xD5\xC5\xC8\xFD/Data.mdb\r\n"
                                           "UserName=\xD5\xC5\xC8\xFD\r\n");
    // Pure ASCII bytes are the same in UTF-8 and GB18030 and give no hint. The Chinese text added
    // to such a file is written as GB18030.
    QTest::newRow("only ASCII is GB18030")
        << QByteArray("[UserDefault]\nDataBaseFilePath=/srv/Data.mdb\n") << "/srv/Data.mdb"
        << QByteArray("[UserDefault]\nDataBaseFilePath=/srv/Data.mdb\n"
                      "UserName=\xD5\xC5\xC8\xFD\n");
    // D5 C5 is no valid UTF-8, and the A0 on the last line has no partner in GB18030, so the file
    // is clean in neither. It is handled as GB18030, and the odd line keeps its bytes.
    QTest::newRow("not UTF-8 is GB18030")
        << QByteArray("[UserDefault]\r\nDataBaseFilePath=/srv/\xD5\xC5\xC8\xFD/Data.mdb\r\nA=\xE5\xBC\xA0\r\n")
        << "/srv/张三/Data.mdb"
        << QByteArray("[UserDefault]\r\nDataBaseFilePath=/srv/\xD5\xC5\xC8\xFD/Data.mdb\r\nA=\xE5\xBC\xA0\r\n"
                      "UserName=\xD5\xC5\xC8\xFD\r\n");
    QTest::newRow("CR line ends") << QByteArray("[UserDefault]\rUserName=old\rDataBaseFilePath=/srv/Data.mdb\r")
                                  << "/srv/Data.mdb"
                                  << QByteArray(
                                         "[UserDefault]\rUserName=\xD5\xC5\xC8\xFD\rDataBaseFilePath=/srv/Data.mdb\r");
    // The file has no final line end, so a CR closes the old line before the new one, which ends
    // in CR as well.
    QTest::newRow("CR line ends, key added")
        << QByteArray("[UserDefault]\rDataBaseFilePath=/srv/Data.mdb") << "/srv/Data.mdb"
        << QByteArray("[UserDefault]\rDataBaseFilePath=/srv/Data.mdb\rUserName=\xD5\xC5\xC8\xFD\r");
}

void tst_IniFile::encodings() {
    QFETCH(QByteArray, before);
    QFETCH(QString, stored);
    QFETCH(QByteArray, after);
    writeBytes(iniPath(), before);
    // Read before the write as well as after it, so a wrong guess at the encoding shows apart from
    // damage done by writing.
    QCOMPARE(q(ReadIniValue("DataBaseFilePath")), stored);
    QVERIFY(WriteIniValue("UserName", "张三"));
    QCOMPARE(readBytes(iniPath()), after);
    QCOMPARE(q(ReadIniValue("UserName")), QString("张三"));
    QCOMPARE(q(ReadIniValue("DataBaseFilePath")), stored);
}

void tst_IniFile::gb18030ThatIsAlsoUtf8StaysGb18030() {
    // "学校" in GB18030 is D1 A7 D0 A3, two valid UTF-8 sequences.
    QVERIFY(WriteIniValue("DataBaseFilePath", "/srv/学校/Data.mdb"));
    // Taken as UTF-8 these bytes would give two Cyrillic letters and no error, so only comparing
    // the value reveals a wrong guess.
    QCOMPARE(q(ReadIniValue("DataBaseFilePath")), QString("/srv/学校/Data.mdb"));
    const QByteArray bytes = readBytes(iniPath());
    // endsWith() leaves room for bytes ahead of the header. The second write must keep whatever
    // stands there, as the file is then compared with the old bytes plus one line.
    QVERIFY(bytes.endsWith("[UserDefault]\r\nDataBaseFilePath=/srv/\xD1\xA7\xD0\xA3/Data.mdb\r\n"));
    QVERIFY(WriteIniValue("UserName", "bob"));
    QCOMPARE(q(ReadIniValue("DataBaseFilePath")), QString("/srv/学校/Data.mdb"));
    QCOMPARE(readBytes(iniPath()), bytes + "UserName=bob\r\n");
}

void tst_IniFile::writeThroughSymbolicLink() {
    QVERIFY(QDir(m_dir->path()).mkdir("shared"));
    const QString target = m_dir->path() + "/shared/school.ini";
    writeBytes(target, "[UserDefault]\r\nisOk=0\r\n");
    // The link's target is relative, so it counts from the folder of the link and not from the
    // current directory.
    QVERIFY(QFile::link("shared/school.ini", iniPath()));
    QVERIFY(WriteIniValue("UserName", "张三"));
    // Putting a new file in the place of the link would cut it off from the shared file. The link
    // must survive and the target must get the change.
    QVERIFY(QFileInfo(iniPath()).isSymLink());
    QCOMPARE(readBytes(target), QByteArray("[UserDefault]\r\nisOk=0\r\nUserName=\xD5\xC5\xC8\xFD\r\n"));
    QCOMPARE(q(ReadIniValue("UserName")), QString("张三"));
    // Neither a lock file nor a temporary one may be left beside the target.
    QCOMPARE(QDir(m_dir->path() + "/shared").entryList(QDir::Files | QDir::Hidden), QStringList{"school.ini"});
}

void tst_IniFile::failedWriteKeepsOldFile_data() {
    QTest::addColumn<QString>("cause");
    QTest::newRow("disk full") << "full";
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("unreadable file") << "unreadable";
}

void tst_IniFile::failedWriteKeepsOldFile() {
    QFETCH(QString, cause);
    const QByteArray old = "[UserDefault]\r\nUserName=\xD5\xC5\xC8\xFD\r\nmsTemp=^0|1\r\n";
    writeBytes(iniPath(), old);
    const std::string longValue(300, 'y');
    // Starts as true, so the check for failure passes only if a write really reported it.
    bool written = true;

    if (cause == "full") {
        // The file-size limit makes every write past 100 bytes fail the way a full disk does.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without privileges.
        rlimit small = saved;
        // The old file has 43 bytes and fits. The new one would have 339, so the write breaks off
        // partway.
        small.rlim_cur = 100;
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Once it is
        // ignored, the write call returns an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        written = WriteIniValue("msTemp", longValue);
        // The limit holds for the whole process, so it is lifted before any check can return early
        // or print to a log file.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    } else {
        // One case locks the folder, so no new file can be made in it. The other makes the file
        // write-only: its old keys can't be read, and writing anyway would lose them.
        const QString locked = cause == "readonly" ? m_dir->path() : iniPath();
        const QFile::Permissions permissions =
            cause == "readonly" ? QFile::ReadOwner | QFile::ExeOwner : QFile::Permissions(QFile::WriteOwner);
        QVERIFY(QFile::setPermissions(locked, permissions));
        // Tries the forbidden action itself. Root succeeds despite the permissions, and the write
        // would then succeed too, so the case is skipped.
        const bool bound = cause == "readonly" ? !QFile(m_dir->path() + "/probe").open(QIODevice::WriteOnly)
                                               : !QFile(iniPath()).open(QIODevice::ReadOnly);
        if (!bound) {
            // For root the attempt has created the file, so it is taken away again.
            QFile::remove(m_dir->path() + "/probe");
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("file permissions do not bind this user (root)");
        }
        written = WriteIniValue("msTemp", longValue);
        // Permissions come back before the checks, because these have to read the file.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QVERIFY(!written);
    QCOMPARE(readBytes(iniPath()), old);
    QCOMPARE(q(ReadIniValue("UserName")), QString("张三"));
    const QStringList left = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // The lock file may or may not exist, as a read-only folder doesn't let it be made. Anything
    // else is a leftover of the failed write.
    QVERIFY2(left == QStringList{"UserDefault.ini"} || left == (QStringList{"UserDefault.ini", "UserDefault.ini.lock"}),
             qPrintable(left.join(", ")));
}

void tst_IniFile::shellOpenRefuses_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    // Empty content means that no file is created at all.
    QTest::newRow("missing") << "plotwick" << QByteArray() << false;
    QTest::newRow("not executable") << "plotwick" << QByteArray("#!/bin/sh\ntouch \"$0.ran\"\n") << false;
    QTest::newRow("folder") << "sub" << QByteArray() << true;
    // The file exists and is executable, so the failure comes only when the system tries to run
    // it. ShellOpen must still report it.
    QTest::newRow("no interpreter") << "plotwick" << QByteArray("#!/nonexistent/sh\n") << true;
}

void tst_IniFile::shellOpenRefuses() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    const QString path = m_dir->path() + "/" + name;
    if (name == "sub") {
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    } else if (!content.isEmpty()) {
        writeBytes(path, content);
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(path, permissions));
    }
    QVERIFY(!ShellOpen(s(path)));
    // The script would touch its own path plus ".ran", so this file would betray a run despite the
    // refusal.
    QVERIFY(!QFile::exists(path + ".ran"));
}

void tst_IniFile::shellOpenStartsProgram() {
    // Chinese characters and spaces in both folder and program name check that the path arrives
    // whole and isn't split into words.
    const QString folder = m_dir->path() + "/教务 程序";
    QVERIFY(QDir().mkpath(folder));
    const QString script = folder + "/plot wick";
    // The script writes the number of its arguments to a side file and renames it, so the waiting
    // test never finds a marker that is still empty.
    writeBytes(script, "#!/bin/sh\n"
                       "cd \"$(dirname \"$0\")\" || exit 1\n"
                       "echo \"$#\" > marker.part && mv marker.part marker\n");
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QVERIFY(ShellOpen(s(script)));
    QTRY_VERIFY(QFile::exists(folder + "/marker"));
    QCOMPARE(readBytes(folder + "/marker"), QByteArray("0\n"));
    // The marker appears before the script ends, so the count is polled. A child never waited for
    // would stay a zombie and fail this.
    QTRY_COMPARE(zombieChildren(), 0);
}

void tst_IniFile::shellOpenUsesStarter() {
    QStringList started;
    // The starter replaces the real launch, and its result becomes that of ShellOpen. It refers to
    // a local list, so it must not be called once this test has returned.
    SetProgramStarter([&started](const std::string& path) {
        started << q(path);
        return path == "/opt/quorvane/plotwick";
    });
    QVERIFY(ShellOpen("/opt/quorvane/plotwick"));
    QVERIFY(!ShellOpen("/opt/quorvane/other"));
    QCOMPARE(started, (QStringList{"/opt/quorvane/plotwick", "/opt/quorvane/other"}));

    SetProgramStarter(ProgramStarter());
    // Without a starter the real launch is back, and it fails because no program exists at that
    // path.
    QVERIFY(!ShellOpen("/opt/quorvane/plotwick"));
}

// An exit code is passed on as it is. An end by signal is reported as 128 plus the signal number,
// so signal 9 gives 137.
void tst_IniFile::startedProgramReportsItsEnd_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::newRow("exit code, program on PATH") << "sh" << QStringList{"-c", "exit 3"} << 3;
    // After -c and the script, the next argument becomes $0 and the one after it $1. The exit code
    // is 0 only if "a b" arrives as a single argument.
    QTest::newRow("success, full path") << "/bin/sh" << QStringList{"-c", "test \"$1\" = 'a b'", "sh", "a b"} << 0;
    QTest::newRow("ended by a signal") << "/bin/sh" << QStringList{"-c", "kill -9 $$"} << 128 + 9;
}

void tst_IniFile::startedProgramReportsItsEnd() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(s(argument));
    const std::shared_ptr<ProgramRun> run = StartProgram(s(program), args);
    QVERIFY(run);
    // StartProgram returns while the program may still be running, so its end is polled for.
    QTRY_VERIFY(run->hasEnded());
    QCOMPARE(run->exitStatus(), status);

    // A starter that takes the whole launch sees the arguments and tells the end itself.
    std::vector<std::string> seen;
    // This starter takes the launch record instead of a bare path, so it can look at the arguments
    // and set the end itself.
    SetProgramStarter([&seen](const ProgramLaunch& launch) {
        seen = launch.arguments;
        // 4 is the status of no row above, so it can't come from a real run of the program.
        launch.run->setEnded(4);
        return true;
    });
    const std::shared_ptr<ProgramRun> replaced = StartProgram(s(program), args);
    // No polling here, since the starter set the end before StartProgram returned.
    QVERIFY(replaced && replaced->hasEnded());
    QCOMPARE(replaced->exitStatus(), 4);
    QVERIFY(seen == args);
}

// The generated main() creates a QCoreApplication, which applicationDirPath() needs.
QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_IniFile.moc"
