#include "PartialFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// flock, not fcntl: the database library opens and closes the same file while it writes it, and
// closing any descriptor would drop an fcntl lock of this process.
bool isLockedElsewhere(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

} // namespace

PartialFileLock::PartialFileLock(const QString& path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

PartialFileLock::~PartialFileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList RemoveStaleLeftovers(const QString& folder, const QRegularExpression& pattern) {
    const QDir dir(folder);
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-StaleAfterSeconds);
    const QString journal = QStringLiteral("-journal");
    const QRegularExpression wholeName(QRegularExpression::anchoredPattern(pattern.pattern()),
                                       pattern.patternOptions());
    QStringList removed;
    const QFileInfoList candidates = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& file : candidates) {
        const QString name = file.fileName();
        if (!wholeName.match(name).hasMatch() || file.lastModified().toUTC() > staleBefore)
            continue;
        const QString owner = name.endsWith(journal) ? dir.filePath(name.chopped(journal.size())) : file.filePath();
        if (isLockedElsewhere(owner) || isLockedElsewhere(file.filePath()))
            continue;
        if (QFile::remove(file.filePath()))
            removed << name;
    }
    return removed;
}
