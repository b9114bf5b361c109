#pragma once
// An exclusive lock on a file that stays in its folder, shared by every process and workstation that
// uses the folder. The lock is flock(2): the system drops it when its holder ends in any way, so a
// killed holder never leaves a stale lock behind.

#include <string>

class FileLock {
public:
    enum class State { Held, Busy, Unavailable };

    explicit FileLock(std::string path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits for the lock. False when the lock file can neither be opened nor created.
    bool lock();
    // Takes the lock when nobody holds it; Busy while another holder has it.
    State tryLock();
    void unlock();
    bool isHeld() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }

private:
    State acquire(bool wait);

    std::string m_path;
    int m_fd = -1;
};
