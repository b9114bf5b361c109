/*
 * Holds an exclusive flock on one file for as long as m_fd is open. lock waits for it and tryLock
 * does not; both go through acquire, which returns Held at once when this object already has it.
 */
#include "FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(std::string path) : m_path(std::move(path)) {}

FileLock::~FileLock() {
    unlock();
}

bool FileLock::lock() {
    return acquire(true) == State::Held;
}

FileLock::State FileLock::tryLock() {
    return acquire(false);
}

void FileLock::unlock() {
    if (m_fd < 0)
        return;
    // Closing the descriptor drops the flock with it; the file stays on disk.
    close(m_fd);
    m_fd = -1;
}

FileLock::State FileLock::acquire(bool wait) {
    if (m_fd >= 0)
        return State::Held;
    // Another user of a shared folder may own the lock file; reading it is enough for flock.
    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return State::Unavailable;
    while (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        // A signal interrupted the wait, so it starts again.
        if (errno == EINTR)
            continue;
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? State::Busy : State::Unavailable;
    }
    m_fd = fd;
    return State::Held;
}
