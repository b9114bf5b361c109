#include "PgPassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace {

QMutex g_passwordsLock;
QHash<QString, QString> g_passwords;

QString passwordKey(const PgUrl& url) {
    return url.displayName();
}

struct Field {
    QString text;
    bool wildcard = false; // a bare "*"; an escaped one is the character itself
};

// Splits one line at unescaped ":" and takes the escapes out of every field.
QList<Field> splitFields(const QString& line) {
    QList<Field> fields;
    Field field;
    bool escaped = false;
    const auto close = [&] {
        field.wildcard = !escaped && field.text == QLatin1String("*");
        fields << field;
        field = {};
        escaped = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (ch == QLatin1Char('\\') && i + 1 < line.size()) {
            field.text += line[++i];
            escaped = true;
        } else if (ch == QLatin1Char(':') && fields.size() < 4) {
            close();
        } else {
            field.text += ch;
        }
    }
    close();
    return fields;
}

bool fieldMatches(const Field& pattern, const QString& value) {
    return pattern.wildcard || pattern.text == value;
}

} // namespace

QString PgPassFilePath() {
    const QByteArray named = qgetenv("PGPASSFILE");
    if (!named.isEmpty())
        return QString::fromLocal8Bit(named);
    return QDir::homePath() + QStringLiteral("/.pgpass");
}

std::optional<QString> FindPgPassPassword(const QString& content, const PgUrl& url) {
    const QString port = QString::number(url.port);
    for (QString line : content.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QList<Field> fields = splitFields(line);
        if (fields.size() < 5)
            continue;
        if (fieldMatches(fields[0], url.host) && fieldMatches(fields[1], port) &&
            fieldMatches(fields[2], url.database) && fieldMatches(fields[3], url.user))
            return fields[4].text;
    }
    return std::nullopt;
}

std::optional<QString> PgPassPassword(const PgUrl& url) {
    const QString path = PgPassFilePath();
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QFileDevice::Permissions shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.permissions() & shared)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return FindPgPassPassword(QString::fromUtf8(file.readAll()), url);
}

std::optional<QString> RememberedPassword(const PgUrl& url) {
    QMutexLocker lock(&g_passwordsLock);
    const auto found = g_passwords.constFind(passwordKey(url));
    if (found == g_passwords.cend())
        return std::nullopt;
    return *found;
}

void RememberPassword(const PgUrl& url, const QString& password) {
    QMutexLocker lock(&g_passwordsLock);
    g_passwords.insert(passwordKey(url), password);
}

void ForgetPasswords() {
    QMutexLocker lock(&g_passwordsLock);
    g_passwords.clear();
}
