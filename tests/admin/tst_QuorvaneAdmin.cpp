#include "DataFolder.h"
#include "PasswordHash.h"
#include "Schema.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString AdminProgram = QStringLiteral(QUORVANE_BIN_DIR "/quorvane-admin");
const QStringList QryExamColumns = {"学号", "名字", "科目", "班级名称", "平时成绩", "考试成绩", "期评成绩"};

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result runAdmin(const QStringList& args, const QByteArray& input = {}, const QString& workingFolder = {},
                const QString& program = AdminProgram) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start();
    Result result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString describe(const Result& result) {
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(result.exitCode).arg(result.out, result.err);
}

// Every score row as text, in a fixed order.
QString dumpSchool(const QString& path) {
    clsCurrentDb db(path);
    const auto rows = db.OpenRecordset(QStringLiteral(
        "Select 学号, 名字, 科目, 班级名称, 平时成绩, 考试成绩, 期评成绩 From qryExam Order By 学号, 科目"));
    QString text;
    for (int row = 0; row < rows->RecordCount(); ++row) {
        for (int field = 0; field < rows->FieldCount(); ++field)
            text += rows->ValueAt(row, field).toString() + QLatin1Char('\t');
        text += QLatin1Char('\n');
    }
    return text;
}

QVariant scalar(const QString& path, const QString& statement) {
    clsCurrentDb db(path);
    return db.OpenRecordset(statement)->Value(0);
}

QString storedPassword(const QString& path, const QString& user) {
    clsCurrentDb db(path);
    const auto rows = db.OpenRecordset(QStringLiteral("Select Password From tblUser Where UserName = ?"), {user});
    return rows->RecordCount() == 1 ? rows->Value(0).toString() : QString();
}

// Reads or writes the file itself, not through the program's session, which would hash plain
// password rows as it opens the file.
QVariant rawStatement(const QString& path, const QString& statement, const QVariantList& values = {}) {
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(statement);
            for (const QVariant& value : values)
                query.addBindValue(value);
            if (query.exec() && query.next())
                result = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return result;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct TerminalRun {
    int exitCode = -1;
    int signal = 0;    // the signal that ended the program, if one did
    bool echo = false; // whether the terminal echoes once the program has ended
    QByteArray screen; // everything the program wrote to the terminal and the terminal echoed
};

// A database server that asks every client for its password and never hears one: enough for
// the tool to prompt for it.
class PasswordAskingServer {
public:
    PasswordAskingServer() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_socket, 4) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PasswordAskingServer() {
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_port; }

private:
    void serve() {
        const int client = accept(m_socket, nullptr, nullptr);
        if (client < 0)
            return;
        const auto readAll = [client](char* buffer, size_t size) {
            return recv(client, buffer, size, MSG_WAITALL) == static_cast<ssize_t>(size);
        };
        // Encryption requests are declined; the startup message is answered with "send a password".
        for (;;) {
            unsigned char header[8];
            if (!readAll(reinterpret_cast<char*>(header), sizeof header))
                break;
            const quint32 length = qFromBigEndian<quint32>(header);
            const quint32 code = qFromBigEndian<quint32>(header + 4);
            std::vector<char> rest(length > 8 ? length - 8 : 0);
            if (!rest.empty() && !readAll(rest.data(), rest.size()))
                break;
            if (code == 80877103 || code == 80877104) {
                send(client, "N", 1, MSG_NOSIGNAL);
                continue;
            }
            const char askPassword[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
            send(client, askPassword, sizeof askPassword, MSG_NOSIGNAL);
            char ignored[256];
            while (recv(client, ignored, sizeof ignored, 0) > 0) {
            }
            break;
        }
        close(client);
    }

    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Runs the tool on a pseudo-terminal and types each answer once its prompt has appeared.
TerminalRun runOnTerminal(const QStringList& args, const QList<QPair<QByteArray, QByteArray>>& dialogue) {
    TerminalRun run;
    QList<QByteArray> argv{AdminProgram.toUtf8()};
    for (const QString& arg : args)
        argv << arg.toUtf8();
    std::vector<char*> pointers;
    for (QByteArray& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    if (child == 0) {
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    const auto readSome = [&](int timeoutMs) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0)
            return false;
        char buffer[512];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        run.screen.append(buffer, n);
        return true;
    };
    qsizetype seen = 0;
    for (const auto& [prompt, answer] : dialogue) {
        while (run.screen.indexOf(prompt, seen) < 0)
            if (!readSome(30000)) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
                return run;
            }
        seen = run.screen.indexOf(prompt, seen) + prompt.size();
        if (write(terminal, answer.constData(), static_cast<size_t>(answer.size())) != answer.size())
            break;
    }
    while (readSome(30000)) {
    }
    int status = 0;
    waitpid(child, &status, 0);
    termios after{};
    run.echo = tcgetattr(terminal, &after) == 0 && (after.c_lflag & ECHO) != 0;
    close(terminal);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

} // namespace

class tst_QuorvaneAdmin : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    void helpSucceeds_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("listsAll");
        QTest::newRow("--help") << QStringList{"--help"} << true;
        QTest::newRow("-h") << QStringList{"-h"} << true;
        QTest::newRow("help") << QStringList{"help"} << true;
        QTest::newRow("no arguments") << QStringList{} << true;
        QTest::newRow("help demo") << QStringList{"help", "demo"} << false;
        QTest::newRow("init --help") << QStringList{"init", "x.mdb", "--help"} << false;
    }
    void helpSucceeds() {
        QFETCH(QStringList, args);
        QFETCH(bool, listsAll);
        const Result result = runAdmin(args, {}, m_dir->path());
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QVERIFY(result.out.contains(QStringLiteral("用法")));
        if (listsAll) {
            for (const char* command : {"init PATH", "demo [PATH]", "settings get KEY"})
                QVERIFY2(result.out.contains(QLatin1String(command)), command);
        }
        QVERIFY(!QFile::exists(m_dir->filePath("x.mdb")));
    }

    void badArgumentsExitTwo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "没有命令“frobnicate”";
        QTest::newRow("help for unknown command") << QStringList{"help", "frobnicate"} << "没有命令";
        QTest::newRow("init without path") << QStringList{"init"} << "缺少";
        QTest::newRow("init with two paths") << QStringList{"init", "a.mdb", "b.mdb"} << "参数太多";
        QTest::newRow("init unknown option") << QStringList{"init", "a.mdb", "--bogus"} << "--bogus";
        QTest::newRow("init empty user") << QStringList{"init", "a.mdb", "--user", " ", "--password-stdin"}
                                         << "用户名不能为空";
        QTest::newRow("init user without name") << QStringList{"init", "a.mdb", "--user"} << "缺少值";
        QTest::newRow("init without terminal") << QStringList{"init", "a.mdb"} << "--password-stdin";
        QTest::newRow("demo seed not a number") << QStringList{"demo", "a.mdb", "--seed", "abc"} << "种子";
        QTest::newRow("demo negative seed") << QStringList{"demo", "a.mdb", "--seed", "-1"} << "种子";
        QTest::newRow("demo seed too large") << QStringList{"demo", "a.mdb", "--seed=4294967296"} << "种子";
        QTest::newRow("demo seed without value") << QStringList{"demo", "a.mdb", "--seed"} << "缺少值";
        QTest::newRow("demo seed twice") << QStringList{"demo", "a.mdb", "--seed", "1", "--seed", "2"} << "不止一次";
        QTest::newRow("settings alone") << QStringList{"settings"} << "get 或 set";
        QTest::newRow("settings unknown action") << QStringList{"settings", "list"} << "list";
        QTest::newRow("settings unknown key") << QStringList{"settings", "get", "Password"} << "Password";
        QTest::newRow("settings set unknown key") << QStringList{"settings", "set", "Colour", "red"} << "Colour";
        QTest::newRow("settings set without value") << QStringList{"settings", "set", "UserName"} << "VALUE";
        QTest::newRow("settings get too many") << QStringList{"settings", "get", "UserName", "x"} << "参数太多";
        const QString pgpass = "~/.pgpass";
        QTest::newRow("server password to report")
            << QStringList{"report", "postgresql://u:pw@127.0.0.1:1/db", "--all", "out"} << pgpass;
        QTest::newRow("server password to migrate")
            << QStringList{"migrate", "a.mdb", "postgres://u:pw@127.0.0.1:1/db"} << pgpass;
        QTest::newRow("server password to demo")
            << QStringList{"demo", "postgresql://%E6%A0%A1:%E5%AF%86@127.0.0.1:1/db"} << pgpass;
        QTest::newRow("server password in setting")
            << QStringList{"settings", "set", "DataBaseFilePath", "postgresql://u:pw@127.0.0.1:1/db"} << pgpass;
    }
    void badArgumentsExitTwo() {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const QString tool = copyTool();
        const Result result = runAdmin(args, "Geheim-42\n", m_dir->path(), tool);
        QVERIFY2(result.exitCode == 2, qPrintable(describe(result)));
        QVERIFY2(result.err.contains(reason), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
        QVERIFY(!QFile::exists(m_dir->filePath("a.mdb")));
        QVERIFY(!QFile::exists(m_dir->filePath("tool/UserDefault.ini")));
    }

    void initThenDemoGivesScoreRowPerStudentAndSubject() {
        const QString path = m_dir->filePath("Data.mdb");
        const Result init = runAdmin({"init", path, "--password-stdin"}, "Geheim-42\nGeheim-42\n");
        QVERIFY2(init.exitCode == 0, qPrintable(describe(init)));
        QVERIFY(init.out.contains(QStringLiteral("admin")));
        const Result demo = runAdmin({"demo", path});
        QVERIFY2(demo.exitCode == 0, qPrintable(describe(demo)));
        QVERIFY2(!demo.out.contains(QStringLiteral("密码")), qPrintable(demo.out));
        QVERIFY(demo.err.contains(QRegularExpression(QStringLiteral("学生 (\\d+)/\\1"))));

        clsCurrentDb db(path);
        const auto exam = db.OpenRecordset(QStringLiteral("Select * From qryExam"));
        QCOMPARE(exam->FieldNames(), QryExamColumns);
        const int students = db.OpenRecordset("Select Count(*) From tblStudent")->Value(0).toInt();
        const int subjects = db.OpenRecordset("Select Count(*) From tblSubject")->Value(0).toInt();
        const int classes = db.OpenRecordset("Select Count(Distinct ClassID) From tblStudent")->Value(0).toInt();
        QVERIFY2(students >= 200 && students <= 600, qPrintable(QString::number(students)));
        QVERIFY(subjects >= 5);
        QVERIFY(classes >= 3);
        QCOMPARE(exam->RecordCount(), students * subjects);
        QCOMPARE(db.OpenRecordset("Select Count(*) From tblStudent s Where (Select Count(Distinct SubjectID) From "
                                  "tblExam e Where e.StudentID = s.ID) <> (Select Count(*) From tblSubject)")
                     ->Value(0)
                     .toInt(),
                 0);
        QCOMPARE(db.OpenRecordset("Select Count(Distinct 学号) From tblStudent")->Value(0).toInt(), students);
        QCOMPARE(db.OpenRecordset("Select Count(*) From tblExam Where Per <> 0.3")->Value(0).toInt(), 0);
        // One history line per score, each with the values its row holds.
        QCOMPARE(db.OpenRecordset("Select Count(*) From tblScoreHistory Where Source = '示范数据' And UserName = "
                                  "'admin' And OldMark Is Null")
                     ->Value(0)
                     .toInt(),
                 exam->RecordCount());
        QCOMPARE(db.OpenRecordset("Select Count(*) From tblExam e Where Not Exists (Select 1 From tblScoreHistory h "
                                  "Where h.StudentID = e.StudentID And h.SubjectID = e.SubjectID And h.NewMark = "
                                  "e.Mark And h.NewPsRepair = e.psRepair And h.NewRepairMark = e.RepairMark)")
                     ->Value(0)
                     .toInt(),
                 0);
        const Result verified = runAdmin({"verify", path});
        QVERIFY2(verified.exitCode == 0, qPrintable(describe(verified)));

        const QRegularExpression number(QStringLiteral("^\\d{10}$"));
        const QRegularExpression chineseName(QStringLiteral("^\\p{Han}{2,3}$"));
        int failing = 0;
        for (int row = 0; row < exam->RecordCount(); ++row) {
            const QString no = exam->ValueAt(row, 0).toString();
            QVERIFY2(number.match(no).hasMatch(), qPrintable(no));
            QVERIFY2(chineseName.match(exam->ValueAt(row, 1).toString()).hasMatch(),
                     qPrintable(exam->ValueAt(row, 1).toString()));
            QVERIFY(!exam->ValueAt(row, 2).toString().isEmpty());
            QVERIFY(!exam->ValueAt(row, 3).toString().isEmpty());
            const double coursework = exam->ValueAt(row, 4).toDouble();
            const double mark = exam->ValueAt(row, 5).toDouble();
            const double term = exam->ValueAt(row, 6).toDouble();
            QVERIFY(coursework >= 0 && coursework <= 100 && mark >= 0 && mark <= 100);
            QVERIFY2(std::abs(term - std::round((coursework * 0.3 + mark * 0.7) * 10) / 10) < 1e-9,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(coursework).arg(mark).arg(term)));
            failing += term < 60 ? 1 : 0;
        }
        QVERIFY2(failing > 0 && failing < exam->RecordCount() / 3, qPrintable(QString::number(failing)));

        QCOMPARE(db.OpenRecordset("Select Count(*) From tblUser")->Value(0).toInt(), 1);
        QVERIFY(PasswordMatches(storedPassword(path, "admin"), "Geheim-42"));
    }

    void demoCreatesDatabaseAndPrintsPasswordOnce() {
        const QString path = m_dir->filePath("Data.mdb");
        const Result demo = runAdmin({"demo", path});
        QVERIFY2(demo.exitCode == 0, qPrintable(describe(demo)));
        const auto match = QRegularExpression(QStringLiteral("超级管理员 admin 的密码: (\\S+)\\n")).match(demo.out);
        QVERIFY2(match.hasMatch(), qPrintable(demo.out));
        const QString password = match.captured(1);
        QCOMPARE(password.size(), 12);
        QCOMPARE(demo.out.count(password), 1);
        QVERIFY(!demo.err.contains(password));
        QVERIFY(PasswordMatches(storedPassword(path, "admin"), password));
        QVERIFY(scalar(path, "Select Count(*) From qryExam").toInt() > 0);

        const Result other = runAdmin({"demo", m_dir->filePath("Other.mdb")});
        QVERIFY2(other.exitCode == 0, qPrintable(describe(other)));
        QVERIFY2(!other.out.contains(password), "two runs gave the same password");
    }

    // Without PATH the demo school goes where the tool keeps its files, and report finds it there:
    // beside the tool, or in the user's data folder when the tool's folder is an installed one.
    void demoWithoutPathFillsDataFolder_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("tool folder") << false;
        QTest::newRow("installed") << true;
    }
    void demoWithoutPathFillsDataFolder() {
        QFETCH(bool, installed);
        const QString tool = copyTool();
        if (installed) {
            QFile marker(m_dir->filePath("tool/") + InstalledMarkerName);
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir->filePath("data").toLocal8Bit());
        const Result demo = runAdmin({"demo"}, {}, m_dir->path(), tool);
        const Result report =
            runAdmin({"report", "--class", "高一(1)班", "--subject", "语文"}, {}, m_dir->path(), tool);
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);

        QVERIFY2(demo.exitCode == 0, qPrintable(describe(demo)));
        const QString folder = m_dir->filePath(installed ? "data/Quorvane" : "tool");
        QVERIFY(scalar(folder + "/Data.mdb", "Select Count(*) From qryExam").toInt() > 0);
        QCOMPARE(QFile::exists(m_dir->filePath("tool/Data.mdb")), !installed);
        QCOMPARE(QFile::exists(m_dir->filePath("data")), installed);
        QVERIFY(!QFile::exists(m_dir->filePath("Data.mdb")));
        QVERIFY2(report.exitCode == 0, qPrintable(describe(report)));
        QVERIFY2(report.out.contains(QStringLiteral("高一(1)班")), qPrintable(report.out));
    }

    void demoTakesPasswordAndUserFromArguments() {
        const QString path = m_dir->filePath("Data.mdb");
        const Result demo = runAdmin({"demo", path, "--user", "教务处", "--password-stdin"}, "Geheim-42\n");
        QVERIFY2(demo.exitCode == 0, qPrintable(describe(demo)));
        QVERIFY(!demo.out.contains(QStringLiteral("密码")));
        QVERIFY(PasswordMatches(storedPassword(path, "教务处"), "Geheim-42"));
        QCOMPARE(scalar(path, "Select UserLevel From tblUser").toInt(), 1);
    }

    void seedDecidesTheSchool() {
        const auto make = [&](const QString& name, const QStringList& options) {
            const QString path = m_dir->filePath(name);
            const Result demo = runAdmin(QStringList{"demo", path, "--password-stdin"} + options, "Geheim-42\n");
            if (demo.exitCode != 0)
                qWarning("%s", qPrintable(describe(demo)));
            return demo.exitCode == 0 ? dumpSchool(path) : QString();
        };
        const QString first = make("a.mdb", {"--seed", "7"});
        QVERIFY(!first.isEmpty());
        QCOMPARE(make("b.mdb", {"--seed=7"}), first);
        const QString other = make("c.mdb", {"--seed", "8"});
        QVERIFY(!other.isEmpty());
        QVERIFY(other != first);
        QCOMPARE(make("d.mdb", {}), make("e.mdb", {"--seed", "1"}));
    }

    void demoRefusesDatabaseWithStudents() {
        const QString path = m_dir->filePath("Data.mdb");
        QCOMPARE(runAdmin({"init", path, "--password-stdin"}, "Geheim-42\n").exitCode, 0);
        {
            clsCurrentDb db(path);
            db.ExeSql("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES ('S1', '张三', 1)");
        }
        const QByteArray before = fileBytes(path);
        const Result refused = runAdmin({"demo", path});
        QVERIFY2(refused.exitCode == 1, qPrintable(describe(refused)));
        QVERIFY2(refused.err.contains(QStringLiteral("已经有 1 名学生")), qPrintable(refused.err));
        QCOMPARE(fileBytes(path), before);

        const QString filled = m_dir->filePath("Filled.mdb");
        QCOMPARE(runAdmin({"demo", filled, "--password-stdin"}, "Geheim-42\n").exitCode, 0);
        const QString school = dumpSchool(filled);
        const Result again = runAdmin({"demo", filled, "--seed", "2"});
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(dumpSchool(filled), school);
    }

    // Killed at any point, a demo on a new file leaves no file at all or a complete school; the
    // next run then makes the school as if nothing had happened.
    void killedDemoLeavesNoHalfMadeFile_data() {
        QTest::addColumn<QString>("killAt"); // the progress line after which the run is killed
        QTest::newRow("while the students go in") << "学生 50/";
        QTest::newRow("while the scores go in") << "成绩 500/";
        QTest::newRow("after the last score") << QString::fromUtf8("成绩 (\\d+)/\\1");
    }
    void killedDemoLeavesNoHalfMadeFile() {
        QFETCH(QString, killAt);
        const QString path = m_dir->filePath("Data.mdb");
        QProcess process;
        process.start(AdminProgram, {"demo", path});
        QVERIFY(process.waitForStarted(30000));
        QString err;
        const QRegularExpression stop(killAt);
        while (!stop.match(err).hasMatch() && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            err += QString::fromUtf8(process.readAllStandardError());
        }
        QVERIFY2(stop.match(err).hasMatch(), qPrintable(err));
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished(30000);
        if (QFile::exists(path)) {
            clsCurrentDb db(path);
            QVERIFY(db.OpenRecordset("Select Count(*) From tblUser")->Value(0).toInt() > 0);
            QVERIFY(db.OpenRecordset("Select Count(*) From tblExam")->Value(0).toInt() > 0);
            return;
        }
        const Result again = runAdmin({"demo", path});
        QVERIFY2(again.exitCode == 0, qPrintable(describe(again)));
        QVERIFY(again.out.contains(QStringLiteral("超级管理员 admin 的密码")));
    }

    void demoRefusesFileWithoutUser() {
        const QString path = m_dir->filePath("Data.mdb");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        {
            clsCurrentDb db(path);
            CreateSchema(db);
        }
        const QByteArray before = fileBytes(path);
        const Result demo = runAdmin({"demo", path});
        QVERIFY2(demo.exitCode == 1, qPrintable(describe(demo)));
        QVERIFY2(demo.err.contains(QStringLiteral("没有任何用户")), qPrintable(demo.err));
        QCOMPARE(fileBytes(path), before);
    }

    void demoRemovesOnlyItsOwnStaleLeftovers() {
        const QString stale = m_dir->filePath(".Data.mdb.quorvane-demo-0123456789abcdef0123456789abcdef.tmp");
        const QStringList kept = {m_dir->filePath(".Data.mdb.quorvane-demo-fedcba9876543210fedcba9876543210.tmp"),
                                  m_dir->filePath(".Data.mdb.other-tool.tmp")};
        for (const QString& file : QStringList{stale, stale + "-journal"} + kept) {
            QFile leftover(file);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
            leftover.write("half");
            leftover.flush();
            if (file != kept.first())
                QVERIFY(leftover.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                             QFileDevice::FileModificationTime));
        }
        const Result demo = runAdmin({"demo", m_dir->filePath("Data.mdb")});
        QVERIFY2(demo.exitCode == 0, qPrintable(describe(demo)));
        QVERIFY(!QFile::exists(stale));
        QVERIFY(!QFile::exists(stale + "-journal"));
        for (const QString& file : kept)
            QVERIFY2(QFile::exists(file), qPrintable(file));
    }

    void demoRefusesFileThatIsNoDatabaseOfOurs_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text file") << QByteArray("名单\n张三\n") << QStringLiteral("不是本系统");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("没有本系统的表");
    }
    void demoRefusesFileThatIsNoDatabaseOfOurs() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = m_dir->filePath("Data.mdb");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const Result demo = runAdmin({"demo", path});
        QVERIFY2(demo.exitCode == 1, qPrintable(describe(demo)));
        QVERIFY2(demo.err.contains(reason), qPrintable(demo.err));
        QVERIFY(QFile::exists(path));
        QCOMPARE(fileBytes(path), content);
    }

    void initRefusesExistingFile() {
        const QString path = m_dir->filePath("Data.mdb");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        const Result init = runAdmin({"init", path, "--password-stdin"}, "Geheim-42\n");
        QVERIFY2(init.exitCode == 1, qPrintable(describe(init)));
        QVERIFY(init.err.contains(QStringLiteral("已经存在")));
        QCOMPARE(fileBytes(path), QByteArray("keep me"));
    }

    void initFailsWhereNoFileCanBeMade() {
        const QString path = m_dir->filePath("no such folder/Data.mdb");
        const Result init = runAdmin({"init", path, "--password-stdin"}, "Geheim-42\n");
        QVERIFY2(init.exitCode == 1, qPrintable(describe(init)));
        QVERIFY(init.err.contains(QStringLiteral("不能创建文件")));
    }

    void passwordFromStandardInput_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("two matching lines") << QByteArray("Geheim 42\nGeheim 42\n") << 0 << QString();
        QTest::newRow("one line") << QByteArray("Geheim 42\n") << 0 << QString();
        QTest::newRow("no line end") << QByteArray("Geheim 42") << 0 << QString();
        QTest::newRow("windows line ends") << QByteArray("Geheim 42\r\nGeheim 42\r\n") << 0 << QString();
        QTest::newRow("empty second line") << QByteArray("Geheim 42\n\n") << 0 << QString();
        QTest::newRow("second line differs") << QByteArray("Geheim 42\nGeheim 43\n") << 1 << "不一致";
        QTest::newRow("second line differs in case") << QByteArray("Geheim 42\ngeheim 42\n") << 1 << "不一致";
        QTest::newRow("empty password") << QByteArray("\nGeheim 42\n") << 1 << "不能为空";
        QTest::newRow("no input") << QByteArray() << 1 << "没有密码";
    }
    void passwordFromStandardInput() {
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const QString path = m_dir->filePath("Data.mdb");
        const Result init = runAdmin({"init", path, "--user", "教务处", "--password-stdin"}, input);
        QVERIFY2(init.exitCode == exitCode, qPrintable(describe(init)));
        if (exitCode != 0) {
            QVERIFY2(init.err.contains(reason), qPrintable(init.err));
            QVERIFY(!QFile::exists(path));
            return;
        }
        const QString stored = storedPassword(path, "教务处");
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(PasswordMatches(stored, "Geheim 42"));
        QCOMPARE(scalar(path, "Select Count(*) From tblPy").toInt(), 4);
    }

    void passwordTypedTwiceAtTerminalWithoutEcho_data() {
        QTest::addColumn<QByteArray>("again");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("same") << QByteArray("Geheim-42\n") << 0;
        QTest::newRow("different") << QByteArray("Geheim-43\n") << 1;
    }
    void passwordTypedTwiceAtTerminalWithoutEcho() {
        QFETCH(QByteArray, again);
        QFETCH(int, exitCode);
        const QString path = m_dir->filePath("Data.mdb");
        const TerminalRun run = runOnTerminal(
            {"init", path}, {{QByteArray("密码:"), QByteArray("Geheim-42\n")}, {QByteArray("再输入一次:"), again}});
        QVERIFY2(run.exitCode == exitCode, run.screen.constData());
        QVERIFY2(!run.screen.contains("Geheim"), run.screen.constData());
        QCOMPARE(QFile::exists(path), exitCode == 0);
        if (exitCode == 0)
            QVERIFY(PasswordMatches(storedPassword(path, "admin"), "Geheim-42"));
        else
            QVERIFY(run.screen.contains("两次输入的密码不一致"));
    }

    // The copy of a school never holds a password as typed, whatever the source held.
    void migrateWritesNoPlainPassword() {
        const QString from = m_dir->filePath("Old.mdb");
        QCOMPARE(runAdmin({"init", from, "--password-stdin"}, "Geheim-42\nGeheim-42\n").exitCode, 0);
        rawStatement(from, "INSERT INTO tblUser (UserName, Password, UserID, UserLevel) VALUES (?, ?, ?, ?)",
                     {"old", "Plain-1", 2, 2});
        const QString to = m_dir->filePath("New.mdb");
        const Result migrate = runAdmin({"migrate", from, to});
        QVERIFY2(migrate.exitCode == 0, qPrintable(describe(migrate)));
        for (const QString& path : {to, from}) {
            const QString stored =
                rawStatement(path, "SELECT Password FROM tblUser WHERE UserName = ?", {"old"}).toString();
            QVERIFY2(IsPasswordHash(stored), qPrintable(path + ": " + stored));
            QVERIFY(PasswordMatches(stored, "Plain-1"));
        }
    }

    // Ctrl+C at the prompt for the server's password leaves the terminal echoing again.
    void interruptAtServerPasswordPrompt() {
        const PasswordAskingServer server;
        QVERIFY(server.port() > 0);
        const QString url = QStringLiteral("postgresql://teacher@127.0.0.1:%1/school").arg(server.port());
        qputenv("PGPASSFILE", m_dir->filePath("no-pgpass").toUtf8());
        const TerminalRun run = runOnTerminal({"report", url, "--class", "一班", "--subject", "数学"},
                                              {{QByteArray("的密码:"), QByteArray("\x03")}});
        qunsetenv("PGPASSFILE");
        QVERIFY2(run.signal == SIGINT, run.screen.constData());
        QVERIFY2(run.echo, run.screen.constData());
    }

    void settingsRoundTripInToolFolder_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("value");
        QTest::newRow("Chinese user name") << "UserName"
                                           << "UserName"
                                           << "张三丰";
        QTest::newRow("path with spaces") << "DataBaseFilePath"
                                          << "DataBaseFilePath"
                                          << "/srv/学校 共享/成绩 数据.mdb";
        QTest::newRow("chart data") << "msTemp"
                                    << "msTemp"
                                    << "0-10|1;10-20|0;90-100|12";
        QTest::newRow("chart kind") << "msI"
                                    << "msI"
                                    << "3";
        QTest::newRow("flag, key in other case") << "isok"
                                                 << "isOk"
                                                 << "1";
        QTest::newRow("long value") << "msTemp"
                                    << "msTemp" << QString(300, QChar(0x6210));
    }
    void settingsRoundTripInToolFolder() {
        QFETCH(QString, key);
        QFETCH(QString, storedKey);
        QFETCH(QString, value);
        const QString tool = copyTool();
        QVERIFY(QDir(m_dir->path()).mkdir("work"));
        const QString work = m_dir->filePath("work");

        QCOMPARE(runAdmin({"settings", "get", key}, {}, work, tool).out, QStringLiteral("\n"));
        const Result set = runAdmin({"settings", "set", key, value}, {}, work, tool);
        QVERIFY2(set.exitCode == 0, qPrintable(describe(set)));
        QCOMPARE(runAdmin({"settings", "set", "UserName" == storedKey ? "msI" : "UserName", "其他"}, {}, work, tool)
                     .exitCode,
                 0);
        const Result get = runAdmin({"settings", "get", storedKey}, {}, work, tool);
        QVERIFY2(get.exitCode == 0, qPrintable(describe(get)));
        QCOMPARE(get.out, value + QLatin1Char('\n'));

        const QByteArray file = fileBytes(m_dir->filePath("tool/UserDefault.ini"));
        QVERIFY(file.contains("[UserDefault]"));
        QVERIFY2(file.contains(storedKey.toLatin1() + "="), file.constData());
        QVERIFY(!QFile::exists(work + "/UserDefault.ini"));
    }

    void settingsSetEmptyValueReadsAsEmpty() {
        const QString tool = copyTool();
        QCOMPARE(runAdmin({"settings", "set", "UserName", "张三"}, {}, {}, tool).exitCode, 0);
        QCOMPARE(runAdmin({"settings", "set", "UserName", ""}, {}, {}, tool).exitCode, 0);
        const Result get = runAdmin({"settings", "get", "UserName"}, {}, {}, tool);
        QCOMPARE(get.exitCode, 0);
        QCOMPARE(get.out, QStringLiteral("\n"));
    }

    // Spaces around a value are not kept (profile files drop them on reading); the write itself
    // worked and is not reported as a failure.
    void settingsSetValueWithSpacesAround() {
        const QString tool = copyTool();
        const Result set = runAdmin({"settings", "set", "UserName", "  王五 \t"}, {}, {}, tool);
        QVERIFY2(set.exitCode == 0, qPrintable(describe(set)));
        const Result get = runAdmin({"settings", "get", "UserName"}, {}, {}, tool);
        QCOMPARE(get.out, QStringLiteral("王五\n"));
    }

    void settingsReportsFileThatCannotBeWritten() {
        const QString tool = copyTool();
        // A folder in the file's place cannot be replaced by the new file, whoever runs the test.
        QVERIFY(QDir(m_dir->path()).mkpath("tool/UserDefault.ini"));
        const Result set = runAdmin({"settings", "set", "UserName", "李四"}, {}, {}, tool);
        QVERIFY2(set.exitCode == 1, qPrintable(describe(set)));
        QVERIFY(set.err.contains(QStringLiteral("不能写入设置文件")));
        QVERIFY(QFileInfo(m_dir->filePath("tool/UserDefault.ini")).isDir());
    }

private:
    // A copy of the tool in a folder of its own, since it keeps its settings beside itself.
    QString copyTool() {
        QDir(m_dir->path()).mkdir("tool");
        const QString copy = m_dir->filePath("tool/quorvane-admin");
        if (!QFile::exists(copy)) {
            if (!QFile::copy(AdminProgram, copy))
                qFatal("cannot copy %s", qPrintable(AdminProgram));
            QFile::setPermissions(copy, QFile::permissions(AdminProgram));
        }
        return copy;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(tst_QuorvaneAdmin)
#include "tst_QuorvaneAdmin.moc"
