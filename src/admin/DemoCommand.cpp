/*
 * Fills a database with a generated school of classes, subjects, students and scores, creating the
 * database first when there is none. makeSchool builds the whole school in memory from the seed
 * alone, and fillSchool then writes it in an order set by the IDs: classes and subjects, students,
 * scores. RunDemo surrounds them with the choice between an existing database, a new file and a
 * server, and lets a new file take its final name only after the commit. A database that already
 * holds students or has no user is refused.
 */
#include "AdminConsole.h"
#include "AdminDatabase.h"
#include "Commands.h"
#include "DbError.h"
#include "IniFile.h"
#include "PartialFiles.h"
#include "PasswordInput.h"
#include "Schema.h"
#include "ScoreWrite.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

const QString CommandName = QStringLiteral("demo");
// What a killed run leaves beside the file it was making.
const QRegularExpression PartialDemoName(QStringLiteral(R"(\..+\.quorvane-demo-[0-9a-f]{32}\.tmp(-journal)?)"));
constexpr double CourseworkRatio = 0.3;

const char* const ClassNames[] = {"高一(1)班", "高一(2)班", "高一(3)班", "高一(4)班", "高一(5)班", "高一(6)班"};
const char* const SubjectNames[] = {"语文", "数学", "英语", "物理", "化学", "生物", "政治", "历史", "地理"};
// The most common surnames come first and are drawn more often.
const char* const CommonSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周"};
const char* const OtherSurnames[] = {"徐", "孙", "马", "朱", "胡", "郭", "何", "林", "罗", "高", "郑", "梁", "谢",
                                     "宋", "唐", "许", "韩", "冯", "邓", "曹", "彭", "曾", "肖", "田", "董", "袁",
                                     "潘", "于", "蒋", "蔡", "余", "杜", "叶", "程", "苏", "魏", "吕", "丁", "任",
                                     "沈", "姚", "卢", "姜", "崔", "钟", "谭", "陆", "汪", "范", "金", "石", "廖"};
const char* const GivenNameCharacters[] = {
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明", "超",
    "秀", "霞", "平", "刚", "英", "华", "玉", "萍", "红", "鹏", "辉", "玲", "宇", "浩", "婷", "雪", "晨",
    "欣", "怡", "佳", "琪", "子", "涵", "梓", "轩", "博", "文", "思", "雨", "萱", "嘉", "俊", "一", "诺",
    "睿", "泽", "铭", "宏", "昊", "然", "可", "馨", "悦", "晓", "天", "瑞", "凯", "彤", "颖", "乐", "宁",
    "安", "远", "志", "海", "林", "阳", "君", "诗", "晴", "若", "航", "豪", "家", "欢", "慧", "鑫", "亮"};

// Draws from std::mt19937 through arithmetic of its own: the standard distributions differ
// between library versions, and a seed must give the same school everywhere.
class DemoRandom {
public:
    explicit DemoRandom(std::uint32_t seed) : m_engine(seed) {}

    // Uniform in [low, high].
    int between(int low, int high) {
        const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
        // The largest multiple of span within the 2^32 values of the engine. Draws at or above it
        // are thrown away, since a plain remainder would favour the low results. For 1 to 100 the
        // span is 100 and limit is 4294967200, so only the top 96 values are drawn again. The
        // arithmetic is 64 bits wide because 2^32 does not fit in 32.
        const std::uint64_t limit = (std::uint64_t{1} << 32) / span * span;
        std::uint64_t value = 0;
        do {
            value = m_engine();
        } while (value >= limit);
        return low + static_cast<int>(value % span);
    }
    // Close to a standard normal number: twelve uniform numbers summed.
    double normal() {
        // Twelve uniform numbers in [0, 1) have a summed mean of 6 and variance of 1, so
        // subtracting 6 gives mean 0 and deviation 1, with no result outside [-6, 6).
        double sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += static_cast<double>(m_engine()) / 4294967296.0;
        return sum - 6.0;
    }
    template <typename T, size_t N> const T& pick(const T (&items)[N]) {
        return items[between(0, static_cast<int>(N) - 1)];
    }

private:
    std::mt19937 m_engine;
};

struct DemoScore {
    int subject; // index into SubjectNames
    int coursework;
    int exam;
};

struct DemoStudent {
    QString number;
    QString name;
    int schoolClass; // index into ClassNames
    QVector<DemoScore> scores;
};

// Rounds before limiting, so 100.4 and 130 both give 100; low is the floor the caller wants, 30
// for coursework and 5 for the examination.
int clampScore(double value, int low) {
    return std::clamp(static_cast<int>(std::lround(value)), low, 100);
}

// Whole marks weighted 0.3 and 0.7 have at most one decimal, so the rounding removes only binary
// residue: 85 and 72 give 25.5 + 50.4 = 75.9.
double termScore(int coursework, int exam) {
    return std::round((coursework * CourseworkRatio + exam * (1 - CourseworkRatio)) * 10.0) / 10.0;
}

// With 55 in 100 for ten common surnames, each of them comes up in about 5.5% of the names. Three
// names in four get two given characters, the others one; the two may be the same character.
QString studentName(DemoRandom& random) {
    QString name =
        QString::fromUtf8(random.between(1, 100) <= 55 ? random.pick(CommonSurnames) : random.pick(OtherSurnames));
    const int given = random.between(1, 100) <= 75 ? 2 : 1;
    for (int i = 0; i < given; ++i)
        name += QString::fromUtf8(random.pick(GivenNameCharacters));
    return name;
}

// The draws come from one engine in a fixed order, so adding, removing or moving a draw changes
// the school a seed gives from that point on. Changing the length of a list that pick reads has
// the same effect.
QVector<DemoStudent> makeSchool(std::uint32_t seed) {
    DemoRandom random(seed);
    constexpr int classCount = static_cast<int>(std::size(ClassNames));
    constexpr int subjectCount = static_cast<int>(std::size(SubjectNames));
    // Drawn once per class and once per subject, then worked into the marks concerned, so that
    // averages differ between classes and between subjects instead of evening out.
    double classLevel[classCount];
    for (double& level : classLevel)
        level = random.normal() * 3.0;
    double subjectLevel[subjectCount];
    for (double& level : subjectLevel)
        level = random.normal() * 3.0 - 2.0;

    QVector<DemoStudent> students;
    for (int c = 0; c < classCount; ++c) {
        const int size = random.between(45, 55);
        for (int seat = 1; seat <= size; ++seat) {
            DemoStudent student;
            // Class and seat are padded to two digits, which keeps the numbers unique and equally
            // long: class 3, seat 7 is 2024010307.
            student.number =
                QStringLiteral("202401%1%2").arg(c + 1, 2, 10, QLatin1Char('0')).arg(seat, 2, 10, QLatin1Char('0'));
            student.name = studentName(random);
            student.schoolClass = c;
            const double ability = 72.0 + classLevel[c] + random.normal() * 10.0;
            for (int s = 0; s < subjectCount; ++s) {
                const double aptitude = ability + subjectLevel[s] + random.normal() * 7.0;
                // Coursework is kinder and narrower than the examination.
                const int coursework = clampScore(78.0 + (aptitude - 72.0) * 0.5 + random.normal() * 5.0, 30);
                // The aptitude itself serves as the mark here, while coursework halves its
                // distance from 72: before the coursework noise, an aptitude of 92 gives exam 92
                // and coursework 88, and 52 gives 52 and 68.
                const int exam = clampScore(aptitude, 5);
                student.scores.push_back({s, coursework, exam});
            }
            students.push_back(student);
        }
    }
    return students;
}

// The ID of the row named `name`, added when there is none.
qint64 rowId(clsCurrentDb& db, const QString& table, const QString& column, const QString& name) {
    // Table and column become part of the SQL text and must be fixed names from the code; only
    // name is bound as a parameter.
    const QString select = QStringLiteral("Select ID From %1 Where %2 = ?").arg(table, column);
    auto rows = db.OpenRecordset(select, {name});
    // A class or subject that already exists is reused, so a database prepared with some of them
    // gets no second row. After an insert the same select is repeated to learn the new ID.
    if (rows->RecordCount() == 0) {
        db.ExeSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, column), {name});
        rows = db.OpenRecordset(select, {name});
    }
    return rows->Value(0).toLongLong();
}

struct FillCounts {
    int students = 0;
    int scores = 0;
};

// RunDemo calls this inside a transaction of its own, and the commit there follows the one here.
// userName is handed to WriteScore with each score.
FillCounts fillSchool(clsCurrentDb& db, const QVector<DemoStudent>& students, const QString& userName) {
    DbTransaction transaction(db);
    QVector<qint64> classIds;
    for (const char* name : ClassNames)
        classIds << rowId(db, QStringLiteral("tblClass"), QStringLiteral("班级名称"), QString::fromUtf8(name));
    QVector<qint64> subjectIds;
    for (const char* name : SubjectNames)
        subjectIds << rowId(db, QStringLiteral("tblSubject"), QStringLiteral("科目"), QString::fromUtf8(name));

    const int total = static_cast<int>(students.size());
    FillCounts counts;
    for (const DemoStudent& student : students) {
        db.ExeSql(QStringLiteral("INSERT INTO tblStudent (学号, 名字, ClassID) VALUES (?, ?, ?)"),
                  {student.number, student.name, classIds.at(student.schoolClass)});
        ++counts.students;
        if (counts.students % 50 == 0 || counts.students == total)
            PrintProgress(QObject::tr("学生 %1/%2").arg(counts.students).arg(total), counts.students == total);
    }

    // The IDs are read back in one query and looked up by 学号 instead of being selected per
    // student. This must come after the inserts, since value gives 0 for a number that is missing.
    QHash<QString, qint64> studentIds;
    const auto rows = db.OpenRecordset(QStringLiteral("Select ID, 学号 From tblStudent"));
    for (int row = 0; row < rows->RecordCount(); ++row)
        studentIds.insert(rows->ValueAt(row, 1).toString(), rows->ValueAt(row, 0).toLongLong());

    int scoreTotal = 0;
    for (const DemoStudent& student : students)
        scoreTotal += static_cast<int>(student.scores.size());
    for (const DemoStudent& student : students) {
        for (const DemoScore& score : student.scores) {
            WriteScore(
                db, {ScoreSource::Demo, userName, {}},
                {studentIds.value(student.number), subjectIds.at(score.subject), std::nullopt,
                 ScoreValues{score.coursework, score.exam, CourseworkRatio, termScore(score.coursework, score.exam)}});
            ++counts.scores;
            if (counts.scores % 500 == 0 || counts.scores == scoreTotal)
                PrintProgress(QObject::tr("成绩 %1/%2").arg(counts.scores).arg(scoreTotal),
                              counts.scores == scoreTotal);
        }
    }
    transaction.commit();
    return counts;
}

} // namespace

int RunDemo(const QStringList& args) {
    ParsedArguments parsed;
    const QString problem = ParseArguments(args, {QStringLiteral("--seed"), QStringLiteral("--user")},
                                           {QStringLiteral("--password-stdin")}, parsed);
    if (!problem.isEmpty())
        return BadArguments(CommandName, problem);
    if (parsed.positional.size() > 1)
        return BadArguments(CommandName, QObject::tr("参数太多:只能给一个 PATH"));
    if (!parsed.positional.isEmpty() && parsed.positional.first().isEmpty())
        return BadArguments(CommandName, QObject::tr("数据库的路径 PATH 不能为空"));
    const QString path = parsed.positional.isEmpty() ? QString::fromStdString(AppFolder()) + QStringLiteral("Data.mdb")
                                                     : parsed.positional.first();
    std::uint32_t seed = 1;
    if (parsed.values.contains(QStringLiteral("--seed"))) {
        bool ok = false;
        const QString text = parsed.values.value(QStringLiteral("--seed"));
        // toUInt refuses negative numbers, other text and anything past 4294967295, but takes
        // "+5", hence the separate test of the sign.
        seed = text.trimmed().toUInt(&ok);
        if (!ok || text.trimmed().startsWith(QLatin1Char('+')))
            return BadArguments(CommandName, QObject::tr("种子“%1”不是 0 到 4294967295 之间的整数").arg(text));
    }
    // Serves two purposes below: the administrator of a new database and the user named on the
    // scores. In an existing database it adds no user.
    const QString user = parsed.values.value(QStringLiteral("--user"), QStringLiteral("admin")).trimmed();
    if (user.isEmpty())
        return BadArguments(CommandName, QObject::tr("超级管理员的用户名不能为空"));
    const bool passwordFromStdin = parsed.flags.contains(QStringLiteral("--password-stdin"));

    // A server's database is made by its administrator; an empty one gets the schema here.
    const bool server = IsServerDatabase(path);
    QString openError;
    std::unique_ptr<clsCurrentDb> db;
    // For a file, its absence decides. For a server the answer needs a connection, so db is
    // already open in that case and stays in use below.
    bool create = !server && !QFileInfo::exists(path);
    if (server) {
        db = OpenAdminDatabase(path, &openError);
        if (!db)
            return Failed(CommandName, openError);
        try {
            create = !DatabaseHoldsTables(*db);
        } catch (const DbError& error) {
            return Failed(CommandName, error.userText());
        }
    }
    QString generatedPassword;
    QString password;
    // A new file is built under a hidden name beside it and takes its name only once the school is
    // complete: a run killed on the way leaves no database that nobody can log in to.
    QString building;
    std::unique_ptr<PartialFileLock> buildingLock;
    if (create) {
        if (passwordFromStdin) {
            const PasswordOutcome outcome = ReadNewPassword(true);
            if (!outcome.ok)
                return Failed(CommandName, outcome.error);
            password = outcome.password;
        } else {
            // Set only when no password was supplied for a database made here, so a non-empty
            // generatedPassword at the end means that it still has to be shown.
            password = generatedPassword = GeneratePassword();
        }
        if (!server) {
            const QFileInfo target(path);
            // Leftovers are recognised by PartialDemoName, so the name built below must keep to
            // its pattern: a dot, the file name, the marker, 32 hex digits from Id128 and .tmp.
            // For Data.mdb it begins with .Data.mdb.quorvane-demo-.
            RemoveStaleLeftovers(target.absolutePath(), PartialDemoName);
            building = target.absoluteDir().filePath(
                QStringLiteral(".") + target.fileName() + QStringLiteral(".quorvane-demo-") +
                QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));
            try {
                CreateNewDatabase(building, user, password);
            } catch (const DbError& error) {
                return Failed(CommandName, error.userText());
            }
            buildingLock = std::make_unique<PartialFileLock>(building);
        }
    } else if (passwordFromStdin || parsed.values.contains(QStringLiteral("--user"))) {
        PrintErr(QObject::tr("数据库“%1”已经存在,其中的用户和密码保持不变。").arg(WithoutPassword(path)));
    }

    // A database made here and left without its school would hold a password nobody saw; on a
    // server the schema goes in the school's transaction instead.
    const auto dropCreated = [&] {
        if (!building.isEmpty())
            QFile::remove(building);
    };
    if (!db)
        db = OpenAdminDatabase(building.isEmpty() ? path : building, &openError);
    if (!db) {
        dropCreated();
        return Failed(CommandName, openError);
    }
    FillCounts counts;
    try {
        DbTransaction transaction(*db);
        if (create && server)
            CreateSchemaWithAdministrator(*db, user, password);
        const int version = SchemaVersion(*db);
        if (version == 0)
            return Failed(CommandName, QObject::tr("文件“%1”不是本系统的数据库(其中没有本系统的表)。"
                                                   "请用 quorvane-admin init 新建一个数据库。")
                                           .arg(WithoutPassword(path)));
        if (version > CurrentSchemaVersion)
            return Failed(CommandName, QObject::tr("数据库“%1”的版本 %2 比本程序新,请使用新版的 quorvane-admin。")
                                           .arg(WithoutPassword(path))
                                           .arg(version));
        const auto existing = db->OpenRecordset(QStringLiteral("Select Count(*) From tblStudent"));
        if (const int students = existing->Value(0).toInt(); students > 0)
            return Failed(CommandName, QObject::tr("数据库“%1”中已经有 %2 名学生。示范学校只填入没有学生的数据库。")
                                           .arg(WithoutPassword(path))
                                           .arg(students));
        // A database without any user (a creation cut short) would get a school nobody can open.
        if (const int users = db->OpenRecordset(QStringLiteral("Select Count(*) From tblUser"))->Value(0).toInt();
            users == 0)
            return Failed(CommandName,
                          QObject::tr("数据库“%1”中没有任何用户,没有人能登录它(它可能是一次中断的创建留下的)。"
                                      "请删除这个文件后重新运行 demo,或用 quorvane-admin init 新建数据库。")
                              .arg(WithoutPassword(path)));
        counts = fillSchool(*db, makeSchool(seed), user);
        transaction.commit();
    } catch (const DbError& error) {
        // The transaction object ended with the try block, so the connection can be closed now,
        // which comes before removing the file under it.
        db.reset();
        dropCreated();
        return Failed(CommandName, error.userText());
    }
    // Closed before the rename, so that no open connection still refers to the hidden name.
    db.reset();
    // Only a complete school takes the name, and never over a file that appeared meanwhile.
    if (!building.isEmpty() && !QFile::rename(building, path)) {
        dropCreated();
        return Failed(CommandName, QObject::tr("无法把示范学校保存为“%1”(这个文件可能刚被别的程序建立)。")
                                       .arg(QFileInfo(path).absoluteFilePath()));
    }

    PrintOut(QObject::tr("已在“%1”中生成示范学校(种子 %2):%3 个班级,%4 个科目,%5 名学生,%6 条成绩。")
                 .arg(server ? WithoutPassword(path) : QFileInfo(path).absoluteFilePath())
                 .arg(seed)
                 .arg(std::size(ClassNames))
                 .arg(std::size(SubjectNames))
                 .arg(counts.students)
                 .arg(counts.scores));
    // Printed last, after the commit and the rename; this is the only place where RunDemo shows a
    // generated password.
    if (!generatedPassword.isEmpty())
        PrintOut(QObject::tr("超级管理员 %1 的密码: %2").arg(user, generatedPassword));
    return ExitDone;
}
