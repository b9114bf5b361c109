/*
 * Reads or writes one value of the settings file. The words are checked in order, action, count,
 * then key, and the key is replaced by its stored spelling before the file is touched. A key
 * outside the fixed list is refused, so a typing mistake cannot add a new entry.
 */
#include "AdminConsole.h"
#include "Commands.h"
#include "IniFile.h"

#include <QObject>
#include <array>

namespace {

constexpr std::array knownKeys = {"UserName", "DataBaseFilePath", "msTemp", "msI", "isOk", "SchoolName"};

// The file's keys are matched without regard to case, as profile files are; the stored name is
// always the one both programs use.
QString canonicalKey(const QString& key) {
    // Returns the listed spelling and not the typed one: "schoolname" gives "SchoolName". An
    // unlisted key gives an empty string, which the caller takes as unknown.
    for (const char* known : knownKeys)
        if (key.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return QLatin1String(known);
    return {};
}

QString keyList() {
    QStringList keys;
    for (const char* known : knownKeys)
        keys << QLatin1String(known);
    return keys.join(QStringLiteral(", "));
}

} // namespace

int RunSettings(const QStringList& args) {
    const QString name = QStringLiteral("settings");
    ParsedArguments parsed;
    const QString problem = ParseArguments(args, {}, {}, parsed);
    if (!problem.isEmpty())
        return BadArguments(name, problem);
    const QStringList& words = parsed.positional;
    if (words.isEmpty())
        return BadArguments(name, QObject::tr("缺少 get 或 set"));
    const QString action = words.first();
    if (action != QLatin1String("get") && action != QLatin1String("set"))
        return BadArguments(name, QObject::tr("不认识的操作“%1”,只能是 get 或 set").arg(action));
    // The action itself is counted: "get KEY" makes two words, "set KEY VALUE" three.
    const qsizetype expected = action == QLatin1String("get") ? 2 : 3;
    if (words.size() < expected)
        return BadArguments(name, action == QLatin1String("get") ? QObject::tr("缺少键名 KEY")
                                                                 : QObject::tr("缺少键名 KEY 或值 VALUE"));
    if (words.size() > expected)
        return BadArguments(name, QObject::tr("参数太多"));
    const QString key = canonicalKey(words.at(1));
    if (key.isEmpty())
        return BadArguments(name, QObject::tr("没有键“%1”。可用的键: %2").arg(words.at(1), keyList()));

    if (action == QLatin1String("get")) {
        PrintOut(QString::fromStdString(ReadIniValue(key.toStdString())));
        return ExitDone;
    }
    // An entry of the file takes one line, so a line break in the value would cut it short and
    // leave the rest as a line of its own.
    if (words.at(2).contains(QLatin1Char('\n')) || words.at(2).contains(QLatin1Char('\r')))
        return BadArguments(name, QObject::tr("值不能含换行"));
    if (!WriteIniValue(key.toStdString(), words.at(2).toStdString()))
        return Failed(name, QObject::tr("不能写入设置文件“%1UserDefault.ini”,原来的内容保持不变")
                                .arg(QString::fromStdString(AppFolder())));
    return ExitDone;
}
