#pragma once
// Files that grow under a temporary name beside their target (backup copies, workbooks, new
// databases). Each is held locked while it is written, so that the removal of what killed runs
// left behind never takes a file that a live process is still writing.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Holds an exclusive lock on the file at `path` while it lives; a file that cannot be opened
// stays unlocked. The lock is advisory and outlives a rename of the file.
class PartialFileLock {
public:
    explicit PartialFileLock(const QString& path);
    ~PartialFileLock();
    PartialFileLock(const PartialFileLock&) = delete;
    PartialFileLock& operator=(const PartialFileLock&) = delete;
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// How long a leftover must have stayed unchanged before it counts as abandoned: a writer that
// takes no lock (an older version, another workstation) still changes its file all the time.
inline constexpr int StaleAfterSeconds = 10 * 60;

// Removes the files of `folder` whose whole names match `pattern` and that nobody writes: unchanged
// for StaleAfterSeconds and locked by no process. A name ending in "-journal" belongs to the file
// of the name without it and is in use while that file is locked. Returns the names removed; a
// file that cannot be removed is passed over.
QStringList RemoveStaleLeftovers(const QString& folder, const QRegularExpression& pattern);
