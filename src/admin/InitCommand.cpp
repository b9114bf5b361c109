/*
 * Creates a new school database together with its first administrator. Creation comes last, after
 * the arguments, the target path and the password have been accepted, and a step that fails
 * returns before the next one starts.
 */
#include "AdminConsole.h"
#include "Commands.h"
#include "DbError.h"
#include "PasswordInput.h"
#include "Schema.h"
#include "clsCurrentDb.h"

#include <QFileInfo>
#include <QObject>

int RunInit(const QStringList& args) {
    const QString name = QStringLiteral("init");
    ParsedArguments parsed;
    const QString problem =
        ParseArguments(args, {QStringLiteral("--user")}, {QStringLiteral("--password-stdin")}, parsed);
    if (!problem.isEmpty())
        return BadArguments(name, problem);
    if (parsed.positional.size() != 1 || parsed.positional.first().isEmpty())
        return BadArguments(name, parsed.positional.isEmpty() ? QObject::tr("缺少新数据库的路径 PATH")
                                                              : QObject::tr("参数太多:只能给一个 PATH"));
    const QString path = parsed.positional.first();
    // Leaving the option out gives admin, but a blank name trims to empty and is refused rather
    // than replaced by the default.
    const QString user = parsed.values.value(QStringLiteral("--user"), QStringLiteral("admin")).trimmed();
    if (user.isEmpty())
        return BadArguments(name, QObject::tr("超级管理员的用户名不能为空"));

    // Checked before the password is typed, so nobody types it twice for nothing. A server's
    // database is checked when it is filled.
    const bool server = IsServerDatabase(path);
    if (!server && QFileInfo::exists(path))
        return Failed(name, QObject::tr("文件“%1”已经存在,不会覆盖它。请换一个路径。").arg(path));

    const PasswordOutcome password = ReadNewPassword(parsed.flags.contains(QStringLiteral("--password-stdin")));
    if (!password.ok) {
        // ReadNewPassword chooses the kind of failure: bad arguments when there is no terminal to
        // prompt on, a plain failure for an empty or mismatched password.
        if (password.exitCode == ExitBadArguments)
            return BadArguments(name, password.error);
        return Failed(name, password.error);
    }
    try {
        CreateNewDatabase(path, user, password.password);
    } catch (const DbError& error) {
        return Failed(name, error.userText());
    }
    // A server path can contain a password, so it is stripped before printing. A file path may be
    // relative and is shown in absolute form.
    PrintOut(QObject::tr("已新建数据库“%1”,超级管理员 %2。")
                 .arg(server ? WithoutPassword(path) : QFileInfo(path).absoluteFilePath(), user));
    return ExitDone;
}
