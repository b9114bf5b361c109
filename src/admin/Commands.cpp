/*
 * Holds the command table and turns the program's arguments into one call of a run function.
 * RunAdmin deals with general help first, then looks the first argument up with FindCommand,
 * refuses server addresses that carry a password, answers a request for that command's help, and
 * only then passes the remaining arguments on. The same table entries feed the lookup, the usage
 * lines and the general help, so a command added there appears in all three.
 */
#include "Commands.h"

#include "ConsoleOutput.h"
#include "Dialect.h"

#include <QObject>
#include <array>

namespace {

// The order here is the order of the general help. The texts are UTF-8 literals, so readers
// convert them with QString::fromUtf8; a name must stay ASCII, because FindCommand compares it as
// Latin-1. Names must be unique, since the lookup stops at the first match, and "help" is taken by
// RunAdmin before the table is searched.
const std::array commands = {
    Command{"init", "PATH [--user NAME] [--password-stdin]",
            "新建数据库:表结构、四条评语和超级管理员(默认 admin),密码在终端输入两次", RunInit},
    Command{"demo", "[PATH] [--seed N] [--user NAME] [--password-stdin]",
            "在数据库中生成一所示范学校(班级、科目、学生和成绩);数据库不存在时先新建。不给 PATH 时用程序目录下的 "
            "Data.mdb(程序目录不可写时为用户数据目录 ~/.local/share/Quorvane)",
            RunDemo},
    Command{
        "report",
        "[DATABASE] --class NAME --subject NAME [--xlsx FILE] [--pdf FILE] | [DATABASE] --all FOLDER "
        "[--format xlsx|pdf] [--jobs N]",
        "显示一个班级一个科目的成绩统计(与成绩查询窗口的统计文字相同);--xlsx/--pdf 另写成绩单和分数段图,"
        "--all 为每个有成绩的班级科目各写一个文件(分数段图在电子表格中为原生图表),用 N 个线程(默认每核一个,至多 8 个);"
        "Ctrl+C 写完正在写的文件后停止",
        RunReport},
    Command{"settings", "get KEY | set KEY VALUE", "读取或写入本程序设置文件 UserDefault.ini 的一个键", RunSettings},
    Command{"migrate", "FROM TO",
            "把整所学校从数据库文件复制到数据库服务器(postgresql://用户@服务器:端口/库名)或反过来;"
            "目标须为空,全部复制或全部不做",
            RunMigrate},
    Command{"rules", "[DATABASE] --subject NAME [--full N] [--excellent N] [--pass N] [--low N]",
            "显示或设置一个科目的满分、优秀线、及格线和低分线;未设的线按满分的 85%、60%、40% 计", RunRules},
    Command{
        "analyse",
        "[DATABASE] --subject NAME [--classes A,B,...] [--score 期评成绩|平时成绩|考试成绩] [--term NAME] [--format "
        "text|csv|xlsx|pdf] "
        "[--out FILE]",
        "学科质量分析:各班与合计的三率一分、中位数、标准差、超均率和名次", RunAnalyse},
    Command{"ranks",
            "[DATABASE] --class NAME [--classes A,B,...] [--subjects A,B,...] [--ties competition|dense] [--term NAME] "
            "[--format text|csv|xlsx|pdf] [--out FILE]",
            "班级成绩单:每个学生各科期评成绩、总分、班名次和年级名次", RunRanks},
    Command{"bands",
            "[DATABASE] --subject NAME [--width W] [--classes A,B,...] [--term NAME] [--format text|csv|xlsx|pdf] "
            "[--out FILE]",
            "分数段统计:各班与合计每个分数段的人数和占比", RunBands},
    Command{"trend",
            "[DATABASE] (--student NO [--ties competition|dense] | --class NAME --subject NAME) "
            "[--format text|csv|xlsx|pdf] [--out FILE]",
            "历次对比:一个学生每个学期的各科期评成绩、总分、班名次和年级名次,或一个班级一个科目每个学期的平均分、"
            "优秀率、及格率、低分率和超均率;学期按归档先后,最后为“当前成绩”",
            RunTrend},
    Command{"progress",
            "[DATABASE] --from TERM --to TERM [--classes A,B,...] [--ties competition|dense] "
            "[--format text|csv|xlsx|pdf] [--out FILE]",
            "进退步:所选班级每个学生在两个学期的年级名次和变化,按变化排列;当前成绩写“当前成绩”", RunProgress},
    Command{"archive", "[DATABASE] --term NAME [--clear] [--user NAME]",
            "学期归档:先显示本学期的班级、科目、学生、成绩和评议数,再把全部成绩(连同当时的学生、班级、科目名称)、"
            "评议和科目设置复制为一个学期;--clear 先备份数据库,再删除本学期成绩(每条记下“学期归档”修改记录)。"
            "分析命令用 --term 读取已归档的学期",
            RunArchive},
    Command{"import",
            "[DATABASE] FILE [--subject NAME] [--ratio R] [--sheet N] [--dry-run] [--skip-errors] [--user NAME] | "
            "[DATABASE] --undo BATCH [--user NAME]",
            "从工作簿(.xlsx、.xls、.ods)或文本文件(.csv、.txt)导入学生名单或成绩;先试导入,打印“新增 N, 修改 N, "
            "不变 N, 错误 N”和每个错误行,有错误时不写入(--skip-errors 跳过错误的行);成绩写入后打印“批次 N”。"
            "--undo 撤销一个批次的成绩导入",
            RunImport},
    Command{"verify", "[DATABASE]",
            "校验成绩修改记录:记录链完整,每条成绩与最新的修改记录一致;发现问题时逐条列出并以 1 退出", RunVerify},
    Command{"backup", "[DATABASE] [FILE]",
            "备份数据库(与主窗口的数据备份相同:文件用 VACUUM INTO,服务器用 pg_dump),显示备份文件的路径", RunBackup},
    Command{
        "restore", "[DATABASE] BACKUP | [DATABASE] --list",
        "用备份替换数据库(文件或服务器的 .sql 备份):先检查备份,再把当前数据库另存为安全备份,并记下一条“恢复”修改记录;"
        "--list 列出数据库旁边的备份",
        RunRestore},
    Command{"history", "[DATABASE] [--student NO] [--subject NAME] [--since DATE]",
            "列出成绩修改记录,最新的在前,每条一行,以制表符分隔,第一行为标题", RunHistory},
};

void printHelp() {
    PrintOut(QObject::tr("用法: quorvane-admin 命令 [参数]"));
    PrintOut(QString());
    PrintOut(QObject::tr("命令:"));
    for (const Command& command : commands) {
        PrintOut(QStringLiteral("  ") + UsageLine(command));
        PrintOut(QStringLiteral("      ") + QString::fromUtf8(command.summary));
    }
    PrintOut(QObject::tr("  help [命令]"));
    PrintOut(QObject::tr("      显示本说明或一个命令的用法"));
    PrintOut(QString());
    PrintOut(QObject::tr("退出码: 0 完成,1 失败,2 参数错误或名称未知。"));
}

// Looks for a help switch at any position up to a bare "--"; after that marker, "--help" is an
// ordinary argument. A switch standing where an option's value belongs counts too, as options are
// not parsed here: "--class -h" shows the help.
bool asksForHelp(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
    }
    return false;
}

// A password on the command line is in every user's process list.
bool holdsServerPassword(const QString& arg) {
    // For an option, the part after the first "=" is examined, and section keeps later "=" signs
    // of the address. An option without "=" yields an empty text here; its value, if it follows as
    // a separate argument, is tested on its own by the loop in RunAdmin.
    const QString value = arg.startsWith(QLatin1String("--")) ? arg.section(QLatin1Char('='), 1) : arg;
    if (!LooksLikeServerUrl(value))
        return false;
    const auto url = ParsePgUrl(value);
    return url && url->password;
}

} // namespace

std::span<const Command> AdminCommands() {
    return commands;
}

// Exact, case-sensitive match. The pointer refers to the static table, so it stays valid and is
// not to be deleted.
const Command* FindCommand(const QString& name) {
    for (const Command& command : commands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

int RunAdmin(const QStringList& args) {
    // No arguments at all count as a request for help and end with ExitDone; this test also guards
    // the calls of first() below.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printHelp();
        return ExitDone;
    }
    if (args.first() == QLatin1String("help")) {
        if (args.size() == 1) {
            printHelp();
            return ExitDone;
        }
        // Index 1 is in range, since the single-argument case has returned. Extra words are
        // refused even after a known name: "help init demo" reports "init demo" as unknown.
        const Command* command = FindCommand(args.at(1));
        if (!command || args.size() > 2) {
            PrintErr(QObject::tr("quorvane-admin: 没有命令“%1”。用 quorvane-admin --help 查看全部命令。")
                         .arg(args.mid(1).join(QLatin1Char(' '))));
            return ExitBadArguments;
        }
        PrintOut(QObject::tr("用法: ") + UsageLine(*command));
        PrintOut(QString::fromUtf8(command->summary));
        return ExitDone;
    }
    const Command* command = FindCommand(args.first());
    if (!command) {
        PrintErr(
            QObject::tr("quorvane-admin: 没有命令“%1”。用 quorvane-admin --help 查看全部命令。").arg(args.first()));
        return ExitBadArguments;
    }
    const QStringList rest = args.mid(1);
    // Runs before the help test, so a password in an address is refused even when --help is also
    // given. The message leaves the argument out, so the password is not repeated on the terminal.
    for (const QString& arg : rest) {
        if (holdsServerPassword(arg)) {
            PrintErr(QObject::tr("quorvane-admin: 数据库服务器的地址里含有密码,其他用户在进程列表中就能看到它。"
                                 "请去掉地址中的密码,把它写入 ~/.pgpass(权限 0600),或在提示时输入。"));
            return ExitBadArguments;
        }
    }
    if (asksForHelp(rest)) {
        PrintOut(QObject::tr("用法: ") + UsageLine(*command));
        PrintOut(QString::fromUtf8(command->summary));
        return ExitDone;
    }
    return command->run(rest);
}
